// The audio processing unit.
//
// Timing: one APU cycle is two CPU cycles. The unit calls `cycle` until
// 2 x APU cycles has caught up with the CPU. Within one APU cycle the frame
// sequencer runs first, then both pulses, the triangle (twice: its timer runs
// at the CPU rate), the noise and the DMC; then a sample is taken when one is
// due.
//
// The channel registers are read straight from CPU memory ($4000-$4017) when
// they are needed; register writes reach `write_register` from the CPU bus
// before the bus stores the byte, so CPU memory still holds the previous byte
// of the register being written while its effect runs.
#include "console/apu.h"

#include <cstring>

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

constexpr uint16_t REG_PULSE1 = 0x4000;   // duty, halt/loop, constant, volume
constexpr uint16_t REG_TRIANGLE = 0x4008; // halt/control, linear reload value
constexpr uint16_t REG_NOISE = 0x400C;    // halt/loop, constant, volume
constexpr uint16_t REG_NOISE_PERIOD = 0x400E;
constexpr uint16_t REG_FRAME = 0x4017;

// The eight steps of each pulse duty cycle ($4000/$4004 bits 6-7).
constexpr uint8_t DUTY[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 1},
};

// The triangle's 32 steps: 15 down to 0, then 0 up to 15.
constexpr uint8_t TRIANGLE[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                                  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};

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
[[gnu::noinline, gnu::cold]] int64_t first_due_cycle_wide(int64_t count, int64_t rate, int32_t sample_rate) {
    return int64_t((__int128(count + 1) * rate + sample_rate - 1) / sample_rate);
}
inline int64_t first_due_cycle(int64_t count, int64_t rate, int32_t sample_rate) {
    int64_t product;
    if (__builtin_expect(__builtin_mul_overflow(count + 1, rate, &product), 0))
        return first_due_cycle_wide(count, rate, sample_rate);
    return int64_t((uint64_t(product) + uint64_t(sample_rate - 1)) / uint64_t(sample_rate));
}

} // namespace

APU::APU() {
    samples = new int16_t[BUFFER_LEN]();
    output = new int16_t[BUFFER_LEN]();
}

APU::~APU() {
    delete[] samples;
    delete[] output;
}

// The rate is a divisor of the sampling ratio: a clock speed below 2 would
// make it 0, so it is kept at 1 at least (one APU cycle per emulated second;
// every APU cycle then takes a sample).
void APU::setCPU(CPU *c) {
    cpu = c;
    int32_t rate = c->clock_speed / 2;
    clock_rate = rate >= 1 ? rate : 1;
}

// Length-counter load values, indexed by bits 3-7 of the written byte. Odd
// indices hold n - 1 (index 1: 254); even indices follow two note-length
// series (multiples of 10 and of 12, doubling) plus six odd lengths.
uint8_t APU::length_lookup(uint8_t index) {
    index &= 31;
    if (index & 1) return index == 1 ? 254 : uint8_t(index - 1);
    if (index <= 8) return uint8_t(10 << (index / 2));
    if (index >= 16 && index <= 24) return uint8_t(12 << ((index - 16) / 2));
    switch (index) {
    case 10: return 60;
    case 12: return 14;
    case 14: return 26;
    case 26: return 72;
    case 28: return 16;
    default: return 32; // 30
    }
}

// --- frame-sequencer units ---------------------------------------------------

void APU::clock_envs() {
    static const uint16_t control[3] = {0x4000, 0x4004, REG_NOISE};
    for (int k = 0; k < 3; k++) {
        Envelope &e = envelopes[k];
        uint8_t r = cpu->memory[control[k]];
        if (e.start) {
            e.start = 0;
            e.decay = 15;
            e.divider = r & 15;
        } else if (e.divider > 0) {
            e.divider--;
        } else {
            e.divider = r & 15;
            if (e.decay > 0) e.decay--;
            else if (r & 0x20) e.decay = 15; // loop
        }
    }
}

void APU::clock_linear() {
    uint8_t r = cpu->memory[REG_TRIANGLE];
    if (linear_reload) linear_counter = r & 0x7F;
    else if (linear_counter) linear_counter--;
    if (!(r & 0x80)) linear_reload = false;
}

