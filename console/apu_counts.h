// The arithmetic of the APU's quiet runs (apu_quiet.cpp): timers counted
// over many cycles at once, the noise register shifted many times at once,
// the cycles at which samples fall due, and each channel's outputs at the
// samples of a batch. Internal to the APU's sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "console/apu.h"
#include "console/apu_tables.h"

namespace NES {
namespace sound {

// A timer that counts (t + 1) mod m from t < m, n times: the new count, and
// how many of the n steps ended at 0. Runs between two samples are usually
// shorter than a period: no division then.
struct Count {
    int32_t timer;
    int64_t wraps;
    // Of them, the wraps before the last step (the last ends at 0 only when
    // the count is 0 now).
    int64_t wraps_before_last() const { return wraps - (timer == 0); }
};
inline Count count_up(int32_t t, int32_t m, int64_t n) {
    const int64_t total = t + n;
    if (total < m) return {int32_t(total), 0};
    if (total < 2 * int64_t(m)) return {int32_t(total - m), 1};
    if (total <= INT32_MAX) // the same division in 32 bits, cheaper
        return {int32_t(uint32_t(total) % uint32_t(m)), int64_t(uint32_t(total) / uint32_t(m))};
    return {int32_t(total % m), total / m};
}

// The 15-bit noise register after k shifts with feedback from bit `tap`.
// Each shift moves the bits down one and puts bit 0 XOR bit `tap` into bit
// 14. The j-th feedback bit (from 0) is bit j XOR bit j + tap of the
// register as it was, as long as j + tap <= 14: up to 15 - tap shifts are
// one step of shifts and XORs, longer runs take several.
inline uint16_t shift_noise_by(uint16_t shift, int tap, int64_t k) {
    uint32_t x = shift & 0x7FFF;
    const int most = 15 - tap;
    for (; k > 0; k -= most) {
        const int j = k < most ? int(k) : most;
        const uint32_t feedback = (x ^ (x >> tap)) & ((1u << j) - 1);
        x = (x >> j) | (feedback << (15 - j));
    }
    return uint16_t(x);
}

// The first APU cycle at which the sample after `count` is due (a positive
// sample rate): ceil((count + 1) x rate / sample_rate), in 64 bits while the
// product fits (over three years of emulated sound), in 128 beyond; with
// the remainder of that division.
struct Due {
    int64_t cycle;
    int64_t remainder;
};
[[gnu::noinline, gnu::cold]] inline Due first_due_wide(int64_t count, int64_t rate,
                                                       int32_t sample_rate) {
    const __int128 a = __int128(count + 1) * rate + sample_rate - 1;
    return {int64_t(a / sample_rate), int64_t(a % sample_rate)};
}
inline Due first_due(int64_t count, int64_t rate, int32_t sample_rate) {
    int64_t product;
    if (__builtin_expect(__builtin_mul_overflow(count + 1, rate, &product), 0))
        return first_due_wide(count, rate, sample_rate);
    const uint64_t a = uint64_t(product) + uint64_t(sample_rate - 1);
    return {int64_t(a / uint64_t(sample_rate)), int64_t(a % uint64_t(sample_rate))};
}

// The triangle's output at each step.
struct TriangleWave {
    float level[32];
    constexpr TriangleWave() : level() {
        for (int i = 0; i < 32; i++)
            level[i] = triangle_level(i);
    }
};
inline constexpr TriangleWave TRIANGLE_WAVE;

// A pulse or the triangle over a quiet run: a timer counting (t + 1) mod m
// that moves a position in a wave of STEPS outputs at each wrap.
template <int STEPS> struct Wave {
    int32_t m;        // period + 1
    int32_t timer;    // below m
    int32_t position; // below STEPS
    bool heard;       // its output moves (not silent, not at volume 0) and is switched on

    // n steps: the position before the last one, from which the output
    // comes.
    int32_t step(int64_t n) {
        const int64_t total = timer + n;
        if (total < m) { // no wrap: the usual case
            timer = int32_t(total);
            return position;
        }
        const Count c = count_up(timer, m, n);
        timer = c.timer;
        const int32_t before_last = int32_t((position + c.wraps_before_last()) & (STEPS - 1));
        position = int32_t((position + c.wraps) & (STEPS - 1));
        return before_last;
    }
};

// The noise over a quiet run: its register shifts at each cycle that starts
// with the timer at 0.
struct Noise {
    int32_t m;      // half the period
    int32_t wait;   // cycles until one starts with the timer at 0: 0..m
    int tap;        // see noise_tap
    int8_t volume;  // 0 when the length counter is 0
    uint16_t shift; // the register
    bool heard;     // at a volume above 0 and switched on

    // n cycles: shifts at cycles wait, wait + m, ... before n.
    void step(int64_t n) {
        if (wait >= n) {
            wait -= int32_t(n);
            return;
        }
        const Count c = count_up(0, m, n - 1 - wait);
        shift = shift_noise_by(shift, tap, 1 + c.wraps);
        wait = m - 1 - c.timer;
    }
    int8_t output() const { return (shift & 1) ? 0 : volume; }
};

// The DMC's output unit over a quiet run: at each cycle that starts with
// its timer at 0, a pending $4011 load, or one bit of the shift register
// moving the level by 2 within 0-127. A run never holds the step that ends
// a byte (quiet_cycles), so the buffer, the fetches and the silence flag
// stay as they are.
struct Dmc {
    int32_t m;      // half the rate's period
    int32_t wait;   // cycles until one starts with the timer at 0: 0..m
    bool live;      // a load is pending or the bits play
    bool silence;   // the output cycle is silent (bits do not move the level)
    int32_t direct; // pending $4011 load, -1: none
    int32_t level;  // 0..127
    int32_t bits;   // left in the shift register
    uint8_t shift;  // the bits

