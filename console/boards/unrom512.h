// UNROM 512 (mapper 30), common on new homebrew: a latch selects the
// 16 KiB PRG bank at $8000 (bits 0-4; the last bank fixed at $C000), the
// 8 KiB CHR RAM bank (bits 5-6, of 32 KiB) and, on boards wired for it
// (header: four-screen bit set, vertical bit clear), the nametable the
// single screen shows (bit 7). The latch answers anywhere in $8000-$FFFF,
// or only in $C000-$FFFF on the self-flashing board (battery bit), whose
// $8000-$BFFF writes go to its flash memory (not modelled).
#pragma once

#include "console/boards/board.h"
#include "console/boards/chr_ram_banks.h"

namespace NES {

class UNROM512 : public Mapper {
  public:
    uint8_t latch = 0;
    uint8_t screen = 0;         // the single screen's page
    bool screen_select = false; // bit 7 chooses it (from the header)
    bool flash = false;         // the latch answers in $C000-$FFFF only (from the header)

    UNROM512() : Mapper(30, Clock::never, true), ram(32, 8) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override {
        io(latch, Kept::file), io(screen, Kept::file);
        ram.fields(io);
    }
    void loaded(MapperContext &context) override;

  private:
    ChrRamBanks ram;
};

} // namespace NES
