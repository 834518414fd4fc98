// The span driver of both profiles' PPUs: `run_spans` gives the same
// result as calling the profile's per-dot step once per dot, a span of dots
// at a time. Each profile's source instantiates it with its policy
// (ppu_profiles.h): the standard profile's in ppu_span.cpp, the hardware
// profile's in ppu_hardware_span.cpp, where the profile's own steps are, so
// that the loops inline them.
//
// It relies on one fact: everything the picture depends on (PPUCTRL,
// PPUMASK, video memory, OAM, palette, the arrangement) changes only between
// two catch-ups, never while the PPU catches up. So per-dot tests of those
// registers are made once per span, dots where the PPU does nothing but
// count are skipped in one step, and eight pixels of background are drawn at
// a time (ppu_groups.h). Every rule is the per-dot one; only the grouping of
// dots is this file's. The board's clock sees every dot as before: a board
// that says how its clock treats the dots is stepped only at the dots that
// matter (a line counter) or once for all the dots run (a dot timer), with
// the same results; a board that needs every dot gets them one by one.
#pragma once

#include "console/cpu.h"
#include "console/ppu_groups.h"
#include "console/ppu_profiles.h"

namespace NES {

template <class Profile> bool PPU::run_spans(uint64_t target) {
    find_board_clock();
    if (board_clock <= Mapper::Clock::fetches) return run_dot_by_dot<Profile>(target);
    rendering = (mask() & 0x18) != 0;
    const int line_dot = board_clock == Mapper::Clock::scanline ? mapper->line_dot : 0;
    // A board counting dots takes all of them at once when the PPU stops:
    // nothing looks at it in between.
    const uint64_t start = cycles;
    auto count_board_dots = [this, start] {
        if (board_clock == Mapper::Clock::dots) mapper->count_dots(cpu, uint32_t(cycles - start));
    };
    while (cycles < target) {
        const int n = span_length<Profile>(target - cycles);
        const int from = dot;
        run_span<Profile>(n);
        cycles += uint64_t(n);
        // A board's line step, at the end of the span that passed its dot.
        if (board_clock == Mapper::Clock::scanline && from < line_dot && dot >= line_dot)
            mapper->line_clock(mapper_context);
        if (dot == 341 && next_line()) {
            count_board_dots();
            return true;
        }
    }
    count_board_dots();
    return false;
}

// Dot by dot, for a board whose clock must see every dot; one that watches
// the pattern fetches takes the spans where they change nothing. Out of
// line: the span loop above stays as it is for every other board.
template <class Profile> __attribute__((noinline)) bool PPU::run_dot_by_dot(uint64_t target) {
    while (cycles < target) {
        bool ended = false;
        if (board_clock == Mapper::Clock::fetches &&
            run_unwatched_span<Profile>(target - cycles, ended)) {
            if (ended) return true;
            continue;
        }
        const uint64_t before = frames;
        Profile::dot(*this);
        if (frames != before) return true;
    }
    return false;
}

// For a board that watches the pattern fetches: the next span, up to the
// first dot whose told fetch would change the board (that dot is left to
// the per-dot step: false when it is the next one). The fetches the span
// passes change nothing; the sprites' are told after the span that hands
// them over (nothing reads a pattern between dot 257 and the next line).
// `ended`: the span completed a frame.
template <class Profile> bool PPU::run_unwatched_span(uint64_t budget, bool &ended) {
    rendering = (mask() & 0x18) != 0;
    int n = span_length<Profile>(budget);
    if (!post_render && rendering && dot >= 1 && dot <= 256) n = unchanging_dots(n);
    if (n == 0) return false;
    const bool hands_over = !post_render && rendering && dot <= 257 && dot + n > 257;
    run_span<Profile>(n);
    cycles += uint64_t(n);
    if (hands_over) tell_sprite_fetches();
    ended = dot == 341 && next_line();
    return true;
}

// Dots to run in the next span, at most `budget`: up to the end of the line,
// on a drawn line dot 0, dots 1..256 and dots 257..340 apart, and where the
// pre-render line may lose its last dot, dots 339 and 340 apart.
template <class Profile> int PPU::span_length(uint64_t budget) const {
    int end;
    if (post_render && !(Profile::short_frame && scanline == 261))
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

// `n` dots of one line from `dot` on, as span_length cut them.
template <class Profile> void PPU::run_span(int n) {
    if (!post_render && dot >= 1 && dot <= 256) {
        if (rendering)
            visible_dots<Profile>(n);
        else
            idle_dots<Profile>(n);
    } else
        Profile::blank_dots(*this, n);
}

// `n` drawn dots with rendering off: every pixel is the profile's backdrop
// (v does not move), nothing is fetched but the tile the column counter
// wraps into, and the sprite countdown goes on.
template <class Profile> void PPU::idle_dots(int n) {
    count_down_sprites<false>(line_sprite_count, n, nullptr);
    const Output out = Profile::output(*this, dot - 1);
    const uint8_t k = uint8_t(Profile::backdrop(*this) & out.keep);
    uint8_t *seen = &frame_indices[scanline][dot - 1];
    uint8_t(*rgb)[3] = &frame[scanline][dot - 1];
    int j = 0;
    if constexpr (Profile::fixed_output) {
        // Long spans in whole groups of eight, as the drawn groups are
        // painted. (The hardware profile keeps painting group by group:
        // there the buffer cost more than it saved.)
        if (n >= 32) {
            const int groups = n / 8;
            uint8_t backdrop[256];
            std::memset(backdrop, k, size_t(8 * groups));
            paint_groups(seen, rgb, backdrop, groups, out.words);
            j = 8 * groups;
        }
        for (; j + 8 <= n; j += 8)
            paint_eight(seen + j, rgb + j, k * 0x0101010101010101ull);
        for (; j < n; j++)
            paint_pixel(seen[j], rgb[j], k);
    } else {
        // Forced or not, decided once for the span's groups.
        const uint64_t eight = k * 0x0101010101010101ull;
        if (out.force)
            for (; j + 8 <= n; j += 8)
                paint_eight<true>(seen + j, rgb + j, eight, out.words, true);
        else
            for (; j + 8 <= n; j += 8)
                paint_eight(seen + j, rgb + j, eight, out.words);
        for (; j < n; j++)
            paint_pixel(seen[j], rgb[j], k, out);
    }
    advance_tile_pixel(n);
    dot += n;
}

// `n` dots of the drawn part of a visible line with rendering on, from
// `dot` (1..256); the caller advances `cycles` and handles the line's end.
template <class Profile> void PPU::visible_dots(int n) {
    const int end = dot + n;
    // Sprite evaluation neither reads nor changes what the drawing uses, so
    // the span's share of it runs first, in one go.
    Profile::evaluate(*this, dot, end);
    update_colour_table();
    const Output out = Profile::output(*this, dot - 1);
    while (dot < end) {
        // Eight pixels at once: a whole group of dots 8k+1..8k+8 inside the
        // span; other dots one at a time.
        if (((dot - 1) & 7) == 0 && end - dot >= 8) {
            draw_groups<Profile>((end - dot) / 8, nametable_mask(), out);
            continue;
        }
        visible_dot<Profile>(true, out);
        dot++;
    }
}

// `count` whole groups of dots from `dot` on (draw_groups_with), with the
// profile's sprites over them; a compilation for SSSE3, with the colour
// shuffle inlined, where the processor has it.
template <class Profile, bool Shuffle>
inline __attribute__((always_inline)) void PPU::draw_groups_as(int count, uint16_t nt_keep,
                                                               Output out) {
    // (A profile whose colours are fixed gives them here, where they are
    // constants of the code.)
    if constexpr (Profile::fixed_output) out = Profile::output(*this, dot - 1);
    draw_groups_with<Shuffle, !Profile::fixed_output>(count, nt_keep, out,
                                                      Profile::template overlay<Shuffle>(*this));
}

// (Flattened, so that the shuffles of the helpers, compiled for SSSE3 on
// their own, are inlined here too.)
template <class Profile>
__attribute__((target("ssse3"), flatten)) void PPU::draw_groups_ssse3(int count, uint16_t nt_keep,
                                                                      Output out) {
    draw_groups_as<Profile, true>(count, nt_keep, out);
}

template <class Profile>
__attribute__((noinline)) void PPU::draw_groups_plain(int count, uint16_t nt_keep, Output out) {
    draw_groups_as<Profile, false>(count, nt_keep, out);
}

// The choice of compilation, in the caller; the drawing out of line.
template <class Profile>
inline __attribute__((always_inline)) void PPU::draw_groups(int count, uint16_t nt_keep,
                                                            Output out) {
    if (HAVE_SSSE3)
        draw_groups_ssse3<Profile>(count, nt_keep, out);
    else
        draw_groups_plain<Profile>(count, nt_keep, out);
}

} // namespace NES
