// The hardware profile's PPU, driven directly at exact dots: registers
// through the CPU bus (no cartridge, no program), dots through cycle().
//
// Positions follow the PPU's fields: run_to(line, d) stops when dot d is the
// next to run, so a register access there lands after dot d - 1 and before
// dot d. Dot d of a drawn line outputs the pixel of column d - 1.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "test_ppu_fixture.h"

namespace {

constexpr int DOTS_PER_FRAME = 262 * 341;
// The PPU's dot clock: the NTSC master clock, 21.477272 MHz, divided by 4.
constexpr double DOTS_PER_SECOND = 21477272.0 / 4;

class HardwarePpu : public PpuTest {
  protected:
    HardwarePpu() { ppu->hardware = true; }

    // Register accesses as the program makes them, through the CPU bus.
    void wr(uint16_t a, uint8_t value) { cpu->write(a, value); }
    // A $2007 read takes the 12 dots of the LDA that makes it, so that two
    // of them in a row are apart as a program's are (a read on the very
    // next CPU cycle is another case: DoubleDataRead).
    uint8_t rd(uint16_t a) {
        const uint8_t value = cpu->read(a);
        if (a == 0x2007) run_dots(12);
        return value;
    }

    void run_dots(uint64_t n) {
        for (uint64_t i = 0; i < n; i++)
            ppu->cycle();
    }
    // Runs until `bit` of $2002 goes up, at most two frames; the line and the
    // dot that raised it, or {-1, -1}.
    std::pair<int, int> run_until_flag(uint8_t bit) {
        for (int i = 0; i < 2 * DOTS_PER_FRAME; i++) {
            const int line = ppu->scanline, d = ppu->dot;
            ppu->cycle();
            if (status() & bit) return {line, d};
        }
        return {-1, -1};
    }
    // Pattern tile 1: every pixel of value 1.
    void solid_tile_1() {
        std::memset(ppu->memory + 0x10, 0xFF, 8);
        std::memset(ppu->memory + 0x18, 0x00, 8);
    }
    void fill_nametable(uint8_t tile) { std::memset(ppu->memory + 0x2000, tile, 0x3C0); }
    void hide_sprites() { std::memset(ppu->oam, 0xF8, sizeof ppu->oam); }
};

// ---------------------------------------------------------------------------
// Vertical blank

// A $2002 read on line 241, with dot k next: one dot before the flag goes up
// (k = 1) it reads clear, and neither the flag nor the NMI come this frame;
// on the flag's own dot and the one after (k = 2, 3) it reads set and the
// NMI, which the CPU has not taken yet, is cancelled; later it is an
// ordinary read.
TEST_F(HardwarePpu, StatusReadRacingTheVblankFlag) {
    struct Case {
        int k;
        bool read_set;   // bit 7 of the value read
        bool flag_later; // bit 7 at dot 10
        bool nmi_later;  // the NMI request at dot 10
        bool cancelled;  // this frame's NMI cancelled by the race
    } cases[] = {
        {0, false, true, true, false},  {1, false, false, false, true},
        {2, true, false, false, true},  {3, true, false, false, true},
        {4, true, false, false, false}, {5, true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "read with dot " << c.k << " next");
        run_to(241, c.k);
        EXPECT_EQ((rd(0x2002) & 0x80) != 0, c.read_set);
        run_to(241, 10);
        EXPECT_EQ((status() & 0x80) != 0, c.flag_later);
        EXPECT_EQ(ppu->nmi_occurred, c.nmi_later);
        EXPECT_EQ(ppu->nmi_suppressed, c.cancelled);
        // The pre-render line ends it all; the next frame is not affected.
        run_to(261, 2);
        EXPECT_FALSE(ppu->nmi_suppressed);
        run_to(241, 2);
        EXPECT_TRUE(ppu->nmi_occurred);
        EXPECT_EQ(status() & 0x80, 0x80);
    }
}

// The flags (vertical blank, sprite 0 hit, overflow) all drop at dot 1 of
// the pre-render line.
TEST_F(HardwarePpu, FlagsClearAtDotOneOfThePrerenderLine) {
    run_to(261, 0);
    cpu->memory[0x2002] = 0xE0;
    run_to(261, 1);
    EXPECT_EQ(status() & 0xE0, 0xE0);
    ppu->cycle(); // 261, 1
    EXPECT_EQ(status() & 0xE0, 0);
}

// The PPU's NMI output is the NMI request while PPUCTRL bit 7 enables it,
// so that turning bit 7 on inside the vertical blank raises it at once.
TEST_F(HardwarePpu, NmiLineFollowsTheEnableBit) {
    run_to(245, 0);
    EXPECT_TRUE(ppu->nmi_occurred);
    EXPECT_FALSE(ppu->nmi_line());
    wr(0x2000, 0x80);
    EXPECT_TRUE(ppu->nmi_line());
    wr(0x2000, 0x00);
    EXPECT_FALSE(ppu->nmi_line());
    wr(0x2000, 0x80);
    rd(0x2002);
    EXPECT_FALSE(ppu->nmi_line());
}

// ---------------------------------------------------------------------------
// The odd frame's missing dot

// Frame lengths in dots: with rendering on one frame in two is a dot short,
// its pre-render line going from dot 339 straight to line 0; with rendering
// off every frame is whole.
TEST_F(HardwarePpu, EveryOtherFrameIsOneDotShortWithRenderingOn) {
    hide_sprites();
    auto frame_length = [&] {
        const uint64_t start = ppu->cycles, frame = ppu->frames;
        while (ppu->frames == frame)
            ppu->cycle();
        return ppu->cycles - start;
    };
    while (ppu->frames < 1)
        ppu->cycle();
    for (uint8_t mask : {0x00, 0x08, 0x10, 0x18}) {
        SCOPED_TRACE(testing::Message() << "PPUMASK " << int(mask));
        wr(0x2001, mask);
        const uint64_t a = frame_length(), b = frame_length();
        if (mask == 0) {
            EXPECT_EQ(a, uint64_t(DOTS_PER_FRAME));
            EXPECT_EQ(b, uint64_t(DOTS_PER_FRAME));
        } else {
            EXPECT_EQ(a + b, uint64_t(2 * DOTS_PER_FRAME - 1));
            EXPECT_TRUE(a == DOTS_PER_FRAME - 1 || b == DOTS_PER_FRAME - 1);
        }
    }
    // In the short frame, the dot after (261, 339) is (0, 0).
    wr(0x2001, 0x08);
    if (frame_length() == DOTS_PER_FRAME - 1) frame_length();
    run_to(261, 339);
    ppu->cycle();
    EXPECT_EQ(ppu->scanline, 0);
    EXPECT_EQ(ppu->dot, 0);
}

// The PPU decides at dot 338 of the pre-render line: rendering turned on or
// off with dot d next counts for this frame while d <= 338.
TEST_F(HardwarePpu, SkippedDotIsDecidedAtDot338) {
    hide_sprites();
    // Which frames are the short ones: with rendering on throughout, one of
    // two consecutive frames.
    wr(0x2001, 0x08);
    while (ppu->frames < 1)
        ppu->cycle();
    const uint64_t first = ppu->cycles;
    while (ppu->frames < 2)
        ppu->cycle();
    const uint64_t short_parity = ppu->cycles - first == DOTS_PER_FRAME - 1 ? 1 : 0;
    struct Case {
        int d;
        uint8_t before, after; // PPUMASK until and from dot d
        bool short_frame;
    } cases[] = {
        {336, 0x00, 0x08, true},  {337, 0x00, 0x08, true},  {338, 0x00, 0x08, true},
        {339, 0x00, 0x08, false}, {340, 0x00, 0x08, false}, {336, 0x08, 0x00, false},
        {337, 0x08, 0x00, false}, {338, 0x08, 0x00, false}, {339, 0x08, 0x00, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "PPUMASK " << int(c.before) << " then " << int(c.after)
                                        << " from dot " << c.d);
        // The pre-render line of the next frame of the short ones' parity.
        while (ppu->dot != 0 || ppu->scanline != 0 || (ppu->frames & 1) != short_parity)
            ppu->cycle();
        run_to(261, 300);
        wr(0x2001, c.before);
        run_to(261, c.d);
        wr(0x2001, c.after);
        const uint64_t start = ppu->cycles, frame = ppu->frames;
        while (ppu->frames == frame)
            ppu->cycle();
        // Dots d .. 340 ran, one fewer when the frame was short.
        EXPECT_EQ(ppu->cycles - start, uint64_t(341 - c.d - (c.short_frame ? 1 : 0)));
    }
}

// The pre-render line loads v from t as every line does: the horizontal
// bits (coarse X, nametable bit 10) at dot 257, the vertical ones at dots
// 280-304, so that the first line shows the scroll set in the vertical
// blank.
TEST_F(HardwarePpu, PrerenderLineLoadsBothHalvesOfTheScroll) {
    hide_sprites();
    wr(0x2001, 0x08);
    run_to(261, 200);
    const uint16_t horizontal = 0x041F, vertical = 0x7BE0;
    ppu->v = 0;
    ppu->t = 0x7FFF;
    run_to(261, 257);
    EXPECT_EQ(ppu->v, 0);
    ppu->cycle();
    EXPECT_EQ(ppu->v, horizontal);
    run_to(261, 280);
    EXPECT_EQ(ppu->v, horizontal);
    ppu->cycle();
    EXPECT_EQ(ppu->v, horizontal | vertical);
}

// ---------------------------------------------------------------------------
// Sprite 0 hit

// Sprite 0, a solid 8x8 block, over a solid background: whether the hit
// flag goes up, and on which line and dot (the dot of the first pixel both
// layers show: column + 1).
TEST_F(HardwarePpu, SpriteZeroHitRules) {
    struct Case {
        const char *what;
        uint8_t y, x, attr, mask, background_tile;
        int line, dot; // -1: no hit
    } cases[] = {
        {"plain", 100, 80, 0, 0x1E, 1, 101, 81},
        {"behind the background", 100, 80, 0x20, 0x1E, 1, 101, 81},
        {"over transparent background", 100, 80, 0, 0x1E, 0, -1, -1},
        {"background hidden", 100, 80, 0, 0x16, 1, -1, -1},
        {"sprites hidden", 100, 80, 0, 0x0E, 1, -1, -1},
        {"left columns shown", 100, 0, 0, 0x1E, 1, 101, 1},
        {"both left clips", 100, 0, 0, 0x18, 1, -1, -1},
        {"background clipped", 100, 0, 0, 0x1C, 1, -1, -1},
        {"sprites clipped", 100, 0, 0, 0x1A, 1, -1, -1},
        {"partly clipped", 100, 4, 0, 0x18, 1, 101, 9},
        {"column 255 alone", 100, 255, 0, 0x1E, 1, -1, -1},
        {"column 254", 100, 254, 0, 0x1E, 1, 101, 255},
        {"last drawn line", 238, 80, 0, 0x1E, 1, 239, 81},
        {"below the picture", 239, 80, 0, 0x1E, 1, -1, -1},
        {"Y 255", 255, 80, 0, 0x1E, 1, -1, -1},
    };
    solid_tile_1();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fill_nametable(c.background_tile);
        hide_sprites();
        ppu->oam[0] = c.y, ppu->oam[1] = 1, ppu->oam[2] = c.attr, ppu->oam[3] = c.x;
        wr(0x2001, 0);
        run_to(261, 2); // flags clear, v about to be reloaded
        ppu->t = 0;
        ppu->x = 0;
        wr(0x2001, c.mask);
        const auto at = run_until_flag(0x40);
        // The flag goes up within the frame or not at all.
        EXPECT_EQ(at.first, c.line);
        EXPECT_EQ(at.second, c.dot);
    }
}

