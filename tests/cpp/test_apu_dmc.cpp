// The DMC, the mixer, the sampling rule and the hand-over of sample blocks,
// on a CPU + APU pair without a cartridge (register writes through the CPU
// bus).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "console/apu.h"
#include "console/boards/board.h"
#include "console/cpu.h"
#include "console/rom.h"
#include "harness.h"

namespace {

using Rig = harness::ApuRig;

// APU cycles between two DMC output steps for each rate index (the rates are
// given in CPU cycles).
const int DMC_RATES[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                           190, 160, 142, 128, 106, 84,  72,  54};

} // namespace

// ---------------------------------------------------------------------------
// DMC registers and fetches

TEST(ApuDmc, AddressAndLengthRegisters) {
    struct Case {
        uint8_t value;
        uint16_t address, length;
    };
    const Case cases[] = {
        {0x00, 0xC000, 1}, {0x01, 0xC040, 17}, {0x80, 0xE000, 2049}, {0xFF, 0xFFC0, 4081}};
    for (const Case &c : cases) {
        Rig r;
        r.write(0x4012, c.value);
        r.write(0x4013, c.value);
        EXPECT_EQ(r.apu->dmc_sample_addr, c.address) << int(c.value);
        EXPECT_EQ(r.apu->dmc_sample_length, c.length) << int(c.value);
    }
    Rig r;
    r.write(0x4010, 0xCF);
    EXPECT_EQ(r.apu->dmc_control, 0xCF);
}

TEST(ApuDmc, FetchesRunPastFFFFIntoEightThousand) {
    Rig r;
    for (int i = 0; i < 64; i++)
        r.cpu->memory[0xFFC0 + i] = uint8_t(3 * i + 1);
    r.cpu->memory[0x8000] = 0xAB;
    r.cpu->memory[0x8001] = 0xCD;
    r.write(0x4010, 0x0F);
    r.write(0x4012, 0xFF);
    r.write(0x4013, 0x04); // 65 bytes
    r.write(0x4015, 0x10);
    EXPECT_EQ(r.apu->dmc_addr, 0xFFC0);
    EXPECT_EQ(r.apu->dmc_remaining, 65);

    std::vector<uint8_t> fetched;
    for (int i = 0; i < 70 * 8 * 27 && fetched.size() < 66; i++) {
        int32_t before = r.apu->dmc_remaining;
        r.apu->dmc();
        if (r.apu->dmc_remaining != before) fetched.push_back(r.apu->dmc_buffer);
    }
    ASSERT_EQ(fetched.size(), 65u);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(fetched[i], uint8_t(3 * i + 1)) << i;
    EXPECT_EQ(fetched[64], 0xAB);
    EXPECT_EQ(r.apu->dmc_addr, 0x8001);
    EXPECT_EQ(r.apu->dmc_remaining, 0);
}

TEST(ApuDmc, LengthZeroRegisterPlaysOneByte) {
    Rig r;
    r.write(0x4012, 0x00);
    r.write(0x4013, 0x00);
    r.write(0x4015, 0x10);
    r.apu->dmc();
    EXPECT_EQ(r.apu->dmc_remaining, 0);
    EXPECT_EQ(r.apu->dmc_addr, 0xC001);
    for (int i = 0; i < 40 * 27; i++)
        r.apu->dmc();
    EXPECT_EQ(r.apu->dmc_addr, 0xC001);
}

namespace {

struct CountingMapper : NES::Mapper {
    int reads = 0;
    CountingMapper() : Mapper(0) {}
    void map_write(NES::MapperContext &, uint16_t, uint8_t &) override {}
    void map_read(NES::MapperContext &, uint16_t) override { reads++; }
    void clock(NES::MapperContext &) override {}
    void serialize(NES::MapperContext &, uint8_t *) override {}
    void deserialize(NES::MapperContext &, const uint8_t *) override {}
};

} // namespace

TEST(ApuDmc, FetchIsHiddenFromTheMapper) {
    Rig r;
    NES::ROM rom;
    auto *mapper = new CountingMapper();
    delete rom.mapper;
    rom.mapper = mapper;
    r.cpu->rom = &rom;

    r.write(0x4010, 0x0F);
    r.write(0x4012, 0x00);
    r.write(0x4013, 0x01); // 17 bytes
    r.write(0x4015, 0x10);
    for (int i = 0; i < 20 * 8 * 27; i++)
        r.apu->dmc();
    EXPECT_EQ(r.apu->dmc_addr, 0xC011);
    EXPECT_EQ(mapper->reads, 0);
    r.cpu->read(0xC000, true); // the same read made by the CPU is seen
    EXPECT_EQ(mapper->reads, 1);
    r.cpu->rom = nullptr;
}

