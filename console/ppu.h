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
//
// Sources by topic:
//   ppu.cpp        construction, cartridge, video memory, CPU-side registers
//   ppu_steps.h    the rendering rules both stepping paths share (inline)
//   ppu_profiles.h what the two profiles do differently, as the policies
//                  of one set of stepping loops (and the drawn dot's step)
//   ppu_dot.cpp    the per-dot reference (`cycle`) and the line steps
//   ppu_spans.h    the span driver of both profiles: grouping of dots,
//                  eight pixels at a time, the board's clock over a span
//   ppu_span.cpp   the standard profile's span path (`run_until`): its
//                  steps, events, $2002 bound and sprites over a group
//   ppu_groups.h   eight pixels at a time, for both profiles' span paths
//   ppu_sprite_range.cpp  the OAM entries in range of each line, with which
//                  the evaluation passes those out of range over a span
//   ppu_hardware.cpp  the hardware profile: its per-dot step, greyscale and
//                  colour emphasis, open bus and register differences
//   ppu_hardware_sprites.cpp  its sprite evaluation, dot by dot and over a
//                  span
//   ppu_hardware_span.cpp  its span path (`run_until_hardware`): its
//                  steps, events and sprites over a group
//   ppu_fetches.cpp  the pattern fetches told to a board that watches them
#pragma once

#include <cstdint>

#include "console/boards/board.h"

namespace NES {

class CPU;
class ROM;

// 64 colours, three bytes each: red, green, blue.
extern const uint8_t NTSC_TO_RGB[64 * 3];

// Where the PPU stands in its first line at power-on.
constexpr int32_t POWER_ON_DOT = 25;

class PPU {
  public:
    // The frame's geometry: 262 scanlines of 341 dots (lines 0-239 drawn,
    // 241 the start of vertical blank, 261 the pre-render line).
    static constexpr int DOTS_PER_LINE = 341;
    static constexpr int LINES_PER_FRAME = 262;

    // --- snapshot fields (ppu_state.h) ---
    // Every field a snapshot holds, in payload order, and every other field,
    // each with the reason it is not state.
    template <class IO> void visit_state(IO &io);
    template <class IO> void visit_not_state(IO &io);

    // --- wiring ---
    CPU *cpu = nullptr;                // whose memory holds PPUCTRL, PPUMASK and PPUSTATUS
    ROM *rom = nullptr;                // the cartridge: CHR ROM (or RAM) and its arrangement
    Mapper *mapper = nullptr;          // the cartridge board, clocked every dot
    MapperContext mapper_context = {}; // the chips the board's clock may reach
    uint8_t *registers[8] = {};        // CPU memory $2000-$2007
    uint8_t *oam_dma = nullptr;        // CPU memory $4014

    // --- counters: position in the frame ---
    uint64_t cycles = 0;        // dots executed
    uint64_t frames = 0;        // frames completed
    int32_t scanline = 0;       // 0..261
    int32_t dot = POWER_ON_DOT; // 0..340
    bool post_render = false;   // scanlines 240..261: nothing is drawn

    // --- memories and the cartridge's arrangement of them ---
    uint8_t memory[0x4000] = {}; // video memory, see the map above
    // The CHR ROM bank (1 KiB index) each 1 KiB pattern window holds a copy
    // of, as the boards' copies note it (see board.h). For compact
    // snapshots; the bytes are the state.
    uint32_t chr_windows[8] = {};
    uint8_t oam[256] = {};          // 64 sprites: Y, tile, attributes, X
    uint8_t secondary_oam[32] = {}; // sprites found for the next scanline
    int32_t mirroring = 0;          // 0 horizontal, 1 vertical, 2 four-screen, 3 one-screen

    // --- vertical blank and NMI ($2002 bit 7) ---
    bool in_vblank = false;         // scanline 241 dot 1 .. scanline 261 dot 1
    bool vblank_suppressed = false; // $2002 read raced the vblank flag
    bool nmi_occurred = false;      // NMI request sampled by the CPU
    bool nmi_suppressed = false;    // the same race cancelled this frame's NMI
    bool rendering = false;         // PPUMASK bit 3 or 4

