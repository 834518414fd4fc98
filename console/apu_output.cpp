// The hardware profile's sound output: the console's mixer on the channels'
// outputs, band-limited resampling, then its output stage.
//
// The console mixes its channels through two resistor networks whose
// outputs are not linear in their inputs: two pulses at full volume give
// less than twice one pulse's level (apu_output.h, MIX). The DMC's DAC
// holds its level whether the DMC plays or not ($4015 bit 4 clear): a
// $4011 write, or the level the last sample left it at, is always heard, so
// that a program can play PCM by writing $4011 in a timed loop with the DMC
// off, and can cancel another channel against it.
//
// The mixed level is a signal at the APU's rate (about 894,900 changes a
// second at most); one point sample of it per 1/44,100 s would fold its
// high harmonics back into audible tones. Each change of the mixed level
// instead adds a band-limited step at the cycle it happens (the cycle
// step, cycle_hardware, feeds every cycle's level; a quiet run,
// run_quiet_hardware in apu_quiet.cpp, feeds each channel's changes at
// their cycles), and a sample is the band-limited level at its time,
// half a step's width (16 samples, 0.36 ms) late.
//
// The resampled level then passes the console's output stage: two first-order
// high-passes (about 90 Hz and 440 Hz) and a first-order low-pass (about
// 14 kHz), run here at the sample rate as y = k (y' + x - x') and
// y += k (x - y), the coefficients from each filter's time constant
// RC = 1 / (2 pi f) and the sample period dt: k = RC / (RC + dt) for the
// high-passes, dt / (RC + dt) for the low-pass.
#include <algorithm>
#include <cmath>

#include "console/apu.h"
#include "console/apu_output.h"
#include "console/apu_tables.h"

namespace NES {

using namespace sound;

namespace {

constexpr double PI = 3.14159265358979323846;

double time_constant(double hertz) { return 1.0 / (2.0 * PI * hertz); }

// --- band-limited steps ---------------------------------------------------
//
// A change of the level by `delta` at time tau (in samples) adds delta x
// (s(i - tau) - s(i - 1 - tau)) to the slot of each sample i near it, s the
// band-limited unit step: the integral of a windowed sinc (cut off at 0.45
// of the sample rate, Blackman window over STEP_WIDTH samples). A sample is
// the running sum of the slots, so that it is the level band-limited. The
// tables hold these increments for STEP_PHASES positions of tau between two
// samples, each row scaled to sum to exactly 1 (the level then settles at
// the mixed level, with no drift).

StepTable make_step_table() {
    // s on a grid of 1/STEP_PHASES from -STEP_HALF to STEP_HALF, integrated
    // with the midpoint rule in 8 parts per grid step.
    constexpr int POINTS = STEP_WIDTH * STEP_PHASES;
    constexpr double CUTOFF = 0.45; // cycles per sample
    static double s[POINTS + 1];
    s[0] = 0;
    constexpr int PARTS = 8;
    const double h = 1.0 / (STEP_PHASES * PARTS);
    for (int j = 0; j < POINTS; j++) {
        double sum = 0;
        for (int p = 0; p < PARTS; p++) {
            const double x = -STEP_HALF + (j * PARTS + p + 0.5) * h;
            const double a = 2.0 * PI * CUTOFF * x;
            const double sinc = a == 0.0 ? 1.0 : std::sin(a) / a;
            const double t = (x + STEP_HALF) / STEP_WIDTH; // 0..1 over the window
            const double window = 0.42 - 0.5 * std::cos(2 * PI * t) + 0.08 * std::cos(4 * PI * t);
            sum += 2.0 * CUTOFF * sinc * window * h;
        }
        s[j + 1] = s[j] + sum;
    }
    auto at = [&](int j) { return j <= 0 ? 0.0 : j >= POINTS ? s[POINTS] : s[j]; };
    StepTable table{};
    for (int phase = 0; phase < STEP_PHASES; phase++) {
        double row[STEP_WIDTH], total = 0;
        // Slot k of a step at fraction phase / STEP_PHASES past its base
        // sample lies at k - STEP_HALF + 1 - fraction samples from it.
        for (int k = 0; k < STEP_WIDTH; k++) {
            row[k] = at((k + 1) * STEP_PHASES - phase) - at(k * STEP_PHASES - phase);
            total += row[k];
        }
        float sum = 0;
        for (int k = 0; k < STEP_WIDTH; k++) {
            table.rows[phase][k] = float(row[k] / total);
            sum += table.rows[phase][k];
        }
        table.rows[phase][STEP_HALF] += 1.0f - sum; // the rounding, where it is largest
    }
    return table;
}

} // namespace

const StepTable sound::STEPS = make_step_table();

void OutputFilters::set_rate(int32_t samples_per_second) {
    rate = samples_per_second;
    const double dt = 1.0 / double(samples_per_second > 0 ? samples_per_second : 1);
    const double rc90 = time_constant(90.0), rc440 = time_constant(440.0);
    const double rc14k = time_constant(14000.0);
    k90 = float(rc90 / (rc90 + dt));
    k440 = float(rc440 / (rc440 + dt));
    k14k = float(dt / (rc14k + dt));
}

// The channels as this cycle leaves them, as `mix` takes them (a channel
// switched off in $4015 is silent), but the DMC's level always.
float APU::mix_now_hardware() const {
    const int pulses =
        (enabled[0] ? pulse_dac(pulse_out[0]) : 0) + (enabled[1] ? pulse_dac(pulse_out[1]) : 0);
    const int triangle = enabled[2] ? triangle_dac(triangle_out) : 0;
    const int noise = enabled[3] ? noise_out : 0;
    return mix_console(pulses, triangle, noise, dmc_level);
}

void APU::emit_sample_hardware(int64_t at) {
    level_changes(at, mix_now_hardware());
    take_sample_hardware(at);
}

} // namespace NES
