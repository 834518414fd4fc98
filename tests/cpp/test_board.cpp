// The cartridge boards driven directly: register writes through map_write,
// PPU dots through clock, and the save-state block. Windows are checked
// against the image's bytes at the source offset (the loader tests check that
// the ROM buffers hold the image).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "console/boards/cnrom.h"
#include "console/boards/mmc1.h"
#include "console/boards/mmc3.h"
#include "console/boards/ntdec2722.h"
#include "console/boards/uxrom.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"

namespace {

using harness::fill;
constexpr long KiB = 1024;

// A CPU, a PPU and a cartridge wired together the way the CPU's and PPU's
// load_rom wire them, without the initial bank placement: each test places
// what it relies on.
struct Rig {
    std::unique_ptr<NES::ROM> rom;
    std::unique_ptr<NES::CPU> cpu;
    std::unique_ptr<NES::PPU> ppu;
    NES::MapperContext context{};

    explicit Rig(const std::vector<uint8_t> &image) {
        testing::internal::CaptureStdout();
        rom = std::make_unique<NES::ROM>(long(image.size()), image.data(), "rig");
        cpu = std::make_unique<NES::CPU>();
        ppu = std::make_unique<NES::PPU>(cpu.get());
        testing::internal::GetCapturedStdout();
        cpu->rom = rom.get();
        ppu->rom = rom.get();
        ppu->mirroring = rom->mirroring;
        ppu->mapper = rom->mapper;
        if (rom->chr_size == 0) rom->chr_ram = ppu->memory;
        context = {cpu.get(), ppu.get(), nullptr};
        ppu->mapper_context = context;
    }
    Rig(int prg16, int chr8, int mapper, uint8_t flags6 = 0)
        : Rig(harness::make_image(prg16, chr8, uint8_t(((mapper & 0x0F) << 4) | flags6),
                                  uint8_t(mapper & 0xF0))) {}

    NES::Mapper &board() { return *rom->mapper; }
    template <class Board> Board &as() { return dynamic_cast<Board &>(*rom->mapper); }

    // A CPU store as the bus makes it: the board sees it, then the byte is
    // stored below $8000.
    void write(uint16_t address, uint8_t value) {
        board().map_write(context, address, value);
        if (address < 0x8000) cpu->memory[address] = value;
    }

    // True when CPU memory [at, at + size) holds PRG data from `offset` on.
    testing::AssertionResult prg_at(uint16_t at, long offset, long size) {
        if (offset + size > rom->prg_size)
            return testing::AssertionFailure() << "beyond the PRG data";
        for (long i = 0; i < size; i++)
            if (cpu->memory[at + i] != rom->prg_rom[offset + i])
                return testing::AssertionFailure()
                       << "CPU $" << std::hex << at + i << " is not PRG offset $" << offset + i;
        return testing::AssertionSuccess();
    }
    // True when PPU memory [at, at + size) holds CHR data from `offset` on.
    testing::AssertionResult chr_at(uint16_t at, long offset, long size) {
        if (offset + size > rom->chr_size)
            return testing::AssertionFailure() << "beyond the CHR data";
        for (long i = 0; i < size; i++)
            if (ppu->memory[at + i] != rom->chr_rom[offset + i])
                return testing::AssertionFailure()
                       << "PPU $" << std::hex << at + i << " is not CHR offset $" << offset + i;
        return testing::AssertionSuccess();
    }
};

// Each 1 KiB of the window is some 1 KiB bank of the PRG data.
bool prg_banks_only(Rig &rig, uint16_t at, int size_kib) {
    int banks = rig.rom->prg_size / 1024;
    for (int k = 0; k < size_kib; k++) {
        bool found = false;
        for (int b = 0; b < banks && !found; b++)
            found = std::memcmp(rig.cpu->memory + at + k * 1024, rig.rom->prg_rom + b * 1024,
                                1024) == 0;
        if (!found) return false;
    }
    return true;
}

std::vector<uint8_t> block_of(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

std::vector<uint8_t> block_with_int(int32_t value) {
    uint32_t u = uint32_t(value);
    return block_of({uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}

} // namespace

// ------------------------------------------------------------------ UxROM ---

TEST(BoardUxROM, SelectsTheSixteenKiBBankAtEightThousand) {
    struct Case {
        uint16_t address;
        uint8_t value;
        int bank;
        long offset;
    } cases[] = {
        {0xC123, 0x05, 80, 80 * KiB},
        {0x8000, 0x15, 80, 80 * KiB},  // only the low four bits count
        {0xFFFF, 0x0C, 192, 64 * KiB}, // bank 12 of an 8-bank image wraps to 4
        {0x8000, 0x07, 112, 112 * KiB},
        {0x9000, 0x00, 0, 0},
    };
    Rig rig(8, 0, 2);
    for (const Case &c : cases) {
        rig.write(c.address, c.value);
        EXPECT_EQ(rig.as<NES::UxROM>().bank, c.bank);
        EXPECT_TRUE(rig.prg_at(0x8000, c.offset, 16 * KiB));
    }
    // The upper window is never touched (nothing was placed there).
    for (int a = 0xC000; a <= 0xFFFF; a++)
        ASSERT_EQ(rig.cpu->memory[a], 0) << a;
}

TEST(BoardUxROM, WritesBelowEightThousandSelectNothing) {
    Rig rig(8, 0, 2);
    rig.write(0x8000, 3);
    rig.write(0x6000, 5);
    rig.write(0x4020, 6);
    EXPECT_EQ(rig.as<NES::UxROM>().bank, 48);
    EXPECT_TRUE(rig.prg_at(0x8000, 48 * KiB, 16 * KiB));
}

TEST(BoardUxROM, StateRoundTripRestoresBankAndWindow) {
    Rig rig(8, 0, 2);
    rig.write(0x8000, 5);
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0xEE);
    rig.board().serialize(rig.context, block.data());
    EXPECT_EQ(block[0], 80);
    EXPECT_EQ(block[1] | block[2] | block[3], 0);
    EXPECT_EQ(block[4], 0xEE); // only its own four bytes

    rig.write(0x8000, 2);
    rig.board().deserialize(rig.context, block.data());
    EXPECT_EQ(rig.as<NES::UxROM>().bank, 80);
    EXPECT_TRUE(rig.prg_at(0x8000, 80 * KiB, 16 * KiB));
}

TEST(BoardUxROM, HostileBankNumbersFromAFileStayInsideThePrgData) {
    for (int32_t stored : {-1, -16, INT32_MIN, INT32_MAX, INT32_MAX - 3, 1 << 30, 17}) {
        Rig rig(8, 0, 2);
        auto block = block_with_int(stored);
        rig.board().deserialize(rig.context, block.data());
        EXPECT_TRUE(prg_banks_only(rig, 0x8000, 16)) << stored;
    }
}

// ------------------------------------------------------------------ CNROM ---

TEST(BoardCNROM, SelectsTheEightKiBChrBankModuloTheBankCount) {
    Rig rig(2, 4, 3);
    rig.write(0x8000, 0x06); // 6 mod 4 = bank 2
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 16);
    EXPECT_TRUE(rig.chr_at(0x0000, 16 * KiB, 8 * KiB));
    rig.write(0xFFF0, 0xFF); // 255 mod 4 = 3
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 24);
    EXPECT_TRUE(rig.chr_at(0x0000, 24 * KiB, 8 * KiB));
}