TEST(ApuDmc, InterruptRequestOnLastFetchUnlessLooping) {
    struct Case {
        uint8_t control;
        bool irq;
    };
    for (Case c : {Case{0x8F, true}, Case{0xCF, false}, Case{0x0F, false}, Case{0x4F, false}}) {
        Rig r;
        r.write(0x4010, c.control);
        r.write(0x4012, 0x00);
        r.write(0x4013, 0x01); // 17 bytes
        r.write(0x4015, 0x10);
        int fetches = 0;
        int raised_at = -1;
        for (int i = 0; i < 3 * 17 * 8 * 27; i++) {
            int32_t before = r.apu->dmc_remaining;
            r.apu->dmc();
            if (r.apu->dmc_remaining != before) fetches++;
            if (r.cpu->irq_pending && raised_at < 0) {
                raised_at = fetches;
                r.cpu->irq_pending = false; // the CPU takes it
            }
        }
        EXPECT_EQ(raised_at, c.irq ? 17 : -1) << std::hex << int(c.control);
        if (c.control & 0x40) {
            EXPECT_GT(r.apu->dmc_remaining, 0) << "a looping sample restarts";
        } else {
            EXPECT_FALSE(r.cpu->irq_pending) << "raised once only";
        }
    }
}

TEST(ApuDmc, LoopRestartsAtTheSampleStart) {
    Rig r;
    r.cpu->memory[0xC040] = 0x11;
    r.cpu->memory[0xC050] = 0x22;
    r.write(0x4010, 0x4F);
    r.write(0x4012, 0x01);
    r.write(0x4013, 0x01); // 17 bytes from $C040
    r.write(0x4015, 0x10);
    std::vector<uint16_t> addresses;
    for (int i = 0; i < 40 * 8 * 27 && addresses.size() < 20; i++) {
        uint16_t before = r.apu->dmc_addr;
        r.apu->dmc();
        if (r.apu->dmc_addr != before) addresses.push_back(before);
    }
    ASSERT_GE(addresses.size(), 20u);
    EXPECT_EQ(addresses[0], 0xC040);
    EXPECT_EQ(addresses[16], 0xC050);
    EXPECT_EQ(addresses[17], 0xC040);
    EXPECT_EQ(addresses[18], 0xC041);
}

TEST(ApuDmc, EnableBitRestartsOnlyWhenFinishedAndClearStopsAtOnce) {
    Rig r;
    r.write(0x4010, 0x0F);
    r.write(0x4012, 0x00);
    r.write(0x4013, 0x01);
    r.write(0x4015, 0x10);
    for (int i = 0; i < 3 * 8 * 27; i++)
        r.apu->dmc();
    uint16_t address = r.apu->dmc_addr;
    int32_t remaining = r.apu->dmc_remaining;
    ASSERT_LT(remaining, 17);
    r.write(0x4015, 0x10); // bytes remain: no restart
    EXPECT_EQ(r.apu->dmc_addr, address);
    EXPECT_EQ(r.apu->dmc_remaining, remaining);

    r.write(0x4015, 0x00);
    EXPECT_EQ(r.apu->dmc_remaining, 0);
    EXPECT_FALSE(r.apu->enabled[4]);
    for (int i = 0; i < 20 * 8 * 27; i++)
        r.apu->dmc();
    EXPECT_EQ(r.apu->dmc_addr, address); // nothing fetched any more

    r.write(0x4015, 0x10); // finished: starts over
    EXPECT_EQ(r.apu->dmc_addr, 0xC000);
    EXPECT_EQ(r.apu->dmc_remaining, 17);
}

// ---------------------------------------------------------------------------
// DMC output unit

