// The emulator unit: construction, the lock-step of CPU, APU and PPU, the
// frame counter and the per-frame callback.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/file.h"
#include "harness.h"
#include "host/glob_const.h"

namespace {

// Dots until the frame counter first changes, and dots per frame: the PPU
// starts at dot 25 of scanline 0, a frame is 262 lines of 341 dots.
constexpr uint64_t FIRST_FRAME_DOTS = 262 * 341 - 25;
constexpr uint64_t FRAME_DOTS = 262 * 341;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

size_t index_of(const std::vector<std::string> &all, const std::string &line) {
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == line) return i;
    return all.size();
}

} // namespace

TEST(UnitConstruction, ClockSpeedBelowOneBecomesLargestInt) {
    struct Case {
        int requested, stored;
    } cases[] = {{0, INT_MAX}, {-1, INT_MAX},      {INT_MIN, INT_MAX},
                 {1, 1},       {1789773, 1789773}, {INT_MAX, INT_MAX}};
    for (const Case &c : cases) {
        NESUnit blank(c.requested);
        EXPECT_EQ(blank.cpu->clock_speed, c.stored) << "blank, requested " << c.requested;
        // The APU derives its rate from the stored speed, so it is set first.
        EXPECT_EQ(blank.apu->clock_rate, std::max(c.stored / 2, 1))
            << "blank, requested " << c.requested;
        NESUnit loaded(harness::rom_path("host_loop").c_str(), c.requested);
        EXPECT_EQ(loaded.cpu->clock_speed, c.stored) << "file, requested " << c.requested;
        EXPECT_EQ(loaded.apu->clock_rate, std::max(c.stored / 2, 1))
            << "file, requested " << c.requested;
    }
}

TEST(UnitConstruction, FreshUnitStandsAtResetVector) {
    auto unit = harness::load("host_loop");
    EXPECT_EQ(unit->frame_count(), 0);
    EXPECT_EQ(unit->cycle_count(), 0);
    EXPECT_EQ(unit->ppu->cycles, 0u);
    EXPECT_EQ(unit->apu->cycles, 0);
    uint16_t target = uint16_t(unit->cpu->memory[0xFFFC] | unit->cpu->memory[0xFFFD] << 8);
    EXPECT_EQ(target, 0x8000); // the program's first byte
    EXPECT_EQ(unit->cpu->PC, target);
    EXPECT_EQ(unit->cpu->controllers[0], &unit->controller1);
    EXPECT_EQ(unit->cpu->controllers[1], &unit->controller2);
    EXPECT_FALSE(unit->running);
    EXPECT_FALSE(unit->paused);
    EXPECT_FALSE(unit->run_thread.joinable());
}

// Folder lines first, then the loader's, then the reset's; a second unit of
// the same image finds its folder.
TEST(UnitConstruction, OutputFromFileInOrder) {
    std::string home = getenv("HOME");
    std::string folder = home + "/.config/Parvolen/host_loop";
    testing::internal::CaptureStdout();
    { auto first = harness::load("host_loop"); }
    std::vector<std::string> first = lines(testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    auto unit = harness::load("host_loop");
    std::vector<std::string> second = lines(testing::internal::GetCapturedStdout());

    for (const auto &out : {first, second}) {
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[0], "LINUX, " + home + "/.config");
        EXPECT_EQ(out[1], folder);
        size_t before = index_of(out, "Before: fffc");
        ASSERT_LT(before, out.size());
        EXPECT_EQ(out[before + 2], "After: fffc");
        EXPECT_EQ(out.back(), "8000");
    }
    EXPECT_EQ(second[2], "Folder already exists. Checking for save...");
    EXPECT_EQ(unit->getSaveDir(), folder);
    EXPECT_EQ(unit->game_dir, folder);
    EXPECT_EQ(config_dir, folder);
}

TEST(UnitConstruction, BlankUnitPrintsTwoLinesAndKeepsFolders) {
    config_dir = "/previous/game";
    testing::internal::CaptureStdout();
    NESUnit blank(1789773);
    std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    // The blank cartridge's own lines come between the two; the CPU's
    // lines come after them.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "No rom specified.");
    size_t created = index_of(out, "rom created."), reset = index_of(out, "Before: fffc");
    EXPECT_LT(created, reset);
    EXPECT_LT(reset, out.size());
    EXPECT_EQ(blank.getSaveDir(), "");
    EXPECT_EQ(config_dir, "/previous/game");
    EXPECT_EQ(blank.cpu->ppu, blank.ppu);
    EXPECT_EQ(blank.ppu->rom, blank.rom);
    blank.runFrame();
    blank.runFrame();
    EXPECT_EQ(blank.frame_count(), 2);
    // No folder until one is chosen: nothing is written beside the root.
    EXPECT_THROW(blank.save(1), std::runtime_error);
    EXPECT_THROW(blank.load(1), std::runtime_error);
}

