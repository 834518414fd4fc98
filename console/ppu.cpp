// The picture processing unit.
//
// Registers, as the CPU bus hands them over (the bytes live in CPU memory):
//   $2000 PPUCTRL   bit 0-1 nametable, 2 increment 32, 3 sprite table $1000,
//                   4 background table $1000, 5 8x16 sprites, 7 NMI enable
//   $2001 PPUMASK   bit 1 background in the left 8 columns, 2 sprites in the
//                   left 8 columns, 3 show background, 4 show sprites
//   $2002 PPUSTATUS bit 5 sprite overflow, 6 sprite 0 hit, 7 vertical blank
//   $2003/$2004     OAMADDR / OAMDATA
//   $2005/$2006     PPUSCROLL / PPUADDR, sharing the write toggle `w`
//   $2007           PPUDATA, through the read buffer below $3F00
//
// Scroll address `v` and `t`: yyy NN YYYYY XXXXX (fine Y, nametable,
// coarse Y, coarse X); `x` holds the fine X scroll.
//
// Frame timing: 262 scanlines of 341 dots. Lines 0-239 are drawn (dots
// 1-256 one pixel each), 240 is idle, 241-260 are vertical blank, 261 is
// the pre-render line. There are no shift registers: the tile under the
// current pixel is fetched whenever the pixel column leaves a tile.
#include "console/ppu.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "console/cpu.h"
#include "console/rom.h"

namespace NES {

// clang-format off
const uint8_t NTSC_TO_RGB[64 * 3] = {
     96,  96,  96,    0,  28, 161,   36,   4, 200,   83,   0, 178,  // $00
    115,   0, 118,  128,   0,  36,  115,  12,   0,   80,  40,   0,
     37,  68,   0,    0,  87,   0,    1,  92,   0,    0,  83,  36,
      0,  60, 118,    0,   0,   0,    0,   0,   0,    0,   0,   0,
    171, 171, 171,   13,  87, 255,   75,  48, 255,  138,  19, 255,  // $10
    188,   9, 214,  210,  18, 105,  199,  46,   0,  157,  84,   0,
     95, 123,   0,   33, 152,   0,    0, 163,   0,    0, 153,  66,
      2, 125, 180,    0,   0,   0,    0,   0,   0,    0,   0,   0,
    255, 255, 255,   83, 174, 255,  144, 133, 255,  211, 101, 255,  // $20
    255,  87, 255,  255,  93, 207,  255, 119,  87,  250, 158,   0,
    189, 199,   0,  122, 231,   1,   66, 246,  15,   36, 239, 126,
     43, 213, 246,   78,  78,  78,    0,   0,   0,    0,   0,   0,
    255, 255, 255,  182, 225, 255,  207, 209, 255,  233, 195, 255,  // $30
    255, 188, 255,  255, 189, 244,  255, 198, 195,  255, 213, 154,
    232, 230, 129,  205, 244, 129,  183, 251, 154,  169, 250, 195,
    169, 240, 244,  184, 184, 184,    0,   0,   0,    0,   0,   0,
};
// clang-format on

// ---------------------------------------------------------------------------
// Construction and cartridge

PPU::PPU(CPU *c) {
    init_fields();
    cpu = c;
    cpu->ppu = this;
    if (cpu->rom != nullptr) loadRom(cpu->rom);
    set_registers();
}

PPU::PPU() { init_fields(); }

void PPU::init_fields() {
    cycles = frames = 0;
    scanline = 0;
    dot = 25;
    in_vblank = false;
    read_buffer = 0;
    vblank_suppressed = nmi_occurred = nmi_suppressed = false;
    rendering = false;
    chr_bank = 0;
    v = t = 0;
    x = 0;
    w = false;
    post_render = false;
    std::memset(line_sprites, 0, sizeof line_sprites);
    line_sprite_count = 0;
    std::memset(sprite_x, 0, sizeof sprite_x);
    std::memset(next_sprite_x, 0, sizeof next_sprite_x);
    sprite_active = 0;
    std::memset(sprite_shift, 0, sizeof sprite_shift);
    sprite0_next = sprite0_line = false;
    // Colour 0 everywhere, in both arrays, so that the "only repaint on a
    // change" rule of draw_pixel holds from the first frame on.
    std::memset(frame_indices, 0, sizeof frame_indices);
    for (auto &row : frame)
        for (auto &pixel : row) std::memcpy(pixel, NTSC_TO_RGB, 3);
}

void PPU::set_registers() {
    for (int i = 0; i < 8; i++) registers[i] = &cpu->memory[0x2000 + i];
    oam_dma = &cpu->memory[0x4014];
}

void PPU::loadRom(ROM *r) {
    mapper_context = {cpu, this, cpu != nullptr ? cpu->apu : nullptr};
    rom = r;
    mirroring = r->mirroring; // every load restores the header's arrangement
    mapper = r->mapper;
    if (r->chr_size > 0) {
        copy_chr(this, 0, chr_bank, 8);
    } else {
        log_line(cpu != nullptr ? cpu->log : nullptr, "CHR-RAM Copied.");
        r->chr_ram = memory; // the pattern tables become 8 KiB of CHR RAM
    }
}

bool PPU::patterns_are_rom() const { return rom != nullptr && rom->chr_size > 0; }

// ---------------------------------------------------------------------------
// Video memory

// Storage address of a PPU address (taken modulo $4000, so no address can
// reach outside `memory`). $3000-$3EFF land 4 KiB lower, with no further
// nametable fold. $3F10/14/18/1C share $3F00/04/08/0C; $3F20-$3FFF repeat
// the 32 palette bytes without that second fold, so $3F30 is stored at $3F10.
uint16_t PPU::map_memory(uint16_t a) const {
    a &= 0x3FFF;
    if ((a & 0xF000) == 0x2000) {
        switch (mirroring) {
        case 0: return a & ~0x0400;           // horizontal: $2400=$2000, $2C00=$2800
        case 1: return a & ~0x0800;           // vertical: $2800=$2000, $2C00=$2400
        case 3: return 0x2000 | (a & 0x03FF); // one screen
        default: return a;                    // four screens
        }
    }
    if (a >= 0x3000 && a <= 0x3EFF) return a - 0x1000;
    if ((a & 0xFFF3) == 0x3F10) return (a & 0xFF00) | (a & 0x000F);
    if ((a & 0xFF00) == 0x3F00) return (a & 0xFF00) | (a & 0x001F);
    return a; // pattern tables
}

void PPU::write(uint16_t address, uint8_t value) { memory[map_memory(address)] = value; }

uint8_t PPU::read(uint16_t address) { return memory[map_memory(address)]; }

// Coarse X + 1, carrying into the horizontal nametable bit.
void PPU::v_horiz() {
    if ((v & 0x001F) == 31) v = uint16_t((v & ~0x001F) ^ 0x0400);
    else v++;
}

// Fine Y + 1, carrying into coarse Y; row 29 is the last of a nametable
// (rows 30 and 31 are its attribute bytes and wrap without switching).
void PPU::v_vert() {
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
        return;
    }
    v &= ~0x7000;
    int y = (v >> 5) & 31;
    if (y == 29) {
        y = 0;
        v ^= 0x0800;
    } else if (y == 31) {
        y = 0;
    } else {
        y++;
    }
    v = uint16_t((v & ~0x03E0) | (y << 5));
}

