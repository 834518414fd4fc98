// What comes out of the speaker: each channel is programmed to a known period,
// the sample blocks are collected the way the host takes them, and the
// spectrum must peak at the frequency the console's formulas give, with the
// amplitude the mixer gives. The last tests run 6502 programs that set the
// registers through the CPU bus and take the blocks through the unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <set>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "harness.h"

namespace {

constexpr double CPU_CLOCK = 1789773.0;
constexpr double SAMPLE_RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;

// --- spectrum ----------------------------------------------------------------

using Complex = std::complex<double>;

void fft(std::vector<Complex> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        Complex w_len = std::polar(1.0, -2 * PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            Complex w = 1;
            for (size_t k = 0; k < len / 2; k++) {
                Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

// A block of samples with its mean removed and a Hann window applied.
struct Signal {
    std::vector<double> x; // windowed, mean removed
    double window_sum = 0;

    explicit Signal(const std::vector<int16_t> &samples) {
        size_t n = 1;
        while (n * 2 <= samples.size())
            n *= 2;
        double mean = 0;
        for (size_t i = 0; i < n; i++)
            mean += samples[i];
        mean /= double(n);
        x.resize(n);
        for (size_t i = 0; i < n; i++) {
            double w = 0.5 - 0.5 * std::cos(2 * PI * double(i) / double(n));
            window_sum += w;
            x[i] = (samples[i] - mean) * w;
        }
    }
    double bin_width() const { return SAMPLE_RATE / double(x.size()); }

    // Amplitude of the sinusoid at `freq` (a direct evaluation of the
    // transform at that frequency, scaled by the window).
    double amplitude(double freq) const {
        Complex sum = 0;
        Complex step = std::polar(1.0, -2 * PI * freq / SAMPLE_RATE), w = 1;
        for (double v : x) {
            sum += v * w;
            w *= step;
        }
        return 2 * std::abs(sum) / window_sum;
    }

    std::vector<double> power() const {
        std::vector<Complex> a(x.begin(), x.end());
        fft(a);
        std::vector<double> p(x.size() / 2);
        for (size_t k = 0; k < p.size(); k++)
            p[k] = std::norm(a[k]);
        return p;
    }

    // The strongest frequency: the largest bin, refined to a hundredth of a
    // bin around it.
    double dominant() const {
        std::vector<double> p = power();
        size_t best = 1;
        for (size_t k = 2; k < p.size(); k++)
            if (p[k] > p[best]) best = k;
        double f_best = double(best) * bin_width(), a_best = 0;
        for (int i = -100; i <= 100; i++) {
            double f = (double(best) + i / 100.0) * bin_width();
            double a = amplitude(f);
            if (a > a_best) a_best = a, f_best = f;
        }
        return f_best;
    }
};

// --- an APU on its own ------------------------------------------------------

struct Rig : harness::ApuRig {

    // Steps until `blocks` blocks have been taken as the host takes them; the
    // all-zero block handed over with the very first sample is left out.
    std::vector<int16_t> record(int blocks) {
        std::vector<int16_t> out;
        int16_t block[NES::BUFFER_LEN];
        int taken = 0;
        while (taken < blocks + 1) {
            apu->cycle();
            if (apu->take_output(block)) {
                if (taken++ > 0) out.insert(out.end(), block, block + NES::BUFFER_LEN);
            }
        }
        return out;
    }
};

std::set<int16_t> values_of(const std::vector<int16_t> &samples) {
    return std::set<int16_t>(samples.begin(), samples.end());
}

// Mixer weights x 32767, truncated toward zero.
constexpr int PULSE_15 = 3696;    // 0.00752 x 15
constexpr int TRIANGLE_15 = 4182; // 0.00851 x 15
constexpr int NOISE_15 = 2428;    // 0.00494 x 15

} // namespace

TEST(ApuSound, PulseNotesSoundAtClockOverSixteenTimesPeriodPlusOne) {
    struct Case {
        bool second;
        uint16_t period;
    };
    for (Case c : {Case{false, 0x0FD}, Case{true, 0x0FD}, Case{false, 0x06A}, Case{true, 0x3F8}}) {
        Rig r;
        uint16_t base = c.second ? 0x4004 : 0x4000;
        r.write(0x4015, c.second ? 0x02 : 0x01);
        r.write(base, 0xBF); // duty 2 (half), length halted, constant volume 15
        r.write(base + 2, uint8_t(c.period & 0xFF));
        r.write(base + 3, uint8_t(c.period >> 8));
        std::vector<int16_t> samples = r.record(16);
        const double expected = CPU_CLOCK / (16.0 * (c.period + 1));
        SCOPED_TRACE(testing::Message() << "pulse " << (c.second ? 2 : 1) << " period " << c.period
                                        << ", " << expected << " Hz");

        EXPECT_EQ(values_of(samples), (std::set<int16_t>{-PULSE_15, PULSE_15}));
        Signal s(samples);
        double f = s.dominant();
        EXPECT_NEAR(f, expected, expected * 0.001);
        // A square wave of height A has a fundamental of 4A / pi.
        EXPECT_NEAR(s.amplitude(f), 4 * PULSE_15 / PI, 4 * PULSE_15 / PI * 0.03);
    }
}

TEST(ApuSound, PulseDutyShapesTheHarmonics) {
    // A pulse of duty d and height A: harmonic n has amplitude
    // (4A / (n pi)) |sin(n pi d)|.
    const double duties[4] = {0.125, 0.25, 0.5, 0.75};
    const uint16_t period = 0x17F; // 291.3 Hz
    const double f = CPU_CLOCK / (16.0 * (period + 1));
    for (int d = 0; d < 4; d++) {
        Rig r;
        r.write(0x4015, 0x01);
        r.write(0x4000, uint8_t((d << 6) | 0x3F));
        r.write(0x4002, uint8_t(period & 0xFF));
        r.write(0x4003, uint8_t(period >> 8));
        Signal s(r.record(16));
        for (int n = 1; n <= 3; n++) {
            double want = 4 * PULSE_15 / (n * PI) * std::fabs(std::sin(n * PI * duties[d]));
            EXPECT_NEAR(s.amplitude(n * f), want, 4 * PULSE_15 / PI * 0.03)
                << "duty " << d << " harmonic " << n;
        }
    }
}

TEST(ApuSound, TriangleNotesSoundAtClockOverThirtyTwoTimesPeriodPlusOne) {
    for (uint16_t period : {0x07E, 0x0A0, 0x1C5}) {
        Rig r;
        r.write(0x4015, 0x04);
        r.write(0x4008, 0xFF); // linear counter held at 127, length halted
        r.write(0x400A, uint8_t(period & 0xFF));
        r.write(0x400B, uint8_t(period >> 8));
        std::vector<int16_t> samples = r.record(16);
        const double expected = CPU_CLOCK / (32.0 * (period + 1));
        SCOPED_TRACE(testing::Message() << "period " << period << ", " << expected << " Hz");

        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), TRIANGLE_15);
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -TRIANGLE_15);
        Signal s(samples);
        double f = s.dominant();
        EXPECT_NEAR(f, expected, expected * 0.001);
        // The fundamental of the 32-step sequence 15..0, 0..15 (each level
        // (n - 7.5) x 2 through the mixer weight).
        Complex sum = 0;
        for (int j = 0; j < 32; j++) {
            int level = j < 16 ? 15 - j : j - 16;
            sum += (level - 7.5) * 2 * 0.00851 * 32767 * std::polar(1.0, -2 * PI * j / 32);
        }
        const double fundamental = 2 * std::abs(sum) / 32; // 3610: 16 / 15 of 8 x 4182.7 / pi^2
        EXPECT_NEAR(s.amplitude(f), fundamental, fundamental * 0.03);
    }
}