// Only sprite 0 hits, and only where its own pixel is opaque.
TEST_F(HardwarePpu, SpriteZeroHitNeedsSpriteZerosOwnPixel) {
    solid_tile_1();
    fill_nametable(1);
    // Tile 2: only its rightmost column (pixel 7) opaque.
    std::memset(ppu->memory + 0x20, 0x01, 8);
    std::memset(ppu->memory + 0x28, 0x00, 8);
    hide_sprites();
    const uint8_t sprites[8] = {
        50, 2, 0, 40, // sprite 0: one column
        50, 1, 0, 36, // sprite 1, solid, over its left half
    };
    std::memcpy(ppu->oam, sprites, sizeof sprites);
    run_to(261, 2);
    wr(0x2001, 0x1E);
    EXPECT_EQ(run_until_flag(0x40), std::make_pair(51, 40 + 7 + 1));
    // Flipped horizontally, its opaque column is its leftmost.
    ppu->oam[2] = 0x40;
    run_to(261, 2);
    EXPECT_EQ(run_until_flag(0x40), std::make_pair(51, 40 + 1));
}

// ---------------------------------------------------------------------------
// Sprite evaluation and the overflow flag

// Sprites on line 100 (Y 100 is drawn on line 101 and evaluated during
// line 100). Evaluation starts at dot 65; an entry out of range takes two
// dots, one copied eight; with eight found, each further entry takes two
// dots, and the flag goes up on the second dot of the one found in range.
TEST_F(HardwarePpu, OverflowFlagSearchAndTiming) {
    struct Sprite {
        int byte; // OAM byte index
        uint8_t value;
    };
    struct Case {
        const char *what;
        std::vector<Sprite> bytes; // on top of every byte $F8 (Y 248: nowhere)
        uint8_t ctrl, mask;
        int dot; // dot of line 100 that sets the flag; -1: none in the frame
    } cases[] = {
        {"eight in range",
         {{0, 100}, {4, 100}, {8, 100}, {12, 100}, {16, 100}, {20, 100}, {24, 100}, {28, 100}},
         0,
         0x18,
         -1},
        {"nine in range",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0,
         0x18,
         65 + 8 * 8 + 1},
        {"nine, background only shown",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0,
         0x08,
         65 + 8 * 8 + 1},
        {"nine, sprites only shown",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0,
         0x10,
         65 + 8 * 8 + 1},
        {"nine, rendering off",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0,
         0x00,
         -1},
        // With eight found, entry 8's Y is out of range: the search then
        // takes entry 9's tile byte for its Y, entry 10's attribute byte,
        // entry 11's X, entry 12's Y...
        {"tile byte of the tenth",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {37, 100}},
         0,
         0x18,
         65 + 64 + 2 + 1},
        {"attribute byte of the eleventh",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {42, 100}},
         0,
         0x18,
         65 + 64 + 4 + 1},
        {"X byte of the twelfth",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {47, 100}},
         0,
         0x18,
         65 + 64 + 6 + 1},
        {"Y byte of the thirteenth",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {48, 100}},
         0,
         0x18,
         65 + 64 + 8 + 1},
        {"the tenth's Y is not looked at",
         {{0, 100},
          {4, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {36, 100}},
         0,
         0x18,
         -1},
        // Ten entries out of range before the eight: twenty dots later.
        {"nine from entry 10",
         {{40, 100},
          {44, 100},
          {48, 100},
          {52, 100},
          {56, 100},
          {60, 100},
          {64, 100},
          {68, 100},
          {72, 100}},
         0,
         0x18,
         65 + 20 + 64 + 1},
        // The search ends after entry 63: entry 0's other bytes, which it
        // would take for Y next, are never looked at.
        {"no wrap past entry 63",
         {{1, 100},
          {2, 100},
          {3, 100},
          {8, 100},
          {12, 100},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100},
          {36, 100}},
         0,
         0x18,
         -1},
        // Four sprites at Y 92 and five at Y 100: nine on lines 100-107 only
        // when 8x16 sprites reach down from 92.
        {"8x16: nine in range",
         {{0, 92},
          {4, 92},
          {8, 92},
          {12, 92},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0x20,
         0x18,
         65 + 8 * 8 + 1},
        {"8x8: never more than five",
         {{0, 92},
          {4, 92},
          {8, 92},
          {12, 92},
          {16, 100},
          {20, 100},
          {24, 100},
          {28, 100},
          {32, 100}},
         0x00,
         0x18,
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hide_sprites();
        for (const Sprite &s : c.bytes)
            ppu->oam[s.byte] = s.value;
        wr(0x2001, 0);
        wr(0x2000, c.ctrl);
        run_to(261, 2);
        wr(0x2001, c.mask);
        const auto at = run_until_flag(0x20);
        if (c.dot < 0) {
            EXPECT_EQ(at.first, -1);
        } else {
            EXPECT_EQ(at.first, 100);
            EXPECT_EQ(at.second, c.dot);
        }
    }
}

