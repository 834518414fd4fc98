// The board interface. A cartridge board places its banks at power-on,
// watches the CPU's bus, may follow the PPU's dots, and names its registers
// once for snapshots and state files. Every operation does nothing unless a
// board says otherwise.
//
// Banks reach the CPU and PPU address spaces by copying into their memory
// arrays; a board keeps no bank numbers for its windows, the copy is the
// only record of a selection (save states carry it along with the arrays).
// The copies below also note, per 1 KiB window of the PRG windows at
// $8000-$FFFF and of the pattern tables, which 1 KiB bank of the cartridge
// the window holds (CPU::prg_windows, PPU::chr_windows), so that a compact
// snapshot names the bank instead of carrying its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/accuracy.h"

namespace NES {

class CPU;
class PPU;
class APU;
class ExpansionSound;

// The components a board may act on: the CPU, the PPU and the APU.
struct MapperContext {
    CPU *cpu;
    PPU *ppu;
    APU *apu;
};

// Size of the board block of a save state.
constexpr int MAPPER_BLOCK = 256;

// Where a board register is kept. Snapshots keep every register; the board
// block of a state file keeps those marked `file`, packed in the order they
// are visited, little-endian.
enum class Kept : uint8_t { file, snapshot_only };

// One pass over a board's registers, the same for saving and restoring: the
// board names each register once, the visitor copies it out or in.
class BoardFields {
  public:
    virtual void operator()(uint8_t &field, Kept kept) = 0;
    virtual void operator()(uint16_t &field, Kept kept) = 0;
    virtual void operator()(int32_t &field, Kept kept) = 0;
    virtual void operator()(bool &field, Kept kept) = 0;
    // A 64-bit register (a cycle count), as its low then its high 32 bits.
    virtual void operator()(uint64_t &field, Kept kept) {
        int32_t low = int32_t(uint32_t(field)), high = int32_t(uint32_t(field >> 32));
        (*this)(low, kept), (*this)(high, kept);
        field = uint64_t(uint32_t(low)) | uint64_t(uint32_t(high)) << 32;
    }

  protected:
    ~BoardFields() = default;
};

class Mapper {
  public:
    // How the PPU clocks the board. A board that says what its clock does
    // with the dots lets the PPU run a span of dots between two calls.
    enum class Clock : uint8_t {
        every_dot, // `clock` after every dot: nothing more is known
        fetches,   // `pattern_fetch` after each pattern fetch, no clock; the PPU
                   // steps these two dot by dot (one test: `<= fetches`), this
                   // one in spans where `fetch_changes` says nothing changes
        never,     // no clock
        scanline,  // `line_clock` as the dot becomes `line_dot`, on every line
        dots,      // `count_dots(n)` stands for n calls of `clock`
        a12,       // hardware profile: `ppu_a12` at each change of PPU address line A12
    };
    // `dots_to_irq` when the board raises no IRQ however long it runs.
    static constexpr uint64_t NO_IRQ = ~uint64_t(0);

    int32_t number;   // iNES mapper number the board was made for
    Clock clocking;   // how the PPU steps `clock` (a board may change it, between two
                      // catch-ups: in map_write)
    const bool quiet; // map_read does nothing, nor map_write below $2000
    // Clock::scanline: the dot of each line at which the board's clock may
    // do something, as the PPU's dot becomes it (after dot line_dot - 1 has
    // run). Nothing else in the line depends on the board, so the PPU may
    // step it at the end of any span of dots that passes there.
    const int16_t line_dot;
    // Where the board's registers or own memory begin in $4020-$5FFF (0:
    // none): reads from there to $5FFF go to the board (`map_read` puts the
    // byte in the CPU's memory first) instead of leaving the open bus, and
    // reads and writes there catch the PPU up first, as the registers may
    // follow its dots.
    uint16_t answers_from = 0;
    // Not quiet, but map_read does nothing outside `answers_from`-$5FFF
    // (the registers that a read changes lie there, which no wait loop the
    // CPU runs many rounds at once may read): such loops may, with a clock
    // other than Clock::every_dot, and other reads need not tell the board.
    bool reads_only_registers = false;
    // Writes to $6000-$7FFF may switch the board's banks (a latch there, not
    // cartridge RAM): they catch the chips up first, as writes from $8000 on
    // do, so that the PPU draws up to the write with the banks before it.
    bool registers_at_6000 = false;
    // With Clock::every_dot: the PPU hands each background tile it fetches
    // to `background_tile`, which may deliver another.
    bool fetches_tiles = false;