TEST(BoardCNROM, WriteToCartridgeRamLeavesThePpuAlone) {
    Rig rig(2, 4, 3);
    rig.write(0x8000, 1);
    rig.write(0x6000, 2);
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 8);
    EXPECT_TRUE(rig.chr_at(0x0000, 8 * KiB, 8 * KiB));
}

TEST(BoardCNROM, StateRoundTripRestoresTheBank) {
    Rig rig(2, 4, 3);
    rig.write(0x8000, 3);
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0);
    rig.board().serialize(rig.context, block.data());
    EXPECT_EQ(block[0], 24);
    rig.write(0x8000, 0);
    rig.board().deserialize(rig.context, block.data());
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 24);
    EXPECT_TRUE(rig.chr_at(0x0000, 24 * KiB, 8 * KiB));
}

// Numbers a game cannot produce (misaligned, negative, beyond the CHR data)
// come back as one whole 8 KiB bank of the image.
TEST(BoardCNROM, HostileBankNumbersSelectAWholeBankOfTheImage) {
    for (int32_t stored : {5, -8, -1, INT32_MIN, INT32_MAX, 64, 1 << 30}) {
        Rig rig(2, 4, 3);
        auto block = block_with_int(stored);
        rig.board().deserialize(rig.context, block.data());
        int32_t bank = rig.as<NES::CNROM>().bank;
        EXPECT_EQ(bank % 8, 0) << stored;
        EXPECT_GE(bank, 0) << stored;
        EXPECT_LT(bank, 32) << stored;
        EXPECT_TRUE(rig.chr_at(0x0000, bank * KiB, 8 * KiB)) << stored;
    }
}

// Without a single 8 KiB CHR ROM bank there is nothing to select: writes and
// restores leave the selection at 0 and divide by nothing.
TEST(BoardCNROM, NoChrRomBanksIgnoresWritesAndRestores) {
    Rig rig(2, 0, 3);
    rig.ppu->memory[0x0005] = 0x5A; // CHR RAM contents
    rig.write(0x8000, 3);
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 0);
    for (int32_t stored : {8, -5, INT32_MIN}) {
        auto block = block_with_int(stored);
        testing::internal::CaptureStdout();
        rig.board().deserialize(rig.context, block.data());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.as<NES::CNROM>().bank, 0);
    }
    EXPECT_EQ(rig.ppu->memory[0x0005], 0x5A);
}

