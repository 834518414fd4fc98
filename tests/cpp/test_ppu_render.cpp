// Rendering, checked pixel by pixel against a picture worked out here from
// video memory, OAM and the registers: background with scroll and
// attributes, sprites with flips, 8x16 mode, priority, clipping, sprite 0
// hit and the overflow search.
#include <cstring>
#include <string>
#include <vector>

#include "test_ppu_fixture.h"

namespace {

struct Settings {
    uint8_t ctrl, mask, scroll_x, scroll_y;
};

// The picture that video memory, OAM and the registers describe, with
// vertical nametable mirroring ($2000 and $2400 side by side).
class Reference {
  public:
    Reference(const NES::PPU &ppu, Settings s) : ppu(ppu), s(s), h((s.ctrl & 0x20) ? 16 : 8) {}

    uint8_t mem(int a) const { return ppu.memory[a]; }

    // Background colour bits (0-3) and palette of pixel (r, c).
    int background(int r, int c, int &palette) const {
        const int wx = (s.scroll_x + c + 256 * (s.ctrl & 1)) & 511;
        const int wy = (s.scroll_y + r) % 240;
        const int base = 0x2000 + (wx >> 8) * 0x400;
        const int tx = (wx & 255) >> 3, ty = wy >> 3;
        const int tile = mem(base + ty * 32 + tx);
        const int attr = mem(base + 0x3C0 + (ty >> 2) * 8 + (tx >> 2));
        palette = (attr >> (((ty & 2) << 1) | (tx & 2))) & 3;
        const int table = (s.ctrl & 0x10) ? 0x1000 : 0;
        return plane_bits(table + tile * 16 + (wy & 7), 7 - (wx & 7));
    }

    // The first eight OAM entries drawn on line r (none on line 0).
    std::vector<int> line_sprites(int r) const {
        std::vector<int> found;
        for (int i = 0; i < 64 && found.size() < 8 && r > 0; i++)
            if (in_range(r, ppu.oam[i * 4])) found.push_back(i);
        return found;
    }
    bool in_range(int r, int y) const { return y <= 238 && r - (y + 1) >= 0 && r - (y + 1) < h; }

    // Sprite colour bits of OAM entry i at (r, c), 0 when transparent or
    // outside the sprite.
    int sprite(int i, int r, int c) const {
        const uint8_t *o = &ppu.oam[i * 4];
        int col = c - o[3];
        if (col < 0 || col > 7) return 0;
        if (o[2] & 0x40) col = 7 - col;
        int row = r - (o[0] + 1);
        if (o[2] & 0x80) row = h - 1 - row;
        int table, tile = o[1];
        if (h == 16) {
            table = tile & 1;
            tile = (tile & 0xFE) + (row >> 3);
        } else {
            table = (s.ctrl >> 3) & 1;
        }
        return plane_bits(table * 0x1000 + tile * 16 + (row & 7), 7 - col);
    }

    // Colour index of (r, c); sets hit when sprite 0 meets the background.
    int colour(int r, int c, bool &hit) const {
        int bg_palette;
        const int bg = background(r, c, bg_palette);
        int sp = 0, slot = -1, who = -1;
        if (s.mask & 0x10) {
            const auto found = line_sprites(r);
            for (size_t k = 0; k < found.size() && sp == 0; k++) {
                sp = sprite(found[k], r, c);
                if (sp) slot = int(k), who = found[k];
            }
        }
        if (sp && slot == 0 && who == 0 && bg && (s.mask & 0x18) == 0x18) hit = true;
        const bool left = c < 8;
        int addr = 0x3F00;
        if (sp && (bg == 0 || !(ppu.oam[who * 4 + 2] & 0x20))) {
            // A clipped sprite shows the backdrop.
            if (!left || (s.mask & 0x04)) addr = 0x3F10 + 4 * (ppu.oam[who * 4 + 2] & 3) + sp;
        } else if ((s.mask & 0x08) && (!left || (s.mask & 0x02)) && bg) {
            addr = 0x3F00 + 4 * bg_palette + bg;
        }
        return mem(addr) & 0x3F;
    }

