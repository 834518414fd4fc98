// The channels' fixed tables, the small counting rules and the sample
// hand-over that both the cycle-by-cycle step (apu_channels.cpp) and the
// quiet runs (apu_quiet.cpp) use. Internal to the APU's sources.
#pragma once

#include <cstdint>

#include "console/apu.h"
#include "console/cpu.h"

namespace NES {
namespace sound {

// The eight steps of each pulse duty cycle ($4000/$4004 bits 6-7).
inline constexpr uint8_t DUTY[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 1},
};

// The triangle's 32 steps: 15 down to 0, then 0 up to 15.
inline constexpr uint8_t TRIANGLE[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6, 5,
                                         4,  3,  2,  1,  0,  0,  1,  2,  3,  4, 5,
                                         6,  7,  8,  9,  10, 11, 12, 13, 14, 15};

// The triangle's output at a step, centred on 0: (step value - 7.5) x 2,
// -15..15 in odd steps, every one exact in a float.
inline constexpr float triangle_level(int step) { return (float(TRIANGLE[step]) - 7.5f) * 2.0f; }

// Noise periods in CPU cycles ($400E bits 0-3).
inline constexpr int32_t NOISE_PERIODS[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                                              202, 254, 380, 508, 762, 1016, 2034, 4068};

// DMC periods in CPU cycles ($4010 bits 0-3).
inline constexpr uint16_t DMC_RATES[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                           190, 160, 142, 128, 106, 84,  72,  54};

// 15-bit linear-feedback shift register; mode 1 (bit 7 of $400E) taps bit 6
// for the short, metallic sequence, mode 0 taps bit 1.
inline int noise_tap(uint8_t mode) { return (mode & 0x80) ? 6 : 1; }

// One output step of the DMC: a pending $4011 load sets the level; else,
// unless the cycle is silent, the shift register's low bit moves the level
// by 2 within 0-127 and one bit is used up. Returns whether a bit was.
inline bool dmc_output_step(int32_t &level, int32_t &direct, bool silence, uint8_t &shift) {
    if (direct != -1) {
        level = direct;
        direct = -1;
        return false;
    }
    if (silence) return false;
    if (shift & 1) {
        if (level <= 125) level += 2;
    } else if (level >= 2) {
        level -= 2;
    }
    shift >>= 1;
    return true;
}

// Cycles from now until a cycle starts with the timer at 0 (0: this one),
// for a timer counting (t + 1) mod m (a count left above m by a shorter
// period first folds into it).
inline int64_t until_zero(int32_t t, int32_t m) {
    if (t == 0) return 0;
    const int32_t start = t < m ? t : t % m;
    return start == 0 ? m : m - start;
}

// Samples are taken at floor(sample_rate x cycles / rate) for a clock of
// `rate` APU cycles a second. The products grow with the time run: in 64
// bits they would overflow after a few years of emulated time, so they are
// formed in 128 bits (one wide multiplication on 64-bit processors).
//
// Whether the sample after `count` is due at APU cycle `c`: with a positive
// rate, count < floor(x / rate) holds exactly when (count + 1) x rate <= x,
// so the test needs two multiplications and no division.
inline bool sample_due(int64_t count, int64_t rate, int32_t sample_rate, int64_t c) {
    return __int128(count + 1) * rate <= __int128(sample_rate) * c;
}

} // namespace sound

// A sample into the block being filled. A filled block goes to the host
// first; the first sample of the next is written after it.
inline void APU::put_sample(int16_t value) {
    const int64_t i = sample_count % BUFFER_LEN;
    if (i == 0) hand_over_block();
    samples[i] = value;
    sample_count++;
}

// --- the channels' output gates, for the cycle step and the quiet runs ---

// A pulse's volume (constant, or the envelope's): 0 while the sweep mutes
// it, its period is below 8 or its length counter is 0.
inline int APU::pulse_volume(int k) const {
    const uint16_t base = uint16_t(REG_PULSE1 + 4 * k);
    const uint8_t s = cpu->memory[base + 1];
    if (((s & 0x80) && sweeps[k].mute) || pulse_period[k] < 8 || length[k] == 0) return 0;
    const uint8_t r = cpu->memory[base];
    return (r & 0x10) ? (r & 15) : envelopes[k].decay;
}

// The triangle sounds unless the linear or the length counter is 0, or its
// period is below 2 (too high to hear).
inline bool APU::triangle_sounds() const {
    return linear_counter && length[2] && triangle_period > 1;
}

// The noise's volume (constant, or the envelope's): 0 while its length
// counter is 0.
inline int APU::noise_volume() const {
    if (length[3] == 0) return 0;
    const uint8_t v = cpu->memory[REG_NOISE];
    return (v & 0x10) ? (v & 15) : envelopes[2].decay;
}

} // namespace NES