    void output_step() {
        if (dmc_output_step(level, direct, silence, shift)) bits--;
    }
    // n cycles: output steps at cycles wait, wait + m, ... before n (only
    // counted when there is nothing to play).
    void step(int64_t n) {
        if (wait >= n) {
            wait -= int32_t(n);
            return;
        }
        const Count c = count_up(0, m, n - 1 - wait);
        if (live)
            for (int64_t s = 1 + c.wraps; s > 0; s--)
                output_step();
        wait = m - 1 - c.timer;
    }
};

// A pulse's eight outputs, one byte per duty step, for a lookup in a
// register.
inline int8_t pulse_level(uint64_t wave, int32_t position) {
    return int8_t(uint8_t(wave >> (8 * position)));
}

// The eight bytes of pulse_level for a duty cycle at a volume: the volume
// at the duty's high steps, its negative at the others.
constexpr uint64_t duty_mask(int duty) {
    uint64_t mask = 0;
    for (int i = 0; i < 8; i++)
        if (DUTY[duty][i]) mask |= uint64_t(0xFF) << (8 * i);
    return mask;
}
inline constexpr uint64_t DUTY_MASKS[4] = {duty_mask(0), duty_mask(1), duty_mask(2), duty_mask(3)};
inline uint64_t pulse_wave(int duty, int volume) {
    constexpr uint64_t EACH_BYTE = 0x0101010101010101;
    const uint64_t high = uint64_t(uint8_t(volume)) * EACH_BYTE;
    const uint64_t low = uint64_t(uint8_t(-volume)) * EACH_BYTE;
    return (high & DUTY_MASKS[duty]) | (low & ~DUTY_MASKS[duty]);
}

// Samples worked out together: each channel runs through all of them in a
// loop of its own (its counts stay in registers), then the mixer.
inline constexpr int BATCH = 64;
struct Batch {
    int64_t length[BATCH]; // cycles from the previous sample through this one's
    int8_t pulse1[BATCH], pulse2[BATCH], noise[BATCH];
    uint8_t dmc[BATCH];
    float triangle[BATCH];
};

// The outputs of a channel in the cycles of k samples, from its counts.
// A channel not heard gives the mixer 0, as `mix` has it.
inline void pulse_levels(Wave<8> &w, uint64_t wave, const int64_t *length, int k, int8_t *out) {
    if (!w.heard) {
        std::memset(out, 0, size_t(k));
        return;
    }
    Wave<8> v = w;
    for (int j = 0; j < k; j++)
        out[j] = pulse_level(wave, v.step(length[j]));
    w = v;
}
inline void triangle_levels(Wave<32> &w, const int64_t *length, int k, float *out) {
    if (!w.heard) {
        std::memset(out, 0, sizeof(float) * size_t(k));
        return;
    }
    Wave<32> v = w;
    for (int j = 0; j < k; j++)
        out[j] = TRIANGLE_WAVE.level[v.step(2 * length[j])];
    w = v;
}
inline void dmc_levels(Dmc &w, const int64_t *length, int k, uint8_t *out) {
    if (!w.live) {
        std::memset(out, w.level, size_t(k));
        return;
    }
    Dmc v = w;
    for (int j = 0; j < k; j++) {
        v.step(length[j]);
        out[j] = uint8_t(v.level);
    }
    w = v;
}
inline void noise_levels(Noise &w, const int64_t *length, int k, int8_t *out) {
    if (!w.heard) {
        std::memset(out, 0, size_t(k));
        return;
    }
    Noise v = w;
    for (int j = 0; j < k; j++) {
        v.step(length[j]);
        out[j] = v.output();
    }
    w = v;
}

} // namespace sound

// When the next sample falls due. The sample after `count` is due at
// floor(a / sample_rate) with a = (count + 1) x rate + sample_rate - 1; from
// one count to the next a grows by rate: the quotient by rate / sample_rate
// and the remainder by rate mod sample_rate, one more when that passes
// sample_rate. One division at the first sample of a catch-up, none after.
struct APU::SampleClock {
    bool known = false;
    int64_t count = 0;          // the sample count `due` is for
    int64_t due = 0;            // the APU cycle of the sample after it
    int64_t remainder = 0;      // a mod sample_rate
    int64_t step = 0;           // rate / sample_rate
    int64_t step_remainder = 0; // rate mod sample_rate

    // The due cycle for `sample_count` samples taken.
    void follow(int64_t sample_count, int64_t rate, int32_t sample_rate) {
        if (known && sample_count == count) return;
        if (known && sample_count == count + 1) {
            next(rate, sample_rate);
            return;
        }
        const sound::Due d = sound::first_due(sample_count, rate, sample_rate);
        known = true;
        count = sample_count;
        due = d.cycle;
        remainder = d.remainder;
        step = rate / sample_rate;
        step_remainder = rate % sample_rate;
    }
    // The due cycle after one more sample. (A count below 0, only from
    // inconsistent restored counters, is worked out as at the first.)
    void next(int64_t rate, int32_t sample_rate) {
        if (__builtin_expect(count < 0, 0)) {
            known = false;
            follow(count + 1, rate, sample_rate);
            return;
        }
        count++;
        next_after(sample_rate);
    }
    // `next` without the count (the caller counts the samples).
    void next_after(int32_t sample_rate) {
        due += step;
        remainder += step_remainder;
        if (remainder >= sample_rate) {
            remainder -= sample_rate;
            due++;
        }
    }
};

} // namespace NES