void PPU::apply_and_update_registers() {
    if (scanline < 241 || scanline > 260) *registers[2] &= 0x7F;
}

// ---------------------------------------------------------------------------
// Register effects, called by the CPU bus (which then stores the byte)

void PPU::write_ctrl(uint8_t value) { t = uint16_t((t & 0xF3FF) | ((value & 0x03) << 10)); }

void PPU::write_oamaddr(uint8_t value) { oam_addr = value; }

uint8_t PPU::write_oamdata(uint8_t value) {
    if ((oam_addr & 3) == 2) value &= 0xE3; // attribute bits 2-4 do not exist
    oam[oam_addr++] = value;
    return value;
}

void PPU::write_scroll(uint8_t value) {
    if (!w) {
        x = value & 7;
        t = uint16_t((t & 0xFFE0) | (value >> 3));
    } else {
        t = uint16_t((t & 0x8C1F) | ((value & 7) << 12) | ((value >> 3) << 5));
    }
    w = !w;
}

void PPU::write_addr(uint8_t value) {
    const bool debug = cpu->debug;
    if (debug)
        log_printf(cpu->log, "(Before) Write %02x->0x%04x: v=%04x,t=%04x,w=%i,x=%02x", value, 0x2006, v, t,
                   int(w), x);
    if (!w) {
        t = uint16_t((t & 0x80FF) | ((value & 0x3F) << 8));
    } else {
        t = uint16_t((t & 0xFF00) | value);
        v = t;
    }
    w = !w;
    if (debug)
        log_printf(cpu->log, "(After) Write %02x->0x%04x: v=%04x,t=%04x,w=%i,x=%02x", value, 0x2006, v, t,
                   int(w), x);
}

// On a cartridge with CHR ROM the pattern tables are that ROM: a write
// there changes nothing, though the address still advances. Bank switches
// copy into them directly, not through here.
void PPU::write_data(uint8_t value) {
    const bool debug = cpu->debug;
    const uint16_t a = v & 0x3FFF;
    if (debug) log_printf(cpu->log, "ppu->%04x: %02x", a, value);
    if (a >= 0x2000 || !patterns_are_rom()) write(a, value);
    v += (*registers[0] & 0x04) ? 32 : 1;
    if (debug) log_printf(cpu->log, "v changed to %i", v);
}

// Reading the status clears the vertical-blank flag. A read that meets the
// flag as it is raised (the dot before, or the dot itself) suppresses the
// flag and the NMI of this frame.
uint8_t PPU::read_status() {
    uint8_t &status = *registers[2];
    const uint8_t r = status;
    status = r & 0x7F;
    w = false;
    if (scanline == 241 && (dot == 1 || dot == 2)) {
        vblank_suppressed = nmi_suppressed = true;
        nmi_occurred = false;
        return dot == 1 ? (r & 0x7F) : (r | 0x80);
    }
    if (scanline == 261 && dot >= 2) return r & 0x7F;
    nmi_occurred = false;
    return r;
}

uint8_t PPU::read_oamdata() { return oam[oam_addr]; }

// Below the palette a read returns the buffered byte and refills the
// buffer; palette bytes come back at once.
uint8_t PPU::read_data() {
    const uint16_t a = v & 0x3FFF;
    uint8_t result;
    if (a >= 0x3F00) {
        result = read(a);
    } else {
        result = read_buffer;
        read_buffer = read(a);
    }
    v += (*registers[0] & 0x04) ? 32 : 1;
    return result;
}

// ---------------------------------------------------------------------------
// Rendering