void APU::clock_length() {
    for (int i = 0; i < 4; i++) {
        if (!enabled[i]) {
            length[i] = 0;
            continue;
        }
        uint8_t r = cpu->memory[REG_PULSE1 + 4 * i];
        bool halt = (i == 2) ? (r & 0x80) : (r & 0x20);
        if (!halt && length[i] > 0) length[i]--;
    }
}

void APU::clock_sweep() {
    for (int k = 0; k < 2; k++) {
        Sweep &sw = sweeps[k];
        uint8_t s = cpu->memory[0x4001 + 4 * k];
        int32_t period = pulse_period[k];
        int32_t change = period >> (s & 7);
        int16_t target;
        if (s & 0x08) target = int16_t(k == 0 ? period - change : period - change - 1);
        else target = int16_t(period + change);
        sw.mute = period < 8 || target > 0x7FF;

        if (sw.divider > 0 && !sw.reload) {
            sw.divider--;
            continue;
        }
        if (sw.divider == 0 && (s & 0x80)) {
            pulse_period[k] = uint16_t(target < 0 ? 0 : target);
            // The swept period goes back into the channel's timer registers.
            set_pulse_period(pulse_period[k], k == 1);
        }
        sw.divider = (s >> 4) & 7;
        sw.reload = false;
    }
}

// Position p in the sequence counts APU cycles since `frame_start`. Mode 0
// (bit 7 of $4017 clear) repeats every 14916 cycles with quarter frames at
// 3729, 7458, 11187 and 0; mode 1 every 18640 with the same four points (the
// fourth, at 0, ending the longer sequence). Half frames fall on 7458 and 0.
void APU::func_frame_counter() {
    const int64_t length = (cpu->memory[REG_FRAME] & 0x80) ? 18640 : 14916;
    const int64_t offset = cycles - frame_start;
    int64_t p;
    if (length == sequence_length && offset == sequence_offset + 1) {
        // One cycle after the previous step in the same mode.
        p = sequence_position + 1;
        if (p == length) p = 0;
    } else {
        // After a $4017 write, a mode change or a rewind of the counters
        // (reset): the position modulo the sequence, never negative.
        p = offset % length;
        if (p < 0) p += length;
    }
    sequence_length = length;
    sequence_offset = offset;
    sequence_position = p;

    switch (p) {
    case 3729:
    case 11187:
        clock_envs();
        clock_linear();
        break;
    case 7458:
    case 0:
        clock_envs();
        clock_linear();
        clock_length();
        clock_sweep();
        break;
    default:
        break;
    }
}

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

uint16_t APU::get_pulse_period(bool second) {
    uint16_t base = second ? 0x4004 : 0x4000;
    return uint16_t(((cpu->memory[base + 3] & 7) << 8) | cpu->memory[base + 2]);
}

void APU::set_pulse_period(uint16_t period, bool second) {
    uint16_t base = second ? 0x4004 : 0x4000;
    cpu->memory[base + 2] = uint8_t(period & 0xFF);
    cpu->memory[base + 3] = uint8_t((cpu->memory[base + 3] & 0xF8) | ((period >> 8) & 7));
}

// --- DMC ---------------------------------------------------------------------

void APU::start_sample() {
    dmc_addr = dmc_sample_addr;
    dmc_remaining = dmc_sample_length;
}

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

// The channels' part of one APU cycle: the frame sequencer first, then
// each channel (the triangle's timer runs at the CPU rate: twice).
inline void APU::clock_channels() {
    func_frame_counter();
    pulse(false);
    pulse(true);
    triangle();
    triangle();
    noise();
    dmc();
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
    if (p == 0) quiet = 0;
    else if (p <= 3729) quiet = 3729 - p;
    else if (p <= 7458) quiet = 7458 - p;
    else if (p <= 11187) quiet = 11187 - p;
    else quiet = length - p;
    // The DMC: a fetch, or an output step that does something.
    if (enabled[4] && dmc_empty && dmc_remaining != 0) return 0;
    if (dmc_direct != -1 || !dmc_silence) {
        const int64_t d = until_zero(dmc_timer, DMC_RATES[dmc_control & 15] / 2);
        if (d < quiet) quiet = d;
    }
    return quiet;
}

