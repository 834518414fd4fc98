// The environment's step: frames with held buttons, the observation, the
// reward and the episode end (see env.h).
#include "host/env.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <immintrin.h>

namespace {

constexpr int PICTURE_HEIGHT = 240, PICTURE_WIDTH = 256;
constexpr size_t RAM_SIZE = 0x800;

// Luminance of an RGB colour, as integers: (299 R + 587 G + 114 B + 500)
// / 1000, the ITU-R BT.601 weights rounded to the nearest whole number.
uint8_t luminance(const uint8_t *rgb) {
    return uint8_t((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

// Area averages are sums of (source pixel x weight) over in_h x in_w
// weight units; they are rounded to the nearest integer (halves up) by a
// multiplication: for x < 2^24 and d < 2^16, floor(x / d) equals
// (x * ceil(2^40 / d)) >> 40.
constexpr int ROUND_SHIFT = 40;

[[noreturn]] void refuse(const std::string &what) { throw std::invalid_argument(what); }

// 32 bytes, or 16 sums of weighted bytes, at a time (GCC vector types: two
// SSE registers where AVX2 is missing).
typedef uint8_t u8x32 __attribute__((vector_size(32)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));

// inout = max(inout, other), byte by byte; n is a multiple of 32.
void keep_max(uint8_t *inout, const uint8_t *other, size_t n) {
    for (size_t p = 0; p < n; p += 32) {
        u8x32 a, b;
        std::memcpy(&a, inout + p, 32);
        std::memcpy(&b, other + p, 32);
        a = a > b ? a : b;
        std::memcpy(inout + p, &a, 32);
    }
}

// out[p] = table[index[p] & 63], or the maximum of that and out[p]. The
// table lookup is four 16-byte shuffles, chosen by bits 4-5 of the index.
__attribute__((target("avx2"))) void luminance_avx2(const uint8_t *index, uint8_t *out, size_t n,
                                                    const uint8_t *table, bool maximum) {
    __m256i quarter[4];
    for (int q = 0; q < 4; q++)
        quarter[q] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * q)));
    const __m256i low_nibble = _mm256_set1_epi8(0x0F), three = _mm256_set1_epi8(3);
    const __m256i one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    for (size_t p = 0; p < n; p += 32) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(index + p));
        const __m256i low = _mm256_and_si256(k, low_nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(k, 4), three);
        const __m256i in[4] = {_mm256_setzero_si256(), _mm256_cmpeq_epi8(high, one),
                               _mm256_cmpeq_epi8(high, two), _mm256_cmpeq_epi8(high, three)};
        __m256i g = _mm256_shuffle_epi8(quarter[0], low);
        for (int q = 1; q < 4; q++)
            g = _mm256_blendv_epi8(g, _mm256_shuffle_epi8(quarter[q], low), in[q]);
        if (maximum)
            g = _mm256_max_epu8(g, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out + p)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + p), g);
    }
}

void luminance_plain(const uint8_t *index, uint8_t *out, size_t n, const uint8_t *table,
                     bool maximum) {
    for (size_t p = 0; p < n; p++) {
        const uint8_t g = table[index[p] & 0x3F];
        out[p] = maximum ? std::max(out[p], g) : g;
    }
}

} // namespace

void luminance_of_indices(const uint8_t *index, uint8_t *out, size_t n, const uint8_t *table,
                          bool maximum, bool vector) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const size_t head = vector && avx2 ? n / 32 * 32 : 0;
    if (head > 0) luminance_avx2(index, out, head, table, maximum);
    luminance_plain(index + head, out + head, n - head, table, maximum);
}

// --- variables and conditions ------------------------------------------------