// Loads the tile under VRAM address a: nametable byte, attribute address and
// both bit planes of the row given by v's fine Y.
void PPU::fetch_tile(uint16_t a) {
    nt_addr = uint16_t(0x2000 | (a & 0x0FFF));
    attr_addr = uint16_t(0x23C0 | (a & 0x0C00) | ((a >> 4) & 0x38) | ((a >> 2) & 0x07));
    tile_index = memory[map_memory(nt_addr)];
    pattern_addr = uint16_t((tile_index << 4) | ((v >> 12) & 7) | ((*registers[0] & 0x10) << 8));
    pattern_low = memory[map_memory(pattern_addr)];
    pattern_high = memory[map_memory(uint16_t(pattern_addr + 8))];
}

// One step of the search for the next line's sprites (dots 129-256). While
// fewer than eight are found, every even dot examines one OAM entry. With
// eight found, every dot looks for a ninth; a miss also advances the byte
// offset, so the search walks diagonally through Y, tile, attribute and X.
// The walk goes on until dot 256, wrapping from entry 63 back to entry 0.
void PPU::evaluate_sprite() {
    const int h = (*registers[0] & 0x20) ? 16 : 8;
    if (eval_count == 8) {
        const int d = scanline - oam[uint8_t(eval_index + eval_byte)];
        if (d >= 0 && d < h) {
            *registers[2] |= 0x20;
        } else {
            eval_byte = (eval_byte + 1) & 3;
        }
        eval_index += 4;
        return;
    }
    if (dot & 1) return;
    const uint8_t y1 = uint8_t(oam[eval_index] + 1);
    if (!eval_done && y1 != 0) {
        uint8_t *slot = &secondary_oam[eval_count * 4];
        slot[0] = y1;
        const int next_line = scanline == 239 ? 0 : scanline + 1;
        const int d = next_line - y1;
        if (d >= 0 && d < h && y1 <= 239) {
            std::memcpy(slot + 1, &oam[eval_index + 1], 3);
            next_sprite_x[eval_count] = oam[eval_index + 3];
            if (eval_index == 0) sprite0_next = true;
            eval_count++;
        }
    }
    eval_index += 4;
    if (eval_index == 0) eval_done = true;
}

// The pixel at column dot - 1 of the current scanline.
void PPU::draw_pixel() {
    const uint8_t ctrl = *registers[0];
    const uint8_t mask = *registers[1];

    // Background: colour bits from the two planes, palette from the
    // attribute quadrant (bit 1 of coarse X and of coarse Y).
    const int b = 7 - tile_pixel;
    const uint8_t bg = uint8_t((((pattern_high >> b) & 1) << 1) | ((pattern_low >> b) & 1));
    const int shift = (nt_addr & 0x02) | ((nt_addr >> 4) & 0x04);
    const uint8_t bg_palette = (memory[map_memory(attr_addr)] >> shift) & 3;

    // Sprites: walking the slots downwards leaves the lowest opaque slot.
    uint8_t sp = 0, sp_palette = 0;
    int sp_slot = -1;
    bool behind = false;
    if ((mask & 0x10) && sprite_active) {
        const int h = (ctrl & 0x20) ? 16 : 8;
        for (int i = line_sprite_count - 1; i >= 0; i--) {
            // A countdown that ran past bit 0 (a slot left active while
            // rendering was off at dot 257) draws nothing.
            if (!((sprite_active >> i) & 1) || sprite_shift[i] > 7) continue;
            const uint8_t *s = &line_sprites[i * 4];
            uint8_t tile = s[1];
            const uint8_t attr = s[2];
            int table;
            if (h == 16) {
                table = tile & 1;
                tile &= 0xFE;
            } else {
                table = (ctrl >> 3) & 1;
            }
            const int d = scanline - s[0];
            const int row = ((attr & 0x80) ? h - 1 - d : d) & 0xFF;
            const uint16_t addr = uint16_t((table << 12) | (((tile + (row >> 3)) & 0xFF) << 4) | (row & 7));
            const uint8_t low = memory[map_memory(addr)];
            const uint8_t high = memory[map_memory(addr | 8)];
            const int bit = (attr & 0x40) ? 7 - sprite_shift[i] : sprite_shift[i];
            const uint8_t p = uint8_t((((high >> bit) & 1) << 1) | ((low >> bit) & 1));
            if (p != 0) {
                sp = p;
                sp_slot = i;
                sp_palette = attr & 3;
                behind = attr & 0x20;
            }
        }
    }

    uint8_t &status = *registers[2];
    if (sprite0_line && sp_slot == 0 && bg != 0 && (mask & 0x18) == 0x18) status |= 0x40;

    uint16_t palette_addr = 0x3F00;
    if (sp != 0 && (bg == 0 || !behind)) {
        if (dot > 8 || (mask & 0x04)) palette_addr = uint16_t(0x3F10 + 4 * sp_palette + sp);
    } else if ((mask & 0x08) && (dot > 8 || (mask & 0x02)) && bg != 0) {
        palette_addr = uint16_t(0x3F00 + 4 * bg_palette + bg);
    }

    const uint8_t k = memory[map_memory(palette_addr)] & 0x3F;
    const int row = scanline, c = dot - 1;
    if (frame_indices[row][c] != k) {
        frame_indices[row][c] = k;
        std::memcpy(frame[row][c], &NTSC_TO_RGB[k * 3], 3);
    }
}

