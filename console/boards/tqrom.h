// TQROM (mapper 119): an MMC3 with 64 KiB of CHR ROM and 8 KiB of CHR RAM
// beside it. Bit 6 of a CHR bank register picks the RAM: its low three
// bits (R0 and R1: the even bank and the one after it) name the 1 KiB RAM
// bank the window shows; clear, bits 0-5 name a ROM bank.
//
// The pattern tables hold the banks shown (a RAM bank shown in two windows
// in both alike); `chr_ram` keeps the RAM banks no window shows (a shown
// bank's copy there is stale). The PPU leaves its CHR ROM alone on $2007
// writes; the board stores a write that reaches a RAM window, in every
// window showing that bank.
#pragma once

#include <array>

#include "console/boards/mmc3_hardware.h"

namespace NES {

template <class Base> class TQROMOf : public Base {
  public:
    uint8_t ram_windows = 0;  // bit w: 1 KiB window w ($0000 + w * $400) shows RAM
    uint8_t ram_bank[8] = {}; // the RAM bank (0-7) each of those shows
    std::array<uint8_t, 0x2000> chr_ram{};

    TQROMOf() { this->number = 119; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override;

  private:
    int window_showing(unsigned bank, int window) const;
    void put_away(PPU *ppu, int window);
    void show_ram(PPU *ppu, int window, unsigned bank);
    void store_written_byte(PPU *ppu, uint8_t value);
};

using TQROM = TQROMOf<MMC3>;
using TQROMHardware = TQROMOf<MMC3Hardware>;

} // namespace NES
