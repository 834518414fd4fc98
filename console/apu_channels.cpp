// The channels of the audio processing unit one cycle at a time (`cycle`),
// and many quiet cycles at a time (`run_until`), sharing each channel's
// output rule and the hand-over of samples.
#include <cstring>

#include "console/apu.h"
#include "console/cpu.h"

namespace NES {

namespace {

// (value + 1) mod modulus, for timers that count up and wrap. The division
// is only needed when the period shrank below the count; in the usual case a
// comparison gives the same result.
inline int32_t wrap_increment(int32_t value, int32_t modulus) {
    int32_t next = value + 1;
    if (next < modulus) return next;
    if (next == modulus) return 0;
    return next % modulus;
}

// The eight steps of each pulse duty cycle ($4000/$4004 bits 6-7).
constexpr uint8_t DUTY[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 1},
};

// The triangle's 32 steps: 15 down to 0, then 0 up to 15.
constexpr uint8_t TRIANGLE[32] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1,  0,
                                  0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Noise periods in CPU cycles ($400E bits 0-3).
constexpr int32_t NOISE_PERIODS[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                                       202, 254, 380, 508, 762, 1016, 2034, 4068};

// DMC periods in CPU cycles ($4010 bits 0-3).
constexpr uint16_t DMC_RATES[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                    190, 160, 142, 128, 106, 84,  72,  54};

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

// The first APU cycle at which the sample after `count` is due (a positive
// sample rate): ceil((count + 1) x rate / sample_rate), in 64 bits while the
// product fits (over three years of emulated sound), in 128 beyond.
[[gnu::noinline, gnu::cold]] int64_t first_due_cycle_wide(int64_t count, int64_t rate,
                                                          int32_t sample_rate) {
    return int64_t((__int128(count + 1) * rate + sample_rate - 1) / sample_rate);
}
inline int64_t first_due_cycle(int64_t count, int64_t rate, int32_t sample_rate) {
    int64_t product;
    if (__builtin_expect(__builtin_mul_overflow(count + 1, rate, &product), 0))
        return first_due_cycle_wide(count, rate, sample_rate);
    return int64_t((uint64_t(product) + uint64_t(sample_rate - 1)) / uint64_t(sample_rate));
}

} // namespace

// --- tone channels -----------------------------------------------------------

// A pulse's output at its duty step: the volume (constant, or the
// envelope's), signed by the duty cycle; 0 while the sweep mutes it, its
// period is below 8 or its length counter is 0.
inline int8_t APU::pulse_output(int k) const {
    const uint16_t base = uint16_t(REG_PULSE1 + 4 * k);
    const uint8_t s = cpu->memory[base + 1];
    if (((s & 0x80) && sweeps[k].mute) || pulse_period[k] < 8 || length[k] == 0) return 0;
    const uint8_t r = cpu->memory[base];
    const int volume = (r & 0x10) ? (r & 15) : envelopes[k].decay;
    return int8_t(DUTY[r >> 6][pulse_step[k]] ? volume : -volume);
}

// One cycle of a pulse: the output at its step, then the timer, which moves
// the step on each time it wraps.
void APU::pulse(bool second) {
    const int k = second ? 1 : 0;
    pulse_out[k] = pulse_output(k);
    pulse_timer[k] = uint16_t(wrap_increment(pulse_timer[k], int32_t(pulse_period[k]) + 1));
    if (pulse_timer[k] == 0) pulse_step[k] = uint8_t((pulse_step[k] + 1) & 7);
}

// The triangle's output at its step, centred on 0; silent while the linear
// or the length counter is 0, and at periods below 2 (too high to hear).
inline float APU::triangle_output() const {
    if (linear_counter && length[2] && triangle_period > 1)
        return (float(TRIANGLE[triangle_step]) - 7.5f) * 2.0f;
    return 0;
}

// One timer step of the triangle (two per cycle).
void APU::triangle() {
    triangle_out = triangle_output();
    triangle_timer = uint16_t(wrap_increment(triangle_timer, int32_t(triangle_period) + 1));
    if (triangle_timer == 0) triangle_step = uint8_t((triangle_step + 1) & 31);
}