// One dot.
void PPU::cycle() {
    rendering = (*registers[1] & 0x18) != 0;

    if (!post_render) {
        if (dot >= 1 && dot <= 256) {
            // Sprite X countdown: slot i shows columns X..X+7, bits 7..0.
            for (int i = 0; i < line_sprite_count; i++) {
                const uint8_t bit = uint8_t(1 << i);
                if (sprite_active & bit) sprite_shift[i]--;
                if (sprite_x[i] == 0) sprite_active |= bit;
                else if (sprite_x[i] < -7) sprite_active &= uint8_t(~bit);
                // Wraps rather than overflows when a line's sprites stay
                // listed for a long time with rendering off.
                sprite_x[i] = int32_t(uint32_t(sprite_x[i]) - 1u);
            }
            if (((dot - 1) & 7) == 0 && rendering) {
                fetch_tile(v);
                tile_pixel = x;
            }
            if (dot == 1 && (*registers[1] & 0x10)) {
                std::memset(secondary_oam, 0xFF, sizeof secondary_oam);
                eval_index = eval_byte = eval_count = 0;
                eval_done = sprite0_next = false;
            } else if (dot >= 129 && rendering) {
                evaluate_sprite();
                if (dot == 256) v_vert();
            }
            draw_pixel();
            if (++tile_pixel == 8) {
                // Next tile: v's coarse X + 1, v itself moves at dot 8k.
                tile_pixel = 0;
                const uint16_t next = (v & 0x001F) == 31 ? uint16_t((v & ~0x001F) ^ 0x0400) : uint16_t(v + 1);
                fetch_tile(next);
            }
            if (rendering && (dot & 7) == 0 && dot != 256) v_horiz();
        } else if (dot == 257) {
            if (rendering) {
                v = uint16_t((v & 0xFBE0) | (t & 0x041F));
                oam_addr = 0;
                std::memcpy(line_sprites, secondary_oam, eval_count * 4u);
                std::memcpy(sprite_x, next_sprite_x, sizeof sprite_x);
                for (int i = 0; i < eval_count; i++) sprite_shift[i] = 7;
                sprite_active = 0;
                sprite0_line = sprite0_next;
                line_sprite_count = int8_t(eval_count);
            }
        } else if (dot == 340 && scanline == 239) {
            post_render = true;
        }
    } else if (dot == 1) {
        if (scanline == 241 && !in_vblank) {
            in_vblank = true;
            if (!nmi_suppressed) nmi_occurred = true;
            if (!vblank_suppressed) *registers[2] |= 0x80;
        } else if (scanline == 261) {
            vblank_suppressed = nmi_occurred = nmi_suppressed = in_vblank = false;
            *registers[2] &= 0x1F;
        }
    } else if (scanline == 261 && dot >= 280 && dot <= 304 && rendering) {
        v = uint16_t((v & 0x841F) | (t & 0x7BE0)); // vertical bits from t
    }

    cycles++;
    if (++dot == 341) {
        dot = 0;
        if (scanline == 261) {
            scanline = 0;
            frames++;
            post_render = false;
        } else {
            scanline++;
        }
    }
    if (mapper != nullptr) mapper->clock(mapper_context);
}

// ---------------------------------------------------------------------------
// Spans of dots
//
// `run_until` gives the same result as calling `cycle` once per dot. It
// relies on one fact: everything the picture depends on (PPUCTRL, PPUMASK,
// video memory, OAM, palette, the arrangement) changes only between CPU
// instructions or in the per-frame callback, never while the PPU catches up.
// So per-dot tests of those registers are made once per span, dots where the
// PPU does nothing but count are skipped in one step, and eight pixels of
// background are drawn at a time where no sprite is involved. The board's
// clock sees every dot as before: a board that says how its clock treats the
// dots is stepped only at the dots that matter (a line counter) or once for
// all the dots run (a dot timer), with the same results.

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
    if (board_clock == Mapper::Clock::scanline && (*registers[1] & 0x18)) {
        // The counter steps when the dot becomes 256, after dot 255 has run.
        const uint64_t step = after(int64_t(scanline) * 341 + (dot <= 255 ? 255 : 255 + 341));
        if (step < soonest) soonest = step;
    } else if (board_clock == Mapper::Clock::dots) {
        const uint64_t fire = mapper->dots_to_irq();
        if (fire < soonest) soonest = fire;
    }
    return cycles + soonest;
}

uint8_t PPU::nametable_byte(uint16_t address) const { return memory[map_memory(address)]; }

