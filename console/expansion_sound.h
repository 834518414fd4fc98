// A cartridge's sound chip (the Famicom's cartridge port carries the
// console's sound out to the cartridge and the sum of it and the chip's
// sound back), as a board provides one.
//
// The chip is caught up lazily: the APU runs it only where its output is
// wanted, and a board runs it up to a register write before the write
// lands (APU::catch_up_expansion). Its level is counted in steps of the
// console's pulse DAC: a level of 15 swings as far as an APU pulse at
// volume 15. Each chip states in its comments how its own output compares
// with that pulse on the board.
//
// How the two profiles hear it:
//  - standard: each sample of the design's mix gets the chip's centred
//    level at that sample's cycle, STANDARD_STEP to a step (the design's
//    pulse at volume v swings 2v x 0.00752 x 32767, so a level v swinging
//    v swings alike). The samples of a block get it just before the block
//    goes to the host, and at every write to the chip (apu.cpp).
//  - hardware: each change of the chip's level at its CPU cycle adds a
//    band-limited step beside the console's own, HARDWARE_STEP of the mixer's
//    range to a step (the console's pulse network at volume 15, 0.1494, over
//    its 15 steps: the chip sums with the console after its mixer), and the
//    sum passes the output stage (apu_output.h). The APU runs the chip up to
//    each sample it takes.
#pragma once

#include <cstdint>

#include "console/boards/board.h"

namespace NES {

class APU;

class ExpansionSound {
  public:
    // Steps of the console's pulse DAC to the standard profile's sample and
    // to the hardware profile's mixer range (see above).
    static constexpr float STANDARD_STEP = float(2 * 0.00752 * 32767.0);
    static constexpr float HARDWARE_STEP = float(95.88 / (8128.0 / 15.0 + 100.0) / 15.0);

    // Levels are kept in 1/UNIT pulse steps.
    static constexpr int32_t UNIT = 1024;

    uint64_t ran_to = 0; // the CPU cycle the chip has run to
    uint64_t filled = 0; // standard profile: the samples that hold its output
    int32_t level = 0;   // its output now (0 while silent)
    int32_t centred = 0; // the same centred on each channel's middle (standard profile)
    int32_t fed = 0;     // hardware profile: the level as the steps added so far sum
    virtual ~ExpansionSound() = default;

    // Runs the channels through the CPU cycles before `to` (nothing when
    // the chip is there already); each change of `level` goes through
    // `moved` at its cycle.
    virtual void run(APU &apu, uint64_t to) = 0;

    // The catch-up fields, for the board's own `fields`.
    void fields(BoardFields &io) {
        io(ran_to, Kept::file), io(filled, Kept::file);
        io(level, Kept::file), io(centred, Kept::file), io(fed, Kept::file);
    }

  protected:
    ExpansionSound() = default;
    // The level moved to `next` (and `centre` for the standard profile),
    // in pulse steps, in CPU cycle `at`.
    void moved(APU &apu, uint64_t at, float next, float centre);
};

} // namespace NES
