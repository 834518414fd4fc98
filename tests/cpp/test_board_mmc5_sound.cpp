// The MMC5's sound chip run from counts that only a state file can bring
// (its registers take 11-bit periods): it still runs to the cycle asked for.
#include <memory>

#include <gtest/gtest.h>

#include "console/apu.h"
#include "console/boards/mmc5_sound.h"

namespace {

TEST(MMC5Sound, RunsToTheCycleFromAnyRestoredCount) {
    struct Counts {
        uint16_t period, timer, frame_left;
    } const cases[] = {
        {0xFFFF, 1, 1}, // a reload of 2 x $10000 cycles would be 0 in 16 bits
        {0x7FFF, 0, 0}, // counts of 0 would never run out
        {0x07FF, 0xFFFF, 0xFFFF},
    };
    auto apu = std::make_unique<NES::APU>();
    for (const Counts &c : cases) {
        NES::MMC5Sound chip;
        for (NES::MMC5Sound::Pulse &p : chip.pulses)
            p.period = c.period, p.timer = c.timer, p.length = 200, p.control = 0xBF;
        chip.frame_left = c.frame_left;
        chip.run(*apu, 300000);
        EXPECT_EQ(chip.ran_to, 300000u) << c.period;
        // The longest period steps the duty every 2 x $800 cycles.
        for (const NES::MMC5Sound::Pulse &p : chip.pulses)
            EXPECT_LE(p.timer, 2 * 0x800) << c.period;
    }
}

} // namespace
