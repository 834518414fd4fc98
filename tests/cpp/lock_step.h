// Comparing a fast path with lock-step stepping: whole console states, and
// small programs run both ways (test_fast_paths.cpp and
// test_fast_paths_hardware.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

inline std::vector<uint8_t> state_of(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

// Index of the first differing byte, or -1.
inline long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size()) return 0;
    // The payload first (the header's checksum differs with any of it).
    for (size_t i = 40; i < a.size(); i++)
        if (a[i] != b[i]) return long(i);
    for (size_t i = 0; i < 40 && i < a.size(); i++)
        if (a[i] != b[i]) return long(i);
    return -1;
}

// A program at `origin` (NROM, or the board of `flags6`, at $8000 unless
// said) with its NMI and IRQ handlers, run by runFrame and by
// lock-step single_cycle for 40 frames: the states must stay equal. `ram`
// receives $10-$1F afterwards (the programs count their events there).
// Tile 0 of the pattern tables is opaque (colour 3) everywhere.
inline void program_equals_lock_step(const std::vector<uint8_t> &program, uint16_t nmi,
                                     uint16_t irq, const char *name, uint8_t (&ram)[16],
                                     NES::Accuracy accuracy = NES::Accuracy::standard,
                                     int frames = 40, uint8_t flags6 = 0,
                                     uint16_t origin = 0x8000) {
    std::vector<uint8_t> image = harness::make_image(2, 1, flags6);
    std::copy(program.begin(), program.end(), image.begin() + 16 + (origin - 0x8000));
    std::fill(image.begin() + 16 + 0x8000, image.begin() + 16 + 0x8000 + 16, 0xFF);
    auto put_vector = [&](uint16_t at, uint16_t target) {
        image[16 + (at - 0x8000)] = uint8_t(target);
        image[16 + (at - 0x8000) + 1] = uint8_t(target >> 8);
    };
    put_vector(0xFFFA, nmi);
    put_vector(0xFFFC, origin);
    put_vector(0xFFFE, irq);
    testing::internal::CaptureStdout();
    NESUnit plain(name, image.data(), long(image.size()), 1789773);
    NESUnit fast(name, image.data(), long(image.size()), 1789773);
    testing::internal::GetCapturedStdout();
    plain.set_accuracy(accuracy);
    fast.set_accuracy(accuracy);
    for (int frame = 0; frame < frames; frame++) {
        const uint64_t frames = plain.ppu->frames;
        do {
            plain.single_cycle();
        } while (plain.ppu->frames == frames);
        fast.runFrame();
        ASSERT_EQ(first_difference(state_of(plain), state_of(fast)), -1) << "frame " << frame;
    }
    std::copy(plain.cpu->memory + 0x10, plain.cpu->memory + 0x20, ram);
}

} // namespace
