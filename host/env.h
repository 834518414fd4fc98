// The per-step work of a learning environment over one unit: buttons held
// for a number of frames (with sticky actions), the observation (picture,
// grayscale or RAM; max-pooled over the last two frames, shrunk by area
// averaging, stacked), and rewards and episode ends read from the CPU's
// memory every frame. No Python and no allocation per step: a host (the
// Python environment, or a pool of environments on threads) hands in the
// action and a buffer for the observation.
//
// Randomness (sticky actions, no-op starts) comes from a splitmix64
// generator that the host seeds at every reset, so that the same seed and
// the same actions give the same episode wherever the environment runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/unit.h"

// splitmix64: a 64-bit counter passed through a mixing function.
class SplitMix64 {
  public:
    void seed(uint64_t value) { state = value; }
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The high half: the better-mixed bits.
    uint32_t next32() { return uint32_t(next() >> 32); }
    // 0..n-1, as floor(next32() * n / 2^32).
    uint32_t below(uint32_t n) { return uint32_t((uint64_t(next32()) * n) >> 32); }

  private:
    uint64_t state = 0;
};

// A named number in the CPU address space, as a game keeps its score, its
// timer or its lives.
struct RamVariable {
    enum class Encoding : uint8_t {
        unsigned_int, // binary, 0 .. 2^(8 size) - 1
        signed_int,   // two's complement
        bcd,          // packed BCD: two decimal digits a byte, the high nibble first
        digits,       // one decimal digit a byte (0-9 in the low nibble)
    };
    uint16_t address = 0;
    uint8_t size = 1;        // bytes, 1-4
    bool big_endian = false; // the first byte holds the most significant part
    Encoding encoding = Encoding::unsigned_int;

    int64_t read(const uint8_t *memory) const;
};

// An episode end: a variable compared with a value after every frame, or a
// variable that has not changed for `value` steps.
struct DoneCondition {
    enum class Test : uint8_t {
        equal,
        not_equal,
        less,
        greater,
        less_equal,
        greater_equal,
        unchanged, // `value` steps without a change
    };
    uint32_t variable = 0; // index into EnvConfig::variables
    Test test = Test::equal;
    int64_t value = 0;

    bool holds(int64_t x) const;
};

struct EnvConfig {
    enum class Observation : uint8_t { rgb, grayscale, ram };
    Observation observation = Observation::rgb;
    int height = 240, width = 256; // of picture observations; smaller ones are area averages
    int frame_stack = 1;           // observations stacked, the oldest first
    int frameskip = 4;             // frames each action is held for
    bool max_pool = true;          // picture: the pixel-wise maximum of a step's last two frames
    double repeat_action_probability = 0; // per frame: the previous frame's buttons instead
    int noop_max = 0;                     // reset: 1..noop_max frames without buttons (0: none)
    int64_t max_episode_steps = 0;        // truncation after this many steps (0: never)
    std::vector<uint8_t> actions; // discrete actions' buttons; empty: an action is the buttons
    std::vector<RamVariable> variables;
    std::vector<double> reward; // per variable: the coefficient of its change
    std::vector<DoneCondition> done;

    // The largest settings: the frame stack's slots are kept for every
    // step, a step's frames and a reset's no-op frames run without a
    // check for signals. The Python environment checks its arguments
    // against these (vexilor._core.ENV_LIMITS).
    static constexpr int max_frame_stack = 64;
    static constexpr int max_frameskip = 1000;
    static constexpr int max_noop_max = 100000;

    // std::invalid_argument naming the field and the reason.
    void check() const;
};

// out[p] = table[index[p] & 63] for n bytes, or the maximum of that and
// out[p]; `vector` allows the AVX2 form where the processor has it (both
// give the same bytes).
void luminance_of_indices(const uint8_t *index, uint8_t *out, size_t n, const uint8_t *table,
                          bool maximum, bool vector = true);

struct StepResult {
    double reward = 0;
    bool terminated = false; // a done condition held
    bool truncated = false;  // the step limit was reached
};

class EnvCore {
  public:
    // The unit's present state becomes the start state; the unit must
    // outlive the environment. Its controller 1 is the environment's.
    EnvCore(NESUnit &unit, EnvConfig config);

    const EnvConfig &config() const { return cfg; }
    // Bytes of one observation (the whole stack).
    size_t observation_size() const { return frame_bytes * size_t(cfg.frame_stack); }
    size_t frame_size() const { return frame_bytes; }

    // Restores the start state, seeds the generator, runs the no-op frames
    // and writes the first observation (every stack slot the same picture).
    void reset(uint64_t seed, uint8_t *observation);
    // Buttons: bit i is button i in the order A, B, Select, Start, Up, Down,
    // Left, Right. `action` indexes the action set, or is the buttons when
    // there is none. Refuses (std::invalid_argument) an action outside them.
    StepResult step(uint32_t action, uint8_t *observation);

    // The declared variables as read after the last reset or step.
    const std::vector<int64_t> &values() const { return last_values; }
    int64_t episode_frames() const { return frames_in_episode; }
    int64_t episode_steps() const { return steps_in_episode; }

    // A state of the unit becomes the present one: the reward counts changes
    // from there on and the done counters start again. The observation stack
    // and the step count stay.
    void restore_state(const uint8_t *data, size_t size);
    // The start state, and taking a new one from the unit's present state.
    const std::vector<uint8_t> &start_state() const { return start; }
    void set_start_from_unit();

  private:
    NESUnit &unit;
    EnvConfig cfg;
    std::vector<uint8_t> start;
    SplitMix64 random;
    uint64_t sticky_threshold = 0; // a draw below it repeats the previous buttons
    uint8_t held = 0;              // buttons of the previous frame
    int64_t frames_in_episode = 0;
    int64_t steps_in_episode = 0;
    std::vector<int64_t> last_values;
    std::vector<int64_t> unchanged_steps; // per done condition of the "unchanged" kind

    // Observations: one frame's bytes, the ring of stacked frames and where
    // its newest one is, and full-size work buffers for the pooling.
    size_t frame_bytes = 0;
    std::vector<uint8_t> stack;
    int newest = 0;
    std::vector<uint8_t> full, pool;
    uint8_t gray[256] = {};            // luminance of each colour index
    struct Axis {                      // area averaging along one axis
        int taps = 0;                  // source pixels weighed for each output
        std::vector<uint16_t> first;   // per output: its first source pixel
        std::vector<uint16_t> weights; // per output: `taps` weights, summing to the input size
    };
    Axis rows, columns;
    int channels = 1;
    std::vector<uint16_t> row_sums; // the rows averaged: height x 256 x channels

    void press(uint8_t buttons);
    void run_frame(uint8_t buttons);
    bool frame_ends_episode() const;
    void read_values(std::vector<int64_t> &out) const;
    void start_episode_values();
    void capture(uint8_t *out) const;
    void capture_max(uint8_t *inout) const;
    void shrink(const uint8_t *picture, uint8_t *out);
    void push_observation(const uint8_t *full_frame);
    void write_stack(uint8_t *observation) const;
};