// The sprites evaluation finds are drawn on the next line; the first line
// of the picture has none, since the pre-render line evaluates nothing.
TEST_F(HardwarePpu, SpritesFoundAreDrawnOnTheNextLine) {
    solid_tile_1();
    fill_nametable(0);
    ppu->memory[0x3F00] = 0x0F;
    ppu->memory[0x3F11] = 0x16;
    hide_sprites();
    const uint8_t sprites[8] = {
        60, 1, 0, 20, 0xFF, 1, 0, 100, // Y 255: nowhere
    };
    std::memcpy(ppu->oam, sprites, sizeof sprites);
    wr(0x2001, 0x1E);
    const uint64_t end = ppu->frames + 2;
    while (ppu->frames < end)
        ppu->cycle();
    for (int line = 0; line < 240; line++)
        for (int column = 0; column < 256; column++) {
            const bool sprite = line >= 61 && line < 69 && column >= 20 && column < 28;
            ASSERT_EQ(ppu->frame_indices[line][column], sprite ? 0x16 : 0x0F)
                << line << "," << column;
        }
}

// $2004 while rendering returns the evaluation's bus: $FF through the
// clearing of secondary OAM (dots 1-64), the OAM byte read on the last odd
// dot (65-256), then the secondary OAM bytes the sprite fetches read (Y,
// tile, attribute, X, X, X, X, X per slot), then secondary OAM's first byte.
TEST_F(HardwarePpu, OamDataReadsDuringRenderingShowTheEvaluationsBus) {
    hide_sprites();
    const uint8_t entry0[4] = {0xF0, 0x11, 0x22, 0x33}; // out of range
    const uint8_t entry1[4] = {100, 0x44, 0xE3, 0x55};  // in range on line 100
    std::memcpy(ppu->oam, entry0, 4);
    std::memcpy(ppu->oam + 4, entry1, 4);
    struct Case {
        int after_dot;
        uint8_t value;
    } cases[] = {
        {1, 0xFF},
        {10, 0xFF},
        {64, 0xFF},
        {65, 0xF0},
        {66, 0xF0}, // entry 0's Y, out of range
        {67, 100},
        {69, 0x44},
        {71, 0xE3},
        {73, 0x55}, // entry 1 copied
        {75, 0xF8},
        {197, 0xF8}, // the rest, to entry 63 (read at dot 197)
        // Past entry 63 the walk goes on from entry 0, reading Y bytes only.
        {199, 0xF0},
        {201, 100},
        {203, 0xF8},
        {257, 100},
        {258, 0x44},
        {259, 0xE3},
        {260, 0x55},
        {264, 0x55},
        // Slot 1 kept the Y of the last entry examined; the rest is cleared.
        {265, 0xF8},
        {266, 0xFF},
        {272, 0xFF},
        {321, 100},
        {340, 100},
    };
    wr(0x2001, 0x18);
    for (const auto &c : cases) {
        if (c.after_dot == 340)
            run_to(101, 0);
        else
            run_to(100, c.after_dot + 1);
        EXPECT_EQ(rd(0x2004), c.value) << "after dot " << c.after_dot;
    }
    // Rendering off: the byte at OAMADDR, with no attribute bits 2-4 even
    // where the byte has them (OAMADDR went to 0 during the fetches).
    wr(0x2001, 0x00);
    ppu->oam[2] = 0xFF;
    wr(0x2003, 0x02);
    EXPECT_EQ(rd(0x2004), 0xE3);
    wr(0x2003, 0x01);
    EXPECT_EQ(rd(0x2004), 0x11);
}

