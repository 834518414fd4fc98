// The PPU one dot at a time: the reference that the span path
// (ppu_span.cpp) must match, and the steps of a line that both paths take.
//
// A visible line (0-239): dots 1-256 draw one pixel each; the tile under the
// current pixel is fetched whenever the pixel column leaves a tile (there
// are no shift registers); v's coarse X moves at every dot 8k and its fine Y
// at dot 256. Meanwhile dots 129-256 search OAM for the next line's sprites
// (after a restart at dot 1), and dot 257 hands them over and reloads v's
// horizontal bits. Line 241 raises vertical blank at dot 1, the pre-render
// line 261 lowers it at dot 1 and reloads v's vertical bits at dots 280-304.
#include <cstring>

#include "console/ppu_profiles.h"

namespace NES {

// One dot, of the profile's PPU.
void PPU::cycle() {
    if (hardware) return cycle_hardware();
    cycle_standard();
}

// One dot of the standard profile.
void PPU::cycle_standard() {
    rendering = (mask() & 0x18) != 0;

    if (!post_render) {
        const uint16_t v_before = v;
        if (dot >= 1 && dot <= 256) {
            if (dot == 1 && (mask() & 0x10))
                reset_evaluation();
            else if (dot >= 129 && rendering)
                evaluate_sprites(dot, dot + 1);
            if (board_fetches_tiles())
                visible_dot<Standard, true>(false, Standard::output(*this, dot - 1));
            else
                visible_dot<Standard>(false, Standard::output(*this, dot - 1));
        } else if (dot == 257 && rendering) {
            copy_horizontal_scroll();
            hand_over_sprites();
        }
        if (rendering && watches_fetches()) tell_fetches(v_before);
    } else if (dot == 1) {
        vblank_edge();
    } else if (scanline == 261 && dot >= 280 && dot <= 304 && rendering) {
        copy_vertical_scroll();
    }

    cycles++;
    if (++dot == 341) next_line();
    if (mapper != nullptr) mapper->clock(mapper_context);
}

// The pixel at column dot - 1 of the current scanline.
void PPU::draw_pixel() {
    const uint8_t m = mask();

    // Background: colour bits from the two planes, palette from the
    // attribute quadrant.
    const uint8_t bg = background_pixel();

    uint8_t sp = 0, sp_attr = 0;
    const int sp_slot = (m & 0x10) && sprite_active ? front_sprite(sp, sp_attr) : -1;
    sprite0_hit(sp_slot, bg);

    // A sprite pixel in front, or over a transparent background, wins; in
    // the left eight columns a layer shows only with its PPUMASK bit (2
    // sprites, 1 background).
    uint16_t palette_addr = 0x3F00;
    if (sp != 0 && (bg == 0 || !(sp_attr & 0x20))) {
        if (dot > 8 || (m & 0x04)) palette_addr = uint16_t(0x3F10 + 4 * (sp_attr & 3) + sp);
    } else if ((m & 0x08) && (dot > 8 || (m & 0x02)) && bg != 0) {
        const uint8_t palette = attribute_palette(memory, nt_addr, attr_addr, nametable_mask());
        palette_addr = uint16_t(0x3F00 + 4 * palette + bg);
    }
    paint(dot - 1, memory[palette_addr] & 0x3F);
}

// Dot 1 with sprites shown: the search for the next line's sprites starts
// over with an empty secondary OAM.
void PPU::reset_evaluation() {
    std::memset(secondary_oam, 0xFF, sizeof secondary_oam);
    eval_index = eval_byte = eval_count = 0;
    eval_done = sprite0_next = false;
}

// One dot of the search for a ninth sprite: the byte at offset eval_byte
// of the next entry is taken for its Y. A hit sets the overflow flag
// ($2002 bit 5); a miss also advances the byte offset, so that the search
// walks diagonally through Y, tile, attribute and X.
inline void PPU::search_overflow(int height) {
    const int y = scanline - oam[uint8_t(eval_index + eval_byte)];
    if (y >= 0 && y < height)
        status() |= 0x20;
    else
        eval_byte = (eval_byte + 1) & 3;
    eval_index += 4;
}

// The entries out of range of line `line` from eval_index on, one per even
// dot from `from` (even) until `to`: each writes its Y + 1 to the open slot
// (the last one's stays). Stops at an entry in range, at the end of OAM or
// at the end of the dots. Returns the entries passed over.
inline int PPU::skip_sprites_out_of_range(int from, int to, int line, int height) {
    int e = from;
    uint8_t index = eval_index, y1 = 0;
    bool wrote = false;
    while (e < to) {
        const uint8_t y = oam[index];
        if (y != 0xFF) {
            const SpriteLines lines = sprite_lines(y, height);
            if (line >= lines.first && line < lines.end) break;
            y1 = uint8_t(y + 1);
            wrote = true;
        }
        index = uint8_t(index + 4);
        e += 2;
        if (index == 0) break;
    }
    if (wrote) secondary_oam[eval_count * 4] = y1;
    if (e == from) return 0;
    eval_index = index;
    if (index == 0) eval_done = true;
    return (e - from) >> 1;
}

// Sprite evaluation over dots from..to-1 of a visible line, all in 129-256
// with rendering on. While fewer than eight sprites are found, every even
// dot examines one OAM entry: its Y + 1 goes into the open slot of
// secondary OAM, and an entry in range of the next line is copied there
// whole. With eight found, every dot looks for a ninth (search_overflow).
// The walk goes on until dot 256, wrapping from entry 63 back to entry 0.
//
// Over a span of dots, the search up to the eighth sprite or the end of OAM
// goes by the table of entries in range of each line (find_sprites_by_table)
// rather than entry by entry; checking that table against OAM costs about
// as much as walking a few entries, so short calls (the per-dot
// reference's, one dot each) walk.
void PPU::evaluate_sprites(int from, int to) {
    const int h = sprite_height();
    const int next_line = scanline == 239 ? 0 : scanline + 1;
    int d = from;
    if (to - from >= TABLE_MIN_DOTS && eval_count < 8 && !eval_done && (eval_index & 3) == 0)
        d = find_sprites_by_table(from, to, next_line);
    for (; d < to; d++) {
        if (eval_count == 8) {
            search_overflow(h);
            continue;
        }
        if (d & 1) continue;
        if (eval_done) {
            // Only the index moves, 4 per even dot.
            const int evens = (to - d + 1) >> 1;
            eval_index = uint8_t(eval_index + 4 * evens);
            return;
        }
        const int skipped = skip_sprites_out_of_range(d, to, next_line, h);
        if (skipped > 0)
            d += 2 * skipped - 1; // the loop's d++ lands on the next even dot
        else
            copy_sprite();
    }
}

// Dot 257 with rendering on: the sprites found become this line's, their
// countdowns start from their X, and OAMADDR is cleared.
void PPU::hand_over_sprites() {
    oam_addr = 0;
    std::memcpy(line_sprites, secondary_oam, eval_count * 4u);
    std::memcpy(sprite_x, next_sprite_x, sizeof sprite_x);
    for (int i = 0; i < eval_count; i++)
        sprite_shift[i] = 7;
    sprite_active = 0;
    sprite0_line = sprite0_next;
    line_sprite_count = int8_t(eval_count);
}

// Dot 1 of a line after the picture: vertical blank starts on line 241
// (flag and NMI, unless a $2002 read raced them) and ends on line 261,
// clearing the sprite 0 and overflow flags with it.
void PPU::vblank_edge() {
    if (scanline == 241 && !in_vblank) {
        in_vblank = true;
        if (!nmi_suppressed) nmi_occurred = true;
        if (!vblank_suppressed) status() |= 0x80;
    } else if (scanline == 261) {
        vblank_suppressed = nmi_occurred = nmi_suppressed = in_vblank = false;
        status() &= 0x1F;
    }
}

// Past dot 340: the next line, past line 261 the next frame (and true).
// Line 240 ends the drawn part.
bool PPU::next_line() {
    dot = 0;
    if (scanline == 261) {
        scanline = 0;
        frames++;
        post_render = false;
        return true;
    }
    if (++scanline == 240) post_render = true;
    return false;
}

} // namespace NES
