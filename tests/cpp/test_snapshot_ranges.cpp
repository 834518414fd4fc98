// What restore takes of the sound channels' counters: every value a unit
// reaches by running (so that it always takes back its own snapshots), and
// none from which running would walk out of that range.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

std::unique_ptr<NESUnit> dmc_unit(bool hardware) {
    testing::internal::CaptureStdout();
    auto unit = std::make_unique<NESUnit>(harness::rom_path("apu_dmc").c_str(), 1789773);
    testing::internal::GetCapturedStdout();
    if (hardware) unit->set_accuracy(NES::Accuracy::hardware);
    return unit;
}

std::vector<uint8_t> snapshot_of(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

// The DMC's bit count runs 8..1; only the standard profile's starts at 0,
// unused while the output is silent, until the first byte sets it to 8 (a
// 0 with bits playing would count down for ever). The timers count below
// half the longest period (noise 4068, DMC 428 cycles); the noise's shift
// register holds 15 bits and never 0. Each field is set on a unit, which
// then takes its snapshot, and a unit of the same profile restores it.
TEST(SnapshotRanges, SoundCountersAsFarAsAUnitReachesThem) {
    const std::string counter = "restore: a DMC or noise channel counter is out of range";
    const std::string shift = "restore: the noise shift register is out of range";
    struct Case {
        const char *what;
        bool hardware;
        void (*set)(NES::APU &);
        const std::string *refusal; // null: taken
    } cases[] = {
        {"bits 8, playing", false, [](NES::APU &a) { a.dmc_bits = 8, a.dmc_silence = false; },
         nullptr},
        {"bits 1, playing", false, [](NES::APU &a) { a.dmc_bits = 1, a.dmc_silence = false; },
         nullptr},
        {"bits 0, silent (power-on)", false,
         [](NES::APU &a) { a.dmc_bits = 0, a.dmc_silence = true; }, nullptr},
        {"bits 0, playing", false, [](NES::APU &a) { a.dmc_bits = 0, a.dmc_silence = false; },
         &counter},
        {"bits 9", false, [](NES::APU &a) { a.dmc_bits = 9; }, &counter},
        {"bits -1, silent", false, [](NES::APU &a) { a.dmc_bits = -1, a.dmc_silence = true; },
         &counter},
        {"hardware bits 8", true, [](NES::APU &a) { a.dmc_bits = 8; }, nullptr},
        {"hardware bits 0", true, [](NES::APU &a) { a.dmc_bits = 0; }, &counter},
        {"DMC timer 213", false, [](NES::APU &a) { a.dmc_timer = 213; }, nullptr},
        {"DMC timer 214", false, [](NES::APU &a) { a.dmc_timer = 214; }, &counter},
        {"noise timer 2033", false, [](NES::APU &a) { a.noise_timer = 2033; }, nullptr},
        {"noise timer 2034", false, [](NES::APU &a) { a.noise_timer = 2034; }, &counter},
        {"noise shift $7FFF", false, [](NES::APU &a) { a.noise_shift = 0x7FFF; }, nullptr},
        {"noise shift 0", false, [](NES::APU &a) { a.noise_shift = 0; }, &shift},
        {"noise shift $8000", false, [](NES::APU &a) { a.noise_shift = 0x8000; }, &shift},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto source = dmc_unit(c.hardware), target = dmc_unit(c.hardware);
        c.set(*source->apu);
        const std::vector<uint8_t> bytes = snapshot_of(*source);
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW(target->restore(bytes.data(), bytes.size()));
            continue;
        }
        const std::vector<uint8_t> before = snapshot_of(*target);
        try {
            target->restore(bytes.data(), bytes.size());
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(e.what(), *c.refusal);
        }
        EXPECT_EQ(snapshot_of(*target), before) << "a refused snapshot changed the unit";
    }
}

// A unit takes back the snapshots it takes every 997 instructions of a
// program that plays DMC samples (its bit count passing through all its
// values), in both profiles.
TEST(SnapshotRanges, AUnitPlayingSamplesTakesBackEachSnapshot) {
    for (bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "standard");
        auto unit = dmc_unit(hardware), twin = dmc_unit(hardware);
        for (int step = 1; step <= 40000; step++) {
            unit->single_cycle();
            if (step % 997 != 0) continue;
            const std::vector<uint8_t> bytes = snapshot_of(*unit);
            ASSERT_NO_THROW(twin->restore(bytes.data(), bytes.size())) << "step " << step;
        }
    }
}

} // namespace
