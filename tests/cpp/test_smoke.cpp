#include <gtest/gtest.h>

#include "harness.h"

// The whole chain: an assembled cartridge loads, runs and reports.
TEST(Smoke, ProgramRunsToCompletion) {
    auto unit = harness::load("smoke");
    ASSERT_TRUE(harness::run_until_done(*unit));
    EXPECT_EQ(unit->cpu->memory[harness::RESULT], 0x42);
    EXPECT_EQ(unit->cpu->memory[harness::RESULT + 1], 0x07);
}
