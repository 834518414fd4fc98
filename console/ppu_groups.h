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

// SPREAD shifted to bit 1 of each byte: the high bit plane.
struct SpreadHigh {
    uint64_t bytes[256];
    constexpr SpreadHigh() : bytes() {
        for (int b = 0; b < 256; b++)
            bytes[b] = SPREAD.bytes[b] << 1;
    }
};
static constexpr SpreadHigh SPREAD_HIGH;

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

// (Static initialisers may run before the processor's features are read:
// __builtin_cpu_init reads them first.)
static const bool HAVE_SSSE3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

// With `Shuffle`, for callers compiled for SSSE3 (which then inline the
// shuffle): each profile draws its groups in two compilations, and picks
// the one the processor can run.
template <bool Shuffle>
inline __attribute__((always_inline)) uint64_t lookup_colours(const uint8_t *table,
                                                              uint64_t indices) {
    if constexpr (Shuffle)
        return lookup_shuffle(table, indices);
    else
        return lookup_bytes(table, indices);
}

// Byte j: byte p of `row` for the position p in byte j of `at`, 0 where p
// is above 7 (a sprite slot's pixels at the pattern bit positions it draws:
// 8, none; above, a countdown run past bit 0).
__attribute__((target("ssse3"))) static inline uint64_t shuffle_positions(uint64_t row,
                                                                          uint64_t at) {
    const __m128i p = _mm_min_epu8(_mm_cvtsi64_si128(int64_t(at)), _mm_set1_epi8(8));
    return uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi8(_mm_cvtsi64_si128(int64_t(row)), p)));
}

template <bool Shuffle>
inline __attribute__((always_inline)) uint64_t lookup_positions(uint64_t row, uint64_t at) {
    if constexpr (Shuffle) {
        return shuffle_positions(row, at);
    } else {
        uint64_t pixels = 0;
        for (int j = 0; j < 8; j++) {
            const unsigned p = (at >> (8 * j)) & 0xFF;
            if (p < 8) pixels |= ((row >> (8 * p)) & 0xFF) << (8 * j);
        }
        return pixels;
    }
}

// 0xFF in each byte of `pixels` (each a pixel value 0-3) that is not 0.
static inline uint64_t nonzero_pixels(uint64_t pixels) {
    return ((pixels | pixels >> 1) & 0x0101010101010101ull) * 0xFF;
}

// The RGB colours four bytes apart (the fourth 0), so that a pixel is one
// four-byte store.
struct RgbWords {
    uint32_t words[64];
    RgbWords() : words() {
        for (int k = 0; k < 64; k++)
            std::memcpy(&words[k], &NTSC_TO_RGB[k * 3], 3);
    }
};
static const RgbWords RGB_WORDS;

// The RGB of eight pixels from their colour indices `colours` (eight
// bytes) in the colours `words` (four bytes apart, as RGB_WORDS): each
// four-byte store's last byte overwritten by the next pixel's red, the
// last pixel three bytes.
inline __attribute__((always_inline)) void
paint_rgb_eight(uint8_t (*rgb)[3], const uint8_t *colours, const uint32_t *words) {
    uint8_t *const bytes = rgb[0];
    for (int j = 0; j < 7; j++)
        std::memcpy(bytes + 3 * j, &words[colours[j]], 4);
    std::memcpy(bytes + 21, &words[colours[7]], 3);
}

// Colour indices `row` for eight pixels whose indices were seen[0..7] (as
// paint_pixel, eight at a time), in the colours `words` (four bytes apart,
// as RGB_WORDS); with `force` (where `Forcible`), all eight whatever they
// were. One changed pixel is painted alone; with more, all eight are
// painted (paint_rgb_eight).
template <bool Forcible = false>
inline __attribute__((always_inline)) void
paint_eight(uint8_t *seen, uint8_t (*rgb)[3], uint64_t row, const uint32_t *words = RGB_WORDS.words,
            bool force = false) {
    if constexpr (!Forcible) force = false;
    uint64_t before;
    std::memcpy(&before, seen, 8);
    if (before == row && !force) return;
    std::memcpy(seen, &row, 8);
    const uint64_t changed = before ^ row;
    uint64_t ones = changed | changed >> 4; // bit 0 of each byte: the byte changed
    ones |= ones >> 2;
    ones = (ones | ones >> 1) & 0x0101010101010101ull;
    if ((ones & (ones - 1)) == 0 && !force) {
        const int j = __builtin_ctzll(ones) >> 3;
        std::memcpy(rgb[j], &words[uint8_t(row >> (8 * j))], 3);
        return;
    }
    paint_rgb_eight(rgb, seen, words);
}

