// The picture processing unit: registers, 16 KiB video memory, palette and
// per-dot rendering.
//
// PPU memory map (`memory`, after `map_memory`):
//   $0000-$1FFF  pattern tables (CHR ROM copies, or CHR RAM)
//   $2000-$2FFF  nametables, folded by the arrangement in `mirroring`
//   $3000-$3EFF  fold onto $2000-$2EFF
//   $3F00-$3F1F  palette; $3F10/14/18/1C share $3F00/04/08/0C; $3F20-$3FFF repeat
//
// PPUCTRL, PPUMASK and PPUSTATUS live in the CPU's memory at $2000-$2002.
#pragma once

#include <cstdint>

#include "console/boards/board.h"

namespace NES {

class CPU;
class ROM;

// 64 colours, three bytes each: red, green, blue.
extern const uint8_t NTSC_TO_RGB[64 * 3];

class PPU {
  public:
    CPU *cpu = nullptr;
    ROM *rom = nullptr;
    uint64_t cycles = 0; // dots executed
    uint64_t frames = 0; // frames completed
    uint8_t memory[0x4000] = {};
    uint8_t oam[256] = {};           // 64 sprites: Y, tile, attributes, X
    uint8_t secondary_oam[32] = {};  // sprites found for the next scanline
    int32_t scanline = 0;            // 0..261
    int32_t dot = 25;                // 0..340
    int32_t mirroring = 0;           // 0 horizontal, 1 vertical, 2 four-screen, 3 one-screen
    Mapper *mapper = nullptr;
    bool in_vblank = false;          // scanline 241 dot 1 .. scanline 261 dot 1
    int32_t chr_bank = 0;            // CNROM: 1 KiB index of the bank at $0000
    bool vblank_suppressed = false;  // $2002 read raced the vblank flag
    bool nmi_occurred = false;       // NMI request sampled by the CPU
    bool nmi_suppressed = false;
    bool rendering = false;          // PPUMASK bit 3 or 4
    uint16_t v = 0;                  // current VRAM address (fine Y, NT, coarse Y, coarse X)
    uint16_t t = 0;                  // temporary VRAM address
    uint8_t x = 0;                   // fine X scroll
    bool w = false;                  // $2005/$2006 write toggle
    uint8_t oam_addr = 0;            // OAMADDR
    uint16_t nt_addr = 0;            // tile being drawn: nametable address
    uint16_t attr_addr = 0;          //   attribute address
    uint16_t pattern_high = 0;       //   high bit plane
    uint16_t pattern_low = 0;        //   low bit plane
    uint8_t read_buffer = 0;         // $2007 read buffer
    uint8_t *registers[8] = {};      // CPU memory $2000..$2007
    uint8_t *oam_dma = nullptr;      // CPU memory $4014
    MapperContext mapper_context = {};
    uint8_t tile_pixel = 0;          // column 0..7 inside the tile being drawn
    uint8_t tile_index = 0;          // nametable byte of the tile being drawn
    uint16_t pattern_addr = 0;       // pattern address (low plane)
    bool post_render = false;        // scanlines 240..261
    uint8_t eval_index = 0;          // sprite evaluation: byte index into oam
    uint8_t eval_byte = 0;           // overflow search byte offset 0..3
    bool eval_done = false;
    uint8_t eval_count = 0;          // sprites found for the next scanline
    uint8_t line_sprites[32] = {};   // this scanline's sprites
    int8_t line_sprite_count = 0;
    int32_t sprite_x[8] = {};        // per-slot X countdown
    int32_t next_sprite_x[8] = {};
    uint8_t sprite_active = 0;       // bit i: slot i is being drawn
    uint8_t sprite_shift[8] = {};    // per-slot pattern bit position 7..0
    bool sprite0_next = false;
    bool sprite0_line = false;
    uint8_t frame[240][256][3];      // the picture, RGB
    uint8_t frame_indices[240][256]; // colour index last written to each pixel

    explicit PPU(CPU *cpu);
    PPU();

    // --- video memory and registers (ppu.cpp) ---
    void write(uint16_t address, uint8_t value);
    uint8_t read(uint16_t address);
    uint16_t map_memory(uint16_t address) const;
    void v_horiz();
    void v_vert();
    int64_t get_addr(const uint8_t *p) const { return p - memory; }
    void set_registers();
    void apply_and_update_registers();
    void loadRom(ROM *rom);
    // The pattern tables hold the cartridge's CHR ROM (not CHR RAM).
    bool patterns_are_rom() const;

    // CPU-side register effects, called from the CPU bus.
    void write_ctrl(uint8_t value);    // $2000
    void write_oamaddr(uint8_t value); // $2003
    uint8_t write_oamdata(uint8_t value); // $2004; returns the stored value
    void write_scroll(uint8_t value);  // $2005
    void write_addr(uint8_t value);    // $2006
    void write_data(uint8_t value);    // $2007
    uint8_t read_status();             // $2002
    uint8_t read_oamdata();            // $2004
    uint8_t read_data();               // $2007

    // --- rendering (ppu.cpp) ---
    void cycle();
    void fetch_tile(uint16_t a);
    void evaluate_sprite();
    void draw_pixel();

    // Runs dots while `cycles` is below `target`, exactly as that many calls
    // of `cycle` would, mapper clocks included, but a span of dots at a time.
    // Stops early, right after the dot that completes a frame, and then
    // returns true. Between two calls nothing outside the PPU may change its
    // state, and during one call nothing does: registers, video memory, OAM
    // and the palette change only between CPU instructions.
    bool run_until(uint64_t target);
    // The value `cycles` must reach for the next dot that others can notice
    // without reading a PPU register: the NMI flag set (241, 1) or cleared
    // (261, 1), the end of the frame, and the board's IRQ points. Up to then
    // the PPU may fall behind the CPU. 0 when every dot counts (a board
    // whose clock is not known here).
    uint64_t next_event();

  private:
    void init_fields();

    // Background colour index by palette x 4 + pixel value, then the same
    // for the left eight columns, and what it was made from (palette bytes
    // $3F00-$3F0F, PPUMASK bits 1 and 3): derived, never part of the state.
    uint8_t colour_table[32] = {};
    uint8_t colour_key[17] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // How the board's clock is stepped over a span of dots.
    Mapper::Clock board_clock = Mapper::Clock::every_dot;
    void find_board_clock();

    // Span helpers of run_until; each runs `n` dots of one scanline.
    void visible_dots(int n);
    void idle_dots(int n);
    struct GroupTile {
        uint16_t nt, at, pattern;
        uint8_t index, low, high, palette;
    };
    GroupTile group_tile(uint16_t a, uint16_t nt_keep) const;
    static GroupTile tile_at(const uint8_t *memory, uint16_t a, uint16_t nt_keep, uint16_t row);
    void draw_groups(int count, uint16_t nt_keep, const uint8_t *colours, GroupTile &carry);
    void evaluate_span(int from, int to);
    void overlay_sprites(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                         uint64_t &row, bool left);
    uint8_t nametable_byte(uint16_t address) const;
};

} // namespace NES
