// The tone channels, their registers and the frame sequencer, driven directly
// on a CPU + APU pair without a cartridge: register writes go through the CPU
// bus, which runs the APU's register effect and then stores the byte.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "harness.h"

namespace {

using Rig = harness::ApuRig;

} // namespace

// ---------------------------------------------------------------------------
// Length counters, enables and status

TEST(ApuLength, LookupTableMatchesTheConsole) {
    const uint8_t expected[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                  12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(NES::APU::length_lookup(uint8_t(i)), expected[i]) << "index " << i;
}

TEST(ApuLength, LoadRegistersUseBitsThreeToSeven) {
    Rig r;
    r.write(0x4015, 0x0F);
    r.write(0x4003, 0x08); // index 1
    EXPECT_EQ(r.apu->length[0], 254);
    EXPECT_EQ(r.apu->envelopes[0].start, 1);
    r.write(0x4003, 0xC0); // index 24
    EXPECT_EQ(r.apu->length[0], 192);
    r.write(0x4007, 0xF8); // index 31
    EXPECT_EQ(r.apu->length[1], 30);
    EXPECT_EQ(r.apu->envelopes[1].start, 1);
    r.write(0x400B, 0x18); // index 3
    EXPECT_EQ(r.apu->length[2], 2);
    EXPECT_TRUE(r.apu->linear_reload);
    r.write(0x400F, 0x50); // index 10
    EXPECT_EQ(r.apu->length[3], 60);
    EXPECT_EQ(r.apu->envelopes[2].start, 1);
}

TEST(ApuLength, EnablesAndStatusRead) {
    Rig r;
    r.write(0x4015, 0x0F);
    for (uint16_t reg : {0x4003, 0x4007, 0x400B, 0x400F})
        r.write(reg, 0x08);
    EXPECT_EQ(r.apu->read_status(), 0x0F);

    r.write(0x4015, 0x05); // pulse 2 and noise off: their counters drop at once
    EXPECT_EQ(r.apu->length[1], 0);
    EXPECT_EQ(r.apu->length[3], 0);
    EXPECT_EQ(r.apu->read_status(), 0x05);

    r.write(0x4015, 0x00);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(r.apu->length[i], 0);
    EXPECT_EQ(r.apu->read_status(), 0x00);

    // The DMC's enable bit and its bytes never show in the status.
    r.write(0x4013, 0x10);
    r.write(0x4015, 0x10);
    EXPECT_EQ(r.apu->read_status(), 0x00);
}

TEST(ApuLength, DisabledChannelLoadsButDropsAtTheNextLengthClock) {
    Rig r;
    r.write(0x4015, 0x00);
    r.write(0x4003, 0x08);
    EXPECT_EQ(r.apu->length[0], 254);
    EXPECT_EQ(r.apu->read_status(), 0x01);
    r.apu->clock_length();
    EXPECT_EQ(r.apu->length[0], 0);
}

TEST(ApuLength, HaltBitsStopTheCount) {
    struct Case {
        uint16_t control, load;
        uint8_t halt;
        int channel;
    };
    const Case cases[] = {
        {0x4000, 0x4003, 0x20, 0},
        {0x4004, 0x4007, 0x20, 1},
        {0x4008, 0x400B, 0x80, 2},
        {0x400C, 0x400F, 0x20, 3},
    };
    for (const Case &c : cases) {
        Rig r;
        r.write(0x4015, 0x0F);
        r.write(c.control, 0);
        r.write(c.load, 0x08);
        r.apu->clock_length();
        EXPECT_EQ(r.apu->length[c.channel], 253) << "channel " << c.channel;
        r.write(c.control, c.halt);
        r.apu->clock_length();
        EXPECT_EQ(r.apu->length[c.channel], 253) << "channel " << c.channel;
        // The triangle's bit 5 and the others' bit 7 are not halt bits.
        r.write(c.control, uint8_t(c.halt ^ 0xA0));
        r.apu->clock_length();
        EXPECT_EQ(r.apu->length[c.channel], 252) << "channel " << c.channel;
    }
}

TEST(ApuLength, CounterStopsAtZero) {
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4003, 0x18); // 2
    for (int i = 0; i < 5; i++)
        r.apu->clock_length();
    EXPECT_EQ(r.apu->length[0], 0);
}

// ---------------------------------------------------------------------------
// Frame sequencer

