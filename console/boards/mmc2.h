// MMC2 (mapper 9, PxROM) and MMC4 (mapper 10, FxROM): PRG banking, a
// mirroring register, and two 4 KiB CHR windows each switched between two
// banks by a latch that the PPU's pattern fetches set.
//
//   $A000-$AFFF  PRG bank: MMC2 8 KiB at $8000 ($A000-$FFFF hold the last
//                three), MMC4 16 KiB at $8000 ($C000 holds the last)
//   $B000-$BFFF  CHR bank of $0000-$0FFF while latch 0 holds $FD
//   $C000-$CFFF  CHR bank of $0000-$0FFF while latch 0 holds $FE
//   $D000-$DFFF  CHR bank of $1000-$1FFF while latch 1 holds $FD
//   $E000-$EFFF  CHR bank of $1000-$1FFF while latch 1 holds $FE
//   $F000-$FFFF  mirroring: bit 0 clear vertical, set horizontal
//
// Fetching the high bit plane of tile $FD or $FE sets the latch of its
// table to $FD or $FE, and the window shows that bank from the next fetch
// on. The MMC2 sets latch 0 only at $0FD8 and $0FE8 (row 0 of the tile),
// latch 1 at $1FD8-$1FDF and $1FE8-$1FEF (any row); the MMC4 sets both
// at any row. The MMC4 boards have 8 KiB of PRG RAM at $6000, with a battery
// on most; the MMC2 board has none (the console's memory there stays).
// Both latches hold $FE at power-on.
#pragma once

#include "console/boards/board.h"

namespace NES {

class MMC2 : public Mapper {
  public:
    // $B000, $C000, $D000, $E000 (5 bits each); at power-on the banks the
    // pattern tables hold then (the first 8 KiB), which a state file's load
    // places again.
    uint8_t chr_bank[4] = {0, 0, 1, 1};
    bool latch_fe[2] = {true, true}; // latch 0 and 1: $FE (true) or $FD

    MMC2() : MMC2(9, false) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void pattern_fetch(MapperContext &context, uint16_t address) override;
    bool fetch_changes(uint16_t address) const override;
    void fields(BoardFields &io) override;

  protected:
    MMC2(int32_t number, bool every_row)
        : Mapper(number, Clock::fetches, true), every_row(every_row) {}
    // The $A000 register: the PRG bank at $8000.
    virtual void select_prg(CPU *cpu, uint8_t value);

  private:
    const bool every_row; // latch 0 is set by every row of its tiles, as latch 1
    void show_chr(PPU *ppu, int window);
    // The latch value ($FE true, $FD false) a fetch at `address` sets in
    // its window's latch, or -1 for none.
    int latch_set_by(uint16_t address) const;
};

class MMC4 : public MMC2 {
  public:
    MMC4() : MMC2(10, true) {}
    void power_on(CPU *cpu) override;

  protected:
    void select_prg(CPU *cpu, uint8_t value) override;
};

} // namespace NES
