// The APU of the hardware profile, driven on a CPU + APU pair: the frame
// sequencer's steps on the console's NTSC timings in CPU cycles, the late
// $4017 write, the frame and DMC interrupt flags and the IRQ line they
// hold, the $4015 read, the length counters' load rules, the DMC's rate
// reload, power-on and the reset button.
//
// Times are CPU cycles. `at(t)` brings the APU to CPU cycle t as the bus
// does before an access on that cycle, so what a step does "on cycle t" is
// seen by an access on t. The expected numbers are the console's: after a
// $4017 write on cycle W the sequence starts on S = W + 3 (W odd) or W + 4
// (W even); four-step mode clocks quarter frames at S + 7457, 14913, 22371,
// 29829, half frames at S + 14913 and 29829, raises the frame flag on S +
// 29828, 29829 and 29830, and starts over at S + 29830; five-step mode
// clocks both at once on S, quarter frames at S + 7457, 14913, 22371, 37281,
// half frames at S + 14913 and 37281, and starts over at S + 37282.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "harness.h"

namespace {

struct HardwareRig : harness::ApuRig {
    HardwareRig() { apu->set_hardware(true, 0); }
    // The DMC's sample bytes come by DMA, which the CPU would run: here
    // each byte arrives 2 cycles after its request (the CPU's halt and
    // dummy cycles); a request that arises within a run is served at the
    // run's end.
    void at(int64_t t) {
        for (;;) {
            if (apu->dmc_dma_request && apu->dmc_dma_at + 2 <= t) {
                apu->run_until_hardware(apu->dmc_dma_at + 2);
                apu->dmc_dma_deliver(cpu->memory[apu->dmc_addr]);
                continue;
            }
            apu->run_until_hardware(t);
            if (!(apu->dmc_dma_request && apu->dmc_dma_at + 2 <= t)) return;
        }
    }
    void write(int64_t t, uint16_t address, uint8_t value) {
        at(t);
        cpu->write(address, value);
        apu->dmc_register_written(address, value, t);
    }
    uint8_t status(int64_t t) {
        at(t);
        return cpu->read(0x4015);
    }
    // A $4017 write of `mode` on cycle w, after one of $40 a few cycles
    // before (which clears a frame flag left from the power-on sequence).
    void start(int64_t w, uint8_t mode) {
        write(w - 8, 0x4017, 0x40);
        write(w, 0x4017, mode);
    }
    bool frame_line() const { return cpu->irq_lines & NES::CPU::IRQ_FRAME; }
    bool dmc_line() const { return cpu->irq_lines & NES::CPU::IRQ_DMC; }
};

// The cycle on which a $4017 write on cycle `w` starts the sequence.
int64_t start_of(int64_t w) { return w + ((w & 1) ? 3 : 4); }

// The cycles from `first` to `last` on which a quarter-frame clock (the
// noise envelope, looping with period 0, changes its volume on every one)
// and a half-frame clock (pulse 1's length counter) happened, after a
// $4017 write of `mode` on cycle `first`.
struct Clocks {
    std::vector<int64_t> quarter, half;
};

Clocks sequencer_clocks(uint8_t mode, int64_t first, int64_t last) {
    HardwareRig r;
    const int64_t setup = first - 2000;
    r.write(setup, 0x4015, 0x0F);
    r.write(setup + 4, 0x400C, 0x20);  // loop, period 0
    r.write(setup + 8, 0x400F, 0x08);  // envelope restart
    r.write(setup + 12, 0x4000, 0x00); // no halt
    r.write(setup + 16, 0x4003, 0x08); // length 254
    r.write(setup + 20, 0x4017, 0x80); // one clock now takes the envelope's restart
    r.write(first, 0x4017, mode);
    Clocks c;
    for (int64_t t = first + 1; t <= last; t++) {
        const uint8_t decay = r.apu->envelopes[2].decay, length = r.apu->length[0];
        r.at(t);
        if (r.apu->envelopes[2].decay != decay) c.quarter.push_back(t);
        if (r.apu->length[0] != length) c.half.push_back(t);
    }
    return c;
}

std::vector<int64_t> shifted(int64_t base, std::vector<int64_t> offsets) {
    for (int64_t &o : offsets)
        o += base;
    return offsets;
}

} // namespace

// ---------------------------------------------------------------------------
// Frame sequencer