TEST(ApuDmc, DirectLoadKeepsSevenBitsAndWaitsForTheNextOutputStep) {
    for (uint8_t value : {0xC0, 0x40}) {
        Rig r;
        r.write(0x4010, 0x00); // rate 428: a step every 214 APU cycles
        r.apu->dmc();          // step at timer 0, timer now 1
        r.write(0x4011, value);
        EXPECT_EQ(r.apu->dmc_level, 0);
        for (int i = 1; i < 214; i++)
            r.apu->dmc();
        EXPECT_EQ(r.apu->dmc_level, 0);
        r.apu->dmc();
        EXPECT_EQ(r.apu->dmc_level, 64) << int(value);
        EXPECT_EQ(r.apu->dmc_direct, -1);
    }
}

TEST(ApuDmc, OutputStepsOncePerHalfRateApuCycles) {
    for (int index = 0; index < 16; index++) {
        Rig r;
        for (int i = 0; i < 17; i++)
            r.cpu->memory[0xC000 + i] = 0xAA; // -2, +2, ...
        r.write(0x4010, uint8_t(0x40 | index));
        r.write(0x4011, 64);
        r.write(0x4012, 0x00);
        r.write(0x4013, 0x01);
        r.write(0x4015, 0x10);
        const int step = DMC_RATES[index] / 2;
        int changes = 0;
        for (int i = 0; i < 10 * step; i++) {
            int32_t before = r.apu->dmc_level;
            r.apu->dmc();
            if (r.apu->dmc_level != before) changes++;
        }
        EXPECT_EQ(changes, 10) << "rate index " << index; // on calls 1, 1 + step, ...
    }
}

TEST(ApuDmc, LevelWalkThenEightEmptyStepsThenSilenceAtSixtyFour) {
    Rig r;
    r.cpu->memory[0xC000] = 0xFF;
    r.write(0x4010, 0x0F); // 27 APU cycles per step
    r.write(0x4011, 100);
    r.write(0x4012, 0x00);
    r.write(0x4013, 0x00); // one byte
    r.write(0x4015, 0x10);
    std::vector<int> levels;
    for (int i = 0; i < 30 * 27; i++) {
        int32_t before = r.apu->dmc_level;
        r.apu->dmc();
        if (r.apu->dmc_level != before) levels.push_back(r.apu->dmc_level);
    }
    std::vector<int> expected{100};
    for (int l = 102; l <= 116; l += 2)
        expected.push_back(l);
    for (int l = 114; l >= 102; l -= 2)
        expected.push_back(l);
    expected.push_back(64);
    EXPECT_EQ(levels, expected);
    EXPECT_TRUE(r.apu->dmc_silence);
}

TEST(ApuDmc, LevelStaysWithinZeroToOneTwentySeven) {
    struct Case {
        uint8_t start, byte;
        int low, high;
    };
    // Rising from 120 stops at 126 (a step needs room for +2); falling from 7
    // stops at 1.
    for (Case c : {Case{120, 0xFF, 120, 126}, Case{127, 0xFF, 127, 127}, Case{7, 0x00, 1, 7},
                   Case{0, 0x00, 0, 0}}) {
        Rig r;
        for (int i = 0; i < 17; i++)
            r.cpu->memory[0xC000 + i] = c.byte;
        r.write(0x4010, 0x4F);
        r.write(0x4011, c.start);
        r.write(0x4012, 0x00);
        r.write(0x4013, 0x01);
        r.write(0x4015, 0x10);
        int low = 127, high = 0;
        for (int i = 0; i < 40 * 27; i++) {
            r.apu->dmc();
            low = std::min(low, int(r.apu->dmc_level));
            high = std::max(high, int(r.apu->dmc_level));
        }
        EXPECT_EQ(low, c.low) << int(c.start);
        EXPECT_EQ(high, c.high) << int(c.start);
        EXPECT_EQ(r.apu->dmc_level, c.byte ? c.high : c.low) << int(c.start);
    }
}

// ---------------------------------------------------------------------------
// Mixer