// The colour indices of `count` groups of eight pixels (`colours`, eight
// bytes a group) for pixels whose indices were seen[0..8 count - 1], in the
// colours `words`, as paint_eight paints them but group by group: a group
// whose indices all stayed is left alone, any other painted whole (it
// costs less than finding its changed pixels). Four groups are compared
// at once.
inline __attribute__((always_inline)) void paint_groups(uint8_t *seen, uint8_t (*rgb)[3],
                                                        const uint8_t *colours, int count,
                                                        const uint32_t *words) {
    auto paint_group = [&](int g) {
        std::memcpy(seen + 8 * g, colours + 8 * g, 8);
        paint_rgb_eight(rgb + 8 * g, colours + 8 * g, words);
    };
    // Bit j: byte j of the 16 at `a` and `b` is the same.
    auto same = [](const uint8_t *a, const uint8_t *b) {
        return uint32_t(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)))));
    };
    int g = 0;
    for (; g + 4 <= count; g += 4) {
        const uint8_t *const now = colours + 8 * g, *const before = seen + 8 * g;
        const uint32_t stayed = same(now, before) | same(now + 16, before + 16) << 16;
        if (stayed == ~uint32_t(0)) continue;
        for (int k = 0; k < 4; k++)
            if (uint8_t(stayed >> (8 * k)) != 0xFF) paint_group(g + k);
    }
    for (; g < count; g++)
        if (std::memcmp(seen + 8 * g, colours + 8 * g, 8) != 0) paint_group(g);
}

// The same with every group painted (a forced repaint).
inline __attribute__((always_inline)) void paint_groups_forced(uint8_t *seen, uint8_t (*rgb)[3],
                                                               const uint8_t *colours, int count,
                                                               const uint32_t *words) {
    std::memcpy(seen, colours, size_t(8 * count));
    for (int g = 0; g < count; g++)
        paint_rgb_eight(rgb + 8 * g, colours + 8 * g, words);
}

// The colour index of a pixel turns into RGB through `words` (four bytes a
// colour, as RGB_WORDS), after `keep` masks each index byte, and with
// `force` every pixel is painted, changed or not: the standard profile's
// are constant (RGB_WORDS, all bits kept, not forced), the hardware
// profile's follow PPUMASK's greyscale and emphasis bits (ppu_hardware.cpp).
struct PPU::Output {
    const uint32_t *words;
    uint8_t keep;
    bool force;
    uint64_t keep_eight() const { return keep * 0x0101010101010101ull; }
};

// Colour index `colour` through `out` for a pixel whose index was `seen`
// (as paint_pixel).
inline __attribute__((always_inline)) void paint_pixel(uint8_t &seen, uint8_t *rgb, uint8_t colour,
                                                       PPU::Output out) {
    colour &= out.keep;
    if (seen != colour || out.force) {
        seen = colour;
        std::memcpy(rgb, &out.words[colour], 3);
    }
}

// The palette bits of a tile in each of its eight bytes: palette x 4.
static constexpr uint64_t PALETTE_BYTES[4] = {0, 0x0404040404040404ull, 0x0808080808080808ull,
                                              0x0C0C0C0C0C0C0C0Cull};

// The palettes of a nametable row's 16 tile pairs (the two tiles of an
// attribute quadrant: coarse X bit 1 alike), two bits each, pair 0 lowest:
// attribute_palette's quadrants of the row's eight attribute bytes at
// `attributes`, whose bit 1 of coarse Y gives `y_shift` (0 or 4).
static inline uint32_t row_palettes(const uint8_t *attributes, int y_shift) {
    uint64_t quadrants;
    std::memcpy(&quadrants, attributes, 8);
    // Each byte's two quadrants of this row in its low four bits, ...
    uint64_t q = (quadrants >> y_shift) & 0x0F0F0F0F0F0F0F0Full;
    // ... and the eight nibbles side by side.
    q = (q | q >> 4) & 0x00FF00FF00FF00FFull;
    q = (q | q >> 8) & 0x0000FFFF0000FFFFull;
    return uint32_t(q | q >> 16);
}