namespace {

// Steps `n` APU cycles after a $4017 write of `mode` and returns, counting the
// first cycle after the write as 1, the cycles on which a quarter-frame clock
// (the noise envelope, looping with period 0, changes its decay on every one)
// and a half-frame clock (pulse 1's length counter) happened.
struct Clocks {
    std::vector<int64_t> quarter, half;
    bool immediate_quarter = false, immediate_half = false;
};

Clocks sequencer_clocks(uint8_t mode, int64_t n) {
    Rig r;
    r.run(1000); // start the sequence somewhere in the middle of time
    r.write(0x4015, 0x0F);
    r.write(0x400C, 0x20); // loop, envelope period 0
    r.write(0x400F, 0x08);
    r.write(0x4000, 0x00); // no halt
    r.write(0x4003, 0x08); // 254
    Clocks c;
    uint8_t decay = r.apu->envelopes[2].decay;
    uint8_t length = r.apu->length[0];
    r.write(0x4017, mode);
    c.immediate_quarter = r.apu->envelopes[2].decay != decay;
    c.immediate_half = r.apu->length[0] != length;
    for (int64_t i = 1; i <= n; i++) {
        decay = r.apu->envelopes[2].decay;
        length = r.apu->length[0];
        r.apu->cycle();
        if (r.apu->envelopes[2].decay != decay) c.quarter.push_back(i);
        if (r.apu->length[0] != length) c.half.push_back(i);
    }
    return c;
}

} // namespace

TEST(ApuFrameSequencer, FourStepMode) {
    Clocks c = sequencer_clocks(0x00, 2 * 14916 + 100);
    EXPECT_FALSE(c.immediate_quarter);
    EXPECT_FALSE(c.immediate_half);
    EXPECT_EQ(c.quarter, (std::vector<int64_t>{3729, 7458, 11187, 14916, 14916 + 3729, 14916 + 7458,
                                               14916 + 11187, 2 * 14916}));
    EXPECT_EQ(c.half, (std::vector<int64_t>{7458, 14916, 14916 + 7458, 2 * 14916}));
}

TEST(ApuFrameSequencer, FiveStepModeClocksAtOnceOnTheWrite) {
    Clocks c = sequencer_clocks(0x80, 2 * 18640 + 100);
    EXPECT_TRUE(c.immediate_quarter);
    EXPECT_TRUE(c.immediate_half);
    EXPECT_EQ(c.quarter, (std::vector<int64_t>{3729, 7458, 11187, 18640, 18640 + 3729, 18640 + 7458,
                                               18640 + 11187, 2 * 18640}));
    EXPECT_EQ(c.half, (std::vector<int64_t>{7458, 18640, 18640 + 7458, 2 * 18640}));
}

TEST(ApuFrameSequencer, ImmediateClockRunsLinearCounterAndSweepToo) {
    Rig r;
    r.write(0x4008, 0x05);
    r.write(0x400B, 0x08); // reload flag
    r.write(0x4002, 0x00);
    r.write(0x4003, 0x01); // period 0x100
    r.write(0x4001, 0x81); // sweep on, period 0, shift 1
    r.write(0x4017, 0x80);
    EXPECT_EQ(r.apu->linear_counter, 5);
    EXPECT_EQ(r.apu->pulse_period[0], 0x180);
}

TEST(ApuFrameSequencer, VeryFirstCycleIsASequenceStart) {
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4003, 0x08);
    r.apu->cycle();
    EXPECT_EQ(r.apu->length[0], 253);
    r.run(7457); // cycles 1 to 7457: no other half-frame clock yet
    EXPECT_EQ(r.apu->length[0], 253);
    r.apu->cycle();
    EXPECT_EQ(r.apu->length[0], 252);
}

TEST(ApuFrameSequencer, PositionStaysInStepWhenTheCountersAreRewound) {
    // The CPU's reset sets the APU's cycle count back to 0 but leaves the
    // sequence start of an earlier $4017 write: the position is the difference
    // modulo the sequence length, never negative.
    Rig r;
    r.run(5000);
    r.write(0x4017, 0x00); // sequence start 4999
    r.write(0x4015, 0x01);
    r.write(0x4003, 0x08);
    r.apu->cycles = 0; // position (0 - 4999) mod 14916 = 9917
    const uint8_t length = r.apu->length[0];
    int64_t first_half = -1;
    for (int64_t i = 1; i <= 14916 && first_half < 0; i++) {
        r.apu->cycle();
        if (r.apu->length[0] != length) first_half = i;
    }
    EXPECT_EQ(first_half, 14916 - 9917 + 1); // at position 0
}

