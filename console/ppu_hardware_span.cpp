// The hardware profile's PPU a span of dots at a time: its policy's steps
// for the span driver (ppu_spans.h), the odd frame's short pre-render line,
// the soonest IRQ of a board clocked by A12, and the hardware's sprite rules
// over a group of eight pixels (ppu_hardware_steps.h).
#include <algorithm>

#include "console/ppu_spans.h"

namespace NES {

bool PPU::run_until_hardware(uint64_t target) { return run_spans<Hardware>(target); }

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

// `n` dots outside dots 1-256 of a line, as span_length cut them: what
// cycle_hardware does at each of them.
void PPU::blank_dots_hardware(int n) {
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

// The sprite pixels of the group of dots first..first+7 over its
// background row: for each pixel the lowest drawn slot with an opaque
// pixel (front_sprite_pixels), laid over by pixel_colour_hardware's rules
// (sprite_shows_hardware and sprite_colour, here for eight pixels at a
// time).
template <bool Shuffle>
inline __attribute__((always_inline)) void
PPU::overlay_sprites_hardware(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                              uint64_t &row, int first) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    uint64_t taken;
    const uint64_t front = front_sprite_pixels<Shuffle>(bits, drawn, taken);
    if (taken == 0) return;
    // The background's opaque pixels where it shows (transparent where it
    // does not, for the hit too).
    const uint64_t background = background_shown_hardware(mask(), first == 1)
                                    ? nonzero_pixels(indices & 0x0303030303030303ull)
                                    : 0;
    // The sprite 0 hit: never at column 255 (dot 256, the last pixel of
    // the line's last group).
    uint64_t hits = front & background & 0x4040404040404040ull;
    if (first == 249) hits &= 0x00FFFFFFFFFFFFFFull;
    if (hits) status() |= 0x40;
    const uint64_t behind = ((front >> 7) & ONES) * 0xFF;
    const uint64_t shown = taken & ~(background & behind);
    row = (row & ~shown) | (sprite_colours<Shuffle>(front) & shown);
}

} // namespace NES
