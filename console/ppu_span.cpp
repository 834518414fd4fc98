// The standard profile's PPU a span of dots at a time: its policy's steps
// for the span driver (ppu_spans.h), the events others may notice, how far
// a $2002 read may leave the PPU behind, and the sprites over a group of
// eight pixels as byte masks.
#include "console/ppu_spans.h"

namespace NES {

void PPU::find_board_clock() {
    board_clock = mapper != nullptr ? mapper->clocking : Mapper::Clock::never;
}

uint64_t PPU::next_event() {
    find_board_clock();
    if (board_clock == Mapper::Clock::every_dot) return 0;
    constexpr int64_t FRAME = 262 * 341;
    const int64_t here = int64_t(scanline) * 341 + dot; // the next dot to run
    // Cycles until the dot at `index` has run.
    auto after = [here](int64_t index) {
        int64_t d = index - here;
        if (d < 0) d += FRAME;
        return uint64_t(d + 1);
    };
    uint64_t soonest = after(FRAME - 1); // the frame's last dot
    const uint64_t nmi_on = after(241 * 341 + 1), nmi_off = after(261 * 341 + 1);
    if (nmi_on < soonest) soonest = nmi_on;
    if (nmi_off < soonest) soonest = nmi_off;
    if (board_clock == Mapper::Clock::scanline) {
        // The board's step as the dot becomes its line_dot: after the dot
        // before has run, on this line or the next.
        const int last = mapper->line_dot - 1;
        const uint64_t step = after(int64_t(scanline) * 341 + (dot <= last ? last : last + 341));
        if (step < soonest) soonest = step;
    } else if (board_clock == Mapper::Clock::dots) {
        const uint64_t fire = mapper->dots_to_irq();
        if (fire < soonest) soonest = fire;
    }
    return cycles + soonest;
}

// ---------------------------------------------------------------------------
// How far a $2002 read may leave the PPU behind
//
// A PPUSTATUS read sees the sprite 0 hit (bit 6), overflow (bit 5) and
// vertical blank (bit 7) flags, and on lines 241 and 261 the position
// itself. On the drawn lines none of that moves before: the first line on
// which sprite 0 is drawn, while the hit flag is clear; the evaluation (on
// the line before) of the first line with eight sprites in range, while the
// overflow flag is clear (the overflow search starts only once eight are
// found); and line 240, after which vertical blank comes. Registers, OAM
// and video memory cannot change meanwhile: every write to them catches
// the PPU up first.

uint64_t PPU::status_steady_through() {
    if (hardware) return cycles;
    if (status_horizon_from != cycles) {
        status_horizon = find_status_horizon();
        status_horizon_from = cycles;
    }
    return status_horizon > cycles ? status_horizon : cycles;
}

uint64_t PPU::find_status_horizon() const {
    if (post_render) return cycles;
    const int here = scanline * 341 + dot;
    int until = 240 * 341;
    const uint8_t flags = *registers[2];
    const int h = sprite_height();
    // This line's search for the next line's sprites may already have
    // found entries of an OAM rewritten since (a $4014 or $2004 write in the
    // middle of the line): what it found counts, whatever OAM holds now.
    const bool searching = scanline < 240 && dot <= 257;
    if (!(flags & 0x40)) {
        if (sprite0_line) return cycles; // drawn on this line
        // Found by this line's search: drawn on the next line.
        if (searching && sprite0_next && (scanline + 1) * 341 < until) until = (scanline + 1) * 341;
        // Lines y..y + h - 1 have it in range (Y + 1 = y, at most 239).
        const int y = oam[0] + 1;
        const int first = y > scanline + 1 ? y : scanline + 1;
        if (y <= 239 && first < y + h && first * 341 < until) until = first * 341;
    }
    if (!(flags & 0x20)) {
        // Without sprites shown the search is not restarted on each line,
        // and may go on with a count left from an earlier one.
        if (eval_count >= 8 || ((mask() & 0x18) && !(mask() & 0x10))) return cycles;
        // The entries this line's search has yet to pass, after those it
        // found: eight in all start the overflow search on this line.
        if (searching && eval_count > 0 && !eval_done && eval_count + 64 - (eval_index >> 2) >= 8) {
            const int next = scanline + 1;
            int found = eval_count;
            for (int i = eval_index >> 2; i < 64 && found < 8; i++) {
                const SpriteLines lines = sprite_lines(oam[4 * i], h);
                if (next >= lines.first && next < lines.end) found++;
            }
            if (found >= 8) return cycles;
        }
        // The lines that count: from the next one, each evaluated on the
        // line before, which must start before `until`.
        const int from = scanline + 1;
        const int to = (until - 1) / 341 + 2 < 240 ? (until - 1) / 341 + 2 : 240;
        uint8_t in_range[256] = {}; // lines 0-239 (room for the compiler's 16-byte stores)
        for (int i = 0; i < 64; i++) {
            const SpriteLines lines = sprite_lines(oam[4 * i], h);
            const int first = lines.first > from ? lines.first : from;
            const int end = lines.end < to ? lines.end : to;
            for (int line = first; line < end; line++)
                in_range[line]++;
        }
        for (int line = from; line < to; line++)
            if (in_range[line] >= 8) {
                until = (line - 1) * 341; // evaluated on the line before
                break;
            }
    }
    return until <= here ? cycles : cycles + uint64_t(until - here);
}

bool PPU::run_until(uint64_t target) { return run_spans<Standard>(target); }

// The standard profile's `n` dots outside dots 1-256 of a line.
void PPU::blank_dots(int n) {
    if (!post_render) {
        if (dot == 257 && rendering) {
            copy_horizontal_scroll();
            hand_over_sprites();
        }
    } else {
        if (dot <= 1 && dot + n > 1) vblank_edge();
        if (scanline == 261 && rendering && dot <= 304 && dot + n > 280) copy_vertical_scroll();
    }
    dot += n;
}

// The background's colour table for the current palette and PPUMASK, made
// again only when the background palette or the mask bits it depends on
// changed since it was last made.
void PPU::update_colour_table() {
    const uint8_t m = mask();
    uint8_t key[17];
    std::memcpy(key, &memory[0x3F00], 16);
    key[16] = m & 0x0A;
    if (std::memcmp(key, colour_key, sizeof key) == 0) return;
    const uint8_t backdrop = memory[0x3F00] & 0x3F;
    for (int i = 0; i < 16; i++) {
        const bool shown = (i & 3) != 0 && (m & 0x08);
        colour_table[i] = shown ? uint8_t(memory[0x3F00 + i] & 0x3F) : backdrop;
        // The left eight columns hide the background unless PPUMASK bit 1
        // shows it there.
        colour_table[16 + i] = (m & 0x02) ? colour_table[i] : backdrop;
    }
    std::memcpy(colour_key, key, sizeof key);
}

// The sprite pixels of a group over its background row: for each pixel the
// lowest drawn slot with an opaque pixel (front_sprite_pixels), its
// priority against the background, and the sprite 0 hit, as draw_pixel
// decides them; eight pixels at a time, one byte each.
template <bool Shuffle>
inline __attribute__((always_inline)) void PPU::overlay_sprites(const uint8_t (&bits)[8][8],
                                                                uint8_t drawn, uint64_t indices,
                                                                uint64_t &row, bool left) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    uint64_t taken;
    const uint64_t front = front_sprite_pixels<Shuffle>(bits, drawn, taken);
    if (taken == 0) return;
    const uint8_t m = mask();
    const uint64_t background = nonzero_pixels(indices & 0x0303030303030303ull);
    if ((m & 0x18) == 0x18 && (front & background & 0x4040404040404040ull)) status() |= 0x40;
    const uint64_t behind = ((front >> 7) & ONES) * 0xFF;
    const uint64_t shown = taken & ~(background & behind);
    const uint64_t colours = left && !(m & 0x04) ? uint64_t(memory[0x3F00] & 0x3F) * ONES
                                                 : sprite_colours<Shuffle>(front);
    row = (row & ~shown) | (colours & shown);
}

} // namespace NES
