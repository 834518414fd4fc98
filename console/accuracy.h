// The two ways a console can be built.
//
// `standard` is the emulator's own model of the console: exact and
// deterministic, but simplified where that makes it fast (interrupts between
// instructions, free DMA, no APU frame interrupt, its own MMC3 counter).
// `hardware` behaves as the real console does in those places, for programs
// and games that depend on it. The choice is made once, when a unit is built;
// the stepping code picks its path per call, never per cycle.
#pragma once

#include <cstdint>

namespace NES {

enum class Accuracy : uint8_t { standard = 0, hardware = 1 };

} // namespace NES
