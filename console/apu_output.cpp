// The hardware profile's sound output: the console's mixer on the channels'
// outputs, then its output stage.
//
// The console mixes its channels through two resistor networks whose
// outputs are not linear in their inputs: two pulses at full volume give
// less than twice one pulse's level (apu_output.h, MIX). The DMC's DAC
// holds its level whether the DMC plays or not ($4015 bit 4 clear): a
// $4011 write, or the level the last sample left it at, is always heard, so
// that a program can play PCM by writing $4011 in a timed loop with the DMC
// off, and can cancel another channel against it.
//
// The mixed level then passes the console's output stage: two first-order
// high-passes (about 90 Hz and 440 Hz) and a first-order low-pass (about
// 14 kHz), run here at the sample rate as y = k (y' + x - x') and
// y += k (x - y), the coefficients from each filter's time constant
// RC = 1 / (2 pi f) and the sample period dt: k = RC / (RC + dt) for the
// high-passes, dt / (RC + dt) for the low-pass.
#include <cmath>

#include "console/apu.h"
#include "console/apu_output.h"
#include "console/apu_tables.h"

namespace NES {

using namespace sound;

namespace {

constexpr double PI = 3.14159265358979323846;

double time_constant(double hertz) { return 1.0 / (2.0 * PI * hertz); }

} // namespace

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
void APU::emit_sample_hardware() {
    const int pulses =
        (enabled[0] ? pulse_dac(pulse_out[0]) : 0) + (enabled[1] ? pulse_dac(pulse_out[1]) : 0);
    const int triangle = enabled[2] ? triangle_dac(triangle_out) : 0;
    const int noise = enabled[3] ? noise_out : 0;
    put_sample(output_stage(mix_console(pulses, triangle, noise, dmc_level)));
}

} // namespace NES
