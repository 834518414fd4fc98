// The MMC5's sound: two pulse channels built like the console's, and an
// 8-bit PCM channel.
//
//   $5000/$5004  pulse: bits 6-7 duty (1/8, 1/4, 1/2, 3/4 as the console's),
//                bit 5 length counter halt (and envelope loop), bit 4
//                constant volume, bits 0-3 volume or envelope period
//   $5001/$5005  nothing: the pulses have no sweep unit
//   $5002/$5006  period, low 8 bits
//   $5003/$5007  bits 0-2 period high, bits 3-7 length counter load (the
//                console's table, while the channel is enabled); restarts
//                the envelope and the duty sequence
//   $5010        bit 0 PCM read mode, bit 7 PCM IRQ enabled; reads bit 7
//                the PCM IRQ
//   $5011        PCM level, 8 bits (write mode; a write of $00 is ignored:
//                0 is the read mode's end mark)
//   $5015        bits 0-1 the pulses enabled (clearing one ends its length
//                counter); reads bits 0-1 the length counters above 0
//
// Each timer counts CPU cycles in pairs, as the console's: the duty
// sequence steps every 2 (P + 1) CPU cycles, CPU / (16 (P + 1)) Hz. With no
// sweep unit a period below 8 is not silenced. The chip clocks the
// envelopes and the length counters itself, together at 240 Hz (every
// FRAME_CYCLES CPU cycles), whatever the console's frame counter does: a
// length counter runs out twice as fast as on the console's quarter/half
// frame steps.
//
// The PCM read mode (bytes taken from the CPU's reads of $8000-$BFFF, $00
// raising the IRQ) is not modelled: in read mode the level holds and the
// IRQ never rises.
//
// Level: the pulses go out through a DAC like the console's pulse DAC, at
// the same volume, so a pulse at volume v swings v pulse steps and the two
// add. The PCM's 8-bit DAC sounds as the console's 7-bit DMC DAC with one
// more bit below it: a byte v as the DMC's level v / 2 near silence in the
// console's mixer, 159.79 / 22638 of its range for a DMC level against
// 0.00996 (the pulse network's 0.1494 at 15 over its 15 steps) for a pulse
// step: 0.354 pulse steps a PCM step.
#pragma once

#include "console/expansion_sound.h"

namespace NES {

class MMC5Sound final : public ExpansionSound {
  public:
    static constexpr uint16_t FRAME_CYCLES = 7457; // CPU / 240 Hz, 1789773 / 240 = 7457.4
    static constexpr float PCM_STEP =
        float(159.79 / 22638.0 / 2.0 / (95.88 / (8128.0 / 15.0 + 100.0) / 15.0));

    struct Pulse {
        uint8_t control = 0; // $5000
        uint16_t period = 0; // $5002, $5003 bits 0-2
        uint8_t length = 0;  // the length counter
        uint16_t timer = 2;  // CPU cycles to the next duty step (at least 1)
        uint8_t step = 0;    // duty position 0..7
        uint8_t start = 0;   // the envelope restarts at its next clock
        uint8_t divider = 0; // the envelope's divider
        uint8_t decay = 0;   // the envelope's volume 15..0
    };
    Pulse pulses[2];
    uint8_t enabled = 0;                // $5015 bits 0-1
    uint8_t pcm_control = 0;            // $5010
    uint8_t pcm = 0;                    // $5011
    uint16_t frame_left = FRAME_CYCLES; // CPU cycles to the next 240 Hz clock (at least 1)

    // Register $5000 + `reg` (0-$15). The write lands at `ran_to` (the
    // board caught the chip up to it) and the output moves there.
    void write(APU &apu, int reg, uint8_t value);
    uint8_t status() const; // $5015 read
    void run(APU &apu, uint64_t to) override;
    void fields(BoardFields &io);

  private:
    static int volume(const Pulse &p);
    static int pulse_output(const Pulse &p);
    void clock_frame();
    void output_moved(APU &apu, uint64_t at);
};

} // namespace NES
