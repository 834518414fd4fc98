// CPROM (mapper 13): 32 KiB PRG fixed; 16 KiB CHR RAM in 4 KiB banks, the
// first at $0000 for good and the one at $1000 chosen by a latch anywhere
// in $8000-$FFFF (bits 0-1). (Bank 0 chosen at $1000 as well shows a copy
// of it here, not the same memory.)
#pragma once

#include "console/boards/board.h"
#include "console/boards/chr_ram_banks.h"

namespace NES {

class CPROM : public Mapper {
  public:
    uint8_t latch = 0;

    CPROM() : Mapper(13, Clock::never, true), ram(16, 4) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override {
        io(latch, Kept::file);
        ram.fields(io);
    }

  private:
    ChrRamBanks ram;
};

} // namespace NES
