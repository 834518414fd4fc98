// The CPU object and its bus: construction, mirror folding, stack and flags,
// reset, the register dispatch and the mapper hooks, OAM DMA, the controller
// ports, the cartridge placement with the battery RAM, and the state files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "console/console.h"
#include "console/controller.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"
#include "host/state_file.h"

namespace {

using NES::CPU;

// A board that records what the CPU shows it, and can rewrite one write.
class RecordingBoard : public NES::Mapper {
  public:
    struct Access {
        char kind; // 'r' or 'w'
        uint16_t address;
        uint8_t value;    // written value as the board received it
        uint8_t in_array; // the array byte at that moment
    };
    // Hooks append here in bus order, so a test can check both which accesses reached the board
    // and their sequence.
    std::vector<Access> log;
    // Holds the context of the latest map_write or map_read call. Its pointers are null until one
    // of them runs.
    NES::MapperContext context{};
    // Compared with a uint16_t promoted to int, so -1 matches no address and rewriting stays off
    // until a test sets a real one.
    int rewrite_address = -1;
    uint8_t rewrite_value = 0;
    std::vector<uint8_t> restored; // block given to deserialize
    uint8_t memory_at_restore = 0; // CPU $0123 when deserialize ran

    RecordingBoard() : Mapper(0) {}
    // The value comes in by reference, so assigning to it changes what the CPU goes on to store.
    // The log entry is pushed first and keeps the value as it arrived, next to the array byte as
    // it stood before the store.
    void map_write(NES::MapperContext &c, uint16_t address, uint8_t &value) override {
        context = c;
        log.push_back({'w', address, value, c.cpu->memory[address]});
        if (address == rewrite_address) value = rewrite_value;
    }
    // This hook is given no value, so the entry logs 0 there. Tests use the address and, through
    // in_array, the byte already in the array.
    void map_read(NES::MapperContext &c, uint16_t address) override {
        context = c;
        log.push_back({'r', address, 0, c.cpu->memory[address]});
    }
    void clock(NES::MapperContext &) override {}
    // Three marker bytes are enough to find the block inside a state file. Leaving the other bytes
    // untouched lets SaveStateLayout check that the caller hands over a zeroed block.
    void serialize(NES::MapperContext &, uint8_t *block) override {
        block[0] = 0xB0, block[1] = 0xB1, block[2] = 0xB2; // the rest is left alone
    }
    // Copies the whole block, since the pointer need not stay valid after the call. It also
    // samples one RAM byte, which reveals whether CPU memory was restored before the board was.
    void deserialize(NES::MapperContext &c, const uint8_t *block) override {
        restored.assign(block, block + NES::MAPPER_BLOCK);
        memory_at_restore = c.cpu->memory[0x0123];
    }

    // Filters the log into a copy, keeping bus order.
    std::vector<Access> writes() const {
        std::vector<Access> out;
        for (const Access &a : log)
            if (a.kind == 'w') out.push_back(a);
        return out;
    }
    std::vector<uint16_t> reads() const {
        std::vector<uint16_t> out;
        for (const Access &a : log)
            if (a.kind == 'r') out.push_back(a.address);
        return out;
    }
};

// Building a ROM prints to stdout, so the output is captured and dropped. GoogleTest allows one
// stdout capture at a time, so this must not be called between another CaptureStdout and its
// GetCapturedStdout.
std::unique_ptr<NES::ROM> quiet_rom(const std::vector<uint8_t> &image) {
    testing::internal::CaptureStdout();
    auto rom = std::make_unique<NES::ROM>(long(image.size()), image.data(), "test image");
    testing::internal::GetCapturedStdout();
    return rom;
}

// CPU, PPU and APU wired by a console, as in a unit. With a board, the
// blank cartridge is wired without placing banks; with an image, the
// cartridge is loaded by the CPU's load_rom.
struct Bench {
    // Members are destroyed in reverse order of declaration, so the console goes first and the ROM
    // last. Nothing wired together here outlives the parts declared above it.
    std::unique_ptr<NES::ROM> rom;
    std::unique_ptr<CPU> cpu = std::make_unique<CPU>(false);
    std::unique_ptr<NES::PPU> ppu = std::make_unique<NES::PPU>();
    std::unique_ptr<NES::APU> apu = std::make_unique<NES::APU>();
    NES::Console console;
    // A plain alias of rom->mapper, set by the default constructor. It stays null when the Bench
    // is built from an image, so those tests must not use it.
    RecordingBoard *board = nullptr;

