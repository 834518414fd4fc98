#include "console/boards/namco163_sound.h"

#include <algorithm>

namespace NES {

void Namco163Sound::write(APU &apu, uint8_t address, uint8_t value) {
    ram[address & 0x7F] = value;
    output_moved(apu, ran_to);
}

void Namco163Sound::set_disabled(APU &apu, bool off) {
    disabled = off;
    output_moved(apu, ran_to);
}

// The turn of `channel`: its phase advanced, its sample out; then the next
// channel in use.
void Namco163Sound::take_turn() {
    const int c = channel & 7;
    uint8_t *r = ram + 0x40 + 8 * c;
    const uint32_t frequency = r[0] | r[2] << 8 | (r[4] & 3) << 16;
    const uint32_t length = 256u - (r[4] & 0xFC);
    uint32_t phase = r[1] | r[3] << 8 | uint32_t(r[5]) << 16;
    phase = (phase + frequency) % (length << 16);
    r[1] = uint8_t(phase), r[3] = uint8_t(phase >> 8), r[5] = uint8_t(phase >> 16);
    const uint8_t at = uint8_t((phase >> 16) + r[6]);
    const int sample = (ram[(at >> 1) & 0x7F] >> ((at & 1) * 4)) & 0x0F;
    outputs[c] = int16_t((sample - 8) * (r[7] & 0x0F));
    channel = uint8_t(c <= 8 - channels() ? 7 : c - 1);
}

// The hardware profile hears the channel of the turn just taken; the
// standard profile the mean of the channels in use, each centred on half a
// step of its volume above (sample 7.5 of 0-15).
void Namco163Sound::output_moved(APU &apu, uint64_t at) {
    if (disabled) return moved(apu, at, 0.0f, 0.0f);
    const int n = channels();
    const int last = (channel & 7) == 7 ? 8 - n : (channel & 7) + 1;
    int sum = 0, volumes = 0;
    for (int c = 8 - n; c < 8; c++)
        sum += outputs[c], volumes += ram[0x40 + 8 * c + 7] & 0x0F;
    const float mean = (float(sum) + 0.5f * float(volumes)) / float(n);
    moved(apu, at, float(outputs[last]) * PULSE_STEPS, mean * PULSE_STEPS);
}

void Namco163Sound::run(APU &apu, uint64_t to) {
    skip_far_behind(to);
    while (ran_to < to) {
        const uint64_t left = slot_left >= 1 && slot_left <= 15 ? slot_left : 1;
        const uint64_t n = std::min<uint64_t>(to - ran_to, left);
        ran_to += n;
        slot_left = uint8_t(left - n);
        if (slot_left == 0) {
            take_turn();
            slot_left = 15;
            output_moved(apu, ran_to - 1);
        }
    }
}

void Namco163Sound::fields(BoardFields &io) {
    for (uint8_t &byte : ram)
        io(byte, Kept::file);
    io(channel, Kept::file), io(slot_left, Kept::file);
    for (int16_t &out : outputs)
        io(reinterpret_cast<uint16_t &>(out), Kept::file);
    io(disabled, Kept::file);
    ExpansionSound::fields(io);
}

} // namespace NES