TEST(BoardCNROM, LessThanEightKiBOfChrRomIgnoresWrites) {
    // NES 2.0 exponent form: 16 KiB PRG, 4 KiB CHR ($30: 2^12 * 1).
    std::vector<uint8_t> image = {'N', 'E',  'S', 0x1A, 0x01, 0x30, 0x30, 0x08,
                                  0,   0xF0, 0,   0,    0,    0,    0,    0};
    for (long i = 0; i < 16 * KiB + 4 * KiB; i++)
        image.push_back(fill(i));
    Rig rig(image);
    rig.write(0x8000, 1);
    EXPECT_EQ(rig.as<NES::CNROM>().bank, 0);
}

// ------------------------------------------------------------------- MMC1 ---

namespace {

// Five serial writes delivering the low five bits of v, bit 0 first.
void serial(Rig &rig, uint16_t address, uint8_t v) {
    for (int i = 0; i < 5; i++)
        rig.write(address, uint8_t((v >> i) & 1));
}

} // namespace

TEST(BoardMMC1, FifthWriteDeliversTheValue) {
    Rig rig(8, 4, 1);
    auto &mmc1 = rig.as<NES::MMC1>();
    const uint8_t bits[] = {0, 1, 1, 0, 0}; // v = 6
    for (int i = 0; i < 4; i++) {
        rig.write(0xE000, bits[i]);
        EXPECT_EQ(rig.cpu->memory[0x8000], 0) << "nothing mapped before the fifth write";
    }
    rig.write(0xE000, bits[4]);
    EXPECT_EQ(mmc1.register_value, 6);
    EXPECT_EQ(mmc1.shift_register, 0x10);
    EXPECT_TRUE(rig.prg_at(0x8000, 96 * KiB, 16 * KiB));
    EXPECT_TRUE(rig.prg_at(0xC000, 112 * KiB, 16 * KiB));
}

TEST(BoardMMC1, OnlyBitZeroOfEachWriteCounts) {
    Rig rig(8, 4, 1);
    for (uint8_t b : {0x7E, 0x7F, 0x03, 0x42, 0x00})
        rig.write(0xE000, b); // bits 0,1,1,0,0
    EXPECT_EQ(rig.as<NES::MMC1>().register_value, 6);
}

TEST(BoardMMC1, BitSevenDropsLoadedBitsAndRestoresModeThree) {
    Rig rig(8, 4, 1);
    auto &mmc1 = rig.as<NES::MMC1>();
    serial(rig, 0x8000, 0x10); // CHR mode 1, PRG mode 0, one-screen
    ASSERT_EQ(mmc1.prg_mode, 0);
    for (int i = 0; i < 4; i++)
        rig.write(0xE000, 1);
    rig.write(0xE000, 0x80);
    EXPECT_EQ(mmc1.shift_register, 0x10);
    EXPECT_EQ(mmc1.prg_mode, 3);
    EXPECT_EQ(mmc1.chr_mode, 0);
    EXPECT_EQ(rig.ppu->mirroring, 3);
    EXPECT_TRUE(rig.prg_at(0xC000, 112 * KiB, 16 * KiB));
    // A fresh value follows: the four dropped ones do not leak into it.
    serial(rig, 0xE000, 2);
    EXPECT_EQ(mmc1.register_value, 2);
    EXPECT_TRUE(rig.prg_at(0x8000, 32 * KiB, 16 * KiB));
}

TEST(BoardMMC1, WritesBelowEightThousandLeaveTheShiftRegister) {
    Rig rig(8, 4, 1);
    rig.write(0x8000, 1);
    rig.write(0x8000, 0);
    uint8_t before = rig.as<NES::MMC1>().shift_register;
    rig.write(0x6000, 1);
    rig.write(0x7FFF, 0x80);
    EXPECT_EQ(rig.as<NES::MMC1>().shift_register, before);
    EXPECT_EQ(rig.cpu->memory[0x6000], 1); // stored as cartridge RAM
}

TEST(BoardMMC1, PrgModes) {
    struct Case {
        const char *what;
        int prg16;
        uint8_t control, value;
        long at8000, atC000; // PRG offsets, -1: left as it was
    } cases[] = {
        {"mode 0 takes a 32 KiB pair", 8, 0x00, 3, 32 * KiB, 48 * KiB},
        {"mode 1 like mode 0", 8, 0x04, 6, 96 * KiB, 112 * KiB},
        {"mode 2 fixes the first bank", 8, 0x0A, 5, 0, 80 * KiB},
        {"mode 3 fixes the last bank", 8, 0x0E, 5, 80 * KiB, 112 * KiB},
        {"all five bits count, wrapping", 16, 0x0C, 0x11, 16 * KiB, 240 * KiB},
        {"bit 4 on a 512 KiB image", 32, 0x0C, 0x11, 272 * KiB, 496 * KiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.prg16, 1, 1);
        serial(rig, 0x8000, c.control);
        serial(rig, 0xE000, c.value);
        EXPECT_TRUE(rig.prg_at(0x8000, c.at8000, 16 * KiB));
        EXPECT_TRUE(rig.prg_at(0xC000, c.atC000, 16 * KiB));
    }
}