    Bench() {
        testing::internal::CaptureStdout();
        rom = std::make_unique<NES::ROM>();
        testing::internal::GetCapturedStdout();
        // The blank ROM arrives with a mapper of its own. It is freed before its pointer is
        // overwritten, and the recording board is in place before the console is wired.
        delete rom->mapper;
        rom->mapper = board = new RecordingBoard();
        console.wire(cpu.get(), ppu.get(), apu.get(), rom.get());
    }
    explicit Bench(const std::vector<uint8_t> &image) {
        rom = quiet_rom(image);
        console.wire(cpu.get(), ppu.get(), apu.get(), rom.get());
        cpu->load_rom(rom.get(), std::string()); // no game folder, no battery RAM file
    }
};

// ---------------------------------------------------------------------------
// Object, address space, stack, flags
// ---------------------------------------------------------------------------

TEST(CpuState, ConstructionValues) {
    // P starts as 0x24, which is bit 5 (0x20) plus the interrupt-disable flag (0x04).
    CPU cpu;
    EXPECT_EQ(cpu.P, 0x24);
    EXPECT_EQ(cpu.SP, 0xFF);
    // The OR of the three registers is zero only if each of them is zero, so one check covers A, X
    // and Y.
    EXPECT_EQ(cpu.A | cpu.X | cpu.Y, 0);
    EXPECT_EQ(cpu.nmi_vector, 0xFFFA);
    EXPECT_EQ(cpu.reset_vector, 0xFFFC);
    EXPECT_EQ(cpu.irq_vector, 0xFFFE);
    EXPECT_EQ(cpu.clock_speed, 1789773);
    EXPECT_EQ(cpu.cycles, 0u);
    EXPECT_FALSE(cpu.debug);
    EXPECT_TRUE(CPU(true).debug);
    EXPECT_EQ(cpu.controllers[0], nullptr);
    EXPECT_EQ(cpu.controllers[1], nullptr);
}

// RAM addresses keep their low 11 bits, so $1234 becomes $0234. The PPU registers repeat every 8
// bytes up to $3FFF, so $3FFA becomes $2002. With fold_upper_prg set, $C000-$FFFF moves down by
// $4000, so $FFFC becomes $BFFC; addresses below $C000 give the same result under either setting.
TEST(CpuAddressSpace, MapMemoryFoldsMirrors) {
    struct Case {
        uint16_t in, out, out_folded_prg;
    } cases[] = {
        {0x0000, 0x0000, 0x0000}, {0x07FF, 0x07FF, 0x07FF}, {0x0800, 0x0000, 0x0000},
        {0x1234, 0x0234, 0x0234}, {0x1FFF, 0x07FF, 0x07FF}, {0x2000, 0x2000, 0x2000},
        {0x2007, 0x2007, 0x2007}, {0x2008, 0x2000, 0x2000}, {0x3FFA, 0x2002, 0x2002},
        {0x3FFF, 0x2007, 0x2007}, {0x4000, 0x4000, 0x4000}, {0x4017, 0x4017, 0x4017},
        {0x6000, 0x6000, 0x6000}, {0x8000, 0x8000, 0x8000}, {0xBFFF, 0xBFFF, 0xBFFF},
        {0xC000, 0xC000, 0x8000}, {0xFFFC, 0xFFFC, 0xBFFC}, {0xFFFF, 0xFFFF, 0xBFFF},
    };
    CPU cpu;
    for (const Case &c : cases) {
        cpu.fold_upper_prg = false;
        EXPECT_EQ(cpu.map_memory(c.in), c.out) << std::hex << c.in;
        cpu.fold_upper_prg = true;
        EXPECT_EQ(cpu.map_memory(c.in), c.out_folded_prg) << std::hex << c.in;
    }
}

// Mirrored bytes exist once in the array, at the folded address. A write to $0800 therefore lands
// in $0000 and leaves array index $0800 at zero, and a read of $1FFF finds the byte at $07FF.
TEST(CpuAddressSpace, BusAccessesGoThroughTheFold) {
    Bench b;
    b.cpu->write(0x0800, 0x11);
    EXPECT_EQ(b.cpu->memory[0x0000], 0x11);
    EXPECT_EQ(b.cpu->memory[0x0800], 0x00);
    b.cpu->memory[0x07FF] = 0x22;
    EXPECT_EQ(b.cpu->read(0x1FFF), 0x22);
    b.cpu->write(0x3FFD, 0x33); // $2005
    EXPECT_EQ(b.cpu->memory[0x2005], 0x33);
    b.cpu->write(0x2008, 0x01); // $2000
    EXPECT_EQ(b.cpu->memory[0x2000], 0x01);
}

// A push stores at $0100 + SP and then decrements; a pull increments first and then reads. With SP
// at $00 the push uses $0100 and SP wraps to $FF, and the pull wraps it back to $00.
TEST(CpuAddressSpace, StackLivesInPageOneAndWraps) {
    CPU cpu;
    cpu.SP = 0x00;
    cpu.stack_push(0x5A);
    EXPECT_EQ(cpu.memory[0x0100], 0x5A);
    EXPECT_EQ(cpu.SP, 0xFF);
    // Replacing the pushed byte shows that the pull reads memory as it is now, not a remembered
    // value.
    cpu.memory[0x0100] = 0xA5;
    EXPECT_EQ(cpu.stack_pull(), 0xA5);
    EXPECT_EQ(cpu.SP, 0x00);
    cpu.SP = 0xFD;
    cpu.stack_push(0x01);
    EXPECT_EQ(cpu.memory[0x01FD], 0x01);
    EXPECT_EQ(cpu.SP, 0xFC);
}

TEST(CpuState, FlagAccessorsByLetter) {
    const std::pair<char, uint8_t> flags[] = {{'C', 0x01}, {'Z', 0x02}, {'I', 0x04}, {'D', 0x08},
                                              {'B', 0x10}, {'V', 0x40}, {'N', 0x80}};
    CPU cpu;
    // Setting starts from 0x00 and clearing from 0xFF, so a change to any other bit would show.
    // For 'C' the two results are 0x01 and 0xFE.
    for (auto [letter, bit] : flags) {
        cpu.P = 0x00;
        cpu.set_flag(letter, true);
        EXPECT_EQ(cpu.P, bit) << letter;
        EXPECT_EQ(cpu.get_flag(letter), 1) << letter;
        cpu.P = 0xFF;
        cpu.set_flag(letter, false);
        // The operator ~ promotes to int, so the cast is needed to get back to eight bits before
        // comparing.
        EXPECT_EQ(cpu.P, uint8_t(~bit)) << letter;
        EXPECT_EQ(cpu.get_flag(letter), 0) << letter;
    }
    // Letters are case-sensitive. An unknown one reads as 0 even with P at 0xFF, and setting or
    // clearing it leaves P alone.
    for (char other : {'c', 'X', 'U', '5', ' '}) {
        cpu.P = 0xFF;
        EXPECT_EQ(cpu.get_flag(other), 0) << other;
        cpu.set_flag(other, false);
        EXPECT_EQ(cpu.P, 0xFF) << other; // bit 5 included: no letter reaches it
        cpu.P = 0x00;
        cpu.set_flag(other, true);
        EXPECT_EQ(cpu.P, 0x00) << other;
    }
}

// The result is cycles times 10^9 divided by the elapsed nanoseconds. With 1789773 cycles, one
// second gives 1789773 and two seconds give 894886.
TEST(CpuState, EmulatedClockSpeed) {
    CPU cpu;
    EXPECT_EQ(cpu.emulated_clock_speed(1000000000), 0); // no cycles yet
    cpu.cycles = 1789773;
    // Zero elapsed time must give 0 rather than divide by zero.
    EXPECT_EQ(cpu.emulated_clock_speed(0), 0);
    EXPECT_EQ(cpu.emulated_clock_speed(1000000000), 1789773);
    EXPECT_EQ(cpu.emulated_clock_speed(2000000000), 894886); // 894886.5 truncated
    EXPECT_EQ(cpu.emulated_clock_speed(1), INT32_MAX);       // beyond 32 bits: clamped
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

std::string reset_lines(CPU &cpu) {
    // Reset prints its steps, and the captured text is what the reset tests compare. Callers that
    // only need the effect ignore the returned string, which also keeps the test output quiet.
    testing::internal::CaptureStdout();
    cpu.reset();
    return testing::internal::GetCapturedStdout();
}

// Rebuilds the text reset should print. It contains addresses inside the CPU object, so it must be
// given the same object that was reset. `after` is the vector address once folded, and
// `vector_offset` is where that vector lies in PRG.
std::string expected_reset(CPU &cpu, const char *after, long vector_offset) {
    // harness::fill gives the byte expected at a PRG offset. The vector is little-endian, so the
    // low byte comes first.
    uint8_t lo = harness::fill(vector_offset), hi = harness::fill(vector_offset + 1);
    char text[256];
    snprintf(text, sizeof text,
             "Before: fffc\nreset loc: %p, memory loc: %p\nAfter: %s\n%02x %02x\n%04x\n",
             static_cast<void *>(&cpu.memory[0xFFFC]), static_cast<void *>(cpu.memory), after, lo,
             hi, hi << 8 | lo);
    return text;
}

// The offsets follow from where each board places its banks. A folded $FFFC becomes $BFFC, which
// is 0x3FFC into a 16 KiB image. UxROM with 16 KiB has the same bank at $C000, so it reaches
// 0x3FFC without folding. With 64 KiB the last bank begins at 0xC000, which puts the vector at
// 0xFFFC.
TEST(CpuReset, ReadsTheVectorThroughTheFoldAndPrintsItsSteps) {
    struct Case {
        const char *what;
        int prg16;
        uint8_t flags6;
        const char *after;
        long vector_offset;
    } cases[] = {
        {"NROM 16 KiB", 1, 0x00, "bffc", 0x3FFC},
        {"NROM 32 KiB", 2, 0x00, "fffc", 0x7FFC},
        {"CNROM 16 KiB", 1, 0x30, "bffc", 0x3FFC},
        {"UxROM 16 KiB: no folding", 1, 0x20, "fffc", 0x3FFC},
        {"UxROM 64 KiB", 4, 0x20, "fffc", 0xFFFC},
    };
    for (const Case &c : cases) {
        Bench b(harness::make_image(c.prg16, 1, c.flags6));
        std::string out = reset_lines(*b.cpu);
        EXPECT_EQ(out, expected_reset(*b.cpu, c.after, c.vector_offset)) << c.what;
        // The shift binds tighter than the OR, so this is (high << 8) | low, the address held in
        // the vector.
        EXPECT_EQ(b.cpu->PC,
                  harness::fill(c.vector_offset + 1) << 8 | harness::fill(c.vector_offset))
            << c.what;
    }
}

// Reset clears the cycle counters of the CPU, PPU and APU and the APU's sample count. Registers,
// interrupt latches and RAM survive, so code that wants power-on values needs a new CPU object.
TEST(CpuReset, ZeroesTheCountersAndNothingElse) {
    Bench b(harness::make_image(2, 1, 0));
    CPU &cpu = *b.cpu;
    // The registers get distinct nonzero values, so that a clear or a mix-up between them would be
    // visible.
    cpu.A = 1, cpu.X = 2, cpu.Y = 3, cpu.P = 0xC3, cpu.SP = 0x80;
    cpu.cycles = 1000, b.ppu->cycles = 3000, b.apu->cycles = 500, b.apu->sample_count = 77;
    cpu.irq_pending = true, cpu.nmi_prev = true, cpu.nmi_sample = true;
    cpu.memory[0x0042] = 0x99;
    reset_lines(cpu);
    EXPECT_EQ(cpu.cycles, 0u);
    EXPECT_EQ(b.ppu->cycles, 0u);
    EXPECT_EQ(b.apu->cycles, 0);
    EXPECT_EQ(b.apu->sample_count, 0);
    EXPECT_EQ(cpu.A, 1);
    EXPECT_EQ(cpu.X, 2);
    EXPECT_EQ(cpu.Y, 3);
    EXPECT_EQ(cpu.P, 0xC3);
    EXPECT_EQ(cpu.SP, 0x80);
    EXPECT_TRUE(cpu.irq_pending);
    EXPECT_TRUE(cpu.nmi_prev);
    EXPECT_TRUE(cpu.nmi_sample);
    EXPECT_EQ(cpu.memory[0x0042], 0x99);
}

TEST(CpuReset, VectorReadsReachTheBoard) {
    Bench b;
    // Low byte at $FFFC and high byte at $FFFD, giving PC = $1234.
    b.cpu->memory[0xFFFC] = 0x34, b.cpu->memory[0xFFFD] = 0x12;
    reset_lines(*b.cpu);
    EXPECT_EQ(b.cpu->PC, 0x1234);
    // The vector is fetched through the bus, low byte first, so a board sees both reads and in
    // this order.
    std::vector<uint16_t> expected = {0xFFFC, 0xFFFD};
    EXPECT_EQ(b.board->reads(), expected);
}

// ---------------------------------------------------------------------------
// Bus dispatch and mapper hooks
// ---------------------------------------------------------------------------

TEST(CpuBus, WritesReachTheBoardFoldedBeforeTheStore) {
    // `seen` is the address after folding, which the board must receive and where the array is
    // checked. `stored` tells whether the array may change: writes to $8000 and above and to $2002
    // reach the board but leave the array as it was.
    struct Case {
        uint16_t address;
        bool fold;
        uint16_t seen;
        bool stored;
    } cases[] = {
        {0x0801, false, 0x0001, true},  {0x6000, false, 0x6000, true},
        {0x4018, false, 0x4018, true},  {0x8000, false, 0x8000, false},
        {0xC123, false, 0xC123, false}, {0xC123, true, 0x8123, false},
        {0xFFFF, false, 0xFFFF, false}, {0x2002, false, 0x2002, false},
        {0x3FFA, false, 0x2002, false}, {0x2001, false, 0x2001, true},
        {0x4000, false, 0x4000, true},
    };
    for (const Case &c : cases) {
        // A new Bench for each case, so the log holds exactly the one write under test.
        Bench b;
        b.cpu->fold_upper_prg = c.fold;
        // A known old byte at the folded address. Finding 0x11 in the log entry proves that the
        // board was called before the store.
        b.cpu->memory[c.seen] = 0x11;
        b.cpu->write(c.address, 0x5A);
        auto writes = b.board->writes();
        ASSERT_EQ(writes.size(), 1u) << std::hex << c.address;
        EXPECT_EQ(writes[0].address, c.seen) << std::hex << c.address;
        EXPECT_EQ(writes[0].value, 0x5A);
        EXPECT_EQ(writes[0].in_array, 0x11) << "the hook runs before the store";
        EXPECT_EQ(b.cpu->memory[c.seen], c.stored ? 0x5A : 0x11) << std::hex << c.address;
        EXPECT_EQ(b.board->context.cpu, b.cpu.get());
        EXPECT_EQ(b.board->context.ppu, b.ppu.get());
        EXPECT_EQ(b.board->context.apu, b.apu.get());
    }
}

// The CPU writes to $0810 and the board matches on $0010, because the hook is given the folded
// address. The array ends up with the board's 0x77 instead of the 0x01 that was written.
TEST(CpuBus, TheBoardMayChangeTheStoredValue) {
    Bench b;
    b.board->rewrite_address = 0x0010;
    b.board->rewrite_value = 0x77;
    b.cpu->write(0x0810, 0x01);
    EXPECT_EQ(b.cpu->memory[0x0010], 0x77);
}

// The second argument of read decides whether the board is told. Three reads are made but two are
// logged, at their folded addresses: $C123 becomes $8123 and $1010 becomes $0010. The value
// returned does not depend on the notification.
TEST(CpuBus, ReadsNotifyTheBoardOnlyWhenAsked) {
    Bench b;
    b.cpu->fold_upper_prg = true;
    b.cpu->memory[0x8123] = 0x42;
    EXPECT_EQ(b.cpu->read(0xC123, true), 0x42);
    EXPECT_EQ(b.cpu->read(0x1010, true), 0x00);
    EXPECT_EQ(b.cpu->read(0xC123, false), 0x42);
    std::vector<uint16_t> expected = {0x8123, 0x0010};
    EXPECT_EQ(b.board->reads(), expected);
}

// The steps share one PPU and depend on their order, because $2005 and $2006 use a common
// first/second write toggle and $2007 acts on the address left by the $2006 pair.
TEST(CpuBus, PpuRegisterWritesDispatchToThePpu) {
    Bench b;
    CPU &cpu = *b.cpu;
    NES::PPU &ppu = *b.ppu;
    // The low two bits of $2000 go to bits 10 and 11 of t, so 0x03 gives 0x0C00.
    cpu.write(0x2000, 0x03); // nametable bits into t
    EXPECT_EQ(ppu.t & 0x0C00, 0x0C00);
    EXPECT_EQ(cpu.memory[0x2000], 0x03);
    cpu.write(0x2000, 0x00);
    // The high byte goes first: 0x21 and then 0x08 make v = $2108. The second write uses a mirror,
    // which must drive the same toggle.
    cpu.write(0x2006, 0x21);
    cpu.write(0x3FFE, 0x08); // the mirror of $2006
    EXPECT_EQ(ppu.v, 0x2108);
    // Stores at v and then advances it by one, since the last value written to $2000 has the
    // increment bit clear.
    cpu.write(0x2007, 0xAB);
    EXPECT_EQ(ppu.v, 0x2109);
    EXPECT_EQ(ppu.read(0x2108), 0xAB);
    // The $2006 pair has returned the toggle to the first write, so this sets the horizontal
    // scroll. Fine X is the low three bits: 0x0D & 7 = 5.
    cpu.write(0x2005, 0x0D); // fine X = 5
    EXPECT_EQ(ppu.x, 5);
    cpu.write(0x2003, 0x06);
    EXPECT_EQ(ppu.oam_addr, 6);
    // OAM index 6 is the third byte of a four-byte sprite entry, so 0xFF is masked with 0xE3. The
    // array holds the masked value too, and the address moves on to 7.
    cpu.write(0x2004, 0xFF); // attribute byte: bits 2-4 do not exist
    EXPECT_EQ(ppu.oam[6], 0xE3);
    EXPECT_EQ(cpu.memory[0x2004], 0xE3);
    EXPECT_EQ(ppu.oam_addr, 7);
    cpu.memory[0x2002] = 0x80;
    cpu.write(0x2002, 0x00); // never stored
    EXPECT_EQ(cpu.memory[0x2002], 0x80);
}

// Several of these reads have side effects, so the state after the read is checked as well as the
// value returned.
TEST(CpuBus, PpuRegisterReadsDispatchToThePpu) {
    Bench b;
    CPU &cpu = *b.cpu;
    NES::PPU &ppu = *b.ppu;
    // The read returns the status as it was, with bit 7 set, and then clears that bit and the
    // write toggle w.
    cpu.memory[0x2002] = 0x80;
    ppu.w = true;
    EXPECT_EQ(cpu.read(0x3FF2), 0x80); // $2002 mirror
    EXPECT_EQ(cpu.memory[0x2002], 0x00);
    EXPECT_FALSE(ppu.w);
    // Unlike a write to $2004, a read leaves oam_addr where it was.
    ppu.oam[9] = 0x5C;
    ppu.oam_addr = 9;
    EXPECT_EQ(cpu.read(0x2004), 0x5C);
    EXPECT_EQ(ppu.oam_addr, 9);
    // The byte is put into video memory directly, without going through $2007. The read then
    // returns the old buffer 0x01, refills the buffer from $2345 and advances v.
    ppu.write(0x2345, 0xC4);
    ppu.v = 0x2345;
    ppu.read_buffer = 0x01;
    EXPECT_EQ(cpu.read(0x2007), 0x01); // the buffered byte
    EXPECT_EQ(ppu.v, 0x2346);
    EXPECT_EQ(ppu.read_buffer, 0xC4);
    // The others read back the byte held in the array.
    for (uint16_t a : {0x2000, 0x2001, 0x2003, 0x2005, 0x2006}) {
        // The low byte of the address serves as the value, so each register holds a different one
        // and a read of the wrong register would be noticed.
        cpu.memory[a] = uint8_t(a);
        EXPECT_EQ(cpu.read(a), uint8_t(a)) << std::hex << a;
    }
}

TEST(CpuBus, ApuRegistersDispatchToTheApu) {
    Bench b;
    CPU &cpu = *b.cpu;
    NES::APU &apu = *b.apu;
    // All four channels are enabled first. On the hardware a length counter loads only while its
    // channel is enabled, and the later $400F write checks such a load.
    cpu.write(0x4015, 0x0F);
    EXPECT_TRUE(apu.enabled[0] && apu.enabled[1] && apu.enabled[2] && apu.enabled[3]);
    EXPECT_EQ(cpu.memory[0x4015], 0x0F);
    cpu.write(0x4001, 0x80);
    cpu.write(0x4005, 0x80);
    EXPECT_TRUE(apu.sweeps[0].reload);
    EXPECT_TRUE(apu.sweeps[1].reload);
    // The high period bits are written before the low byte, so the check also shows that the low
    // write keeps them: 0x01 and then 0x34 give 0x134. The other pulse and the triangle are tested
    // in the same order.
    cpu.write(0x4003, 0x01);
    cpu.write(0x4002, 0x34);
    EXPECT_EQ(apu.pulse_period[0], 0x134);
    cpu.write(0x4007, 0x02);
    cpu.write(0x4006, 0x56);
    EXPECT_EQ(apu.pulse_period[1], 0x256);
    cpu.write(0x400B, 0x03);
    cpu.write(0x400A, 0x78);
    EXPECT_EQ(apu.triangle_period, 0x378);
    EXPECT_TRUE(apu.linear_reload);
    cpu.write(0x400F, 0x08); // length index 1
    EXPECT_EQ(apu.length[3], NES::APU::length_lookup(1));
    cpu.write(0x4010, 0x8F);
    EXPECT_EQ(apu.dmc_control, 0x8F);
    // The direct level has seven bits, so 0xFF is kept as 0x7F.
    cpu.write(0x4011, 0xFF);
    EXPECT_EQ(apu.dmc_direct, 0x7F);
    // The sample address is $C000 + 64 times the value, here $C040. The length set through $4013
    // is 16 times the value plus 1, here 17 or 0x11.
    cpu.write(0x4012, 0x01);
    EXPECT_EQ(apu.dmc_sample_addr, 0xC040);
    cpu.write(0x4013, 0x01);
    EXPECT_EQ(apu.dmc_sample_length, 0x11);
    apu.cycles = 10;
    cpu.write(0x4017, 0x00);
    EXPECT_EQ(apu.frame_start, 9);
    // $4015 reads the length counters, not the array byte.
    cpu.memory[0x4015] = 0xFF;
    // A channel reports one bit if its length counter is not zero, whatever the count. Channels 1
    // and 3 are running, so the result is 0x02 + 0x08 = 0x0A.
    apu.length[0] = 0, apu.length[1] = 5, apu.length[2] = 0, apu.length[3] = 1;
    EXPECT_EQ(cpu.read(0x4015), 0x0A);
}

TEST(CpuBus, OtherAddressesReadBackWhatWasWritten) {
    Bench b;
    CPU &cpu = *b.cpu;
    for (uint16_t a :
         {0x4000, 0x4004, 0x4008, 0x4009, 0x400C, 0x400D, 0x400E, 0x4018, 0x5000, 0x5FFF, 0x7FFF}) {
        // The value comes from the address, for example 0x01 for $4018 and 0xFF for $5FFF.
        cpu.write(a, uint8_t(a >> 4));
        EXPECT_EQ(cpu.memory[a], uint8_t(a >> 4)) << std::hex << a;
        EXPECT_EQ(cpu.read(a), uint8_t(a >> 4)) << std::hex << a;
    }
    // The write starts a copy and also stores the page number, which a read then returns.
    cpu.write(0x4014, 0x03); // DMA from page 3
    EXPECT_EQ(cpu.read(0x4014), 0x03);
}

// ---------------------------------------------------------------------------
// OAM DMA
// ---------------------------------------------------------------------------

TEST(CpuDma, CopiesAPageIntoSpriteMemory) {
    Bench b;
    CPU &cpu = *b.cpu;
    for (int i = 0; i < 256; i++)
        cpu.memory[0x0200 + i] = uint8_t(0xFF - i);
    // A nonzero count that must still be 100 after the copy: the write to $4014 adds nothing to
    // cpu.cycles itself.
    cpu.cycles = 100;
    cpu.write(0x4014, 0x02);
    for (int i = 0; i < 256; i++) {
        uint8_t expected = uint8_t(0xFF - i);
        // The third byte of each sprite entry is the attribute byte, which loses bits 2-4. Index 2
        // receives 0xFD and keeps 0xE1.
        if (i % 4 == 2) expected &= 0xE3;
        EXPECT_EQ(b.ppu->oam[i], expected) << i;
    }
    EXPECT_EQ(cpu.cycles, 100u);
    // After 256 increments the eight-bit OAM address is back where it started.
    EXPECT_EQ(b.ppu->oam_addr, 0);
    EXPECT_EQ(cpu.memory[0x4014], 0x02);
    // The copy reads its source through the bus, so the board sees 256 reads in ascending order.
    auto reads = b.board->reads();
    ASSERT_EQ(reads.size(), 256u);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(reads[i], 0x0200 + i);
}

TEST(CpuDma, StartsAtOamaddrAndWraps) {
    Bench b;
    CPU &cpu = *b.cpu;
    for (int i = 0; i < 256; i++)
        cpu.memory[0x0300 + i] = 0xFF;
    // A value different from its neighbours makes the wrapped byte recognisable. Source byte 254
    // goes to OAM index (4 + 254) mod 256 = 2, where the attribute mask turns 0xFE into 0xE2.
    cpu.memory[0x0300 + 254] = 0xFE;
    b.ppu->oam_addr = 4;
    cpu.write(0x4014, 0x03);
    EXPECT_EQ(b.ppu->oam[4], 0xFF); // source byte 0
    EXPECT_EQ(b.ppu->oam[2], 0xE2); // source byte 254, an attribute byte
    EXPECT_EQ(b.ppu->oam[3], 0xFF); // source byte 255
    EXPECT_EQ(b.ppu->oam[6], 0xE3);
    EXPECT_EQ(b.ppu->oam[7], 0xFF);
    EXPECT_EQ(b.ppu->oam_addr, 4);
}

TEST(CpuDma, SourcePageIsFoldedLikeAnyRead) {
    Bench b;
    for (int i = 0; i < 256; i++)
        b.cpu->memory[i] = uint8_t(i);
    b.cpu->write(0x4014, 0x08); // $0800 mirrors $0000
    // Indices $10 and $11 are the first two bytes of a sprite entry, so the attribute mask does
    // not alter them.
    EXPECT_EQ(b.ppu->oam[0x10], 0x10);
    EXPECT_EQ(b.ppu->oam[0x11], 0x11);
    EXPECT_EQ(b.board->reads().front(), 0x0000);
}

// ---------------------------------------------------------------------------
// Controller ports
// ---------------------------------------------------------------------------

// Eight reads after a strobe, as bit 0 of each.
std::vector<int> read_port(CPU &cpu, uint16_t port, int count = 8) {
    // Each read shifts the port, so a second call continues where the first stopped. More than 8
    // reads show what follows the buttons. Apart from the button bit, the byte must be exactly
    // 0x40.
    std::vector<int> bits;
    for (int i = 0; i < count; i++) {
        uint8_t r = cpu.read(port);
        EXPECT_EQ(r & 0xFE, 0x40);
        bits.push_back(r & 1);
    }
    return bits;
}

// Takes button indices in any order. They must be within 0 to 7, as they index the array without a
// check.
NES::Controller pad(std::vector<int> pressed) {
    bool buttons[8] = {};
    for (int i : pressed)
        buttons[i] = true;
    return NES::Controller(buttons);
}

// The order is that in which the port shifts the buttons out, so an enumerator is both the index
// into buttons and the position in the result of read_port.
enum { A_BTN, B_BTN, SELECT, START, UP, DOWN, LEFT, RIGHT };

TEST(CpuControllers, ReadsReturnTheButtonsInOrderThenOnes) {
    Bench b;
    NES::Controller released = pad({});
    b.cpu->set_controller(&released, 0);
    // Writing 1 latches the buttons, and writing 0 lets the reads step through them. Without the
    // second write, every read would repeat A.
    b.cpu->write(0x4016, 1);
    b.cpu->write(0x4016, 0);
    // Ten reads: eight released buttons, then ones, because the register fills with ones as it
    // shifts.
    EXPECT_EQ(read_port(*b.cpu, 0x4016, 10), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));

    NES::Controller start = pad({START});
    b.cpu->set_controller(&start, 0);
    b.cpu->write(0x4016, 1);
    b.cpu->write(0x4016, 0);
    EXPECT_EQ(read_port(*b.cpu, 0x4016), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));