    explicit Mapper(int32_t number, Clock clocking = Clock::every_dot, bool quiet = false,
                    int16_t line_dot = 0)
        : number(number), clocking(clocking), quiet(quiet), line_dot(line_dot) {}
    virtual ~Mapper() = default;
    Mapper(const Mapper &) = delete;
    Mapper &operator=(const Mapper &) = delete;

    // Power-on: the PRG windows the board fixes, copied into the CPU's
    // memory (all zero before). The pattern tables are the PPU's load_rom.
    virtual void power_on(CPU *) {}
    // The nametable arrangement the PPU runs with from power-on (0
    // horizontal, 1 vertical, 2 four screens, 3 one screen): the header's,
    // unless the board arranges the nametables itself.
    virtual int32_t arrangement(int32_t header) const { return header; }

    // A CPU write after the register effects, before the store: `address`
    // is the folded CPU address, `value` the byte about to be stored.
    virtual void map_write(MapperContext &, uint16_t /*address*/, uint8_t & /*value*/) {}
    // A CPU read with side effects, after the byte was obtained.
    virtual void map_read(MapperContext &, uint16_t /*address*/) {}

    // One PPU dot, after the PPU advanced its dot and scanline.
    virtual void clock(MapperContext &) {}
    // Clock::scanline: `clock` at the line's `line_dot`, where the board
    // decides what it does (the PPU's position is that dot's).
    virtual void line_clock(MapperContext &) {}
    // Clock::dots: `dots` dots at once, and how many dots from now the
    // next IRQ request comes (NO_IRQ: none).
    virtual void count_dots(CPU *, uint32_t /*dots*/) {}
    virtual uint64_t dots_to_irq() const { return NO_IRQ; }
    // `fetches_tiles`: the PPU has just fetched the background tile under
    // VRAM address `address` into its latches (nt_addr, attr_addr,
    // tile_index, pattern_addr, pattern_low, pattern_high), for the screen's
    // tile column `column` (0-32, counted from the left edge, fine X
    // included); the board may put other patterns there and give another
    // palette (PPU::deliver_palette).
    virtual void background_tile(MapperContext &, uint16_t /*address*/, int /*column*/) {}

    // Memory of the board's own kept by the battery with the cartridge RAM
    // (its bytes follow the RAM's in the battery file); none by default.
    struct Memory {
        uint8_t *bytes = nullptr;
        size_t size = 0;
    };
    virtual Memory battery_memory() { return {}; }

    // The board's sound chip, mixed with the console's (null: none). The
    // same object for the board's life.
    virtual ExpansionSound *sound() { return nullptr; }

    // Every register of the board, for snapshots and state files alike.
    virtual void fields(BoardFields &) {}
    // Why the registers now held could never come from running the board
    // (a snapshot holding them is refused), or null.
    virtual const char *state_problem() const { return nullptr; }
    // The board block of a state file: the `Kept::file` registers, packed.
    virtual void serialize(MapperContext &, uint8_t *block);
    // Reads them back, then `loaded`.
    virtual void deserialize(MapperContext &context, const uint8_t *block);
    // After a state file's registers were read back: brings them into range
    // and copies in what they select.
    virtual void loaded(MapperContext &) {}