    // --- registers of the CPU side ($2003-$2007) and the scroll latches ---
    uint16_t v = 0;          // current VRAM address (fine Y, NT, coarse Y, coarse X)
    uint16_t t = 0;          // temporary VRAM address
    uint8_t x = 0;           // fine X scroll
    bool w = false;          // $2005/$2006 write toggle
    uint8_t oam_addr = 0;    // OAMADDR ($2003)
    uint8_t read_buffer = 0; // $2007 read buffer

    // --- background latches: the tile under the current pixel ---
    uint16_t nt_addr = 0;      // nametable address
    uint16_t attr_addr = 0;    // attribute address
    uint8_t tile_index = 0;    // nametable byte
    uint16_t pattern_addr = 0; // pattern address (low plane)
    uint16_t pattern_low = 0;  // low bit plane
    uint16_t pattern_high = 0; // high bit plane
    uint8_t tile_pixel = 0;    // column 0..7 inside the tile

    // --- sprite evaluation: the search for the next line's sprites ---
    uint8_t eval_index = 0;        // byte index into oam
    uint8_t eval_byte = 0;         // overflow search byte offset 0..3
    bool eval_done = false;        // the walk has passed entry 63
    uint8_t eval_count = 0;        // sprites found (slots of secondary_oam used)
    int32_t next_sprite_x[8] = {}; // X of each sprite found
    bool sprite0_next = false;     // sprite 0 is among them

  private:
    // --- derived from OAM and the sprite height, never part of the state ---
    // Which OAM entries are in range of each line, for the evaluation over a
    // span (ppu_sprite_range.cpp). Made from the copy of OAM and the height
    // kept with it, and made again whenever OAM or the height differ from
    // those, so that nothing which writes OAM needs to know of it.
    struct SpriteRanges {
        uint64_t lines[240]; // bit i: entry i is in range of the line
        uint64_t writes_y;   // bit i: entry i's Y is not $FF
        uint8_t oam[256];    // the OAM they were made from
        uint8_t height;      // and the sprite height (0: not made yet)
    };
    SpriteRanges sprite_ranges = {};
    static constexpr int TABLE_MIN_DOTS = 16; // shorter evaluation calls walk
    void make_sprite_ranges(int height);
    int skip_sprites_by_table(int from, int to, int line);
    int find_sprites_by_table(int from, int to, int line);

  public:
    // --- sprite output units: this line's sprites, handed over at dot 257 ---
    uint8_t line_sprites[32] = {}; // four OAM bytes per slot (Y + 1)
    int8_t line_sprite_count = 0;  // slots in use
    int32_t sprite_x[8] = {};      // per-slot X countdown
    uint8_t sprite_active = 0;     // bit i: slot i is being drawn
    uint8_t sprite_shift[8] = {};  // per-slot pattern bit position 7..0
    bool sprite0_line = false;     // slot 0 holds sprite 0 (for the hit flag)

    // --- the picture ---
    uint8_t frame[240][256][3];      // RGB
    uint8_t frame_indices[240][256]; // colour index last written to each pixel
    struct Output;                   // how colour indices become RGB (ppu_groups.h)

    explicit PPU(CPU *cpu);
    PPU();

    // --- cartridge, video memory and registers (ppu.cpp) ---
    void load_rom(ROM *rom);
    // The pattern tables hold the cartridge's CHR ROM (not CHR RAM).
    bool patterns_are_rom() const;
    void set_registers();
    void write(uint16_t address, uint8_t value);
    uint8_t read(uint16_t address);
    uint16_t map_memory(uint16_t address) const;
    void v_horiz(); // coarse X + 1
    void v_vert();  // fine Y + 1, carrying into coarse Y
    void apply_and_update_registers();
    // For a board's background_tile, under four screens: the tile just
    // fetched shows palette `palette` (0-3), whatever its attribute byte
    // says. The latch then points into $3000-$3EFF, which the PPU's address
    // map never reaches, at a byte holding the palette in all four quadrants.
    static constexpr uint16_t DELIVERED_PALETTES = 0x3EFC; // palettes 0-3
    void deliver_palette(uint8_t palette);

