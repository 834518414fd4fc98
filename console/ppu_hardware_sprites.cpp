// The hardware profile's sprite evaluation: the search for the next line's
// sprites as the chip runs it, one dot at a time (the reference) and over a
// span of dots (the same steps, in a loop).
//
// Dots 1-64: secondary OAM is filled with $FF, one byte per even dot; the
// OAM reads of the odd dots return $FF.
// Dots 65-256: odd dots read OAM byte m of entry n (eval_index = 4n,
// eval_byte = m) onto the internal bus, even dots act on it:
//   - fewer than eight found: the byte is written to the open slot of
//     secondary OAM. A Y byte (m = 0) out of range of this line moves on to
//     the next entry; in range, the entry's other three bytes follow, and
//     the slot is filled.
//   - eight found: secondary OAM takes no more writes. A byte in range sets
//     the overflow flag and ends the search; out of range, n and m both
//     advance (m wrapping without a carry into n), so that the search takes
//     the tile, attribute and X bytes of the following entries for Y.
//   - after entry 63 (n back to 0) or the overflow, n keeps advancing and
//     nothing is found.
//
// The evaluation neither reads nor changes what the drawing uses, and the
// CPU sees its work only through $2002 (the overflow flag), $2004 (the bus)
// and the next line's sprites, all after a catch-up to the exact dot; so a
// span's share of it may run in one go, before the span's pixels.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/ppu_steps.h"

namespace NES {

namespace {
// No entries_in_range known: test the entries one by one.
constexpr uint64_t UNKNOWN_RANGE = ~uint64_t(0);
// The pairs from which a span finds the mask of entries in range.
constexpr int LONG_SEARCH = 24;
} // namespace

// Dot `at_dot` (1-64): one byte of secondary OAM cleared on even dots, and
// at dot 64 the search set up for entry 0.
inline void PPU::clear_secondary_oam_dot(int at_dot) {
    oam_bus = 0xFF;
    if (!(at_dot & 1)) secondary_oam[(at_dot >> 1) - 1] = 0xFF;
    if (at_dot == 64) {
        eval_index = eval_byte = eval_count = 0;
        eval_done = sprite0_next = false;
    }
}

// An odd dot of 65-255: the OAM byte the search is at onto the bus.
inline void PPU::read_oam_for_evaluation() { oam_bus = oam[uint8_t(eval_index + eval_byte)]; }

// An even dot of 66-256: the search acts on the byte it read.
inline __attribute__((always_inline)) void PPU::evaluate_oam_byte() {
    auto next_entry = [this] {
        eval_index = uint8_t(eval_index + 4);
        if (eval_index == 0) {
            eval_done = true;
            eval_byte = 0;
        }
    };
    if (eval_done) {
        next_entry();
        return;
    }
    const int y = scanline - oam_bus;
    const bool in_range = y >= 0 && y < sprite_height();
    if (eval_count < 8) {
        secondary_oam[eval_count * 4 + eval_byte] = oam_bus;
        if (eval_byte == 0) {
            if (!in_range) {
                next_entry();
                return;
            }
            if (eval_index == 0) sprite0_next = true;
        }
        if (++eval_byte == 4) {
            eval_byte = 0;
            eval_count++;
            next_entry();
        }
    } else if (in_range) {
        status() |= 0x20;
        eval_done = true;
        eval_byte = 0;
    } else {
        eval_byte = (eval_byte + 1) & 3;
        next_entry();
    }
}

// One dot of a visible line with rendering on.
void PPU::evaluate_dot_hardware() {
    if (dot <= 64)
        clear_secondary_oam_dot(dot);
    else if (dot & 1)
        read_oam_for_evaluation();
    else
        evaluate_oam_byte();
}

// Dots from..to-1 of 1-64: the clearing, at once. The even dots among them
// clear their bytes of secondary OAM.
inline void PPU::clear_secondary_oam(int from, int to) {
    oam_bus = 0xFF;
    const int first = (from + 1) >> 1, last = (to - 1) >> 1; // halves of the even dots
    if (last >= first) std::memset(&secondary_oam[first - 1], 0xFF, size_t(last - first + 1));
    if (to > 64) clear_secondary_oam_dot(64); // sets the search up for entry 0
}

// The OAM entries whose Y byte is in range of this line, one bit each
// (entry n in bit n), as the search's test of a Y byte finds them.
inline uint64_t PPU::entries_in_range() const {
    uint64_t in = 0;
#if defined(__SSE2__)
    // Four entries a load: each Y the low byte of a 32-bit lane.
    const __m128i line = _mm_set1_epi32(scanline), low = _mm_set1_epi32(0xFF);
    const __m128i below = _mm_set1_epi32(-1), height = _mm_set1_epi32(sprite_height());
    for (int j = 0; j < 16; j++) {
        const __m128i y =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&oam[16 * j])), low);
        const __m128i dy = _mm_sub_epi32(line, y);
        const __m128i hit = _mm_and_si128(_mm_cmpgt_epi32(dy, below), _mm_cmplt_epi32(dy, height));
        in |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(hit))) << (4 * j);
    }
