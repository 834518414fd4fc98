// The hardware profile's pixel rules, for its per-dot reference
// (ppu_hardware.cpp) and its span path (ppu_hardware_span.cpp, which takes
// the layers' visibility from here and restates the sprite's rules below
// for eight pixels at once, checked against the reference by the span
// tests).
#pragma once

#include "console/ppu_steps.h"

namespace NES {

// Whether the background shows at a column: PPUMASK bit 3, and in the left
// eight columns bit 1 as well. Where it does not, its pixels are
// transparent, for the sprite 0 hit too.
inline bool background_shown_hardware(uint8_t mask, bool left) {
    return (mask & 0x08) && (!left || (mask & 0x02));
}

// The same for the sprites: PPUMASK bit 4, and in the left columns bit 2.
inline bool sprites_shown_hardware(uint8_t mask, bool left) {
    return (mask & 0x10) && (!left || (mask & 0x04));
}

// The front sprite pixel `pixel` of slot `slot` (-1: none) with attribute
// byte `attr`, over the background pixel value `background` (0 where
// hidden), at dot `at_dot`: sets the sprite 0 hit (an opaque pixel of
// sprite 0 over an opaque background pixel, never at column 255) and tells
// whether the sprite's colour is the one shown (opaque, and in front of the
// background or over a transparent one). overlay_sprites_hardware applies
// the same rules to a group.
inline bool PPU::sprite_shows_hardware(int slot, uint8_t pixel, uint8_t attr, uint8_t background,
                                       int at_dot) {
    if (slot == 0 && sprite0_line && background != 0 && at_dot != 256) status() |= 0x40;
    return pixel != 0 && (background == 0 || !(attr & 0x20));
}

// The colour of an opaque sprite pixel, from the sprite palettes.
inline uint8_t PPU::sprite_colour(uint8_t pixel, uint8_t attr) const {
    return memory[0x3F10 + 4 * (attr & 3) + pixel] & 0x3F;
}

} // namespace NES
