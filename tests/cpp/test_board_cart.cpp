// The cartridge boards as a game sees them: 6502 test programs switch banks
// through the CPU bus, read them back, count interrupts and split the
// picture. Expected values come from the programs' own bank contents, tiles
// and palette (see the comments in tests/roms/board_*.s).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "console/boards/ntdec2722.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"
#include "host/state_file.h"

namespace {

struct ResultCase {
    const char *rom;
    std::vector<uint8_t> expected; // RESULT, RESULT + 1, ...
    int max_frames;
};

void PrintTo(const ResultCase &c, std::ostream *os) { *os << c.rom; }

class BoardProgram : public testing::TestWithParam<ResultCase> {};

TEST_P(BoardProgram, ReportsTheBanksItSees) {
    const ResultCase &c = GetParam();
    testing::internal::CaptureStdout();
    auto unit = harness::load(c.rom);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(harness::run_until_done(*unit, c.max_frames));
    for (size_t i = 0; i < c.expected.size(); i++)
        EXPECT_EQ(unit->cpu->memory[harness::RESULT + i], c.expected[i])
            << c.rom << " result " << i;
}

const ResultCase programs[] = {
    {"board_uxrom", {5, 5, 4, 7, 7, 2}, 10},
    {"board_cnrom", {2, 2, 3, 3, 3, 0}, 10},
    {"board_mmc1",
     {6, 7, 1, 2, 2, 3, 0, 5, 7, 0, 3, 6, 4, 5, 5, 0xB1, 0xB1, 0xB2, 0xB3, 0xA1, 0xA1},
     10},
    {"board_mmc3", {5, 9, 14, 14, 5, 3, 14, 3, 14, 4, 5, 9, 4, 0x34, 0x12, 0xC1, 0xC2}, 10},
    // IRQs per frame with the counter reloaded each vertical blank: 241 steps
    // (scanlines 0-240) follow the reload on the pre-render line.
    {"board_mmc3_irq", {241 / 20, 241 / 100, 1, 0, 0, 0, 0, 241 / 60}, 60},
    {"board_ntdec", {6, 4, 5, 0, 2, 2, 2, 0}, 10},
};

INSTANTIATE_TEST_SUITE_P(Boards, BoardProgram, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<ResultCase> &info) {
                             return info.param.rom;
                         });

} // namespace

// The timer of the NTDEC 2722 requests an IRQ every $3000 dots, 4096 CPU
// cycles, from power on; $8000 stops it and $A000 starts it again. The IRQ
// handler's count marks each interrupt taken; the cycle it is seen at lags
// the request by at most a few instructions.
TEST(BoardNTDEC2722Program, TimerPeriodIsFourThousandNinetySixCycles) {
    testing::internal::CaptureStdout();
    auto unit = harness::load("board_ntdec");
    testing::internal::GetCapturedStdout();
    auto &board = dynamic_cast<NES::NTDEC2722 &>(*unit->rom->mapper);
    const uint16_t irq_count = 0x10;
    const uint64_t lag = 24;

    std::vector<uint64_t> taken;
    uint64_t stopped_at = 0, started_at = 0;
    uint8_t seen = 0;
    while (unit->cpu->memory[harness::DONE] != harness::DONE_MARK && unit->cpu->cycles < 200000) {
        bool running = board.irq_enable;
        unit->single_cycle();
        if (running && !board.irq_enable) stopped_at = unit->cpu->cycles;
        if (!running && board.irq_enable) started_at = unit->cpu->cycles;
        if (unit->cpu->memory[irq_count] != seen) {
            seen = unit->cpu->memory[irq_count];
            taken.push_back(unit->cpu->cycles);
        }
    }
    ASSERT_EQ(unit->cpu->memory[harness::DONE], harness::DONE_MARK);
    ASSERT_EQ(taken.size(), 6u);
    ASSERT_GT(stopped_at, taken[2]);
    ASSERT_LT(started_at, taken[3]);

    EXPECT_GE(taken[0], 4096u);
    EXPECT_LE(taken[0], 4096u + lag);
    for (int i : {1, 2, 4, 5}) {
        EXPECT_GE(taken[i] - taken[i - 1], 4096u - lag) << i;
        EXPECT_LE(taken[i] - taken[i - 1], 4096u + lag) << i;
    }
    EXPECT_GE(started_at - stopped_at, 20000u); // no request while stopped
    EXPECT_GE(taken[3] - started_at, 4096u - lag);
    EXPECT_LE(taken[3] - started_at, 4096u + lag);
}

