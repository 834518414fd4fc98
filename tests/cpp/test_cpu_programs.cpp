// Test cartridges that exercise the CPU the way programs do, run in a full
// unit: multi-byte arithmetic, BRK and the indirect jump, NMIs from the PPU,
// the controller protocol, and undefined opcodes stepped over.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "harness.h"

namespace {

using harness::RESULT;

uint8_t result(NESUnit &unit, int i) { return unit.cpu->memory[RESULT + i]; }

TEST(CpuPrograms, MultiByteArithmetic) {
    auto unit = harness::load("cpu_arith");
    ASSERT_TRUE(harness::run_until_done(*unit));
    const uint32_t product = 1234u * 56u;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(result(*unit, i), uint8_t(product >> (8 * i))) << "product byte " << i;
    const unsigned sum = 100 * 101 / 2;
    EXPECT_EQ(result(*unit, 4), uint8_t(sum));
    EXPECT_EQ(result(*unit, 5), uint8_t(sum >> 8));
    EXPECT_EQ(result(*unit, 6), 0xFF);
    EXPECT_EQ(result(*unit, 7), 0x0F);
}

TEST(CpuPrograms, BrkReturnsPastItsPaddingByte) {
    auto unit = harness::load("cpu_brk");
    ASSERT_TRUE(harness::run_until_done(*unit));
    EXPECT_EQ(result(*unit, 0), 0x30); // pushed with bits 4 and 5 set
    EXPECT_EQ(result(*unit, 1), result(*unit, 6));
    EXPECT_EQ(result(*unit, 2), result(*unit, 7));
    EXPECT_EQ(result(*unit, 8), 0x30); // inside the handler: I still clear
    EXPECT_EQ(result(*unit, 3), 0x30); // RTI restored the pushed P
    EXPECT_EQ(result(*unit, 4), 0xFF);
    EXPECT_EQ(result(*unit, 5), 0x11); // JMP ($02FF) wrapped to $0200
}

TEST(CpuPrograms, OneNmiPerFrameWhileTheFlagStaysRaised) {
    auto unit = harness::load("cpu_nmi");
    for (int frame = 1; frame <= 3; frame++) {
        uint8_t main_before = unit->cpu->memory[0x0001];
        unit->runFrame();
        EXPECT_EQ(unit->cpu->memory[0x0000], frame) << "NMIs after frame " << frame;
        EXPECT_NE(unit->cpu->memory[0x0001], main_before) << "the main loop runs between NMIs";
    }
    EXPECT_EQ(result(*unit, 0), 3);
    EXPECT_EQ(result(*unit, 1), 0xFC); // three bytes pushed: never nested
}

TEST(CpuPrograms, ControllersReadSerially) {
    auto unit = harness::load("cpu_controller");
    unit->controller1.buttons[0] = true; // A
    unit->controller1.buttons[3] = true; // Start
    unit->controller2.buttons[6] = true; // Left
    ASSERT_TRUE(harness::run_until_done(*unit));
    EXPECT_EQ(result(*unit, 0), 0x90);
    EXPECT_EQ(result(*unit, 1), 1);
    EXPECT_EQ(result(*unit, 2), 0x02);
    EXPECT_EQ(result(*unit, 3), 0x41);
}

// A program made of the slots whose timing entry is 0 (cpu_zero_entry_loop):
// each takes 2 cycles, so frames end as for any program, with the console's
// count. A frame is 262 x 341 dots and the PPU starts at dot 25, so frame k
// ends with the step during which the PPU runs dot 89,342 k - 25: the first
// instruction boundary c with 3c at or past it. The boundaries follow from
// the loop's costs alone (eight shifts and slots at 2, then JMP at 3).
TEST(CpuPrograms, ZeroEntrySlotsEndEachFrameOnTime) {
    const int round[] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3};
    std::vector<uint64_t> ends; // the frame ends the costs give
    uint64_t c = 0;
    for (size_t i = 0; ends.size() < 12; i++) {
        c += uint64_t(round[i % 13]);
        if (3 * c >= 89342 * (ends.size() + 1) - 25) ends.push_back(c);
    }
    for (bool lock_step : {false, true}) {
        SCOPED_TRACE(lock_step ? "single_cycle" : "runFrame");
        auto unit = harness::load("cpu_zero_entry_loop");
        for (size_t k = 0; k < ends.size(); k++) {
            if (lock_step) {
                const uint64_t frames = unit->ppu->frames;
                do {
                    const uint64_t before = unit->cpu->cycles;
                    unit->single_cycle();
                    ASSERT_EQ(unit->cpu->cycles - before,
                              uint64_t(unit->cpu->PC == 0x8000 ? 3 : 2));
                } while (unit->ppu->frames == frames);
            } else {
                unit->runFrame();
            }
            EXPECT_EQ(unit->cpu->cycles, ends[k]) << "frame " << k + 1;
            if (k > 0) {
                const uint64_t length = ends[k] - ends[k - 1];
                EXPECT_TRUE(length >= 29780 - 3 && length <= 29781 + 3) << length;
            }
        }
    }
    // The console's CPU halts at the first slot; time goes on, and frames
    // keep ending, one per 89,342 dots.
    auto unit = harness::load("cpu_zero_entry_loop");
    unit->set_accuracy(NES::Accuracy::hardware);
    uint64_t previous = 0;
    for (int k = 1; k <= 12; k++) {
        unit->runFrame();
        EXPECT_EQ(unit->frame_count(), k);
        EXPECT_TRUE(unit->cpu->jammed);
        if (k > 1) {
            EXPECT_NEAR(double(unit->cpu->cycles - previous), 89342 / 3.0, 1.0);
        }
        previous = unit->cpu->cycles;
    }
}

