// A cartridge's sound chip beside the console's channels (see
// expansion_sound.h): its catch-up at writes, the standard profile's
// samples, the hardware profile's band-limited steps.
#include "console/expansion_sound.h"

#include <cmath>

#include "console/apu.h"
#include "console/apu_output.h"
#include "console/cpu.h"

namespace NES {

void ExpansionSound::moved(APU &apu, uint64_t at, float next, float centre) {
    centred = int32_t(std::lround(centre * float(UNIT)));
    const int32_t now = int32_t(std::lround(next * float(UNIT)));
    if (now == level) return;
    level = now;
    if (apu.hardware) {
        apu.expansion_step(int64_t(at), float(now - fed) / float(UNIT));
        fed = now;
    }
}

void APU::expansion_step(int64_t at, float delta) {
    add_step(at >> 1, delta * ExpansionSound::HARDWARE_STEP);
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
        fill_expansion();
    }
    expansion->run(*this, uint64_t(at));
}

// Sample i was taken in the first APU cycle c with (i + 1) x clock_rate <=
// sample_rate x c (sound::sample_due); the chip runs through the first CPU
// cycle of that APU cycle and its centred level joins the sample, clipped
// to 16 bits.
void APU::fill_expansion() {
    ExpansionSound &chip = *expansion;
    // (A restored count beyond the samples taken, or a whole block behind,
    // starts again at what is still in the block.)
    int64_t i = int64_t(chip.filled);
    if (i > sample_count || i < 0) i = sample_count;
    if (i < sample_count - BUFFER_LEN) i = sample_count - BUFFER_LEN;
    chip.filled = uint64_t(sample_count);
    if (sample_rate <= 0 || i >= sample_count) return;
    const int64_t rate = clock_rate >= 1 ? clock_rate : 1;
    int64_t c = int64_t((__int128(i + 1) * rate + sample_rate - 1) / sample_rate);
    for (; i < sample_count; i++) {
        while (!sound::sample_due(i, rate, sample_rate, c))
            c++;
        chip.run(*this, uint64_t(2 * c + 1));
        int16_t &sample = samples[uint64_t(i) % BUFFER_LEN];
        const float value = float(sample) + float(chip.centred) * (ExpansionSound::STANDARD_STEP /
                                                                   ExpansionSound::UNIT);
        sample = value >= 32767.0f      ? int16_t(32767)
                 : !(value > -32768.0f) ? int16_t(-32768)
                                        : int16_t(value);
    }
}

} // namespace NES