TEST(ApuSound, ShortNoiseRepeatsEveryNinetyThreeShifts) {
    // Mode 1 repeats its 93-step sequence, so all of its sound lies on the
    // harmonics of clock / (93 x period); mode 0 (32767 steps) spreads it out.
    const int period = 202; // index 8, in CPU cycles per shift
    const double f0 = CPU_CLOCK / (93.0 * period);
    for (uint8_t mode : {0x80, 0x00}) {
        Rig r;
        r.write(0x4015, 0x08);
        r.write(0x400C, 0x3F); // length halted, constant volume 15
        r.write(0x400E, uint8_t(mode | 8));
        r.write(0x400F, 0x00);
        std::vector<int16_t> samples = r.record(16);
        EXPECT_EQ(values_of(samples), (std::set<int16_t>{0, NOISE_15}));

        Signal s(samples);
        std::vector<double> p = s.power();
        double total = 0, on_harmonics = 0;
        for (size_t k = 1; k < p.size(); k++) {
            double f = double(k) * s.bin_width();
            double n = std::round(f / f0);
            total += p[k];
            if (n >= 1 && std::fabs(f - n * f0) <= 1.5 * s.bin_width()) on_harmonics += p[k];
        }
        double share = on_harmonics / total;
        if (mode) {
            EXPECT_GT(share, 0.85) << "short mode";
            double f = s.dominant();
            double n = std::round(f / f0);
            EXPECT_GE(n, 1);
            EXPECT_NEAR(f, n * f0, f * 0.001) << "strongest line is harmonic " << n;
        } else {
            EXPECT_LT(share, 0.3) << "long mode";
        }
    }
}