TEST(BoardMMC1, ControlPlacesTheFixedBankOfItsMode) {
    Rig rig(8, 1, 1);
    std::memset(rig.cpu->memory + 0x8000, 0x77, 0x8000);
    serial(rig, 0x8000, 0x0A); // mode 2: first bank to $8000, $C000 kept
    EXPECT_TRUE(rig.prg_at(0x8000, 0, 16 * KiB));
    EXPECT_EQ(rig.cpu->memory[0xC000], 0x77);
    EXPECT_EQ(rig.cpu->memory[0xFFFF], 0x77);
    serial(rig, 0x8000, 0x0C); // mode 3: last bank to $C000, $8000 kept
    EXPECT_TRUE(rig.prg_at(0x8000, 0, 16 * KiB));
    EXPECT_TRUE(rig.prg_at(0xC000, 112 * KiB, 16 * KiB));
    std::memset(rig.cpu->memory + 0x8000, 0x77, 0x8000);
    serial(rig, 0x8000, 0x00); // mode 0: nothing moves until a bank write
    EXPECT_EQ(rig.cpu->memory[0x8000], 0x77);
    EXPECT_EQ(rig.cpu->memory[0xC000], 0x77);
}

// An image smaller than the 16 KiB window: the window repeats the data and its
// last bytes are the image's last bytes, where the vectors are.
TEST(BoardMMC1, FixedLastBankOnAnEightKiBImageEndsWithTheImage) {
    std::vector<uint8_t> image = {'N', 'E',  'S', 0x1A, 0x34, 0x00, 0x10, 0x08,
                                  0,   0x0F, 0,   0,    0,    0,    0,    0};
    for (long i = 0; i < 8 * KiB; i++)
        image.push_back(fill(i));
    Rig rig(image);
    ASSERT_EQ(rig.rom->prg_size, 8 * KiB);
    serial(rig, 0x8000, 0x0C);
    EXPECT_TRUE(rig.prg_at(0xC000, 0, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xE000, 0, 8 * KiB));
}