int64_t RamVariable::read(const uint8_t *memory) const {
    int64_t value = 0;
    for (int i = 0; i < size; i++) {
        const int k = big_endian ? i : size - 1 - i; // most significant byte first
        const uint8_t byte = memory[uint16_t(address + k)];
        switch (encoding) {
        case Encoding::bcd:
            value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
            break;
        case Encoding::digits:
            value = value * 10 + (byte & 0x0F);
            break;
        default:
            value = value << 8 | byte;
            break;
        }
    }
    if (encoding == Encoding::signed_int && (value >> (8 * size - 1)) & 1)
        value -= int64_t(1) << (8 * size);
    return value;
}

bool DoneCondition::holds(int64_t x) const {
    switch (test) {
    case Test::equal:
        return x == value;
    case Test::not_equal:
        return x != value;
    case Test::less:
        return x < value;
    case Test::greater:
        return x > value;
    case Test::less_equal:
        return x <= value;
    case Test::greater_equal:
        return x >= value;
    case Test::unchanged:
        return false; // counted per step, not per frame
    }
    return false;
}

void EnvConfig::check() const {
    if (observation != Observation::ram) {
        if (height < 1 || height > PICTURE_HEIGHT || width < 1 || width > PICTURE_WIDTH)
            refuse("resize: the picture is 240 x 256 and can only shrink, to at least 1 x 1; not " +
                   std::to_string(height) + " x " + std::to_string(width));
    }
    if (frame_stack < 1 || frame_stack > max_frame_stack)
        refuse("frame_stack must be 1 to " + std::to_string(max_frame_stack) + ", not " +
               std::to_string(frame_stack));
    if (frameskip < 1 || frameskip > max_frameskip)
        refuse("frameskip must be 1 to " + std::to_string(max_frameskip) + ", not " +
               std::to_string(frameskip));
    if (!(repeat_action_probability >= 0 && repeat_action_probability <= 1))
        refuse("repeat_action_probability must lie in [0, 1], not " +
               std::to_string(repeat_action_probability));
    if (noop_max < 0 || noop_max > max_noop_max)
        refuse("noop_max must be 0 to " + std::to_string(max_noop_max) + ", not " +
               std::to_string(noop_max));
    if (max_episode_steps < 0)
        refuse("max_episode_steps must be 0 (no limit) or more, not " +
               std::to_string(max_episode_steps));
    for (const RamVariable &v : variables)
        if (v.size < 1 || v.size > 4) refuse("a variable's size must be 1 to 4 bytes");
    if (reward.size() != variables.size())
        refuse("reward: one coefficient per variable, " + std::to_string(variables.size()) +
               ", not " + std::to_string(reward.size()));
    for (double c : reward)
        if (!std::isfinite(c)) refuse("reward: coefficients must be finite numbers");
    for (const DoneCondition &d : done) {
        if (d.variable >= variables.size())
            refuse("done: condition on variable " + std::to_string(d.variable) + " of " +
                   std::to_string(variables.size()));
        if (d.test == DoneCondition::Test::unchanged && d.value < 1)
            refuse("done: 'unchanged' needs a number of steps of 1 or more");
    }
}

// --- construction --------------------------------------------------------------

namespace {

// Output j of an axis of `out` pixels covers source pixels [j in/out,
// (j+1) in/out). Measured in 1/out of a source pixel, source pixel s covers
// [s out, (s+1) out) and output j covers [j in, (j+1) in): every overlap is
// a whole number, and the weights of one output sum to `in`.
// Every output gets the same number of weights, `taps` (an interval of
// in/out pixels touches at most ceil(in/out) + 1 of them, and there are
// only `in`), so that the loops over them have a fixed length: the first
// ones are zero where an output near the end of the axis would reach past it.
template <typename Axis> Axis area_axis(int in, int out) {
    Axis axis;
    axis.taps = std::min((in + out - 1) / out + 1, in);
    for (int j = 0; j < out; j++) {
        const int lo = j * in, hi = (j + 1) * in;
        const int first = std::max(0, std::min(lo / out, in - axis.taps));
        axis.first.push_back(uint16_t(first));
        for (int s = first; s < first + axis.taps; s++)
            axis.weights.push_back(
                uint16_t(std::max(0, std::min(hi, (s + 1) * out) - std::max(lo, s * out))));
    }
    return axis;
}

} // namespace