// ---------------------------------------------------------------------------
// Rendering off

// With rendering off the picture shows the palette entry v points at while
// v is inside the palette (through the palette's folds), the backdrop
// otherwise.
TEST_F(HardwarePpu, BackdropFollowsVIntoThePalette) {
    for (int i = 0; i < 32; i++)
        ppu->memory[0x3F00 + i] = uint8_t(0x20 + i);
    struct Case {
        uint16_t v;
        uint8_t colour;
    } cases[] = {
        {0x2000, 0x20}, {0x3EFF, 0x20}, {0x3F00, 0x20}, {0x3F05, 0x25}, {0x3F1F, 0x3F},
        {0x3F10, 0x20}, {0x3F14, 0x24}, {0x3F25, 0x25}, {0x3FF1, 0x31}, {0x7F05, 0x25},
    };
    wr(0x2001, 0x00);
    for (const auto &c : cases) {
        ppu->v = c.v;
        run_to(10, 0);
        run_to(11, 0);
        for (int column = 0; column < 256; column++)
            ASSERT_EQ(ppu->frame_indices[10][column], c.colour)
                << std::hex << c.v << " " << std::dec << column;
    }
}

// ---------------------------------------------------------------------------
// Greyscale and colour emphasis

// A colour of the 64-colour table under emphasis bits `e` (1 red, 2 green,
// 4 blue): each bit dims the two other primaries to 0.816 of their level, a
// primary dimmed by two bits to 0.816 squared, rounded once.
std::vector<uint8_t> emphasised(int colour, unsigned e) {
    std::vector<uint8_t> rgb(3);
    for (unsigned c = 0; c < 3; c++) {
        const int dims = __builtin_popcount(e & ~(1u << c) & 7);
        const uint64_t level = NES::NTSC_TO_RGB[colour * 3 + c];
        const uint64_t scale = dims == 0 ? 1 : dims == 1 ? 1000 : 1000000;
        const uint64_t factor = dims == 0 ? 1 : dims == 1 ? 816 : 816 * 816;
        rgb[c] = uint8_t((level * factor + scale / 2) / scale);
    }
    return rgb;
}