TEST(HardwareSequencer, FourStepClocksOnTheConsolesCycles) {
    for (int64_t w : {100001, 100002}) { // an odd and an even write cycle
        const int64_t s = start_of(w);
        const Clocks c = sequencer_clocks(0x00, w, s + 2 * 29830 + 100);
        EXPECT_EQ(c.quarter, shifted(s, {7457, 14913, 22371, 29829, 29830 + 7457, 29830 + 14913,
                                         29830 + 22371, 29830 + 29829}))
            << "write on " << w;
        // The length counters' clock is decided on the cycle before its step
        // ($4015 shows it from the step on: StatusShowsTheClockFromItsStepOn).
        EXPECT_EQ(c.half, shifted(s - 1, {14913, 29829, 29830 + 14913, 29830 + 29829}))
            << "write on " << w;
    }
}

TEST(HardwareSequencer, FiveStepClocksOnTheConsolesCyclesAndOnceAtTheStart) {
    for (int64_t w : {100001, 100002}) {
        const int64_t s = start_of(w);
        const Clocks c = sequencer_clocks(0x80, w, s + 2 * 37282 + 100);
        EXPECT_EQ(c.quarter, shifted(s, {0, 7457, 14913, 22371, 37281, 37282 + 7457, 37282 + 14913,
                                         37282 + 22371, 37282 + 37281}))
            << "write on " << w;
        // The write's own clock lands with it; the steps' a cycle early.
        EXPECT_EQ(c.half, shifted(s, {0, 14912, 37280, 37282 + 14912, 37282 + 37280}))
            << "write on " << w;
    }
}

TEST(HardwareSequencer, AWriteRestartsTheSequenceOnlyWhenItLands) {
    // A sequence running since one write; a second write three or four
    // cycles before a step of the first sequence leaves that step to the
    // old sequence, and restarts the count when it lands.
    HardwareRig r;
    r.write(1000, 0x4015, 0x01);
    r.write(1004, 0x4003, 0x08); // 254, halt clear
    r.write(1009, 0x4017, 0x00); // starts on 1012
    const int64_t half = 1012 + 14913;
    const int64_t w = half - 3; // even: lands on half + 1
    r.write(w, 0x4017, 0x00);
    r.at(half);
    EXPECT_EQ(r.apu->length[0], 253); // the old sequence's half frame
    r.at(half + 1 + 14911);           // before the new sequence's clock is decided
    EXPECT_EQ(r.apu->length[0], 253);
    r.at(half + 1 + 14913); // the new sequence's
    EXPECT_EQ(r.apu->length[0], 252);
}

// ---------------------------------------------------------------------------
// Frame interrupt flag

TEST(HardwareFrameIrq, RaisedOnTheLastThreeCyclesOfEachFourStepSequence) {
    HardwareRig r;
    const int64_t w = 50001, s = start_of(w);
    r.start(w, 0x00);
    r.at(s + 29827);
    EXPECT_FALSE(r.frame_line());
    r.at(s + 29828);
    EXPECT_TRUE(r.frame_line());
    EXPECT_TRUE(r.apu->hw_frame_irq);
    // It stays up until acknowledged, through the next sequence.
    r.at(s + 2 * 29830 - 3);
    EXPECT_TRUE(r.frame_line());
}

TEST(HardwareFrameIrq, ReadAcknowledgesAfterReturningTheFlagAndTheFlagComesBack) {
    // A first read on cycle S + first, a second one on S + second: the bits
    // 6 each returns. The flag is raised on S + 29828, 29829 and 29830, so a
    // read on one of the first two is followed by the flag again.
    struct Case {
        int64_t first;
        bool first_set;
        int64_t second;
        bool second_set;
    } cases[] = {
        {29827, false, 29831, true}, {29828, true, 29829, true},  {29828, true, 29832, true},
        {29829, true, 29833, true},  {29830, true, 29834, false}, {29831, true, 29835, false},
    };
    for (const Case &k : cases) {
        HardwareRig r;
        const int64_t w = 40001, s = start_of(w);
        r.start(w, 0x00);
        EXPECT_EQ((r.status(s + k.first) & 0x40) != 0, k.first_set) << "read on S + " << k.first;
        EXPECT_EQ((r.status(s + k.second) & 0x40) != 0, k.second_set) << "read on S + " << k.second;
        // The line: up again only if the flag came back after the reads.
        r.at(s + 29840);
        EXPECT_EQ(r.frame_line(), k.second < 29830) << "line after a read on S + " << k.second;
    }
}

