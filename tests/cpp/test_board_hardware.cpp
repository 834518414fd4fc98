// The boards of the hardware profile: the MMC3 whose IRQ counter is clocked
// by rises of PPU address line A12 (the common chip revision), the PPU's
// A12 as the fetches and the VRAM address drive it, and the MMC1 whose serial
// port ignores a write on the cycle after another. Expected values follow
// from the chips' rules, restated at each test.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/boards/default.h"
#include "console/boards/mmc1_hardware.h"
#include "console/boards/mmc3_hardware.h"
#include "console/boards/nrom.h"
#include "console/boards/ntdec2722.h"
#include "console/boards/uxrom.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"

namespace {

constexpr uint64_t LINE = 341, FRAME = 262 * LINE;

// An image of 128 KiB of PRG and 64 KiB of CHR for a mapper number.
std::vector<uint8_t> image_for(int number) {
    return harness::make_image(8, 8, uint8_t((number & 0x0F) << 4), uint8_t(number & 0xF0));
}

// A unit of the image in the given profile, without its diagnostic lines.
std::unique_ptr<NESUnit> unit_for(int number, NES::Accuracy accuracy) {
    NES::Log quiet;
    quiet.quiet = true;
    const std::vector<uint8_t> image = image_for(number);
    auto unit =
        std::make_unique<NESUnit>("hardware", image.data(), long(image.size()), 1789773, quiet);
    unit->set_accuracy(accuracy);
    return unit;
}

template <class Board> bool is(const NES::Mapper *m) {
    return dynamic_cast<const Board *>(m) != nullptr;
}

} // namespace

// --------------------------------------------------------------- choice ---

// The profile picks the board: the MMC3 and the MMC1 have a hardware kind,
// which the CPU and the PPU both reach; the other boards serve both profiles.
TEST(HardwareBoards, TheProfilePicksTheBoardKind) {
    struct Case {
        int number;
        bool (*standard)(const NES::Mapper *);
        bool (*hardware)(const NES::Mapper *);
    } cases[] = {
        {4, [](const NES::Mapper *m) { return is<NES::MMC3>(m) && !is<NES::MMC3Hardware>(m); },
         is<NES::MMC3Hardware>},
        {1, [](const NES::Mapper *m) { return is<NES::MMC1>(m) && !is<NES::MMC1Hardware>(m); },
         is<NES::MMC1Hardware>},
        {0, is<NES::NROM>, is<NES::NROM>},
        {2, is<NES::UxROM>, is<NES::UxROM>},
        {40, is<NES::NTDEC2722>, is<NES::NTDEC2722>},
    };
    for (const Case &c : cases) {
        auto standard = unit_for(c.number, NES::Accuracy::standard);
        auto hardware = unit_for(c.number, NES::Accuracy::hardware);
        EXPECT_TRUE(c.standard(standard->rom->mapper)) << c.number;
        EXPECT_TRUE(c.hardware(hardware->rom->mapper)) << c.number;
        EXPECT_EQ(hardware->ppu->mapper, hardware->rom->mapper) << c.number;
        EXPECT_EQ(hardware->rom->mapper_number(), c.number);
    }
    auto mmc3 = unit_for(4, NES::Accuracy::hardware);
    EXPECT_EQ(mmc3->rom->mapper->clocking, NES::Mapper::Clock::a12);
}

// The registry builds each profile's board directly, at power-on: the
// hardware kinds start from the registers of the standard board (the
// counter at its latch, no reload pending, no serial write seen yet), and
// an unknown number maps nothing in either profile.
TEST(HardwareBoards, TheRegistryMakesTheProfilesBoard) {
    std::unique_ptr<NES::Mapper> mmc3(NES::make_board(4, NES::Accuracy::hardware));
    auto *chip = dynamic_cast<NES::MMC3Hardware *>(mmc3.get());
    ASSERT_NE(chip, nullptr);
    const NES::MMC3 model;
    EXPECT_EQ(chip->bank_select, model.bank_select);
    EXPECT_EQ(chip->prg_ram_enable, model.prg_ram_enable);
    EXPECT_EQ(chip->irq_enable, model.irq_enable);
    EXPECT_EQ(chip->irq_latch, 255);
    EXPECT_EQ(chip->irq_counter, 255);
    EXPECT_FALSE(chip->irq_reload);
    EXPECT_EQ(chip->clocking, NES::Mapper::Clock::a12);

    std::unique_ptr<NES::Mapper> mmc1(NES::make_board(1, NES::Accuracy::hardware));
    auto *serial = dynamic_cast<NES::MMC1Hardware *>(mmc1.get());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->prg_mode, 3);
    EXPECT_EQ(serial->shift_register, 0x10);
    EXPECT_EQ(serial->serial_cycle, NES::MMC1Hardware::NEVER);

    for (NES::Accuracy accuracy : {NES::Accuracy::standard, NES::Accuracy::hardware}) {
        std::unique_ptr<NES::Mapper> standard(NES::make_board(4));
        EXPECT_FALSE(is<NES::MMC3Hardware>(standard.get()));
        std::unique_ptr<NES::Mapper> unknown(NES::make_board(77, accuracy));
        EXPECT_TRUE(is<NES::DEFAULT_MAPPER>(unknown.get()));
        EXPECT_EQ(unknown->number, 77);
    }
}

