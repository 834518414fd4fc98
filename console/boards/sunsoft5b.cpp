#include "console/boards/sunsoft5b.h"

#include <algorithm>
#include <cmath>

namespace NES {

namespace {

// The DAC's levels: 15 pulse steps at level 25 (volume 12), 1.5 dB a level.
struct Levels {
    float steps[32];
    Levels() : steps() {
        for (int dac = 1; dac < 32; dac++)
            steps[dac] = float(15.0 * std::pow(10.0, (dac - 25) * 1.5 / 20.0));
    }
};
const Levels LEVELS;

} // namespace

float Sunsoft5B::amplitude(int dac) { return LEVELS.steps[dac & 31]; }

int32_t Sunsoft5B::tone_cycles(int channel) const {
    const int32_t period = regs[2 * channel] | (regs[2 * channel + 1] & 0x0F) << 8;
    return 16 * std::max(period, 1);
}

int32_t Sunsoft5B::noise_cycles() const { return 32 * std::max(regs[6] & 0x1F, 1); }

int32_t Sunsoft5B::envelope_cycles() const {
    const int32_t period = regs[0xB] | regs[0xC] << 8;
    return 16 * std::max(period, 1);
}

void Sunsoft5B::write(APU &apu, uint8_t value) {
    regs[select & 15] = value;
    if ((select & 15) == 0xD) {
        envelope_step = 0;
        envelope_up = value & 4;
        envelope_held = false;
        envelope_left = envelope_cycles();
    }
    output_moved(apu, ran_to);
}

// The end of a ramp turns into the next one, a hold at its end or at the
// other end, or a hold at 0 (no continue).
void Sunsoft5B::step_envelope() {
    if (envelope_held) return;
    if (envelope_step < 31) {
        envelope_step++;
        return;
    }
    const uint8_t shape = regs[0xD];
    if (!(shape & 8)) {
        envelope_up = false, envelope_held = true;
    } else if (shape & 1) {
        envelope_held = true;
        if (shape & 2) envelope_up = !envelope_up;
    } else {
        envelope_step = 0;
        if (shape & 2) envelope_up = !envelope_up;
    }
}

// The three channels' DAC levels summed; each centred on half its level
// while its tone or noise moves it, on the DAC's middle while it holds a
// level (none while its volume register is 0: a channel not in use).
void Sunsoft5B::output_moved(APU &apu, uint64_t at) {
    const uint8_t mixer = regs[7];
    const bool noise_high = noise_shift & 1;
    float level = 0, middle = 0;
    for (int k = 0; k < 3; k++) {
        const uint8_t volume = regs[8 + k];
        const int dac = (volume & 0x10)   ? envelope_level()
                        : (volume & 0x0F) ? 2 * (volume & 0x0F) + 1
                                          : 0;
        const float a = dac ? amplitude(dac) : 0.0f;
        const bool tone_off = mixer >> k & 1, noise_off = mixer >> (k + 3) & 1;
        const bool high = (tone_off || (tone_high >> k & 1)) && (noise_off || noise_high);
        if (high) level += a;
        if (!(tone_off && noise_off))
            middle += a / 2;
        else if (volume & 0x1F)
            middle += amplitude(31) / 2;
    }
    moved(apu, at, level, level - middle);
}

// From one event (a tone's flip, the noise's shift, the envelope's step) to
// the next. (Counts below 1 come only from a state file: they run out in
// the next cycle, and counting down from them could not overflow.)
void Sunsoft5B::run(APU &apu, uint64_t to) {
    skip_far_behind(to);
    for (int32_t &left : tone_left)
        left = std::max(left, 1);
    noise_left = std::max(noise_left, 1);
    envelope_left = std::max(envelope_left, 1);
    while (ran_to < to) {
        int32_t next = envelope_left < noise_left ? envelope_left : noise_left;
        for (int32_t left : tone_left)
            next = std::min(next, left);
        const int32_t n = int32_t(std::min<uint64_t>(to - ran_to, uint64_t(next)));
        for (int k = 0; k < 3; k++) {
            tone_left[k] -= n;
            if (tone_left[k] <= 0) tone_high ^= uint8_t(1 << k), tone_left[k] = tone_cycles(k);
        }
        noise_left -= n;
        if (noise_left <= 0) {
            const int32_t in = (noise_shift ^ noise_shift >> 3) & 1;
            noise_shift = (noise_shift >> 1 & 0xFFFF) | in << 16;
            noise_left = noise_cycles();
        }
        envelope_left -= n;
        if (envelope_left <= 0) step_envelope(), envelope_left = envelope_cycles();
        ran_to += uint64_t(n);
        output_moved(apu, ran_to - 1);
    }
}

void Sunsoft5B::fields(BoardFields &io) {
    io(select, Kept::file);
    for (uint8_t &r : regs)
        io(r, Kept::file);
    for (int32_t &left : tone_left)
        io(left, Kept::file);
    io(tone_high, Kept::file), io(noise_left, Kept::file), io(noise_shift, Kept::file);
    io(envelope_left, Kept::file);
    io(envelope_step, Kept::file), io(envelope_up, Kept::file), io(envelope_held, Kept::file);
    ExpansionSound::fields(io);
}

} // namespace NES
