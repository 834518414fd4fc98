// Stress tests of the run thread, meant for the ThreadSanitizer build (they
// run in every build): many start, pause and stop cycles, per-frame
// callbacks that read the memories and the picture, save and load states,
// stop their own thread or throw, host calls that the unit allows while its
// thread runs (pause, controllers, audio), and units deleted while running.
//
// No test depends on timing: every wait is for an event the emulator must
// produce, with a generous bound that only a broken unit reaches.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

constexpr int UNTHROTTLED = 0; // the unit stores the largest clock speed

// Waits until `done` holds; false if it does not within a bound that only a
// broken unit reaches.
template <typename Condition> bool wait_for(Condition done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::unique_ptr<NESUnit> busy_unit() {
    return std::make_unique<NESUnit>(harness::rom_path("stress_busy").c_str(), UNTHROTTLED);
}

// What a per-frame callable typically does with the views: reads all of them.
uint32_t read_views(const NESUnit &unit) {
    uint32_t sum = 0;
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 256; x++)
            sum += unit.ppu->frame[y][x][x % 3];
    for (int a = 0; a < 0x10000; a += 61)
        sum += unit.cpu->memory[a];
    for (int a = 0; a < 0x4000; a += 31)
        sum += unit.ppu->memory[a];
    for (uint8_t b : unit.ppu->oam)
        sum += b;
    return sum;
}

void press(NES::Controller &pad, unsigned pattern) {
    bool buttons[8];
    for (int i = 0; i < 8; i++)
        buttons[i] = pattern >> i & 1;
    pad.update_inputs(buttons);
}

struct FrameError : std::runtime_error {
    FrameError() : std::runtime_error("raised by the per-frame callable") {}
};

} // namespace

// Callbacks that read, save, load and throw, over many start/pause/stop
// cycles, while the host pauses, plugs controllers, presses buttons and
// takes audio blocks. Every frame runs the callback exactly once, and every
// error it raises reaches the host once.
TEST(ThreadStress, StartPauseStopCyclesWithBusyCallbacks) {
    auto unit = busy_unit();
    std::atomic<int> callbacks{0};
    std::atomic<int> raised{0};
    std::atomic<bool> throwing{true};
    uint32_t seen = 0; // touched only by whichever thread steps the unit
    unit->perFrame([&] {
        int frame = callbacks.fetch_add(1) + 1;
        seen += read_views(*unit);
        if (frame % 4 == 0) unit->save(frame % 8);
        if (frame % 6 == 0) {
            EXPECT_TRUE(unit->load(4));
        }
        if (frame % 11 == 0 && throwing.load()) {
            raised.fetch_add(1);
            throw FrameError();
        }
    });
    NES::Controller pads[2];
    int reported = 0;
    int16_t block[NES::BUFFER_LEN];
    for (int cycle = 0; cycle < 30; cycle++) {
        int target = callbacks.load() + 3;
        unit->start();
        ASSERT_TRUE(wait_for([&] { return callbacks.load() >= target || !unit->thread_active(); }));
        unit->set_pause(true);
        press(unit->controller1, unsigned(cycle));
        unit->setController(&pads[cycle % 2], cycle % 2);
        press(pads[cycle % 2], unsigned(~cycle));
        unit->getAudio(block);
        unit->set_pause(cycle % 3 == 0); // sometimes stopped while paused
        unit->set_pause(cycle % 3 == 0);
        unit->getAudio(block);
        try {
            unit->stop();
        } catch (const FrameError &) {
            reported++;
        }
        EXPECT_FALSE(unit->thread_active());
        unit->set_pause(false);
        ASSERT_EQ(unit->frame_count(), callbacks.load()) << "cycle " << cycle;
    }
    EXPECT_EQ(reported, raised.load());
    EXPECT_GT(raised.load(), 0);
    unit->setController(&unit->controller1, 0);
    unit->setController(&unit->controller2, 1);
    // The host may step again. (Its frame's number depends on how far the
    // thread ran, so the callback must not raise in it.)
    throwing = false;
    unit->runFrame();
    EXPECT_NE(seen, 0u);
}

// The callback stops its own thread; the host sees it end, reaps it and
// starts a new one, many times over.
TEST(ThreadStress, CallbackStopsItsOwnThread) {
    auto unit = busy_unit();
    std::atomic<int> callbacks{0};
    std::atomic<int> stop_at{2};
    unit->perFrame([&] {
        int frame = callbacks.fetch_add(1) + 1;
        if (frame == stop_at.load()) unit->stop();
    });
    for (int cycle = 0; cycle < 25; cycle++) {
        stop_at = callbacks.load() + 1 + cycle % 3;
        unit->start();
        ASSERT_TRUE(wait_for([&] { return !unit->thread_active(); })) << "cycle " << cycle;
        EXPECT_EQ(unit->frame_count(), stop_at.load());
        unit->stop(); // joins the ended thread
        EXPECT_FALSE(unit->run_thread.joinable());
    }
}

// Units deleted while their thread runs, is paused, or has ended with an
// error: the destructor stops the thread first and writes the battery RAM.
TEST(ThreadStress, UnitsDeletedWhileRunning) {
    for (int round = 0; round < 24; round++) {
        auto unit = busy_unit();
        std::string ram = unit->game_dir + "/ram";
        std::filesystem::remove(ram);
        std::atomic<int> callbacks{0};
        unit->perFrame([&callbacks, round] {
            if (callbacks.fetch_add(1) + 1 == 2 && round % 4 == 3) throw FrameError();
        });
        unit->start();
        ASSERT_TRUE(wait_for([&] { return callbacks.load() >= 2; }));
        if (round % 4 == 1) unit->set_pause(true);
        if (round % 4 == 2) press(unit->controller2, 0xFF);
        testing::internal::CaptureStdout(); // the destructor reports the error
        unit.reset();
        std::string said = testing::internal::GetCapturedStdout();
        if (round % 4 == 3) {
            EXPECT_NE(said.find("raised by the per-frame callable"), std::string::npos);
        }
        EXPECT_EQ(std::filesystem::file_size(ram), 8192u) << "round " << round;
    }
}

// Two units run side by side while the host builds and drops a third: each
// thread saves into its own folder and steps only its own unit.
TEST(ThreadStress, UnitsRunSideBySide) {
    auto first = busy_unit();
    auto second = std::make_unique<NESUnit>(harness::rom_path("host_loop").c_str(), UNTHROTTLED);
    std::atomic<int> a{0}, b{0};
    first->perFrame([&] {
        if (a.fetch_add(1) % 3 == 0) first->save(21);
    });
    second->perFrame([&] {
        if (b.fetch_add(1) % 3 == 0) second->save(22);
    });
    first->start();
    second->start();
    for (int i = 0; i < 4; i++) {
        auto third = busy_unit();
        third->runFrame();
    }
    ASSERT_TRUE(wait_for([&] { return a.load() >= 6 && b.load() >= 6; }));
    first->stop();
    second->stop();
    EXPECT_EQ(first->frame_count(), a.load());
    EXPECT_EQ(second->frame_count(), b.load());
    EXPECT_TRUE(std::filesystem::exists(first->save_dir + "/21"));
    EXPECT_TRUE(std::filesystem::exists(second->save_dir + "/22"));
    EXPECT_TRUE(first->load(21));
    EXPECT_TRUE(second->load(22));
}