// Runs n quiet cycles (see quiet_cycles). Each channel's timer counts
// through all but its last step at once; the output comes from the step
// reached, as `cycle` takes it before the last step, which leaves every
// output as the last cycle leaves it. The sequencer and the DMC only count.
void APU::skip(int64_t n) {
    sequence_offset += n;
    sequence_position += n;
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
        for (int64_t s = (noise_timer == 0) + c.wraps; s > 0; s--) shift_noise(tap);
        noise_out = noise_output();
        noise_timer = step_from(c.timer, m).timer;
    }
    dmc_timer = count_up(dmc_timer, DMC_RATES[dmc_control & 15] / 2, n).timer;
    cycles += n;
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

// --- register interface ------------------------------------------------------

void APU::write_register(uint16_t address, uint8_t value) {
    uint8_t *mem = cpu->memory;
    switch (address) {
    case 0x4001:
        sweeps[0].reload = true;
        break;
    case 0x4005:
        sweeps[1].reload = true;
        break;
    case 0x4002:
        pulse_period[0] = uint16_t(((mem[0x4003] & 7) << 8) | value);
        break;
    case 0x4006:
        pulse_period[1] = uint16_t(((mem[0x4007] & 7) << 8) | value);
        break;
    case 0x4003:
        length[0] = length_lookup(value >> 3);
        envelopes[0].start = 1;
        pulse_period[0] = uint16_t(((value & 7) << 8) | mem[0x4002]);
        break;
    case 0x4007:
        length[1] = length_lookup(value >> 3);
        envelopes[1].start = 1;
        pulse_period[1] = uint16_t(((value & 7) << 8) | mem[0x4006]);
        break;
    case 0x400A:
        triangle_period = uint16_t(((mem[0x400B] & 7) << 8) | value);
        break;
    case 0x400B:
        triangle_period = uint16_t(((value & 7) << 8) | mem[0x400A]);
        length[2] = length_lookup(value >> 3);
        linear_reload = true;
        break;
    case 0x400F:
        length[3] = length_lookup(value >> 3);
        envelopes[2].start = 1;
        break;
    case 0x4010:
        dmc_control = value;
        break;
    case 0x4011:
        dmc_direct = value & 0x7F;
        break;
    case 0x4012:
        dmc_sample_addr = uint16_t(0xC000 | (value << 6));
        break;
    case 0x4013:
        dmc_sample_length = uint16_t((value << 4) | 1);
        break;
    case 0x4015:
        for (int i = 0; i < 4; i++) {
            enabled[i] = (value >> i) & 1;
            if (!enabled[i]) length[i] = 0;
        }
        if (value & 0x10) {
            enabled[4] = true;
            if (dmc_remaining == 0) start_sample();
        } else {
            enabled[4] = false;
            dmc_remaining = 0;
        }
        break;
    case 0x4017:
        frame_start = cycles - 1;
        if (value & 0x80) {
            clock_envs();
            clock_length();
            clock_linear();
            clock_sweep();
        }
        break;
    default:
        break;
    }
}

uint8_t APU::read_status() {
    uint8_t status = 0;
    for (int i = 0; i < 4; i++)
        if (length[i]) status |= uint8_t(1 << i);
    return status;
}

bool APU::take_output(int16_t *dest) {
    std::lock_guard<std::mutex> lock(output_mutex);
    if (!ready) return false;
    std::memcpy(dest, output, sizeof(int16_t) * BUFFER_LEN);
    ready = false;
    return true;
}

// Linear approximation of the console's two output networks: the pulses on
// one, triangle, noise and DMC on the other. The DMC term is centred on level
// 64. Channels switched off in $4015 contribute nothing.
int mix(APU *apu) {
    int pulse = (apu->enabled[0] ? apu->pulse_out[0] : 0) + (apu->enabled[1] ? apu->pulse_out[1] : 0);
    double triangle = apu->enabled[2] ? double(apu->triangle_out) : 0.0;
    double noise = apu->enabled[3] ? double(apu->noise_out) : 0.0;
    double dmc = apu->enabled[4] ? double(2 * apu->dmc_level - 128) : 0.0;
    float tnd = float(0.00851 * triangle + 0.00494 * noise + 0.00335 * dmc);
    float s = float(0.00752 * pulse + double(tnd));
    float scaled = float(double(s) * 32767.0);
    return int(scaled);
}

} // namespace NES
