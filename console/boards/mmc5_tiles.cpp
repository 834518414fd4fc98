// MMC5: the background tiles the board delivers in place of the PPU's own
// fetches.
//
// - The vertical split: from $5200 bit 7 on (ExRAM modes 0 and 1), the
//   tiles left of column $5200 bits 0-4 (bit 6 clear) or from that column
//   on (bit 6 set) come from ExRAM as a nametable of its own, with $5201
//   as its vertical scroll and the 4 KiB CHR bank $5202.
// - Extended attributes (ExRAM mode 1): each tile's ExRAM byte, at the
//   tile's nametable offset, gives its 4 KiB CHR bank (bits 0-5, over $5130
//   bits 0-1) and its palette (bits 6-7).
// - 8x16 sprites: the background's patterns come from set B.
#include "console/boards/mmc5.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

void MMC5::choose_clock() {
    fetches_tiles = exram_mode == 1 || tall_sprites || ((split_control & 0x80) && exram_mode < 2);
    clocking = fetches_tiles ? Clock::every_dot : Clock::scanline;
    // Wait loops run many rounds at once only between the PPU's events,
    // which a board clocked every dot does not have.
    reads_only_registers = !fetches_tiles;
}

bool MMC5::in_split(int column) const {
    if (!(split_control & 0x80) || exram_mode >= 2) return false;
    const int edge = split_control & 0x1F;
    return (split_control & 0x40) ? column >= edge : column < edge;
}

// Both bit planes of the row at `offset` (tile * 16 + fine Y) from the
// 1 KiB bank (wrapping within the CHR ROM) that holds it.
void MMC5::deliver_pattern(PPU *ppu, int bank_1k, int offset) {
    const uint8_t *bank = ppu->rom->get_chr_bank(bank_1k + (offset >> 10));
    ppu->pattern_low = bank[offset & 0x3FF];
    ppu->pattern_high = bank[(offset + 8) & 0x3FF];
}

// The split's rows follow the drawn line from its own scroll, over the 30
// rows of a nametable.
void MMC5::deliver_split_tile(PPU *ppu, int column) {
    const int y = (ppu->scanline + split_scroll) % 240;
    const int row = y >> 3, coarse = column & 31;
    const uint8_t index = exram[size_t(row * 32 + coarse)];
    const uint8_t attribute = exram[size_t(0x3C0 + (row >> 2) * 8 + (coarse >> 2))];
    ppu->tile_index = index;
    deliver_pattern(ppu, split_bank * 4, index * 16 + (y & 7));
    ppu->deliver_palette(uint8_t(attribute >> (((row & 2) << 1) | (coarse & 2))));
}

void MMC5::background_tile(MapperContext &context, uint16_t address, int column) {
    PPU *ppu = context.ppu;
    if (ppu->rom->chr_size < 0x400) return; // patterns in CHR RAM: the PPU's own
    if (in_split(column)) {
        deliver_split_tile(ppu, column);
        return;
    }
    const int row = (address >> 12) & 7; // fine Y
    if (exram_mode == 1) {
        const uint8_t extended = exram[ppu->nt_addr & 0x3FF];
        const int bank_4k = (chr_high & 3) << 6 | (extended & 0x3F);
        deliver_pattern(ppu, bank_4k * 4, ppu->tile_index * 16 + row);
        ppu->deliver_palette(uint8_t(extended >> 6));
        return;
    }
    if (tall_sprites) {
        const uint16_t pattern = ppu->pattern_addr; // table, tile and fine Y
        deliver_pattern(ppu, chr_bank_1k(true, pattern >> 10), pattern & 0x3FF);
    }
}

} // namespace NES