bool PPU::run_until(uint64_t target) {
    find_board_clock();
    if (board_clock == Mapper::Clock::every_dot) {
        while (cycles < target) {
            const uint64_t before = frames;
            cycle();
            if (frames != before) return true;
        }
        return false;
    }
    rendering = (*registers[1] & 0x18) != 0;
    // A board counting dots takes all of them at once when the PPU stops:
    // nothing looks at it in between.
    const uint64_t start = cycles;
    auto count_board_dots = [this, start] {
        if (board_clock == Mapper::Clock::dots) mapper->count_dots(cpu, uint32_t(cycles - start));
    };
    while (cycles < target) {
        const uint64_t budget = target - cycles;
        // Dots to run in this span: up to the end of the line, and on a drawn
        // line dot 0, dots 1..256 and dots 257..340 apart.
        int end;
        if (post_render) end = 341;
        else if (dot == 0) end = 1;
        else end = dot <= 256 ? 257 : 341;
        int n = end - dot;
        if (uint64_t(n) > budget) n = int(budget);

        if (!post_render) {
            if (dot >= 1 && dot <= 256) {
                visible_dots(n);
            } else {
                // Dots 0 and 257..340: the sprite hand-over at 257, the end
                // of the drawn part at dot 340 of line 239.
                if (dot == 257 && rendering) {
                    v = uint16_t((v & 0xFBE0) | (t & 0x041F));
                    oam_addr = 0;
                    std::memcpy(line_sprites, secondary_oam, eval_count * 4u);
                    std::memcpy(sprite_x, next_sprite_x, sizeof sprite_x);
                    for (int i = 0; i < eval_count; i++) sprite_shift[i] = 7;
                    sprite_active = 0;
                    sprite0_line = sprite0_next;
                    line_sprite_count = int8_t(eval_count);
                }
                if (scanline == 239 && dot + n == 341) post_render = true;
                dot += n;
            }
        } else {
            if (dot <= 1 && dot + n > 1) {
                if (scanline == 241 && !in_vblank) {
                    in_vblank = true;
                    if (!nmi_suppressed) nmi_occurred = true;
                    if (!vblank_suppressed) *registers[2] |= 0x80;
                } else if (scanline == 261) {
                    vblank_suppressed = nmi_occurred = nmi_suppressed = in_vblank = false;
                    *registers[2] &= 0x1F;
                }
            }
            if (scanline == 261 && rendering && dot <= 304 && dot + n > 280)
                v = uint16_t((v & 0x841F) | (t & 0x7BE0)); // vertical bits from t
            dot += n;
        }

        cycles += uint64_t(n);
        // A line counter steps when the dot becomes 256 (after dot 255 ran),
        // while rendering outside vertical blank; nothing else in the line
        // depends on it, so it may step at the end of the span.
        if (board_clock == Mapper::Clock::scanline && dot - n <= 255 && dot > 255 && rendering &&
            !in_vblank)
            mapper->scanline_clock(cpu);
        if (dot == 341) {
            dot = 0;
            if (scanline == 261) {
                scanline = 0;
                frames++;
                post_render = false;
                count_board_dots();
                return true;
            }
            scanline++;
        }
    }
    count_board_dots();
    return false;
}

// `n` drawn dots with rendering off: every pixel is the backdrop, nothing
// is fetched but the tile the column counter wraps into (always the same
// one, v standing still), and the sprite countdown goes on.
void PPU::idle_dots(int n) {
    for (int i = 0; i < line_sprite_count; i++) {
        const uint8_t bit = uint8_t(1 << i);
        bool active = sprite_active & bit;
        int32_t sx = sprite_x[i];
        int left = n;
        // Dot by dot only while the slot is drawing or about to start.
        while (left > 0 && (active || (sx >= 0 && sx < left))) {
            if (active) sprite_shift[i]--;
            if (sx == 0) active = true;
            else if (sx < -7) active = false;
            sx = int32_t(uint32_t(sx) - 1u);
            left--;
        }
        sprite_x[i] = int32_t(uint32_t(sx) - uint32_t(left));
        sprite_active = active ? uint8_t(sprite_active | bit) : uint8_t(sprite_active & ~bit);
    }
    const uint8_t k = memory[0x3F00] & 0x3F;
    uint8_t *seen = &frame_indices[scanline][dot - 1];
    for (int j = 0; j < n; j++) {
        if (seen[j] != k) {
            seen[j] = k;
            std::memcpy(frame[scanline][dot - 1 + j], &NTSC_TO_RGB[k * 3], 3);
        }
    }
    const int wraps = (tile_pixel + n) / 8;
    tile_pixel = uint8_t((tile_pixel + n) % 8);
    if (wraps > 0) {
        const uint16_t next =
            (v & 0x001F) == 31 ? uint16_t((v & ~0x001F) ^ 0x0400) : uint16_t(v + 1);
        fetch_tile(next);
    }
    dot += n;
}