    // Clock::fetches: the PPU fetched the row of a tile's two bit planes, the
    // high one last, at `address` (the low plane is 8 below it). On a drawn
    // line with rendering on the PPU tells the fetches in the console's
    // order: the background tiles of dots 1-256 (tiles 2-33 of the line),
    // the eight sprite slots at dot 257 (an empty slot fetches tile $FF),
    // then the next line's first two tiles. Each background tile is told
    // once its pattern was read for drawing, so that a bank switch reaches
    // the tiles after it; sprite pixels are read as they are drawn, with the
    // banks of that moment. The pre-render line's fetches are not told. A
    // $2007 read of the pattern tables is told with the address it read.
    virtual void pattern_fetch(MapperContext &, uint16_t /*address*/) {}
    // Clock::fetches: whether a fetch at `address` would change anything now
    // (false lets the PPU draw through it a span at a time).
    virtual bool fetch_changes(uint16_t /*address*/) const { return true; }

    // --- hardware profile ----------------------------------------------------
    // Clock::a12: PPU address line A12 is now `high`, from PPU dot count `at`
    // on (the PPU's `cycles` when that dot runs). The PPU calls at least at
    // every change, in order; a call that changes nothing is allowed.
    virtual void ppu_a12(MapperContext &, bool /*high*/, uint64_t /*at*/) {}
    // Clock::a12: the counted rises of A12 after which the board's IRQ
    // request comes at the soonest (NO_IRQ: none however many come).
    virtual uint64_t a12_rises_to_irq() const { return NO_IRQ; }
    // What a CPU write of `value` to `address` ($8000-$FFFF, folded) changes
    // that the PPU's dots depend on: what the PPU fetches (its banks or
    // arrangement: the PPU must have run up to the write first), only the
    // counter its A12 rises clock (the PPU may stay behind while A12 cannot
    // rise), or nothing (program banks, cartridge RAM).
    enum class Reach : uint8_t { fetches, a12_counter, nothing };
    virtual Reach write_reach(uint16_t /*address*/, uint8_t /*value*/) const {
        return Reach::fetches;
    }
};

// The boards the loader knows: number, name and a maker of a new board in
// its power-on state, for the standard profile and, where the real board
// behaves otherwise, for the hardware profile (null: the same board).
struct BoardType {
    int32_t number;
    const char *name;
    Mapper *(*make)();
    Mapper *(*make_hardware)() = nullptr;
};

// Every known board, by ascending number.
const std::vector<BoardType> &known_boards();
// The known board with this number, or null.
const BoardType *find_board(int32_t number);
// A new board for a mapper number, in its power-on state, as the profile
// runs it; any number not known gets a board that maps nothing and does
// nothing.
Mapper *make_board(int32_t number, Accuracy accuracy = Accuracy::standard);

// What a window of the bank notes holds when it is no copy of a bank: all
// zeros, or bytes of its own (the PPU's CHR RAM, or a window not yet
// identified).
constexpr uint32_t WINDOW_ZERO = 0xFFFFFFFE;
constexpr uint32_t WINDOW_UNKNOWN = 0xFFFFFFFF;

// Bank copies shared by the boards. Windows wrap per 1 KiB bank, so no copy
// reads outside the PRG or CHR data; each notes the bank in its window.
void copy_prg(CPU *cpu, uint16_t dest, int bank_1k, int size_kib);
void copy_chr(PPU *ppu, uint16_t dest, int bank_1k, int size_kib);
// Swaps two equally large, non-overlapping runs of PRG windows (at
// $8000-$FFFF) or of pattern windows, with their bank notes.
void exchange_prg(CPU *cpu, uint16_t a, uint16_t b, size_t size);
void exchange_chr(PPU *ppu, uint16_t a, uint16_t b, size_t size);
// 1 KiB index of the last 16 KiB of the PRG data.
int last_16k_bank(const CPU *cpu);
// Swaps two equally large, non-overlapping areas.
void exchange(uint8_t *a, uint8_t *b, size_t size);
// Switches the nametable arrangement (0 horizontal, 1 vertical, 3 one
// screen) keeping the contents of both physical nametables.
void arrange_nametables(PPU *ppu, int32_t next);
// The PPU address a $2007 write just stored at (the write has stepped v
// on by 1 or 32, as PPUCTRL bit 2 says), for a board that sees the write
// (`map_write` of $2007) and keeps copies of what it reached.
uint16_t data_write_address(const PPU *ppu);

} // namespace NES
