// A cartridge's sound chip beside the console's channels (see
// expansion_sound.h): its catch-up at writes, the standard profile's
// samples, the hardware profile's band-limited steps.
#include "console/expansion_sound.h"

#include "console/apu.h"
#include "console/apu_output.h"
#include "console/cpu.h"

namespace NES {

namespace {

// A level in pulse steps to 1/UNIT steps, to the nearest.
int32_t in_units(float level) {
    const float scaled = level * float(ExpansionSound::UNIT);
    return int32_t(scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f);
}

} // namespace

void ExpansionSound::moved(APU &apu, uint64_t at, float next, float centre) {
    centred = in_units(centre);
    const int32_t now = in_units(next);
    if (now == level) return;
    level = now;
    if (apu.hardware) {
        apu.expansion_step(int64_t(at), float(now - fed) / float(UNIT));
        fed = now;
    }
}

// Odd CPU cycles fall half an APU cycle into theirs.
void APU::expansion_step(int64_t at, float delta) {
    add_step(at >> 1, (at & 1) ? 0.5f : 0.0f, delta * ExpansionSound::HARDWARE_STEP);
}

void APU::catch_up_expansion() {
    if (expansion == nullptr) return;
    int64_t at;
    if (hardware) {
        at = int64_t(cpu->cycles);
        run_to_access(at);
    } else {
        at = int64_t(cpu->cycles); // the instruction's start while it runs
        run_until(at);
        fill_expansion(sample_count);
    }
    expansion->run(*this, uint64_t(at));
}

// Sample i was taken in the first APU cycle c with (i + 1) x clock_rate <=
// sample_rate x c (sound::sample_due); the chip runs through the first CPU
// cycle of that APU cycle and its centred level joins the sample, clipped
// to 16 bits.
void APU::fill_expansion(int64_t end) {
    ExpansionSound &chip = *expansion;
    // (A restored count beyond the samples taken, or a whole block behind,
    // starts again at what is still in the block.)
    int64_t i = int64_t(chip.filled);
    if (i > end || i < 0) i = end;
    if (i < end - BUFFER_LEN) i = end - BUFFER_LEN;
    chip.filled = uint64_t(end);
    if (sample_rate <= 0 || i >= end) return;
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    // c = ceil((i + 1) rate / sample_rate), carried from one sample to the
    // next as c and the excess c x sample_rate - (i + 1) rate (0 <= it <
    // sample_rate).
    const __int128 first = __int128(i + 1) * rate;
    int64_t c = int64_t((first + sample_rate - 1) / sample_rate);
    int64_t excess = int64_t(__int128(c) * sample_rate - first);
    const int64_t whole = rate / sample_rate, part = rate % sample_rate;
    for (; i < end; i++) {
        chip.run(*this, uint64_t(2 * c + 1));
        int16_t &sample = samples[uint64_t(i) % BUFFER_LEN];
        const float value = float(sample) + float(chip.centred) * (ExpansionSound::STANDARD_STEP /
                                                                   ExpansionSound::UNIT);
        sample = value >= 32767.0f      ? int16_t(32767)
                 : !(value > -32768.0f) ? int16_t(-32768)
                                        : int16_t(value);
        c += whole, excess -= part;
        if (excess < 0) c++, excess += sample_rate;
    }
}

} // namespace NES