// ---------------------------------------------------------- MMC3 counter ---

namespace {

// A hardware-profile MMC3 unit, its board driven directly: register writes
// through the CPU bus, A12 rises after long lows.
struct Counter {
    std::unique_ptr<NESUnit> unit = unit_for(4, NES::Accuracy::hardware);
    NES::MMC3Hardware &board = dynamic_cast<NES::MMC3Hardware &>(*unit->rom->mapper);
    NES::MapperContext context{unit->cpu, unit->ppu, unit->apu};
    uint64_t t = 1000;

    void write(uint16_t address, uint8_t value) { unit->cpu->write(address, value); }
    // A12 low for 100 dots, then high: a rise the filter lets through.
    void rise() {
        board.ppu_a12(context, false, t);
        board.ppu_a12(context, true, t + 100);
        t += 200;
    }
    bool irq() const { return (unit->cpu->irq_lines & NES::CPU::IRQ_BOARD) != 0; }
};

// One step of a script: a register write, or a rise and what it leaves (the
// counter, and the IRQ line: a level held until $E000 lets it go).
struct Step {
    uint16_t address; // 0: a rise of A12
    uint8_t value;
    int counter;
    bool irq;
};
constexpr uint16_t RISE = 0;

Step w(uint16_t address, uint8_t value = 0) { return {address, value, -1, false}; }
Step rise(int counter, bool irq) { return {RISE, 0, counter, irq}; }

} // namespace

// On a clock the counter is loaded from the latch when it is 0 or a reload
// was asked for ($C001), and decremented otherwise; a counter of 0 after
// that, with IRQs enabled ($E001), pulls the IRQ line. $C001 also clears the
// counter at once, without an IRQ; $E000 disables IRQs and lets the line go;
// $C000 only sets the latch for the next reload.
TEST(HardwareMMC3, CounterReloadAndIrqRules) {
    struct Script {
        const char *what;
        std::vector<Step> steps;
    } scripts[] = {
        {"a reload, then down to 0; the line stays low until acknowledged",
         {w(0xC000, 3), w(0xC001), w(0xE001), rise(3, false), rise(2, false), rise(1, false),
          rise(0, true), rise(3, true)}},
        {"latch 0: every clock reloads 0 and asserts the line",
         {w(0xC000, 0), w(0xC001), w(0xE001), rise(0, true), w(0xE000), w(0xE001), rise(0, true),
          w(0xE000), w(0xE001), rise(0, true)}},
        {"$C001 clears the counter without an IRQ; the next clock reloads",
         {w(0xC000, 2), w(0xC001), w(0xE001), rise(2, false), rise(1, false), w(0xC001),
          rise(2, false), rise(1, false), rise(0, true)}},
        {"$C000 takes effect at the next reload only",
         {w(0xC000, 2), w(0xC001), w(0xE001), rise(2, false), w(0xC000, 5), rise(1, false),
          rise(0, true), w(0xE000), w(0xE001), rise(5, false)}},
        {"disabled, the counter runs without IRQs",
         {w(0xC000, 1), w(0xC001), w(0xE000), rise(1, false), rise(0, false), rise(1, false),
          w(0xE001), rise(0, true)}},
        {"reloading 0 after a clear asserts the line",
         {w(0xC000, 3), w(0xC001), w(0xE001), rise(3, false), rise(2, false), w(0xC000, 0),
          w(0xC001), rise(0, true)}},
        {"a counter at 0 reloading 0 asserts the line again (this revision)",
         {w(0xC000, 1), w(0xC001), w(0xE001), rise(1, false), rise(0, true), w(0xE000), w(0xE001),
          w(0xC000, 0), rise(0, true)}},
        {"$E000 lets go of a held line, $E001 does not raise it again",
         {w(0xC000, 1), w(0xC001), w(0xE001), rise(1, false), rise(0, true), w(0xE000), w(0xE001),
          rise(1, false)}},
    };
    for (const Script &script : scripts) {
        Counter c;
        int i = 0;
        for (const Step &step : script.steps) {
            i++;
            if (step.address != RISE) {
                c.write(step.address, step.value);
                if (step.address == 0xE000) {
                    EXPECT_FALSE(c.irq()) << script.what << ", step " << i;
                }
                continue;
            }
            c.rise();
            EXPECT_EQ(c.board.irq_counter, step.counter) << script.what << ", step " << i;
            EXPECT_EQ(c.irq(), step.irq) << script.what << ", step " << i;
        }
    }
}