TEST(ApuFrameSequencer, ModeBitIsReadAtEveryStep) {
    // The sequence length comes from CPU memory $4017 at each step, so a
    // value placed there without the register write changes the sequence.
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4003, 0x08);
    r.run(1);                     // position 0: 254 -> 253
    r.cpu->memory[0x4017] = 0x80; // five-step from now on, same start
    r.run(14916);                 // positions 1..14916: only the 7458 clock
    EXPECT_EQ(r.apu->length[0], 252);
    r.run(18640 - 14916); // up to position 18640 = 0
    EXPECT_EQ(r.apu->length[0], 251);
}

// ---------------------------------------------------------------------------
// Envelope, linear counter

TEST(ApuEnvelope, DecaysOncePerDividerPeriodAndStopsOrLoops) {
    for (bool loop : {false, true}) {
        Rig r;
        r.write(0x4000, uint8_t((loop ? 0x20 : 0) | 3)); // divider period 3
        r.write(0x4003, 0x08);
        r.apu->clock_envs(); // start: decay 15
        EXPECT_EQ(r.apu->envelopes[0].decay, 15);
        std::vector<int> seen;
        for (int i = 0; i < 4 * 17; i++) {
            r.apu->clock_envs();
            if (i % 4 == 3) seen.push_back(r.apu->envelopes[0].decay);
        }
        std::vector<int> expected;
        for (int d = 14; d >= 0; d--)
            expected.push_back(d);
        expected.push_back(loop ? 15 : 0);
        expected.push_back(loop ? 14 : 0);
        EXPECT_EQ(seen, expected) << "loop " << loop;
    }
}

TEST(ApuEnvelope, EachUnitReadsItsOwnControlByte) {
    Rig r;
    r.write(0x4000, 0x00);
    r.write(0x4004, 0x01);
    r.write(0x400C, 0x02);
    r.write(0x4003, 0x08);
    r.write(0x4007, 0x08);
    r.write(0x400F, 0x08);
    for (int i = 0; i < 7; i++)
        r.apu->clock_envs();
    // 1 start clock, then 6 clocks: periods 1, 2 and 3 clocks per step.
    EXPECT_EQ(r.apu->envelopes[0].decay, 15 - 6);
    EXPECT_EQ(r.apu->envelopes[1].decay, 15 - 3);
    EXPECT_EQ(r.apu->envelopes[2].decay, 15 - 2);
}

TEST(ApuLinearCounter, ReloadThenCountDownUnlessControlHoldsTheReload) {
    Rig r;
    r.write(0x4008, 0x05);
    r.write(0x400B, 0x08);
    r.apu->clock_linear();
    EXPECT_EQ(r.apu->linear_counter, 5);
    EXPECT_FALSE(r.apu->linear_reload);
    for (int i = 0; i < 7; i++)
        r.apu->clock_linear();
    EXPECT_EQ(r.apu->linear_counter, 0);

    r.write(0x4008, 0x85); // control set: the reload flag stays
    r.write(0x400B, 0x08);
    for (int i = 0; i < 4; i++)
        r.apu->clock_linear();
    EXPECT_EQ(r.apu->linear_counter, 5);
    EXPECT_TRUE(r.apu->linear_reload);
}

// ---------------------------------------------------------------------------
// Sweep

TEST(ApuSweep, NegateFormsDifferBetweenTheTwoPulses) {
    Rig r;
    r.write(0x4002, 0x00);
    r.write(0x4003, 0x01);
    r.write(0x4006, 0x00);
    r.write(0x4007, 0x01);
    r.write(0x4001, 0x89); // enabled, period 0, negate, shift 1
    r.write(0x4005, 0x89);
    r.apu->clock_sweep();
    EXPECT_EQ(r.apu->pulse_period[0], 0x80);
    EXPECT_EQ(r.apu->pulse_period[1], 0x7F);
}

