// Running to a chosen dot of the frame: movies in the common text format
// start each of their frames where vertical blank starts (scanline 241, dot
// 1), not where runFrame ends a frame (after scanline 261).
#include <stdexcept>
#include <string>

#include "host/unit.h"

// The console steps there (Console::run_to_dot); the frame callback runs
// as in runFrame.
void NESUnit::run_to_dot(int scanline, int dot) {
    if (scanline < 0 || scanline >= NES::PPU::LINES_PER_FRAME || dot < 0 ||
        dot >= NES::PPU::DOTS_PER_LINE)
        throw std::invalid_argument("runUntil: the dot is scanline 0-261 and dot 0-340, not " +
                                    std::to_string(scanline) + ", " + std::to_string(dot));
    Stepping claim(*this, "runUntil");
    console.run_to_dot(scanline, dot);
}