// $C001 sets the counter to 0 at once; the IRQ line is not touched by it.
TEST(HardwareMMC3, ClearingTheCounterRaisesNoIrq) {
    Counter c;
    c.write(0xC000, 5);
    c.write(0xC001, 0);
    c.write(0xE001, 0);
    c.rise();
    ASSERT_EQ(c.board.irq_counter, 5);
    c.write(0xC001, 0);
    EXPECT_EQ(c.board.irq_counter, 0);
    EXPECT_TRUE(c.board.irq_reload);
    EXPECT_FALSE(c.irq());
}

// Latch 255: the reload, then 255 decrements reach 0 at the 256th clock.
TEST(HardwareMMC3, LatchTwoFiftyFiveTakesTwoHundredFiftySixClocks) {
    Counter c;
    c.write(0xC000, 255);
    c.write(0xC001, 0);
    c.write(0xE001, 0);
    for (int i = 1; i <= 255; i++) {
        c.rise();
        ASSERT_FALSE(c.irq()) << "clock " << i;
    }
    c.rise();
    EXPECT_TRUE(c.irq());
}

// The A12 filter: a rise counts only after A12 was low for more than three
// CPU cycles. The four-dot gaps between two pattern fetches and the nine
// dots at a line start (background at $1000) do not count; two PPUADDR
// writes (eight CPU cycles, 24 dots) apart do.
TEST(HardwareMMC3, RisesCountOnlyAfterALongLow) {
    struct Case {
        uint64_t low;
        bool counts;
    } cases[] = {{1, false}, {4, false}, {9, false},    {10, true},
                 {12, true}, {24, true}, {100000, true}};
    for (const Case &k : cases) {
        Counter c;
        c.write(0xC000, 7);
        c.write(0xC001, 0);
        c.rise(); // reload: 7
        c.board.ppu_a12(c.context, false, 5000);
        c.board.ppu_a12(c.context, true, 5000 + k.low);
        EXPECT_EQ(c.board.irq_counter, k.counts ? 6 : 7) << k.low << " dots low";
    }
}

// The PPU may repeat a level: only a change counts, and a repeated low does
// not restart the measure of how long A12 has been low.
TEST(HardwareMMC3, RepeatedLevelsChangeNothing) {
    Counter c;
    c.write(0xC000, 7);
    c.write(0xC001, 0);
    c.rise(); // reload: 7
    c.board.ppu_a12(c.context, false, 5000);
    c.board.ppu_a12(c.context, false, 5095);
    c.board.ppu_a12(c.context, true, 5100); // low since 5000
    EXPECT_EQ(c.board.irq_counter, 6);
    c.board.ppu_a12(c.context, true, 5200);
    c.board.ppu_a12(c.context, true, 5300);
    EXPECT_EQ(c.board.irq_counter, 6);
}

// ------------------------------------------------------------ PPU's A12 ---

namespace {

// A hardware MMC3 unit whose PPU runs on its own (no CPU steps): its
// registers are set directly and its dots run through run_until_a12. The
// counter is armed with latch 255, so after n clocks (1 to 256) it holds
// 256 - n.
struct Line {
    std::unique_ptr<NESUnit> unit = unit_for(4, NES::Accuracy::hardware);
    NES::MMC3Hardware &board = dynamic_cast<NES::MMC3Hardware &>(*unit->rom->mapper);