// row_palettes of two rows (`left`, `right`) at once: the left's in the low
// 32 bits. With SSSE3, the nibbles are joined by a multiply-add of
// neighbouring bytes.
__attribute__((target("ssse3"))) static inline uint64_t
shuffle_row_palettes(const uint8_t *left, const uint8_t *right, int y_shift) {
    uint64_t a, b;
    std::memcpy(&a, left, 8);
    std::memcpy(&b, right, 8);
    const __m128i rows = _mm_set_epi64x(int64_t(b), int64_t(a));
    const __m128i nibbles =
        _mm_and_si128(_mm_srl_epi64(rows, _mm_cvtsi32_si128(y_shift)), _mm_set1_epi8(0x0F));
    // Bytes 2k and 2k + 1 as byte k: the first in the low nibble.
    const __m128i joined = _mm_maddubs_epi16(nibbles, _mm_set1_epi16(0x1001));
    return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(joined, joined)));
}

template <bool Shuffle>
inline __attribute__((always_inline)) uint64_t two_row_palettes(const uint8_t *left,
                                                                const uint8_t *right, int y_shift) {
    if constexpr (Shuffle)
        return shuffle_row_palettes(left, right, y_shift);
    else
        return row_palettes(left, y_shift) | uint64_t(row_palettes(right, y_shift)) << 32;
}

// Two tiles' colour indices (a first) into `tiles`, and their colours
// (through `table`, as lookup_colours) into `colours`, with one shuffle.
__attribute__((target("ssse3"))) static inline void
store_tile_pair(const uint8_t *table, uint64_t a, uint64_t b, uint64_t *tiles, uint64_t *colours) {
    const __m128i pair = _mm_set_epi64x(int64_t(b), int64_t(a));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(tiles), pair);
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(colours), _mm_shuffle_epi8(t, pair));
}

// The background rows of n tiles side by side, into `tiles`: byte j of
// each holds palette x 4 + pixel value of its column j, as tile_at fetches
// them, from the tiles' names `names` and their pairs' palettes
// `palettes` (two bits a pair, as row_palettes; with `odd`, the first
// tile is the right one of its pair); `row` is background_row(). Their
// colours through colour_table go into `colours`.
template <bool Shuffle>
inline __attribute__((always_inline)) void PPU::tile_run(const uint8_t *names, uint64_t palettes,
                                                         bool odd, int n, uint16_t row,
                                                         uint64_t *tiles, uint64_t *colours) const {
    // pattern_address's low bits (fine Y, the table) are `row`'s.
    const uint8_t *const patterns = &memory[row];
    auto tile = [names, patterns](int i, uint64_t palette) {
        const size_t pattern = size_t(names[i]) << 4;
        return SPREAD.bytes[patterns[pattern]] | SPREAD_HIGH.bytes[patterns[pattern + 8]] | palette;
    };
    auto next_palette = [&palettes] {
        const uint64_t palette = PALETTE_BYTES[palettes & 3];
        palettes >>= 2;
        return palette;
    };
    auto single = [&](int i, uint64_t t) {
        tiles[i] = t;
        colours[i] = lookup_colours<Shuffle>(colour_table, t);
    };
    int i = 0;
    if (odd) {
        single(0, tile(0, next_palette()));
        i = 1;
    }
    for (const int pairs_end = n - 1; i < pairs_end; i += 2) {
        const uint64_t palette = next_palette();
        const uint64_t left = tile(i, palette), right = tile(i + 1, palette);
        if constexpr (Shuffle) {
            store_tile_pair(colour_table, left, right, tiles + i, colours + i);
        } else {
            single(i, left);
            single(i + 1, right);
        }
    }
    if (i < n) single(i, tile(i, next_palette()));
}

// Whole groups from now on in which no sprite slot draws or starts or
// stops drawing (none is drawing, and the countdowns of those still to
// come have not reached them), over which the countdowns only count.
inline int PPU::groups_without_sprites(int slots) const {
    if (sprite_active != 0) return 0;
    int groups = 1 << 30;
    for (int i = 0; i < slots; i++)
        if (sprite_x[i] >= 0 && (sprite_x[i] >> 3) < groups) groups = sprite_x[i] >> 3;
    return groups;
}