EnvCore::EnvCore(NESUnit &u, EnvConfig config) : unit(u), cfg(std::move(config)) {
    cfg.check();
    if (cfg.observation == EnvConfig::Observation::ram) {
        frame_bytes = RAM_SIZE;
    } else {
        channels = cfg.observation == EnvConfig::Observation::rgb ? 3 : 1;
        frame_bytes = size_t(cfg.height) * size_t(cfg.width) * size_t(channels);
        full.resize(size_t(PICTURE_HEIGHT) * PICTURE_WIDTH * size_t(channels));
        pool.resize(full.size());
        rows = area_axis<Axis>(PICTURE_HEIGHT, cfg.height);
        columns = area_axis<Axis>(PICTURE_WIDTH, cfg.width);
        row_sums.resize(size_t(cfg.height) * PICTURE_WIDTH * size_t(channels));
    }
    for (int k = 0; k < 256; k++)
        gray[k] = luminance(&NES::NTSC_TO_RGB[(k & 0x3F) * 3]);
    stack.resize(observation_size());
    const double p = cfg.repeat_action_probability;
    sticky_threshold = uint64_t(std::llround(std::ldexp(p, 32)));
    last_values.assign(cfg.variables.size(), 0);
    unchanged_steps.assign(cfg.done.size(), 0);
    unit.setController(&unit.controller1, 0);
    set_start_from_unit();
    read_values(last_values);
}

void EnvCore::set_start_from_unit() {
    start.resize(unit.snapshot_size());
    unit.snapshot(start.data());
}

// --- stepping --------------------------------------------------------------------

void EnvCore::press(uint8_t buttons) {
    bool pressed[8];
    for (int i = 0; i < 8; i++)
        pressed[i] = (buttons >> i) & 1;
    unit.controller1.update_inputs(pressed);
}

// One frame with `buttons` held, or (sticky actions) the previous frame's.
void EnvCore::run_frame(uint8_t buttons) {
    if (sticky_threshold != 0 && random.next32() < sticky_threshold) buttons = held;
    held = buttons;
    press(buttons);
    unit.run_frames(1);
    frames_in_episode++;
}

bool EnvCore::frame_ends_episode() const {
    for (const DoneCondition &d : cfg.done)
        if (d.holds(cfg.variables[d.variable].read(unit.cpu->memory))) return true;
    return false;
}

void EnvCore::read_values(std::vector<int64_t> &out) const {
    for (size_t i = 0; i < cfg.variables.size(); i++)
        out[i] = cfg.variables[i].read(unit.cpu->memory);
}

void EnvCore::start_episode_values() {
    read_values(last_values);
    std::fill(unchanged_steps.begin(), unchanged_steps.end(), 0);
}

void EnvCore::reset(uint64_t seed, uint8_t *observation) {
    NESUnit::Stepping claim(unit, "reset");
    unit.restore(start.data(), start.size());
    unit.setController(&unit.controller1, 0);
    random.seed(seed);
    held = 0;
    frames_in_episode = 0;
    steps_in_episode = 0;
    const int noops = cfg.noop_max > 0 ? 1 + int(random.below(uint32_t(cfg.noop_max))) : 0;
    for (int i = 0; i < noops; i++)
        run_frame(0);
    start_episode_values();
    // The first observation fills the whole stack.
    newest = cfg.frame_stack - 1;
    uint8_t *frame = full.empty() ? stack.data() : full.data();
    capture(frame);
    push_observation(frame); // into slot 0
    for (int i = 1; i < cfg.frame_stack; i++)
        std::memcpy(&stack[size_t(i) * frame_bytes], stack.data(), frame_bytes);
    write_stack(observation);
}