TEST(UnitConstruction, FromBytesNamesFolderAfterTheName) {
    std::vector<uint8_t> image = harness::make_image(2, 1, 0);
    NESUnit unit("some/where/My Game.v2.nes", image.data(), long(image.size()), 1789773);
    EXPECT_EQ(unit.getSaveDir(), std::string(getenv("HOME")) + "/.config/Parvolen/My_Game.v2");
    EXPECT_EQ(unit.rom->prg_size, 32768);
}

TEST(UnitConstruction, MissingImageFailsWithoutUnit) {
    EXPECT_THROW(NESUnit("/nonexistent/dir/game.nes", 1789773), NES::FileError);
    std::vector<uint8_t> bad = {'N', 'O', 'P', 'E'};
    EXPECT_THROW(NESUnit("bad.nes", bad.data(), long(bad.size()), 1789773), NES::ImageError);
}

// A unit built without a save folder needs no HOME and makes nothing; its
// battery RAM is neither read nor written, and save states wait for a folder.
TEST(UnitConstruction, NoFolderNeedsNoHome) {
    const std::string home = getenv("HOME");
    unsetenv("HOME");
    std::vector<uint8_t> image = harness::make_image(2, 1, 0x02); // with a battery
    NES::Log quiet;
    quiet.quiet = true;
    std::unique_ptr<NESUnit> unit;
    EXPECT_NO_THROW(unit =
                        std::make_unique<NESUnit>("no/home.nes", image.data(), long(image.size()),
                                                  1789773, quiet, NESUnit::Folder::no_folder));
    EXPECT_THROW(NESUnit("no/home.nes", image.data(), long(image.size()), 1789773, quiet),
                 NES::FileError); // the default still wants HOME
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->getSaveDir(), "");
    EXPECT_THROW(unit->save(1), std::runtime_error);
    EXPECT_NO_THROW(unit->write_battery_ram()); // nowhere to write: nothing done
    EXPECT_FALSE(std::filesystem::exists(home + "/.config/Parvolen/home"));
}

// Only regular files are read: devices and folders are refused by what they
// are, and a file whose size the system does not know is read to its end.
TEST(UnitConstruction, ImagesAreReadOnlyFromRegularFiles) {
    struct Case {
        const char *path, *why;
    } cases[] = {{"/dev/zero", "is a character device"}, {"/", "is a directory"}};
    for (const Case &c : cases) {
        try {
            NES::ROM rom(c.path);
            ADD_FAILURE() << c.path << " was loaded";
        } catch (const NES::FileError &e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("cannot open image '") + c.path + "': " + c.why);
        }
    }
    std::vector<uint8_t> status = NES::read_regular_file("/proc/self/status", "image");
    EXPECT_EQ(std::string(status.begin(), status.begin() + 5), "Name:");
    EXPECT_EQ(NES::read_regular_file("/proc/self/status", "image", 4).size(), 5u); // limit + 1
}

