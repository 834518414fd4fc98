/*
 * Swaps CHR RAM banks between a backing store and the PPU's pattern memory by copying; the caller
 * remembers which bank each window shows.
 */
#include "console/boards/chr_ram_banks.h"

#include <cstring>

#include "console/ppu.h"

namespace NES {

ChrRamBanks::ChrRamBanks(int total_kib, int bank_kib)
    : store(size_t(total_kib) * 1024), bank_bytes(size_t(bank_kib) * 1024) {}

void ChrRamBanks::show(PPU *ppu, uint16_t dest, unsigned shown, unsigned bank) {
    const unsigned banks = unsigned(store.size() / bank_bytes);
    shown %= banks, bank %= banks;
    if (bank == shown) return;
    // Saved first, because the window holds the current bytes of the outgoing bank and the next
    // copy overwrites them.
    std::memcpy(&store[shown * bank_bytes], ppu->memory + dest, bank_bytes);
    std::memcpy(ppu->memory + dest, &store[bank * bank_bytes], bank_bytes);
}

void ChrRamBanks::fields(BoardFields &io) {
    for (uint8_t &byte : store)
        io(byte, Kept::snapshot_only);
}

} // namespace NES