TEST(ApuSound, LoopedDmcByteSoundsAtItsBitRateOverEight) {
    // Bytes of $0F: four steps up by 2, four steps down: a triangle of eight
    // level units, one period per byte (8 x rate CPU cycles).
    const int rates[3] = {428, 214, 160}; // indices 0, 7, 9
    const uint8_t indices[3] = {0, 7, 9};
    for (int i = 0; i < 3; i++) {
        Rig r;
        for (int b = 0; b < 17; b++)
            r.cpu->memory[0xC000 + b] = 0x0F;
        r.write(0x4010, uint8_t(0x40 | indices[i]));
        r.write(0x4011, 64);
        r.write(0x4012, 0x00);
        r.write(0x4013, 0x01);
        r.write(0x4015, 0x10);
        std::vector<int16_t> samples = r.record(16);
        const double expected = CPU_CLOCK / (8.0 * rates[i]);
        SCOPED_TRACE(testing::Message() << "rate " << rates[i] << ", " << expected << " Hz");

        // Levels 64 to 72: 0 to 0.00335 x 16 x 32767.
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);
        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 1756);
        Signal s(samples);
        EXPECT_NEAR(s.dominant(), expected, expected * 0.001);
    }
}

// ---------------------------------------------------------------------------
// Through the whole console: a program sets the registers, the unit steps
// the APU against the CPU and the host takes the blocks.

namespace {

std::vector<int16_t> unit_audio(NESUnit &unit, int blocks) {
    std::vector<int16_t> out;
    int16_t block[NES::BUFFER_LEN];
    // A frame is shorter than a block, so asking once per frame takes every
    // block. The first block taken may hold the time before the program ran.
    bool first = true;
    for (int frame = 0; frame < 60 * 10 && int(out.size()) < blocks * NES::BUFFER_LEN; frame++) {
        unit.runFrame();
        if (unit.getAudio(block)) {
            if (!first) out.insert(out.end(), block, block + NES::BUFFER_LEN);
            first = false;
        }
    }
    return out;
}

} // namespace

TEST(ApuCartridge, PulseProgramPlaysItsNote) {
    auto unit = harness::load("apu_pulse");
    ASSERT_TRUE(harness::run_until_done(*unit));
    // $4015 read back: all four counters loaded, then only pulse 1 left on.
    EXPECT_EQ(unit->cpu->memory[harness::RESULT], 0x0F);
    EXPECT_EQ(unit->cpu->memory[harness::RESULT + 1], 0x01);

    std::vector<int16_t> samples = unit_audio(*unit, 16);
    ASSERT_EQ(samples.size(), size_t(16 * NES::BUFFER_LEN));
    EXPECT_EQ(values_of(samples), (std::set<int16_t>{-PULSE_15, PULSE_15}));
    Signal s(samples);
    const double expected = CPU_CLOCK / (16.0 * (0x0FD + 1)); // 440.4 Hz
    EXPECT_NEAR(s.dominant(), expected, expected * 0.001);
}

TEST(ApuCartridge, TriangleProgramPlaysItsNote) {
    auto unit = harness::load("apu_triangle");
    ASSERT_TRUE(harness::run_until_done(*unit));
    std::vector<int16_t> samples = unit_audio(*unit, 16);
    ASSERT_EQ(samples.size(), size_t(16 * NES::BUFFER_LEN));
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), TRIANGLE_15);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -TRIANGLE_15);
    Signal s(samples);
    const double expected = CPU_CLOCK / (32.0 * (0x0A0 + 1)); // 347.4 Hz
    EXPECT_NEAR(s.dominant(), expected, expected * 0.001);
}

TEST(ApuCartridge, DmcProgramTakesOneInterruptThenLoopsItsSample) {
    auto unit = harness::load("apu_dmc");
    ASSERT_TRUE(harness::run_until_done(*unit));
    EXPECT_EQ(unit->cpu->memory[harness::RESULT], 1) << "interrupts taken for a one-byte sample";
    std::vector<int16_t> samples = unit_audio(*unit, 16);
    ASSERT_EQ(samples.size(), size_t(16 * NES::BUFFER_LEN));
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 1756);
    Signal s(samples);
    const double expected = CPU_CLOCK / (8.0 * 428);
    EXPECT_NEAR(s.dominant(), expected, expected * 0.001);
}