    // The overflow search on line r for line r + 1. With fewer than eight
    // found, entry n is examined on dot 130 + 2n; once the eighth is found
    // at entry n, each dot up to 256 is one step of the search: 126 - 2n
    // steps from entry n + 1 on, wrapping from entry 63 to entry 0. A step
    // reads byte m of the entry as a Y; a miss also moves m on.
    bool overflow(int r) const {
        int found = 0, n = 0;
        for (; n < 64 && found < 8; n++)
            if (in_range(r + 1, ppu.oam[n * 4])) found++;
        if (found < 8) return false;
        const int steps = 126 - 2 * (n - 1); // n is one past the eighth
        for (int k = 0, m = 0; k < steps; k++, m = (m + 1) & 3) {
            const int d = r - ppu.oam[((n + k) & 63) * 4 + m];
            if (d >= 0 && d < h) return true;
        }
        return false;
    }

  private:
    int plane_bits(int addr, int bit) const {
        return (((mem(addr + 8) >> bit) & 1) << 1) | ((mem(addr) >> bit) & 1);
    }

    const NES::PPU &ppu;
    Settings s;
    int h;
};

class PpuRender : public PpuTest {
  protected:
    uint32_t seed = 12345;
    uint8_t next_byte() {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    }

    void SetUp() override { ppu->mirroring = 1; }

    // Random pattern tables, nametables, attributes and palette.
    void random_video() {
        for (int a = 0; a < 0x2000; a++)
            ppu->memory[a] = next_byte();
        for (int a = 0x2000; a < 0x2800; a++)
            ppu->memory[a] = next_byte();
        for (int a = 0; a < 32; a++)
            ppu->memory[0x3F00 + a] = next_byte(); // bits 6-7 set too
        ppu->memory[0x3F10] = ppu->memory[0x3F00];
    }

    // Writes the registers, lets one frame settle, then draws the next one
    // up to the end of line 239. Returns where the sprite 0 hit flag rose.
    std::pair<int, int> draw(Settings s) {
        reg(0x2000, s.ctrl);
        reg(0x2005, s.scroll_x);
        reg(0x2005, s.scroll_y);
        reg(0x2001, s.mask);
        while (ppu->frames < 1)
            ppu->cycle();
        std::pair<int, int> hit{-1, -1};
        while (ppu->scanline < 240) {
            const int line = ppu->scanline, dot = ppu->dot;
            ppu->cycle();
            if (hit.first < 0 && (status() & 0x40)) hit = {line, dot};
        }
        return hit;
    }

    // Every pixel against the reference; sprite 0 hit at its first pixel.
    void check(Settings s) {
        const auto hit_at = draw(s);
        Reference ref(*ppu, s);
        std::pair<int, int> expected_hit{-1, -1};
        int bad = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 256; c++) {
                bool hit = false;
                const int k = ref.colour(r, c, hit);
                if (hit && expected_hit.first < 0) expected_hit = {r, c + 1};
                if (ppu->frame_indices[r][c] != k ||
                    std::memcmp(ppu->frame[r][c], &NES::NTSC_TO_RGB[k * 3], 3) != 0) {
                    if (bad++ < 5)
                        ADD_FAILURE() << "pixel " << r << "," << c << ": "
                                      << int(ppu->frame_indices[r][c]) << " != " << k;
                }
            }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(hit_at, expected_hit);
        // Without sprites the search is not restarted on each line.
        if (s.mask & 0x10) {
            bool overflow = false;
            for (int r = 0; r < 239; r++)
                overflow |= ref.overflow(r);
            EXPECT_EQ((status() & 0x20) != 0, overflow);
        }
    }
};

// Background only, over a range of scroll positions and nametables.
TEST_F(PpuRender, BackgroundWithScrollAndAttributes) {
    const Settings cases[] = {
        {0x00, 0x0A, 0, 0},     {0x00, 0x0A, 3, 0}, {0x10, 0x0A, 13, 21},
        {0x01, 0x0A, 250, 235}, {0x11, 0x0A, 7, 7}, {0x00, 0x08, 100, 50}, // left column clipped
    };
    for (const auto &s : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << int(s.ctrl) << " mask " << int(s.mask)
                                        << " scroll " << int(s.scroll_x) << "," << int(s.scroll_y));
        ppu = std::make_unique<NES::PPU>(cpu.get());
        ppu->mirroring = 1;
        seed = 777;
        random_video();
        check(s);
    }
}