#else
    const unsigned h = unsigned(sprite_height());
    for (int i = 0; i < 64; i++)
        in |= uint64_t(unsigned(scanline - oam[4 * i]) < h) << i;
#endif
    return in;
}

// pass_entries_out_of_range for a short span, testing the Y bytes as it
// goes (cheaper than finding the mask for a few pairs).
inline int PPU::pass_entries_one_by_one(int pairs) {
    const int h = sprite_height();
    int taken = 0;
    uint8_t index = eval_index, y = 0;
    while (taken < pairs) {
        const uint8_t next = oam[index];
        const int dy = scanline - next;
        if (dy >= 0 && dy < h) break;
        y = next;
        taken++;
        index = uint8_t(index + 4);
        if (index == 0) break;
    }
    if (taken == 0) return 0;
    oam_bus = y;
    secondary_oam[eval_count * 4] = y;
    eval_index = index;
    if (index == 0) eval_done = true; // eval_byte is 0 already
    return taken;
}

// `pairs` reads and actions from the search's position on, while they only
// pass over entries whose Y is out of range (`in_range`: entries_in_range,
// or UNKNOWN_RANGE for a short span)
// with fewer than eight sprites found: each pair writes the Y it read into
// the open slot (so the last one stays there and on the bus). Stops at an
// entry in range and at the end of OAM; returns the pairs taken.
inline int PPU::pass_entries_out_of_range(int pairs, uint64_t in_range) {
    if (eval_done || eval_count == 8 || eval_byte != 0) return 0;
    if (in_range == UNKNOWN_RANGE) return pass_entries_one_by_one(pairs);
    const int first = eval_index >> 2;
    const uint64_t ahead = in_range >> first; // entry `first` in bit 0
    const int out = ahead != 0 ? __builtin_ctzll(ahead) : 64 - first;
    const int taken = out < pairs ? out : pairs;
    if (taken == 0) return 0;
    const uint8_t y = oam[4 * (first + taken - 1)];
    oam_bus = y;
    secondary_oam[eval_count * 4] = y;
    eval_index = uint8_t(eval_index + 4 * taken);
    if (eval_index == 0) eval_done = true; // eval_byte is 0 already
    return taken;
}

// `pairs` reads and actions after the search has ended: the index moves an
// entry per pair, the byte offset falls to 0 as the index wraps, and the
// bus holds the last byte read.
inline void PPU::walk_after_search(int pairs) {
    const int to_wrap = (256 - eval_index) >> 2; // pairs until the index is 0 again
    const uint8_t last = uint8_t(eval_index + 4 * (pairs - 1));
    oam_bus = oam[uint8_t(last + (to_wrap < pairs ? 0 : eval_byte))];
    if (to_wrap <= pairs) eval_byte = 0;
    eval_index = uint8_t(eval_index + 4 * pairs);
}

// Dots from..to-1 (within 1-256) of a visible line with rendering on, as
// that many calls of evaluate_dot_hardware: the clearing at once, the
// search a read and its action at a time, with the runs of entries out of
// range and the walk after the search's end taken in one step each.
void PPU::evaluate_hardware(int from, int to) {
    int d = from;
    if (d <= 64) {
        const int stop = to < 65 ? to : 65;
        clear_secondary_oam(d, stop);
        d = stop;
    }
    if (d < to && !(d & 1)) {
        evaluate_oam_byte(); // the read of the pair came before the span
        d++;
    }
    // (Found once for the span: OAM does not change while the PPU catches
    // up.)
    // A mask of all 64 entries pays only for a long span.
    const uint64_t in_range =
        to - d >= 2 * LONG_SEARCH && !eval_done ? entries_in_range() : UNKNOWN_RANGE;
    while (d + 1 < to) {
        const int pairs = (to - d) >> 1;
        if (eval_done) {
            walk_after_search(pairs);
            d += 2 * pairs;
            break;
        }
        const int passed = pass_entries_out_of_range(pairs, in_range);
        if (passed > 0) {
            d += 2 * passed;
            continue;
        }
        read_oam_for_evaluation();
        evaluate_oam_byte();
        d += 2;
    }
    if (d < to) read_oam_for_evaluation(); // its action comes after the span
}

// Dot 257 of a visible line: the sprites found become the next line's.
// Secondary OAM holds their Y as OAM does; the drawing keeps Y + 1.
void PPU::hand_over_sprites_hardware() {
    for (int i = 0; i < eval_count; i++) {
        std::memcpy(&line_sprites[i * 4], &secondary_oam[i * 4], 4);
        line_sprites[i * 4] = uint8_t(secondary_oam[i * 4] + 1);
        sprite_x[i] = secondary_oam[i * 4 + 3];
        sprite_shift[i] = 7;
    }
    sprite_active = 0;
    sprite0_line = sprite0_next;
    line_sprite_count = int8_t(eval_count);
}

} // namespace NES