    Line() {
        for (uint8_t &b : unit->ppu->oam)
            b = 0xFF; // no sprite on any line
    }
    void run(uint64_t dots) {
        const uint64_t target = unit->ppu->cycles + dots;
        while (unit->ppu->cycles < target)
            unit->ppu->run_until_a12(target);
    }
    // To dot 0 of scanline `line`.
    void run_to(int line) {
        const int64_t here = int64_t(unit->ppu->scanline) * int64_t(LINE) + unit->ppu->dot;
        int64_t d = int64_t(line) * int64_t(LINE) - here;
        if (d <= 0) d += int64_t(FRAME);
        run(uint64_t(d));
    }
    void arm() {
        unit->cpu->write(0xC000, 255);
        unit->cpu->write(0xC001, 0);
    }
    int clocks() const { return board.irq_reload ? 0 : 256 - board.irq_counter; }
};

} // namespace

// One frame, from the start of vertical blank, with rendering on: A12 rises
// at the pattern fetches of groups whose table is $1000 (dot 5 of each eight,
// background at 1-256 and 321-336, sprites at 257-320), and a rise counts
// after more than nine dots low.
TEST(HardwarePpuA12, CountedRisesPerFrameByPatternTables) {
    struct Case {
        const char *what;
        uint8_t ctrl, mask;
        int clocks;
    } cases[] = {
        // Sprites at $1000: one rise per rendered line (0-239 and the
        // pre-render line) at the first sprite fetch, after the background
        // fetches at $0000.
        {"sprites at $1000", 0x08, 0x18, 240 + 1},
        {"sprites at $1000, only the background shown", 0x08, 0x08, 240 + 1},
        // Background at $1000: the fetches for the next line (dot 325) after
        // the sprite fetches at $0000, and on the pre-render line also dot 5,
        // the first fetch after vertical blank; the nine dots before dot 5 on
        // the other lines are too short.
        {"background at $1000", 0x10, 0x18, 240 + 2},
        {"both tables at $0000", 0x00, 0x18, 0},
        // Every fetch group at $1000: only the first fetch after vertical
        // blank follows a long low.
        {"both tables at $1000", 0x18, 0x18, 1},
        // 8x16 sprites take the table from the tile: the empty slots fetch
        // tile $FF, from $1000.
        {"8x16 sprites, none on screen", 0x20, 0x18, 240 + 1},
        {"8x16 sprites, background at $1000", 0x30, 0x18, 1},
        {"rendering off", 0x08, 0x00, 0},
    };
    for (const Case &c : cases) {
        Line line;
        line.run_to(241);
        line.unit->cpu->memory[0x2000] = c.ctrl;
        line.unit->cpu->memory[0x2001] = c.mask;
        line.arm();
        line.run(FRAME);
        EXPECT_EQ(line.clocks(), c.clocks) << c.what;
    }
}

// The clock comes at the first sprite fetch of the line: after dot 261 of a
// visible line has run, not before (sprites at $1000, background at $0000).
TEST(HardwarePpuA12, SpriteTableRiseComesAtTheFirstSpritePatternFetch) {
    Line line;
    line.run_to(20);
    line.unit->cpu->memory[0x2000] = 0x08;
    line.unit->cpu->memory[0x2001] = 0x18;
    line.arm();
    line.run(261);
    EXPECT_EQ(line.clocks(), 0);
    line.run(1);
    EXPECT_EQ(line.clocks(), 1);
    line.run(LINE - 1);
    EXPECT_EQ(line.clocks(), 1);
    line.run(1);
    EXPECT_EQ(line.clocks(), 2);
}

