// The learning environment's step: RAM variables in every encoding, the two
// forms of the luminance lookup, and the refusal of bad settings.
#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "host/env.h"

// The bytes are listed in memory order. Little-endian puts the most significant byte last, for
// digits too: 1, 2, 3 reads as 321. The largest unsigned case, 4294967295, is why the values are
// 64 bits wide.
TEST(EnvVariables, EveryEncodingAndByteOrder) {
    using E = RamVariable::Encoding;
    struct Case {
        std::vector<uint8_t> bytes;
        uint8_t size;
        bool big_endian;
        E encoding;
        int64_t value;
    } cases[] = {
        {{0x34, 0x12}, 2, false, E::unsigned_int, 0x1234},
        {{0x12, 0x34}, 2, true, E::unsigned_int, 0x1234},
        {{0xFF}, 1, false, E::unsigned_int, 255},
        {{0xFF}, 1, false, E::signed_int, -1},
        {{0x80}, 1, false, E::signed_int, -128},
        {{0x7F}, 1, false, E::signed_int, 127},
        {{0x00, 0x80}, 2, false, E::signed_int, -32768},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, false, E::unsigned_int, 4294967295},
        {{0xFE, 0xFF, 0xFF, 0xFF}, 4, false, E::signed_int, -2},
        {{0x12, 0x34, 0x56}, 3, true, E::bcd, 123456},
        {{0x56, 0x34, 0x12}, 3, false, E::bcd, 123456},
        {{0x99, 0x99, 0x99, 0x99}, 4, true, E::bcd, 99999999},
        {{0x1A}, 1, false, E::bcd, 20}, // a nibble above 9 counts as its value
        {{0x01, 0x02, 0x03}, 3, true, E::digits, 123},
        {{0x01, 0x02, 0x03}, 3, false, E::digits, 321},
        {{0x39, 0x00}, 2, true, E::digits, 90}, // the low nibble only
    };
    uint8_t memory[0x10000] = {};
    for (const Case &c : cases) {
        // Memory is shared by all cases. Bytes left by a longer case do no harm, because a read
        // covers only its own size.
        for (size_t i = 0; i < c.bytes.size(); i++)
            memory[0x0300 + i] = c.bytes[i];
        RamVariable v;
        v.address = 0x0300;
        v.size = c.size;
        v.big_endian = c.big_endian;
        v.encoding = c.encoding;
        EXPECT_EQ(v.read(memory), c.value) << int(c.encoding) << " size " << int(c.size);
    }
    // An address near the top wraps round to $0000.
    memory[0xFFFF] = 0x01, memory[0x0000] = 0x02;
    // Byte order and encoding keep their defaults, and the expected value depends on them: $01 at
    // $FFFF is the low byte and $02 at $0000 the high one.
    RamVariable top;
    top.address = 0xFFFF, top.size = 2;
    EXPECT_EQ(top.read(memory), 0x0201);
}

TEST(EnvObservations, LuminanceFormsAgreeOnEveryIndex) {
    // Entries 64 apart differ by 448, which is 192 modulo 256, so a lookup that forgets to mask
    // the index to six bits gives a wrong value rather than the same one.
    uint8_t table[256];
    for (int k = 0; k < 256; k++)
        table[k] = uint8_t(k * 7 + 3); // only entries 0-63 may ever be read
    std::mt19937 random(14);
    // The lengths cover an empty buffer, both sides of 32, a full 256 x 240 picture, and one pixel
    // more, which leaves a remainder at the end.
    for (size_t n : {size_t(0), size_t(31), size_t(32), size_t(61440), size_t(61441)}) {
        std::vector<uint8_t> index(n), before(n);
        for (size_t p = 0; p < n; p++)
            index[p] = uint8_t(random()), before[p] = uint8_t(random());
        for (bool maximum : {false, true}) {
            // With maximum set the output buffer is an input as well, so both forms must start
            // from the same earlier contents.
            std::vector<uint8_t> vector = before, plain = before;
            luminance_of_indices(index.data(), vector.data(), n, table, maximum, true);
            luminance_of_indices(index.data(), plain.data(), n, table, maximum, false);
            EXPECT_EQ(vector, plain) << n << " " << maximum;
            for (size_t p = 0; p < n; p++) {
                // Checking against a reference worked out here catches an error that both forms
                // share, which comparing them with each other cannot.
                const uint8_t g = table[index[p] & 63];
                ASSERT_EQ(plain[p], maximum ? std::max(before[p], g) : g) << p;
            }
        }
    }
}

