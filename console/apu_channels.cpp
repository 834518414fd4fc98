// The channels of the audio processing unit one cycle at a time (`cycle`,
// and `cycle_hardware` for the hardware profile), each channel's output
// rule, and the hand-over of samples. The same channels over runs of quiet
// cycles are in apu_quiet.cpp.
#include <cstring>

#include "console/apu.h"
#include "console/apu_output.h"
#include "console/apu_tables.h"
#include "console/cpu.h"

namespace NES {

using namespace sound;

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

} // namespace

// --- tone channels -----------------------------------------------------------

// A pulse's output at its duty step: its volume (pulse_volume), signed by
// the duty cycle.
inline int8_t APU::pulse_output(int k) const {
    const int volume = pulse_volume(k);
    if (volume == 0) return 0;
    const uint8_t r = cpu->memory[REG_PULSE1 + 4 * k];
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

// The triangle's output at its step, centred on 0, while it sounds.
inline float APU::triangle_output() const {
    return triangle_sounds() ? triangle_level(triangle_step) : 0;
}

// One timer step of the triangle (two per cycle).
void APU::triangle() {
    triangle_out = triangle_output();
    triangle_timer = uint16_t(wrap_increment(triangle_timer, int32_t(triangle_period) + 1));
    if (triangle_timer == 0) triangle_step = uint8_t((triangle_step + 1) & 31);
}

// One shift of the 15-bit register (see noise_tap): the feedback enters
// at bit 14.
inline void APU::shift_noise(int tap) {
    const int feedback = (noise_shift ^ (noise_shift >> tap)) & 1;
    noise_shift = uint16_t(((noise_shift & 0x7FFF) | (feedback << 15)) >> 1);
}

// The noise's output: its volume (noise_volume) while bit 0 of the shift
// register is clear.
inline int8_t APU::noise_output() const { return (noise_shift & 1) ? 0 : int8_t(noise_volume()); }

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
        if (dmc_output_step(dmc_level, dmc_direct, dmc_silence, dmc_shift)) {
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

// A filled block goes to the host.
void APU::hand_over_block() {
    if (expansion != nullptr && !hardware) fill_expansion();
    std::lock_guard<std::mutex> lock(output_mutex);
    std::memcpy(output, samples, sizeof(int16_t) * BUFFER_LEN);
    ready = true;
}

// The mixed sample of this cycle into the block being filled.
void APU::emit_sample() { put_sample(int16_t(mix(this))); }

// A sample is due when the count of samples taken falls behind
// floor(sample_rate x cycles / clock_rate).
void APU::cycle() {
    clock_channels();
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    if (sample_due(sample_count, rate, sample_rate, cycles)) emit_sample();
    cycles++;
}

// ---------------------------------------------------------------------------
// Hardware profile: the channels between the sequencer's events
//
// The hardware profile's frame sequencer does not run inside the cycle: its
// steps fall on given CPU cycles, and run_until_hardware (apu_hardware.cpp)
// runs the channels up to each of them (run_channels_hardware in
// apu_quiet.cpp), then the step. The channels and the samples go exactly as
// in `cycle` and the quiet runs, but for the mixer and the output stage
// (apu_output.cpp).

void APU::cycle_hardware() {
    clock_tone_channels();
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    level_changes(cycles, mix_now_hardware());
    if (sample_due(sample_count, rate, sample_rate, cycles)) take_sample_hardware(cycles);
    cycles++;
}

// The DMC timer's period in APU cycles, and the APU cycle that starts with
// the timer at 0: its next expiry, when the output unit is clocked and the
// timer reloads its period.
int32_t APU::dmc_period() const { return DMC_RATES[dmc_control & 15] / 2; }
int64_t APU::dmc_expiry() const { return cycles + until_zero(dmc_timer, dmc_period()); }

} // namespace NES
