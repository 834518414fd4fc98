// The Sunsoft 5B's sound (the FME-7 with a sound unit): three square tone
// channels, a noise generator and an envelope, written through a register
// select at $C000 (bits 0-3) and the selected register at $E000.
//
//   $0-$5  tone periods of A, B, C: low 8 bits, high 4 bits
//   $6     noise period (5 bits)
//   $7     bits 0-2 tone off for A, B, C; bits 3-5 noise off for A, B, C
//   $8-$A  A, B, C: bits 0-3 volume, bit 4 the envelope's level instead
//   $B, $C envelope period, low and high byte
//   $D     envelope shape (bit 3 continue, 2 attack, 1 alternate, 0 hold);
//          a write restarts the envelope
//
// A tone flips every 16 P CPU cycles (CPU / (32 P) Hz, a period of 0 as 1);
// the noise, a 17-bit shift register (bit 0 out, bit 0 xor bit 3 in at the
// top), shifts every 32 N cycles; the envelope steps every 16 E cycles
// through 32 levels, up from 0 (attack) or down from 31, and at the ramp's
// end repeats, turns (alternate), holds, or without continue falls to 0 and
// holds. A channel sounds while its tone (or tone off) and its noise (or
// noise off) are both high: with both off it holds its level, as PCM uses.
//
// Its DAC is logarithmic: 32 levels 1.5 dB apart, a volume v being level
// 2v + 1 (3 dB a step of volume), 0 silent. Level: on the board a channel at
// volume 12 swings about as far as the console's pulse at volume 15, so
// that volume 15 is 9 dB (2.8 times) louder.
#pragma once

#include <cstdint>

#include "console/expansion_sound.h"

namespace NES {

class Sunsoft5B final : public ExpansionSound {
  public:
    uint8_t select = 0;               // $C000
    uint8_t regs[16] = {};            // the registers as written
    int32_t tone_left[3] = {1, 1, 1}; // CPU cycles to each tone's next flip (at least 1)
    uint8_t tone_high = 0;            // bit n: tone n's output
    int32_t noise_left = 1;           // to the noise's next shift
    int32_t noise_shift = 1;          // 17 bits
    int32_t envelope_left = 1;        // to the envelope's next step
    uint8_t envelope_step = 0;        // 0..31 within the ramp
    bool envelope_up = false;         // the ramp rises
    bool envelope_held = false;       // the envelope stays where it is

    // Level `dac` (0-31) of the DAC in pulse steps.
    static float amplitude(int dac);

    void write_select(uint8_t value) { select = value & 0x0F; }
    // The selected register; lands at `ran_to` (the board caught the chip
    // up to it).
    void write(APU &apu, uint8_t value);
    void run(APU &apu, uint64_t to) override;
    void fields(BoardFields &io);

  private:
    int32_t tone_cycles(int channel) const;
    int32_t noise_cycles() const;
    int32_t envelope_cycles() const;
    int envelope_level() const { return envelope_up ? envelope_step : 31 - envelope_step; }
    void step_envelope();
    void output_moved(APU &apu, uint64_t at);
};

} // namespace NES