TEST(BoardMMC1, ChrModes) {
    struct Case {
        const char *what;
        uint8_t control;
        uint16_t address;
        uint8_t value;
        long at0000, at1000; // CHR offsets, -1: untouched
    } cases[] = {
        {"8 KiB mode, bit 0 ignored", 0x0C, 0xA000, 5, 16 * KiB, 20 * KiB},
        {"8 KiB mode, second register does nothing", 0x0C, 0xC000, 5, -1, -1},
        {"4 KiB mode, lower window", 0x1C, 0xA000, 3, 12 * KiB, -1},
        {"4 KiB mode, upper window", 0x1C, 0xC000, 3, -1, 12 * KiB},
        {"4 KiB mode wraps", 0x1C, 0xC000, 9, -1, 4 * KiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(2, 4, 1); // 32 KiB CHR
        serial(rig, 0x8000, c.control);
        std::memset(rig.ppu->memory, 0x99, 0x2000);
        serial(rig, c.address, c.value);
        for (int half = 0; half < 2; half++) {
            long offset = half ? c.at1000 : c.at0000;
            uint16_t at = uint16_t(half * 0x1000);
            if (offset < 0) {
                EXPECT_EQ(rig.ppu->memory[at], 0x99);
                EXPECT_EQ(rig.ppu->memory[at + 0xFFF], 0x99);
            } else {
                EXPECT_TRUE(rig.chr_at(at, offset, 4 * KiB));
            }
        }
    }
}

// The second physical nametable lives at $2800 under horizontal arrangement
// and at $2400 under vertical. Its contents must follow every arrangement
// change that `arrange` makes with each step's register value, through
// one-screen as well.
struct ArrangementStep {
    uint8_t value;
    int mirroring; // the arrangement it selects
};

void expect_second_nametable_follows(Rig &rig, const std::vector<ArrangementStep> &steps,
                                     const std::function<void(uint8_t)> &arrange) {
    auto &mem = rig.ppu->memory;
    auto table_b = [&](int mirroring) -> uint8_t * {
        return mem + (mirroring == 1 ? 0x2400 : 0x2800);
    };
    ASSERT_EQ(rig.ppu->mirroring, 0); // header: horizontal
    std::memset(mem + 0x2000, 0xAA, 0x400);
    std::memset(mem + 0x2800, 0xBB, 0x400);
    uint8_t contents = 0xBB;
    for (const ArrangementStep &s : steps) {
        arrange(s.value);
        ASSERT_EQ(rig.ppu->mirroring, s.mirroring);
        if (s.mirroring != 3) {
            uint8_t *b = table_b(s.mirroring);
            EXPECT_EQ(b[0], contents) << "value $" << std::hex << int(s.value);
            EXPECT_EQ(b[0x3FF], contents);
            // The game rewrites table B where the arrangement shows it.
            contents = uint8_t(contents + 1);
            std::memset(b, contents, 0x400);
        }
        EXPECT_EQ(mem[0x2000], 0xAA); // table A never moves
    }
}

TEST(BoardMMC1, SecondNametableFollowsArrangementChanges) {
    Rig rig(2, 1, 1); // header: horizontal
    expect_second_nametable_follows(
        rig, {{0x0E, 1}, {0x0F, 0}, {0x0C, 3}, {0x0E, 1}, {0x0D, 3}, {0x0F, 0}, {0x0E, 1}},
        [&](uint8_t control) { serial(rig, 0x8000, control); });
}

// ------------------------------------------------------------------- MMC3 ---

namespace {

// MMC3 rig: 128 KiB PRG, 64 KiB CHR; the second-to-last and last 8 KiB banks
// at $C000 as the CPU's load_rom places them.
struct MMC3Rig : Rig {
    MMC3Rig(uint8_t flags6 = 0) : Rig(8, 8, 4, flags6) {
        NES::copy_prg(cpu.get(), 0xC000, 112, 16);
    }
    NES::MMC3 &mmc3() { return as<NES::MMC3>(); }
    // One rendered scanline as the PPU reports it: dot 256 outside vblank.
    void scanline() {
        cpu->memory[0x2001] = 0x18;
        ppu->in_vblank = false;
        ppu->dot = 256;
        board().clock(context);
    }
};

} // namespace

TEST(BoardMMC3, PrgRegistersInBothLayouts) {
    MMC3Rig rig;
    rig.write(0x8000, 0x06);
    rig.write(0x8001, 0x05);
    EXPECT_TRUE(rig.prg_at(0x8000, 40 * KiB, 8 * KiB));
    rig.write(0x8000, 0x07);
    rig.write(0x8001, 0xC9); // bits 6-7 ignored: bank 9
    EXPECT_TRUE(rig.prg_at(0xA000, 72 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xC000, 112 * KiB, 16 * KiB));

    // Layout change: $8000 and $C000 trade contents, R7 and the last bank stay.
    rig.write(0x8000, 0x46);
    EXPECT_TRUE(rig.prg_at(0x8000, 112 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xC000, 40 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xA000, 72 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xE000, 120 * KiB, 8 * KiB));
    EXPECT_EQ(rig.mmc3().applied_select, 0x46);

    rig.write(0x8001, 0x03); // R6 now lands at $C000
    EXPECT_TRUE(rig.prg_at(0xC000, 24 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0x8000, 112 * KiB, 8 * KiB));

    rig.write(0x8000, 0x47); // same layout: nothing moves
    EXPECT_TRUE(rig.prg_at(0xC000, 24 * KiB, 8 * KiB));
    rig.write(0x8000, 0x06); // back
    EXPECT_TRUE(rig.prg_at(0x8000, 24 * KiB, 8 * KiB));
    EXPECT_TRUE(rig.prg_at(0xC000, 112 * KiB, 8 * KiB));
}

TEST(BoardMMC3, ChrRegistersGoWhereTheLayoutSays) {
    struct Case {
        uint8_t select, value;
        uint16_t at;
        long offset, size;
    } cases[] = {
        {0x00, 0x05, 0x0000, 4 * KiB, 2 * KiB}, // 2 KiB banks ignore bit 0
        {0x01, 0x0A, 0x0800, 10 * KiB, 2 * KiB}, {0x02, 0x09, 0x1000, 9 * KiB, 1 * KiB},
        {0x03, 0x21, 0x1400, 33 * KiB, 1 * KiB}, {0x04, 0x3F, 0x1800, 63 * KiB, 1 * KiB},
        {0x05, 0x41, 0x1C00, 1 * KiB, 1 * KiB}, // wraps in 64 KiB
        {0x80, 0x05, 0x1000, 4 * KiB, 2 * KiB},  {0x81, 0x0A, 0x1800, 10 * KiB, 2 * KiB},
        {0x82, 0x09, 0x0000, 9 * KiB, 1 * KiB},  {0x83, 0x21, 0x0400, 33 * KiB, 1 * KiB},
        {0x84, 0x3F, 0x0800, 63 * KiB, 1 * KiB}, {0x85, 0x02, 0x0C00, 2 * KiB, 1 * KiB},
    };
    for (const Case &c : cases) {
        MMC3Rig rig;
        rig.write(0x8000, c.select);
        std::memset(rig.ppu->memory, 0x99, 0x2000);
        rig.write(0x8001, c.value);
        SCOPED_TRACE(testing::Message() << "select $" << std::hex << int(c.select));
        EXPECT_TRUE(rig.chr_at(c.at, c.offset, c.size));
        int touched_outside = 0;
        for (int a = 0; a < 0x2000; a++)
            if (a < c.at || a >= c.at + c.size) touched_outside += rig.ppu->memory[a] != 0x99;
        EXPECT_EQ(touched_outside, 0);
    }
}

TEST(BoardMMC3, ChrLayoutChangeExchangesTheHalvesOnce) {
    MMC3Rig rig;
    std::memset(rig.ppu->memory, 0x11, 0x1000);
    std::memset(rig.ppu->memory + 0x1000, 0x22, 0x1000);
    rig.write(0x8000, 0x80);
    EXPECT_EQ(rig.ppu->memory[0x0000], 0x22);
    EXPECT_EQ(rig.ppu->memory[0x0FFF], 0x22);
    EXPECT_EQ(rig.ppu->memory[0x1000], 0x11);
    EXPECT_EQ(rig.ppu->memory[0x1FFF], 0x11);
    rig.write(0x8000, 0x82); // same CHR layout
    EXPECT_EQ(rig.ppu->memory[0x0000], 0x22);
    EXPECT_EQ(rig.mmc3().bank_select, 0x82);
}

TEST(BoardMMC3, ArrangementRegister) {
    MMC3Rig rig;
    rig.write(0xA000, 0x01);
    EXPECT_EQ(rig.ppu->mirroring, 0);
    rig.write(0xA000, 0x00);
    EXPECT_EQ(rig.ppu->mirroring, 1);
    rig.write(0xBFFE, 0xFF);
    EXPECT_EQ(rig.ppu->mirroring, 0);

    MMC3Rig four(0x08);
    ASSERT_EQ(four.ppu->mirroring, 2);
    four.write(0xA000, 0x00);
    four.write(0xA000, 0x01);
    EXPECT_EQ(four.ppu->mirroring, 2);
}

TEST(BoardMMC3, SecondNametableFollowsArrangementChanges) {
    MMC3Rig rig; // header: horizontal
    expect_second_nametable_follows(
        rig, {{0x00, 1}, {0x01, 0}, {0x01, 0}, {0x00, 1}, {0x00, 1}, {0x01, 0}},
        [&](uint8_t value) { rig.write(0xA000, value); });
}

TEST(BoardMMC3, RamProtectionKeepsTheStoredByte) {
    MMC3Rig rig;
    rig.write(0x6000, 0x34);
    rig.write(0xA001, 0x40);
    EXPECT_EQ(rig.mmc3().prg_ram_protect, 1);
    EXPECT_EQ(rig.mmc3().prg_ram_enable, 0);
    rig.write(0x6000, 0x12);
    rig.write(0x7FFF, 0x56);
    EXPECT_EQ(rig.cpu->memory[0x6000], 0x34);
    EXPECT_EQ(rig.cpu->memory[0x7FFF], 0x00);
    rig.write(0x0200, 0x78); // internal RAM is not cartridge RAM
    EXPECT_EQ(rig.cpu->memory[0x0200], 0x78);

    rig.write(0xA001, 0x80);
    EXPECT_EQ(rig.mmc3().prg_ram_protect, 0);
    EXPECT_EQ(rig.mmc3().prg_ram_enable, 1);
    rig.write(0x6000, 0x12);
    EXPECT_EQ(rig.cpu->memory[0x6000], 0x12);
}

namespace {

// Steps at which the counter raised an IRQ, over `steps` scanline steps.
std::vector<int> irq_steps(MMC3Rig &rig, int steps) {
    std::vector<int> at;
    for (int i = 1; i <= steps; i++) {
        rig.cpu->irq_pending = false;
        rig.scanline();
        if (rig.cpu->irq_pending) at.push_back(i);
    }
    return at;
}

} // namespace

TEST(BoardMMC3, CounterWithLatchReloadAndEnable) {
    MMC3Rig rig;
    rig.write(0xC000, 3);
    rig.write(0xC001, 0);
    rig.write(0xE001, 0);
    EXPECT_EQ(irq_steps(rig, 13), (std::vector<int>{4, 7, 10, 13}));

    // A new latch applies at the next reload; the running count goes on.
    rig.write(0xC000, 5);
    EXPECT_EQ(irq_steps(rig, 9), (std::vector<int>{3, 8}));

    rig.write(0xE000, 0); // off: the count goes on without IRQs
    EXPECT_EQ(irq_steps(rig, 12), std::vector<int>{});
    rig.write(0xE001, 0);
    rig.write(0xC001, 0);
    EXPECT_EQ(irq_steps(rig, 6), (std::vector<int>{6}));
}

TEST(BoardMMC3, LatchZeroGivesNoIrqAfterTheReload) {
    MMC3Rig rig;
    rig.write(0xC000, 0);
    rig.write(0xC001, 0);
    EXPECT_EQ(irq_steps(rig, 20), std::vector<int>{});
}

TEST(BoardMMC3, DisablingLeavesARaisedIrqRaised) {
    MMC3Rig rig;
    rig.write(0xC000, 1);
    rig.write(0xC001, 0);
    rig.scanline();
    rig.scanline();
    ASSERT_TRUE(rig.cpu->irq_pending);
    rig.write(0xE000, 0);
    EXPECT_TRUE(rig.cpu->irq_pending);
    rig.cpu->irq_pending = false;
    rig.scanline();
    EXPECT_FALSE(rig.cpu->irq_pending);
}

// The counter moves only at dot 256, outside vblank, with rendering enabled.
TEST(BoardMMC3, ClockStepsOnlyOnRenderedScanlines) {
    struct Case {
        const char *what;
        int dot;
        uint8_t mask;
        bool vblank;
        bool steps;
    } cases[] = {
        {"background on", 256, 0x08, false, true},
        {"sprites on", 256, 0x10, false, true},
        {"other mask bits only", 256, 0xE7, false, false},
        {"dot 255", 255, 0x18, false, false},
        {"dot 257", 257, 0x18, false, false},
        {"dot 0", 0, 0x18, false, false},
        {"vertical blank", 256, 0x18, true, false},
    };
    for (const Case &c : cases) {
        MMC3Rig rig;
        rig.mmc3().irq_counter = 10;
        rig.cpu->memory[0x2001] = c.mask;
        rig.ppu->dot = c.dot;
        rig.ppu->in_vblank = c.vblank;
        rig.board().clock(rig.context);
        EXPECT_EQ(rig.mmc3().irq_counter, c.steps ? 9 : 10) << c.what;
    }
}

TEST(BoardMMC3, ScanlineClockIsOneStepWithoutThePpu) {
    MMC3Rig rig;
    rig.write(0xC000, 2);
    rig.write(0xC001, 0);
    auto &mmc3 = rig.mmc3();
    mmc3.scanline_clock(rig.cpu.get()); // reload
    EXPECT_EQ(mmc3.irq_counter, 2);
    mmc3.scanline_clock(rig.cpu.get());
    EXPECT_FALSE(rig.cpu->irq_pending);
    mmc3.scanline_clock(rig.cpu.get());
    EXPECT_TRUE(rig.cpu->irq_pending);
    EXPECT_EQ(mmc3.irq_counter, 2);
}

TEST(BoardMMC3, StateBlockLayout) {
    MMC3Rig rig;
    auto &m = rig.mmc3();
    m.bank_select = 0x46;
    m.applied_select = 0xC6;
    m.prg_ram_protect = 1;
    m.prg_ram_enable = 0;
    m.irq_enable = false;
    m.spare0 = 0xBEEF;
    m.irq_counter = -1;
    m.irq_latch = 0x9A;
    m.spare1 = 0x12;
    m.spare2 = 0x34;
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0x55);
    rig.board().serialize(rig.context, block.data());
    const std::vector<uint8_t> expected = {0x46, 0xC6, 1,    0,    0,    0xEF, 0xBE,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0x9A, 0x12, 0x34};
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 14), expected);
    EXPECT_EQ(block[14], 0x55);

    MMC3Rig other;
    other.board().deserialize(other.context, block.data());
    auto &n = other.mmc3();
    EXPECT_EQ(n.bank_select, 0x46);
    EXPECT_EQ(n.applied_select, 0xC6);
    EXPECT_EQ(n.prg_ram_protect, 1);
    EXPECT_EQ(n.prg_ram_enable, 0);
    EXPECT_FALSE(n.irq_enable);
    EXPECT_EQ(n.spare0, 0xBEEF);
    EXPECT_EQ(n.irq_counter, -1);
    EXPECT_EQ(n.irq_latch, 0x9A);
    EXPECT_EQ(n.spare1, 0x12);
    EXPECT_EQ(n.spare2, 0x34);
}

