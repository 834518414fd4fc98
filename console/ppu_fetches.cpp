// The pattern fetches told to a board that watches them
// (Mapper::Clock::fetches): the latch boards switch CHR banks by the tiles
// the PPU fetches. The per-dot step tells them; run_spans takes the span
// path for such a board only where no fetch told would change it
// (run_unwatched_span, in ppu_spans.h), and the per-dot step elsewhere, so
// that the span path itself carries nothing for it.
//
// The console fetches, on a drawn line with rendering on, the pattern rows
// of tiles 2-33 of the line at dots 1-256 (one every eight dots, the tile
// two to the right of the one under v), those of the next line's sprites at
// 257-320 and of the next line's tiles 0 and 1 at 321-336. This PPU reads a
// tile's row as its first pixel is drawn (at dot 8k + 1, and where fine X
// scrolls it, as the column crosses into it, and again at the next 8k + 1),
// the tiles of a line in the same order. A tile is told right after the
// read at dot 8k + 1; tiles 32 and 33, which nothing draws at 8k + 1, at dot
// 256; the sprite slots at 257, after the hand-over. A $2007 read of the
// pattern tables puts its address on the bus as well.
#include "console/ppu_steps.h"

namespace NES {

namespace {

// The high plane of the row of tile `index` in table `table` (0 or 1).
uint16_t high_plane(int table, unsigned index, unsigned row) {
    return uint16_t(table << 12 | (index & 0xFF) << 4 | (row & 7) | 8);
}

} // namespace

// The tile under VRAM address a, on the row of a's fine Y.
uint16_t PPU::background_fetch(uint16_t a) const {
    const uint8_t index = memory[nametable_address(a) & nametable_mask()];
    return high_plane((ctrl() >> 4) & 1, index, a >> 12);
}

// The fetch of a sprite slot for line `line`: the slot's Y (the OAM byte,
// one above its first line), tile and attribute. The row is the line's
// distance from Y + 1 in the sprite's height, flipped by attribute bit 7;
// 8x16 sprites take their table from tile bit 0 and the lower tile for rows
// 8-15.
uint16_t PPU::sprite_fetch(unsigned y, unsigned tile, unsigned attr, int line) const {
    const int h = sprite_height();
    const unsigned d = unsigned(line - 1 - int(y)) & unsigned(h - 1);
    const unsigned r = (attr & 0x80) ? unsigned(h - 1) - d : d;
    if (h == 16) return high_plane(tile & 1, (tile & 0xFE) + (r >> 3), r);
    return high_plane((ctrl() >> 3) & 1, tile, r);
}

// After drawn dot `dot` (not yet advanced) ran with rendering on; v_before
// is v as the dot found it.
void PPU::tell_fetches(uint16_t v_before) {
    Mapper &board = *mapper;
    if (dot <= 256 && ((dot - 1) & 7) == 0) {
        board.pattern_fetch(mapper_context, background_fetch(v_before));
        // A fine X of 7 crossed into the next tile in the same dot, before
        // the board heard of this one: it is read again.
        if (tile_pixel == 0) fetch_tile(next_coarse_x(v));
    }
    if (dot == 256) {
        board.pattern_fetch(mapper_context, background_fetch(coarse_x_plus(v_before, 1)));
        board.pattern_fetch(mapper_context, background_fetch(coarse_x_plus(v_before, 2)));
    } else if (dot == 257) {
        tell_sprite_fetches();
    }
}

// The sprite slots handed over at dot 257, for the next line.
void PPU::tell_sprite_fetches() {
    const int line = scanline + 1;
    for (int slot = 0; slot < 8; slot++) {
        if (slot < line_sprite_count) {
            const uint8_t *s = &line_sprites[slot * 4];
            mapper->pattern_fetch(mapper_context, sprite_fetch(s[0] - 1u, s[1], s[2], line));
        } else {
            mapper->pattern_fetch(mapper_context, sprite_fetch(0xFF, 0xFF, 0xFF, line));
        }
    }
}

// Of `n` drawn dots from `dot` on (a span that ends by dot 257, rendering
// on), those before the first dot whose told tile would change the board:
// the span path may draw them, the told fetches changing nothing. The tile
// told at dot 8k + 1 is the one under v (which points at the tile of the
// present group) k groups on; at dot 256, tiles 32 and 33.
int PPU::unchanging_dots(int n) const {
    const Mapper &board = *mapper;
    const int end = dot + n;
    int group = (dot - 1) >> 3;
    uint16_t a = v;
    if (((dot - 1) & 7) != 0) group++, a = next_coarse_x(a); // the next told tile
    for (; group < 32 && 8 * group + 1 < end; group++, a = next_coarse_x(a))
        if (board.fetch_changes(background_fetch(a))) return 8 * group + 1 - dot;
    if (end > 256 && (board.fetch_changes(background_fetch(a)) ||
                      board.fetch_changes(background_fetch(next_coarse_x(a)))))
        return 256 - dot;
    return n;
}

// A $2007 read that filled the read buffer from `address`.
void PPU::tell_data_read(uint16_t address) {
    if (address < 0x2000) mapper->pattern_fetch(mapper_context, address);
}

} // namespace NES
