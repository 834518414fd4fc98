// Mapper 34 is two boards:
//   BNROM: a latch anywhere in $8000-$FFFF selects the 32 KiB PRG bank;
//          8 KiB CHR RAM.
//   NINA-001: registers at $7FFD (32 KiB PRG bank, bit 0), $7FFE (4 KiB CHR
//          bank at $0000) and $7FFF (4 KiB CHR bank at $1000); the writes
//          also reach the cartridge RAM under them.
// An NES 2.0 image names the board by submapper (1 NINA-001, 2 BNROM); an
// iNES image with more than 8 KiB of CHR ROM is a NINA-001.
#pragma once

#include "console/boards/board.h"

namespace NES {

class BNROM : public Mapper {
  public:
    uint8_t prg = 0;         // BNROM's latch, or the NINA-001's $7FFD
    uint8_t chr[2] = {0, 1}; // the NINA-001's $7FFE and $7FFF (power-on: the first 8 KiB)
    bool nina = false;       // the board is a NINA-001 (from the header)

    BNROM() : Mapper(34, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override {
        io(prg, Kept::file), io(chr[0], Kept::file), io(chr[1], Kept::file);
    }
    void loaded(MapperContext &context) override { place(context); }

  private:
    void place(MapperContext &context);
};

} // namespace NES
