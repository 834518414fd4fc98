// Test cartridges that exercise the CPU the way programs do, run in a full
// unit: multi-byte arithmetic, BRK and the indirect jump, NMIs from the PPU,
// and the controller protocol.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using harness::RESULT;

uint8_t result(NESUnit &unit, int i) { return unit.cpu->memory[RESULT + i]; }

TEST(CpuPrograms, MultiByteArithmetic) {
    auto unit = harness::load("cpu_arith");
    ASSERT_TRUE(harness::run_until_done(*unit));
    const uint32_t product = 1234u * 56u;
    for (int i = 0; i < 4; i++) EXPECT_EQ(result(*unit, i), uint8_t(product >> (8 * i))) << "product byte " << i;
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

} // namespace
