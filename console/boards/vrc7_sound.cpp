#include "console/boards/vrc7_sound.h"

#include <algorithm>
#include <cmath>

namespace NES {

namespace {

// The operators' waves: the quarter sine as -log2(sin) in 1/256 steps of
// 6 dB, and 2^(-x/256) for the fraction of such a sum, 1024-2041.
struct Waves {
    uint16_t log_sine[256];
    uint16_t exponent[256];
    Waves() : log_sine(), exponent() {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 256; i++) {
            const double s = std::sin((i + 0.5) * pi / 512.0);
            log_sine[i] = uint16_t(std::lround(-std::log2(s) * 256.0));
            exponent[i] = uint16_t(std::lround(std::pow(2.0, (255 - i) / 256.0) * 1024.0));
        }
    }
};
const Waves WAVES;

// Twice the frequency multiplier of each register value (0 is 1/2).
constexpr int32_t MULTIPLIER[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// The key-scaled level at octave 7 of the frequency number's top four bits,
// in 0.375 dB steps, at 3 dB an octave; 3 dB less each octave down.
constexpr int32_t KEY_LEVEL[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Vibrato: the change of twice the frequency number along its eight steps,
// by the number's top three bits (about 14 cents either way).
constexpr int8_t VIBRATO[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0, -1, 0},   {0, 1, 2, 1, 0, -1, -2, -1},
    {0, 1, 3, 1, 0, -1, -3, -1}, {0, 2, 4, 2, 0, -2, -4, -2}, {0, 2, 5, 2, 0, -2, -5, -2},
    {0, 3, 6, 3, 0, -3, -6, -3}, {0, 3, 7, 3, 0, -3, -7, -3},
};

// The envelope's steps at a rate's low two bits, over eight of its clocks.
constexpr uint8_t ENVELOPE_STEPS[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

constexpr int SILENT = 127; // the envelope's end, and the attenuation heard as nothing

// Sums of phases and wave positions wrap as the chip's adders do (any
// values, as a state file may bring them, stay defined).
int32_t wrapping_sum(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// One channel's instrument and pitch, as an operator needs them.
struct Voice {
    const uint8_t *patch; // $00-$07 of the instrument
    int32_t fnum;         // 9 bits
    int32_t block;        // the octave
    bool sustain;         // $20 bit 5
};

// The envelope's rate (0-63) for an operator (0 modulator, 1 carrier) in
// its stage: four times the register's rate plus the key scaling (the
// octave and the frequency number's top bit, or their top two bits).
int32_t envelope_rate(const Voice &v, int o, uint8_t stage) {
    const uint8_t flags = v.patch[o];
    const bool sustained = flags & 0x20;
    const int32_t release = v.patch[6 + o] & 15;
    int32_t r = 0;
    switch (stage) {
    case VRC7Sound::damp:
        r = 12;
        break;
    case VRC7Sound::attack:
        r = v.patch[4 + o] >> 4;
        break;
    case VRC7Sound::decay:
        r = v.patch[4 + o] & 15;
        break;
    case VRC7Sound::sustain:
        r = sustained ? 0 : release;
        break;
    case VRC7Sound::release:
        r = (o == 1 && v.sustain) ? 5 : sustained ? release : 7;
        break;
    default:
        return 0;
    }
    if (r == 0) return 0;
    const int32_t key_code = v.block << 1 | v.fnum >> 8;
    const int32_t rate = 4 * r + ((flags & 0x10) ? key_code : key_code >> 2);
    return rate < 63 ? rate : 63;
}

// The envelope's step this sample at `rate`: every 2^(13 - rate/4) samples
// below rate 52, each sample and larger from there.
int32_t envelope_step(int32_t rate, int32_t counter) {
    if (rate == 0) return 0;
    const int32_t shift = 13 - (rate >> 2);
    if (shift > 0) {
        if (counter & ((1 << shift) - 1)) return 0;
        return ENVELOPE_STEPS[rate & 3][(counter >> shift) & 7];
    }
    return ENVELOPE_STEPS[rate & 3][counter & 7] << -shift;
}

void step_envelope(VRC7Sound::Operator &op, const Voice &v, int o, int32_t counter) {
    const int32_t rate = envelope_rate(v, o, op.stage);
    const int32_t step = envelope_step(rate, counter);
    int32_t env = op.env;
    switch (op.stage) {
    case VRC7Sound::damp:
        env += step;
        if (env >= SILENT) env = SILENT, op.phase = 0, op.stage = VRC7Sound::attack;
        break;
    case VRC7Sound::attack:
        // Down by an eighth of what is left (at least one), at once from
        // rate 60.
        if (rate >= 60)
            env = 0;
        else if (step)
            env -= ((env + 1) * step + 7) >> 3;
        if (env <= 0) env = 0, op.stage = VRC7Sound::decay;
        break;
    case VRC7Sound::decay:
        env += step;
        if (env >= (v.patch[6 + o] >> 4) * 8) op.stage = VRC7Sound::sustain;
        break;
    case VRC7Sound::sustain:
    case VRC7Sound::release:
        env += step;
        if (env >= SILENT) op.stage = VRC7Sound::off;
        break;
    default:
        break;
    }
    op.env = uint8_t(env < SILENT ? env : SILENT);
}

// The phase's advance: fnum x 2^block x multiplier, in 1/4 steps of twice
// the frequency number.
void step_phase(VRC7Sound::Operator &op, const Voice &v, int o, int32_t counter) {
    const uint8_t flags = v.patch[o];
    int32_t twice = 2 * v.fnum;
    if (flags & 0x40) twice += VIBRATO[v.fnum >> 6][(counter >> 10) & 7];
    const int32_t step = ((twice * MULTIPLIER[flags & 15]) << v.block) >> 2;
    op.phase = wrapping_sum(op.phase, step) & 0x7FFFF;
}

// The key-scaled level in 0.375 dB steps (bits 6-7 of $02 or $03: none,
// 1.5, 3, 6 dB an octave).
int32_t key_level(const Voice &v, int scale) {
    if (scale == 0) return 0;
    const int32_t at = KEY_LEVEL[v.fnum >> 5] - 8 * (7 - v.block);
    if (at <= 0) return 0;
    return scale == 1 ? at >> 1 : scale == 2 ? at : at << 1;
}

// An operator's output (-2041..2041) at wave position `index` (1024 to a
// cycle) under `attenuation` (0.375 dB steps); the half-sine is silent in
// the second half of its cycle.
int32_t wave_out(int32_t index, int32_t attenuation, bool half) {
    index &= 1023;
    if (attenuation >= SILENT || (half && (index & 512))) return 0;
    int32_t i = index & 255;
    if (index & 256) i = 255 - i;
    const int32_t x = WAVES.log_sine[i] + (attenuation << 4);
    const int32_t out = x >= (16 << 8) ? 0 : WAVES.exponent[x & 255] >> (x >> 8);
    return (index & 512) ? -out : out;
}

} // namespace

void VRC7Sound::write(APU &apu, uint8_t value) {
    if (held) return;
    const int reg = select & 0x3F, n = reg & 15;
    if (reg < 8) {
        custom[reg] = value;
    } else if (n < 6 && reg >= 0x10 && reg < 0x40) {
        switch (reg >> 4) {
        case 1:
            fnum_low[n] = value;
            break;
        case 2: {
            const uint8_t was = key[n];
            key[n] = value & 0x3F;
            key_changed(n, was);
            break;
        }
        default:
            voice[n] = value;
            break;
        }
    }
    output_moved(apu, ran_to);
}

// A key going on damps what still sounds, then restarts the phases and the
// attack; going off releases both operators.
void VRC7Sound::key_changed(int n, uint8_t was) {
    const bool on = key[n] & 0x10;
    if (on == bool(was & 0x10)) return;
    for (Operator *op : {&channels[n].mod, &channels[n].car}) {
        if (on) {
            op->stage = op->env < SILENT ? damp : attack;
            if (op->stage == attack) op->phase = 0;
        } else if (op->stage != off) {
            op->stage = release;
        }
    }
}

void VRC7Sound::set_held(APU &apu, bool on) {
    if (on) {
        const uint64_t at = ran_to, placed = filled;
        const int32_t now = level, middle = centred, sum = fed;
        *this = VRC7Sound();
        ran_to = at, filled = placed, level = now, centred = middle, fed = sum;
    }
    held = on;
    output_moved(apu, ran_to);
}

void VRC7Sound::step_channel(int n) {
    Channel &ch = channels[n];
    if (ch.mod.stage == off && ch.car.stage == off) {
        out[n] = 0;
        return;
    }
    const uint8_t instrument = voice[n] >> 4;
    const Voice v{instrument ? VRC7_INSTRUMENTS[instrument - 1] : custom,
                  fnum_low[n] | (key[n] & 1) << 8, (key[n] >> 1) & 7, bool(key[n] & 0x20)};
    const uint8_t *p = v.patch;
    const int32_t am = (tremolo < 105 ? tremolo : tremolo < 210 ? 209 - tremolo : 0) >> 3;

    const int32_t fb = p[3] & 7;
    const int32_t bend = fb ? wrapping_sum(ch.feedback[0], ch.feedback[1]) >> (8 - fb) : 0;
    const int32_t mod_att =
        ch.mod.env + 2 * (p[2] & 63) + key_level(v, p[2] >> 6) + ((p[0] & 0x80) ? am : 0);
    const int32_t m = wave_out(wrapping_sum(ch.mod.phase >> 9, bend), mod_att, p[3] & 0x08);
    ch.feedback[1] = ch.feedback[0], ch.feedback[0] = m;
    const int32_t car_att =
        ch.car.env + 8 * (voice[n] & 15) + key_level(v, p[3] >> 6) + ((p[1] & 0x80) ? am : 0);
    const int32_t c = wave_out(wrapping_sum(ch.car.phase >> 9, m), car_att, p[3] & 0x10);
    out[n] = c >= 0 ? c >> 3 : -(-c >> 3);

    for (int o = 0; o < 2; o++) {
        Operator &op = o ? ch.car : ch.mod;
        step_phase(op, v, o, counter);
        step_envelope(op, v, o, counter);
    }
}

void VRC7Sound::take_sample() {
    counter = wrapping_sum(counter, 1) & 0x3FFFFFFF;
    if ((counter & 63) == 0) tremolo = tremolo >= 209 ? 0 : uint8_t(tremolo + 1);
    for (int n = 0; n < 6; n++)
        step_channel(n);
}

// The six DACs' levels summed (within their range, whatever a state file
// held); FM swings about zero, so it is its own centre.
void VRC7Sound::output_moved(APU &apu, uint64_t at) {
    int64_t sum = 0;
    if (!held)
        for (int32_t o : out)
            sum += o;
    sum = std::clamp<int64_t>(sum, -6 * 255, 6 * 255);
    const float steps = float(sum) * PULSE_STEPS;
    moved(apu, at, steps, steps);
}

// A sample every SAMPLE_CYCLES CPU cycles. (A count out of range comes
// only from a state file: it runs out at once.)
void VRC7Sound::run(APU &apu, uint64_t to) {
    skip_far_behind(to);
    while (ran_to < to) {
        if (sample_left < 1 || sample_left > SAMPLE_CYCLES) sample_left = 1;
        const int32_t n = int32_t(std::min<uint64_t>(to - ran_to, uint64_t(sample_left)));
        sample_left -= n;
        ran_to += uint64_t(n);
        if (sample_left > 0) break;
        sample_left = SAMPLE_CYCLES;
        if (!held) take_sample();
        output_moved(apu, ran_to - 1);
    }
}

void VRC7Sound::fields(BoardFields &io) {
    io(select, Kept::file);
    for (uint8_t &r : custom)
        io(r, Kept::file);
    for (int n = 0; n < 6; n++)
        io(fnum_low[n], Kept::file), io(key[n], Kept::file), io(voice[n], Kept::file);
    for (Channel &ch : channels) {
        for (Operator *op : {&ch.mod, &ch.car})
            io(op->phase, Kept::file), io(op->env, Kept::file), io(op->stage, Kept::file);
        io(ch.feedback[0], Kept::file), io(ch.feedback[1], Kept::file);
    }
    for (int32_t &o : out)
        io(o, Kept::file);
    io(sample_left, Kept::file), io(counter, Kept::file), io(tremolo, Kept::file);
    io(held, Kept::file);
    ExpansionSound::fields(io);
}

} // namespace NES