// The picture repaints a pixel only where its colour index changed; under
// another emphasis the same index has another colour, so a line drawn in
// one emphasis after another is painted anew, and one whose emphasis
// changed mid-line too, from either side of the change. Greyscale keeps
// bits 4-5 of the index. Here with rendering off (every pixel the backdrop
// $3F00 = $16, index unchanged from frame to frame), PPUMASK written at
// the first dot of the frame, or at dot 101 of line 20 (column 100 on).
TEST_F(HardwarePpu, GreyscaleAndEmphasisRepaintTheLines) {
    ppu->memory[0x3F00] = 0x16;
    ppu->v = 0;
    struct Case {
        uint8_t mask, mid_line_mask; // mid_line_mask 0xFF: none
        int colour;                  // the index drawn
    } cases[] = {
        {0x20, 0xFF, 0x16}, {0x00, 0xFF, 0x16}, {0x60, 0xFF, 0x16}, {0x00, 0xE0, 0x16},
        {0x00, 0xFF, 0x16}, {0xE0, 0x00, 0x16}, {0xE0, 0xFF, 0x16}, {0x81, 0xFF, 0x10},
        {0x80, 0xFF, 0x16}, {0x01, 0x41, 0x10},
    };
    for (const Case &c : cases) {
        run_to(0, 0);
        wr(0x2001, c.mask);
        run_to(20, 101);
        if (c.mid_line_mask != 0xFF) wr(0x2001, c.mid_line_mask);
        run_to(240, 0);
        for (int line : {10, 20, 30})
            for (int column = 0; column < 256; column++) {
                const bool after = line > 20 || (line == 20 && column >= 100);
                const uint8_t m = after && c.mid_line_mask != 0xFF ? c.mid_line_mask : c.mask;
                ASSERT_EQ(ppu->frame_indices[line][column], c.colour);
                const std::vector<uint8_t> want = emphasised(c.colour, m >> 5);
                ASSERT_EQ(
                    std::vector<uint8_t>(ppu->frame[line][column], ppu->frame[line][column] + 3),
                    want)
                    << "PPUMASK " << std::hex << int(c.mask) << "/" << int(c.mid_line_mask)
                    << std::dec << ", line " << line << ", column " << column;
            }
    }
}