TEST(ApuSweep, ShiftZeroDoublesUntilMutedAndNegateClearsThePeriod) {
    Rig r;
    r.write(0x4000, 0x3F); // constant volume 15
    r.write(0x4015, 0x01);
    r.write(0x4002, 0x00);
    r.write(0x4003, 0x09); // period 0x100, length loaded
    r.write(0x4001, 0x80); // enabled, period 0, shift 0
    r.apu->clock_sweep();
    EXPECT_EQ(r.apu->pulse_period[0], 0x200);
    EXPECT_FALSE(r.apu->sweeps[0].mute);
    r.apu->clock_sweep();
    EXPECT_EQ(r.apu->pulse_period[0], 0x400);
    EXPECT_FALSE(r.apu->sweeps[0].mute);
    r.apu->clock_sweep(); // target 0x800 is out of range: muted
    EXPECT_TRUE(r.apu->sweeps[0].mute);
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 0);

    for (bool second : {false, true}) {
        Rig n;
        uint16_t base = second ? 0x4004 : 0x4000;
        n.write(base + 2, 0x23);
        n.write(base + 3, 0x01);
        n.write(base + 1, 0x88); // negate, shift 0
        n.apu->clock_sweep();
        EXPECT_EQ(n.apu->pulse_period[second], 0) << "second " << second;
        n.apu->clock_sweep();
        EXPECT_TRUE(n.apu->sweeps[second].mute) << "second " << second; // period below 8
    }
}

// A sweep update lands in the channel's timer registers too, so a later
// write of the other period byte builds on the swept period.
TEST(ApuSweep, UpdateWritesThePeriodBackIntoTheRegisters) {
    for (bool second : {false, true}) {
        Rig r;
        const uint16_t base = second ? 0x4004 : 0x4000;
        r.write(base + 2, 0x80);
        r.write(base + 3, 0xF9); // period 0x180, length index 31
        r.write(base + 1, 0x81); // enabled, shift 1: target 0x180 + 0xC0 = 0x240
        r.apu->clock_sweep();
        EXPECT_EQ(r.apu->pulse_period[second], 0x240);
        EXPECT_EQ(r.cpu->memory[base + 2], 0x40);
        EXPECT_EQ(r.cpu->memory[base + 3], 0xFA); // bits 3-7 kept, bits 0-2 = 2
        EXPECT_EQ(r.apu->get_pulse_period(second), 0x240);
        r.write(base + 2, 0x11); // new low byte over the swept high bits
        EXPECT_EQ(r.apu->pulse_period[second], 0x211);
    }
}