// `n` dots of the drawn part of a visible line, from `dot` (1..256); the
// caller advances `cycles` and handles the line's end.
void PPU::visible_dots(int n) {
    if (!rendering) {
        idle_dots(n);
        return;
    }
    const int end = dot + n;
    const uint8_t mask = *registers[1];
    uint16_t nt_keep; // the arrangement as an address mask on $2000-$2FFF
    switch (mirroring) {
    case 0: nt_keep = 0xFBFF; break;
    case 1: nt_keep = 0xF7FF; break;
    case 3: nt_keep = 0x23FF; break;
    default: nt_keep = 0xFFFF; break;
    }
    // Colour index of palette x 4 + pixel value for the background, built
    // when the first group below needs it.
    const uint8_t *const colours = colour_table; // then the same for the left columns
    bool have_colours = false;
    GroupTile carry; // the tile under v, when the previous group fetched it
    carry.nt = 0;
    // Sprite evaluation neither reads nor changes what the drawing uses, so
    // the span's share of it (dots 129..256, with the restart at dot 1 before
    // it) runs first, in one go.
    if (dot == 1 && (mask & 0x10)) {
        std::memset(secondary_oam, 0xFF, sizeof secondary_oam);
        eval_index = eval_byte = eval_count = 0;
        eval_done = sprite0_next = false;
    }
    if (rendering && end > 129) evaluate_span(dot < 129 ? 129 : dot, end);
    // Palette of the tile under the current column, read from video memory
    // as draw_pixel reads it (valid while `palette_ok`).
    uint8_t palette = 0;
    bool palette_ok = false;
    auto tile_palette = [&] {
        const int shift = (nt_addr & 0x02) | ((nt_addr >> 4) & 0x04);
        palette = uint8_t((memory[attr_addr & nt_keep] >> shift) & 3);
        palette_ok = true;
    };
    while (dot < end) {
        if (!have_colours) {
            // Made again only when the background palette or the mask bits
            // it depends on changed since the last span.
            uint8_t key[17];
            std::memcpy(key, &memory[0x3F00], 16);
            key[16] = mask & 0x0A;
            if (std::memcmp(key, colour_key, sizeof key) != 0) {
                const uint8_t backdrop = memory[0x3F00] & 0x3F;
                for (int i = 0; i < 16; i++) {
                    colour_table[i] = ((i & 3) == 0 || !(mask & 0x08))
                                          ? backdrop
                                          : uint8_t(memory[0x3F00 + i] & 0x3F);
                    // The left eight columns hide the background unless
                    // PPUMASK bit 1 shows it there.
                    colour_table[16 + i] = (mask & 0x02) ? colour_table[i] : backdrop;
                }
                std::memcpy(colour_key, key, sizeof key);
            }
            have_colours = true;
        }
        // Eight pixels at once: a whole group of dots 8k+1..8k+8 inside the
        // span.
        if (((dot - 1) & 7) == 0 && end - dot >= 8) {
            draw_groups((end - dot) / 8, nt_keep, colours, carry);
            palette_ok = false;
            continue;
        }
        carry.nt = 0;
        // One dot, as `cycle` runs it.
        for (int i = 0; i < line_sprite_count; i++) {
            const uint8_t bit = uint8_t(1 << i);
            if (sprite_active & bit) sprite_shift[i]--;
            if (sprite_x[i] == 0) sprite_active |= bit;
            else if (sprite_x[i] < -7) sprite_active &= uint8_t(~bit);
            sprite_x[i] = int32_t(uint32_t(sprite_x[i]) - 1u);
        }
        if (((dot - 1) & 7) == 0) {
            fetch_tile(v);
            tile_pixel = x;
            palette_ok = false;
        }
        if (dot == 256) v_vert(); // after the line's evaluation
        if ((mask & 0x10) && sprite_active) {
            draw_pixel(); // sprites over the background: the full rule
        } else {
            // The background alone, through the group's colour table.
            if (!palette_ok) tile_palette();
            const int b = 7 - tile_pixel;
            const unsigned c = ((pattern_high >> b) & 1) << 1 | ((pattern_low >> b) & 1);
            const uint8_t k = (dot <= 8 ? colours + 16 : colours)[palette * 4 + c];
            uint8_t &seen = frame_indices[scanline][dot - 1];
            if (seen != k) {
                seen = k;
                std::memcpy(frame[scanline][dot - 1], &NTSC_TO_RGB[k * 3], 3);
            }
        }
        if (++tile_pixel == 8) {
            tile_pixel = 0;
            const uint16_t next =
                (v & 0x001F) == 31 ? uint16_t((v & ~0x001F) ^ 0x0400) : uint16_t(v + 1);
            fetch_tile(next);
            palette_ok = false;
        }
        if ((dot & 7) == 0 && dot != 256) v_horiz();
        dot++;
    }
}

namespace {

// Byte j of SPREAD[b] holds bit 7 - j of b: one bit plane of a tile row
// spread over eight pixels.
struct Spread {
    uint64_t bytes[256];
    constexpr Spread() : bytes() {
        for (int b = 0; b < 256; b++)
            for (int j = 0; j < 8; j++)
                if (b >> (7 - j) & 1) bytes[b] |= uint64_t(1) << (8 * j);
    }
};
constexpr Spread SPREAD;

// Eight table lookups, byte j of the result = table[byte j of indices] (each
// index below 16): one byte shuffle where the processor has SSSE3.
__attribute__((target("ssse3"))) uint64_t lookup_shuffle(const uint8_t *table, uint64_t indices) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table));
    return uint64_t(_mm_cvtsi128_si64(_mm_shuffle_epi8(t, _mm_cvtsi64_si128(int64_t(indices)))));
}

uint64_t lookup_bytes(const uint8_t *table, uint64_t indices) {
    uint64_t row = 0;
    for (int j = 0; j < 8; j++) row |= uint64_t(table[indices >> (8 * j) & 15]) << (8 * j);
    return row;
}

const bool HAVE_SSSE3 = __builtin_cpu_supports("ssse3");

inline uint64_t lookup_colours(const uint8_t *table, uint64_t indices) {
    return HAVE_SSSE3 ? lookup_shuffle(table, indices) : lookup_bytes(table, indices);
}

} // namespace

// The tile under VRAM address a, as fetch_tile loads it, with the palette
// its attribute byte gives it (the arrangement as the mask nt_keep).
// The tile under VRAM address a, read from `memory` with the arrangement
// mask nt_keep; `row` holds the fine Y of v and the background pattern table
// bit, as fetch_tile combines them.
inline __attribute__((always_inline)) PPU::GroupTile PPU::tile_at(const uint8_t *memory, uint16_t a,
                                                                   uint16_t nt_keep, uint16_t row) {
    GroupTile tile;
    tile.nt = uint16_t(0x2000 | (a & 0x0FFF));
    tile.at = uint16_t(0x23C0 | (a & 0x0C00) | ((a >> 4) & 0x38) | ((a >> 2) & 0x07));
    tile.index = memory[tile.nt & nt_keep];
    tile.pattern = uint16_t((tile.index << 4) | row);
    tile.low = memory[tile.pattern];
    tile.high = memory[tile.pattern + 8];
    const int shift = (tile.nt & 0x02) | ((tile.nt >> 4) & 0x04);
    tile.palette = uint8_t((memory[tile.at & nt_keep] >> shift) & 3);
    return tile;
}