// ---------------------------------------------------------------------------
// $2007

// Palette bytes come back at once, six bits of them (the top two are the
// latch's), and the buffer takes the nametable byte at the address less
// $1000; below the palette $3000-$3EFF repeat the nametables through the
// arrangement, and the whole palette repeats up to $3FFF.
TEST_F(HardwarePpu, DataReadsOfPaletteAndMirrors) {
    ppu->mirroring = 1; // vertical: $2800 is $2000
    for (int i = 0; i < 32; i++)
        ppu->memory[0x3F00 + i] = uint8_t(0xC0 | i); // top bits stored
    struct Case {
        uint16_t address;
        uint8_t value, buffer; // buffer after the read
    } cases[] = {
        {0x3F05, 0x05, 0x77}, {0x3F25, 0x05, 0x77}, {0x3FE5, 0x05, 0x77},
        {0x3F10, 0x00, 0x66}, // entry 0 of the sprite palettes is the backdrop
        {0x3F30, 0x00, 0x66}, {0x3F14, 0x04, 0x66}, {0x3F15, 0x15, 0x66},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        // The buffer's byte: at $2Fxx, under the palette address.
        ppu->write(uint16_t(0x2F00 | (c.address & 0xFF)), c.buffer);
        set_address(c.address);
        wr(0x2002, 0x00); // latch 0: the top two bits read 0
        EXPECT_EQ(rd(0x2007), c.value);
        EXPECT_EQ(ppu->read_buffer, c.buffer);
        set_address(c.address);
        wr(0x2002, 0xFF); // and now 1
        EXPECT_EQ(rd(0x2007), c.value | 0xC0);
    }
    // Writes go through the same folds.
    set_address(0x3F30);
    wr(0x2007, 0x2A);
    EXPECT_EQ(ppu->memory[0x3F00], 0x2A);
    set_address(0x3A05); // $2A05, vertical: $2205
    wr(0x2007, 0x5A);
    EXPECT_EQ(ppu->memory[0x2205], 0x5A);
    set_address(0x3A05);
    rd(0x2007);
    EXPECT_EQ(rd(0x2007), 0x5A);
}

// Two $2007 reads on consecutive CPU cycles (the dummy read of an indexed
// LDA, then its read): the second comes before the PPU refilled its buffer
// from the first, and returns the byte the first returned; both refills and
// increments still happen. Reads one cycle further apart are independent.
TEST_F(HardwarePpu, DoubleDataRead) {
    for (int i = 0; i < 7; i++)
        ppu->memory[0x2000 + i] = uint8_t(0x11 * (i + 1)); // $11 $22 ... $77
    struct Case {
        int dots_apart;
        uint8_t second; // what the second read returns
    } cases[] = {{3, 0x22}, {6, 0x33}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dots_apart);
        set_address(0x2001);
        rd(0x2007); // the buffer: $22
        EXPECT_EQ(cpu->read(0x2007), 0x22);
        run_dots(uint64_t(c.dots_apart));
        EXPECT_EQ(cpu->read(0x2007), c.second);
        run_dots(12);
        // Two increments: the next read finds the byte at $2003 in the buffer.
        EXPECT_EQ(rd(0x2007), 0x44);
        EXPECT_EQ(rd(0x2007), 0x55);
    }
}

// ---------------------------------------------------------------------------
// The I/O latch (open bus)

// Every write, to any register, drives the latch; the write-only registers
// read it back, and $2002 its low five bits.
TEST_F(HardwarePpu, WritesDriveTheLatchThatWriteOnlyRegistersReturn) {
    run_to(100, 0);
    const uint16_t write_only[] = {0x2000, 0x2001, 0x2003, 0x2005, 0x2006};
    for (uint16_t written = 0x2000; written <= 0x2007; written++) {
        const uint8_t value = uint8_t(0x41 + written - 0x2000);
        wr(uint16_t(written + 0x1000), value); // a mirror of it
        for (uint16_t r : write_only)
            EXPECT_EQ(rd(r), value) << std::hex << written << " " << r;
        EXPECT_EQ(rd(0x2002) & 0x1F, value & 0x1F) << std::hex << written;
    }
}