    // CPU-side register effects, called from the CPU bus.
    uint8_t write_ctrl(uint8_t value);    // $2000; returns the value PPUCTRL holds
    void write_oamaddr(uint8_t value);    // $2003
    uint8_t write_oamdata(uint8_t value); // $2004; returns the stored value
    // A $2004 write's store while the PPU does not render, without the data
    // latch (an OAM DMA sets the latch itself); returns the stored value.
    uint8_t store_oamdata(uint8_t value) {
        if ((oam_addr & 3) == 2) value &= 0xE3; // attribute bits 2-4 do not exist
        oam[oam_addr++] = value;
        return value;
    }
    void write_scroll(uint8_t value); // $2005
    void write_addr(uint8_t value);   // $2006
    void write_data(uint8_t value);   // $2007
    uint8_t read_status();            // $2002
    uint8_t read_oamdata();           // $2004
    uint8_t read_data();              // $2007

    // --- stepping ---
    // One dot (ppu_dot.cpp).
    void cycle();
    void cycle_standard(); // the standard profile's, which `cycle` calls there
    // Runs dots while `cycles` is below `target`, exactly as that many calls
    // of `cycle` would, mapper clocks included, but a span of dots at a time.
    // The standard profile's: a hardware-profile PPU runs with
    // run_until_hardware, which the console's hardware step calls instead.
    // Stops early, right after the dot that completes a frame, and then
    // returns true. Between two calls nothing outside the PPU may change its
    // state, and during one call nothing does: registers, video memory, OAM
    // and the palette change only between CPU instructions (ppu_span.cpp).
    bool run_until(uint64_t target);
    // The value `cycles` must reach for the next dot that others can notice
    // without reading a PPU register: the NMI flag set (241, 1) or cleared
    // (261, 1), the end of the frame, and the board's IRQ points. Up to then
    // the PPU may fall behind the CPU. 0 when every dot counts (a board
    // whose clock is not known here).
    uint64_t next_event();
    // Whether PPUSTATUS reads the same after the dots up to `target` (a
    // `cycles` value) as now, with the read's race windows out of reach, so
    // that a $2002 read may leave the PPU behind. Conservative: false
    // whenever the sprite 0 hit, the overflow or the vertical blank flag
    // could change before `target` (ppu_span.cpp). What it keeps is derived
    // from the PPU's state at one `cycles` value; forget_status_horizon
    // drops it when anything that PPU state depends on may have changed.
    bool status_steady_until(uint64_t target) { return target <= status_steady_through(); }
    // The last `cycles` value up to which that holds (at least `cycles`).
    uint64_t status_steady_through();
    void forget_status_horizon() { status_horizon_from = ~uint64_t(0); }
    // The hardware profile's wait loops (cpu_cycle_wait.cpp): the `cycles`
    // value before which a $2002 read that finds the vertical blank flag,
    // the write toggle and the NMI clear reads what it reads now, and
    // changes nothing but how fresh the latch's bits 5-7 are (the flags'
    // bound as above; on lines 240-261 only the PPU's own events at dot 1
    // change them; and the latch's low five bits hold until one decays).
    uint64_t quiet_status_until() const;

    // --- hardware profile: PPU address line A12 (ppu_a12.cpp) ---
    // run_until, telling a board clocked by A12 (Mapper::Clock::a12) every
    // level A12 takes over the dots run: the pattern fetches' table while
    // rendering, the VRAM address while rendering is off. Any other board:
    // run_until itself.
    bool run_until_a12(uint64_t target);
    uint64_t next_a12_irq() const;
    // A12 cannot rise until the CPU next reaches the PPU: rendering off (A12
    // follows v, which only the CPU moves), or every fetch from $0000 (both
    // tables there, 8x8 sprites).
    bool a12_cannot_rise() const { return !(*registers[1] & 0x18) || !(*registers[0] & 0x38); }