// With rendering off, A12 follows the VRAM address: the second PPUADDR write
// sets it, a PPUDATA access steps it. Writes are four CPU cycles apart.
TEST(HardwarePpuA12, RenderingOffFollowsTheVramAddress) {
    struct Access {
        uint16_t reg;
        uint8_t value;
    };
    struct Case {
        const char *what;
        std::vector<Access> accesses;
        int clocks;
    } cases[] = {
        {"$0000 then $1010", {{0x2006, 0x00}, {0x2006, 0x00}, {0x2006, 0x10}, {0x2006, 0x10}}, 1},
        {"twice",
         {{0x2006, 0x00},
          {0x2006, 0x00},
          {0x2006, 0x10},
          {0x2006, 0x10},
          {0x2006, 0x00},
          {0x2006, 0x00},
          {0x2006, 0x10},
          {0x2006, 0x10}},
         2},
        // $2FFF has A12 clear: every other bit changes, A12 does not.
        {"A12 never set",
         {{0x2006, 0x00},
          {0x2006, 0x00},
          {0x2006, 0xEF},
          {0x2006, 0xFF},
          {0x2006, 0x00},
          {0x2006, 0x00}},
         0},
        // The first write of a pair changes only t.
        {"first writes only", {{0x2006, 0x10}, {0x2005, 0x00}, {0x2006, 0x10}, {0x2005, 0x00}}, 0},
        {"a PPUDATA read steps $0FFF to $1000", {{0x2006, 0x0F}, {0x2006, 0xFF}, {0x2007, 0}}, 1},
        {"a PPUDATA write steps $0FFF to $1000", {{0x2006, 0x0F}, {0x2006, 0xFF}, {0x2007, 1}}, 1},
        {"a PPUDATA step by 32 from $0FE0",
         {{0x2000, 0x04}, {0x2006, 0x0F}, {0x2006, 0xE0}, {0x2007, 1}},
         1},
    };
    for (const Case &c : cases) {
        Line line;
        line.run_to(100);
        line.arm();
        for (const Access &a : c.accesses) {
            // PPUDATA: value 0 reads, anything else writes.
            if (a.reg == 0x2007 && a.value == 0)
                line.unit->cpu->read(0x2007);
            else
                line.unit->cpu->write(a.reg, a.value);
            line.run(12);
        }
        EXPECT_EQ(line.clocks(), c.clocks) << c.what;
    }
}

// ------------------------------------------------------------------ MMC1 ---

namespace {

// A hardware MMC1 unit whose board sees writes at chosen CPU cycles.
struct Serial {
    std::unique_ptr<NESUnit> unit = unit_for(1, NES::Accuracy::hardware);
    NES::MMC1Hardware &board = dynamic_cast<NES::MMC1Hardware &>(*unit->rom->mapper);
    NES::MapperContext context{unit->cpu, unit->ppu, unit->apu};

    void write_at(uint64_t cycle, uint16_t address, uint8_t value) {
        unit->cpu->cycles = cycle;
        board.map_write(context, address, value);
    }
};

} // namespace

// A write on the cycle right after another is dropped whole: the second
// write of a read-modify-write (INC of a ROM byte $FF writes $FF, then $00)
// shifts nothing in, so the $FF reset stands; writes two cycles apart both
// count.
TEST(HardwareMMC1, WriteOnTheNextCycleIsIgnored) {
    struct Case {
        const char *what;
        std::vector<std::pair<uint64_t, uint8_t>> writes; // (cycle, value) to $E000
        uint8_t shift_register;
    } cases[] = {
        {"INC of $FF: the reset stands", {{100, 1}, {110, 0xFF}, {111, 0x00}}, 0x10},
        {"two bits, one cycle apart: the second is dropped", {{100, 1}, {101, 0}}, 0x18},
        {"two bits, two cycles apart: both count", {{100, 1}, {102, 0}}, 0x0C},
        {"a reset right after a bit is dropped too", {{100, 1}, {101, 0x80}}, 0x18},
        {"the dropped write is the new reference", {{100, 1}, {101, 1}, {102, 1}}, 0x18},
    };
    for (const Case &c : cases) {
        Serial s;
        for (const auto &[cycle, value] : c.writes)
            s.write_at(cycle, 0xE000, value);
        EXPECT_EQ(s.board.shift_register, c.shift_register) << c.what;
    }
}

// Five bits spaced by RMW pairs: only the first write of each pair loads.
TEST(HardwareMMC1, RmwPairsDeliverTheirFirstValues) {
    Serial s;
    const uint8_t bits[] = {0, 1, 1, 0, 0}; // PRG bank 6
    uint64_t cycle = 1000;
    for (uint8_t b : bits) {
        s.write_at(cycle, 0xE000, b);
        s.write_at(cycle + 1, 0xE000, uint8_t(b ^ 1));
        cycle += 6;
    }
    EXPECT_EQ(s.board.register_value, 6);
    EXPECT_EQ(s.board.shift_register, 0x10);
}

