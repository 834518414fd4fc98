// The APU's quiet runs (run_until) against one `cycle` per APU cycle, for
// channel settings at the edges of the run's arithmetic: periods shorter
// than the time between two samples (many timer wraps, many noise shifts
// per sample), timers left above a shortened period, silent channels
// (counted once over the whole run), a playing DMC (its output steps within
// a run, a run ending at the step that ends a byte) and a pending $4011
// load, channels switched off in $4015 (they still count), and clocks
// faster than, equal to and slower than the sample rate. Both units must end every
// step in the same state, samples included. Then two facts of the noise's shift register that a
// jump of many shifts at once must keep: its periods.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/apu.h"
#include "console/cpu.h"
#include "harness.h"

namespace {

std::vector<uint8_t> state_of(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

std::unique_ptr<NESUnit> quiet_unit() {
    testing::internal::CaptureStdout();
    auto unit = std::make_unique<NESUnit>(harness::rom_path("apu_dmc").c_str(), 1789773);
    testing::internal::GetCapturedStdout();
    return unit;
}

struct Setting {
    const char *name;
    uint8_t noise_mode;       // $400E: mode bit 7, period index bits 0-3
    uint8_t noise_length;     // 0: silent
    int32_t noise_timer;      // may sit above half the period
    uint16_t pulse_period[2]; // below 8: silent, the timer still counts
    uint16_t pulse_timer;     // both pulses; may sit above the period
    uint16_t triangle_period; // below 2: silent, the timer still counts
    uint8_t linear_counter;   // 0: silent
    bool dmc_playing;         // output unit busy with bits (runs end at its steps)
    uint8_t dmc_rate;         // $4010 bits 0-3
    int32_t clock_rate;       // APU cycles per second
    int32_t sample_rate;
    int32_t dmc_direct = -1; // a pending $4011 load
    uint8_t off = 0;         // channels switched off in $4015 (bit n: channel n)
};

const Setting SETTINGS[] = {
    // name                  noise  len timer  pulses     ptim tri  lin dmc  rate clock   samples
    {"noise 4 cycles mode 0", 0x00, 20, 0, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise 4 cycles mode 1", 0x80, 20, 1, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise 4 silent mode 1", 0x80, 0, 0, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise 8 silent mode 0", 0x01, 0, 1, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise timer 3 periods", 0x01, 20, 12, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise timer above", 0x81, 20, 13, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"noise longest", 0x0F, 20, 0, {300, 500}, 0, 400, 0, false, 0, 894886, 44100},
    {"pulses below 8", 0x05, 20, 0, {0, 7}, 0, 400, 100, false, 0, 894886, 44100},
    {"pulses 8 and 9", 0x05, 20, 0, {8, 9}, 0, 400, 100, false, 0, 894886, 44100},
    {"pulse timers above", 0x05, 20, 0, {8, 30}, 2000, 400, 100, false, 0, 894886, 44100},
    {"triangle 0 and silent", 0x05, 20, 0, {300, 500}, 0, 0, 100, false, 0, 894886, 44100},
    {"triangle 1 silent", 0x05, 20, 0, {300, 500}, 0, 1, 100, false, 0, 894886, 44100},
    {"triangle 2 audible", 0x05, 20, 0, {300, 500}, 0, 2, 100, false, 0, 894886, 44100},
    {"dmc fastest", 0x00, 20, 0, {9, 300}, 0, 2, 100, true, 15, 894886, 44100},
    {"dmc slowest", 0x80, 20, 0, {9, 300}, 0, 5, 100, true, 0, 894886, 44100},
    {"no samples", 0x00, 20, 0, {9, 300}, 0, 2, 100, false, 0, 894886, 0},
    {"a sample per cycle", 0x80, 20, 0, {9, 300}, 0, 2, 100, false, 0, 44100, 44100},
    {"samples behind", 0x00, 20, 0, {9, 300}, 0, 2, 100, true, 15, 30000, 44100},
    {"dmc load playing", 0x00, 20, 0, {9, 300}, 0, 2, 100, true, 15, 894886, 44100, 3},
    {"dmc load silent", 0x00, 20, 0, {9, 300}, 0, 2, 100, false, 15, 894886, 44100, 126},
    {"switched off", 0x00, 20, 0, {9, 300}, 0, 2, 100, true, 15, 894886, 44100, -1, 0x15},
    {"others switched off", 0x80, 20, 0, {9, 300}, 0, 2, 100, true, 15, 894886, 44100, -1, 0x0A},
};

void set_up(NESUnit &unit, const Setting &s) {
    NES::APU &a = *unit.apu;
    uint8_t *m = unit.cpu->memory;
    a.clock_rate = s.clock_rate;
    a.sample_rate = s.sample_rate;
    for (int k = 0; k < 2; k++) {
        m[0x4000 + 4 * k] = uint8_t(0x30 | (k == 0 ? 0x40 : 0x80) | (9 + k)); // constant volume
        m[0x4001 + 4 * k] = 0;                                                // no sweep
        a.pulse_period[k] = s.pulse_period[k];
        a.pulse_timer[k] = s.pulse_timer;
        a.length[k] = 30;
    }
    m[0x4008] = 0x80;
    a.triangle_period = s.triangle_period;
    a.linear_counter = s.linear_counter;
    a.length[2] = 30;
    m[0x400C] = 0x37; // constant volume 7
    m[0x400E] = s.noise_mode;
    a.length[3] = s.noise_length;
    a.noise_timer = s.noise_timer;
    a.noise_shift = 0x2A5B;
    // A looping sample keeps a playing DMC fetching and stepping for good.
    m[0x4010] = a.dmc_control = uint8_t(0x40 | s.dmc_rate);
    a.dmc_silence = !s.dmc_playing;
    a.dmc_empty = false;
    a.dmc_shift = 0xB6;
    a.dmc_bits = 8;
    a.dmc_sample_addr = a.dmc_addr = 0xC000;
    a.dmc_sample_length = 0x101;
    a.dmc_remaining = s.dmc_playing ? 0x101 : 0;
    a.dmc_level = 40;
    a.dmc_direct = s.dmc_direct;
    for (int i = 0; i < 5; i++)
        a.enabled[i] = !((s.off >> i) & 1);
}

} // namespace

// About 2,000 samples a setting (at 44.1 kHz), caught up in steps of random
// length, short and long.
TEST(ApuQuietRuns, EqualCycleByCycle) {
    for (const Setting &s : SETTINGS) {
        std::unique_ptr<NESUnit> plain = quiet_unit(), fast = quiet_unit();
        set_up(*plain, s);
        set_up(*fast, s);
        NES::APU &p = *plain->apu, &f = *fast->apu;
        std::mt19937 rng(11);
        const int64_t target = 2 * p.cycles + 80000;
        while (2 * f.cycles < target) {
            int64_t step = 2 * f.cycles + 1 + int64_t(rng() % (rng() % 2 ? 60 : 9000));
            if (step > target) step = target;
            f.run_until(step);
            while (2 * p.cycles < step)
                p.cycle();
            const std::vector<uint8_t> a = state_of(*plain), b = state_of(*fast);
            size_t at = 0;
            while (at < a.size() && a[at] == b[at])
                at++;
            ASSERT_EQ(at, a.size())
                << s.name << ": state byte " << at << " differs at cycle " << p.cycles;
            ASSERT_EQ(plain->cpu->irq_pending, fast->cpu->irq_pending) << s.name;
        }
        if (s.sample_rate > 0) {
            EXPECT_GT(p.sample_count, 1000) << s.name;
        }
    }
}

// The noise register's two sequences: 32,767 shifts with the feedback from
// bit 1, 93 from bit 6 (starting from 1), whether the channel is heard
// (shifted sample by sample) or silent (counted over the whole run). With
// the shortest period (4 CPU cycles) it shifts every second APU cycle.
TEST(ApuQuietRuns, NoiseRegisterComesBackAfterItsPeriod) {
    struct Case {
        uint8_t mode;
        int64_t period;
        uint8_t length;
    } cases[] = {{0x00, 32767, 20}, {0x00, 32767, 0}, {0x80, 93, 20}, {0x80, 93, 0}};
    for (const Case &c : cases) {
        std::unique_ptr<NESUnit> unit = quiet_unit();
        NES::APU &a = *unit->apu;
        unit->cpu->memory[0x400C] = 0x3F;
        unit->cpu->memory[0x400E] = c.mode;
        a.enabled[3] = true;
        a.length[3] = c.length;
        a.noise_timer = 0;
        a.noise_shift = 1;
        const int64_t start = a.cycles;
        a.run_until(2 * (start + 2 * (c.period - 1)));
        EXPECT_NE(a.noise_shift, 1) << int(c.mode) << " one shift short";
        a.run_until(2 * (start + 2 * c.period));
        EXPECT_EQ(a.noise_shift, 1) << int(c.mode) << ", length " << int(c.length);
    }
}
