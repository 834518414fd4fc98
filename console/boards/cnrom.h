// CNROM (mapper 3): fixed PRG as on NROM, a switchable 8 KiB CHR bank.
#pragma once

#include "console/boards/board.h"
#include "console/boards/nrom.h"

namespace NES {

class CNROM : public Mapper {
  public:
    int32_t bank = 0; // 1 KiB index of the 8 KiB CHR bank

    CNROM() : Mapper(3, Clock::never, true) {}
    void power_on(CPU *cpu) override { NROM::place_prg(cpu); }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(bank, Kept::file); }
    void loaded(MapperContext &context) override;
};

} // namespace NES