    NES::Controller mixed = pad({A_BTN, SELECT, DOWN, RIGHT});
    b.cpu->set_controller(&mixed, 0);
    b.cpu->write(0x4016, 1);
    b.cpu->write(0x4016, 0);
    EXPECT_EQ(read_port(*b.cpu, 0x4016), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
}

// While the strobe stays high the reads do not shift, and they return A as it was at the last
// write of 1. A press after that write shows up only once 1 is written again.
TEST(CpuControllers, StrobeHeldHighKeepsReturningTheLatchedA) {
    Bench b;
    NES::Controller c = pad({});
    b.cpu->set_controller(&c, 0);
    b.cpu->write(0x4016, 1);
    c.buttons[A_BTN] = true; // pressed after the strobe write
    EXPECT_EQ(read_port(*b.cpu, 0x4016, 3), (std::vector<int>{0, 0, 0}));
    b.cpu->write(0x4016, 1);
    EXPECT_EQ(read_port(*b.cpu, 0x4016, 3), (std::vector<int>{1, 1, 1}));
}

TEST(CpuControllers, WritingZeroDoesNotRelatch) {
    Bench b;
    NES::Controller c = pad({B_BTN});
    b.cpu->set_controller(&c, 0);
    b.cpu->write(0x4016, 1);
    b.cpu->write(0x4016, 0);
    // The live buttons now differ from the latched ones. The reads must still report B, since a
    // second write of 0 neither latches again nor restarts the sequence.
    c.buttons[B_BTN] = false, c.buttons[A_BTN] = true;
    b.cpu->write(0x4016, 0);
    EXPECT_EQ(read_port(*b.cpu, 0x4016), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.cpu->memory[0x4016], 0x00); // the write itself is stored
}

TEST(CpuControllers, PortTwoAndSharedAndEmptyPorts) {
    Bench b;
    NES::Controller one = pad({UP}), two = pad({LEFT});
    b.cpu->set_controller(&one, 0);
    b.cpu->set_controller(&two, 1);
    b.cpu->write(0x4016, 1); // one write latches both ports
    b.cpu->write(0x4016, 0);
    // Port two is read out first and port one still gives its full sequence, so the two shift
    // independently.
    EXPECT_EQ(read_port(*b.cpu, 0x4017), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(read_port(*b.cpu, 0x4016), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));

    // The shift state belongs to the port and not to the controller object, so one object may
    // serve both ports.
    b.cpu->set_controller(&one, 1); // the same object in both ports
    b.cpu->write(0x4016, 1);
    b.cpu->write(0x4016, 0);
    EXPECT_EQ(read_port(*b.cpu, 0x4017), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));

