// Whole-console pictures: test cartridges (tests/roms/ppu_*.s) draw known
// scenes through the PPU registers, and every pixel of the finished frame
// is compared with the colour worked out here from the program's own
// tiles, sprites and palette.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "harness.h"

namespace {

using ColourAt = std::function<int(int row, int col)>;

// Compares rows [first, last] of the picture with the expected colour
// indices; reports the first few differences.
void expect_picture(const NES::PPU &ppu, int first, int last, const ColourAt &colour) {
    int bad = 0;
    for (int r = first; r <= last; r++)
        for (int c = 0; c < 256; c++) {
            const int k = colour(r, c);
            if (std::memcmp(ppu.frame[r][c], &NES::NTSC_TO_RGB[k * 3], 3) != 0 && bad++ < 5)
                ADD_FAILURE() << "pixel " << r << "," << c << " should be colour " << std::hex << k
                              << ", is rgb " << std::dec << int(ppu.frame[r][c][0]) << ","
                              << int(ppu.frame[r][c][1]) << "," << int(ppu.frame[r][c][2]);
        }
    EXPECT_EQ(bad, 0) << "pixels differing in rows " << first << "-" << last;
}

// Sprites over a background, composed the way the console does it: the
// first of up to eight sprites on the line with an opaque pixel wins; a
// sprite behind an opaque background pixel lets the background show;
// clipped left columns show the backdrop.
struct Scene {
    uint8_t mask = 0x1E;
    int height = 8;
    int sprite_table = 0; // 8x8 sprites: PPUCTRL bit 3
    std::function<int(int row, int col, int &palette)> background = [](int, int, int &) {
        return 0;
    };
    std::function<int(int table, int tile, int row, int col)> pattern;
    std::vector<std::array<uint8_t, 4>> sprites; // Y, tile, attributes, X
    std::array<uint8_t, 32> palette{};