// Sprites everywhere, many lines with more than eight: flips, priority,
// 8x16, both pattern tables, clipping, sprite 0 hit, overflow.
TEST_F(PpuRender, SpritesOverBackground) {
    const Settings cases[] = {
        {0x00, 0x1E, 5, 9},   {0x08, 0x1E, 0, 0}, {0x20, 0x1E, 17, 3},
        {0x30, 0x1E, 0, 100}, {0x08, 0x18, 0, 0}, {0x00, 0x1A, 0, 0},
        {0x00, 0x1C, 0, 0},   {0x00, 0x16, 0, 0}, // clipping; bg off
        {0x00, 0x0E, 0, 0},                       // sprites off
    };
    for (const auto &s : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << int(s.ctrl) << " mask " << int(s.mask));
        ppu = std::make_unique<NES::PPU>(cpu.get());
        ppu->mirroring = 1;
        seed = 4242;
        random_video();
        // Make a fifth of the background transparent so sprites show.
        for (int a = 0; a < 0x2000; a += 16)
            if (next_byte() % 5 == 0) std::memset(&ppu->memory[a], 0, 16);
        for (int i = 0; i < 64; i++) {
            ppu->oam[i * 4] = uint8_t(next_byte() % 120 + (i & 1) * 100); // crowded lines
            ppu->oam[i * 4 + 1] = next_byte();
            ppu->oam[i * 4 + 2] = next_byte() & 0xE3;
            ppu->oam[i * 4 + 3] = next_byte();
        }
        // Sprite 0 somewhere in the middle of the screen.
        ppu->oam[0] = 60, ppu->oam[3] = 120;
        check(s);
    }
}

// Sprite edges: X = 250 draws six columns, X = 255 one.
TEST_F(PpuRender, SpritesAtTheRightEdge) {
    std::memset(ppu->memory + 0x1000, 0, 0x1000);
    std::memset(ppu->memory, 0, 0x1000);
    std::memset(&ppu->memory[0x0010], 0xFF, 8); // tile 1: colour 1 everywhere
    ppu->memory[0x3F00] = 0x0F;
    ppu->memory[0x3F11] = 0x16;
    std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
    const uint8_t sprites[] = {20, 1, 0, 250, 40, 1, 0x40, 255};
    std::memcpy(ppu->oam, sprites, sizeof sprites);
    draw({0x00, 0x14, 0, 0});
    for (int c = 240; c < 256; c++) {
        EXPECT_EQ(ppu->frame_indices[25][c], c >= 250 ? 0x16 : 0x0F) << c;
        EXPECT_EQ(ppu->frame_indices[45][c], c == 255 ? 0x16 : 0x0F) << c;
    }
    EXPECT_EQ(ppu->frame_indices[21][250], 0x16); // first line is Y + 1
    EXPECT_EQ(ppu->frame_indices[20][250], 0x0F);
    EXPECT_EQ(ppu->frame_indices[28][250], 0x16);
    EXPECT_EQ(ppu->frame_indices[29][250], 0x0F);
}

// Two overlapping sprites: the lower OAM index wins even when it is behind
// an opaque background, which then shows.
TEST_F(PpuRender, LowerIndexWinsEvenBehindTheBackground) {
    std::memset(ppu->memory, 0, 0x2000);
    std::memset(&ppu->memory[0x0010], 0xFF, 8);  // tile 1: colour 1
    std::memset(&ppu->memory[0x0020], 0xFF, 16); // tile 2: colour 3
    std::memset(ppu->memory + 0x2000, 0, 0x800);
    ppu->memory[0x2000 + 5 * 32 + 5] = 1; // background tile at columns 40-47, rows 40-47
    for (int i = 0; i < 32; i++)
        ppu->memory[0x3F00 + i] = uint8_t(0x20 + i);
    std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
    const uint8_t sprites[] = {39, 2, 0x21, 36, 39, 1, 0x02, 40};
    std::memcpy(ppu->oam, sprites, sizeof sprites);
    draw({0x00, 0x1E, 0, 0});
    EXPECT_EQ(ppu->frame_indices[42][38], 0x20 + 0x10 + 4 + 3); // sprite 0 alone, over backdrop
    EXPECT_EQ(ppu->frame_indices[42][40], 0x20 + 1);            // sprite 0 behind: background
    EXPECT_EQ(ppu->frame_indices[42][43], 0x20 + 1);
    EXPECT_EQ(ppu->frame_indices[42][44], 0x20 + 0x10 + 8 + 1); // sprite 1 alone, in front
    EXPECT_EQ(status() & 0x40, 0x40);
}

