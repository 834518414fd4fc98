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
    // The MMC3 places ROM banks (and trades the CHR halves on a layout
    // change); a RAM selection then replaces what it placed.
    Base::map_write(context, address, value);
    if ((address & 0xE000) != 0x8000) return;
    if (!(address & 1)) {
        if ((layout ^ this->applied_select) & 0x80) {
            ram_windows = uint8_t(ram_windows >> 4 | ram_windows << 4);
            for (int w = 0; w < 4; w++)
                std::swap(ram_bank[w], ram_bank[w + 4]);
        }
        return;
    }
    const int r = this->bank_select & 7;
    if (r > 5) return;
    const int flip = (layout & 0x80) ? 4 : 0;
    const int first = (r <= 1 ? r * 2 : 2 + r) ^ flip, count = r <= 1 ? 2 : 1;
    const unsigned bank = r <= 1 ? value & 0xFE : value;
    for (int i = 0; i < count; i++) {
        if (value & 0x40)
            show_ram(ppu, first + i, (bank + unsigned(i)) & 7);
        else
            ram_windows = uint8_t(ram_windows & ~(1 << (first + i)));
    }
}


template <class Base> void TQROMOf<Base>::show_ram(PPU *ppu, int window, unsigned bank) {
    std::memcpy(ppu->memory + window * 0x400, chr_ram.data() + bank * 0x400, 0x400);
    ram_windows = uint8_t(ram_windows | 1 << window);
    ram_bank[window] = uint8_t(bank);
}

template <class Base> void TQROMOf<Base>::store_written_byte(PPU *ppu, uint8_t value) {
    const uint16_t a = data_write_address(ppu);
    if (a >= 0x2000 || !((ram_windows >> (a >> 10)) & 1)) return;
    const unsigned bank = ram_bank[a >> 10] & 7, offset = a & 0x3FF;
    chr_ram[bank * 0x400 + offset] = value;
    for (int w = 0; w < 8; w++)
        if (((ram_windows >> w) & 1) && (ram_bank[w] & 7) == bank)
            ppu->memory[w * 0x400 + offset] = value;
}

// The MMC3's registers first, then the RAM windows; the RAM in snapshots
// only (the windows showing it travel with the PPU's memory).
template <class Base> void TQROMOf<Base>::fields(BoardFields &io) {
    Base::fields(io);
    io(ram_windows, Kept::file);
    for (uint8_t &bank : ram_bank)
        io(bank, Kept::file);
    for (uint8_t &byte : chr_ram)
        io(byte, Kept::snapshot_only);
}

// From a state file: the RAM banks the windows show are taken from them (a
// bank no window shows keeps what the board held).
template <class Base> void TQROMOf<Base>::loaded(MapperContext &context) {
    Base::loaded(context);
    for (int w = 7; w >= 0; w--) {
        ram_bank[w] &= 7;
        if ((ram_windows >> w) & 1)
            std::memcpy(chr_ram.data() + ram_bank[w] * 0x400, context.ppu->memory + w * 0x400,
                        0x400);
    }
}

template class TQROMOf<MMC3>;
template class TQROMOf<MMC3Hardware>;

} // namespace NES