  private:
    // --- the pattern fetches a board watches (ppu_fetches.cpp) ---
    bool watches_fetches() const {
        return mapper != nullptr && mapper->clocking == Mapper::Clock::fetches;
    }
    uint16_t background_fetch(uint16_t address) const;
    uint16_t sprite_fetch(unsigned y, unsigned tile, unsigned attr, int line) const;
    void tell_fetches(uint16_t v_before);
    void tell_sprite_fetches();
    void tell_data_read(uint16_t address);
    int unchanging_dots(int n) const;
    template <class Profile> bool run_unwatched_span(uint64_t budget, bool &ended);

  public:
  private:
    // --- derived from the state above, never part of it ---
    // How the board's clock is stepped over a span of dots (ppu_span.cpp).
    Mapper::Clock board_clock = Mapper::Clock::every_dot;
    // status_steady_until's bound: up to `status_horizon` (a `cycles`
    // value), found when `cycles` was `status_horizon_from`.
    uint64_t status_horizon_from = ~uint64_t(0);
    uint64_t status_horizon = 0;
    uint64_t find_status_horizon() const;
    // Background colour index by palette x 4 + pixel value, then the same
    // for the left eight columns, and what it was made from (palette bytes
    // $3F00-$3F0F, PPUMASK bits 1 and 3).
    uint8_t colour_table[32] = {};
    uint8_t colour_key[17] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    void init_fields();

    // PPUCTRL, PPUMASK and PPUSTATUS, which live in CPU memory.
    uint8_t ctrl() const { return *registers[0]; }
    uint8_t mask() const { return *registers[1]; }
    uint8_t &status() { return *registers[2]; }
    int sprite_height() const { return (ctrl() & 0x20) ? 16 : 8; }

    // --- rendering rules shared by both paths (ppu_steps.h) ---
    struct Tile {                 // a background tile as the fetches load it
        uint16_t nt, at, pattern; // nametable, attribute and pattern addresses
        uint8_t index, low, high; // nametable byte, bit planes of the row
        uint8_t palette;          // from the attribute quadrant
    };
    static uint16_t next_coarse_x(uint16_t address);
    static uint16_t coarse_x_plus(uint16_t address, int n);
    static uint16_t nametable_address(uint16_t address);
    static uint16_t attribute_address(uint16_t address);
    static uint16_t pattern_address(uint8_t index, uint16_t row);
    uint16_t nametable_mask() const;
    uint16_t background_row() const;
    static uint8_t attribute_palette(const uint8_t *memory, uint16_t nt, uint16_t at,
                                     uint16_t nt_keep);
    static Tile tile_at(const uint8_t *memory, uint16_t address, uint16_t nt_keep, uint16_t row);
    // A run of background tiles, with their colours (ppu_groups.h).
    template <bool Shuffle>
    void tile_run(const uint8_t *names, uint64_t palettes, bool odd, int n, uint16_t row,
                  uint64_t *tiles, uint64_t *colours) const;
    void load_tile(const Tile &tile);
    void fetch_tile(uint16_t address);
    void advance_tile_pixel(int n);
    // The same two for a board that fetches tiles (Mapper::fetches_tiles),
    // `pixel` being the column about to be drawn.
    void fetch_board_tile(uint16_t address, int pixel);
    void advance_board_tile_pixel();
    bool board_fetches_tiles() const { return mapper != nullptr && mapper->fetches_tiles; }
    template <bool Record> uint8_t count_down_sprites(int slots, int n, uint8_t (*bits)[8]);
    void sprite_row(int slot, uint8_t &low, uint8_t &high) const;
    int front_sprite(uint8_t &pixel, uint8_t &attr) const;
    void sprite0_hit(int slot, uint8_t background);
    void copy_sprite();
    void paint(int column, uint8_t colour);
    uint8_t background_pixel() const;
    template <class Profile, bool BoardTiles = false> void visible_dot(bool from_table, Output out);
    void copy_horizontal_scroll();
    void copy_vertical_scroll();

    // --- line steps and the per-dot reference (ppu_dot.cpp) ---
    void draw_pixel();
    void reset_evaluation();
    void evaluate_sprites(int from, int to);
    void search_overflow(int height);
    int skip_sprites_out_of_range(int from, int to, int line, int height);
    void hand_over_sprites();
    void vblank_edge();
    bool next_line();

