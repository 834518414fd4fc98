// CHR RAM larger than the PPU's 8 KiB of pattern memory: the board keeps the
// banks that no window shows, and a switch stores the window's bank away
// and brings the new one in. Snapshots keep every bank; the board block of
// a state file only the selection (the windows themselves travel with the
// PPU's memory).
#pragma once

#include <cstdint>
#include <vector>

#include "console/boards/board.h"

namespace NES {

class PPU;

class ChrRamBanks {
  public:
    // `total_kib` KiB in banks of `bank_kib`, all zero.
    ChrRamBanks(int total_kib, int bank_kib);
    // The window at pattern address `dest` showed bank `shown` and shows
    // bank `bank` from now on.
    void show(PPU *ppu, uint16_t dest, unsigned shown, unsigned bank);
    // Every byte, for snapshots.
    void fields(BoardFields &io);

  private:
    std::vector<uint8_t> store; // every bank; a shown bank's copy is stale
    size_t bank_bytes;
};

} // namespace NES