// The hit flag has no exception at column 255 or in clipped columns.
TEST_F(PpuRender, SpriteZeroHitAtColumn255AndUnderClipping) {
    std::memset(ppu->memory, 0, 0x2000);
    ppu->memory[0x0010] = 0x01; // tile 1, row 0: rightmost pixel only
    ppu->memory[0x0020] = 0x10; // tile 2, row 0: pixel 3 only
    std::memset(ppu->memory + 0x2000, 0, 0x800);
    std::memset(ppu->memory + 0x2000 + 4 * 32, 2, 32);  // row 4 (lines 32-39): tile 2
    std::memset(ppu->memory + 0x2000 + 10 * 32, 1, 32); // row 10 (lines 80-87): tile 1
    std::memset(ppu->oam, 0xFF, sizeof ppu->oam);

    // Sprite 0 tile 1 at X = 248 meets the background only at column 255.
    const uint8_t right[] = {79, 1, 0, 248};
    std::memcpy(ppu->oam, right, 4);
    EXPECT_EQ(draw({0x00, 0x18, 0, 0}), std::make_pair(80, 256));

    // Sprite 0 tile 2 at X = 0 meets the background at column 3, clipped.
    ppu = std::make_unique<NES::PPU>(cpu.get());
    std::memset(ppu->memory, 0, 0x2000);
    ppu->memory[0x0020] = 0x10;
    std::memset(ppu->memory + 0x2000 + 4 * 32, 2, 32);
    std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
    const uint8_t left[] = {31, 2, 0, 0};
    std::memcpy(ppu->oam, left, 4);
    EXPECT_EQ(draw({0x00, 0x18, 0, 0}), std::make_pair(32, 4));
}