TEST(ApuMix, ChannelValues) {
    struct Case {
        const char *name;
        int pulse1, pulse2;
        float triangle;
        int noise, dmc_level;
        bool enabled[5];
        int expected;
    };
    // Expected values: the mixer's weights x 32767, truncated toward zero.
    const Case cases[] = {
        {"silence", 0, 0, 0, 0, 64, {true, true, true, true, true}, 0},
        {"all off", 15, 15, 15, 15, 127, {false, false, false, false, false}, 0},
        {"pulse 1 high", 15, 0, 0, 0, 0, {true, false, false, false, false}, 3696}, // 0.1128 x
                                                                                    // 32767
        {"pulse 1 low", -15, 0, 0, 0, 0, {true, false, false, false, false}, -3696},
        {"pulse 2 off", 15, 15, 0, 0, 0, {true, false, false, false, false}, 3696},
        {"both pulses", 15, 15, 0, 0, 0, {true, true, false, false, false}, 7392},    // 0.2256
        {"triangle high", 0, 0, 15, 0, 0, {false, false, true, false, false}, 4182},  // 0.12765
        {"triangle low", 0, 0, -15, 0, 0, {false, false, true, false, false}, -4182}, // toward zero
        {"noise", 0, 0, 0, 15, 0, {false, false, false, true, false}, 2428},          // 0.0741
        {"dmc level 0", 0, 0, 0, 0, 0, {false, false, false, false, true}, -14050},   // -0.4288
        {"dmc level 127", 0, 0, 0, 0, 127, {false, false, false, false, true}, 13830}, // 0.42210
        {"dmc level 64", 0, 0, 0, 0, 64, {false, false, false, false, true}, 0},
        {"dmc off at 0", 0, 0, 0, 0, 0, {true, true, true, true, false}, 0},
        {"loudest", 15, 15, 15, 15, 127, {true, true, true, true, true}, 27833},
        {"lowest", -15, -15, -15, 0, 0, {true, true, true, true, true}, -25625},
    };
    for (const Case &c : cases) {
        Rig r;
        r.apu->pulse_out[0] = int8_t(c.pulse1);
        r.apu->pulse_out[1] = int8_t(c.pulse2);
        r.apu->triangle_out = c.triangle;
        r.apu->noise_out = int8_t(c.noise);
        r.apu->dmc_level = c.dmc_level;
        std::memcpy(r.apu->enabled, c.enabled, sizeof c.enabled);
        EXPECT_EQ(NES::mix(r.apu.get()), c.expected) << c.name;
    }
}

TEST(ApuMix, ClearingTheDmcEnableRemovesItFromTheMix) {
    Rig r;
    r.write(0x4011, 0x00);
    r.write(0x4015, 0x10);
    r.apu->dmc();
    EXPECT_EQ(NES::mix(r.apu.get()), -14050);
    r.write(0x4015, 0x00);
    EXPECT_EQ(NES::mix(r.apu.get()), 0);
}

// ---------------------------------------------------------------------------
// Sampling and hand-over

TEST(ApuSampling, FirstSampleAtCycleTwentyOneHandsOverTheZeroBlock) {
    Rig r;
    ASSERT_EQ(r.apu->clock_rate, 894886);
    for (int i = 0; i < NES::BUFFER_LEN; i++)
        r.apu->output[i] = 0x5555;
    r.write(0x4015, 0x10); // the DMC at level 0: every sample is -14050
    int16_t block[NES::BUFFER_LEN];
    EXPECT_FALSE(r.apu->take_output(block));
    r.run(21); // the calls starting with cycles 0 to 20
    EXPECT_EQ(r.apu->sample_count, 0);
    EXPECT_FALSE(r.apu->ready);
    r.apu->cycle(); // starts with cycles = 21: 44100 x 21 / 894886 = 1.03
    EXPECT_EQ(r.apu->sample_count, 1);
    EXPECT_EQ(r.apu->samples[0], -14050);
    ASSERT_TRUE(r.apu->ready);
    ASSERT_TRUE(r.apu->take_output(block));
    for (int i = 0; i < NES::BUFFER_LEN; i++)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_FALSE(r.apu->ready);
    EXPECT_FALSE(r.apu->take_output(block));
}

TEST(ApuSampling, CountFollowsTheIdealCountOnEveryCycle) {
    // After the call that starts with cycles = c, the count is
    // floor(44100 x c / rate): one sample on the first cycle at which the
    // count falls behind.
    struct Case {
        int32_t clock_speed;
        int64_t cycles;
    };
    const Case cases[] = {
        {1789773, 2000000}, {1662607, 300000}, {100001, 300000}, {88200, 50000}, {88201, 50000}};
    for (const Case &c : cases) {
        Rig r(c.clock_speed);
        const int64_t rate = c.clock_speed / 2;
        ASSERT_EQ(r.apu->clock_rate, rate);
        for (int64_t start = 0; start < c.cycles; start++) {
            r.apu->cycle();
            ASSERT_EQ(r.apu->sample_count, 44100 * start / rate)
                << "clock " << c.clock_speed << " cycle " << start;
        }
    }
}

