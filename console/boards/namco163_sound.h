// The Namco 163's sound: up to eight wavetable channels kept in the chip's
// 128 bytes of RAM, which the CPU reaches through the board's data port.
// Channel c (0-7) has its registers at $40 + 8c:
//
//   +0, +2, +4 bits 0-1  the 18-bit frequency (low, middle, high)
//   +1, +3, +5           the 24-bit phase (low, middle, high)
//   +4 bits 2-7          the wave's length: 256 - (byte & $FC) samples
//   +6                   the wave's first sample (4-bit samples, two a byte,
//                        the low nibble first)
//   +7 bits 0-3          volume; at $7F bits 4-6 also the channels in use
//                        less one (channels 7 down to 8 - N)
//
// The chip works on one channel at a time, 15 CPU cycles each, from channel
// 7 down and around: it adds the frequency to the phase (modulo the length
// << 16) and outputs (sample - 8) x volume of the sample at the phase until
// the next channel's turn. With N channels each sounds 1/N of the time, at
// CPU x frequency / (15 N 65536 length) Hz. The hardware profile hears the
// channels in turn, as the chip outputs them; the standard profile their
// mean, centred on the middle of each wave's range (sample 7.5).
//
// Level: on the boards one channel alone with a full-swing wave at volume
// 15 (225 steps of its output) swings about 6 times as far as the
// console's pulse at volume 15: a step of its output is 0.4 pulse steps.
#pragma once

#include <cstdint>

#include "console/expansion_sound.h"

namespace NES {

class Namco163Sound final : public ExpansionSound {
  public:
    static constexpr float PULSE_STEPS = 0.4f; // per step of the chip's output

    uint8_t ram[128] = {};
    uint8_t channel = 7;     // the channel whose turn it is now
    uint8_t slot_left = 15;  // CPU cycles to the next turn (1-15)
    int16_t outputs[8] = {}; // each channel's output at its last turn
    bool disabled = false;   // the board's $E000 bit 6

    // The chip's RAM written at `address` (0-127); lands at `ran_to`.
    void write(APU &apu, uint8_t address, uint8_t value);
    void set_disabled(APU &apu, bool off);
    void run(APU &apu, uint64_t to) override;
    void fields(BoardFields &io);

  private:
    int channels() const { return ((ram[0x7F] >> 4) & 7) + 1; }
    void take_turn();
    void output_moved(APU &apu, uint64_t at);
};

} // namespace NES