// 15-bit linear-feedback shift register; mode 1 (bit 7 of $400E) taps bit 6
// for the short, metallic sequence, mode 0 taps bit 1.
static inline int noise_tap(uint8_t mode) { return (mode & 0x80) ? 6 : 1; }

inline void APU::shift_noise(int tap) {
    const int feedback = (noise_shift ^ (noise_shift >> tap)) & 1;
    noise_shift = uint16_t(((noise_shift & 0x7FFF) | (feedback << 15)) >> 1);
}

// The noise's output: the volume (constant, or the envelope's) while bit 0
// of the shift register is clear and the length counter is not 0.
inline int8_t APU::noise_output() const {
    if (length[3] == 0 || (noise_shift & 1)) return 0;
    const uint8_t v = cpu->memory[REG_NOISE];
    return int8_t((v & 0x10) ? (v & 15) : envelopes[2].decay);
}

// One cycle of the noise: a shift when the timer starts at 0, the output,
// the timer.
void APU::noise() {
    const uint8_t r = cpu->memory[REG_NOISE_PERIOD];
    if (noise_timer == 0) shift_noise(noise_tap(r));
    noise_out = noise_output();
    noise_timer = wrap_increment(noise_timer, NOISE_PERIODS[r & 15] / 2);
}

// --- DMC ---------------------------------------------------------------------

void APU::dmc() {
    const int32_t rate = DMC_RATES[dmc_control & 15];

    // The sample fetch: free for the CPU, unseen by the mapper.
    if (enabled[4] && dmc_empty && dmc_remaining != 0) {
        uint8_t byte = cpu->read(dmc_addr, false);
        dmc_buffer = byte;
        dmc_addr++;
        if (dmc_addr == 0) dmc_addr = 0x8000;
        dmc_remaining--;
        if (dmc_remaining == 0) {
            if (dmc_control & 0x40) start_sample();
            if (dmc_remaining == 0 && (dmc_control & 0x80)) cpu->irq_pending = true;
        }
        dmc_shift = byte;
        dmc_bits = 8;
        dmc_silence = false;
        dmc_empty = false;
    }

    if (dmc_timer == 0) {
        if (dmc_direct != -1) {
            dmc_level = dmc_direct;
            dmc_direct = -1;
        } else if (!dmc_silence) {
            if (dmc_shift & 1) {
                if (dmc_level <= 125) dmc_level += 2;
            } else if (dmc_level >= 2) {
                dmc_level -= 2;
            }
            dmc_shift >>= 1;
            if (--dmc_bits == 0) {
                dmc_bits = 8;
                if (dmc_empty) {
                    dmc_silence = true;
                    dmc_level = 64;
                } else {
                    dmc_empty = true;
                }
            }
        }
    }
    dmc_timer = wrap_increment(dmc_timer, rate / 2);
}

// --- the whole unit ----------------------------------------------------------

// The channels in one APU cycle (the triangle's timer runs at the CPU
// rate: twice).
[[gnu::always_inline]] inline void APU::clock_tone_channels() {
    pulse(false);
    pulse(true);
    triangle();
    triangle();
    noise();
    dmc();
}

// The channels' part of one APU cycle: the frame sequencer first, then
// each channel.
inline void APU::clock_channels() {
    func_frame_counter();
    clock_tone_channels();
}

// The mixed sample of this cycle into the block being filled. A filled
// block goes to the host first; the first sample of the next is written
// after it.
void APU::emit_sample() {
    const int64_t i = sample_count % BUFFER_LEN;
    if (i == 0) {
        std::lock_guard<std::mutex> lock(output_mutex);
        std::memcpy(output, samples, sizeof(int16_t) * BUFFER_LEN);
        ready = true;
    }
    samples[i] = int16_t(mix(this));
    sample_count++;
}

// A sample is due when the count of samples taken falls behind
// floor(sample_rate x cycles / clock_rate).
void APU::cycle() {
    clock_channels();
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    if (sample_due(sample_count, rate, sample_rate, cycles)) emit_sample();
    cycles++;
}

