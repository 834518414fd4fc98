// A quiet run's constants and counts, shared by both profiles' quiet runs
// (apu_quiet.cpp, apu_quiet_hardware.cpp). Internal to the APU's sources.
#pragma once

#include "console/apu.h"
#include "console/apu_counts.h"
#include "console/apu_tables.h"
#include "console/cpu.h"

namespace NES {

using namespace sound;

// The constants of a quiet run, and the counts while it goes (written back
// at its end). A channel not heard in the run (silent, at volume 0, or
// switched off in $4015) is counted once at the end, over the whole run;
// so is the DMC's timer when its output unit has nothing to play.
struct APU::QuietRun {
    int64_t start; // the APU cycle the run began at
    Wave<8> pulse1, pulse2;
    uint64_t wave1, wave2; // the pulses' outputs at each duty step (pulse_level)
    Wave<32> triangle;
    bool triangle_on; // not silenced
    Noise noise;
    Dmc dmc;
};

// The run's constants from the registers and the channels' state, with the
// output rules of pulse_output, triangle_output and noise_output; each
// timer left above its modulus by a shorter period folds into it (as its
// next step would), the noise's as its wait for a cycle starting at 0. The
// channels whose output cannot move get it now: 0.
[[gnu::always_inline]] inline APU::QuietRun APU::begin_quiet_run() {
    QuietRun q;
    q.start = cycles;
    for (int k = 0; k < 2; k++) {
        Wave<8> &p = k == 0 ? q.pulse1 : q.pulse2;
        p.m = int32_t(pulse_period[k]) + 1;
        p.timer = pulse_timer[k] < p.m ? pulse_timer[k] : pulse_timer[k] % p.m;
        p.position = pulse_step[k] & 7;
        const int volume = pulse_volume(k);
        (k == 0 ? q.wave1 : q.wave2) = pulse_wave(cpu->memory[REG_PULSE1 + 4 * k] >> 6, volume);
        p.heard = volume != 0 && enabled[k];
        if (volume == 0) pulse_out[k] = 0;
    }
    q.triangle.m = int32_t(triangle_period) + 1;
    q.triangle.timer =
        triangle_timer < q.triangle.m ? triangle_timer : triangle_timer % q.triangle.m;
    q.triangle.position = triangle_step & 31;
    q.triangle_on = triangle_sounds();
    q.triangle.heard = q.triangle_on && enabled[2];
    if (!q.triangle_on) triangle_out = 0;

    const uint8_t mode = cpu->memory[REG_NOISE_PERIOD];
    q.noise.m = NOISE_PERIODS[mode & 15] / 2;
    q.noise.tap = noise_tap(mode);
    q.noise.volume = int8_t(noise_volume());
    q.noise.wait = int32_t(until_zero(noise_timer, q.noise.m));
    q.noise.shift = noise_shift;
    q.noise.heard = q.noise.volume != 0 && enabled[3];
    if (q.noise.volume == 0) noise_out = 0;

    q.dmc.m = DMC_RATES[dmc_control & 15] / 2;
    q.dmc.wait = int32_t(until_zero(dmc_timer, q.dmc.m));
    q.dmc.silence = dmc_silence;
    q.dmc.direct = dmc_direct;
    q.dmc.live = dmc_direct != -1 || !dmc_silence;
    q.dmc.level = dmc_level;
    q.dmc.bits = dmc_bits;
    q.dmc.shift = dmc_shift;
    return q;
}

// n >= 1 quiet cycles of the channels heard. The outputs are
// those of the last cycle, which `cycle` takes before that cycle's timer
// step: from the count of wraps before the last step (before the last two
// for the triangle, whose timer steps twice a cycle). The noise shifts at
// each cycle that starts with its timer at 0, before taking its output; so
// does the DMC's output unit step.
[[gnu::always_inline]] inline void APU::advance_quiet(QuietRun &q, int64_t n) {
    if (q.pulse1.heard) pulse_out[0] = pulse_level(q.wave1, q.pulse1.step(n));
    if (q.pulse2.heard) pulse_out[1] = pulse_level(q.wave2, q.pulse2.step(n));
    if (q.triangle.heard) triangle_out = TRIANGLE_WAVE.level[q.triangle.step(2 * n)];
    if (q.noise.heard) {
        q.noise.step(n);
        noise_out = q.noise.output();
    }
    if (q.dmc.live) {
        q.dmc.step(n);
        dmc_level = q.dmc.level;
    }
    cycles += n;
}

// The channels not heard, counted at the end over the whole run with their
// outputs in its last cycle (0 when silent: a silent pulse's wave is all
// 0), then every count back into the channels (after at least one cycle of
// the run).
[[gnu::always_inline]] inline void APU::end_quiet_run(QuietRun &q) {
    const int64_t n = cycles - q.start;
    if (!q.pulse1.heard) pulse_out[0] = pulse_level(q.wave1, q.pulse1.step(n));
    if (!q.pulse2.heard) pulse_out[1] = pulse_level(q.wave2, q.pulse2.step(n));
    if (!q.triangle.heard) {
        const int32_t position = q.triangle.step(2 * n);
        triangle_out = q.triangle_on ? TRIANGLE_WAVE.level[position] : 0.0f;
    }
    if (!q.noise.heard) {
        q.noise.step(n);
        noise_out = q.noise.output();
    }
    if (!q.dmc.live) q.dmc.step(n);

    pulse_timer[0] = uint16_t(q.pulse1.timer);
    pulse_step[0] = uint8_t(q.pulse1.position);
    pulse_timer[1] = uint16_t(q.pulse2.timer);
    pulse_step[1] = uint8_t(q.pulse2.position);
    triangle_timer = uint16_t(q.triangle.timer);
    triangle_step = uint8_t(q.triangle.position);
    noise_timer = q.noise.wait == 0 ? 0 : q.noise.m - q.noise.wait;
    noise_shift = q.noise.shift;
    dmc_timer = q.dmc.wait == 0 ? 0 : q.dmc.m - q.dmc.wait;
    dmc_direct = q.dmc.direct;
    dmc_level = q.dmc.level;
    dmc_bits = q.dmc.bits;
    dmc_shift = q.dmc.shift;
}

// A quiet run of up to n >= 1 cycles as both profiles start it: the sample
// clock follows the samples taken, and a sample already behind (a clock
// slower than the sample rate) runs nothing: 0, for the caller to run a
// cycle at a time as `cycle` takes at most one sample per cycle. Such a
// clock, or inconsistent restored counters, then go one sample at a time,
// each taken by `emit` in the cycle it falls due; otherwise `run(q, due,
// rate, end, sampling)` runs the cycles as its profile groups them, up to
// the run's end or short of it (the rest then runs without samples). The
// cycles run.
template <class Emit, class Run>
[[gnu::always_inline]] inline int64_t APU::quiet_run(int64_t n, SampleClock &clock, Emit emit,
                                                     Run run) {
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    const int64_t end = cycles + n;
    const bool sampling = sample_rate > 0;
    SampleClock due = clock;
    if (sampling) {
        due.follow(sample_count, rate, sample_rate);
        if (due.due < cycles) {
            clock = due;
            return 0;
        }
    }
    QuietRun q = begin_quiet_run();
    bool behind = false;
    if (sampling && (due.step == 0 || due.count < 0)) {
        while (due.due < end) {
            advance_quiet(q, due.due - cycles + 1);
            emit();
            due.next(rate, sample_rate);
            if ((behind = due.due < cycles)) break;
        }
    } else {
        run(q, due, rate, end, sampling);
    }
    if (sampling) clock = due;
    if (!behind && cycles < end) advance_quiet(q, end - cycles);
    end_quiet_run(q);
    return cycles - q.start;
}

} // namespace NES
