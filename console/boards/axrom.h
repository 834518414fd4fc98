// AxROM (mapper 7): a latch written anywhere in $8000-$FFFF selects the
// 32 KiB PRG bank at $8000 (bits 0-2) and the nametable the single screen
// shows (bit 4); 8 KiB CHR RAM.
#pragma once

#include "console/boards/board.h"

namespace NES {

class AxROM : public Mapper {
  public:
    uint8_t latch = 0;  // the last byte written (not defined at power: 0 here)
    uint8_t screen = 0; // the physical nametable shown at $2000

    AxROM() : Mapper(7, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(latch, Kept::file), io(screen, Kept::file); }
    void loaded(MapperContext &context) override;
};

} // namespace NES