TEST(HardwareFrameIrq, InhibitAndFiveStepModeKeepTheFlagDown) {
    for (uint8_t mode : {0x40, 0x80, 0xC0}) {
        HardwareRig r;
        r.start(10001, mode);
        for (int64_t t = 10002; t < 10001 + 3 * 37282; t += 97) {
            r.at(t);
            ASSERT_FALSE(r.frame_line()) << "mode " << int(mode) << " cycle " << t;
        }
        EXPECT_EQ(r.status(10001 + 3 * 37282) & 0x40, 0) << "mode " << int(mode);
    }
}

TEST(HardwareFrameIrq, OnlyWritesWithBitSixClearTheFlag) {
    struct Case {
        uint8_t value;
        bool kept;
    } cases[] = {{0x00, true}, {0x80, true}, {0x40, false}, {0xC0, false}};
    for (const Case &k : cases) {
        HardwareRig r;
        const int64_t s = start_of(20001);
        r.start(20001, 0x00);
        r.write(s + 29900, 0x4017, k.value);
        // Cleared on the write's own cycle, before the write lands.
        EXPECT_EQ(r.frame_line(), k.kept) << "value " << int(k.value);
        EXPECT_EQ((r.status(s + 29901) & 0x40) != 0, k.kept) << "value " << int(k.value);
    }
}

TEST(HardwareFrameIrq, SwitchingToFiveStepsStopsFurtherFlags) {
    // Switching to five steps stops the flag from coming back, but does not
    // clear one that is up.
    HardwareRig r;
    const int64_t s = start_of(30001);
    r.start(30001, 0x00);
    r.write(s + 29850, 0x4017, 0x80);
    EXPECT_TRUE(r.status(s + 29860) & 0x40);
    EXPECT_FALSE(r.status(s + 5 * 29830) & 0x40);
}

// ---------------------------------------------------------------------------
// $4015

TEST(HardwareStatus, BitsFromLengthsDmcBytesAndBothFlags) {
    HardwareRig r;
    r.write(100, 0x4015, 0x0F);
    const uint16_t loads[4] = {0x4003, 0x4007, 0x400B, 0x400F};
    // Counters one at a time: bit n follows counter n.
    for (int i = 0; i < 4; i++) {
        r.write(104 + 4 * i, loads[i], 0x08);
        EXPECT_EQ(r.status(106 + 4 * i), (1 << (i + 1)) - 1) << "after loading counter " << i;
    }
    // DMC bytes left: bit 4 (a 17-byte sample at its slowest rate).
    r.write(200, 0x4013, 0x01);
    r.write(204, 0x4015, 0x1F);
    EXPECT_EQ(r.status(208), 0x1F);
    // Bit 5 is not driven by the APU.
    EXPECT_EQ(r.status(212) & 0x20, 0);
    r.write(216, 0x4015, 0x00);
    EXPECT_EQ(r.status(220), 0x00);
}

TEST(HardwareStatus, DmcFlagRaisedWhenANonLoopingSampleEndsWithItsInterruptEnabled) {
    // One-byte samples ($4013 = 0): enabling the DMC fetches the byte at
    // once, which ends the sample. The flag: bit 7, and the IRQ line.
    struct Case {
        uint8_t control;
        bool raised;
    } cases[] = {{0x8F, true}, {0x0F, false}, {0xCF, false}, {0x4F, false}};
    for (const Case &k : cases) {
        HardwareRig r;
        r.write(100, 0x4010, k.control);
        r.write(104, 0x4013, 0x00);
        r.write(108, 0x4015, 0x10);
        r.at(120);
        EXPECT_EQ(r.dmc_line(), k.raised) << "control " << int(k.control);
        EXPECT_EQ((r.status(124) & 0x80) != 0, k.raised) << "control " << int(k.control);
        // Reading leaves it.
        EXPECT_EQ((r.status(128) & 0x80) != 0, k.raised) << "control " << int(k.control);
    }
}