// The overflow search: nine on a line set the flag; past the eighth the
// search reads the entries diagonally, and it goes on until dot 256,
// wrapping from entry 63 to entry 0. Eight sprites at entries 48-55 leave
// 16 steps: entries 56-63, then 0-7.
TEST_F(PpuRender, SpriteOverflowSearch) {
    struct Case {
        const char *name;
        int first;       // OAM index of the first of eight sprites at Y 50
        int extra_index; // another entry, -1 for none
        uint8_t extra[4];
        bool overflow;
    } cases[] = {
        {"exactly eight", 48, -1, {}, false},
        // The eighth found on dot 256: no step follows.
        {"eight at entries 56-63", 56, -1, {}, false},
        // 112 steps: entries 8-63 miss, m comes back to 0 at entry 0.
        {"eight at entries 0-7: the walk wraps back onto them", 0, -1, {}, true},
        {"nine", 48, 56, {52, 0, 0, 0}, true},
        {"ninth at entry 63, read at m = 3", 48, 63, {45, 45, 45, 45}, true},
        // Entry 56 misses with m = 0, so entry 57 is read at m = 1: its
        // tile byte is taken as Y.
        {"diagonal: tile read as Y", 48, 57, {0xFF, 50, 0xFF, 0xFF}, true},
        {"diagonal: Y not read", 48, 57, {50, 0xFF, 0xFF, 0xFF}, false},
        // A ninth sprite whose lines end before the eight begin.
        {"outside the height", 48, 56, {40, 0, 0, 0}, false},
        // Step 16 reads entry 7 at m = 3, its X byte. With the eight one
        // entry later only 14 steps remain, ending at entry 6: one step
        // more would read entry 7 at m = 2.
        {"the last step reads entry 7", 48, 7, {0xFF, 52, 52, 52}, true},
        {"one step short of entry 7", 49, 7, {0xFF, 52, 52, 52}, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        ppu = std::make_unique<NES::PPU>(cpu.get());
        std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
        for (int i = 0; i < 8; i++)
            ppu->oam[(k.first + i) * 4] = 50;
        if (k.extra_index >= 0) std::memcpy(&ppu->oam[k.extra_index * 4], k.extra, 4);
        draw({0x00, 0x18, 0, 0});
        EXPECT_EQ((status() & 0x20) != 0, k.overflow);
        Reference ref(*ppu, {0x00, 0x18, 0, 0});
        bool expected = false;
        for (int r = 0; r < 239; r++)
            expected |= ref.overflow(r);
        EXPECT_EQ(expected, k.overflow); // the reference agrees with the table
    }
}

// OAM and the sprite height changed between two lines are what the next
// line's evaluation sees, whether the dots run one at a time or as spans.
// Entry 5 starts at Y 30, on lines 31-38 in 8x8 mode; the evaluation that
// line 41 runs (for line 42) follows the change made after line 40's, and
// dot 257 hands its sprites over.
TEST_F(PpuRender, EvaluationSeesChangesBetweenLines) {
    struct Case {
        const char *name;
        int how;              // 0 $2004, 1 host write, 2 OAM DMA, 3 PPUCTRL
        uint8_t index, value; // the OAM byte written (for PPUCTRL: the value)
        uint8_t count;        // sprites found for line 42
        uint8_t slot[4];      // secondary OAM's first slot after the search
    } cases[] = {
        // Y 41: drawn from line 42 on, Y + 1 first.
        {"$2004 moves entry 5 to Y 41", 0, 20, 41, 1, {42, 0x11, 0x02, 0x40}},
        {"the host moves entry 5 to Y 41", 1, 20, 41, 1, {42, 0x11, 0x02, 0x40}},
        {"OAM DMA moves entry 9 to Y 41", 2, 36, 41, 1, {42, 0x99, 0x01, 0x90}},
        // 8x16: Y 30 covers lines 31-46.
        {"PPUCTRL selects 8x16 sprites", 3, 0, 0x20, 1, {31, 0x11, 0x02, 0x40}},
        // Passed over out of range, entry 5 leaves its Y + 1 in the open
        // slot; entries at Y $FF leave nothing, so the slot keeps the $FF
        // it was cleared with at dot 1.
        {"the host moves entry 5 to Y 100", 1, 20, 100, 0, {101, 0xFF, 0xFF, 0xFF}},
        {"the host hides entry 5 at Y $FF", 1, 20, 0xFF, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    const uint8_t entry5[4] = {30, 0x11, 0x02, 0x40}, entry9[4] = {0xFF, 0x99, 0x01, 0x90};
    for (const auto &k : cases)
        for (const bool spans : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (spans ? ", spans" : ", dot by dot"));
            ppu = std::make_unique<NES::PPU>(cpu.get());
            std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
            std::memcpy(&ppu->oam[20], entry5, 4);
            std::memcpy(&ppu->oam[36], entry9, 4);
            reg(0x2000, 0x00);
            reg(0x2001, 0x18);
            // Every line is a whole span apart from dot 0 and the line's
            // tail after dot 256 (span_length).
            auto run_to_dot = [&](int line, int dot) {
                while (ppu->scanline != line || ppu->dot != dot) {
                    if (!spans) {
                        ppu->cycle();
                        continue;
                    }
                    const int here = ppu->scanline * 341 + ppu->dot;
                    int ahead = line * 341 + dot - here;
                    if (ahead < 0) ahead += 262 * 341;
                    ppu->run_until(ppu->cycles + uint64_t(ahead));
                }
            };
            run_to_dot(40, 258);
            // Dot 257 has handed over what line 40's evaluation found for
            // line 41, which lies past Y 30's eight lines: nothing.
            ASSERT_EQ(ppu->line_sprite_count, 0);
            switch (k.how) {
            case 0:
                reg(0x2003, k.index);
                reg(0x2004, k.value);
                break;
            case 1:
                ppu->oam[k.index] = k.value;
                break;
            case 2:
                std::memcpy(&cpu->memory[0x0200], ppu->oam, 256);
                cpu->memory[0x0200 + k.index] = k.value;
                reg(0x2003, 0);
                cpu->oam_dma(0x02);
                break;
            default:
                reg(0x2000, k.value);
                break;
            }
            run_to_dot(41, 258);
            EXPECT_EQ(ppu->line_sprite_count, k.count);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(ppu->secondary_oam[i], k.slot[i]) << "byte " << i;
        }
}

// With sprites switched off no sprite pixel is drawn, even while the
// line's sprite list is still filled.
TEST_F(PpuRender, SpritesOffDrawsNoSprite) {
    std::memset(ppu->memory, 0xFF, 0x2000);
    std::memset(ppu->memory + 0x2000, 0, 0x800);
    ppu->memory[0x3F00] = 0x01;
    ppu->memory[0x3F03] = 0x03;
    ppu->memory[0x3F13] = 0x2A;
    std::memset(ppu->oam, 0xFF, sizeof ppu->oam);
    const uint8_t one[] = {100, 0, 0, 100};
    std::memcpy(ppu->oam, one, 4);
    draw({0x00, 0x18, 0, 0});
    EXPECT_EQ(ppu->frame_indices[105][104], 0x2A);
    run_to(105, 0);
    reg(0x2001, 0x08);
    run_to(110, 0);
    EXPECT_GT(ppu->line_sprite_count, 0);
    EXPECT_EQ(ppu->frame_indices[105][104], 0x03); // background colour 3 of palette 0
    EXPECT_EQ(ppu->frame_indices[106][104], 0x03);
}

} // namespace
