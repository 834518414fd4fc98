#include "console/boards/txsrom.h"

#include <cstring>

#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

template <class Base>
void TxSROMOf<Base>::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    PPU *ppu = context.ppu;
    if (address == 0x2007) {
        store_written_byte(ppu);
        return;
    }
    if ((address & 0xE001) == 0xA000) return; // the mirroring register: unused
    Base::map_write(context, address, value);
    if ((address & 0xE000) != 0x8000) return;
    if (address & 1) {
        const int r = this->bank_select & 7;
        if (r > 5) return;
        page_bits = uint8_t((page_bits & ~(1 << r)) | (value >> 7) << r);
    }
    arrange(ppu);
}

// Nametable window k ($2000 + k * $400) as the 1 KiB CHR window k would be
// chosen.
template <class Base> unsigned TxSROMOf<Base>::page_of(int window) const {
    const int r = (this->applied_select & 0x80) ? 2 + window : window >> 1;
    return (page_bits >> r) & 1;
}

// Another window than `window` holding table `page`, or -1.
template <class Base> int TxSROMOf<Base>::window_showing(unsigned page, int window) const {
    for (int k = 0; k < 4; k++)
        if (k != window && ((shown >> k) & 1) == page) return k;
    return -1;
}

// Entering the board's own arrangement, both tables are taken from where
// the PPU's arrangement kept them ($2000, and $2400 under vertical, $2800
// otherwise), all four windows showing the first. Then each window that is
// to show the other table takes it from a window showing it, or from
// `ciram`, where a table goes when no window shows it any more.
template <class Base> void TxSROMOf<Base>::arrange(PPU *ppu) {
    uint8_t *tables = ppu->memory + 0x2000;
    if (!own_arrangement) {
        std::memcpy(ciram.data(), tables, 0x400);
        std::memcpy(ciram.data() + 0x400, tables + (ppu->mirroring == 1 ? 0x400 : 0x800), 0x400);
        for (int k = 1; k < 4; k++)
            std::memcpy(tables + k * 0x400, tables, 0x400);
        shown = 0;
        own_arrangement = true;
    }
    ppu->mirroring = 2;
    for (int k = 0; k < 4; k++) {
        const unsigned page = page_of(k), now = (shown >> k) & 1;
        if (now == page) continue;
        if (window_showing(now, k) < 0)
            std::memcpy(ciram.data() + now * 0x400, tables + k * 0x400, 0x400);
        const int other = window_showing(page, k);
        std::memcpy(tables + k * 0x400,
                    other >= 0 ? tables + other * 0x400 : ciram.data() + page * 0x400, 0x400);
        shown = uint8_t(shown ^ (1 << k));
    }
}

// A $2007 write to the nametables went into one window: every other window
// showing the same table takes the byte.
template <class Base> void TxSROMOf<Base>::store_written_byte(PPU *ppu) {
    const uint16_t a = data_write_address(ppu);
    if (!own_arrangement || a < 0x2000 || a >= 0x3F00) return;
    const int window = (a >> 10) & 3;
    const unsigned offset = a & 0x3FF, page = (shown >> window) & 1;
    const uint8_t byte = ppu->memory[0x2000 + window * 0x400 + offset];
    for (int k = 0; k < 4; k++)
        if (((shown >> k) & 1) == page) ppu->memory[0x2000 + k * 0x400 + offset] = byte;
}

// The MMC3's registers first (its state file block keeps its layout), then
// the nametable choice; `ciram` in snapshots only (the windows travel with
// the PPU's memory).
template <class Base> void TxSROMOf<Base>::fields(BoardFields &io) {
    Base::fields(io);
    io(page_bits, Kept::file), io(shown, Kept::file), io(own_arrangement, Kept::file);
    for (uint8_t &byte : ciram)
        io(byte, Kept::snapshot_only);
}

// A state file keeps no arrangement: the board's four windows, or else the
// header's.
template <class Base> void TxSROMOf<Base>::loaded(MapperContext &context) {
    Base::loaded(context);
    if (context.ppu != nullptr && context.ppu->rom != nullptr)
        context.ppu->mirroring = own_arrangement ? 2 : context.ppu->rom->mirroring;
}

template class TxSROMOf<MMC3>;
template class TxSROMOf<MMC3Hardware>;

} // namespace NES