// What each read puts on the latch: all eight bits of $2004 and of a $2007
// read below the palette, bits 7-5 of $2002, bits 5-0 of a palette read.
TEST_F(HardwarePpu, ReadsDriveTheLatchWithTheBitsTheyReturn) {
    ppu->oam[9] = 0x5A;
    ppu->write(0x2100, 0x3C);
    ppu->memory[0x3F01] = 0x2D;
    struct Case {
        const char *what;
        uint16_t address;
        uint8_t latch; // before the read: all ones
        uint8_t after;
    } cases[] = {
        {"$2004", 0x2004, 0xFF, 0x5A},
        {"$2007 buffered", 0x2007, 0xFF, 0x3C},
        {"$2007 palette", 0x2007, 0xFF, 0xC0 | 0x2D},
        {"$2002 out of vblank", 0x2002, 0xFF, 0x1F},
    };
    run_to(100, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.address == 0x2004) wr(0x2003, 9);
        if (std::string(c.what) == "$2007 buffered") {
            set_address(0x2100);
            rd(0x2007); // fills the buffer with $3C
        }
        if (std::string(c.what) == "$2007 palette") set_address(0x3F01);
        wr(0x2002, c.latch);
        rd(c.address);
        EXPECT_EQ(rd(0x2000), c.after);
    }
}

// A bit driven with 1 reads 1 for well over half a second, and 0 by one
// second later; every bit keeps its own time, and a read of a write-only
// register refreshes none of them.
TEST_F(HardwarePpu, LatchBitsDecayAboutSixHundredMillisecondsAfterTheirLastOne) {
    const auto ms = [](double m) { return uint64_t(m / 1000 * DOTS_PER_SECOND); };
    wr(0x2002, 0xFF);
    run_dots(ms(300));
    wr(0x2002, 0x0F); // bits 7-4 driven to 0 now, bits 3-0 refreshed
    EXPECT_EQ(rd(0x2000), 0x0F);
    run_dots(ms(200)); // 500 ms after the first write
    EXPECT_EQ(rd(0x2005), 0x0F);
    run_dots(ms(500)); // 1000 ms after the first write, 700 after the second
    EXPECT_EQ(rd(0x2005), 0x00);

    // Reads of write-only registers do not keep a bit alive; a $2002 read
    // refreshes bits 7-5 with what it reads.
    wr(0x2002, 0xFF);
    for (int i = 0; i < 100; i++) {
        run_dots(ms(10));
        rd(0x2001);
    }
    EXPECT_EQ(rd(0x2001), 0x00);

    // A $2002 read in the vertical blank, half a second after all ones:
    // bit 7 read as 1 lives on, bits 6 and 5 read as 0 are 0 at once, the
    // low five bits it does not drive decay on their own time.
    run_to(100, 0);
    wr(0x2002, 0xFF);
    run_dots(ms(480));
    run_to(241, 10);
    EXPECT_EQ(rd(0x2000), 0xFF);
    EXPECT_EQ(rd(0x2002), 0x80 | 0x1F);
    EXPECT_EQ(rd(0x2000), 0x9F);
    run_dots(ms(200));
    EXPECT_EQ(rd(0x2000), 0x80);
    run_dots(ms(700));
    EXPECT_EQ(rd(0x2000), 0x00);
}

// ---------------------------------------------------------------------------
// The reset button

// After the reset button PPUCTRL and PPUMASK are 0 and the write toggle
// cleared; $2000, $2001, $2005 and $2006 ignore writes until the
// pre-render line's dot 1, while $2003, $2004 and $2007 take them (and the
// latch takes them all).
TEST_F(HardwarePpu, ResetButtonClearsAndLocksRegistersUntilThePrerenderLine) {
    wr(0x2006, 0x23);
    wr(0x2006, 0x45);
    wr(0x2000, 0x80);
    wr(0x2001, 0x06); // rendering off: v stays $2345
    wr(0x2006, 0x21);
    ASSERT_TRUE(ppu->w);
    ppu->read_buffer = 0x99;
    run_to(100, 0);
    ppu->press_reset();
    EXPECT_EQ(cpu->memory[0x2000], 0);
    EXPECT_EQ(cpu->memory[0x2001], 0);
    EXPECT_FALSE(ppu->w);
    EXPECT_EQ(ppu->read_buffer, 0);

    const uint16_t t = ppu->t, v = ppu->v;
    const uint8_t x = ppu->x;
    wr(0x2000, 0x83);
    wr(0x2001, 0x1E);
    wr(0x2005, 0x7D);
    wr(0x2005, 0x5E);
    wr(0x2006, 0x3F);
    wr(0x2006, 0x10);
    EXPECT_EQ(cpu->memory[0x2000], 0);
    EXPECT_EQ(cpu->memory[0x2001], 0);
    EXPECT_EQ(ppu->t, t);
    EXPECT_EQ(ppu->v, v);
    EXPECT_EQ(ppu->x, x);
    EXPECT_FALSE(ppu->w);
    EXPECT_EQ(rd(0x2003), 0x10); // the latch took the ignored write
    wr(0x2003, 0x05);
    wr(0x2004, 0x42);
    EXPECT_EQ(ppu->oam[5], 0x42);
    wr(0x2007, 0x24);
    EXPECT_EQ(ppu->memory[0x2345], 0x24);
    EXPECT_EQ(ppu->v, 0x2346);

    // Through the vertical blank the lock holds; at the pre-render line's
    // dot 1 it ends.
    run_to(261, 1);
    wr(0x2000, 0x80);
    EXPECT_EQ(cpu->memory[0x2000], 0);
    ppu->cycle();
    wr(0x2000, 0x80);
    EXPECT_EQ(cpu->memory[0x2000], 0x80);
    wr(0x2006, 0x23);
    wr(0x2006, 0x45);
    EXPECT_EQ(ppu->v, 0x2345);
}

