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

#include "console/cpu.h"
#include "console/ppu_steps.h"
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
    if (cpu->rom != nullptr) load_rom(cpu->rom);
    set_registers();
}

PPU::PPU() { init_fields(); }

void PPU::init_fields() {
    cycles = frames = 0;
    scanline = 0;
    dot = POWER_ON_DOT;
    in_vblank = false;
    read_buffer = 0;
    vblank_suppressed = nmi_occurred = nmi_suppressed = false;
    rendering = false;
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
    std::memset(line_emphasis, 0, sizeof line_emphasis); // painted without emphasis
    for (auto &row : frame)
        for (auto &pixel : row)
            std::memcpy(pixel, NTSC_TO_RGB, 3);
}

void PPU::set_registers() {
    for (int i = 0; i < 8; i++)
        registers[i] = &cpu->memory[0x2000 + i];
    oam_dma = &cpu->memory[0x4014];
}

void PPU::load_rom(ROM *r) {
    mapper_context = {cpu, this, cpu != nullptr ? cpu->apu : nullptr};
    rom = r;
    mapper = r->mapper;
    // Every load restores the header's arrangement, or the board's own.
    mirroring = mapper != nullptr ? mapper->arrangement(r->mirroring) : r->mirroring;
    if (r->chr_size > 0) {
        copy_chr(this, 0, 0, 8); // the first 8 KiB; boards switch banks later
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
    if ((a & 0xF000) == 0x2000) return a & nametable_mask();
    if (a >= 0x3000 && a <= 0x3EFF) return a - 0x1000;
    if ((a & 0xFFF3) == 0x3F10) return (a & 0xFF00) | (a & 0x000F);
    if ((a & 0xFF00) == 0x3F00) return (a & 0xFF00) | (a & 0x001F);
    return a; // pattern tables
}

void PPU::write(uint16_t address, uint8_t value) { memory[map_memory(address)] = value; }

uint8_t PPU::read(uint16_t address) { return memory[map_memory(address)]; }

void PPU::deliver_palette(uint8_t palette) {
    palette &= 3;
    const uint16_t at = uint16_t(DELIVERED_PALETTES + palette);
    memory[at] = uint8_t(palette * 0x55);
    attr_addr = at;
}

// Coarse X + 1, carrying into the horizontal nametable bit.
void PPU::v_horiz() { v = next_coarse_x(v); }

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

// Every write in the hardware profile also drives the I/O latch (open bus),
// and the reset lock drops writes to $2000, $2001, $2005 and $2006.

uint8_t PPU::write_ctrl(uint8_t value) {
    if (hardware) {
        drive_latch(value, 0xFF);
        if (reset_lock) return ctrl();
    }
    t = uint16_t((t & 0xF3FF) | ((value & 0x03) << 10));
    return value;
}

void PPU::write_oamaddr(uint8_t value) {
    if (hardware) drive_latch(value, 0xFF);
    oam_addr = value;
}

uint8_t PPU::write_oamdata(uint8_t value) {
    if (hardware) {
        drive_latch(value, 0xFF);
        // While the chip renders (the visible lines and the pre-render line,
        // either layer shown) sprite memory belongs to the evaluation: a
        // write stores nothing and only steps OAMADDR's upper six bits.
        if ((mask() & 0x18) && (!post_render || scanline == 261)) {
            oam_addr = uint8_t(oam_addr + 4);
            return value;
        }
    }
    return store_oamdata(value);
}

void PPU::write_scroll(uint8_t value) {
    if (hardware) {
        drive_latch(value, 0xFF);
        if (reset_lock) return;
    }
    if (!w) {
        x = value & 7;
        t = uint16_t((t & 0xFFE0) | (value >> 3));
    } else {
        t = uint16_t((t & 0x8C1F) | ((value & 7) << 12) | ((value >> 3) << 5));
    }
    w = !w;
}

void PPU::write_addr(uint8_t value) {
    if (hardware) {
        drive_latch(value, 0xFF);
        if (reset_lock) return;
    }
    const bool debug = cpu->debug;
    if (debug)
        log_printf(cpu->log, "(Before) Write %02x->0x%04x: v=%04x,t=%04x,w=%i,x=%02x", value,
                   0x2006, v, t, int(w), x);
    if (!w) {
        t = uint16_t((t & 0x80FF) | ((value & 0x3F) << 8));
    } else {
        t = uint16_t((t & 0xFF00) | value);
        v = t;
    }
    w = !w;
    if (debug)
        log_printf(cpu->log, "(After) Write %02x->0x%04x: v=%04x,t=%04x,w=%i,x=%02x", value, 0x2006,
                   v, t, int(w), x);
}

// On a cartridge with CHR ROM the pattern tables are that ROM: a write
// there changes nothing, though the address still advances. Bank switches
// copy into them directly, not through here.
void PPU::write_data(uint8_t value) {
    if (hardware) return write_data_hardware(value);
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
    if (hardware) return read_status_hardware();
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

uint8_t PPU::read_oamdata() {
    if (hardware) return read_oamdata_hardware();
    return oam[oam_addr];
}

// Below the palette a read returns the buffered byte and refills the
// buffer; palette bytes come back at once.
uint8_t PPU::read_data() {
    if (hardware) return read_data_hardware();
    const uint16_t a = v & 0x3FFF;
    uint8_t result;
    if (a >= 0x3F00) {
        result = read(a);
    } else {
        result = read_buffer;
        read_buffer = read(a);
        if (watches_fetches()) tell_data_read(a);
    }
    v += (*registers[0] & 0x04) ? 32 : 1;
    return result;
}

} // namespace NES