// The background rows of the count + 1 tiles from v on, as the per-dot
// fetches give them (tile_run), and their colours. Group g's colour
// indices are then the eight bytes from byte 8g + fine X on: the tile under
// v from column x on, then the next tile from its column 0. Returns v at
// the start of the last group and, in `last_next`, the tile after it.
template <bool Shuffle>
inline __attribute__((always_inline)) uint16_t
PPU::background_tiles(int count, uint16_t nt_keep, uint64_t *tiles, uint64_t *colours,
                      uint16_t &last_next) const {
    // The tile row under v, then the same row of the horizontally adjacent
    // nametable, where next_coarse_x carries to from coarse X 31 (33 tiles
    // span two nametables at most): their names side by side, and their
    // pairs' palettes. The arrangement folds only the nametable bits, so a
    // row's names and attributes lie side by side.
    const uint16_t here = uint16_t(v & ~0x001F), beside = uint16_t(here ^ 0x0400);
    uint8_t names[64];
    std::memcpy(names, &memory[nametable_address(here) & nt_keep], 32);
    std::memcpy(names + 32, &memory[nametable_address(beside) & nt_keep], 32);
    const int y_shift = (here >> 4) & 0x04;
    const uint64_t palettes =
        two_row_palettes<Shuffle>(&memory[attribute_address(here) & nt_keep],
                                  &memory[attribute_address(beside) & nt_keep], y_shift);
    const int cx = v & 0x1F;
    tile_run<Shuffle>(names + cx, palettes >> (cx & ~1), cx & 1, count + 1, background_row(), tiles,
                      colours);
    last_next = coarse_x_plus(v, count);
    return coarse_x_plus(v, count - 1);
}