// ---------------------------------------------------------------------------
// Many cycles at once
//
// `run_until` gives exactly the state that calling `cycle` while 2 x `cycles`
// < `cpu_cycles` would give, but skips over runs of quiet cycles in one step.
// Within such a run the registers cannot change (the CPU catches the APU up
// before it reaches them), the frame sequencer clocks nothing, the DMC
// neither fetches nor moves its output, and no sample is due; the timers then
// just count, and a channel's output in the run's last cycle follows from the
// count of timer wraps. Cycles that do something else, and the cycles that
// take a sample, run as `cycle` runs them or end a run.

namespace {

// A timer that counts (t + 1) mod m, n times from t (the first step folds a
// count left above m by a shorter period): the new count, and how many of
// the n steps ended at 0.
struct Count {
    int32_t timer;
    int64_t wraps;
};
inline Count count_up(int32_t t, int32_t m, int64_t n) {
    // Runs are usually shorter than a period: no division then.
    const int64_t start = t < m ? t : t % m;
    const int64_t total = start + n;
    if (total < m) return {int32_t(total), 0};
    if (total < 2 * int64_t(m)) return {int32_t(total - m), 1};
    return {int32_t(total % m), total / m};
}

// The step after a count below m, as count_up leaves it.
inline Count step_from(int32_t t, int32_t m) { return t + 1 == m ? Count{0, 1} : Count{t + 1, 0}; }

// Cycles from now until a cycle starts with the timer at 0 (0: this one).
inline int64_t until_zero(int32_t t, int32_t m) {
    if (t == 0) return 0;
    const int32_t start = t < m ? t : t % m;
    return start == 0 ? m : m - start;
}

} // namespace

int64_t APU::quiet_cycles() const {
    // The sequencer: only on the common path (one cycle after its previous
    // step, same mode), up to the next position that clocks.
    const int64_t length = (cpu->memory[REG_FRAME] & 0x80) ? 18640 : 14916;
    if (length != sequence_length || cycles - frame_start != sequence_offset + 1) return 0;
    // The next position that clocks, at or after this cycle's: 3729, 7458,
    // 11187, or 0 when the sequence wraps.
    const int64_t p = sequence_position + 1 == length ? 0 : sequence_position + 1;
    int64_t quiet;
    if (p == 0)
        quiet = 0;
    else if (p <= 3729)
        quiet = 3729 - p;
    else if (p <= 7458)
        quiet = 7458 - p;
    else if (p <= 11187)
        quiet = 11187 - p;
    else
        quiet = length - p;
    // The DMC: a fetch, or an output step that does something.
    if (enabled[4] && dmc_empty && dmc_remaining != 0) return 0;
    if (dmc_direct != -1 || !dmc_silence) {
        const int64_t d = until_zero(dmc_timer, DMC_RATES[dmc_control & 15] / 2);
        if (d < quiet) quiet = d;
    }
    return quiet;
}

// The channels' part of n quiet cycles (see quiet_cycles). Each channel's
// timer counts through all but its last step at once; the output comes from
// the step reached, as `cycle` takes it before the last step, which leaves
// every output as the last cycle leaves it. The DMC only counts.
[[gnu::always_inline]] inline void APU::skip_channels(int64_t n) {
    for (int k = 0; k < 2; k++) {
        const int32_t m = int32_t(pulse_period[k]) + 1;
        const Count c = count_up(pulse_timer[k], m, n - 1);
        pulse_step[k] = uint8_t((pulse_step[k] + c.wraps) & 7);
        pulse_out[k] = pulse_output(k);
        const Count last = step_from(c.timer, m);
        pulse_timer[k] = uint16_t(last.timer);
        pulse_step[k] = uint8_t((pulse_step[k] + last.wraps) & 7);
    }
    {
        // Two steps per cycle: the output comes from the last one.
        const int32_t m = int32_t(triangle_period) + 1;
        const Count c = count_up(triangle_timer, m, 2 * n - 1);
        triangle_step = uint8_t((triangle_step + c.wraps) & 31);
        triangle_out = triangle_output();
        const Count last = step_from(c.timer, m);
        triangle_timer = uint16_t(last.timer);
        triangle_step = uint8_t((triangle_step + last.wraps) & 31);
    }
    {
        // The register shifts at each cycle that starts with the timer at 0.
        const uint8_t r = cpu->memory[REG_NOISE_PERIOD];
        const int tap = noise_tap(r);
        const int32_t m = NOISE_PERIODS[r & 15] / 2;
        const Count c = count_up(noise_timer, m, n - 1);
        for (int64_t s = (noise_timer == 0) + c.wraps; s > 0; s--)
            shift_noise(tap);
        noise_out = noise_output();
        noise_timer = step_from(c.timer, m).timer;
    }
    dmc_timer = count_up(dmc_timer, DMC_RATES[dmc_control & 15] / 2, n).timer;
    cycles += n;
}