TEST(ApuSweep, DividerPeriodAndReload) {
    Rig r;
    r.write(0x4002, 0x00);
    r.write(0x4003, 0x01);
    r.write(0x4001, 0xA1); // enabled, divider period 2, shift 1
    std::vector<int> updates;
    uint16_t period = r.apu->pulse_period[0];
    for (int i = 1; i <= 8; i++) {
        r.apu->clock_sweep();
        if (r.apu->pulse_period[0] != period) updates.push_back(i);
        period = r.apu->pulse_period[0];
    }
    EXPECT_EQ(updates, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(r.apu->pulse_period[0], 0x100 * 27 / 8); // x 3/2 three times

    // A reload while the divider is counting (it is 1 now) restarts the
    // count without an update.
    period = r.apu->pulse_period[0];
    r.write(0x4001, 0xA1);
    r.apu->clock_sweep();
    EXPECT_EQ(r.apu->pulse_period[0], period);
    EXPECT_EQ(r.apu->sweeps[0].divider, 2);
}

TEST(ApuSweep, DisabledSweepNeitherChangesNorMutes) {
    Rig r;
    r.write(0x4000, 0x3F);
    r.write(0x4015, 0x01);
    r.write(0x4002, 0x00);
    r.write(0x4003, 0x0C); // period 0x400
    r.write(0x4001, 0x00); // disabled, shift 0: target 0x800
    r.apu->clock_sweep();
    EXPECT_EQ(r.apu->pulse_period[0], 0x400);
    EXPECT_TRUE(r.apu->sweeps[0].mute);
    r.apu->pulse(false);
    EXPECT_NE(r.apu->pulse_out[0], 0);
}

// ---------------------------------------------------------------------------
// Pulse channels

TEST(ApuPulse, PeriodRegistersCombineBothBytes) {
    Rig r;
    r.write(0x4002, 0x34);
    EXPECT_EQ(r.apu->pulse_period[0], 0x034);
    r.write(0x4003, 0xFD); // only bits 0-2 count
    EXPECT_EQ(r.apu->pulse_period[0], 0x534);
    r.write(0x4002, 0x12);
    EXPECT_EQ(r.apu->pulse_period[0], 0x512);
    r.write(0x4007, 0x03);
    r.write(0x4006, 0xAB);
    EXPECT_EQ(r.apu->pulse_period[1], 0x3AB);
    EXPECT_EQ(r.apu->get_pulse_period(false), 0x512);
    EXPECT_EQ(r.apu->get_pulse_period(true), 0x3AB);

    r.apu->set_pulse_period(0x2CD, true);
    EXPECT_EQ(r.cpu->memory[0x4006], 0xCD);
    EXPECT_EQ(r.cpu->memory[0x4007], 0x02); // the length bits (0) kept
    r.cpu->memory[0x4003] = 0xF8;
    r.apu->set_pulse_period(0x7FF, false);
    EXPECT_EQ(r.cpu->memory[0x4003], 0xFF);
    EXPECT_EQ(r.apu->get_pulse_period(false), 0x7FF);
}

TEST(ApuPulse, DutyWaveformsStepOncePerPeriodPlusOneCycles) {
    const int duty[4][8] = {
        {0, 1, 0, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 0, 0},
        {0, 1, 1, 1, 1, 0, 0, 0},
        {1, 0, 0, 1, 1, 1, 1, 1},
    };
    const int period = 9;
    for (bool second : {false, true}) {
        for (int d = 0; d < 4; d++) {
            Rig r;
            uint16_t base = second ? 0x4004 : 0x4000;
            r.write(0x4015, 0x03);
            r.write(base, uint8_t((d << 6) | 0x1F)); // constant volume 15
            r.write(base + 2, period);
            r.write(base + 3, 0x08);
            for (int j = 0; j < 2 * 8 * (period + 1); j++) {
                r.apu->pulse(second);
                int want = duty[d][(j / (period + 1)) % 8] ? 15 : -15;
                ASSERT_EQ(r.apu->pulse_out[second], want) << "duty " << d << " call " << j;
            }
        }
    }
}

TEST(ApuPulse, VolumeFromEnvelopeUnlessConstant) {
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4000, 0xC5); // duty 3 (starts high), envelope, period 5
    r.write(0x4002, 0x40);
    r.write(0x4003, 0x08);
    r.apu->clock_envs();
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 15);
    r.write(0x4000, 0xD5); // constant volume 5
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 5);
}

TEST(ApuPulse, SilentBelowPeriodEightOrWithoutLength) {
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4000, 0xFF); // duty 3, constant 15: step 0 is high
    r.write(0x4002, 0x07);
    r.write(0x4003, 0x08);
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 0);
    r.write(0x4002, 0x08);
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 15);
    r.write(0x4015, 0x00);
    r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_out[0], 0);
}

TEST(ApuPulse, LengthWriteKeepsTheWaveformPosition) {
    Rig r;
    r.write(0x4015, 0x01);
    r.write(0x4000, 0xBF);
    r.write(0x4002, 0x10);
    r.write(0x4003, 0x08);
    for (int i = 0; i < 3 * 17 + 5; i++)
        r.apu->pulse(false);
    EXPECT_EQ(r.apu->pulse_step[0], 3);
    r.write(0x4003, 0x10);
    EXPECT_EQ(r.apu->pulse_step[0], 3);
    EXPECT_EQ(r.apu->pulse_timer[0], 5);
}

// ---------------------------------------------------------------------------
// Triangle

TEST(ApuTriangle, ThirtyTwoStepWaveformAtPeriodPlusOneCalls) {
    Rig r;
    r.write(0x4015, 0x04);
    r.write(0x4008, 0xFF);
    r.write(0x400A, 0x04);
    r.write(0x400B, 0x08);
    r.apu->clock_linear();
    const int period = 4;
    for (int j = 0; j < 2 * 32 * (period + 1); j++) {
        r.apu->triangle();
        int step = (j / (period + 1)) % 32;
        int level = step < 16 ? 15 - step : step - 16; // 15..0, 0..15
        ASSERT_FLOAT_EQ(r.apu->triangle_out, (level - 7.5f) * 2) << "call " << j;
    }
}

