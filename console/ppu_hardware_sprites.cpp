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

#include "console/ppu_steps.h"

namespace NES {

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

// Dots from..to-1 (within 1-256) of a visible line with rendering on, as
// that many calls of evaluate_dot_hardware: the clearing dot by dot, the
// search a read and its action at a time.
void PPU::evaluate_hardware(int from, int to) {
    int d = from;
    for (; d < to && d <= 64; d++)
        clear_secondary_oam_dot(d);
    if (d < to && !(d & 1)) {
        evaluate_oam_byte(); // the read of the pair came before the span
        d++;
    }
    for (; d + 1 < to; d += 2) {
        read_oam_for_evaluation();
        evaluate_oam_byte();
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