    b.cpu->set_controller(&two, 2); // no third port: nothing stored
    EXPECT_EQ(b.cpu->controllers[0], &one);
    EXPECT_EQ(b.cpu->controllers[1], &one);

    Bench empty; // nothing plugged in latches 0
    // Old contents that must not survive. With no controller the strobe loads 0, so eight zeros
    // come out before the first shifted-in one.
    empty.cpu->controller_shift[0] = 0xFF;
    empty.cpu->write(0x4016, 1);
    empty.cpu->write(0x4016, 0);
    EXPECT_EQ(read_port(*empty.cpu, 0x4016, 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Plugging in a controller does not latch it. Until a strobe, the register is still zero even
// though A and B are held.
TEST(CpuControllers, BeforeAnyStrobeReadsSeeTheEmptyRegister) {
    Bench b;
    NES::Controller c = pad({A_BTN, B_BTN});
    b.cpu->set_controller(&c, 0);
    EXPECT_EQ(read_port(*b.cpu, 0x4016, 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Reads neither come from nor go to the array, and reach the board.
    b.cpu->memory[0x4017] = 0xFF;
    EXPECT_EQ(b.cpu->read(0x4017), 0x40);
    EXPECT_EQ(b.cpu->memory[0x4017], 0xFF);
    EXPECT_EQ(b.board->reads().back(), 0x4017);
}

// ---------------------------------------------------------------------------
// Cartridge placement
// ---------------------------------------------------------------------------

// Expects `kib` KiB at CPU `at` to hold PRG from offset `offset` on.
void expect_prg(const CPU &cpu, uint16_t at, long offset, int kib, const char *what) {
    // Stops at the first wrong byte, so a misplaced bank gives one failure message instead of
    // thousands. The window must end at or below $FFFF, because the array index is not wrapped.
    for (long i = 0; i < kib * 1024L; i++)
        if (cpu.memory[at + i] != harness::fill(offset + i)) {
            ADD_FAILURE() << what << ": CPU $" << std::hex << at + i << " should hold PRG offset $"
                          << offset + i;
            return;
        }
}

// Both bounds are inclusive. They are long because a 16-bit counter could never pass $FFFF and the
// loop would not end.
void expect_zero(const CPU &cpu, long from, long to, const char *what) {
    for (long a = from; a <= to; a++)
        if (cpu.memory[a] != 0) {
            ADD_FAILURE() << what << ": CPU $" << std::hex << a << " should be 0";
            return;
        }
}

// Each block loads its own image. The arguments of make_image are 16 KiB PRG units, 8 KiB CHR
// units and header bytes 6 and 7, whose high nibbles form the mapper number: 0x30 is mapper 3, and
// 0x80 with 0x20 is mapper 0x28, or 40.
TEST(CpuCartridge, PrgWindowsByMapperNumber) {
    {
        Bench b(harness::make_image(1, 1, 0x00)); // NROM 16 KiB
        expect_prg(*b.cpu, 0x8000, 0, 16, "NROM-128");
        // The upper window stays empty in the array. A read of $FFFC still works because the fold
        // takes it to $BFFC, which holds PRG offset 0x3FFC.
        expect_zero(*b.cpu, 0xC000, 0xFFFF, "NROM-128 upper window");
        EXPECT_EQ(b.cpu->read(0xFFFC), harness::fill(0x3FFC));
        EXPECT_TRUE(b.cpu->fold_upper_prg);
    }
    {
        Bench b(harness::make_image(2, 1, 0x00)); // NROM 32 KiB
        expect_prg(*b.cpu, 0x8000, 0, 32, "NROM-256");
        EXPECT_FALSE(b.cpu->fold_upper_prg);
    }
    {
        Bench b(harness::make_image(1, 1, 0x30)); // CNROM 16 KiB
        expect_prg(*b.cpu, 0x8000, 0, 16, "CNROM");
        EXPECT_TRUE(b.cpu->fold_upper_prg);
    }
    {
        Bench b(harness::make_image(8, 1, 0x10)); // MMC1 128 KiB
        expect_prg(*b.cpu, 0x8000, 0, 16, "MMC1 first bank");
        // The last 16 KiB bank of 128 KiB starts at 128 - 16 = 112 KiB.
        expect_prg(*b.cpu, 0xC000, 112 * 1024, 16, "MMC1 last bank");
        EXPECT_FALSE(b.cpu->fold_upper_prg);
    }
    {
        Bench b(harness::make_image(4, 0, 0x20)); // UxROM 64 KiB
        expect_prg(*b.cpu, 0x8000, 0, 16, "UxROM bank 0");
        expect_prg(*b.cpu, 0xC000, 48 * 1024, 16, "UxROM last bank");
    }
    {
        // The single bank is both the first and the last, so it is copied into both windows and no
        // fold is needed.
        Bench b(harness::make_image(1, 0, 0x20)); // UxROM 16 KiB: both windows, no fold
        expect_prg(*b.cpu, 0x8000, 0, 16, "UxROM-16 low");
        expect_prg(*b.cpu, 0xC000, 0, 16, "UxROM-16 high");
        EXPECT_FALSE(b.cpu->fold_upper_prg);
    }
    {
        Bench b(harness::make_image(4, 1, 0x40)); // MMC3 64 KiB
        // The windows at $8000 and $A000 hold nothing until the game writes bank registers. Only
        // the last 16 KiB are in place after loading.
        expect_zero(*b.cpu, 0x6000, 0xBFFF, "MMC3 before the first bank writes");
        expect_prg(*b.cpu, 0xC000, 48 * 1024, 16, "MMC3 last bank");
    }
    {
        Bench b(harness::make_image(4, 1, 0x80, 0x20)); // NTDEC2722 64 KiB
        // In 8 KiB banks, 64 KiB has banks 0 to 7. The fixed windows hold bank 6 at $6000, 4 at
        // $8000, 5 at $A000 and 7 at $E000, while $C000 stays empty after loading.
        expect_prg(*b.cpu, 0x6000, 48 * 1024, 8, "NTDEC2722 $6000");
        expect_prg(*b.cpu, 0x8000, 32 * 1024, 8, "NTDEC2722 $8000");
        expect_prg(*b.cpu, 0xA000, 40 * 1024, 8, "NTDEC2722 $A000");
        expect_zero(*b.cpu, 0xC000, 0xDFFF, "NTDEC2722 $C000");
        expect_prg(*b.cpu, 0xE000, 56 * 1024, 8, "NTDEC2722 $E000");
    }
    {
        // An unsupported mapper number does not make loading fail; the address space is simply
        // left zeroed.
        Bench b(harness::make_image(2, 1, 0x80)); // mapper 8: unsupported
        expect_zero(*b.cpu, 0x0000, 0xFFFF, "unsupported board");
    }
}

// An NROM image below 16 KiB repeats over the whole PRG window, as the
// board's address decoding does, so the vectors are in place.
TEST(CpuCartridge, SmallNromImageRepeatsOverTheWindow) {
    std::vector<uint8_t> image = harness::make_image(1, 0, 0x00, 0x08); // NES 2.0
    // With the low nibble of byte 9 at 0xF, byte 4 is read as an exponent and a multiplier: 0x34
    // >> 2 = 13, and the low bits 0 mean a factor of 1.
    image[4] = 0x34;                                                    // 2^13 x 1 = 8 KiB PRG
    image[9] = 0x0F;
    // Cuts the generated 16 KiB down to the 16-byte header and the 8 KiB the header now declares.
    image.resize(16 + 8192);
    Bench b(image);
    for (uint16_t at : {0x8000, 0xA000, 0xC000, 0xE000})
        expect_prg(*b.cpu, at, 0, 8, "8 KiB NROM");
    // The copies fill all four 8 KiB windows, so upper addresses are read directly.
    EXPECT_FALSE(b.cpu->fold_upper_prg);
}

// NROM between 16 and 32 KiB: only $8000-$BFFF are filled; $C000-$FFFF are
// read through them by the fold.
TEST(CpuCartridge, NromBelow32KibFillsOnlyTheLowerWindow) {
    std::vector<uint8_t> image = harness::make_image(1, 0, 0x00, 0x08); // NES 2.0
    // The low two bits are 1, which means a factor of 1 x 2 + 1 = 3.
    image[4] = 0x35;                                                    // 2^13 x 3 = 24 KiB PRG
    image[9] = 0x0F;
    // Keeps only the header. The generated PRG covers 16 KiB, so the 24 KiB are appended anew with
    // the pattern expect_prg checks against.
    image.resize(16);
    for (long i = 0; i < 24 * 1024; i++)
        image.push_back(harness::fill(i));
    Bench b(image);
    EXPECT_TRUE(b.cpu->fold_upper_prg);
    expect_prg(*b.cpu, 0x8000, 0, 16, "24 KiB NROM lower window");
    expect_zero(*b.cpu, 0xC000, 0xFFFF, "24 KiB NROM upper window");
    // $C123 folds to $8123, which is PRG offset 0x0123.
    EXPECT_EQ(b.cpu->read(0xC123), harness::fill(0x0123));
}

TEST(CpuCartridge, LoadClearsTheAddressSpaceFirst) {
    CPU cpu;
    for (auto &byte : cpu.memory)
        byte = 0xEE;
    // Mapper 8 places no banks, so a nonzero byte after loading could only be left over from the
    // 0xEE fill.
    auto rom = quiet_rom(harness::make_image(2, 1, 0x80)); // places nothing
    cpu.load_rom(rom.get(), std::string());
    expect_zero(cpu, 0x0000, 0xFFFF, "after load_rom");
    EXPECT_EQ(cpu.rom, rom.get());
}

// ---------------------------------------------------------------------------
// Battery RAM
// ---------------------------------------------------------------------------

struct RamFolder {
    std::filesystem::path dir;
    // The process id and test name keep parallel runs apart, and a leftover folder is removed
    // first. Construct this inside a running test: elsewhere current_test_info() is null.
    RamFolder() {
        dir = std::filesystem::temp_directory_path() /
              ("vexilor-cpu-ram-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // Runs even when a failed ASSERT returns early from the test, so no folder is left behind.
    ~RamFolder() { std::filesystem::remove_all(dir); }
    std::string ram_path() const { return (dir / "ram").string(); }
    // Writes the pattern i * 7 + 3, cut to a byte, which the tests compute again to compare. Byte
    // 99 is 696, stored as 0xB8.
    void write_ram(size_t size) const {
        FILE *f = fopen(ram_path().c_str(), "wb");
        for (size_t i = 0; i < size; i++)
            fputc(int((i * 7 + 3) & 0xFF), f);
        fclose(f);
    }
};

// load_rom with the folder's RAM file, or with none (an empty path).
std::string load_lines(CPU &cpu, NES::ROM *rom, const std::string &ram_path) {
    testing::internal::CaptureStdout();
    cpu.load_rom(rom, ram_path);
    return testing::internal::GetCapturedStdout();
}

TEST(CpuBatteryRam, LoadsTheRamFileIntoCartridgeRam) {
    RamFolder folder;
    folder.write_ram(8192 + 100); // longer than 8 KiB: only 8 KiB is read
    // Bit 1 of header byte 6 marks battery RAM, which is what makes load_rom look at the path.
    auto rom = quiet_rom(harness::make_image(2, 1, 0x02));
    CPU cpu;
    EXPECT_EQ(load_lines(cpu, rom.get(), folder.ram_path()),
              "load RAM file: " + folder.ram_path() + "\nRAM file exists: 1\n");
    for (int i = 0; i < 8192; i++)
        ASSERT_EQ(cpu.memory[0x6000 + i], uint8_t(i * 7 + 3)) << i;
    EXPECT_EQ(cpu.memory[0x8000], harness::fill(0)); // PRG placed as usual
}

TEST(CpuBatteryRam, ShortMissingAndUnreadableFiles) {
    RamFolder folder;
    auto rom = quiet_rom(harness::make_image(2, 1, 0x02));
    {
        folder.write_ram(100);
        CPU cpu;
        load_lines(cpu, rom.get(), folder.ram_path());
        // The last byte the file supplies; from the next address on, RAM must stay zero.
        EXPECT_EQ(cpu.memory[0x6000 + 99], uint8_t(99 * 7 + 3));
        expect_zero(cpu, 0x6000 + 100, 0x7FFF, "beyond a short RAM file");
    }
    {
        std::filesystem::remove(folder.ram_path());
        CPU cpu;
        EXPECT_EQ(load_lines(cpu, rom.get(), folder.ram_path()),
                  "load RAM file: " + folder.ram_path() + "\nRAM file exists: 0\n");
        expect_zero(cpu, 0x6000, 0x7FFF, "without a RAM file");
    }
    {
        // A directory satisfies the existence check but gives no data. Loading must go on, leave
        // the RAM zeroed and still place the PRG.
        std::filesystem::create_directory(folder.ram_path()); // exists, holds no bytes
        CPU cpu;
        std::string out = load_lines(cpu, rom.get(), folder.ram_path());
        // rfind with position 0 tests whether the text starts with the prefix. Further output
        // after these lines is allowed, unlike in the exact comparisons above.
        EXPECT_EQ(out.rfind("load RAM file: " + folder.ram_path() + "\nRAM file exists: 1\n", 0),
                  0u)
            << out;
        expect_zero(cpu, 0x6000, 0x7FFF, "with an unreadable RAM file");
        EXPECT_EQ(cpu.memory[0x8000], harness::fill(0));
    }
}

TEST(CpuBatteryRam, NoBatteryOrNoLoadMeansNoFileAccess) {
    RamFolder folder;
    folder.write_ram(8192);
    auto plain = quiet_rom(harness::make_image(2, 1, 0x00));
    auto battery = quiet_rom(harness::make_image(2, 1, 0x02));
    CPU a, b;
    // Without the battery bit an existing file is ignored, and with the bit an empty path disables
    // loading. In both cases nothing is printed.
    EXPECT_EQ(load_lines(a, plain.get(), folder.ram_path()), "");
    EXPECT_EQ(load_lines(b, battery.get(), ""), "");
    expect_zero(a, 0x6000, 0x7FFF, "no battery");
    expect_zero(b, 0x6000, 0x7FFF, "no RAM file path");
}

TEST(CpuBatteryRam, SaveRamWritesExactlyCartridgeRam) {
    CPU cpu;
    for (int i = 0; i < 8192; i++)
        cpu.memory[0x6000 + i] = uint8_t(i ^ 0x5A);
    // Marks the bytes just outside $6000-$7FFF. If the save covered the wrong range, they would
    // shift into the file or change its size.
    cpu.memory[0x5FFF] = 0xEE, cpu.memory[0x8000] = 0xEE;
    FILE *f = tmpfile();
    cpu.save_ram(f);
    EXPECT_EQ(ftell(f), 8192);
    // Besides going back to the start, the rewind is required by C between writing and reading the
    // same stream.
    rewind(f);
    CPU other;
    // Loading into a fresh CPU shows that load_ram restores the same range and does not touch the
    // bytes on either side.
    other.load_ram(f);
    fclose(f);
    for (int i = 0; i < 8192; i++)
        ASSERT_EQ(other.memory[0x6000 + i], uint8_t(i ^ 0x5A)) << i;
    EXPECT_EQ(other.memory[0x5FFF], 0);
    EXPECT_EQ(other.memory[0x8000], 0);
}

// ---------------------------------------------------------------------------
// Save states
// ---------------------------------------------------------------------------

std::vector<uint8_t> file_bytes(FILE *f) {
    // Takes the current position as the size, so the stream must stand at its end, as it does
    // right after writing. A failed ftell yields an empty vector, and a short read shrinks the
    // result to what was obtained.
    fflush(f);
    long size = ftell(f);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    rewind(f);
    size_t got = fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    return bytes;
}

TEST(CpuState, SaveStateLayout) {
    Bench b;
    CPU &cpu = *b.cpu;
    cpu.P = 0xA5, cpu.A = 0x11, cpu.X = 0x22, cpu.Y = 0x33, cpu.SP = 0xF0, cpu.PC = 0xC123;
    for (long i = 0; i < 0x10000; i++)
        cpu.memory[i] = uint8_t(i * 3 + (i >> 8));
    for (long i = 0; i < 0x4000; i++)
        b.ppu->memory[i] = uint8_t(i * 5 + (i >> 8));
    FILE *f = tmpfile();
    state_file::write(f, cpu, cpu.ppu, cpu.apu);
    std::vector<uint8_t> bytes = file_bytes(f);
    fclose(f);
    // 5 register bytes and 8 for PC make 13, then 65536 of CPU memory, 16384 of PPU memory and a
    // 256-byte board block. The sections therefore start at 13, 65549 and 81933, and the total is
    // 82189.
    ASSERT_EQ(bytes.size(), 82189u);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[1], 0x11);
    EXPECT_EQ(bytes[2], 0x22);
    EXPECT_EQ(bytes[3], 0x33);
    EXPECT_EQ(bytes[4], 0xF0);
    // PC takes eight bytes, little-endian, so $C123 starts with 0x23, 0xC1.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 13),
              (std::vector<uint8_t>{0x23, 0xC1, 0, 0, 0, 0, 0, 0}));
    for (long i = 0; i < 0x10000; i++)
        ASSERT_EQ(bytes[13 + i], uint8_t(i * 3 + (i >> 8))) << i;
    for (long i = 0; i < 0x4000; i++)
        ASSERT_EQ(bytes[65549 + i], uint8_t(i * 5 + (i >> 8))) << i;
    EXPECT_EQ(bytes[81933], 0xB0);
    EXPECT_EQ(bytes[81934], 0xB1);
    EXPECT_EQ(bytes[81935], 0xB2);
    for (long i = 3; i < 256; i++)
        ASSERT_EQ(bytes[81933 + i], 0) << "unwritten block byte " << i;
}

TEST(CpuState, LoadStateRestoresRegistersMemoriesAndThenTheBoard) {
    Bench b;
    CPU &cpu = *b.cpu;
    // PC gets $FFFF, the highest value that is still an address, which loading must accept.
    cpu.P = 0x65, cpu.A = 1, cpu.X = 2, cpu.Y = 3, cpu.SP = 0x80, cpu.PC = 0xFFFF;
    cpu.memory[0x0123] = 0x42;
    cpu.memory[0x8000] = 0x99; // PRG bytes come back too
    b.ppu->memory[0x3F00] = 0x0F;
    FILE *f = tmpfile();
    state_file::write(f, cpu, cpu.ppu, cpu.apu);

    // Everything saved is overwritten, so the checks below can pass only if the values come from
    // the file.
    cpu.P = 0, cpu.A = cpu.X = cpu.Y = 9, cpu.SP = 0, cpu.PC = 0;
    cpu.memory[0x0123] = 0, cpu.memory[0x8000] = 0;
    b.ppu->memory[0x3F00] = 0;
    cpu.cycles = 555;
    rewind(f);
    EXPECT_TRUE(state_file::read(f, cpu, cpu.ppu, cpu.apu));
    fclose(f);
    EXPECT_EQ(cpu.P, 0x65);
    EXPECT_EQ(cpu.A, 1);
    EXPECT_EQ(cpu.X, 2);
    EXPECT_EQ(cpu.Y, 3);
    EXPECT_EQ(cpu.SP, 0x80);
    EXPECT_EQ(cpu.PC, 0xFFFF);
    EXPECT_EQ(cpu.memory[0x0123], 0x42);
    EXPECT_EQ(cpu.memory[0x8000], 0x99);
    EXPECT_EQ(b.ppu->memory[0x3F00], 0x0F);
    EXPECT_EQ(cpu.cycles, 555u); // not part of a state
    // The board is handed the full block of 256 bytes, not just the three that serialize filled.
    ASSERT_EQ(b.board->restored.size(), 256u);
    EXPECT_EQ(b.board->restored[0], 0xB0);
    EXPECT_EQ(b.board->restored[2], 0xB2);
    EXPECT_EQ(b.board->memory_at_restore, 0x42); // memory was in place first
}

// A truncated state or one whose PC is no address changes nothing.
TEST(CpuState, LoadStateRefusesBrokenFiles) {
    Bench b;
    CPU &cpu = *b.cpu;
    cpu.PC = 0x1234;
    cpu.memory[0x0010] = 0x10;
    FILE *f = tmpfile();
    state_file::write(f, cpu, cpu.ppu, cpu.apu);
    std::vector<uint8_t> good = file_bytes(f);
    fclose(f);

    // Writes the bytes to a fresh file and loads it. The markers are set before every attempt, so
    // a refused load must leave them standing and a good one must replace them.
    auto try_load = [&](const std::vector<uint8_t> &bytes) {
        FILE *g = tmpfile();
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), g); // no null buffer to fwrite
        rewind(g);
        cpu.A = 0x77, cpu.PC = 0x4321, cpu.memory[0x0010] = 0x77;
        bool ok = state_file::read(g, cpu, cpu.ppu, cpu.apu);
        fclose(g);
        return ok;
    };
    // One byte missing at the very end, inside the board block, is enough for refusal. Registers
    // and memories come earlier in the file, so the whole state has to be checked before any of it
    // is applied.
    std::vector<uint8_t> short_file(good.begin(), good.end() - 1);
    EXPECT_FALSE(try_load(short_file));
    EXPECT_FALSE(try_load({}));
    std::vector<uint8_t> far_pc = good;
    far_pc[7] = 0x01; // PC = $011234
    EXPECT_FALSE(try_load(far_pc));
    // Byte 12 is the top byte of the eight-byte PC, and 0x80 sets its sign bit. A check against
    // the upper limit alone would let a negative value through.
    std::vector<uint8_t> negative_pc = good;
    negative_pc[12] = 0x80;
    EXPECT_FALSE(try_load(negative_pc));
    EXPECT_EQ(cpu.A, 0x77);
    EXPECT_EQ(cpu.PC, 0x4321);
    EXPECT_EQ(cpu.memory[0x0010], 0x77);
    // The board was not called for any of the refused files.
    EXPECT_TRUE(b.board->restored.empty());
    // The untouched bytes still load, so the refusals were due to the edits and left the CPU
    // usable.
    EXPECT_TRUE(try_load(good));
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.memory[0x0010], 0x10);
}

} // namespace