// ---------------------------------------------------------------------------
// The profile in a unit

// The unit's hardware step runs the hardware PPU, and exactly as dot by dot:
// spans of random length of run_until_hardware against cycle(), from
// scrambled sprite and register states, compared field by field through
// snapshots; next_event_hardware names the dot a frame ends on.
// From the cartridge after `warmup_frames` frames of its program.
void expect_run_until_equals_dot_by_dot(const char *cartridge, int warmup_frames) {
    auto make = [cartridge, warmup_frames] {
        testing::internal::CaptureStdout();
        auto unit = harness::load(cartridge);
        testing::internal::GetCapturedStdout();
        unit->set_accuracy(NES::Accuracy::hardware);
        for (int i = 0; i < warmup_frames; i++)
            unit->runFrame();
        return unit;
    };
    auto plain = make(), fast = make();
    auto state = [](NESUnit &u) {
        std::vector<uint8_t> bytes(u.snapshot_size());
        u.snapshot(bytes.data());
        return bytes;
    };
    std::mt19937 rng(17);
    for (int round = 0; round < 6; round++) {
        NES::PPU &p = *plain->ppu;
        for (uint8_t &b : p.oam)
            b = uint8_t(rng() % 3 ? rng() % 240 : rng());
        plain->cpu->memory[0x2000] = uint8_t(rng() & 0x38);
        plain->cpu->memory[0x2001] = uint8_t(rng() % 4 ? (rng() | 0x18) : rng());
        p.io_latch = uint8_t(rng());
        const std::vector<uint8_t> start = state(*plain);
        fast->restore(start.data(), start.size());
        NES::PPU &f = *fast->ppu;
        const uint64_t target = p.cycles + 2 * DOTS_PER_FRAME;
        uint64_t end_foreseen = f.next_event_hardware();
        while (f.cycles < target) {
            const uint64_t step = std::min(target, f.cycles + 1 + rng() % 5000);
            const uint64_t frames = f.frames;
            f.run_until_hardware(step);
            // No frame ends before the dot next_event_hardware named.
            if (f.frames != frames) {
                ASSERT_LE(end_foreseen, f.cycles) << "round " << round;
            }
            while (p.cycles < f.cycles)
                p.cycle();
            ASSERT_EQ(state(*plain), state(*fast))
                << cartridge << ", round " << round << ", line " << p.scanline;
            end_foreseen = f.next_event_hardware();
        }
        // From line 261, dot 300 on the next event is the frame's end.
        while (!(p.scanline == 261 && p.dot == 300))
            p.cycle();
        const uint64_t foreseen = p.next_event_hardware(), frames = p.frames;
        while (p.frames == frames)
            p.cycle();
        EXPECT_EQ(p.cycles, foreseen) << "round " << round << " frame " << frames;
    }
}

// The MMC2 cartridge's board watches the pattern fetches: its PPU goes in
// spans only where they change nothing (its program has drawn the tiles
// that switch the latches after three frames).
TEST(HardwarePpuUnit, RunUntilEqualsDotByDotAndFrameEndsAreForeseen) {
    expect_run_until_equals_dot_by_dot("ppu_sprites", 0);
    expect_run_until_equals_dot_by_dot("board_mmc2", 3);
}

// The reset button of a hardware-profile unit reaches the PPU; the standard
// profile's moves PC only.
TEST(HardwarePpuUnit, ResetButtonReachesThePpuInTheHardwareProfileOnly) {
    for (const bool hardware : {false, true}) {
        testing::internal::CaptureStdout();
        auto unit = harness::load("smoke");
        testing::internal::GetCapturedStdout();
        if (hardware) unit->set_accuracy(NES::Accuracy::hardware);
        unit->cpu->write(0x2000, 0x80);
        unit->press_reset();
        EXPECT_EQ(unit->cpu->memory[0x2000], hardware ? 0 : 0x80);
        unit->cpu->write(0x2000, 0x84);
        EXPECT_EQ(unit->cpu->memory[0x2000], hardware ? 0 : 0x84);
    }
}

} // namespace
