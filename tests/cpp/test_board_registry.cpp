// The board registry (the numbers and names the loader knows) and the board
// registers' one visitor: every register through snapshots and state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/boards/axrom.h"
#include "console/boards/bnrom.h"
#include "console/boards/cnrom.h"
#include "console/boards/cprom.h"
#include "console/boards/default.h"
#include "console/boards/fme7.h"
#include "console/boards/jaleco87.h"
#include "console/boards/latch16.h"
#include "console/boards/latch32.h"
#include "console/boards/mmc1.h"
#include "console/boards/mmc2.h"
#include "console/boards/mmc3.h"
#include "console/boards/mmc5.h"
#include "console/boards/namco108.h"
#include "console/boards/namco163.h"
#include "console/boards/nrom.h"
#include "console/boards/ntdec2722.h"
#include "console/boards/tqrom.h"
#include "console/boards/txsrom.h"
#include "console/boards/unrom512.h"
#include "console/boards/uxrom.h"
#include "console/boards/vrc.h"
#include "console/boards/vrc6.h"
#include "console/boards/vrc7.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"

namespace {

// An image of 128 KiB of PRG and 16 KiB of CHR for a mapper number.
std::vector<uint8_t> image_for(int number) {
    return harness::make_image(8, 2, uint8_t((number & 0x0F) << 4), uint8_t(number & 0xF0));
}

struct Known {
    int number;
    const char *name;
    bool (*is)(NES::Mapper *); // the board class the number selects
};

template <class Board> bool is(NES::Mapper *m) { return dynamic_cast<Board *>(m) != nullptr; }

// iNES mapper numbers of the supported boards and what they are called.
const Known KNOWN[] = {
    {0, "NROM", is<NES::NROM>},
    {1, "MMC1 (SxROM)", is<NES::MMC1>},
    {2, "UxROM", is<NES::UxROM>},
    {3, "CNROM", is<NES::CNROM>},
    {4, "MMC3 (TxROM)", is<NES::MMC3>},
    {5, "MMC5 (ExROM)", is<NES::MMC5>},
    {7, "AxROM", is<NES::AxROM>},
    {9, "MMC2 (PxROM)", is<NES::MMC2>},
    {10, "MMC4 (FxROM)", is<NES::MMC4>},
    {11, "Color Dreams", is<NES::ColorDreams>},
    {13, "CPROM", is<NES::CPROM>},
    {19, "Namco 163", is<NES::Namco163>},
    {21, "Konami VRC4a / VRC4c", is<NES::VRC4ac>},
    {22, "Konami VRC2a", is<NES::VRC2a>},
    {23, "Konami VRC2b / VRC4e / VRC4f", is<NES::VRC4ef>},
    {24, "Konami VRC6a", is<NES::VRC6a>},
    {25, "Konami VRC4b / VRC4d / VRC2c", is<NES::VRC4bd>},
    {26, "Konami VRC6b", is<NES::VRC6b>},
    {30, "UNROM 512", is<NES::UNROM512>},
    {34, "BNROM / NINA-001", is<NES::BNROM>},
    {40, "NTDEC 2722", is<NES::NTDEC2722>},
    {66, "GxROM", is<NES::GxROM>},
    {69, "Sunsoft FME-7", is<NES::FME7>},
    {71, "Camerica / Codemasters", is<NES::Camerica>},
    {76, "Namco 3446", is<NES::Namco3446>},
    {78, "Irem / Jaleco 78", is<NES::Irem78>},
    {85, "Konami VRC7", is<NES::VRC7>},
    {87, "Jaleco JF-xx", is<NES::Jaleco87>},
    {88, "Namco 3433", is<NES::Namco3433>},
    {95, "Namco 3425", is<NES::Namco3425>},
    {118, "TxSROM (MMC3)", is<NES::TxSROM>},
    {119, "TQROM (MMC3)", is<NES::TQROM>},
    {140, "Jaleco JF-11/14", is<NES::JalecoJF11>},
    {154, "Namco 3453", is<NES::Namco3453>},
    {180, "UNROM (first bank fixed)", is<NES::UNROM180>},
    {206, "Namco 108 (DxROM)", is<NES::Namco108>},
};

TEST(BoardRegistry, NumbersAndNamesAsTheLoaderKnowsThem) {
    std::vector<std::pair<int, std::string>> listed, expected;
    for (const NES::BoardType &type : NES::known_boards())
        listed.emplace_back(type.number, type.name);
    for (const Known &k : KNOWN)
        expected.emplace_back(k.number, k.name);
    EXPECT_EQ(listed, expected);

    for (const Known &k : KNOWN) {
        ASSERT_NE(NES::find_board(k.number), nullptr) << k.number;
        EXPECT_STREQ(NES::find_board(k.number)->name, k.name);
        const std::vector<uint8_t> image = image_for(k.number);
        testing::internal::CaptureStdout();
        NES::ROM rom(long(image.size()), image.data(), "registry");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(k.is(rom.mapper)) << k.name;
        EXPECT_EQ(rom.mapper_number(), k.number);
        EXPECT_EQ(out.find("UNRECOGNIZED MAPPER!"), std::string::npos) << k.name;
    }
}

// Any other number: not listed, and the loader makes a board that keeps the
// number and does nothing.
TEST(BoardRegistry, OtherNumbersAreNotListed) {
    for (int number : {6, 8, 39, 41, 255}) {
        EXPECT_EQ(NES::find_board(number), nullptr) << number;
        const std::vector<uint8_t> image = image_for(number);
        testing::internal::CaptureStdout();
        NES::ROM rom(long(image.size()), image.data(), "registry");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(is<NES::DEFAULT_MAPPER>(rom.mapper)) << number;
        EXPECT_EQ(rom.mapper_number(), number);
        EXPECT_EQ(rom.mapper->clocking, NES::Mapper::Clock::never);
        EXPECT_NE(out.find("UNRECOGNIZED MAPPER!\n"), std::string::npos) << number;
    }
}

// ------------------------------------------------------------ registers ---

// Where each register a board names lies, how large it is and where it is
// kept.
struct Listing final : NES::BoardFields {
    struct Entry {
        const uint8_t *at;
        size_t size;
        NES::Kept kept;
    };
    std::vector<Entry> entries;
    void operator()(uint8_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(uint16_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(int32_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void operator()(bool &f, NES::Kept k) override { add(&f, sizeof f, k); }
    // (A state file packs it as its low then high half: its bytes in order.)
    void operator()(uint64_t &f, NES::Kept k) override { add(&f, sizeof f, k); }
    void add(const void *f, size_t size, NES::Kept kept) {
        entries.push_back({static_cast<const uint8_t *>(f), size, kept});
    }
};

Listing list(NES::Mapper &board) {
    Listing listing;
    board.fields(listing);
    return listing;
}

// The registers' bytes in the order named; only those kept in a state file
// when `file_only`.
std::vector<uint8_t> values(NES::Mapper &board, bool file_only = false) {
    std::vector<uint8_t> bytes;
    for (const Listing::Entry &e : list(board).entries)
        if (!file_only || e.kept == NES::Kept::file) bytes.insert(bytes.end(), e.at, e.at + e.size);
    return bytes;
}

// Moves every register away from its power-on value, each to a value of its
// own, within what running the board can reach (a 32-bit register is a bank
// index or the MMC3's counter: a small multiple of 8 suits both).
struct Scramble final : NES::BoardFields {
    int n = 0;
    void operator()(uint8_t &f, NES::Kept) override { f = uint8_t(f + 1 + n++); }
    void operator()(uint16_t &f, NES::Kept) override { f = uint16_t(f + 0x101 + n++); }
    void operator()(int32_t &f, NES::Kept) override { f = 8 * ++n; }
    void operator()(bool &f, NES::Kept) override { f = !f, n++; }
};

// A unit of the image, built without its diagnostic lines.
NESUnit quiet_unit(const std::vector<uint8_t> &image) {
    NES::Log quiet;
    quiet.quiet = true;
    return NESUnit("fields", image.data(), long(image.size()), 1789773, quiet);
}

void scramble(NES::Mapper &board) {
    Scramble s;
    board.fields(s);
}

// Register bytes and state file bytes of each board, from what the boards
// hold: the MMC3 its select, RAM and IRQ registers (14 bytes, all in the
// state file); UxROM and CNROM a 32-bit bank index (in the state file);
// MMC1 four 8-bit registers and NTDEC 2722 a 16-bit counter and its enable
// (neither in the state file); NROM none.
struct Sizes {
    int number;
    size_t registers, file;
} const SIZES[] = {{0, 0, 0}, {1, 4, 0}, {2, 4, 4}, {3, 4, 4}, {4, 14, 14}, {40, 3, 0}};

TEST(BoardFields, EachBoardNamesItsRegisters) {
    for (const Sizes &s : SIZES) {
        std::unique_ptr<NES::Mapper> board(NES::make_board(s.number));
        EXPECT_EQ(values(*board).size(), s.registers) << s.number;
        EXPECT_EQ(values(*board, true).size(), s.file) << s.number;
    }
}

// A snapshot taken of one unit and restored into another brings back every
// register of the board.
TEST(BoardFields, SnapshotsKeepEveryRegister) {
    for (const NES::BoardType &type : NES::known_boards()) {
        const std::vector<uint8_t> image = image_for(type.number);
        NESUnit a = quiet_unit(image), b = quiet_unit(image);
        const std::vector<uint8_t> power_on = values(*a.rom->mapper);
        scramble(*a.rom->mapper);
        const std::vector<uint8_t> saved = values(*a.rom->mapper);
        if (!saved.empty()) {
            EXPECT_NE(saved, power_on) << type.name;
        }

        std::vector<uint8_t> snapshot(a.snapshot_size());
        a.snapshot(snapshot.data());
        b.restore(snapshot.data(), snapshot.size());
        EXPECT_EQ(values(*b.rom->mapper), saved) << type.name;
    }
}

// A state file's board block holds the registers kept there, packed in
// order; loading it brings them back and leaves the others as they were.
TEST(BoardFields, StateFilesKeepTheirRegisters) {
    for (const NES::BoardType &type : NES::known_boards()) {
        const std::vector<uint8_t> image = image_for(type.number);
        NESUnit a = quiet_unit(image), b = quiet_unit(image);
        NES::MapperContext ca{a.cpu, a.ppu, a.apu}, cb{b.cpu, b.ppu, b.apu};
        scramble(*a.rom->mapper);
        std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0x55);
        a.rom->mapper->serialize(ca, block.data());
        const std::vector<uint8_t> kept = values(*a.rom->mapper, true);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), block.begin())) << type.name;
        for (size_t i = kept.size(); i < block.size(); i++) {
            ASSERT_EQ(block[i], 0x55) << type.name << " byte " << i;
        }

        Listing before = list(*b.rom->mapper);
        const std::vector<uint8_t> others_before = values(*b.rom->mapper);
        b.rom->mapper->deserialize(cb, block.data());
        EXPECT_EQ(values(*b.rom->mapper, true), kept) << type.name;
        // Registers not in the file: unchanged.
        size_t at = 0;
        for (const Listing::Entry &e : before.entries) {
            if (e.kept == NES::Kept::snapshot_only) {
                EXPECT_EQ(std::memcmp(e.at, others_before.data() + at, e.size), 0) << type.name;
            }
            at += e.size;
        }
    }
}

} // namespace
