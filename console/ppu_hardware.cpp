// The hardware profile's PPU: where the real chip behaves otherwise than the
// model of ppu_dot.cpp, one dot at a time (its span path, which must end
// where these dots end, is ppu_hardware_span.cpp).
//
// - Sprite evaluation runs dot by dot as the chip runs it (dots 1-64 clear
//   secondary OAM, 65-256 walk OAM, one read on odd dots and one write on
//   even dots), with the overflow search's bug and the internal data bus
//   that $2004 returns; it runs whenever either layer is shown
//   (ppu_hardware_sprites.cpp).
// - Sprite 0 hit ignores column 255, the left eight columns when either
//   clip bit hides them, and transparent background pixels.
// - The pre-render line of every other frame is one dot shorter while
//   rendering is on.
// - With rendering off the backdrop is the palette entry v points at, when
//   v is inside the palette.
// - Greyscale and colour emphasis (PPUMASK bits 0 and 5-7) change the
//   colours drawn.
// - The register side: the I/O latch (open bus) and its decay, the read of
//   $2002 racing the vertical-blank flag, palette reads through $2007 and
//   the reset button's lock.
#include <cstring>

#include "console/ppu_profiles.h"

namespace NES {

// ---------------------------------------------------------------------------
// One dot: the reference of the span path (ppu_hardware_span.cpp)

void PPU::cycle_hardware() {
    rendering = (mask() & 0x18) != 0;

    if (!post_render) {
        const uint16_t v_before = v;
        if (rendering && dot >= 1 && dot <= 256) evaluate_dot_hardware();
        if (dot >= 1 && dot <= 256) {
            if (board_fetches_tiles())
                visible_dot<Hardware, true>(false, output_hardware(dot - 1));
            else
                visible_dot<Hardware>(false, output_hardware(dot - 1));
        } else if (dot >= 257 && dot <= 320 && rendering) {
            // OAMADDR is held at 0 through the sprite pattern fetches.
            oam_addr = 0;
            if (dot == 257) {
                copy_horizontal_scroll();
                hand_over_sprites_hardware();
            }
        }
        if (rendering && watches_fetches()) tell_fetches(v_before);
    } else if (dot == 1) {
        vblank_edge();
        // The pre-render line ends the vertical blank, and with it the lock
        // that the reset button put on the registers.
        if (scanline == 261) reset_lock = false;
    } else if (scanline == 261 && rendering) {
        if (dot >= 280 && dot <= 304) copy_vertical_scroll();
        if (dot >= 257 && dot <= 320) oam_addr = 0;
        // The first line's horizontal scroll comes from t here, as on every
        // line. Evaluation does not run on the pre-render line, so that line
        // has no sprites.
        if (dot == 257) {
            copy_horizontal_scroll();
            line_sprite_count = 0;
        }
    }

    cycles++;
    // Odd frames leave out the pre-render line's last dot when rendering is
    // on at dot 338, where the PPU decides it: after dot 339 the next is
    // dot 0 of line 0.
    if (scanline == 261 && dot == 338) skip_last_dot = rendering && (frames & 1);
    if (scanline == 261 && dot == 339 && skip_last_dot) dot = 340;
    if (++dot == 341) next_line();
    if (mapper != nullptr) mapper->clock(mapper_context);
}

// With rendering off the PPU shows the palette entry its address bus is on:
// the entry v points at when v is inside the palette ($3F00-$3FFF; a
// program that writes the palette with rendering off shows its colours
// while it does), and the backdrop $3F00 otherwise.
uint8_t PPU::backdrop_hardware() const {
    const uint16_t a = v & 0x3FFF;
    return uint8_t(memory[a >= 0x3F00 ? map_memory_hardware(a) : 0x3F00] & 0x3F);
}

// The colour index of the pixel at column dot - 1. A layer hidden by its
// PPUMASK bit, or in the left eight columns by its clip bit, is
// transparent there: it neither shows nor takes part in the sprite 0 hit.
uint8_t PPU::pixel_colour_hardware() {
    const uint8_t m = mask();
    const bool left = dot <= 8;
    const uint8_t bg = background_shown_hardware(m, left) ? background_pixel() : 0;

    uint8_t sp = 0, sp_attr = 0;
    const int sp_slot =
        sprites_shown_hardware(m, left) && sprite_active ? front_sprite(sp, sp_attr) : -1;

    uint8_t colour;
    if (sprite_shows_hardware(sp_slot, sp, sp_attr, bg, dot)) {
        colour = sprite_colour(sp, sp_attr);
    } else if (bg != 0) {
        const uint8_t palette = attribute_palette(memory, nt_addr, attr_addr, nametable_mask());
        colour = memory[0x3F00 + 4 * palette + bg] & 0x3F;
    } else {
        colour = memory[0x3F00] & 0x3F;
    }
    return colour;
}

// ---------------------------------------------------------------------------
// Greyscale and colour emphasis

// The 64 colours under each of the 8 emphasis settings, four bytes a colour
// (as RGB_WORDS), by PPUMASK >> 5. The console emphasises a colour by
// lowering the video signal during the part of the colour cycle that lies
// away from the emphasised hue: in RGB, each of bits 5, 6 and 7 (red, green,
// blue) dims the two other primaries to about 0.816 of their level, and a
// primary dimmed by two bits to 0.816 x 0.816 (about 0.666), rounded once.
// Each setting thus has colours of its own; with all three bits set every
// primary is dimmed by two, and the picture darkens evenly.
struct EmphasisWords {
    uint32_t words[8][64];
    EmphasisWords() : words() {
        for (unsigned e = 0; e < 8; e++)
            for (int k = 0; k < 64; k++) {
                uint8_t rgb[4] = {};
                for (unsigned c = 0; c < 3; c++) {
                    // The other primaries' bits that are set: none, one or two.
                    const int dims = __builtin_popcount(e & ~(1u << c));
                    const uint32_t level = NTSC_TO_RGB[k * 3 + c];
                    rgb[c] = uint8_t(dims == 0   ? level
                                     : dims == 1 ? (level * 816 + 500) / 1000
                                                 : (level * 816 * 816 + 500000) / 1000000);
                }
                std::memcpy(&words[e][k], rgb, 4);
            }
    }
};
static const EmphasisWords EMPHASIS_WORDS;

PPU::Output PPU::output_hardware(int column) {
    const uint8_t m = mask();
    const uint8_t e = uint8_t(m >> 5);
    uint8_t &painted = line_emphasis[scanline];
    bool force = false;
    if (painted != e) {
        if (column == 0) {
            // A new frame's line: painted in e throughout the last time,
            // it is painted as usual from now on; otherwise every pixel.
            force = painted != (e | LINE_FORCED);
            painted = uint8_t(force ? e | LINE_FORCED : e);
        } else if ((painted & 7) != e || !(painted & LINE_FORCED)) {
            // The emphasis changed mid-line: every pixel from here on,
            // the line's first part being of another emphasis.
            force = true;
            painted = uint8_t(e | LINE_FORCED | LINE_MIXED);
        } else {
            force = true; // the rest of a line painted in e from a change on
        }
    }
    // Greyscale keeps bits 4-5 of the index: the grey of its brightness
    // ($00, $10, $20 or $30).
    return {EMPHASIS_WORDS.words[e], uint8_t((m & 1) ? 0x30 : 0xFF), force};
}

void PPU::forget_line_emphasis() { std::memset(line_emphasis, LINE_UNKNOWN, sizeof line_emphasis); }

// ---------------------------------------------------------------------------
// The I/O latch

uint8_t PPU::open_bus() {
    for (int b = 0; b < 8; b++)
        if (((io_latch >> b) & 1) && cycles - latch_set_at[b] >= LATCH_DECAY_DOTS)
            io_latch = uint8_t(io_latch & ~(1 << b));
    return io_latch;
}

// The bits `bits` of the latch take those of `value`; each 1 among them is
// fresh from now on.
void PPU::drive_latch(uint8_t value, uint8_t bits) {
    open_bus();
    io_latch = uint8_t((io_latch & ~bits) | (value & bits));
    for (int b = 0; b < 8; b++)
        if ((bits & value) >> b & 1) latch_set_at[b] = cycles;
}

// ---------------------------------------------------------------------------
// Video memory and registers

uint16_t PPU::map_memory_hardware(uint16_t a) const {
    a &= 0x3FFF;
    if (a >= 0x3F00) {
        a = uint16_t(0x3F00 | (a & 0x1F));
        // The sprite palettes' entry 0 is the background palettes' one.
        return (a & 0x03) == 0 ? uint16_t(a & ~0x10) : a;
    }
    if (a >= 0x2000) return uint16_t((0x2000 | (a & 0x0FFF)) & nametable_mask());
    return a;
}

void PPU::press_reset() {
    *registers[0] = 0;
    *registers[1] = 0;
    w = false;
    read_buffer = 0;
    reset_lock = true;
}

// $2007 write: as write_data, through the console's own address folds.
void PPU::write_data_hardware(uint8_t value) {
    drive_latch(value, 0xFF);
    const uint16_t a = v & 0x3FFF;
    if (a >= 0x2000 || !patterns_are_rom()) memory[map_memory_hardware(a)] = value;
    v += (ctrl() & 0x04) ? 32 : 1;
}

uint8_t PPU::write_mask(uint8_t value) {
    if (!hardware) return value;
    drive_latch(value, 0xFF);
    return reset_lock ? mask() : value;
}

void PPU::write_status(uint8_t value) {
    if (hardware) drive_latch(value, 0xFF);
}

// A register that cannot be read answers with the latch, which the read
// leaves as it is.
uint8_t PPU::read_write_only(uint16_t address) {
    return hardware ? open_bus() : *registers[address & 7];
}

// $2002: the three flags, over the low five bits of the latch. The read
// clears the vertical-blank flag and the write toggle. On line 241 it may
// meet the flag as it goes up at dot 1: one dot before, it reads the flag
// clear and the flag and the NMI stay off for the frame; on the dot of the
// flag and the one after, it reads it set, and the NMI, which the CPU has
// not seen yet, is cancelled.
uint8_t PPU::read_status_hardware() {
    uint8_t &flags = status();
    uint8_t r = uint8_t((flags & 0xE0) | (open_bus() & 0x1F));
    if (scanline == 241 && dot == 1) {
        vblank_suppressed = nmi_suppressed = true;
        r &= 0x7F;
    } else if (scanline == 241 && (dot == 2 || dot == 3)) {
        nmi_suppressed = true;
    }
    flags &= 0x7F;
    nmi_occurred = false;
    w = false;
    drive_latch(r, 0xE0);
    return r;
}

// $2004: the OAM byte at OAMADDR (attribute bytes have no bits 2-4); while
// rendering on a drawn or pre-render line, the evaluation's bus instead:
// $FF while secondary OAM is cleared, the byte read from OAM during the
// search, then the secondary OAM bytes the sprite fetches read (Y, tile,
// attribute, X, and X again for the rest of each fetch's eight dots), and
// secondary OAM's first byte up to the next line.
uint8_t PPU::read_oamdata_hardware() {
    uint8_t r;
    if ((mask() & 0x18) && (scanline < 240 || scanline == 261)) {
        const int last = dot == 0 ? 340 : dot - 1; // the dot that just ran
        if (last >= 1 && last <= 64) {
            r = 0xFF;
        } else if (last >= 65 && last <= 256) {
            r = oam_bus;
        } else if (last >= 257 && last <= 320) {
            const int step = (last - 257) & 7;
            r = secondary_oam[((last - 257) >> 3) * 4 + (step < 3 ? step : 3)];
        } else {
            r = secondary_oam[0];
        }
    } else {
        r = oam[oam_addr];
        if ((oam_addr & 3) == 2) r &= 0xE3;
    }
    drive_latch(r, 0xFF);
    return r;
}

// $2007: below the palette, the buffered byte, and the buffer refilled. A
// palette byte comes at once in the low six bits (the top two are the
// latch's), through greyscale as a drawn colour does (PPUMASK bit 0: bits
// 4-5 only), and the buffer takes the nametable byte under it
// ($2F00-$2FFF), which shares the address lines.
uint8_t PPU::read_data_hardware() {
    const uint16_t a = v & 0x3FFF;
    uint8_t r;
    if (a >= 0x3F00) {
        const uint8_t colour =
            uint8_t(memory[map_memory_hardware(a)] & ((mask() & 1) ? 0x30 : 0x3F));
        r = uint8_t(colour | (open_bus() & 0xC0));
        read_buffer = memory[map_memory_hardware(uint16_t(a - 0x1000))];
        drive_latch(r, 0x3F);
    } else {
        r = cycles - data_read_at <= DATA_REFILL_DOTS ? data_read_value : read_buffer;
        read_buffer = memory[map_memory_hardware(a)];
        if (watches_fetches()) tell_data_read(a);
        drive_latch(r, 0xFF);
        data_read_at = cycles;
        data_read_value = r;
    }
    v += (ctrl() & 0x04) ? 32 : 1;
    return r;
}

} // namespace NES
