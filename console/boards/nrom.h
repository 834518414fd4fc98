// NROM (mapper 0): 16 or 32 KiB of PRG at $8000 and 8 KiB of CHR, nothing
// switchable.
#pragma once

#include "console/boards/board.h"

namespace NES {

class NROM : public Mapper {
  public:
    NROM() : Mapper(0, Clock::never, true) {}
    void power_on(CPU *cpu) override { place_prg(cpu); }
    static void place_prg(CPU *cpu);
};

} // namespace NES
