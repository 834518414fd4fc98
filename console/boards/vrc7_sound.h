// The Konami VRC7's sound: an FM synthesiser of six channels, each a
// modulator operator whose output bends the phase of a carrier operator.
// It is written through a register select ($9010) and the selected
// register ($9030).
//
//   $00, $01  the custom instrument's modulator, carrier: bit 7 tremolo,
//             bit 6 vibrato, bit 5 sustained envelope (else percussive),
//             bit 4 key-scaled rates, bits 0-3 frequency multiplier
//   $02       bits 6-7 the modulator's key-scaled level, 0-5 its level
//             (0.75 dB steps)
//   $03       bits 6-7 the carrier's key-scaled level, bit 4 the carrier's
//             half-sine, bit 3 the modulator's, bits 0-2 feedback
//   $04, $05  modulator, carrier: attack rate (bits 4-7), decay rate (0-3)
//   $06, $07  modulator, carrier: sustain level (bits 4-7, 3 dB steps),
//             release rate (0-3)
//   $10-$15   a channel's frequency number, low 8 bits
//   $20-$25   bit 5 sustain, bit 4 key on, bits 1-3 octave, bit 0 the
//             frequency number's ninth bit
//   $30-$35   bits 4-7 instrument (0 the custom one, 1-15 built in), 0-3
//             volume (3 dB steps of attenuation)
//
// The chip runs from its own 3.58 MHz crystal and takes 72 of its clocks
// for a sample of all six channels: 49,716 samples a second, one every 36
// CPU cycles of the Famicom (whose CPU runs at half that crystal's rate).
// An operator's phase is 19 bits and advances by fnum x 2^block x mult a
// sample, so that the carrier at multiplier 1 sounds at
// fnum x 49716 x 2^(block - 19) Hz. Its sine comes from a quarter-wave
// log-sine table and an exponent table: the log of the sine plus the
// attenuation (envelope, level, key-scaled level, tremolo) is turned back
// into a linear level, as the chip does it, without a multiplier. An
// operator attenuated by 127 steps (47.6 dB, the envelope's end) or more is
// silent.
//
// Each envelope runs damp (a key going on first fades what still sounds),
// attack, decay to the sustain level, sustain (held for a sustained
// instrument, falling at the release rate for a percussive one) and
// release (the release rate, 7 for a percussive instrument, 5 for the
// carrier with the channel's sustain bit). A rate R of a stage is 4R plus
// the key scaling, and steps the envelope every 2^(13 - rate/4) samples.
// Tremolo swings the attenuation by up to 4.875 dB at about 3.7 Hz, vibrato
// the frequency by up to about 14 cents at about 6 Hz.
//
// Level: on the board one channel playing a full-level sine (the carrier's
// envelope and volume at 0 dB, the modulator silent) swings twice as far as
// the console's pulse at volume 15: its peak is 15 pulse steps from the
// middle. Its DAC takes the top 9 bits of the carrier's output.
#pragma once

#include <cstdint>

#include "console/expansion_sound.h"

namespace NES {

class VRC7Sound final : public ExpansionSound {
  public:
    // CPU cycles to a sample of the chip's.
    static constexpr int32_t SAMPLE_CYCLES = 36;
    // Pulse steps to a step of a channel's 9-bit DAC (255 at the sine's peak).
    static constexpr float PULSE_STEPS = 15.0f / 255.0f;

    // Where an operator's envelope is.
    enum Stage : uint8_t { off, damp, attack, decay, sustain, release };

    struct Operator {
        int32_t phase = 0; // 19 bits
        uint8_t env = 127; // attenuation in 0.375 dB steps (127: silent)
        uint8_t stage = off;
    };
    struct Channel {
        Operator mod, car;
        int32_t feedback[2] = {}; // the modulator's last two outputs
    };

    uint8_t select = 0;       // $9010
    uint8_t custom[8] = {};   // $00-$07
    uint8_t fnum_low[6] = {}; // $10-$15
    uint8_t key[6] = {};      // $20-$25
    uint8_t voice[6] = {};    // $30-$35
    Channel channels[6];
    int32_t out[6] = {};                 // each channel's DAC level (9 bits signed)
    int32_t sample_left = SAMPLE_CYCLES; // CPU cycles to the next sample (1-36)
    int32_t counter = 0;                 // samples taken: the envelope, tremolo and vibrato clocks
    uint8_t tremolo = 0;                 // 0-209 along the tremolo's triangle
    bool held = false;                   // the board's $E000 bit 6: the chip in reset

    void write_select(uint8_t value) { select = value; }
    // The selected register; lands at `ran_to` (the board caught the chip
    // up to it).
    void write(APU &apu, uint8_t value);
    // The reset line: while it is held the chip's registers are cleared
    // and it is silent.
    void set_held(APU &apu, bool on);
    void run(APU &apu, uint64_t to) override;
    void fields(BoardFields &io);

  private:
    void take_sample();
    void step_channel(int n);
    void key_changed(int n, uint8_t was);
    void output_moved(APU &apu, uint64_t at);
};

// The fifteen built-in instruments, eight bytes each as $00-$07.
extern const uint8_t VRC7_INSTRUMENTS[15][8];

} // namespace NES
