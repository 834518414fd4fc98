// The hardware profile's sound output: the console's non-linear mixer and
// the filters of its output stage. Internal to the APU's sources.
#pragma once

#include <cstdint>

#include "console/apu.h"
#include "console/apu_tables.h"
#include "console/expansion_sound.h"

namespace NES {
namespace sound {

// The console's two mixing networks as tables of their output, 0..1 of the
// full swing together (about 0.258 for the pulses, 0.742 for the rest):
//   pulses: 95.88 / (8128 / (p1 + p2) + 100), indexed by p1 + p2 (0..30);
//   triangle, noise, DMC: 159.79 / (1 / (t/8227 + n/12241 + d/22638) + 100),
//   as one curve of the weighted sum i = 3t + 2n + d (0..202; the weights
//   are those of 1/8227 : 1/12241 : 1/22638 to within 3%), the usual
//   163.67 / (24329 / i + 100), which follows the three-input curve to
//   within a few percent over its range.
// Both are 0 when their inputs are all 0.
struct MixTables {
    float pulse[31];
    float tnd[203];
    constexpr MixTables() : pulse(), tnd() {
        for (int i = 1; i < 31; i++)
            pulse[i] = float(95.88 / (8128.0 / double(i) + 100.0));
        for (int i = 1; i < 203; i++)
            tnd[i] = float(163.67 / (24329.0 / double(i) + 100.0));
    }
};
inline constexpr MixTables MIX = MixTables();

// The mixed level from the channels' outputs as the console's DACs see them:
// each pulse 0..15 (its volume while its duty step is high), triangle
// 0..15, noise 0..15, DMC 0..127.
inline float mix_console(int pulses, int triangle, int noise, int dmc) {
    return MIX.pulse[pulses] + MIX.tnd[3 * triangle + 2 * noise + dmc];
}

// The channel outputs as this unit keeps them, to the DAC inputs above: a
// pulse holds +volume on its high steps and -volume on its low ones (0 when
// silent); the triangle (step - 7.5) x 2, 0 while silenced (taken as step 0).
inline int pulse_dac(int8_t out) { return out > 0 ? out : 0; }
inline int triangle_dac(float out) { return out == 0.0f ? 0 : (int(out) + 15) >> 1; }

// The band-limited steps (apu_output.cpp): STEP_WIDTH increments for each
// of STEP_PHASES positions between two samples.
constexpr int STEP_WIDTH = 32, STEP_HALF = STEP_WIDTH / 2, STEP_PHASES = 64;
static_assert(StepBuffer::RING >= STEP_WIDTH + 8, "the ring holds every slot a step reaches");

struct StepTable {
    float rows[STEP_PHASES][STEP_WIDTH];
};

extern const StepTable STEPS;

// The filtered level to a sample. The mixer's full swing (0..1, every
// channel at its loudest) spans 55,000, about what the standard profile's
// linear mix spans from its lowest to its highest output (about -27,800 to
// 27,800); one pulse at full volume swings about 8,200 (the standard
// profile's about 7,400). The high-passes centre the output on 0; a level
// beyond the 16-bit range (a sudden full swing) is clipped.
inline constexpr float OUTPUT_SCALE = 55000.0f;
inline int16_t output_sample(float filtered) {
    const float v = filtered * OUTPUT_SCALE;
    if (v >= 32767.0f) return 32767;
    if (!(v > -32768.0f)) return -32768; // (and a level that is not a number)
    return int16_t(v);
}

} // namespace sound

// The mixed level moved to `level` in APU cycle `at` (not before the last
// sample taken). Without sampling there is nothing to resample.
inline void APU::level_changes(int64_t at, float level) {
    if (level == steps.fed) return;
    const float delta = level - steps.fed;
    steps.fed = level;
    add_step(at, delta);
}

inline void APU::add_step(int64_t at, float delta) {
    if (sample_rate <= 0) return;
    if (steps.for_rate != sample_rate || steps.for_clock != clock_rate) {
        steps.for_rate = sample_rate;
        steps.for_clock = clock_rate;
        steps.per_cycle = float(double(sample_rate) / double(clock_rate >= 1 ? clock_rate : 1));
    }
    // Its time in samples after the last sample taken (at most a few: a
    // clock slower than the sample rate puts it there too).
    float after = float(at - steps.last_due) * steps.per_cycle;
    if (!(after >= 0.0f)) after = 0.0f;
    if (after > 3.99f) after = 3.99f;
    const int position = int(after * sound::STEP_PHASES + 0.5f);
    const int64_t first = sample_count - 1 + (position / sound::STEP_PHASES) - sound::STEP_HALF + 1;
    const float *__restrict row = sound::STEPS.rows[position % sound::STEP_PHASES];
    float *__restrict slots = steps.slots.data() + (uint64_t(first) & (StepBuffer::RING - 1));
    for (int k = 0; k < sound::STEP_WIDTH; k++)
        slots[k] += delta * row[k];
}

inline int16_t APU::output_stage(float level) {
    if (filters.rate != sample_rate) filters.set_rate(sample_rate);
    return sound::output_sample(filters.step(level));
}

// The sample due in APU cycle `at`: the slot STEP_HALF samples back,
// which no later change reaches; a cartridge's sound chip first adds its
// changes up to then.
inline void APU::take_sample_hardware(int64_t at) {
    if (expansion != nullptr) expansion->run(*this, uint64_t(2 * at + 1));
    const size_t i = size_t(uint64_t(sample_count - sound::STEP_HALF) & (StepBuffer::RING - 1));
    steps.level += steps.slots[i] + steps.slots[i + StepBuffer::RING];
    steps.slots[i] = steps.slots[i + StepBuffer::RING] = 0;
    steps.last_due = at;
    put_sample(output_stage(steps.level));
}

} // namespace NES
