// The PPU driven directly: its registers through the effects the CPU bus
// calls, its dots through cycle(). No cartridge and no CPU program involved.
#include <cstring>
#include <string>

#include "console/rom.h"
#include "harness.h"
#include "test_ppu_fixture.h"

namespace {

constexpr int DOTS_PER_FRAME = 262 * 341;

using Ppu = PpuTest;

TEST_F(Ppu, ConstructionAttachesAndStartsAtDot25) {
    EXPECT_EQ(cpu->ppu, ppu.get());
    EXPECT_EQ(ppu->scanline, 0);
    EXPECT_EQ(ppu->dot, 25);
    EXPECT_EQ(ppu->cycles, 0u);
    EXPECT_EQ(ppu->frames, 0u);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(ppu->registers[i], &cpu->memory[0x2000 + i]);
    EXPECT_EQ(ppu->oam_dma, &cpu->memory[0x4014]);
    // Every pixel is colour 0 (96, 96, 96) in both picture arrays.
    for (int r = 0; r < 240; r++)
        for (int c = 0; c < 256; c++) {
            ASSERT_EQ(ppu->frame_indices[r][c], 0);
            ASSERT_EQ(ppu->frame[r][c][0], 96);
            ASSERT_EQ(ppu->frame[r][c][1], 96);
            ASSERT_EQ(ppu->frame[r][c][2], 96);
        }
}

TEST_F(Ppu, PaletteTableSpotValues) {
    struct Case {
        int index, r, g, b;
    } cases[] = {
        {0x00, 96, 96, 96},    {0x01, 0, 28, 161},    {0x0D, 0, 0, 0},       {0x16, 199, 46, 0},
        {0x1C, 2, 125, 180},   {0x20, 255, 255, 255}, {0x29, 122, 231, 1},   {0x2D, 78, 78, 78},
        {0x31, 182, 225, 255}, {0x3C, 169, 240, 244}, {0x3D, 184, 184, 184}, {0x3F, 0, 0, 0},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(NES::NTSC_TO_RGB[k.index * 3], k.r) << k.index;
        EXPECT_EQ(NES::NTSC_TO_RGB[k.index * 3 + 1], k.g) << k.index;
        EXPECT_EQ(NES::NTSC_TO_RGB[k.index * 3 + 2], k.b) << k.index;
    }
}

// A byte written through $2007 at one address: where it is stored, where
// it can be read and where not (0 ends a list).
TEST_F(Ppu, NametableArrangementsAndMirrors) {
    struct Case {
        int mirroring;
        uint16_t written, storage;
        uint16_t same[3];  // addresses that show the byte
        uint16_t other[2]; // addresses that do not
    } cases[] = {
        {1, 0x2C05, 0x2405, {0x2405, 0x3405, 0x2C05}, {0x2005, 0x3C05}},
        {1, 0x2805, 0x2005, {0x2005, 0x3005, 0x2805}, {0x2405, 0x3805}},
        {0, 0x2405, 0x2005, {0x2005, 0x3005, 0x2405}, {0x2805, 0x3405}},
        {0, 0x2C05, 0x2805, {0x2805, 0x3805, 0x2C05}, {0x2005, 0x3C05}},
        {3, 0x2C05, 0x2005, {0x2005, 0x2405, 0x3005}, {0x2006, 0x3C05}},
        {2, 0x2C05, 0x2C05, {0x3C05, 0x2C05, 0}, {0x2805, 0}},
        {2, 0x2405, 0x2405, {0x3405, 0x2405, 0}, {0x2005, 0}},
        // Through the $3000 mirror the byte lands 4 KiB lower and stays
        // there: no arrangement applies, so the $2xxx address that names
        // the same storage byte reads another one.
        {0, 0x3405, 0x2405, {0x3405, 0, 0}, {0x2405, 0x2005}},
        {1, 0x3805, 0x2805, {0x3805, 0, 0}, {0x2805, 0x2005}},
        {1, 0x3C05, 0x2C05, {0x3C05, 0, 0}, {0x2C05, 0x2405}},
        {3, 0x3C05, 0x2C05, {0x3C05, 0, 0}, {0x2C05, 0x2005}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mirroring " << k.mirroring << " written at " << std::hex << k.written);
        std::memset(ppu->memory + 0x2000, 0, 0x1000);
        ppu->mirroring = k.mirroring;
        poke(k.written, 0x5A);
        EXPECT_EQ(ppu->memory[k.storage], 0x5A);
        for (uint16_t a : k.same) {
            if (!a) continue;
            EXPECT_EQ(ppu->read(a), 0x5A) << std::hex << a;
        }
        for (uint16_t a : k.other) {
            if (!a) continue;
            EXPECT_EQ(ppu->read(a), 0) << std::hex << a;
        }
    }
    // $3000-$3EFF are $2000-$2EFF of storage whatever the arrangement.
    for (int m = 0; m < 4; m++) {
        ppu->mirroring = m;
        EXPECT_EQ(ppu->map_memory(0x3000), 0x2000) << m;
        EXPECT_EQ(ppu->map_memory(0x3405), 0x2405) << m;
        EXPECT_EQ(ppu->map_memory(0x3805), 0x2805) << m;
        EXPECT_EQ(ppu->map_memory(0x3C05), 0x2C05) << m;
        EXPECT_EQ(ppu->map_memory(0x3EFF), 0x2EFF) << m;
    }
}

TEST_F(Ppu, PaletteFolds) {
    struct Case {
        uint16_t written, seen_at, storage, hidden_at;
    } cases[] = {
        {0x3F10, 0x3F00, 0x3F00, 0x3F30},
        {0x3F00, 0x3F10, 0x3F00, 0x3F30},
        {0x3F14, 0x3F04, 0x3F04, 0x3F34},
        {0x3F1C, 0x3F0C, 0x3F0C, 0x3F3C},
        {0x3F24, 0x3F14, 0x3F04, 0x3F34},
        {0x3F3F, 0x3F1F, 0x3F1F, 0x3F0F},
        {0x3FE1, 0x3F01, 0x3F01, 0x3F11},
        {0x3F11, 0x3F31, 0x3F11, 0x3F01},
        // Above $3F1F only the 32-byte repeat applies: $3F30 and $3FF4 are
        // the stored bytes $3F10 and $3F14, which $3F10 and $3F14 themselves
        // do not reach.
        {0x3F30, 0x3F70, 0x3F10, 0x3F00},
        {0x3F30, 0x3FF0, 0x3F10, 0x3F10},
        {0x3FF4, 0x3F34, 0x3F14, 0x3F04},
        {0x3FF4, 0x3F94, 0x3F14, 0x3F14},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "written at " << std::hex << k.written);
        std::memset(ppu->memory + 0x3F00, 0, 0x100);
        poke(k.written, 0x27);
        EXPECT_EQ(ppu->read(k.seen_at), 0x27);
        EXPECT_EQ(ppu->memory[k.storage], 0x27);
        EXPECT_EQ(ppu->read(k.hidden_at), 0) << std::hex << k.hidden_at;
    }
}

TEST_F(Ppu, DataReadsGoThroughTheBuffer) {
    ppu->write(0x2100, 0x11);
    ppu->write(0x2101, 0x22);
    ppu->write(0x3F00, 0x0F);
    set_address(0x2100);
    ppu->read_buffer = 0x99;
    EXPECT_EQ(ppu->read_data(), 0x99); // the stale buffer
    EXPECT_EQ(ppu->read_data(), 0x11);
    EXPECT_EQ(ppu->read_buffer, 0x22);
    EXPECT_EQ(ppu->v, 0x2102);
    // Palette bytes come at once and leave the buffer alone.
    set_address(0x3F00);
    EXPECT_EQ(ppu->read_data(), 0x0F);
    EXPECT_EQ(ppu->read_buffer, 0x22);
    EXPECT_EQ(ppu->v, 0x3F01);
}

TEST_F(Ppu, DataAccessIncrementsBy1Or32) {
    set_address(0x2000);
    reg(0x2007, 1);
    ppu->read_data();
    EXPECT_EQ(ppu->v, 0x2002);
    reg(0x2000, 0x04);
    reg(0x2007, 1);
    ppu->read_data();
    EXPECT_EQ(ppu->v, 0x2042);
    // The increment wraps at 16 bits and the address is used modulo $4000.
    ppu->v = 0xFFF0;
    reg(0x2007, 0x33);
    EXPECT_EQ(ppu->v, 0x0010);
    EXPECT_EQ(ppu->memory[0x3F10], 0x33); // $3FF0 repeats $3F10's storage byte
    EXPECT_EQ(ppu->memory[0x3F00], 0);
}

TEST_F(Ppu, AddressAndScrollBitLayouts) {
    reg(0x2006, 0x21);
    EXPECT_TRUE(ppu->w);
    reg(0x2006, 0x08);
    EXPECT_EQ(ppu->t, 0x2108);
    EXPECT_EQ(ppu->v, 0x2108);
    EXPECT_FALSE(ppu->w);

    // Only six bits of the high byte, and bit 14 is cleared.
    ppu->t = 0x7FFF;
    reg(0x2006, 0xFF);
    EXPECT_EQ(ppu->t, 0x3FFF);
    EXPECT_EQ(ppu->v, 0x2108); // v waits for the second write
    reg(0x2006, 0x00);

    // $2000 puts the nametable bits into t.
    ppu->t = 0;
    reg(0x2000, 0x03);
    EXPECT_EQ(ppu->t, 0x0C00);
    reg(0x2000, 0x01);
    EXPECT_EQ(ppu->t, 0x0400);

    // $2005: X = 0x7D (coarse 15, fine 5), Y = 0x5E (coarse 11, fine 6).
    reg(0x2005, 0x7D);
    EXPECT_EQ(ppu->x, 5);
    EXPECT_EQ(ppu->t, 0x0400 | 15);
    reg(0x2005, 0x5E);
    EXPECT_EQ(ppu->t, 0x0400 | (6 << 12) | (11 << 5) | 15);
    EXPECT_FALSE(ppu->w);
    EXPECT_EQ(ppu->v, 0x3F00); // scrolling never touches v

    // The toggle is shared: a $2005 write, then $2006 takes the second half.
    reg(0x2005, 0x00);
    reg(0x2006, 0x23);
    EXPECT_EQ(ppu->v, (ppu->t & 0xFF00) | 0x23);
    // Reading the status resets the toggle.
    reg(0x2006, 0x24);
    ppu->read_status();
    EXPECT_FALSE(ppu->w);
}

TEST_F(Ppu, OamDataMasksAttributesAndAdvances) {
    reg(0x2003, 2);
    reg(0x2004, 0xFF);
    EXPECT_EQ(ppu->oam[2], 0xE3);
    EXPECT_EQ(cpu->memory[0x2004], 0xE3);
    EXPECT_EQ(ppu->oam_addr, 3);
    reg(0x2004, 0xFF);
    EXPECT_EQ(ppu->oam[3], 0xFF);
    reg(0x2003, 0xFF);
    reg(0x2004, 0x42);
    EXPECT_EQ(ppu->oam[255], 0x42);
    EXPECT_EQ(ppu->oam_addr, 0);
    // Reading does not advance.
    reg(0x2003, 3);
    EXPECT_EQ(ppu->read_oamdata(), 0xFF);
    EXPECT_EQ(ppu->read_oamdata(), 0xFF);
    EXPECT_EQ(ppu->oam_addr, 3);
}

TEST_F(Ppu, ScrollIncrements) {
    struct Case {
        uint16_t before, after;
    } vert[] = {
        {0x0000, 0x1000}, // fine Y + 1
        {0x6000 | (5 << 5), 0x7000 | (5 << 5)},
        {0x7000 | (5 << 5) | 3, (6 << 5) | 3}, // into coarse Y
        {0x7000 | (29 << 5) | 0x0400, 0x0C00}, // last row: next nametable down
        {0x7000 | (29 << 5) | 0x0800, 0x0000},
        {0x7000 | (31 << 5) | 0x0400, 0x0400}, // attribute rows: no switch
        {0x7000 | (30 << 5), (31 << 5)},
    };
    for (const auto &k : vert) {
        ppu->v = k.before;
        ppu->v_vert();
        EXPECT_EQ(ppu->v, k.after) << std::hex << k.before;
    }
    Case horiz[] = {{0x0000, 0x0001},
                    {0x001E, 0x001F},
                    {0x001F, 0x0400},
                    {0x741F, 0x7000},
                    {0x2BFF, 0x2BE0 ^ 0x0400}};
    for (const auto &k : horiz) {
        ppu->v = k.before;
        ppu->v_horiz();
        EXPECT_EQ(ppu->v, k.after) << std::hex << k.before;
    }
}

TEST_F(Ppu, FrameTiming) {
    for (int i = 0; i < 89317 - 1; i++)
        ppu->cycle();
    EXPECT_EQ(ppu->frames, 0u);
    ppu->cycle();
    EXPECT_EQ(ppu->frames, 1u);
    EXPECT_EQ(ppu->scanline, 0);
    EXPECT_EQ(ppu->dot, 0);
    for (int i = 0; i < DOTS_PER_FRAME - 1; i++)
        ppu->cycle();
    EXPECT_EQ(ppu->frames, 1u);
    ppu->cycle();
    EXPECT_EQ(ppu->frames, 2u);
    EXPECT_EQ(ppu->cycles, uint64_t(89317 + DOTS_PER_FRAME));
    // Rendering does not shorten any frame.
    reg(0x2001, 0x18);
    for (int i = 0; i < DOTS_PER_FRAME; i++)
        ppu->cycle();
    EXPECT_EQ(ppu->frames, 3u);
    EXPECT_EQ(ppu->dot, 0);
}

TEST_F(Ppu, VerticalBlankAndNmi) {
    run_to(241, 1);
    EXPECT_FALSE(ppu->nmi_occurred);
    EXPECT_EQ(status() & 0x80, 0);
    ppu->cycle(); // 241, 1
    EXPECT_TRUE(ppu->in_vblank);
    EXPECT_TRUE(ppu->nmi_occurred);
    EXPECT_EQ(status() & 0x80, 0x80);

    cpu->memory[0x2002] |= 0x60; // hit and overflow from the frame
    run_to(261, 1);
    EXPECT_TRUE(ppu->nmi_occurred);
    ppu->cycle(); // 261, 1
    EXPECT_FALSE(ppu->in_vblank);
    EXPECT_FALSE(ppu->nmi_occurred);
    EXPECT_EQ(status() & 0xE0, 0);
}

TEST_F(Ppu, StatusReadClearsVblank) {
    run_to(245, 0);
    EXPECT_EQ(ppu->read_status() & 0x80, 0x80);
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_FALSE(ppu->nmi_occurred);
    EXPECT_EQ(ppu->read_status() & 0x80, 0);
    // On the pre-render line the read leaves the NMI request alone.
    run_to(261, 5);
    ppu->nmi_occurred = true;
    ppu->read_status();
    EXPECT_TRUE(ppu->nmi_occurred);
}

// A read just before the flag goes up sees it clear and cancels this frame's
// flag and NMI; a read on the dot after sees it set and cancels the NMI.
TEST_F(Ppu, StatusReadRacingVblank) {
    run_to(241, 1);
    EXPECT_EQ(ppu->read_status() & 0x80, 0);
    run_to(250, 0);
    EXPECT_FALSE(ppu->nmi_occurred);
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_TRUE(ppu->in_vblank);

    // The next frame is not affected.
    run_to(241, 2);
    EXPECT_TRUE(ppu->nmi_occurred);
    EXPECT_EQ(ppu->read_status() & 0x80, 0x80);
    EXPECT_FALSE(ppu->nmi_occurred);
    EXPECT_EQ(status() & 0x80, 0);
    run_to(250, 0);
    EXPECT_FALSE(ppu->nmi_occurred);

    // A read two dots late is an ordinary read.
    run_to(241, 3);
    EXPECT_EQ(ppu->read_status() & 0x80, 0x80);
}

TEST_F(Ppu, ApplyAndUpdateClearsVblankOutsideTheBlank) {
    cpu->memory[0x2002] = 0xE0;
    run_to(245, 0);
    ppu->apply_and_update_registers();
    EXPECT_EQ(status(), 0xE0);
    run_to(100, 0);
    cpu->memory[0x2002] = 0xE0;
    ppu->apply_and_update_registers();
    EXPECT_EQ(status(), 0x60);
}

// Rendering off: the whole picture is the colour of $3F00, v stays put.
TEST_F(Ppu, RenderingOffShowsBackdropAndLeavesV) {
    for (int i = 0; i < 0x2000; i++)
        ppu->memory[i] = uint8_t(i * 7);
    for (int i = 0x2000; i < 0x3000; i++)
        ppu->memory[i] = uint8_t(i);
    for (int i = 0; i < 32; i++)
        ppu->memory[0x3F00 + i] = uint8_t(0x10 + i);
    ppu->memory[0x3F00] = 0xD6; // bits 6-7 ignored: colour $16
    std::memset(ppu->oam, 0x20, sizeof ppu->oam);
    reg(0x2001, 0x06); // left columns on, background and sprites off
    set_address(0x2345);
    const uint64_t end = ppu->frames + 2;
    while (ppu->frames < end)
        ppu->cycle();
    EXPECT_EQ(ppu->v, 0x2345);
    for (int r = 0; r < 240; r++)
        for (int c = 0; c < 256; c++) {
            ASSERT_EQ(ppu->frame_indices[r][c], 0x16) << r << "," << c;
            ASSERT_EQ(0, std::memcmp(ppu->frame[r][c], &NES::NTSC_TO_RGB[0x16 * 3], 3))
                << r << "," << c;
        }
}

// The picture array only changes where the colour index changes.
TEST_F(Ppu, PixelsAreRepaintedOnlyOnChange) {
    ppu->memory[0x3F00] = 0x21;
    while (ppu->frames < 1)
        ppu->cycle();
    ppu->frame[10][20][0] = 1; // a mark the PPU does not know of
    while (ppu->frames < 2)
        ppu->cycle();
    EXPECT_EQ(ppu->frame[10][20][0], 1);
    EXPECT_EQ(ppu->frame[10][21][0], NES::NTSC_TO_RGB[0x21 * 3]);
    ppu->memory[0x3F00] = 0x0F;
    while (ppu->frames < 3)
        ppu->cycle();
    EXPECT_EQ(ppu->frame[10][20][0], 0);
}

// A board that records what it sees of the PPU on every dot.
class WatchingBoard : public NES::Mapper {
  public:
    WatchingBoard() : NES::Mapper(0) {}
    int calls = 0;
    int scanline = -1, dot = -1;
    NES::PPU *seen = nullptr;
    void map_write(NES::MapperContext &, uint16_t, uint8_t &) override {}
    void map_read(NES::MapperContext &, uint16_t) override {}
    void clock(NES::MapperContext &context) override {
        calls++;
        seen = context.ppu;
        scanline = context.ppu->scanline, dot = context.ppu->dot;
    }
    void serialize(NES::MapperContext &, uint8_t *) override {}
    void deserialize(NES::MapperContext &, const uint8_t *) override {}
};

TEST_F(Ppu, MapperIsClockedAfterEveryDot) {
    WatchingBoard board;
    ppu->mapper = &board;
    ppu->mapper_context = {cpu.get(), ppu.get(), nullptr};
    run_to(0, 340);
    ppu->cycle();
    EXPECT_EQ(board.calls, 340 - 25 + 1);
    EXPECT_EQ(board.seen, ppu.get());
    EXPECT_EQ(board.scanline, 1); // the dot and line already advanced
    EXPECT_EQ(board.dot, 0);
}

// The cartridge's side of the PPU: mapper, arrangement and the first 8 KiB
// of CHR (boards switch banks afterwards), or CHR RAM in the pattern tables.
TEST_F(Ppu, LoadRomCopiesTheFirstChrBank) {
    const auto image = harness::make_image(1, 2, 0x01); // 16 KiB CHR, vertical
    NES::ROM rom(long(image.size()), image.data());
    ppu->mirroring = 3;
    ppu->load_rom(&rom);
    EXPECT_EQ(ppu->rom, &rom);
    EXPECT_EQ(ppu->mapper, rom.mapper);
    EXPECT_EQ(ppu->mirroring, 1);
    EXPECT_EQ(ppu->mapper_context.cpu, cpu.get());
    EXPECT_EQ(ppu->mapper_context.ppu, ppu.get());
    for (int i = 0; i < 0x2000; i++)
        ASSERT_EQ(ppu->memory[i], harness::fill(0x4000 + i)) << i;
    EXPECT_EQ(ppu->memory[0x2000], 0); // nothing beyond the pattern tables
}

TEST_F(Ppu, LoadRomWithoutChrUsesThePatternTablesAsRam) {
    const auto image = harness::make_image(1, 0, 0x00);
    NES::ROM rom(long(image.size()), image.data());
    for (int i = 0; i < 0x2000; i++)
        ppu->memory[i] = uint8_t(i * 3);
    testing::internal::CaptureStdout();
    ppu->load_rom(&rom);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CHR-RAM Copied.\n");
    EXPECT_EQ(rom.chr_ram, ppu->memory);
    for (int i = 0; i < 0x2000; i++)
        ASSERT_EQ(ppu->memory[i], uint8_t(i * 3)) << i;
    EXPECT_EQ(ppu->mirroring, 0);
    // Pattern writes through $2007 land in the RAM the cartridge sees.
    poke(0x0123, 0x77);
    EXPECT_EQ(rom.get_chr_bank(0)[0x123], 0x77);
}

// With CHR ROM the pattern tables are read-only through $2007: the byte
// stays, the address still advances, and the ROM's byte is what reads back.
// Nametables and palette take writes as always; CHR RAM takes them too.
TEST_F(Ppu, DataWritesLeaveChrRomUnchanged) {
    struct Case {
        int chr8; // 8 KiB CHR ROM banks; 0 is CHR RAM
        uint16_t address;
        bool stored;
    } cases[] = {
        {1, 0x0000, false}, {1, 0x0FFF, false}, {1, 0x1000, false}, {1, 0x1FFF, false},
        {1, 0x2000, true},  {1, 0x2FFF, true},  {1, 0x3F01, true},  {0, 0x0000, true},
        {0, 0x1FFF, true},  {0, 0x2000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "CHR banks " << c.chr8 << ", $" << std::hex << c.address);
        const auto image = harness::make_image(1, c.chr8, 0x00);
        NES::ROM rom(long(image.size()), image.data());
        testing::internal::CaptureStdout();
        ppu->load_rom(&rom);
        testing::internal::GetCapturedStdout();
        const uint16_t storage = ppu->map_memory(c.address);
        const uint8_t before = ppu->memory[storage];
        const uint8_t value = uint8_t(~before);
        poke(c.address, value);
        EXPECT_EQ(ppu->memory[storage], c.stored ? value : before);
        EXPECT_EQ(ppu->v, c.address + 1);
        if (c.chr8 > 0 && c.address < 0x2000) {
            EXPECT_EQ(before, harness::fill(0x4000 + c.address)); // the ROM's byte
            set_address(c.address);
            ppu->read_data();
            EXPECT_EQ(ppu->read_data(), before);
        }
    }
}

TEST(PpuAttach, ConstructorLoadsTheCpusCartridge) {
    const auto image = harness::make_image(1, 1, 0x01);
    NES::ROM rom(long(image.size()), image.data());
    auto cpu = std::make_unique<NES::CPU>(false);
    cpu->rom = &rom;
    auto ppu = std::make_unique<NES::PPU>(cpu.get());
    EXPECT_EQ(ppu->rom, &rom);
    EXPECT_EQ(ppu->mapper, rom.mapper);
    EXPECT_EQ(ppu->mirroring, 1);
    EXPECT_EQ(ppu->memory[0x0100], harness::fill(0x4000 + 0x100));
    EXPECT_EQ(ppu->registers[2], &cpu->memory[0x2002]);
}

TEST_F(Ppu, DebugLinesForAddressAndData) {
    cpu->debug = true;
    ppu->x = 5;
    testing::internal::CaptureStdout();
    reg(0x2006, 0x21);
    reg(0x2006, 0x08);
    reg(0x2007, 0xAB);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "(Before) Write 21->0x2006: v=0000,t=0000,w=0,x=05\n"
                   "(After) Write 21->0x2006: v=0000,t=2100,w=1,x=05\n"
                   "(Before) Write 08->0x2006: v=0000,t=2100,w=1,x=05\n"
                   "(After) Write 08->0x2006: v=2108,t=2108,w=0,x=05\n"
                   "ppu->2108: ab\n"
                   "v changed to 8457\n");
    cpu->debug = false;
    testing::internal::CaptureStdout();
    poke(0x2000, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
