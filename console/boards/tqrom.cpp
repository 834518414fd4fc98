#include "console/boards/tqrom.h"

#include <cstring>
#include <utility>

#include "console/ppu.h"

namespace NES {

template <class Base>
void TQROMOf<Base>::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    PPU *ppu = context.ppu;
    if (address == 0x2007) {
        store_written_byte(ppu, value);
        return;
    }
    const uint8_t layout = this->applied_select;
    const int r = this->bank_select & 7;
    const bool chr_load = (address & 0xE001) == 0x8001 && r <= 5;
    // The windows R r fills: R0 and R1 two, R2-R5 one, traded by the layout.
    const int first = (r <= 1 ? r * 2 : 2 + r) ^ ((layout & 0x80) ? 4 : 0);
    const int count = r <= 1 ? 2 : 1;
    if (chr_load)
        for (int w = first; w < first + count; w++)
            put_away(ppu, w);
    // The MMC3 places ROM banks (and trades the CHR halves on a layout
    // change); a RAM selection then replaces what it placed.
    Base::map_write(context, address, value);
    if ((address & 0xE001) == 0x8000 && ((layout ^ this->applied_select) & 0x80)) {
        ram_windows = uint8_t(ram_windows >> 4 | ram_windows << 4);
        for (int w = 0; w < 4; w++)
            std::swap(ram_bank[w], ram_bank[w + 4]);
    }
    if (!chr_load || !(value & 0x40)) return;
    const unsigned bank = r <= 1 ? value & 0xFE : value;
    for (int i = 0; i < count; i++)
        show_ram(ppu, first + i, (bank + unsigned(i)) & 7);
}

// Another RAM window than `window` showing RAM bank `bank`, or -1.
template <class Base> int TQROMOf<Base>::window_showing(unsigned bank, int window) const {
    for (int w = 0; w < 8; w++)
        if (w != window && ((ram_windows >> w) & 1) && (ram_bank[w] & 7) == bank) return w;
    return -1;
}

// Window `window` is about to show something else: a RAM bank no other
// window shows goes back to the store.
template <class Base> void TQROMOf<Base>::put_away(PPU *ppu, int window) {
    if (!((ram_windows >> window) & 1)) return;
    const unsigned bank = ram_bank[window] & 7;
    if (window_showing(bank, window) < 0)
        std::memcpy(chr_ram.data() + bank * 0x400, ppu->memory + window * 0x400, 0x400);
    ram_windows = uint8_t(ram_windows & ~(1 << window));
}

// From another window showing the bank, or else from the store.
template <class Base> void TQROMOf<Base>::show_ram(PPU *ppu, int window, unsigned bank) {
    const int other = window_showing(bank, window);
    const uint8_t *from = other >= 0 ? ppu->memory + other * 0x400 : chr_ram.data() + bank * 0x400;
    std::memcpy(ppu->memory + window * 0x400, from, 0x400);
    ram_windows = uint8_t(ram_windows | 1 << window);
    ram_bank[window] = uint8_t(bank);
}

template <class Base> void TQROMOf<Base>::store_written_byte(PPU *ppu, uint8_t value) {
    const uint16_t a = data_write_address(ppu);
    if (a >= 0x2000 || !((ram_windows >> (a >> 10)) & 1)) return;
    const unsigned bank = ram_bank[a >> 10] & 7, offset = a & 0x3FF;
    for (int w = 0; w < 8; w++)
        if (((ram_windows >> w) & 1) && (ram_bank[w] & 7) == bank)
            ppu->memory[w * 0x400 + offset] = value;
}

// The MMC3's registers first, then the RAM windows; the store in snapshots
// only (the banks shown travel with the PPU's memory).
template <class Base> void TQROMOf<Base>::fields(BoardFields &io) {
    Base::fields(io);
    io(ram_windows, Kept::file);
    for (uint8_t &bank : ram_bank)
        io(bank, Kept::file);
    for (uint8_t &byte : chr_ram)
        io(byte, Kept::snapshot_only);
}

template class TQROMOf<MMC3>;
template class TQROMOf<MMC3Hardware>;

} // namespace NES