PPU::GroupTile PPU::group_tile(uint16_t a, uint16_t nt_keep) const {
    return tile_at(memory, a, nt_keep, uint16_t(((v >> 12) & 7) | ((*registers[0] & 0x10) << 8)));
}

// Sprite evaluation for dots from..to-1 (all in 129..256, rendering on),
// as evaluate_sprite runs it dot by dot.
void PPU::evaluate_span(int from, int to) {
    const int h = (*registers[0] & 0x20) ? 16 : 8;
    const int next_line = scanline == 239 ? 0 : scanline + 1;
    for (int d = from; d < to; d++) {
        if (eval_count == 8) { // the overflow search, every dot
            const int y = scanline - oam[uint8_t(eval_index + eval_byte)];
            if (y >= 0 && y < h) *registers[2] |= 0x20;
            else eval_byte = (eval_byte + 1) & 3;
            eval_index += 4;
            continue;
        }
        if (d & 1) continue;
        if (eval_done) {
            // Only the index moves, 4 per even dot.
            const int evens = (to - d + 1) / 2;
            eval_index = uint8_t(eval_index + 4 * evens);
            return;
        }
        // Entries out of range of the next line, on the even dots ahead:
        // each writes its Y + 1 to the open slot (the last one's stays) and
        // moves the index, until an entry in range, the end of OAM or the
        // end of the span.
        {
            int e = d;
            uint8_t index = eval_index, y1 = 0;
            bool wrote = false;
            while (e < to) {
                const uint8_t y = uint8_t(oam[index] + 1);
                if (y != 0) {
                    const int dy = next_line - y;
                    if (dy >= 0 && dy < h && y <= 239) break;
                    y1 = y;
                    wrote = true;
                }
                index = uint8_t(index + 4);
                e += 2;
                if (index == 0) break;
            }
            if (wrote) secondary_oam[eval_count * 4] = y1;
            if (e != d) {
                eval_index = index;
                if (index == 0) eval_done = true;
                d = e - 1; // the loop's d++ lands on the next even dot
                continue;
            }
        }
        const uint8_t y1 = uint8_t(oam[eval_index] + 1);
        if (y1 != 0) {
            uint8_t *slot = &secondary_oam[eval_count * 4];
            slot[0] = y1;
            const int y = next_line - y1;
            if (y >= 0 && y < h && y1 <= 239) {
                std::memcpy(slot + 1, &oam[eval_index + 1], 3);
                next_sprite_x[eval_count] = oam[eval_index + 3];
                if (eval_index == 0) sprite0_next = true;
                eval_count++;
            }
        }
        eval_index += 4;
        if (eval_index == 0) eval_done = true;
    }
}

// The sprite pixels of a group over its background row: for each pixel the
// lowest drawn slot with an opaque pixel, its priority against the
// background, and the sprite 0 hit, as draw_pixel decides them.
void PPU::overlay_sprites(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                          uint64_t &row, bool left) {
    const uint8_t ctrl = *registers[0];
    const uint8_t mask = *registers[1];
    const int h = (ctrl & 0x20) ? 16 : 8;
    uint8_t low[8], high[8];
    for (int i = 0; i < line_sprite_count; i++) {
        if (!((drawn >> i) & 1)) continue;
        const uint8_t *s = &line_sprites[i * 4];
        uint8_t tile = s[1];
        const uint8_t attr = s[2];
        int table;
        if (h == 16) {
            table = tile & 1;
            tile &= 0xFE;
        } else {
            table = (ctrl >> 3) & 1;
        }
        const int d = scanline - s[0];
        const int r = ((attr & 0x80) ? h - 1 - d : d) & 0xFF;
        const uint16_t addr = uint16_t((table << 12) | (((tile + (r >> 3)) & 0xFF) << 4) | (r & 7));
        low[i] = memory[addr];
        high[i] = memory[addr | 8];
    }
    for (int j = 0; j < 8; j++) {
        int slot = -1;
        uint8_t p = 0;
        for (int i = 0; i < line_sprite_count; i++) {
            const uint8_t b = bits[i][j];
            if (!((drawn >> i) & 1) || b > 7) continue; // 8: not drawn; above 7: a countdown run out
            const int bit = (line_sprites[i * 4 + 2] & 0x40) ? 7 - b : b;
            const uint8_t q = uint8_t((((high[i] >> bit) & 1) << 1) | ((low[i] >> bit) & 1));
            if (q != 0) {
                slot = i;
                p = q;
                break;
            }
        }
        if (slot < 0) continue;
        const uint8_t attr = line_sprites[slot * 4 + 2];
        const uint8_t bg = uint8_t((indices >> (8 * j)) & 3);
        if (sprite0_line && slot == 0 && bg != 0 && (mask & 0x18) == 0x18) *registers[2] |= 0x40;
        if (bg == 0 || !(attr & 0x20)) {
            // In the left eight columns, without PPUMASK bit 2, the backdrop
            // shows where the sprite wins.
            const uint16_t address =
                (left && !(mask & 0x04)) ? 0x3F00 : uint16_t(0x3F10 + 4 * (attr & 3) + p);
            const uint8_t k = memory[address] & 0x3F;
            row = (row & ~(uint64_t(0xFF) << (8 * j))) | uint64_t(k) << (8 * j);
        }
    }
}

