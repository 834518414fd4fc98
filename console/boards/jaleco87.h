// Jaleco JF-xx (mapper 87): a latch in $6000-$7FFF selects the 8 KiB CHR
// bank with its two bits wired crossed (bit 0 is the bank's high bit, bit 1
// its low bit); PRG fixed as on NROM.
#pragma once

#include "console/boards/board.h"

namespace NES {

class Jaleco87 : public Mapper {
  public:
    uint8_t latch = 0;

    Jaleco87() : Mapper(87, Clock::never, true) { registers_at_6000 = true; }
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(latch, Kept::file); }
    void loaded(MapperContext &context) override { place(context); }

  private:
    void place(MapperContext &context);
};

} // namespace NES