TEST(EnvConfig, BadSettingsAreRefusedBeforeAnythingChanges) {
    auto unit = harness::load("env_counter");
    // One unit serves every case, so a constructor that ran the program before throwing would show
    // in this count at the end.
    const uint64_t cycles = unit->cpu->cycles;
    // Each entry spoils a default configuration in one respect. The 0.0 / 0.0 case is a NaN, which
    // compares false with both ends of a range, so a test for "below 0 or above 1" would let it
    // through.
    const std::vector<void (*)(EnvConfig &)> bad = {
        [](EnvConfig &c) { c.height = 241; },
        [](EnvConfig &c) { c.width = 0; },
        [](EnvConfig &c) { c.frame_stack = 0; },
        [](EnvConfig &c) { c.frameskip = 0; },
        [](EnvConfig &c) { c.repeat_action_probability = -0.1; },
        [](EnvConfig &c) { c.repeat_action_probability = 0.0 / 0.0; },
        [](EnvConfig &c) { c.noop_max = -1; },
        [](EnvConfig &c) { c.max_episode_steps = -1; },
        [](EnvConfig &c) { c.variables.resize(1); }, // without its reward coefficient
        [](EnvConfig &c) {
            // The variable gets its coefficient here, so that the size of 5 is the only thing left
            // to refuse.
            c.variables.resize(1), c.reward = {1.0};
            c.variables[0].size = 5;
        },
        [](EnvConfig &c) {
            // With one variable the only valid index is 0, so a condition on index 1 points past
            // the end.
            c.variables.resize(1), c.reward = {1.0};
            c.done = {DoneCondition{1, DoneCondition::Test::equal, 0}};
        },
        [](EnvConfig &c) {
            // The index is valid this time; the refusal must come from the unchanged test with a
            // value of 0.
            c.variables.resize(1), c.reward = {1.0};
            c.done = {DoneCondition{0, DoneCondition::Test::unchanged, 0}};
        },
    };
    for (size_t i = 0; i < bad.size(); i++) {
        EnvConfig config;
        bad[i](config);
        EXPECT_THROW(EnvCore(*unit, config), std::invalid_argument) << "case " << i;
    }
    EXPECT_EQ(unit->cpu->cycles, cycles);
    // The unit's own controller must still be plugged in after the refusals.
    EXPECT_EQ(unit->cpu->controllers[0], &unit->controller1);
}

// Discrete actions name their buttons; one outside the set changes nothing.
TEST(EnvStep, ActionsOutsideTheSetAreRefused) {
    auto unit = harness::load("env_counter");
    EnvConfig config;
    // The observation is the RAM itself, so observation[0x11] below is the byte at $0011.
    config.observation = EnvConfig::Observation::ram;
    config.actions = {0x00, 0x01}; // nothing, A
    config.variables.resize(1);
    config.variables[0].address = 0x11; // counts the frames with A held
    config.reward = {1.0};
    EnvCore env(*unit, config);
    std::vector<uint8_t> observation(env.observation_size());
    env.reset(1, observation.data());
    for (int i = 0; i < 3; i++)
        env.step(0, observation.data()); // the program's NMI is running
    EXPECT_THROW(env.step(2, observation.data()), std::invalid_argument);
    // Three accepted steps of four frames make 12; the refused one must not have run any.
    EXPECT_EQ(env.episode_frames(), 12);
    // A is held for the step's four frames, so the counter at $11 rises by 4, and the coefficient
    // of 1.0 makes that the reward.
    EXPECT_EQ(env.step(1, observation.data()).reward, 4.0);
    EXPECT_EQ(observation[0x11], 4);
}