// `count` whole groups of dots 8k+1..8k+8 from `dot` on, with rendering on:
// in each, the tile under v from column x on, then the next tile from its
// column 0, as the per-dot fetches give them, with the sprites over them.
// `colours` maps palette x 4 + pixel value to the colour index, and from
// entry 16 on the same for the left eight columns; `carry` holds the tile
// under v when the previous group fetched it. The per-dot state (tile,
// column, v) is stored once, as the last group leaves it.
void PPU::draw_groups(int count, uint16_t nt_keep, const uint8_t *colours, GroupTile &carry) {
    // Bytes of the pixels taken from the first tile: 8 - x of them.
    static constexpr uint64_t FROM_A[8] = {
        ~uint64_t(0),          0x00FFFFFFFFFFFFFFull, 0x0000FFFFFFFFFFFFull, 0x000000FFFFFFFFFFull,
        0x00000000FFFFFFFFull, 0x0000000000FFFFFFull, 0x000000000000FFFFull, 0x00000000000000FFull};
    const uint64_t from_a = FROM_A[x & 7];
    const unsigned fine_x = x & 7;
    const uint8_t mask = *registers[1];
    const int start = dot;
    // Everything the loop reads is held in locals: its byte stores into the
    // picture could otherwise alias any field and force reloads.
    const uint16_t tile_row = uint16_t(((v >> 12) & 7) | ((*registers[0] & 0x10) << 8));
    const int slots_on_line = line_sprite_count;
    uint8_t *const seen_row = frame_indices[scanline];
    uint8_t(*const pixel_row)[3] = frame[scanline];
    const uint8_t *const vram = memory;
    uint16_t here = v; // v at the start of the group
    GroupTile a = carry.nt != 0 ? carry : tile_at(vram, v, nt_keep, tile_row), b = a;
    uint16_t next = here;
    for (int g = 0; g < count; g++) {
        const int first = start + 8 * g;
        // The sprite countdown of the eight dots; `sprite_bits` gets, per
        // pixel, the pattern bit position of each slot drawn there (8: not
        // drawn).
        uint8_t sprite_bits[8][8];
        uint8_t drawn = 0; // slots drawn somewhere in the group
        for (int i = 0; i < slots_on_line; i++) {
            const uint8_t bit = uint8_t(1 << i);
            int32_t sx = sprite_x[i];
            if (!(sprite_active & bit) && (sx < 0 || sx > 7)) {
                sprite_x[i] = int32_t(uint32_t(sx) - 8u); // stays off all group long
                continue;
            }
            bool active = sprite_active & bit;
            uint8_t shift = sprite_shift[i];
            for (int j = 0; j < 8; j++) {
                if (active) shift--;
                if (sx == 0) active = true;
                else if (sx < -7) active = false;
                sx = int32_t(uint32_t(sx) - 1u);
                sprite_bits[i][j] = active ? shift : 8;
                if (active) drawn |= bit;
            }
            sprite_x[i] = sx;
            sprite_shift[i] = shift;
            sprite_active = active ? uint8_t(sprite_active | bit) : uint8_t(sprite_active & ~bit);
        }

        next = (here & 0x001F) == 31 ? uint16_t((here & ~0x001F) ^ 0x0400) : uint16_t(here + 1);
        b = tile_at(vram, next, nt_keep, tile_row);

        // Eight pixel values from column x of the first tile on, and the
        // palette of the tile each pixel comes from.
        const unsigned low = ((unsigned(a.low) << 8 | b.low) << fine_x) >> 8 & 0xFF;
        const unsigned high = ((unsigned(a.high) << 8 | b.high) << fine_x) >> 8 & 0xFF;
        const uint64_t palettes = ((a.palette * 0x0404040404040404ull) & from_a) |
                                  ((b.palette * 0x0404040404040404ull) & ~from_a);
        const uint64_t indices = SPREAD.bytes[low] | SPREAD.bytes[high] << 1 | palettes;
        uint64_t row = lookup_colours(first == 1 ? colours + 16 : colours, indices);
        if (drawn && (mask & 0x10)) overlay_sprites(sprite_bits, drawn, indices, row, first == 1);

        uint8_t *seen = seen_row + first - 1;
        uint64_t before;
        std::memcpy(&before, seen, 8);
        if (before != row) {
            std::memcpy(seen, &row, 8);
            // Repaint only the pixels whose colour changed.
            uint64_t changed = before ^ row;
            while (changed != 0) {
                const int j = __builtin_ctzll(changed) >> 3;
                const uint8_t k = uint8_t(row >> (8 * j));
                std::memcpy(pixel_row[first - 1 + j], &NTSC_TO_RGB[k * 3], 3);
                changed &= ~(uint64_t(0xFF) << (8 * j));
            }
        }
        if (first == 249) break; // the line's last group
        here = next;
        a = b;
    }

    // The state the last group leaves: its second tile loaded, column x,
    // and v one tile further. The line's last group instead moves v down a
    // row at dot 256 (before that dot's pixel) and leaves coarse X alone;
    // with fine X 0 its second tile is fetched only at dot 256, from the
    // moved v.
    tile_pixel = x;
    dot = start + 8 * count;
    if (dot == 257) {
        v = here;
        v_vert();
        carry.nt = 0;
        if (fine_x == 0) {
            const uint16_t after =
                (v & 0x001F) == 31 ? uint16_t((v & ~0x001F) ^ 0x0400) : uint16_t(v + 1);
            fetch_tile(after);
            return;
        }
    } else {
        v = next;
        carry = b;
    }
    nt_addr = b.nt;
    attr_addr = b.at;
    tile_index = b.index;
    pattern_addr = b.pattern;
    pattern_low = b.low;
    pattern_high = b.high;
}

} // namespace NES