TEST(HardwareStatus, DmcFlagClearedByAnyStatusWriteAndByControlWithBitSevenClear) {
    struct Case {
        uint16_t address;
        uint8_t value;
        bool kept;
    } cases[] = {
        {0x4015, 0x00, false}, {0x4015, 0x0F, false}, {0x4010, 0x0F, false},
        {0x4010, 0x8F, true},  {0x4010, 0xC0, true},  {0x4017, 0x40, true},
    };
    for (const Case &k : cases) {
        HardwareRig r;
        r.write(100, 0x4010, 0x8F);
        r.write(104, 0x4013, 0x00);
        r.write(108, 0x4015, 0x10);
        r.at(120);
        ASSERT_TRUE(r.dmc_line());
        r.write(124, k.address, k.value);
        EXPECT_EQ(r.dmc_line(), k.kept) << std::hex << k.address << " = " << int(k.value);
        EXPECT_EQ((r.status(128) & 0x80) != 0, k.kept)
            << std::hex << k.address << " = " << int(k.value);
    }
}

// ---------------------------------------------------------------------------
// DMC rate

namespace {

// The CPU cycles from `from` to `to` on which the DMC's output level moved,
// playing a looping sample of $55 bytes (bits 1, 0, 1, 0...: from level 0
// the level goes up and down by two at every output step). `change` is a
// cycle on which $4010 becomes `control` (none when negative).
std::vector<int64_t> dmc_steps(uint8_t rate, int64_t from, int64_t to, int64_t change = -1,
                               uint8_t control = 0) {
    HardwareRig r;
    for (int a = 0xC000; a < 0xC011; a++)
        r.cpu->memory[a] = 0x55;
    r.write(10, 0x4012, 0x00); // the sample at $C000
    r.write(14, 0x4010, uint8_t(0x40 | rate));
    r.write(18, 0x4013, 0x01);
    r.write(22, 0x4015, 0x10);
    std::vector<int64_t> steps;
    for (int64_t t = 24; t <= to; t++) {
        if (t == change) r.write(t, 0x4010, control);
        const int32_t level = r.apu->dmc_level;
        r.at(t);
        if (r.apu->dmc_level != level && t >= from) steps.push_back(t);
    }
    return steps;
}

} // namespace

TEST(HardwareDmc, OutputStepsOnTheConsolesPeriods) {
    const int32_t periods[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                 190, 160, 142, 128, 106, 84,  72,  54};
    for (uint8_t rate = 0; rate < 16; rate++) {
        // (From cycle 4000: the output cycle in progress when the sample
        // starts, up to 8 x 428 cycles, stays silent.)
        const std::vector<int64_t> steps = dmc_steps(rate, 4000, 4000 + 6 * 428);
        ASSERT_GE(steps.size(), 5u) << "rate " << int(rate);
        for (size_t i = 1; i < steps.size(); i++)
            EXPECT_EQ(steps[i] - steps[i - 1], periods[rate])
                << "rate " << int(rate) << " step " << i;
    }
}

TEST(HardwareDmc, NewRateWaitsForThePeriodBeingCounted) {
    // Fast to slow and slow to fast, written halfway between two steps: the
    // step after the write keeps the old period, the ones after it the new.
    struct Case {
        uint8_t from, to;
        int32_t old_period, new_period;
    } cases[] = {{0x0F, 0x00, 54, 428}, {0x00, 0x0F, 428, 54}, {0x05, 0x0A, 254, 142}};
    for (const Case &k : cases) {
        const std::vector<int64_t> before = dmc_steps(k.from, 2000, 4000);
        ASSERT_GE(before.size(), 2u);
        const int64_t change = before[0] + k.old_period / 2;
        const std::vector<int64_t> steps =
            dmc_steps(k.from, before[0], before[0] + 4 * 428, change, uint8_t(0x40 | k.to));
        ASSERT_GE(steps.size(), 4u);
        EXPECT_EQ(steps[1] - steps[0], k.old_period) << int(k.from) << " to " << int(k.to);
        EXPECT_EQ(steps[2] - steps[1], k.new_period) << int(k.from) << " to " << int(k.to);
        EXPECT_EQ(steps[3] - steps[2], k.new_period) << int(k.from) << " to " << int(k.to);
    }
}

// ---------------------------------------------------------------------------
// Length counters