// A state saved mid-count continues the count after a restore into a board
// that had drifted elsewhere; restoring copies no banks.
TEST(BoardMMC3, RestoredStateContinuesTheIrqCount) {
    MMC3Rig rig;
    rig.write(0xC000, 20);
    rig.write(0xC001, 0);
    irq_steps(rig, 1 + 13); // reload, then 13 steps: 7 to go
    ASSERT_EQ(rig.mmc3().irq_counter, 7);
    std::vector<uint8_t> block(NES::MAPPER_BLOCK, 0);
    rig.board().serialize(rig.context, block.data());
    std::vector<int> original = irq_steps(rig, 50);
    EXPECT_EQ(original, (std::vector<int>{7, 27, 47}));

    MMC3Rig restored;
    restored.write(0xC000, 3);
    restored.write(0xE000, 0);
    std::vector<uint8_t> memory_before(restored.cpu->memory, restored.cpu->memory + 0x10000);
    restored.board().deserialize(restored.context, block.data());
    EXPECT_TRUE(std::equal(memory_before.begin(), memory_before.end(), restored.cpu->memory));
    restored.scanline();
    EXPECT_EQ(restored.mmc3().irq_counter, 6);
    EXPECT_EQ(irq_steps(restored, 49), (std::vector<int>{6, 26, 46}));
}

