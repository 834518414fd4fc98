// The rendering rules that the per-dot reference (ppu_dot.cpp) and the span
// path (ppu_span.cpp) share, each stated once. Inline, so that the span
// path's loops pay no call for them.
#pragma once

#include <cstring>

#include "console/ppu.h"

namespace NES {

// Coarse X + 1, carrying into the horizontal nametable bit.
inline uint16_t PPU::next_coarse_x(uint16_t a) {
    return (a & 0x001F) == 31 ? uint16_t((a & ~0x001F) ^ 0x0400) : uint16_t(a + 1);
}

// next_coarse_x n times over, for n up to 32.
inline uint16_t PPU::coarse_x_plus(uint16_t a, int n) {
    const int coarse = (a & 0x001F) + n;
    return coarse < 32 ? uint16_t(a + n) : uint16_t(((a & ~0x001F) ^ 0x0400) | (coarse - 32));
}

// The arrangement as an address mask on $2000-$2FFF.
inline uint16_t PPU::nametable_mask() const {
    switch (mirroring) {
    case 0:
        return 0xFBFF; // horizontal: $2400=$2000, $2C00=$2800
    case 1:
        return 0xF7FF; // vertical: $2800=$2000, $2C00=$2400
    case 3:
        return 0x23FF; // one screen
    default:
        return 0xFFFF; // four screens
    }
}

// The low bits of a background pattern address: v's fine Y and the
// background table of PPUCTRL bit 4.
inline uint16_t PPU::background_row() const {
    return uint16_t(((v >> 12) & 7) | ((ctrl() & 0x10) << 8));
}

// The two palette bits the attribute byte at `at` gives the tile at `nt`:
// one of its four quadrants, by bit 1 of coarse X and of coarse Y.
inline uint8_t PPU::attribute_palette(const uint8_t *memory, uint16_t nt, uint16_t at,
                                      uint16_t nt_keep) {
    const int shift = (nt & 0x02) | ((nt >> 4) & 0x04);
    return uint8_t((memory[at & nt_keep] >> shift) & 3);
}

// The nametable byte of the tile under VRAM address a, and the attribute
// byte of the 4x4-tile area it lies in (before the arrangement folds them).
inline uint16_t PPU::nametable_address(uint16_t a) { return uint16_t(0x2000 | (a & 0x0FFF)); }
inline uint16_t PPU::attribute_address(uint16_t a) {
    return uint16_t(0x23C0 | (a & 0x0C00) | ((a >> 4) & 0x38) | ((a >> 2) & 0x07));
}

// The low bit plane's address of a row of background tile `index`; `row`
// is background_row().
inline uint16_t PPU::pattern_address(uint8_t index, uint16_t row) {
    return uint16_t((index << 4) | row);
}

// The tile under VRAM address a, read from `memory` with the arrangement
// mask nt_keep; `row` is background_row().
inline __attribute__((always_inline)) PPU::Tile PPU::tile_at(const uint8_t *memory, uint16_t a,
                                                             uint16_t nt_keep, uint16_t row) {
    Tile tile;
    tile.nt = nametable_address(a);
    tile.at = attribute_address(a);
    tile.index = memory[tile.nt & nt_keep];
    tile.pattern = pattern_address(tile.index, row);
    tile.low = memory[tile.pattern];
    tile.high = memory[tile.pattern + 8];
    tile.palette = attribute_palette(memory, tile.nt, tile.at, nt_keep);
    return tile;
}

inline void PPU::load_tile(const Tile &tile) {
    nt_addr = tile.nt;
    attr_addr = tile.at;
    tile_index = tile.index;
    pattern_addr = tile.pattern;
    pattern_low = tile.low;
    pattern_high = tile.high;
}

// Loads the tile under VRAM address a as the tile being drawn.
inline void PPU::fetch_tile(uint16_t a) {
    load_tile(tile_at(memory, a, nametable_mask(), background_row()));
}

// The tile as fetch_tile loads it, then as the board delivers it.
inline void PPU::fetch_board_tile(uint16_t a, int pixel) {
    fetch_tile(a);
    mapper->background_tile(mapper_context, a, (pixel + x) >> 3);
}

// advance_tile_pixel(1) with the board's tiles: the next pixel is column
// `dot` (the dot's own pixel was column dot - 1).
inline void PPU::advance_board_tile_pixel() {
    const int column = tile_pixel + 1;
    tile_pixel = uint8_t(column & 7);
    if (column >= 8) fetch_board_tile(next_coarse_x(v), dot);
}

// The pixel column moves n dots on; whenever it leaves a tile it loads the
// next one (coarse X + 1 from v). v does not move here, so however many
// tiles it leaves, one fetch loads the same tile.
inline void PPU::advance_tile_pixel(int n) {
    const int column = tile_pixel + n;
    tile_pixel = uint8_t(column & 7);
    if (column >= 8) fetch_tile(next_coarse_x(v));
}

// The sprite X countdowns of the line's `slots` sprites (line_sprite_count,
// passed so that a caller may keep it in a register) over n dots of a drawn
// line. Each dot, a slot
// that is drawing moves to its next pattern bit (7 down to 0); a slot starts
// drawing at the dot its count reaches 0 and stops once the count has passed
// -8. The count goes on even with rendering off, wrapping rather than
// overflowing. With `Record`, bits[i][j] receives the bit position slot i
// draws at dot j of the n (8: none), written for the slots drawn somewhere,
// which are returned.
template <bool Record>
inline __attribute__((always_inline)) uint8_t PPU::count_down_sprites(int slots, int n,
                                                                      uint8_t (*bits)[8]) {
    uint8_t drawn = 0;
    for (int i = 0; i < slots; i++) {
        const uint8_t bit = uint8_t(1 << i);
        bool active = sprite_active & bit;
        int32_t sx = sprite_x[i];
        int j = 0;
        // Dot by dot only while the slot is drawing or about to start (with
        // `Record`, all n dots once it is).
        if (active || (sx >= 0 && sx < n)) {
            uint8_t shift = sprite_shift[i];
            for (; j < n; j++) {
                if (!Record && !active && !(sx >= 0 && sx < n - j)) break;
                if (active) shift--;
                if (sx == 0)
                    active = true;
                else if (sx < -7)
                    active = false;
                sx = int32_t(uint32_t(sx) - 1u);
                if (active) drawn |= bit;
                if (Record) bits[i][j] = active ? shift : 8;
            }
            sprite_shift[i] = shift;
            sprite_active = active ? uint8_t(sprite_active | bit) : uint8_t(sprite_active & ~bit);
        }
        sprite_x[i] = int32_t(uint32_t(sx) - uint32_t(n - j));
    }
    return drawn;
}

// The pattern row that sprite slot `slot` shows on this line: both bit
// planes, flipped vertically by attribute bit 7; 8x16 sprites take their
// table from tile bit 0 and pair tiles n and n + 1.
inline void PPU::sprite_row(int slot, uint8_t &low, uint8_t &high) const {
    const uint8_t *s = &line_sprites[slot * 4];
    const int h = sprite_height();
    uint8_t tile = s[1];
    const uint8_t attr = s[2];
    int table;
    if (h == 16) {
        table = tile & 1;
        tile &= 0xFE;
    } else {
        table = (ctrl() >> 3) & 1;
    }
    const int d = scanline - s[0];
    const int r = ((attr & 0x80) ? h - 1 - d : d) & 0xFF;
    const uint16_t address = uint16_t((table << 12) | (((tile + (r >> 3)) & 0xFF) << 4) | (r & 7));
    low = memory[address];
    high = memory[address | 8];
}

// The lines whose sprite evaluation finds an OAM entry with Y byte `y` in
// range: `height` lines from Y + 1, the first line the sprite is drawn on.
// Y + 1 past line 239 (Y = $EF..$FE) or wrapping to 0 (Y = $FF) is in
// range of no line.
struct SpriteLines {
    int first, end; // lines first..end - 1
};
inline SpriteLines sprite_lines(uint8_t y, int height) {
    const int top = uint8_t(y + 1);
    if (top == 0 || top > 239) return {0, 0};
    return {top, top + height};
}

// The entry at eval_index is in range of the next line: it takes the open
// slot of secondary OAM, Y + 1 first.
inline void PPU::copy_sprite() {
    uint8_t *slot = &secondary_oam[eval_count * 4];
    slot[0] = uint8_t(oam[eval_index] + 1);
    std::memcpy(slot + 1, &oam[eval_index + 1], 3);
    next_sprite_x[eval_count] = oam[eval_index + 3];
    if (eval_index == 0) sprite0_next = true;
    eval_count++;
    eval_index += 4;
    if (eval_index == 0) eval_done = true;
}

// Sprite 0 hit: an opaque pixel of slot 0, when it holds sprite 0, over an
// opaque background pixel, with both layers shown.
inline void PPU::sprite0_hit(int slot, uint8_t background) {
    if (sprite0_line && slot == 0 && background != 0 && (mask() & 0x18) == 0x18) status() |= 0x40;
}

// Colour index `colour` for a pixel whose index was `seen`: the RGB picture
// is repainted only where the index changed.
inline void paint_pixel(uint8_t &seen, uint8_t *rgb, uint8_t colour) {
    if (seen != colour) {
        seen = colour;
        std::memcpy(rgb, &NTSC_TO_RGB[colour * 3], 3);
    }
}

inline void PPU::paint(int column, uint8_t colour) {
    paint_pixel(frame_indices[scanline][column], frame[scanline][column], colour);
}

// Pixel value 0-3 at bit `bit` of a tile row's two bit planes.
inline uint8_t plane_pixel(unsigned low, unsigned high, int bit) {
    return uint8_t((((high >> bit) & 1) << 1) | ((low >> bit) & 1));
}

// The pixel of a sprite row at pattern bit position `shift` (7: the
// sprite's left column), mirrored by attribute bit 6.
inline uint8_t sprite_pixel(uint8_t attr, int shift, uint8_t low, uint8_t high) {
    return plane_pixel(low, high, (attr & 0x40) ? 7 - shift : shift);
}

// The background pixel value at the current column of the tile.
// The sprite pixel in front at this dot: walking the slots downwards leaves
// the lowest-numbered opaque one. Returns its slot (-1: none) with its colour
// bits in `pixel` and its attribute byte in `attr` (both 0 when none). A
// countdown that ran past bit 0 (a slot left active while rendering was off
// at dot 257) draws nothing.
inline int PPU::front_sprite(uint8_t &pixel, uint8_t &attr) const {
    int front = -1;
    pixel = attr = 0;
    for (int i = line_sprite_count - 1; i >= 0; i--) {
        if (!((sprite_active >> i) & 1) || sprite_shift[i] > 7) continue;
        uint8_t low, high;
        sprite_row(i, low, high);
        const uint8_t a = line_sprites[i * 4 + 2];
        const uint8_t p = sprite_pixel(a, sprite_shift[i], low, high);
        if (p != 0) {
            pixel = p;
            front = i;
            attr = a;
        }
    }
    return front;
}

inline uint8_t PPU::background_pixel() const {
    return plane_pixel(pattern_low, pattern_high, 7 - tile_pixel);
}

// Dot 257 with rendering on: coarse X and the horizontal nametable bit
// from t.
inline void PPU::copy_horizontal_scroll() { v = uint16_t((v & 0xFBE0) | (t & 0x041F)); }

// Dots 280-304 of the pre-render line with rendering on: fine Y, coarse Y
// and the vertical nametable bit from t.
inline void PPU::copy_vertical_scroll() { v = uint16_t((v & 0x841F) | (t & 0x7BE0)); }

} // namespace NES