    // --- the span path of both profiles (ppu_span.cpp) ---
    // What the profiles do differently, as small policies of the one span
    // driver below (ppu_profiles.h): `Standard` and `Hardware`.
    struct Standard;
    struct Hardware;
    void find_board_clock();
    template <class Profile> bool run_spans(uint64_t target);
    template <class Profile> bool run_dot_by_dot(uint64_t target);
    template <class Profile> int span_length(uint64_t budget) const;
    template <class Profile> void run_span(int n);
    template <class Profile> void visible_dots(int n);
    template <class Profile> void idle_dots(int n);
    template <class Profile> void draw_groups(int count, uint16_t nt_keep, Output out);
    template <class Profile, bool Shuffle>
    void draw_groups_as(int count, uint16_t nt_keep, Output out);
    template <class Profile> void draw_groups_ssse3(int count, uint16_t nt_keep, Output out);
    template <class Profile> void draw_groups_plain(int count, uint16_t nt_keep, Output out);
    void blank_dots(int n);     // the standard profile's dots outside 1-256 of a drawn line
    void update_colour_table(); // colour_table and colour_key
    int groups_without_sprites(int slots) const;
    template <bool Shuffle>
    uint16_t background_tiles(int count, uint16_t nt_keep, uint64_t *tiles, uint64_t *colours,
                              uint16_t &last_next) const;
    template <class Overlay>
    void sprite_groups(int count, int start, const uint8_t *indices, uint8_t *colours,
                       Overlay &&overlay);
    template <bool Shuffle, bool Forcible, class Overlay>
    void draw_groups_with(int count, uint16_t nt_keep, Output out, Overlay &&overlay);
    template <bool Shuffle>
    uint64_t front_sprite_pixels(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t &taken) const;
    template <bool Shuffle> uint64_t sprite_colours(uint64_t front) const;
    template <bool Shuffle>
    void overlay_sprites(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                         uint64_t &row, bool left);

    // ======================================================================
    // Hardware profile: the real PPU where the model above simplifies.
    // Chosen once, before the first dot (Console::set_profile). The
    // register paths test `hardware`; its per-dot work has a stepping
    // function of its own (ppu_hardware.cpp), so the standard profile's dot
    // and span loops carry no test of it.
    // ======================================================================
  public:
    bool hardware = false;

    // The I/O latch between the CPU and the PPU ("open bus"): the last value
    // written to any PPU register or read from one. Write-only registers,
    // the low five bits of $2002 and the top two of a palette read return
    // it. A bit that holds 1 decays to 0 about 600 ms after it was last
    // driven with 1; `latch_set_at` keeps the dot count of that moment per
    // bit.
    static constexpr uint64_t LATCH_DECAY_DOTS = 3221591; // 0.6 s of 5.369 MHz dots
    uint8_t io_latch = 0;
    uint64_t latch_set_at[8] = {};

    // After the reset button, $2000, $2001, $2005 and $2006 ignore writes
    // until the pre-render line (the end of the first vertical blank).
    bool reset_lock = false;

    // Decided at dot 338 of the pre-render line of an odd frame, from
    // whether rendering is on: the line ends after dot 339.
    bool skip_last_dot = false;

    // The sprite evaluation's internal data bus, which a $2004 read during
    // rendering returns: $FF while secondary OAM is cleared (dots 1-64), the
    // OAM byte the evaluation last read (dots 65-256).
    uint8_t oam_bus = 0;

    // The PPU refills its read buffer some dots after a $2007 read. A read
    // on the very next CPU cycle (3 dots on; an indexed read whose dummy
    // read also hit $2007) comes before that refill and gets the byte the
    // first read got, while its own refill and increment happen as usual.
    static constexpr uint64_t DATA_REFILL_DOTS = 3;
    uint64_t data_read_at = ~uint64_t(0) - DATA_REFILL_DOTS; // dot count of the last $2007 read
    uint8_t data_read_value = 0;                             // the byte it returned