// Runs n quiet cycles: the sequencer only counts, the channels as above.
void APU::skip(int64_t n) {
    sequence_offset += n;
    sequence_position += n;
    skip_channels(n);
}

void APU::run_until(int64_t cpu_cycles) {
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    int64_t due_count = -1, due = 0; // the due cycle below, for this sample count
    while (2 * cycles < cpu_cycles) {
        const int64_t budget = (cpu_cycles + 1) / 2 - cycles;
        int64_t n = quiet_cycles();
        if (n <= 0) { // (below 0 only from inconsistent restored counters)
            cycle();
            continue;
        }
        if (n > budget) n = budget;
        // The first cycle c >= cycles at which a sample is due:
        // (sample_count + 1) x rate <= sample_rate x c.
        if (sample_rate > 0) {
            if (due_count != sample_count) {
                due = first_due_cycle(sample_count, rate, sample_rate);
                due_count = sample_count;
            }
            if (due < cycles) { // samples fall behind a very slow clock: one per cycle
                cycle();
                continue;
            }
            if (due < cycles + n) {
                // Up to and through that cycle, then its sample.
                skip(due - cycles + 1);
                emit_sample();
                continue;
            }
        }
        skip(n);
    }
}

// ---------------------------------------------------------------------------
// Hardware profile: the channels between the sequencer's events
//
// The hardware profile's frame sequencer does not run inside the cycle: its
// steps fall on given CPU cycles, and run_until_hardware (apu_hardware.cpp)
// runs the channels up to each of them here, then the step. The channels
// and the samples go exactly as in `cycle` and the quiet runs.

void APU::cycle_hardware() {
    clock_tone_channels();
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    if (sample_due(sample_count, rate, sample_rate, cycles)) emit_sample();
    cycles++;
}

// Quiet cycles from now (see quiet_cycles), with no sequencer to wait for:
// only the DMC's fetches and output steps end a run.
int64_t APU::quiet_cycles_hardware() const {
    if (enabled[4] && dmc_empty && dmc_remaining != 0) return 0;
    if (dmc_direct != -1 || !dmc_silence)
        return until_zero(dmc_timer, DMC_RATES[dmc_control & 15] / 2);
    return INT64_MAX / 4;
}

// The APU cycles that start before CPU cycle `cpu_cycles`, as run_until
// runs them.
void APU::run_channels_hardware(int64_t cpu_cycles) {
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    int64_t due_count = -1, due = 0;
    while (2 * cycles < cpu_cycles) {
        const int64_t budget = (cpu_cycles + 1) / 2 - cycles;
        int64_t n = quiet_cycles_hardware();
        if (n <= 0) {
            cycle_hardware();
            continue;
        }
        if (n > budget) n = budget;
        if (sample_rate > 0) {
            if (due_count != sample_count) {
                due = first_due_cycle(sample_count, rate, sample_rate);
                due_count = sample_count;
            }
            if (due < cycles) {
                cycle_hardware();
                continue;
            }
            if (due < cycles + n) {
                skip_channels(due - cycles + 1);
                emit_sample();
                continue;
            }
        }
        skip_channels(n);
    }
}

// The DMC timer's period in APU cycles, and the APU cycle that starts with
// the timer at 0: its next expiry, when the output unit is clocked and the
// timer reloads its period.
int32_t APU::dmc_period() const { return DMC_RATES[dmc_control & 15] / 2; }
int64_t APU::dmc_expiry() const { return cycles + until_zero(dmc_timer, dmc_period()); }

} // namespace NES