TEST(HardwareLength, LoadsNeedTheChannelEnabled) {
    const uint16_t loads[4] = {0x4003, 0x4007, 0x400B, 0x400F};
    for (int i = 0; i < 4; i++) {
        HardwareRig r;
        r.write(100, 0x4015, 0x00);
        r.write(104, loads[i], 0x08);
        EXPECT_EQ(r.apu->length[i], 0) << "channel " << i;
        EXPECT_EQ(r.status(108) & 0x0F, 0) << "channel " << i;
        // Enabling later does not bring the lost load back.
        r.write(112, 0x4015, 0x0F);
        EXPECT_EQ(r.status(116) & 0x0F, 0) << "channel " << i;
        r.write(120, loads[i], 0x08);
        EXPECT_EQ(r.status(124) & 0x0F, 1 << i) << "channel " << i;
        // Disabling clears it.
        r.write(128, 0x4015, 0x00);
        EXPECT_EQ(r.apu->length[i], 0) << "channel " << i;
    }
}

TEST(HardwareLength, LoadOnAHalfFrameClock) {
    // Pulse 1 loaded with 2 ($18) around a half-frame clock; its counter
    // before the load is `before` (halt clear). The clock is decided on the
    // cycle before its step: a load on that cycle meets it and is lost if
    // the clock decrements the counter (a counter at 0 takes the load); a
    // load on the step's own cycle comes after the clock.
    struct Case {
        int64_t offset; // from the step
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {-2, 0, 1},  // loaded, then clocked: 2 - 1
        {-1, 0, 2},  // the clock finds 0, the load takes
        {0, 0, 2},   // clocked at 0, then loaded
        {-2, 10, 1}, // loaded, then clocked
        {-1, 10, 9}, // the clock decrements 10, the load is lost
        {0, 10, 2},  // clocked to 9, then loaded
    };
    for (const Case &k : cases) {
        HardwareRig r;
        const int64_t s = start_of(1001);
        r.write(900, 0x4015, 0x01);
        r.write(1001, 0x4017, 0x00);
        r.apu->length[0] = k.before;
        const int64_t clock = s + 14913;
        r.write(clock + k.offset, 0x4003, 0x18);
        r.at(clock + 1);
        EXPECT_EQ(r.apu->length[0], k.after)
            << "offset " << k.offset << ", counter " << int(k.before);
    }
}

TEST(HardwareLength, HaltWrittenOnAHalfFrameClockTakesEffectAfterIt) {
    // The halt bit that counts is the one before any write on the cycle
    // before the step.
    struct Case {
        int64_t offset;
        uint8_t halt_before, halt_written; // $4000 values
        uint8_t after;                     // the counter from 10
    } cases[] = {
        {0, 0x00, 0x20, 9},   // halted on the step's cycle: counted down
        {-1, 0x00, 0x20, 9},  // halted the cycle before: still counted down
        {-2, 0x00, 0x20, 10}, // halted two cycles before: held
        {0, 0x20, 0x00, 10},  // released on the step's cycle: held
        {-1, 0x20, 0x00, 10}, // released the cycle before: still held
        {-2, 0x20, 0x00, 9},  // released two cycles before: counted down
    };
    for (const Case &k : cases) {
        HardwareRig r;
        const int64_t s = start_of(1001);
        r.write(900, 0x4015, 0x01);
        r.write(904, 0x4000, k.halt_before);
        r.write(1001, 0x4017, 0x00);
        r.apu->length[0] = 10;
        const int64_t clock = s + 14913;
        r.write(clock + k.offset, 0x4000, k.halt_written);
        r.at(clock + 1);
        EXPECT_EQ(r.apu->length[0], k.after)
            << "offset " << k.offset << ", $4000 " << int(k.halt_written);
    }
}

TEST(HardwareLength, StatusShowsTheClockFromItsStepOn) {
    // $4015 read on the cycle the clock is decided still shows the counter
    // that was 1; from the step's cycle on it reads 0.
    for (int64_t offset : {-2, -1, 0, 1}) {
        HardwareRig r;
        const int64_t s = start_of(1001);
        r.write(900, 0x4015, 0x01);
        r.write(1001, 0x4017, 0x00);
        r.apu->length[0] = 1;
        EXPECT_EQ(r.status(s + 14913 + offset) & 1, offset < 0 ? 1 : 0) << "offset " << offset;
    }
}

TEST(HardwareLength, TriangleHaltIsBitSevenOfItsControl) {
    for (uint8_t control : {0x80, 0x7F}) {
        HardwareRig r;
        r.write(100, 0x4015, 0x04);
        r.write(104, 0x4008, control);
        r.write(108, 0x400B, 0x18); // 2
        r.write(111, 0x4017, 0x80); // lands on 114: one half frame
        EXPECT_EQ(r.status(120) & 0x04, 0x04);
        r.write(121, 0x4017, 0x80); // lands on 124: another
        EXPECT_EQ(r.status(130) & 0x04, (control & 0x80) ? 0x04 : 0) << "control " << int(control);
    }
}