// Counters from a file: any negative number behaves as a pending reload and
// never runs the count below the smallest integer.
TEST(BoardMMC3, HostileCounterFromAFile) {
    for (int32_t counter : {INT32_MIN, INT32_MIN + 1, -2, -1000}) {
        MMC3Rig rig;
        auto block = block_of({0, 0, 0, 1, 1, 0, 0});
        uint32_t u = uint32_t(counter);
        for (int i = 0; i < 4; i++)
            block[size_t(7 + i)] = uint8_t(u >> (8 * i));
        block[11] = 4; // latch
        rig.board().deserialize(rig.context, block.data());
        EXPECT_EQ(irq_steps(rig, 9), (std::vector<int>{5, 9})) << counter;
    }
    MMC3Rig rig;
    auto block = block_of({0, 0, 0, 1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 4});
    rig.board().deserialize(rig.context, block.data());
    EXPECT_EQ(irq_steps(rig, 3), std::vector<int>{});
    EXPECT_EQ(rig.mmc3().irq_counter, INT32_MAX - 3);
}

// -------------------------------------------------------------- NTDEC2722 ---

namespace {

struct NtdecRig : Rig {
    NtdecRig() : Rig(4, 0, 40) {}
    NES::NTDEC2722 &ntdec() { return as<NES::NTDEC2722>(); }
    // Dots (counted from 1) at which an IRQ request was raised.
    std::vector<long> irq_dots(long dots) {
        std::vector<long> at;
        for (long i = 1; i <= dots; i++) {
            cpu->irq_pending = false;
            board().clock(context);
            if (cpu->irq_pending) at.push_back(i);
        }
        return at;
    }
};

} // namespace