StepResult EnvCore::step(uint32_t action, uint8_t *observation) {
    uint8_t buttons;
    if (cfg.actions.empty()) {
        if (action > 0xFF)
            throw std::invalid_argument("action: buttons are 8 bits, 0 to 255, not " +
                                        std::to_string(action));
        buttons = uint8_t(action);
    } else {
        if (action >= cfg.actions.size())
            throw std::invalid_argument("action must be 0 to " +
                                        std::to_string(cfg.actions.size() - 1) + ", not " +
                                        std::to_string(action));
        buttons = cfg.actions[action];
    }
    // Held to the end: a second thread stepping this environment is refused
    // before it touches anything.
    NESUnit::Stepping claim(unit, "step");
    StepResult result;
    const bool picture = !full.empty();
    const bool pooling = picture && cfg.max_pool && cfg.frameskip >= 2;
    int last = 0; // the step's last frame
    for (; last < cfg.frameskip; last++) {
        run_frame(buttons);
        if (pooling && last == cfg.frameskip - 2) capture(pool.data());
        if (frame_ends_episode()) {
            result.terminated = true;
            break;
        }
    }
    // Pooled only when the step ran all its frames: an episode cut short
    // shows its last frame alone.
    const bool pooled = pooling && last >= cfg.frameskip - 1;
    steps_in_episode++;

    // The reward: the declared variables' changes since the last step.
    for (size_t i = 0; i < cfg.variables.size(); i++) {
        const int64_t before = last_values[i];
        last_values[i] = cfg.variables[i].read(unit.cpu->memory);
        result.reward += cfg.reward[i] * double(last_values[i] - before);
        for (size_t k = 0; k < cfg.done.size(); k++) {
            const DoneCondition &d = cfg.done[k];
            if (d.test != DoneCondition::Test::unchanged || d.variable != i) continue;
            unchanged_steps[k] = last_values[i] == before ? unchanged_steps[k] + 1 : 0;
            if (unchanged_steps[k] >= d.value) result.terminated = true;
        }
    }
    result.truncated = !result.terminated && cfg.max_episode_steps > 0 &&
                       steps_in_episode >= cfg.max_episode_steps;

    // A RAM observation is read straight into its stack slot.
    uint8_t *frame =
        picture ? full.data() : &stack[size_t((newest + 1) % cfg.frame_stack) * frame_bytes];
    if (pooled) {
        frame = pool.data();
        capture_max(frame);
    } else {
        capture(frame);
    }
    push_observation(frame);
    write_stack(observation);
    return result;
}

void EnvCore::restore_state(const uint8_t *data, size_t size) {
    NESUnit::Stepping claim(unit, "restore_state");
    unit.restore(data, size);
    start_episode_values();
}

// --- observations --------------------------------------------------------------

// The picture (RGB, or the luminance of each pixel's colour index) or the
// RAM, full size.
void EnvCore::capture(uint8_t *out) const {
    switch (cfg.observation) {
    case EnvConfig::Observation::ram:
        std::memcpy(out, unit.cpu->memory, RAM_SIZE);
        break;
    case EnvConfig::Observation::rgb:
        std::memcpy(out, &unit.ppu->frame[0][0][0], sizeof unit.ppu->frame);
        break;
    case EnvConfig::Observation::grayscale:
        luminance_of_indices(&unit.ppu->frame_indices[0][0], out, sizeof unit.ppu->frame_indices,
                             gray, false);
        break;
    }
}

// The pixel-wise maximum of `inout` and the present picture.
void EnvCore::capture_max(uint8_t *inout) const {
    if (cfg.observation == EnvConfig::Observation::grayscale)
        luminance_of_indices(&unit.ppu->frame_indices[0][0], inout, sizeof unit.ppu->frame_indices,
                             gray, true);
    else
        keep_max(inout, &unit.ppu->frame[0][0][0], sizeof unit.ppu->frame);
}

