// Running to a chosen dot of the frame: movies in the common text format
// start each of their frames where vertical blank starts (scanline 241, dot
// 1), not where runFrame ends a frame (after scanline 261).
#include <stdexcept>
#include <string>

#include "host/unit.h"

namespace {

constexpr int DOTS_PER_LINE = 341;
constexpr int LINES = 262;

} // namespace

// Lock-step, one instruction and the catch-up at a time, so the unit ends
// at exactly the instruction boundary at which lock-step stepping passes the
// dot; the frame callback runs as in runFrame.
void NESUnit::run_to_dot(int scanline, int dot) {
    if (scanline < 0 || scanline >= LINES || dot < 0 || dot >= DOTS_PER_LINE)
        throw std::invalid_argument("runUntil: the dot is scanline 0-261 and dot 0-340, not " +
                                    std::to_string(scanline) + ", " + std::to_string(dot));
    Stepping claim(*this, "runUntil");
    const int64_t target = int64_t(scanline) * DOTS_PER_LINE + dot;
    // Positions are (frame, index of the next dot to run): the dot has run
    // once the position is past (frame, target).
    auto here = [this] { return int64_t(ppu->scanline) * DOTS_PER_LINE + ppu->dot; };
    const uint64_t frame = ppu->frames + (here() <= target ? 0 : 1);
    do {
        single_cycle();
    } while (ppu->frames < frame || (ppu->frames == frame && here() <= target));
}