namespace {

// Counter steps the MMC3 makes while the PPU moves from (frame, scanline) a
// to b: one at dot 256 of scanlines 0-240 and 261.
long steps_between(std::pair<long, int> a, std::pair<long, int> b) {
    auto steps_before = [](std::pair<long, int> p) {
        // Steps in frames before p.first, then within frame p.first up to and
        // including scanline p.second.
        long within = p.second <= 240 ? p.second + 1 : (p.second == 261 ? 242 : 241);
        return p.first * 242 + within;
    };
    return steps_before(b) - steps_before(a);
}

// Frame (relative to `base`) and scanline of each IRQ request during
// `frames` frames, taken from the moment the request is raised: the CPU takes
// it at its next instruction, so after a step the PPU is still on the line
// that raised it. The program's handler counts the interrupts it takes in
// irq_total ($10); every request must reach it.
std::vector<std::pair<long, int>> irq_positions(NESUnit &unit, int frames, uint64_t base) {
    std::vector<std::pair<long, int>> at;
    uint8_t total = unit.cpu->memory[0x10];
    uint64_t end = unit.ppu->frames + uint64_t(frames);
    while (unit.ppu->frames < end) {
        bool pending = unit.cpu->irq_pending;
        unit.single_cycle();
        if (!pending && unit.cpu->irq_pending)
            at.emplace_back(long(unit.ppu->frames - base), unit.ppu->scanline);
    }
    for (int i = 0; i < 50 && unit.cpu->irq_pending; i++)
        unit.single_cycle();
    EXPECT_EQ(uint8_t(unit.cpu->memory[0x10] - total), at.size());
    return at;
}

} // namespace

// A state saved while the counter runs free (latch 100, never reloaded by the
// program) and loaded later, with the counter elsewhere, continues the count:
// the IRQs come on the same scanlines as after the save, 100 steps apart.
TEST(BoardMMC3Program, SavedStateContinuesTheIrqCount) {
    testing::internal::CaptureStdout();
    auto unit = harness::load("board_mmc3_irq");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(harness::run_until_done(*unit, 60));
    unit->runFrame();
    unit->runFrame();

    FILE *state = tmpfile();
    ASSERT_NE(state, nullptr);
    state_file::write(state, *unit->cpu, unit->ppu, unit->apu);
    auto after_save = irq_positions(*unit, 4, unit->ppu->frames);
    ASSERT_GE(after_save.size(), 9u); // 4 frames of 242 steps, one IRQ per 100
    for (size_t i = 1; i < after_save.size(); i++)
        EXPECT_EQ(steps_between(after_save[i - 1], after_save[i]), 100) << i;

    // 968 steps later the free-running counter stands 68 steps elsewhere.
    rewind(state);
    ASSERT_TRUE(state_file::read(state, *unit->cpu, unit->ppu, unit->apu));
    fclose(state);
    auto after_load = irq_positions(*unit, 4, unit->ppu->frames);
    EXPECT_EQ(after_load, after_save);
}

// The IRQ handler switches the background to pattern table 1 at the end of
// scanline SPLIT - 1; the NMI handler switches back for the next frame.
TEST(BoardMMC3Program, IrqSplitsThePictureAtTheCountedScanline) {
    // From board_mmc3_split.s.
    const int split = 100;
    const uint8_t palette[4] = {0x0F, 0x16, 0x2A, 0x12};
    auto top_colour = [&](int column) {
        return palette[column % 8 < 4 ? 1 : 2];
    };                                        // table 0, tile 1
    const uint8_t bottom_colour = palette[3]; // table 1, tile 1

    testing::internal::CaptureStdout();
    auto unit = harness::load("board_mmc3_split");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(harness::run_until_done(*unit, 10));
    for (int i = 0; i < 3; i++)
        unit->runFrame();

    int wrong_rows = 0;
    for (int row = 0; row < 240; row++) {
        bool row_ok = true;
        for (int column = 0; column < 256; column++) {
            uint8_t colour = row < split ? top_colour(column) : bottom_colour;
            const uint8_t *rgb = &NES::NTSC_TO_RGB[colour * 3];
            const uint8_t *pixel = unit->ppu->frame[row][column];
            row_ok = row_ok && pixel[0] == rgb[0] && pixel[1] == rgb[1] && pixel[2] == rgb[2];
        }
        if (!row_ok) {
            ADD_FAILURE() << "row " << row << " shows the wrong part";
            if (++wrong_rows == 5) break;
        }
    }
    // The two parts are distinguishable at all.
    for (int column : {0, 4})
        EXPECT_NE(0, std::memcmp(&NES::NTSC_TO_RGB[top_colour(column) * 3],
                                 &NES::NTSC_TO_RGB[bottom_colour * 3], 3));
}