// Eight bytes at `p` as one word, byte j the lowest but j.
static inline uint64_t load_eight(const uint8_t *p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
static inline void store_eight(uint8_t *p, uint64_t word) { std::memcpy(p, &word, 8); }

// The sprites of whole groups, laid over their colours (eight bytes a
// group) by `overlay(sprite_bits, drawn, indices, row, first)` where a slot
// draws; the countdowns of the groups in between are taken at once.
template <class Overlay>
inline __attribute__((always_inline)) void PPU::sprite_groups(int count, int start,
                                                              const uint8_t *indices,
                                                              uint8_t *colours, Overlay &&overlay) {
    const int slots = line_sprite_count;
    for (int g = 0; g < count; g++) {
        const int quiet = groups_without_sprites(slots);
        if (quiet >= count - g) {
            count_down_sprites<false>(slots, 8 * (count - g), nullptr);
            return;
        }
        if (quiet > 0) {
            count_down_sprites<false>(slots, 8 * quiet, nullptr);
            g += quiet;
        }
        // The sprite countdown of the eight dots, with the pattern bit
        // position of each slot drawn at each pixel.
        uint8_t sprite_bits[8][8];
        const uint8_t drawn = count_down_sprites<true>(slots, 8, sprite_bits);
        if (drawn) {
            uint64_t row = load_eight(colours + 8 * g);
            overlay(sprite_bits, drawn, load_eight(indices + 8 * g), row, start + 8 * g);
            store_eight(colours + 8 * g, row);
        }
    }
}

// `count` whole groups of dots 8k+1..8k+8 from `dot` on, with rendering on,
// in passes: the background's tiles, their colours, the sprites laid over
// them by `overlay` (each profile has its own sprite rules), and the
// picture in the colours `out`. The per-dot state (tile, column, v) is
// stored once, as the last group leaves it.
template <bool Shuffle, bool Forcible, class Overlay>
inline __attribute__((always_inline)) void PPU::draw_groups_with(int count, uint16_t nt_keep,
                                                                 Output out, Overlay &&overlay) {
    if (count < 1) __builtin_unreachable(); // the callers draw whole groups
    const int start = dot;
    // The tiles of up to 32 groups and the one after them; their colours.
    uint64_t tiles[33], tile_colours[33];
    uint16_t next;
    const uint16_t here = background_tiles<Shuffle>(count, nt_keep, tiles, tile_colours, next);
    // Group g's indices and colours: the eight bytes from 8g on.
    const unsigned fine_x = x & 7;
    const uint8_t *const indices = reinterpret_cast<const uint8_t *>(tiles) + fine_x;
    uint8_t *const colours = reinterpret_cast<uint8_t *>(tile_colours) + fine_x;
    // The first group of a line takes the left eight columns' table.
    if (start == 1)
        store_eight(colours, lookup_colours<Shuffle>(colour_table + 16, load_eight(indices)));
    sprite_groups(count, start, indices, colours, overlay);
    // The picture: the indices through the output's mask (where it is
    // not all ones), then their colours.
    if (Forcible && out.keep != 0xFF) {
        const uint64_t keep = out.keep_eight();
        for (int g = 0; g < count; g++)
            store_eight(colours + 8 * g, load_eight(colours + 8 * g) & keep);
    }
    uint8_t *const seen = &frame_indices[scanline][start - 1];
    uint8_t(*const rgb)[3] = &frame[scanline][start - 1];
    if (Forcible && out.force)
        paint_groups_forced(seen, rgb, colours, count, out.words);
    else
        paint_groups(seen, rgb, colours, count, out.words);

    // The state the last group leaves: its second tile loaded, column x,
    // and v one tile further. The line's last group instead moves v down a
    // row at dot 256 (before that dot's pixel) and leaves coarse X alone;
    // with fine X 0 its second tile is fetched only at dot 256, from the
    // moved v.
    const uint16_t tile_row = background_row();
    tile_pixel = x;
    dot = start + 8 * count;
    if (dot == 257) {
        v = here;
        v_vert();
        if ((x & 7) == 0) {
            fetch_tile(next_coarse_x(v));
            return;
        }
    } else {
        v = next;
    }
    load_tile(tile_at(memory, next, nt_keep, tile_row));
}

// The sprite pixels in front over a group: for each pixel the lowest slot
// drawn there (bits: the pattern bit position per slot and pixel, 8 when
// not drawn, above 7 when its countdown ran out) whose pixel is opaque.
// Per byte of the result: palette x 4 + pixel, 0x40 for sprite 0 (slot 0
// holding it), 0x80 behind the background; 0xFF in `taken` where a slot is
// in front, 0 where none is.
template <bool Shuffle>
inline __attribute__((always_inline)) uint64_t
PPU::front_sprite_pixels(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t &taken) const {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    uint64_t front = 0;
    taken = 0;
    for (int i = 0; i < line_sprite_count; i++) {
        if (!((drawn >> i) & 1)) continue;
        uint8_t low, high;
        sprite_row(i, low, high);
        const uint8_t attr = line_sprites[i * 4 + 2];
        // The slot's pixel at each pattern bit position (byte b for bit b;
        // SPREAD puts bit 7 - c at byte c), mirrored by attribute bit 6.
        const uint64_t columns = SPREAD.bytes[low] | SPREAD_HIGH.bytes[high];
        const uint64_t by_bit = (attr & 0x40) ? columns : __builtin_bswap64(columns);
        uint64_t at;
        std::memcpy(&at, bits[i], 8);
        const uint64_t pixels = lookup_positions<Shuffle>(by_bit, at);
        const uint64_t opaque = nonzero_pixels(pixels) & ~taken;
        const uint64_t tag = uint64_t(((attr & 3) << 2) | (attr & 0x20 ? 0x80 : 0) |
                                      (i == 0 && sprite0_line ? 0x40 : 0));
        front |= (pixels | tag * ONES) & opaque;
        taken |= opaque;
    }
    return front;
}

// The sprite palettes' colours ($3F10-$3F1F) of the front pixels `front`
// (front_sprite_pixels).
template <bool Shuffle>
inline __attribute__((always_inline)) uint64_t PPU::sprite_colours(uint64_t front) const {
    uint64_t palette[2];
    std::memcpy(palette, &memory[0x3F10], 16);
    palette[0] &= 0x3F3F3F3F3F3F3F3Full;
    palette[1] &= 0x3F3F3F3F3F3F3F3Full;
    return lookup_colours<Shuffle>(reinterpret_cast<const uint8_t *>(palette),
                                   front & 0x0F0F0F0F0F0F0F0Full);
}

} // namespace NES