// Undefined opcodes of each length in ROM and in RAM, each run with X = Y = 0
// and with X = Y = $20 (their operand low byte $F8 then carries into the next
// page): lengths and cycles of the real CPU's instructions in those slots;
// the slot that halts the real CPU ($12) takes one byte and 2 cycles here.
TEST(CpuPrograms, UndefinedOpcodesAreSteppedOver) {
    struct Slot {
        int length, cycles;
        char index; // 'X' or 'Y': one cycle more on a page crossing
    };
    const std::map<uint8_t, Slot> slots = {
        {0x12, {1, 2, 0}},   {0x80, {2, 2, 0}},   {0x04, {2, 3, 0}}, {0x14, {2, 4, 0}},
        {0x03, {2, 8, 0}},   {0xB3, {2, 5, 'Y'}}, {0x0C, {3, 4, 0}}, {0x1C, {3, 4, 'X'}},
        {0xBF, {3, 4, 'Y'}}, {0x9C, {3, 5, 0}},   {0xFF, {3, 7, 0}},
    };
    auto unit = harness::load("cpu_undefined");
    NES::CPU &cpu = *unit->cpu;
    int in_rom = 0, in_ram = 0;
    for (int step = 0; step < 20000 && cpu.memory[harness::DONE] != harness::DONE_MARK; step++) {
        const uint16_t at = cpu.PC;
        const uint8_t op = cpu.memory[cpu.map_memory(at)];
        const uint8_t x = cpu.X, y = cpu.Y;
        const uint64_t before = cpu.cycles;
        unit->single_cycle();
        if (cpu.op_names[op] != nullptr) continue;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(op) << " at $" << at);
        ASSERT_EQ(slots.count(op), 1u);
        const Slot &s = slots.at(op);
        const int index = s.index == 'X' ? x : s.index == 'Y' ? y : 0;
        EXPECT_EQ(cpu.PC, uint16_t(at + s.length));
        EXPECT_EQ(cpu.cycles - before, uint64_t(s.cycles + (0xF8 + index > 0xFF ? 1 : 0)));
        (at < 0x0800 ? in_ram : in_rom)++;
    }
    ASSERT_EQ(cpu.memory[harness::DONE], harness::DONE_MARK);
    EXPECT_EQ(in_rom, 22);
    EXPECT_EQ(in_ram, 22);
    EXPECT_EQ(result(*unit, 0), 44); // every instruction after them ran
    EXPECT_EQ(result(*unit, 1), 0);  // no operand byte ran as code
}

} // namespace