// A unit's sink receives exactly the lines the default prints, one call per
// line without its break; a quiet unit prints nothing. Each pair of units is
// built twice in the same state (the folder exists from the first build on),
// so both see the same folder line.
TEST(UnitConstruction, LogSinkReceivesThePrintedLinesAndQuietDropsThem) {
    std::vector<uint8_t> battery_image = harness::make_image(2, 1, 0x02); // NROM with battery
    std::vector<uint8_t> mmc_image = harness::make_image(2, 1, 0x80);     // mapper 8: unsupported
    const std::string path = harness::rom_path("host_loop");
    const std::vector<std::function<std::unique_ptr<NESUnit>(NES::Log)>> builds = {
        [](NES::Log log) { return std::make_unique<NESUnit>(1789773, std::move(log)); },
        [&](NES::Log log) {
            return std::make_unique<NESUnit>(path.c_str(), 1789773, std::move(log));
        },
        [&](NES::Log log) {
            return std::make_unique<NESUnit>("battery.nes", battery_image.data(),
                                             long(battery_image.size()), 1789773, std::move(log));
        },
        [&](NES::Log log) {
            return std::make_unique<NESUnit>("other.nes", mmc_image.data(), long(mmc_image.size()),
                                             1789773, std::move(log));
        },
    };
    NES::Log quiet;
    quiet.quiet = true;
    for (size_t i = 0; i < builds.size(); i++) {
        builds[i](quiet); // the folder exists from here on
        testing::internal::CaptureStdout();
        builds[i]({});
        std::vector<std::string> printed = lines(testing::internal::GetCapturedStdout());

        std::vector<std::string> received;
        NES::Log sink;
        sink.sink = [&](const std::string &line) { received.push_back(line); };
        testing::internal::CaptureStdout();
        auto redirected = builds[i](sink);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "build " << i;
        // The pointer line names this unit's own addresses.
        for (auto *out : {&printed, &received})
            for (std::string &line : *out)
                if (line.rfind("reset loc: ", 0) == 0) line = "reset loc";
        EXPECT_EQ(received, printed) << "build " << i;
        EXPECT_GE(printed.size(), 7u) << "build " << i;

        testing::internal::CaptureStdout();
        builds[i](quiet)->runFrame();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "build " << i;
    }
}

// After every step the APU has run half the CPU cycles rounded up and the
// PPU exactly three times as many dots.
TEST(UnitStepping, ChipsCatchUpAfterEveryStep) {
    auto unit = harness::load("host_loop");
    for (int i = 0; i < 20000; i++) {
        uint64_t before = unit->cpu->cycles;
        unit->single_cycle();
        uint64_t cycles = unit->cpu->cycles;
        ASSERT_GT(cycles, before);
        ASSERT_EQ(uint64_t(unit->apu->cycles), (cycles + 1) / 2) << "step " << i;
        ASSERT_EQ(unit->ppu->cycles, 3 * cycles) << "step " << i;
    }
    EXPECT_GE(unit->frame_count(), 1); // 20000 steps pass a frame boundary
}

// The callback runs at the very dot that changes the frame counter, not at
// the end of the step.
TEST(UnitStepping, CallbackRunsAtTheFrameDot) {
    auto unit = harness::load("host_loop");
    std::vector<uint64_t> dots, frames;
    unit->perFrame([&] {
        dots.push_back(unit->ppu->cycles);
        frames.push_back(unit->ppu->frames);
        EXPECT_LE(unit->ppu->cycles, 3 * unit->cpu->cycles);
    });
    for (int i = 0; i < 4; i++)
        unit->runFrame();
    ASSERT_EQ(dots.size(), 4u);
    for (size_t k = 0; k < dots.size(); k++) {
        EXPECT_EQ(frames[k], k + 1);
        EXPECT_EQ(dots[k], FIRST_FRAME_DOTS + k * FRAME_DOTS) << "frame " << k + 1;
    }
}

TEST(UnitStepping, RunFrameAdvancesOneFrameAndOneCallback) {
    auto unit = harness::load("host_loop");
    int calls = 0;
    unit->perFrame([&] { calls++; });
    for (int i = 1; i <= 5; i++) {
        unit->runFrame();
        EXPECT_EQ(unit->frame_count(), i);
        EXPECT_EQ(calls, i);
        // It returns at the instruction boundary after the frame changed.
        EXPECT_EQ(unit->ppu->cycles, 3 * unit->cpu->cycles);
        EXPECT_LT(unit->ppu->cycles - (FIRST_FRAME_DOTS + (i - 1) * FRAME_DOTS), 3u * 8);
    }
}