    // The reset button: PPUCTRL and PPUMASK cleared, the write toggle and
    // the read buffer too, and the writes above locked out.
    void press_reset();
    // One dot of the hardware PPU: the reference its span path must match.
    void cycle_hardware();
    // run_until and next_event of the hardware PPU: the same contracts
    // (ppu_hardware_span.cpp). Between two calls the PPU may run its dots
    // in spans, since nothing outside it can look at it in between.
    bool run_until_hardware(uint64_t target);
    uint64_t next_event_hardware();
    // The PPU's /NMI output: the vertical-blank NMI request while PPUCTRL
    // bit 7 enables it.
    bool nmi_line() const { return nmi_occurred && (ctrl() & 0x80); }
    // The latch as a read sees it now, its decayed bits cleared.
    uint8_t open_bus();
    // Register effects of the CPU bus that only the hardware profile has.
    uint8_t write_mask(uint8_t value);         // $2001; returns the value PPUMASK holds
    void write_status(uint8_t value);          // $2002 (read-only: the latch still takes it)
    uint8_t read_write_only(uint16_t address); // $2000/$2001/$2003/$2005/$2006

    // Greyscale (PPUMASK bit 0) and colour emphasis (bits 5-7): the colour
    // index of every pixel drawn, sprites and backdrop included, loses its
    // low four bits under greyscale, and each emphasis bit (red, green,
    // blue) dims the two other primaries. The picture's repaint rule (a
    // pixel is painted only where its index changed) holds per emphasis:
    // `line_emphasis` keeps for each line the emphasis its RGB was painted
    // in, so that a line drawn in another one is painted anew.
    // Derived from the picture: a restored picture calls
    // forget_line_emphasis, after which every line is painted anew.
    void forget_line_emphasis();

  private:
    // Per line: the emphasis (PPUMASK >> 5) its pixels were last painted
    // in. With LINE_FORCED every pixel was painted from the dot the
    // emphasis took effect on, changed or not (the repaint rule holds
    // from there on); with LINE_MIXED too, that dot was inside the line,
    // whose pixels before it are of another emphasis. LINE_UNKNOWN: any.
    static constexpr uint8_t LINE_FORCED = 0x40, LINE_MIXED = 0x80, LINE_UNKNOWN = 0xFF;
    uint8_t line_emphasis[240] = {};
    // The colours of the pixels from `column` on of this line, in the
    // present PPUMASK, forced where the line's emphasis was another.
    Output output_hardware(int column);

    // The storage byte of a PPU address as the real console wires it:
    // $3000-$3EFF repeat $2000-$2EFF through the nametable arrangement,
    // $3F20-$3FFF repeat the 32 palette bytes, $3F10/14/18/1C included.
    uint16_t map_memory_hardware(uint16_t address) const;
    void write_data_hardware(uint8_t value);
    void drive_latch(uint8_t value, uint8_t bits);
    uint8_t pixel_colour_hardware();
    bool sprite_shows_hardware(int slot, uint8_t pixel, uint8_t attr, uint8_t background,
                               int at_dot);
    uint8_t sprite_colour(uint8_t pixel, uint8_t attr) const;
    // Sprite evaluation (ppu_hardware_sprites.cpp).
    void evaluate_dot_hardware();
    void clear_secondary_oam_dot(int at_dot);
    void read_oam_for_evaluation();
    void evaluate_oam_byte();
    void clear_secondary_oam(int from, int to);
    uint64_t entries_in_range() const;
    int pass_entries_out_of_range(int pairs, uint64_t in_range);
    int pass_entries_one_by_one(int pairs);
    void walk_after_search(int pairs);
    void evaluate_hardware(int from, int to);
    void hand_over_sprites_hardware();
    // The span path (ppu_hardware_span.cpp).
    void blank_dots_hardware(int n);
    template <bool Shuffle>
    void overlay_sprites_hardware(const uint8_t (&bits)[8][8], uint8_t drawn, uint64_t indices,
                                  uint64_t &row, int first);
    uint8_t backdrop_hardware() const;
    uint8_t read_status_hardware();
    uint8_t read_oamdata_hardware();
    uint8_t read_data_hardware();
};

} // namespace NES