namespace {

// The columns of one row of sums, `channels` interleaved, averaged into
// `out`: sum of (weight x row sum), plus a half, times the rounding scale.
template <int channels>
void shrink_row(const uint16_t *sums, const uint16_t *first, const uint16_t *weights, int taps,
                int width, uint32_t half, uint64_t scale, uint8_t *out) {
    for (int j = 0; j < width; j++, weights += taps) {
        const uint16_t *from = sums + size_t(first[j]) * channels;
        uint32_t total[channels];
        for (int ch = 0; ch < channels; ch++)
            total[ch] = half;
        for (int t = 0; t < taps; t++)
            for (int ch = 0; ch < channels; ch++)
                total[ch] += uint32_t(weights[t]) * from[t * channels + ch];
        for (int ch = 0; ch < channels; ch++)
            *out++ = uint8_t((total[ch] * scale) >> ROUND_SHIFT);
    }
}

} // namespace

// Exact area averaging: the rows first (sums stay below 2^16: at most 240
// weight units of 255), then the columns (below 2^24), then one rounding.
void EnvCore::shrink(const uint8_t *picture, uint8_t *out) {
    const size_t row_length = size_t(PICTURE_WIDTH) * size_t(channels); // a multiple of 16
    for (int i = 0; i < cfg.height; i++) {
        uint16_t *sums = &row_sums[size_t(i) * row_length];
        const uint16_t *weight = &rows.weights[size_t(i) * size_t(rows.taps)];
        const uint8_t *source = picture + size_t(rows.first[size_t(i)]) * row_length;
        for (int t = 0; t < rows.taps; t++, source += row_length) {
            const uint16_t w = weight[t];
            for (size_t c = 0; c < row_length; c += 16) {
                u8x16 bytes;
                u16x16 total;
                std::memcpy(&bytes, source + c, 16);
                if (t == 0) {
                    total = w * __builtin_convertvector(bytes, u16x16);
                } else {
                    std::memcpy(&total, sums + c, 32);
                    total += w * __builtin_convertvector(bytes, u16x16);
                }
                std::memcpy(sums + c, &total, 32);
            }
        }
    }
    const uint64_t units = uint64_t(PICTURE_HEIGHT) * PICTURE_WIDTH;
    const uint64_t scale = ((uint64_t(1) << ROUND_SHIFT) + units - 1) / units;
    const uint32_t half = uint32_t(units / 2);
    const size_t out_row = size_t(cfg.width) * size_t(channels);
    for (int i = 0; i < cfg.height; i++) {
        const uint16_t *sums = &row_sums[size_t(i) * row_length];
        uint8_t *row = out + size_t(i) * out_row;
        if (channels == 1)
            shrink_row<1>(sums, columns.first.data(), columns.weights.data(), columns.taps,
                          cfg.width, half, scale, row);
        else
            shrink_row<3>(sums, columns.first.data(), columns.weights.data(), columns.taps,
                          cfg.width, half, scale, row);
    }
}

// A full-size frame becomes the newest slot of the stack.
void EnvCore::push_observation(const uint8_t *full_frame) {
    newest = (newest + 1) % cfg.frame_stack;
    uint8_t *slot = &stack[size_t(newest) * frame_bytes];
    if (full.empty()) {
        if (full_frame != slot) std::memcpy(slot, full_frame, frame_bytes);
    } else if (cfg.height == PICTURE_HEIGHT && cfg.width == PICTURE_WIDTH) {
        std::memcpy(slot, full_frame, frame_bytes);
    } else {
        shrink(full_frame, slot);
    }
}

// The stack, the oldest frame first.
void EnvCore::write_stack(uint8_t *observation) const {
    for (int i = 0; i < cfg.frame_stack; i++) {
        const int slot = (newest + 1 + i) % cfg.frame_stack;
        std::memcpy(observation + size_t(i) * frame_bytes, &stack[size_t(slot) * frame_bytes],
                    frame_bytes);
    }
}
