// Eight pixels of a line at once: the helpers with which the span paths of
// both profiles (ppu_span.cpp, ppu_hardware_span.cpp) draw a group of dots
// 8k+1..8k+8 as the per-dot steps would draw them one by one.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "console/ppu_steps.h"

namespace NES {

// The tables and helpers are static: each source file that draws groups
// has its own, which it addresses directly.

// Byte j of SPREAD[b] holds bit 7 - j of b: one bit plane of a tile row
// spread over eight pixels.
struct Spread {
    uint64_t bytes[256];
    constexpr Spread() : bytes() {
        for (int b = 0; b < 256; b++)
            for (int j = 0; j < 8; j++)
                if (b >> (7 - j) & 1) bytes[b] |= uint64_t(1) << (8 * j);
    }
};
static constexpr Spread SPREAD;

// Bytes of the pixels a group takes from its first tile, by fine X: 8 - x
// of them.
static constexpr uint64_t FIRST_TILE_BYTES[8] = {
    ~uint64_t(0),          0x00FFFFFFFFFFFFFFull, 0x0000FFFFFFFFFFFFull, 0x000000FFFFFFFFFFull,
    0x00000000FFFFFFFFull, 0x0000000000FFFFFFull, 0x000000000000FFFFull, 0x00000000000000FFull};

// Eight table lookups, byte j of the result = table[byte j of indices] (each
// index below 16): one byte shuffle where the processor has SSSE3.
__attribute__((target("ssse3"))) static inline uint64_t lookup_shuffle(const uint8_t *table,
                                                                       uint64_t indices) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table));
    return uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi8(t, _mm_cvtsi64_si128(int64_t(indices)))));
}

static inline uint64_t lookup_bytes(const uint8_t *table, uint64_t indices) {
    uint64_t row = 0;
    for (int j = 0; j < 8; j++)
        row |= uint64_t(table[indices >> (8 * j) & 15]) << (8 * j);
    return row;
}

static const bool HAVE_SSSE3 = __builtin_cpu_supports("ssse3");

static inline uint64_t lookup_colours(const uint8_t *table, uint64_t indices) {
    return HAVE_SSSE3 ? lookup_shuffle(table, indices) : lookup_bytes(table, indices);
}

// Colour indices `row` for eight pixels whose indices were seen[0..7] (as
// paint_pixel, eight at a time).
inline __attribute__((always_inline)) void paint_eight(uint8_t *seen, uint8_t (*rgb)[3],
                                                       uint64_t row) {
    uint64_t before;
    std::memcpy(&before, seen, 8);
    if (before == row) return;
    std::memcpy(seen, &row, 8);
    uint64_t changed = before ^ row;
    while (changed != 0) {
        const int j = __builtin_ctzll(changed) >> 3;
        const uint8_t k = uint8_t(row >> (8 * j));
        std::memcpy(rgb[j], &NTSC_TO_RGB[k * 3], 3);
        changed &= ~(uint64_t(0xFF) << (8 * j));
    }
}

// The background of a group: byte j holds palette x 4 + pixel value of the
// pixel at its dot j, taken from column x of tile `a` on, then from column
// 0 of the next tile `b` (from_a: FIRST_TILE_BYTES[x]).
inline __attribute__((always_inline)) uint64_t
PPU::group_indices(const Tile &a, const Tile &b, unsigned fine_x, uint64_t from_a) {
    const unsigned low = ((unsigned(a.low) << 8 | b.low) << fine_x) >> 8 & 0xFF;
    const unsigned high = ((unsigned(a.high) << 8 | b.high) << fine_x) >> 8 & 0xFF;
    const uint64_t palettes = ((a.palette * 0x0404040404040404ull) & from_a) |
                              ((b.palette * 0x0404040404040404ull) & ~from_a);
    return SPREAD.bytes[low] | SPREAD.bytes[high] << 1 | palettes;
}

// `count` whole groups of dots 8k+1..8k+8 from `dot` on, with rendering on:
// in each, the tile under v from column x on, then the next tile from its
// column 0, as the per-dot fetches give them, with the sprites laid over
// them by `overlay(sprite_bits, drawn, indices, row, first)` (each profile
// has its own sprite rules). The per-dot state (tile, column, v) is stored
// once, as the last group leaves it.
template <class Overlay>
inline __attribute__((always_inline)) void PPU::draw_groups_with(int count, uint16_t nt_keep,
                                                                 Overlay &&overlay) {
    const unsigned fine_x = x & 7;
    const uint64_t from_a = FIRST_TILE_BYTES[fine_x];
    const int start = dot;
    // What the loop reads is held in locals: the picture's byte stores could
    // otherwise alias any field and force reloads.
    const uint16_t tile_row = background_row();
    const int slots = line_sprite_count;
    uint8_t *const seen_row = frame_indices[scanline];
    uint8_t(*const rgb_row)[3] = frame[scanline];
    const uint8_t *const vram = memory;
    uint16_t here = v; // v at the start of the group
    Tile a = tile_at(vram, v, nt_keep, tile_row), b = a;
    uint16_t next = here;
    for (int g = 0; g < count; g++) {
        const int first = start + 8 * g;
        // The sprite countdown of the eight dots, with the pattern bit
        // position of each slot drawn at each pixel.
        uint8_t sprite_bits[8][8];
        const uint8_t drawn = count_down_sprites<true>(slots, 8, sprite_bits);

        next = next_coarse_x(here);
        b = tile_at(vram, next, nt_keep, tile_row);

        // Eight pixel values from column x of the first tile on, and the
        // palette of the tile each pixel comes from.
        const uint64_t indices = group_indices(a, b, fine_x, from_a);
        uint64_t row = lookup_colours(first == 1 ? colour_table + 16 : colour_table, indices);
        if (drawn) overlay(sprite_bits, drawn, indices, row, first);
        paint_eight(seen_row + first - 1, rgb_row + first - 1, row);
        if (first == 249) break; // the line's last group
        here = next;
        a = b;
    }

    // The state the last group leaves: its second tile loaded, column x,
    // and v one tile further. The line's last group instead moves v down a
    // row at dot 256 (before that dot's pixel) and leaves coarse X alone;
    // with fine X 0 its second tile is fetched only at dot 256, from the
    // moved v.
    tile_pixel = x;
    dot = start + 8 * count;
    if (dot == 257) {
        v = here;
        v_vert();
        if (fine_x == 0) {
            fetch_tile(next_coarse_x(v));
            return;
        }
    } else {
        v = next;
    }
    load_tile(b);
}

// The sprite in front at pixel j of a group: the lowest slot drawn there
// (bits: the pattern bit position per slot and pixel, 8 when not drawn,
// above 7 when its countdown ran out) whose pixel is opaque, with that
// pixel's value in `pixel`; -1 when none is.
inline __attribute__((always_inline)) int
PPU::front_slot_in_group(const uint8_t (&bits)[8][8], uint8_t drawn, const uint8_t *low,
                         const uint8_t *high, int j, uint8_t &pixel) const {
    for (int i = 0; i < line_sprite_count; i++) {
        const uint8_t b = bits[i][j];
        if (!((drawn >> i) & 1) || b > 7) continue;
        const uint8_t q = sprite_pixel(line_sprites[i * 4 + 2], b, low[i], high[i]);
        if (q != 0) {
            pixel = q;
            return i;
        }
    }
    return -1;
}

} // namespace NES
