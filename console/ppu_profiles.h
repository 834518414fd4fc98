// What the two profiles' PPUs do differently, as the policies of the one set
// of stepping loops (visible_dot below, and ppu_span.cpp's span driver).
// Each policy is a handful of static functions, chosen at compile time: the
// loops carry no test of the profile.
//
//   dot           one dot of the per-dot reference
//   short_frame   the pre-render line may lose its last dot (odd frames)
//   blank_dots    dots outside 1-256 of a line: scroll copies, the sprites'
//                 hand-over, vertical blank
//   evaluate      the sprite evaluation over dots from..to-1 of a drawn line
//   pixel         one pixel of dots 1-256 (through the background's colour
//                 table where the span path may use it)
//   backdrop      the colour of a drawn dot with rendering off
//   output        how the colour indices of this line's pixels from a
//                 column on become RGB (fixed_output: always the same)
//   overlay       the sprites laid over a group of eight pixels
#pragma once

#include "console/ppu_groups.h"
#include "console/ppu_hardware_steps.h"

namespace NES {

struct PPU::Standard {
    static constexpr bool short_frame = false;
    static void dot(PPU &p) { p.cycle_standard(); }
    static void blank_dots(PPU &p, int n) { p.blank_dots(n); }
    // The restart at dot 1, then dots 129..256 (the search), in one go.
    static void evaluate(PPU &p, int from, int to) {
        if (from == 1 && (p.mask() & 0x10)) p.reset_evaluation();
        if (to > 129) p.evaluate_sprites(from < 129 ? 129 : from, to);
    }
    static __attribute__((always_inline)) void pixel(PPU &p, bool from_table, Output) {
        if (from_table && !((p.mask() & 0x10) && p.sprite_active)) {
            const uint8_t palette =
                attribute_palette(p.memory, p.nt_addr, p.attr_addr, p.nametable_mask());
            const uint8_t *colours = p.dot <= 8 ? p.colour_table + 16 : p.colour_table;
            p.paint(p.dot - 1, colours[palette * 4 + p.background_pixel()]);
        } else {
            p.draw_pixel();
        }
    }
    static uint8_t backdrop(const PPU &p) { return p.memory[0x3F00] & 0x3F; }
    static constexpr bool fixed_output = true;
    static Output output(PPU &, int) { return {RGB_WORDS.words, 0xFF, false}; }
    template <bool Shuffle> static auto overlay(PPU &p) {
        const bool sprites_shown = p.mask() & 0x10;
        return [&p, sprites_shown](const uint8_t(&bits)[8][8], uint8_t drawn, uint64_t indices,
                                   uint64_t &row, int first) {
            if (sprites_shown) p.overlay_sprites<Shuffle>(bits, drawn, indices, row, first == 1);
        };
    }
};

struct PPU::Hardware {
    static constexpr bool short_frame = true;
    static void dot(PPU &p) { p.cycle_hardware(); }
    static void blank_dots(PPU &p, int n) { p.blank_dots_hardware(n); }
    static void evaluate(PPU &p, int from, int to) { p.evaluate_hardware(from, to); }
    static __attribute__((always_inline)) void pixel(PPU &p, bool, Output out) {
        const int column = p.dot - 1;
        const uint8_t colour = p.rendering ? p.pixel_colour_hardware() : p.backdrop_hardware();
        paint_pixel(p.frame_indices[p.scanline][column], p.frame[p.scanline][column], colour, out);
    }
    static uint8_t backdrop(const PPU &p) { return p.backdrop_hardware(); }
    static constexpr bool fixed_output = false;
    static Output output(PPU &p, int column) { return p.output_hardware(column); }
    template <bool Shuffle> static auto overlay(PPU &p) {
        const uint8_t m = p.mask();
        return [&p, m](const uint8_t(&bits)[8][8], uint8_t drawn, uint64_t indices, uint64_t &row,
                       int first) {
            if (sprites_shown_hardware(m, first == 1))
                p.overlay_sprites_hardware<Shuffle>(bits, drawn, indices, row, first);
        };
    }
};

// One of dots 1-256 of a visible line, all but the sprite evaluation (which
// neither reads nor changes what is drawn), its pixel in the colours `out`.
// With `from_table` the pixel may be drawn through colour_table (the span
// path).
// With `BoardTiles` (the per-dot step, for a board that fetches tiles) the
// board delivers every tile fetched.
template <class Profile, bool BoardTiles>
inline __attribute__((always_inline)) void PPU::visible_dot(bool from_table, Output out) {
    count_down_sprites<false>(line_sprite_count, 1, nullptr);
    if (rendering && ((dot - 1) & 7) == 0) {
        // dot 8k+1: the tile under v, from column x
        if constexpr (BoardTiles)
            fetch_board_tile(v, dot - 1);
        else
            fetch_tile(v);
        tile_pixel = x;
    }
    if (rendering && dot == 256) v_vert();
    Profile::pixel(*this, from_table, out);
    if constexpr (BoardTiles)
        advance_board_tile_pixel();
    else
        advance_tile_pixel(1);
    if (rendering && (dot & 7) == 0 && dot != 256) v_horiz();
}

} // namespace NES