TEST(ApuSampling, ClockSpeedsBelowTwoUseARateOfOne) {
    // The rate divides the sampling ratio; a clock speed of 0 or 1 would make
    // it 0, so it is kept at 1: every APU cycle from cycle 1 on takes a sample.
    for (int32_t clock : {1, 0, -7, 2, 3}) {
        Rig r(clock);
        EXPECT_EQ(r.apu->clock_rate, 1) << clock;
        r.run(2100);
        EXPECT_EQ(r.apu->sample_count, 2099) << clock;
        EXPECT_TRUE(r.apu->ready) << clock;
    }
    Rig r;
    r.apu->clock_rate = 0; // set behind the APU's back: still no division by zero
    r.run(100);
    EXPECT_EQ(r.apu->sample_count, 99);
}

namespace {

// Steps the APU and keeps every sample as it is taken.
struct Recorder {
    Rig &rig;
    std::vector<int16_t> log;
    void step() {
        int64_t before = rig.apu->sample_count;
        rig.apu->cycle();
        if (rig.apu->sample_count != before)
            log.push_back(rig.apu->samples[before % NES::BUFFER_LEN]);
    }
};

} // namespace

TEST(ApuSampling, BlocksAreHandedOverWhenTheNextBlockStarts) {
    Rig r;
    r.write(0x4015, 0x07);
    r.write(0x4000, 0xBF); // pulse 1: duty 2, constant 15
    r.write(0x4002, 0x53);
    r.write(0x4003, 0x00);
    r.write(0x4008, 0xFF); // triangle on
    r.write(0x400A, 0x31);
    r.write(0x400B, 0x00);
    Recorder rec{r, {}};
    int16_t block[NES::BUFFER_LEN];
    for (int k = 0; k <= 5; k++) {
        // Block k - 1 is complete once the first sample of block k is taken.
        while (rec.log.size() < size_t(NES::BUFFER_LEN) * k + 1) {
            if (k != 4) {
                ASSERT_FALSE(r.apu->ready) << "early hand-over before block " << k;
            }
            rec.step();
        }
        ASSERT_TRUE(r.apu->ready);
        if (k == 3) continue; // not taken: the next block replaces it
        ASSERT_TRUE(r.apu->take_output(block));
        EXPECT_FALSE(r.apu->take_output(block));
        for (int i = 0; i < NES::BUFFER_LEN; i++) {
            int16_t want = k == 0 ? 0 : rec.log[size_t(NES::BUFFER_LEN) * (k - 1) + i];
            ASSERT_EQ(block[i], want) << "block " << k << " sample " << i;
        }
    }
    // The samples are the channels' mix, not a constant.
    int16_t low = *std::min_element(rec.log.begin(), rec.log.end());
    int16_t high = *std::max_element(rec.log.begin(), rec.log.end());
    EXPECT_EQ(high, 3696 + 4182);
    EXPECT_EQ(low, -3696 - 4182);
}

TEST(ApuSampling, HostNeverTakesAHalfWrittenBlock) {
    // Every block is produced at one DMC level of its own; a block the host
    // takes while the next one is copied in would mix two of them.
    Rig r;
    r.write(0x4015, 0x10); // DMC on, silent: the level stays where it is put
    std::atomic<bool> done{false};
    std::atomic<int> taken{0}, torn{0};
    std::thread host([&] {
        std::vector<int16_t> block(NES::BUFFER_LEN);
        while (true) {
            bool finished = done.load();
            if (r.apu->take_output(block.data())) {
                taken++;
                for (int16_t v : block)
                    if (v != block[0]) {
                        torn++;
                        break;
                    }
            }
            if (finished) break;
        }
    });
    for (int k = 1; k <= 40; k++) {
        while (r.apu->sample_count < int64_t(NES::BUFFER_LEN) * k)
            r.apu->cycle();
        r.apu->dmc_level = 3 * k; // for the block that starts with the next sample
    }
    done = true;
    host.join();
    EXPECT_GE(taken.load(), 1);
    EXPECT_EQ(torn.load(), 0);
}
