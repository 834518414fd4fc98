// The Konami VRC6's sound: two pulses and a sawtooth, summed by a 6-bit DAC
// on the cartridge (each pulse 0-15, the sawtooth 0-31).
//
//   $9000/$A000  pulse: bit 7 digitised mode (the volume always out), bits
//                4-6 duty (high on (duty + 1) of 16 steps), bits 0-3 volume
//   $9001/$A001  pulse period, low 8 bits
//   $9002/$A002  bit 7 enable, bits 0-3 period high; disabling silences the
//                channel and restarts its duty sequence
//   $B000        sawtooth: bits 0-5 the rate added to its accumulator
//   $B001, B002  sawtooth period, as the pulses'; disabling clears the
//                accumulator and its step
//   $9003        bit 0 halts every channel's timer; bit 1 shifts every
//                period right by 4 (16 times the frequency), bit 2 by 8
//                (256 times; it wins over bit 1)
//
// Each timer counts down once a CPU cycle and on reaching 0 reloads its
// period and steps its channel: a pulse's duty position falls 15..0 (high
// while at or below the duty), CPU / (16 (P + 1)) Hz; the sawtooth adds its
// rate on every second step and clears after the fourteenth, sounding the
// top 5 bits of its 8-bit accumulator, CPU / (14 (P + 1)) Hz.
//
// Level: on the board a VRC6 pulse at volume v swings about as far as the
// console's pulse at volume v, so a DAC step is one pulse step.
#pragma once

#include "console/expansion_sound.h"

namespace NES {

class VRC6Sound final : public ExpansionSound {
  public:
    struct Pulse {
        uint8_t control = 0;  // $9000
        uint16_t period = 0;  // $9001, $9002 bits 0-3
        bool enabled = false; // $9002 bit 7
        uint16_t timer = 0;   // counts down to 0
        uint8_t step = 15;    // duty position 15..0
    };
    Pulse pulses[2];
    uint8_t saw_rate = 0;     // $B000
    uint16_t saw_period = 0;  // $B001, $B002 bits 0-3
    bool saw_enabled = false; // $B002 bit 7
    uint16_t saw_timer = 0;
    uint8_t saw_step = 0;        // 0..13
    uint8_t saw_accumulator = 0; // its top 5 bits sound
    uint8_t frequency = 0;       // $9003

    // Register `reg` (0-2) of channel `channel` (0, 1 pulses, 2 sawtooth);
    // $9003 through write_frequency.
    // The write lands at `ran_to` (the board caught the chip up to it) and
    // the DAC's sum moves there.
    void write(APU &apu, int channel, int reg, uint8_t value);
    void write_frequency(uint8_t value) { frequency = value & 7; }
    void run(APU &apu, uint64_t to) override;
    void fields(BoardFields &io);

  private:
    int shift() const { return (frequency & 4) ? 8 : (frequency & 2) ? 4 : 0; }
    int pulse_output(const Pulse &p) const;
    int saw_output() const { return saw_enabled ? saw_accumulator >> 3 : 0; }
    float centre() const;
    void step_saw();
    void output_moved(APU &apu, uint64_t at);
};

} // namespace NES
