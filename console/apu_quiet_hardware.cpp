// The hardware profile's quiet runs: the channels over runs of quiet
// cycles (see apu_quiet.cpp) change by change, each change of the mixed
// level at its cycle going to the band-limited resampling (apu_output.cpp).
#include <algorithm>

#include "console/apu_output.h"
#include "console/apu_quiet.h"

namespace NES {

namespace {

constexpr int64_t NEVER = INT64_MAX;

// The outputs of the hardware profile's tone channels over a quiet run,
// change by change. Each keeps its counts at the start of cycle `at` and
// its output in cycle at - 1, the last one taken (see Wave, Noise); its
// output can next change in cycle `next`.
struct PulseTrack {
    Wave<8> w;
    uint64_t wave;
    int64_t at, next;
    int8_t raw; // the output as pulse_out holds it
    int out;    // the DAC input: the volume on a high step, else 0
    // The first position from the next one on whose output differs from
    // this one's, m cycles apart (a timer of 0 has just moved it).
    void plan() {
        const int64_t first = w.timer == 0 ? at : at + (w.m - w.timer);
        int32_t position = (w.timer == 0 ? w.position : w.position + 1) & 7;
        int j = 0;
        while (j < 8 && pulse_level(wave, position) == raw) {
            position = (position + 1) & 7;
            j++;
        }
        next = j == 8 ? NEVER : first + int64_t(j) * w.m;
    }
    // Through cycle e (at <= e): its output there.
    void advance(int64_t e) {
        raw = pulse_level(wave, w.step(e - at + 1));
        out = pulse_dac(raw);
        at = e + 1;
        plan();
    }
};
struct TriangleTrack {
    Wave<32> w;
    int64_t at, next;
    float raw;
    int out;
    // A wrap at timer step k (from the first step of cycle `at`; the second
    // step of at - 1 when the timer is 0) shows in cycle at + k / 2.
    void plan() { next = at + (w.timer == 0 ? 0 : (w.m - w.timer) / 2); }
    void advance(int64_t e) {
        raw = TRIANGLE_WAVE.level[w.step(2 * (e - at + 1))];
        out = triangle_dac(raw);
        at = e + 1;
        plan();
    }
};
struct NoiseTrack {
    Noise w;
    int64_t at, next;
    int out;
    // The register shifts at cycles at + wait, then every m. After k <= 14
    // shifts its bit 0 (the output) is bit k of the register now: the
    // output next changes at the shift that brings the first bit that
    // differs from bit 0 (or after 14, to look again).
    void plan() {
        const uint32_t x = w.shift;
        const uint32_t differs = (x ^ ((x & 1) ? 0x7FFFu : 0u)) & 0x7FFEu;
        const int k = differs ? __builtin_ctz(differs) : 14;
        next = at + w.wait + int64_t(k - 1) * w.m;
    }
    void advance(int64_t e) {
        w.step(e - at + 1);
        out = w.output();
        at = e + 1;
        plan();
    }
};

} // namespace

// n >= 1 quiet cycles (see quiet_cycles_hardware) of the hardware profile:
// each change of a heard channel's output at its cycle goes to the mixer
// and, when the mixed level moves, to the step buffer; the samples that
// fall due are taken from it. The DMC does not step inside such a run.
// The channels not heard are 0 to the mixer; the run ends as run_quiet's.
int64_t APU::run_quiet_hardware(int64_t n, SampleClock &clock) {
    return quiet_run(
        n, clock, [this]() __attribute__((always_inline)) { emit_sample_hardware(cycles - 1); },
        [&](QuietRun & q, SampleClock & due, int64_t rate, int64_t end, bool sampling)
            __attribute__((always_inline)) {
                // The outputs in the run's first cycle (registers may have changed
                // since the last): the mixed level there, then change by change.
                const int64_t start = cycles;
                PulseTrack p1{q.pulse1, q.wave1, start, NEVER, 0, 0},
                    p2{q.pulse2, q.wave2, start, NEVER, 0, 0};
                TriangleTrack tri{q.triangle, start, NEVER, 0.0f, 0};
                NoiseTrack noise{q.noise, start, NEVER, 0};
                if (q.pulse1.heard) p1.advance(start);
                if (q.pulse2.heard) p2.advance(start);
                if (q.triangle.heard) tri.advance(start);
                if (q.noise.heard) noise.advance(start);
                const int dmc = q.dmc.level;
                level_changes(start, mix_console(p1.out + p2.out, tri.out, noise.out, dmc));
                int64_t sample_at = sampling ? due.due : NEVER;
                for (;;) {
                    const int64_t change =
                        std::min(std::min(p1.next, p2.next), std::min(tri.next, noise.next));
                    const int64_t e = std::min(change, sample_at);
                    if (e >= end) break;
                    if (change == e) {
                        if (p1.next == e) p1.advance(e);
                        if (p2.next == e) p2.advance(e);
                        if (tri.next == e) tri.advance(e);
                        if (noise.next == e) noise.advance(e);
                        level_changes(e, mix_console(p1.out + p2.out, tri.out, noise.out, dmc));
                    }
                    if (sample_at == e) {
                        take_sample_hardware(e);
                        due.next(rate, sample_rate);
                        sample_at = due.due;
                    }
                }
                // Every heard channel to the end of the run, with its output in the
                // last cycle, as advance_quiet leaves them.
                cycles = end;
                if (q.pulse1.heard) {
                    if (p1.at < end) p1.advance(end - 1);
                    q.pulse1 = p1.w;
                    pulse_out[0] = p1.raw;
                }
                if (q.pulse2.heard) {
                    if (p2.at < end) p2.advance(end - 1);
                    q.pulse2 = p2.w;
                    pulse_out[1] = p2.raw;
                }
                if (q.triangle.heard) {
                    if (tri.at < end) tri.advance(end - 1);
                    q.triangle = tri.w;
                    triangle_out = tri.raw;
                }
                if (q.noise.heard) {
                    if (noise.at < end) noise.advance(end - 1);
                    q.noise = noise.w;
                    noise_out = q.noise.output();
                }
                if (q.dmc.live) q.dmc.step(end - start);
            });
}

} // namespace NES