// ---------------------------------------------------------------------------
// Power-on and reset

TEST(HardwarePower, StatusClearAndAFourStepSequenceJustBeforeTheFirstInstruction) {
    // At power the console acts as if $00 was written to $4017 9 to 12
    // cycles before the first instruction (at 0 here): the flag first goes up
    // between 29828 - 12 + 3 and 29828 - 9 + 4 (the write landing 3 or 4
    // cycles late).
    HardwareRig r;
    EXPECT_EQ(r.status(0), 0x00);
    int64_t first = -1;
    for (int64_t t = 1; t <= 29830 && first < 0; t++) {
        r.at(t);
        if (r.frame_line()) first = t;
    }
    EXPECT_GE(first, 29828 - 12 + 3);
    EXPECT_LE(first, 29828 - 9 + 4);
    // And the channels are off: a length load is ignored.
    r.write(first + 10, 0x4003, 0x08);
    EXPECT_EQ(r.status(first + 14) & 0x01, 0);
}

TEST(HardwareReset, SilencesTheChannelsAndClearsBothFlags) {
    HardwareRig r;
    r.write(100, 0x4015, 0x0F);
    for (uint16_t reg : {0x4003, 0x4007, 0x400B, 0x400F})
        r.write(104, reg, 0x08);
    r.write(110, 0x4010, 0x8F);
    r.write(114, 0x4013, 0x00);
    r.write(118, 0x4015, 0x1F); // DMC: one byte, flag up
    r.write(121, 0x4017, 0x00);
    r.at(121 + 3 + 29828);
    ASSERT_TRUE(r.frame_line() && r.dmc_line());
    r.apu->reset_hardware(40000);
    EXPECT_FALSE(r.frame_line());
    EXPECT_FALSE(r.dmc_line());
    EXPECT_EQ(r.status(40000), 0x00);
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(r.apu->enabled[i]) << "channel " << i;
    EXPECT_EQ(r.cpu->memory[0x4015], 0x00);
}

TEST(HardwareReset, WritesTheLastFrameCounterValueAgain) {
    // Four steps with the interrupt: the flag comes back about one sequence
    // after the press, as after power. Five steps, or the interrupt
    // inhibited: no flag.
    struct Case {
        uint8_t mode;
        bool flag;
    } cases[] = {{0x00, true}, {0x80, false}, {0x40, false}};
    for (const Case &k : cases) {
        HardwareRig r;
        r.write(101, 0x4017, k.mode);
        const int64_t first = 50000;
        r.at(first);
        r.apu->reset_hardware(first);
        int64_t up = -1;
        for (int64_t t = first + 1; t <= first + 29830 && up < 0; t++) {
            r.at(t);
            if (r.frame_line()) up = t;
        }
        if (k.flag) {
            EXPECT_GE(up, first + 29828 - 12 + 3) << "mode " << int(k.mode);
            EXPECT_LE(up, first + 29828 - 9 + 4) << "mode " << int(k.mode);
        } else {
            EXPECT_EQ(up, -1) << "mode " << int(k.mode);
        }
        EXPECT_EQ(r.apu->hw_five_step, (k.mode & 0x80) != 0) << "mode " << int(k.mode);
    }
}

TEST(HardwareReset, RegistersKeepTheirValuesSoAHaltedTriangleStaysHalted) {
    // Before the press: triangle halted ($4008 bit 7), pulse 1 not. After
    // it both are enabled and loaded again; four half frames later only the
    // triangle still counts.
    HardwareRig r;
    r.write(100, 0x4015, 0x0F);
    r.write(104, 0x4000, 0x00);
    r.write(108, 0x4008, 0xFF);
    r.write(112, 0x400B, 0xFF);
    r.at(1000);
    r.apu->reset_hardware(1000);
    EXPECT_EQ(r.status(1000) & 0x0F, 0x00);
    r.write(1001, 0x4017, 0x00);
    r.write(1010, 0x4015, 0x0F);
    r.write(1014, 0x4003, 0x18); // 2
    r.write(1018, 0x400B, 0x18); // 2
    EXPECT_EQ(r.status(1001 + 3 + 2 * 29830) & 0x0F, 0x04);
}