TEST(UnitStepping, PerFrameReplacesTheCallback) {
    auto unit = harness::load("host_loop");
    unit->runFrame(); // the default callback does nothing
    int first = 0, second = 0;
    unit->perFrame([&] { first++; });
    unit->runFrame();
    unit->perFrame([&] { second++; });
    unit->runFrame();
    unit->runFrame();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// A callback that installs another keeps running to its end; the new one
// takes over at the next frame and the old one is released then.
TEST(UnitStepping, CallbackReplacedFromInsideItself) {
    auto unit = harness::load("host_loop");
    auto token = std::make_shared<int>(0);
    int replaced = 0;
    std::weak_ptr<int> watch = token;
    unit->perFrame([&, token] {
        unit->perFrame([&] { replaced++; });
        *token += 1; // still alive after replacing itself
    });
    token.reset();
    unit->runFrame();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(replaced, 0);
    unit->runFrame();
    EXPECT_EQ(replaced, 1);
}

// An error leaves the step at the dot that completed the frame; the next
// step runs the missing dots with its own.
TEST(UnitStepping, CallbackErrorLeavesStepAtFrameDot) {
    auto unit = harness::load("host_loop");
    unit->perFrame([] { throw std::runtime_error("frame"); });
    int interrupted = 0;
    for (uint64_t frame = 1; frame <= 8; frame++) {
        bool thrown = false;
        while (!thrown) {
            try {
                unit->single_cycle();
            } catch (const std::runtime_error &) {
                thrown = true;
            }
        }
        ASSERT_EQ(unit->ppu->frames, frame);
        ASSERT_EQ(unit->ppu->cycles, FIRST_FRAME_DOTS + (frame - 1) * FRAME_DOTS);
        if (unit->ppu->cycles < 3 * unit->cpu->cycles) interrupted++;
        unit->single_cycle();
        EXPECT_EQ(unit->ppu->cycles, 3 * unit->cpu->cycles);
        EXPECT_EQ(unit->ppu->frames, frame);
    }
    EXPECT_GT(interrupted, 0); // some boundaries fell before an instruction's last dot
}

TEST(UnitStepping, EmptyCallbackFailsAtNextFrame) {
    auto unit = harness::load("host_loop");
    unit->perFrame(std::function<void()>());
    EXPECT_THROW(unit->runFrame(), std::bad_function_call);
    EXPECT_EQ(unit->frame_count(), 1);
}

TEST(UnitStepping, RunFrameFromItsOwnCallbackIsRefused) {
    auto unit = harness::load("host_loop");
    bool refused = false;
    unit->perFrame([&] {
        try {
            unit->runFrame();
        } catch (const std::runtime_error &) {
            refused = true;
        }
    });
    unit->runFrame();
    EXPECT_TRUE(refused);
    EXPECT_EQ(unit->frame_count(), 1);
}

// --- controller ports ---

TEST(UnitPorts, OnlyPortsZeroAndOne) {
    auto unit = harness::load("host_loop");
    NES::Controller pad;
    for (int port : {-1, 2, 256}) {
        EXPECT_THROW(unit->setController(&pad, port), std::out_of_range);
        EXPECT_EQ(unit->cpu->controllers[0], &unit->controller1);
        EXPECT_EQ(unit->cpu->controllers[1], &unit->controller2);
    }
    unit->setController(&pad, 1);
    EXPECT_EQ(unit->cpu->controllers[1], &pad);
}

// --- run thread, without timing ---

TEST(UnitThread, CallbackErrorEndsThreadAndStopRaisesIt) {
    auto unit = std::make_unique<NESUnit>(harness::rom_path("host_loop").c_str(), 0); // unthrottled
    unit->perFrame([] { throw std::domain_error("from the callback"); });
    unit->start();
    while (unit->thread_active())
        std::this_thread::yield();
    EXPECT_EQ(unit->frame_count(), 1);
    EXPECT_THROW(unit->stop(), std::domain_error);
    EXPECT_NO_THROW(unit->stop()); // reported once
    EXPECT_FALSE(unit->run_thread.joinable());
}

TEST(UnitThread, StartTwiceRefusedAndHostSteppingRefused) {
    NESUnit unit(harness::rom_path("host_loop").c_str(), 0);
    unit.start();
    EXPECT_THROW(unit.start(), std::runtime_error);
    EXPECT_THROW(unit.runFrame(), std::runtime_error);
    EXPECT_THROW(unit.save(1), std::runtime_error);
    EXPECT_THROW(unit.load(1), std::runtime_error);
    EXPECT_TRUE(unit.thread_active());
    unit.stop();
    EXPECT_FALSE(unit.thread_active());
    EXPECT_NO_THROW(unit.runFrame());
}

TEST(UnitThread, StopWithoutThreadReturns) {
    NESUnit unit(harness::rom_path("host_loop").c_str(), 1789773);
    EXPECT_NO_THROW(unit.stop());
    EXPECT_NO_THROW(unit.stop());
}

TEST(UnitThread, DeletingRunningUnitStopsThread) {
    for (int i = 0; i < 20; i++) {
        auto unit = std::make_unique<NESUnit>(harness::rom_path("host_loop").c_str(), 0);
        unit->start();
        unit.reset(); // must join before the components go
    }
}
