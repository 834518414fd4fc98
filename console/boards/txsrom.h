// TxSROM (mapper 118): an MMC3 whose CHR bank registers also choose the
// nametables. The console's nametable line (CIRAM A10) comes from bit 7 of
// the register of the 1 KiB CHR window the nametable address falls in, as
// if it were a pattern address ($2000-$2FFF has A12 low, so the windows of
// $0000-$0FFF): with the CHR layout bit clear R0 chooses for $2000 and
// $2400, R1 for $2800 and $2C00; with it set R2-R5 one each. The mirroring
// register does nothing; bit 7 reaches no CHR address (128 KiB at most).
//
// Any of the sixteen assignments can be chosen, so the board keeps all four
// nametable windows apart (the PPU's four-screen arrangement): each holds a
// copy of the physical table it shows, and a $2007 write reaching one is
// copied to the others showing the same table. `ciram` keeps a table that
// no window shows (a shown table's copy there is stale). The header's arrangement holds until the
// game first loads a CHR register or the select byte.
#pragma once

#include <array>

#include "console/boards/mmc3_hardware.h"

namespace NES {

template <class Base> class TxSROMOf : public Base {
  public:
    uint8_t page_bits = 0;              // bit r: bit 7 of CHR register R r (0-5)
    uint8_t shown = 0;                  // bit k: the physical table nametable window k holds
    bool own_arrangement = false;       // the four windows are the board's (since its first load)
    std::array<uint8_t, 0x800> ciram{}; // the physical tables no window shows

    TxSROMOf() { this->number = 118; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;

  private:
    unsigned page_of(int window) const;
    int window_showing(unsigned page, int window) const;
    void arrange(PPU *ppu);
    void store_written_byte(PPU *ppu);
};

using TxSROM = TxSROMOf<MMC3>;
using TxSROMHardware = TxSROMOf<MMC3Hardware>;

} // namespace NES