TEST(BoardNTDEC2722, SwitchableBankAtC000) {
    NtdecRig rig;
    struct Case {
        uint16_t address;
        uint8_t value;
        long offset;
    } cases[] = {{0xE000, 0x02, 16 * KiB},
                 {0xFFFF, 0x0A, 16 * KiB},
                 {0xE123, 0xFF, 56 * KiB},
                 {0xF000, 0x00, 0}};
    for (const Case &c : cases) {
        rig.write(c.address, c.value);
        EXPECT_TRUE(rig.prg_at(0xC000, c.offset, 8 * KiB)) << int(c.value);
    }
    // Nothing else in the address space moves.
    for (int a = 0x8000; a < 0xC000; a++)
        ASSERT_EQ(rig.cpu->memory[a], 0);
    for (int a = 0xE000; a <= 0xFFFF; a++)
        ASSERT_EQ(rig.cpu->memory[a], 0);
}

TEST(BoardNTDEC2722, C000RangeAndCartridgeRamWritesChangeNothing) {
    NtdecRig rig;
    rig.write(0xE000, 3);
    rig.ntdec().irq_counter = 1234;
    rig.write(0xC000, 5);
    rig.write(0xDFFF, 6);
    EXPECT_TRUE(rig.prg_at(0xC000, 24 * KiB, 8 * KiB));
    EXPECT_EQ(rig.ntdec().irq_counter, 1234);
    EXPECT_TRUE(rig.ntdec().irq_enable);
    uint8_t value = 0x55;
    rig.board().map_write(rig.context, 0x6000, value);
    EXPECT_EQ(value, 0x55);
}

TEST(BoardNTDEC2722, TimerRequestsEvery3000HexDotsFromCreation) {
    NtdecRig rig;
    EXPECT_EQ(rig.irq_dots(3 * 12288), (std::vector<long>{12288, 24576, 36864}));
}

TEST(BoardNTDEC2722, StopRearmsAndStartContinues) {
    NtdecRig rig;
    rig.irq_dots(5000);
    rig.write(0x8000, 0); // stop, counter back to $3000
    EXPECT_FALSE(rig.ntdec().irq_enable);
    EXPECT_EQ(rig.ntdec().irq_counter, 0x3000);
    EXPECT_EQ(rig.irq_dots(20000), std::vector<long>{});
    rig.write(0xA000, 0); // start
    EXPECT_EQ(rig.irq_dots(2 * 12288), (std::vector<long>{12288, 24576}));

    rig.irq_dots(100);
    rig.write(0x9FFF, 0);
    rig.irq_dots(100);    // stopped: the count does not move
    rig.write(0xBFFF, 0); // starts from $3000
    EXPECT_EQ(rig.irq_dots(12288), (std::vector<long>{12288}));

    // Starting a running timer again neither resets nor delays it.
    rig.irq_dots(5000);
    rig.write(0xA000, 0);
    EXPECT_EQ(rig.irq_dots(12288 - 5000), (std::vector<long>{12288 - 5000}));
}
