// UxROM (mapper 2): a switchable 16 KiB PRG bank at $8000, the last 16 KiB
// fixed at $C000.
#pragma once

#include "console/boards/board.h"

namespace NES {

class UxROM : public Mapper {
  public:
    int32_t bank = 0; // 1 KiB index of the 16 KiB bank at $8000

    UxROM() : Mapper(2, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(bank, Kept::file); }
    void loaded(MapperContext &context) override { place(context); }

  private:
    void place(MapperContext &context);
};

} // namespace NES
