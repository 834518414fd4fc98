// The hardware profile's PPU a span of dots at a time.
//
// The CPU sees the PPU only at its accesses, and each access first brings
// the PPU to the access's exact dot (run_until_hardware); registers, video
// memory, OAM and the palette change only there. So between two catch-ups
// the PPU may group its dots however it likes, as long as it ends where
// cycle_hardware, one dot at a time, would: the tests of PPUMASK and the
// board are made once per span, the sprite evaluation of a span runs in one
// loop, idle dots are skipped in one step, and eight pixels are drawn at a
// time with the same steps as the standard profile's span path
// (ppu_groups.h), laid over with the hardware's sprite rules
// (ppu_hardware_steps.h). The board's clock is stepped as run_until steps
// it (ppu_span.cpp); a board that needs every dot gets them one by one.
#include <algorithm>

#include "console/cpu.h"
#include "console/ppu_groups.h"
#include "console/ppu_hardware_steps.h"

namespace NES {

// The frame ends a dot early in an odd frame with rendering on (decided at
// dot 338 of the pre-render line, from then on known).
uint64_t PPU::next_event_hardware() {
    const uint64_t event = next_event();
    if (event == 0) return 0;
    constexpr int here_last = 261 * 341 + 338; // the deciding dot
    const int here = scanline * 341 + dot;
    const bool short_frame = here <= here_last ? (frames & 1) && (mask() & 0x18) : skip_last_dot;
    // The frame end is the soonest event when nothing else comes between
    // (the board's points and the NMI edges lie elsewhere or earlier).
    const uint64_t frame_end = cycles + uint64_t(262 * 341 - here);
    const uint64_t irq = next_a12_irq();
    if (short_frame && event == frame_end) return std::min(event - 1, irq);
    return std::min(event, irq);
}

// The soonest dot at which a board clocked by A12 could raise its IRQ. While
// rendering, a rise counts only after A12 was low for a while (the board's
// filter): with 8x8 sprites that happens at most once per line and twice on
// the pre-render line (at its first background fetch after the vertical
// blank, and after its sprite fetches), so counted rises are at least 320
// dots apart; with 8x16 sprites, whose tiles choose their table one by one,
// at least a pattern fetch (4 dots high) and the filter's 10 dots low. With
// rendering off, A12 follows v, which only the CPU moves.
uint64_t PPU::next_a12_irq() const {
    if (board_clock != Mapper::Clock::a12 || !(mask() & 0x18)) return Mapper::NO_IRQ;
    const uint64_t rises = mapper->a12_rises_to_irq();
    if (rises == Mapper::NO_IRQ) return Mapper::NO_IRQ;
    const uint64_t apart = (*registers[0] & 0x20) ? 14 : 320;
    return cycles + (rises - 1) * apart;
}

// Dot by dot, for a board whose clock must see every dot.
bool PPU::run_dots_hardware(uint64_t target) {
    while (cycles < target) {
        const uint64_t before = frames;
        cycle_hardware();
        if (frames != before) return true;
    }
    return false;
}

bool PPU::run_until_hardware(uint64_t target) {
    find_board_clock();
    if (board_clock == Mapper::Clock::every_dot) return run_dots_hardware(target);
    rendering = (mask() & 0x18) != 0;
    // A board counting dots takes all of them at once when the PPU stops.
    const uint64_t start = cycles;
    auto count_board_dots = [this, start] {
        if (board_clock == Mapper::Clock::dots) mapper->count_dots(cpu, uint32_t(cycles - start));
    };
    while (cycles < target) {
        const int n = span_length_hardware(target - cycles);
        const int from = dot;
        run_span_hardware(n);
        cycles += uint64_t(n);
        // A line counter steps when the dot becomes 256, while rendering
        // outside vertical blank (as run_until steps it).
        if (board_clock == Mapper::Clock::scanline && from <= 255 && dot > 255 && rendering &&
            !in_vblank)
            mapper->scanline_clock(cpu);
        if (dot == 341 && next_line()) {
            count_board_dots();
            return true;
        }
    }
    count_board_dots();
    return false;
}

// Dots to run in the next span, at most `budget`: up to the end of the
// line; on a drawn line dot 0, dots 1..256 and dots 257..340 apart; on the
// pre-render line dots 339 and 340 apart (the skipped dot).
int PPU::span_length_hardware(uint64_t budget) const {
    int end;
    if (post_render && scanline != 261)
        end = 341;
    else if (post_render)
        end = dot <= 338 ? 339 : dot + 1;
    else if (dot == 0)
        end = 1;
    else
        end = dot <= 256 ? 257 : 341;
    const int n = end - dot;
    return uint64_t(n) > budget ? int(budget) : n;
}

// `n` dots of one line from `dot` on, as span_length_hardware cut them:
// what cycle_hardware does at each of them.
void PPU::run_span_hardware(int n) {
    if (!post_render && dot >= 1 && dot <= 256) {
        visible_dots_hardware(n);
        return;
    }
    const int end = dot + n;
    // Whether the span holds dots first..last.
    auto holds = [this, end](int first, int last) { return dot <= last && end > first; };
    if (!post_render) {
        if (rendering && holds(257, 320)) {
            oam_addr = 0; // held at 0 through the sprite pattern fetches
            if (holds(257, 257)) {
                copy_horizontal_scroll();
                hand_over_sprites_hardware();
            }
        }
    } else {
        if (holds(1, 1)) {
            vblank_edge();
            if (scanline == 261) reset_lock = false;
        }
        if (scanline == 261) {
            if (rendering) {
                if (holds(280, 304)) copy_vertical_scroll();
                if (holds(257, 320)) oam_addr = 0;
                if (holds(257, 257)) {
                    copy_horizontal_scroll();
                    line_sprite_count = 0;
                }
            }
            if (holds(338, 338)) skip_last_dot = rendering && (frames & 1);
        }
    }
    dot = end;
    // The skipped dot: after dot 339 of the short pre-render line, the
    // line ends.
    if (scanline == 261 && dot == 340 && skip_last_dot) dot = 341;
}

// `n` dots of the drawn part of a visible line, from `dot` (1..256).
void PPU::visible_dots_hardware(int n) {
    if (!rendering) {
        idle_dots_hardware(n);
        return;
    }
    const int end = dot + n;
    evaluate_hardware(dot, end);
    update_colour_table();
    const uint16_t nt_keep = nametable_mask();
    while (dot < end) {
        // Eight pixels at once: a whole group of dots 8k+1..8k+8 inside the
        // span; other dots one at a time.
        if (((dot - 1) & 7) == 0 && end - dot >= 8) {
            draw_groups_hardware((end - dot) / 8, nt_keep);
            continue;
        }
        visible_dot_hardware();
        dot++;
    }
}

// `n` drawn dots with rendering off: every pixel is the colour
// backdrop_hardware finds (v does not move), nothing is fetched but the
// tile the column counter wraps into, and the sprite countdown goes on.
void PPU::idle_dots_hardware(int n) {
    count_down_sprites<false>(line_sprite_count, n, nullptr);
    const uint8_t k = backdrop_hardware();
    uint8_t *seen = &frame_indices[scanline][dot - 1];
    uint8_t(*rgb)[3] = &frame[scanline][dot - 1];
    int j = 0;
    for (; j + 8 <= n; j += 8)
        paint_eight(seen + j, rgb + j, k * 0x0101010101010101ull);
    for (; j < n; j++)
        paint_pixel(seen[j], rgb[j], k);
    advance_tile_pixel(n);
    dot += n;
}

// The sprite pixels of the group of dots first..first+7 over its
// background row: for each pixel the lowest drawn slot with an opaque
// pixel, laid over by draw_pixel_hardware's rules.
void PPU::overlay_sprites_hardware(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                                   uint64_t &row, int first) {
    const bool background_shown = background_shown_hardware(mask(), first == 1);
    uint8_t low[8], high[8];
    for (int i = 0; i < line_sprite_count; i++)
        if ((drawn >> i) & 1) sprite_row(i, low[i], high[i]);
    for (int j = 0; j < 8; j++) {
        uint8_t p = 0;
        const int slot = front_slot_in_group(bits, drawn, low, high, j, p);
        if (slot < 0) continue;
        const uint8_t attr = line_sprites[slot * 4 + 2];
        const uint8_t bg = background_shown ? uint8_t((indices >> (8 * j)) & 3) : 0;
        if (sprite_shows_hardware(slot, p, attr, bg, first + j)) {
            const uint64_t k = sprite_colour(p, attr);
            row = (row & ~(uint64_t(0xFF) << (8 * j))) | k << (8 * j);
        }
    }
}

// `count` whole groups of dots from `dot` on (draw_groups_with), as
// visible_dot_hardware draws them: with the hardware's sprite rules.
template <bool Shuffle>
inline __attribute__((always_inline)) void PPU::draw_groups_hardware_as(int count,
                                                                        uint16_t nt_keep) {
    const uint8_t m = mask();
    draw_groups_with<Shuffle>(count, nt_keep,
                              [this, m](const uint8_t(&bits)[8][8], uint8_t drawn, uint64_t indices,
                                        uint64_t &row, int first) {
                                  if (sprites_shown_hardware(m, first == 1))
                                      overlay_sprites_hardware(bits, drawn, indices, row, first);
                              });
}

__attribute__((target("ssse3"))) void PPU::draw_groups_hardware_ssse3(int count, uint16_t nt_keep) {
    draw_groups_hardware_as<true>(count, nt_keep);
}

void PPU::draw_groups_hardware(int count, uint16_t nt_keep) {
    if (HAVE_SSSE3)
        draw_groups_hardware_ssse3(count, nt_keep);
    else
        draw_groups_hardware_as<false>(count, nt_keep);
}

} // namespace NES