// The standard profile's MMC1 takes every write, whatever the cycle.
TEST(HardwareMMC1, StandardProfileTakesBackToBackWrites) {
    auto unit = unit_for(1, NES::Accuracy::standard);
    NES::MapperContext context{unit->cpu, unit->ppu, unit->apu};
    auto &board = dynamic_cast<NES::MMC1 &>(*unit->rom->mapper);
    uint8_t one = 1, zero = 0;
    unit->cpu->cycles = 100;
    board.map_write(context, 0xE000, one);
    unit->cpu->cycles = 101;
    board.map_write(context, 0xE000, zero);
    EXPECT_EQ(board.shift_register, 0x0C);
}

// ------------------------------------------------------------ snapshots ---

namespace {

struct Bytes final : NES::BoardFields {
    std::vector<uint8_t> all, file;
    void operator()(uint8_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(uint16_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(int32_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(bool &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void add(const void *f, size_t size, NES::Kept kept) {
        const auto *p = static_cast<const uint8_t *>(f);
        all.insert(all.end(), p, p + size);
        if (kept == NES::Kept::file) file.insert(file.end(), p, p + size);
    }
};

Bytes bytes_of(NES::Mapper &board) {
    Bytes b;
    board.fields(b);
    return b;
}

} // namespace

// Every register of a hardware board goes into snapshots: the MMC3's 14
// bytes, its reload request (also in a state file), A12 and the dot count it
// fell at; the MMC1's four registers and the cycle of its last write.
TEST(HardwareBoards, SnapshotsKeepTheNewRegisters) {
    auto a = unit_for(4, NES::Accuracy::hardware), b = unit_for(4, NES::Accuracy::hardware);
    auto &mmc3 = dynamic_cast<NES::MMC3Hardware &>(*a->rom->mapper);
    EXPECT_EQ(bytes_of(mmc3).all.size(), 14u + 1 + 1 + 8);
    EXPECT_EQ(bytes_of(mmc3).file.size(), 14u + 1);
    mmc3.irq_counter = 77;
    mmc3.irq_reload = true;
    mmc3.a12_high = true;
    mmc3.a12_fell = 0x123456789Aull;
    std::vector<uint8_t> snapshot(a->snapshot_size());
    a->snapshot(snapshot.data());
    b->restore(snapshot.data(), snapshot.size());
    auto &restored = dynamic_cast<NES::MMC3Hardware &>(*b->rom->mapper);
    EXPECT_EQ(restored.irq_counter, 77);
    EXPECT_TRUE(restored.irq_reload);
    EXPECT_TRUE(restored.a12_high);
    EXPECT_EQ(restored.a12_fell, 0x123456789Aull);

    auto c = unit_for(1, NES::Accuracy::hardware), d = unit_for(1, NES::Accuracy::hardware);
    auto &mmc1 = dynamic_cast<NES::MMC1Hardware &>(*c->rom->mapper);
    EXPECT_EQ(bytes_of(mmc1).all.size(), 4u + 8);
    EXPECT_EQ(bytes_of(mmc1).file.size(), 0u);
    mmc1.serial_cycle = 0xFEDCBA9876ull;
    snapshot.resize(c->snapshot_size());
    c->snapshot(snapshot.data());
    d->restore(snapshot.data(), snapshot.size());
    EXPECT_EQ(dynamic_cast<NES::MMC1Hardware &>(*d->rom->mapper).serial_cycle, 0xFEDCBA9876ull);
}

// The chip's counter is eight bits: a snapshot holding anything else is
// refused, and a state file's counter keeps its low eight bits.
TEST(HardwareBoards, CounterOutsideEightBitsIsRefused) {
    auto a = unit_for(4, NES::Accuracy::hardware), b = unit_for(4, NES::Accuracy::hardware);
    for (int32_t counter : {-1, 256, 1 << 20}) {
        dynamic_cast<NES::MMC3Hardware &>(*a->rom->mapper).irq_counter = counter;
        std::vector<uint8_t> snapshot(a->snapshot_size());
        a->snapshot(snapshot.data());
        EXPECT_THROW(b->restore(snapshot.data(), snapshot.size()), std::invalid_argument)
            << counter;
    }
    auto &board = dynamic_cast<NES::MMC3Hardware &>(*a->rom->mapper);
    board.irq_counter = 0x1234;
    NES::MapperContext context{a->cpu, a->ppu, a->apu};
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0);
    board.serialize(context, block.data());
    board.deserialize(context, block.data());
    EXPECT_EQ(board.irq_counter, 0x34);
}