    int colour(int r, int c) const {
        int bg_palette = 0;
        const int bg = background(r, c, bg_palette);
        int sp = 0, attr = 0, on_line = 0;
        for (const auto &s : sprites) {
            const int row = r - (s[0] + 1);
            if (row < 0 || row >= height || s[0] > 238) continue;
            if (++on_line > 8) break;
            const int col = c - s[3];
            if (sp || col < 0 || col > 7) continue;
            const int fr = (s[2] & 0x80) ? height - 1 - row : row;
            const int fc = (s[2] & 0x40) ? 7 - col : col;
            int p;
            if (height == 16)
                p = pattern(s[1] & 1, (s[1] & 0xFE) + (fr >> 3), fr & 7, fc);
            else
                p = pattern(sprite_table, s[1], fr, fc);
            if (p) sp = p, attr = s[2];
        }
        const bool left = c < 8;
        if (sp && (bg == 0 || !(attr & 0x20)))
            return (left && !(mask & 0x04)) ? palette[0] : palette[16 + 4 * (attr & 3) + sp];
        if (!(mask & 0x08) || (left && !(mask & 0x02)) || bg == 0) return palette[0];
        return palette[4 * bg_palette + bg];
    }
};

std::unique_ptr<NESUnit> run(const std::string &name) {
    auto unit = harness::load(name);
    EXPECT_TRUE(harness::run_until_done(*unit)) << name << " did not finish";
    return unit;
}

// Nametable $2000: tile (column + row) mod 5, attributes $E4; nametable
// $2400: tile 4, palette 1; scroll X 19 (fine X 3), Y 10.
TEST(PpuCartridge, BackgroundWithAttributesAndScroll) {
    auto unit = run("ppu_background");
    // Tiles 1-3 are solid colours 1-3; tile 4 is colour 1 left, 2 right.
    auto bits = [](int tile, int px) { return tile < 4 ? tile : (px < 4 ? 1 : 2); };
    expect_picture(*unit->ppu, 0, 239, [&](int r, int c) {
        const int wx = c + 19, wy = (r + 10) % 240;
        const int tcol = (wx & 255) >> 3, trow = wy >> 3, px = wx & 7;
        int tile, palette;
        if (wx < 256) {
            tile = (tcol + trow) % 5;
            palette = ((tcol >> 1) & 1) | (((trow >> 1) & 1) << 1);
        } else {
            tile = 4, palette = 1;
        }
        const int b = bits(tile, px);
        return b == 0 ? 0x0F : 0x10 * palette + b;
    });
    // Fine X 3: column 0 is pixel 3 of tile column 2, the next tile
    // starts at column 5.
    EXPECT_EQ(unit->ppu->x, 3);
}

Scene sprite_scene() {
    Scene s;
    s.mask = 0x18;
    s.pattern = [](int, int tile, int row, int col) {
        switch (tile) {
        case 1:
            return 1;
        case 5:
            return int(col == row) | ((row == 0 && col < 4) ? 2 : 0);
        case 6:
            return 3;
        default:
            return 0;
        }
    };
    s.background = [](int r, int c, int &palette) {
        palette = 0;
        return ((r >= 64 && r < 80 && c >= 40 && c < 56) || (r >= 112 && r < 120 && c < 8)) ? 1 : 0;
    };
    s.sprites = {{31, 5, 0x00, 40}, {31, 5, 0x41, 60}, {31, 5, 0x82, 80}, {31, 5, 0xC3, 100},
                 {67, 6, 0x20, 36}, {67, 6, 0x01, 40}, {95, 6, 0x02, 2},  {120, 1, 0x03, 250}};
    s.palette = {0x0F, 0x21, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00,
                 0x00, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x16, 0x27, 0x18, 0x0F, 0x1A,
                 0x2B, 0x1C, 0x0F, 0x05, 0x36, 0x37, 0x0F, 0x09, 0x3A, 0x3B};
    return s;
}

TEST(PpuCartridge, SpritesFlipsPriorityAndClipping) {
    auto unit = run("ppu_sprites");
    const Scene scene = sprite_scene();
    expect_picture(*unit->ppu, 0, 239, [&](int r, int c) { return scene.colour(r, c); });
    // A few pixels spelled out. Sprite 0 (plain): colour 3 where the
    // diagonal meets the top bar, colour 2 along the bar.
    const auto at = [&](int r, int c) {
        return std::vector<uint8_t>(unit->ppu->frame[r][c], unit->ppu->frame[r][c] + 3);
    };
    const auto rgb = [](int k) {
        return std::vector<uint8_t>(&NES::NTSC_TO_RGB[k * 3], &NES::NTSC_TO_RGB[k * 3] + 3);
    };
    EXPECT_EQ(at(32, 40), rgb(0x18));
    EXPECT_EQ(at(32, 41), rgb(0x27));
    EXPECT_EQ(at(33, 41), rgb(0x16));
    EXPECT_EQ(at(32, 67), rgb(0x1C));  // flipped horizontally: the corner at the right
    EXPECT_EQ(at(39, 80), rgb(0x37));  // flipped vertically: the corner at the bottom
    EXPECT_EQ(at(39, 107), rgb(0x3B)); // both: bottom right
    EXPECT_EQ(at(70, 38), rgb(0x18));  // behind sprite over a transparent background
    EXPECT_EQ(at(70, 42), rgb(0x21));  // behind sprite 4 hides front sprite 5: background
    EXPECT_EQ(at(70, 45), rgb(0x1C));  // sprite 5 alone
    EXPECT_EQ(at(100, 7), rgb(0x0F));  // clipped sprite
    EXPECT_EQ(at(100, 8), rgb(0x37));
    EXPECT_EQ(at(115, 3), rgb(0x0F)); // clipped background
    EXPECT_EQ(at(125, 249), rgb(0x0F));
    EXPECT_EQ(at(125, 255), rgb(0x09)); // X 250: columns 250-255
}

TEST(PpuCartridge, TallSprites) {
    auto unit = run("ppu_tall_sprites");
    Scene s;
    s.mask = 0x14;
    s.height = 16;
    s.pattern = [](int table, int tile, int row, int col) {
        if (table == 1) {
            if (tile == 0x20) return col == row ? 1 : 0;
            if (tile == 0x21) return col == 7 - row ? 2 : 0;
            if (tile == 0xFE) return 3;
            if (tile == 0xFF) return 1;
            return 0;
        }
        if (tile == 0x20) return col < 4 ? 3 : 0;
        if (tile == 0x21) return col < 4 ? 1 : 0;
        return 0;
    };
    s.sprites = {
        {40, 0x21, 0x00, 50}, {40, 0x21, 0x81, 70}, {40, 0x20, 0x42, 90}, {40, 0xFF, 0x03, 110}};
    s.palette = {0x0F, 0,    0,    0,    0x0F, 0,    0,    0,    0x0F, 0,    0,
                 0,    0x0F, 0,    0,    0,    0x0F, 0x16, 0x27, 0x18, 0x0F, 0x1A,
                 0x2B, 0x1C, 0x0F, 0x05, 0x36, 0x37, 0x0F, 0x09, 0x3A, 0x3B};
    expect_picture(*unit->ppu, 0, 239, [&](int r, int c) { return s.colour(r, c); });
    const auto colour_at = [&](int r, int c) { return int(unit->ppu->frame_indices[r][c]); };
    EXPECT_EQ(colour_at(41, 50), 0x16); // top half: tile $20 of table $1000
    EXPECT_EQ(colour_at(49, 57), 0x27); // bottom half: tile $21
    EXPECT_EQ(colour_at(41, 70), 0x2B); // flipped: tile $21's last row on top
    EXPECT_EQ(colour_at(56, 70), 0x1A);
    EXPECT_EQ(colour_at(41, 94), 0x37); // table $0000, flipped horizontally
    EXPECT_EQ(colour_at(41, 110), 0x3B);
    EXPECT_EQ(colour_at(56, 110), 0x09);
}

// Stripes of tiles 0-3; sprite 0 over tile 1 at (100, 136). After the hit
// the program scrolls the rest of the picture by 64 pixels.
TEST(PpuCartridge, SpriteZeroHitSplitsTheScreen) {
    auto unit = harness::load("ppu_sprite0");
    const uint8_t *hits = &unit->cpu->memory[0x11];
    for (int i = 0; i < 30 && *hits < 2; i++)
        unit->runFrame();
    ASSERT_GE(*hits, 2);

    // The hit flag rises on line 100 at the sprite's first column (dot 137),
    // seen at the end of the instruction during which it was set.
    while (unit->cpu->memory[0x2002] & 0x40)
        unit->single_cycle();
    while (!(unit->cpu->memory[0x2002] & 0x40))
        unit->single_cycle();
    EXPECT_EQ(unit->ppu->scanline, 100);
    EXPECT_GE(unit->ppu->dot, 138);
    EXPECT_LE(unit->ppu->dot, 138 + 3 * 8);

    unit->runFrame();
    const int palette[4] = {0x0F, 0x16, 0x2A, 0x12};
    auto stripes = [&](int scroll) {
        return [&palette, scroll](int r, int c) {
            if (r >= 100 && r < 108 && c >= 136 && c < 144) return 0x30; // sprite 0
            const int wx = c + scroll;
            return wx < 256 ? palette[(wx >> 3) & 3] : 0x0F; // $2400 is empty
        };
    };
    expect_picture(*unit->ppu, 1, 99, stripes(0));
    expect_picture(*unit->ppu, 104, 239, stripes(64));

    ASSERT_TRUE(harness::run_until_done(*unit));
    EXPECT_EQ(unit->cpu->memory[harness::RESULT], 4);     // one hit per frame
    EXPECT_EQ(unit->cpu->memory[harness::RESULT + 1], 0); // no hit over a transparent column
}

TEST(PpuCartridge, SpriteOverflow) {
    auto unit = run("ppu_overflow");
    const uint8_t *result = &unit->cpu->memory[harness::RESULT];
    EXPECT_EQ(result[0], 0); // exactly eight, late in OAM: the search finds only $FF
    EXPECT_EQ(result[1], 1); // the diagonal walk reads a tile number as Y
    EXPECT_EQ(result[2], 1); // eight at entries 0-7: the search wraps back onto them
    EXPECT_EQ(result[3], 1); // nine
    // Nine sprites at X = 16 i on lines 51-58: the ninth is not drawn.
    const int colours[4] = {0x16, 0x2A, 0x12, 0x28};
    expect_picture(*unit->ppu, 0, 239, [&](int r, int c) {
        if (r < 51 || r > 58 || (c & 15) > 7 || c >= 128) return 0x0F;
        return colours[(c >> 4) & 3];
    });
}

TEST(PpuCartridge, PaletteMirrors) {
    auto unit = run("ppu_palette");
    const uint8_t *result = &unit->cpu->memory[harness::RESULT];
    EXPECT_EQ(result[0], 0x05); // $3F10 -> $3F00; $3F30 did not reach it
    EXPECT_EQ(result[1], 0x05);
    EXPECT_EQ(result[2], 0xE7); // stored with all eight bits
    EXPECT_EQ(result[3], 0x16); // $3FE1 reads $3F01
    EXPECT_EQ(result[4], 0x2A); // $3F30 keeps its own byte (stored at $3F10)
    EXPECT_EQ(unit->ppu->memory[0x3F10], 0x2A);
    const int colours[4] = {0x05, 0x16, 0x27, 0x38}; // $E7 draws as $27
    expect_picture(*unit->ppu, 0, 239, [&](int, int c) { return colours[(c >> 3) & 3]; });
}

// One program on a CHR ROM and a CHR RAM board: it writes tiles 0-3 (tile n
// solid colour n) through $2007, clears $0000-$3FFF through $2007, then draws
// stripes of tiles 0-3 with palette $0F, $16, $2A, $12. The ROM, which holds
// the same tiles, keeps them; the RAM is cleared and only the backdrop shows.
TEST(PpuCartridge, ClearingVideoMemorySparesChrRom) {
    struct Case {
        const char *name;
        uint8_t tile1_after_clear;
        bool stripes;
    } cases[] = {{"ppu_clear_chr_rom", 0xFF, true}, {"ppu_clear_chr_ram", 0x00, false}};
    const int palette[4] = {0x0F, 0x16, 0x2A, 0x12};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = run(c.name);
        const uint8_t *result = &unit->cpu->memory[harness::RESULT];
        EXPECT_EQ(result[0], 0xFF); // tile 1 after the tiles were written
        EXPECT_EQ(result[1], c.tile1_after_clear);
        expect_picture(*unit->ppu, 0, 239, [&](int, int col) {
            return c.stripes ? palette[(col >> 3) & 3] : palette[0];
        });
    }
}

TEST(PpuCartridge, RenderingOff) {
    auto unit = run("ppu_rendering_off");
    EXPECT_EQ(unit->cpu->memory[harness::RESULT], 0x45); // v stayed at $2745
    expect_picture(*unit->ppu, 0, 239, [](int, int) { return 0x21; });
}

} // namespace