TEST(ApuTriangle, SilentCasesKeepTheTimerRunning) {
    struct Case {
        uint8_t period_low;
        bool linear, length;
        bool sounds;
    };
    const Case cases[] = {
        {0, true, true, false},  {1, true, true, false},  {2, true, true, true},
        {9, false, true, false}, {9, true, false, false},
    };
    for (const Case &c : cases) {
        Rig r;
        r.write(0x4015, c.length ? 0x04 : 0x00);
        r.write(0x4008, c.linear ? 0xFF : 0x80);
        r.write(0x400A, c.period_low);
        r.write(0x400B, 0x08);
        r.apu->clock_linear();
        r.apu->clock_length();
        bool heard = false;
        for (int i = 0; i < 10 * (c.period_low + 1); i++) {
            r.apu->triangle();
            heard = heard || r.apu->triangle_out != 0;
        }
        EXPECT_EQ(heard, c.sounds) << "period " << int(c.period_low);
        EXPECT_EQ(r.apu->triangle_step, 10) << "period " << int(c.period_low);
    }
}

TEST(ApuTriangle, PeriodRegisters) {
    Rig r;
    r.write(0x400A, 0xCD);
    EXPECT_EQ(r.apu->triangle_period, 0x0CD);
    r.write(0x400B, 0x0E);
    EXPECT_EQ(r.apu->triangle_period, 0x6CD);
    r.write(0x400A, 0x01);
    EXPECT_EQ(r.apu->triangle_period, 0x601);
}

// ---------------------------------------------------------------------------
// Noise

TEST(ApuNoise, ShiftRegisterSequences) {
    // A 15-bit register: mode 0 taps bits 0 and 1 (maximal length 32767),
    // mode 1 taps bits 0 and 6 (93 steps from the power-up state).
    struct Case {
        uint8_t mode;
        int sequence;
    };
    for (Case c : {Case{0x00, 32767}, Case{0x80, 93}}) {
        Rig r;
        r.write(0x400E, c.mode); // period 4: a shift every 2 calls
        r.apu->noise();
        EXPECT_EQ(r.apu->noise_shift, 0x4000);
        std::set<uint16_t> states{r.apu->noise_shift};
        int shifts = 1;
        while (true) {
            r.apu->noise();
            r.apu->noise();
            shifts++;
            if (r.apu->noise_shift == 1) break;
            ASSERT_TRUE(states.insert(r.apu->noise_shift).second)
                << "state repeats before 1 returns";
            ASSERT_LT(shifts, 40000);
        }
        EXPECT_EQ(shifts, c.sequence);
    }
}

TEST(ApuNoise, ShiftsEveryHalfPeriodApuCycles) {
    const int periods[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                             202, 254, 380, 508, 762, 1016, 2034, 4068};
    for (int index = 0; index < 16; index++) {
        Rig r;
        r.write(0x400E, uint8_t(index));
        const int calls = 5 * periods[index] / 2;
        int shifts = 0;
        for (int i = 0; i < calls; i++) {
            uint16_t before = r.apu->noise_shift;
            r.apu->noise();
            if (r.apu->noise_shift != before) shifts++;
        }
        EXPECT_EQ(shifts, 5) << "index " << index; // at calls 1, 1 + P/2, ...
    }
}

TEST(ApuNoise, OutputIsVolumeWhenBitZeroClearNeverNegative) {
    Rig r;
    r.write(0x4015, 0x08);
    r.write(0x400C, 0x1A); // constant volume 10
    r.write(0x400E, 0x00);
    r.write(0x400F, 0x08);
    int zeros = 0, highs = 0;
    for (int i = 0; i < 4000; i++) {
        r.apu->noise();
        int out = r.apu->noise_out;
        EXPECT_EQ(out, (r.apu->noise_shift & 1) ? 0 : 10);
        (out ? highs : zeros)++;
    }
    EXPECT_GT(zeros, 500);
    EXPECT_GT(highs, 500);

    r.write(0x400C, 0x00); // envelope: decay
    r.apu->clock_envs();
    r.apu->envelopes[2].decay = 7;
    for (int i = 0; i < 40; i++) {
        r.apu->noise();
        if (!(r.apu->noise_shift & 1)) {
            EXPECT_EQ(r.apu->noise_out, 7);
        }
    }
    r.write(0x4015, 0x00);
    for (int i = 0; i < 40; i++) {
        r.apu->noise();
        EXPECT_EQ(r.apu->noise_out, 0);
    }
}
