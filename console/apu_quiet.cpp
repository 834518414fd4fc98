// The channels of the audio processing unit over runs of quiet cycles, for
// both profiles.
//
// `run_until` gives exactly the state that calling `cycle` while 2 x `cycles`
// < `cpu_cycles` would give, but goes over runs of quiet cycles in steps.
// Within such a run the registers cannot change (the CPU catches the APU up
// before it reaches them), the frame sequencer clocks nothing, the DMC
// neither fetches nor ends a byte; the timers then just count, a channel's
// output in a cycle follows from the count of timer wraps before it, and the
// DMC's level from its output steps. Everything a run's outputs depend on
// besides the counts (periods, volumes, duty cycles, the gates that silence
// a channel, the noise's tap) is worked out once at its start; the run then
// steps from one sample to the next. Cycles that do something else run as `cycle` runs them.
// The hardware profile's runs (apu_quiet_hardware.cpp) go from one change
// of a channel's output to the next instead, for its band-limited
// resampling (apu_output.cpp).
#include <cstring>

#include "console/apu.h"
#include "console/apu_counts.h"
#include "console/apu_quiet.h"
#include "console/apu_tables.h"
#include "console/cpu.h"

namespace NES {

using namespace sound;

// The samples of a batch, as emit_sample takes them (`mix`, put_sample):
// the batch holds 0 for the channels not heard, and level 64 (0 to the
// mixer) for a DMC switched off. The sample count is not below 0 here (see
// run_quiet). (Kept out of line: run_quiet's loops compile best without it.)
[[gnu::noinline]] void APU::take_samples(const void *outputs, int k) {
    const Batch &b = *static_cast<const Batch *>(outputs);
    int64_t count = sample_count;
    for (int j = 0; j < k; j++) {
        const int pulse = b.pulse1[j] + b.pulse2[j];
        const double dmc = double(2 * int32_t(b.dmc[j]) - 128);
        const int16_t value =
            int16_t(mix_heard(pulse, double(b.triangle[j]), double(b.noise[j]), dmc));
        const uint64_t i = uint64_t(count) % BUFFER_LEN;
        if (i == 0) hand_over_block();
        samples[i] = value;
        count++;
    }
    sample_count = count;
}

// Up to n >= 1 quiet cycles of the channels, with the samples that fall due
// in them, batch by batch: the cycles run (see quiet_run).
int64_t APU::run_quiet(int64_t n, SampleClock &clock) {
    return quiet_run(
        n, clock, [this]() __attribute__((always_inline)) { emit_sample(); },
        [&](QuietRun & q, SampleClock & due, int64_t, int64_t end, bool sampling)
            __attribute__((always_inline)) {
                if (sampling) {
                    // At least a cycle from one sample to the next.
                    Batch b;
                    while (due.due < end) {
                        // The samples up to the run's end (or a batch): their cycles.
                        int k = 0;
                        do {
                            b.length[k++] = due.due - cycles + 1;
                            cycles = due.due + 1;
                            due.next_after(sample_rate);
                        } while (k < BATCH && due.due < end);
                        due.count += k;
                        pulse_levels(q.pulse1, q.wave1, b.length, k, b.pulse1);
                        pulse_levels(q.pulse2, q.wave2, b.length, k, b.pulse2);
                        triangle_levels(q.triangle, b.length, k, b.triangle);
                        noise_levels(q.noise, b.length, k, b.noise);
                        dmc_levels(q.dmc, b.length, k, b.dmc);
                        if (!enabled[4]) std::memset(b.dmc, 64, size_t(k));
                        take_samples(&b, k);
                        // The outputs of the last sample's cycle.
                        if (q.pulse1.heard) pulse_out[0] = b.pulse1[k - 1];
                        if (q.pulse2.heard) pulse_out[1] = b.pulse2[k - 1];
                        if (q.triangle.heard) triangle_out = b.triangle[k - 1];
                        if (q.noise.heard) noise_out = b.noise[k - 1];
                        dmc_level = q.dmc.level;
                    }
                }
            });
}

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
    // The DMC: a fetch.
    if (enabled[4] && dmc_empty && dmc_remaining != 0) return 0;
    // Its output steps run inside the run up to the one that ends a byte
    // (the buffer empties: the next cycle may fetch; or the output falls
    // silent), which `cycle` runs; a pending $4011 load takes a step first.
    if (!dmc_silence) {
        const int32_t m = DMC_RATES[dmc_control & 15] / 2;
        int64_t d = until_zero(dmc_timer, m);
        if (dmc_bits >= 1) d += (int64_t(dmc_direct != -1) + dmc_bits - 1) * m;
        if (d < quiet) quiet = d;
    }
    return quiet;
}

// Runs n quiet cycles (see quiet_cycles) and takes no sample: the sequencer
// only counts, the channels as above.
void APU::skip(int64_t n) {
    if (n <= 0) return;
    sequence_offset += n;
    sequence_position += n;
    QuietRun q = begin_quiet_run();
    advance_quiet(q, n);
    end_quiet_run(q);
}

// The APU cycles that start before CPU cycle `cpu_cycles`: quiet runs where
// the profile's quiet_cycles allows them, its `cycle` elsewhere. The
// standard profile's sequencer counts the cycles of a run (the hardware
// profile's steps at events of its own, apu_hardware.cpp).
template <Accuracy profile> void APU::run_channels(int64_t cpu_cycles) {
    constexpr bool hardware = profile == Accuracy::hardware;
    SampleClock clock;
    while (2 * cycles < cpu_cycles) {
        const int64_t budget = (cpu_cycles + 1) / 2 - cycles;
        int64_t n = hardware ? quiet_cycles_hardware() : quiet_cycles();
        if (n > budget) n = budget;
        // (n below 0 only from inconsistent restored counters)
        int64_t ran = 0;
        if (n > 0) ran = hardware ? run_quiet_hardware(n, clock) : run_quiet(n, clock);
        if (ran == 0) {
            if (hardware)
                cycle_hardware();
            else
                cycle();
        } else if (!hardware) {
            sequence_offset += ran;
            sequence_position += ran;
        }
    }
}

void APU::run_until(int64_t cpu_cycles) { run_channels<Accuracy::standard>(cpu_cycles); }

// ---------------------------------------------------------------------------
// Hardware profile

// Quiet cycles from now (see quiet_cycles), with no sequencer to wait for:
// only the DMC's fetches and output steps end a run.
int64_t APU::quiet_cycles_hardware() const {
    if (enabled[4] && dmc_empty && dmc_remaining != 0) return 0;
    if (dmc_direct != -1 || !dmc_silence)
        return until_zero(dmc_timer, DMC_RATES[dmc_control & 15] / 2);
    return INT64_MAX / 4;
}

void APU::run_channels_hardware(int64_t cpu_cycles) {
    run_channels<Accuracy::hardware>(cpu_cycles);
}

} // namespace NES
