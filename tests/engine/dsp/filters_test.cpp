// The voice filters, the saturation ratio and the noise seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <numbers>

#include "engine/dsp/avalanche_noise.h"
#include "engine/dsp/diode_ring.h"
#include "engine/dsp/one_pole.h"
#include "engine/dsp/saturation.h"

namespace ostrel_dsp {
namespace {

// Checks the saturation curve, the diode ring filters, the one-pole filter and the noise source
// against closed formulas or measured energies. The scalar and SIMD forms of the saturation ratio
// are held against each other, since the filters work on SIMD lanes. Filter gains are measured by
// feeding a sine sample by sample through a step function that carries its state along, and
// comparing output with input energy once the start-up has died away. The coefficients come from
// integrator_gain and resonance_feedback, whose limits have tests of their own.
TEST(Saturation, RatioFollowsTanh) {
    for (double v = -6; v <= 6; v += 0.01) {
        // The limit of tanh(v) / v at 0 is 1, while the division itself would give NaN.
        const double exact = v == 0 ? 1.0 : std::tanh(v) / v;
        ASSERT_NEAR(sat_ratio(v), exact, 2e-3) << v;  // the Pade form is within 0.2 % of tanh
        ASSERT_NEAR(sat_ratio(simd::splat(float(v)))[0], sat_ratio(v), 1e-6) << v;
    }
    EXPECT_EQ(tanh_pade(10.0), 1.0);
    EXPECT_EQ(tanh_pade(-10.0), -1.0);
    // The square of 1e30 overflows a float, and an infinity divided by an infinity would be NaN.
    EXPECT_TRUE(std::isfinite(sat_ratio(simd::splat(1e30f))[0]));
}

TEST(Saturation, FlooredRatioIsTheRatioHeldAtAQuarter) {
    // The filters' gains use max(tanh(v)/v, 1/4) without the branch beyond the knee; it must
    // give the same floats for every finite v: around the crossing of 1/4 and the knee, far
    // beyond it, and where v * v overflows.
    std::vector<float> vs;
    for (float v = 0.f; v < 8.f; v += 1.f / 4096.f) vs.push_back(v);
    // Steps of 1 % reach the top of the float range quickly; the last value tested stays below
    // 3e38, so v and -v are finite.
    for (float v = 8.f; v < 3e38f; v *= 1.01f) vs.push_back(v);
    vs.insert(vs.end(), {SATURATION_KNEE, std::nextafter(SATURATION_KNEE, 0.f), std::nextafter(SATURATION_KNEE, 9.f),
                         std::numeric_limits<float>::max()});
    for (const float v : vs)
        for (const float x : {v, -v}) {
            const float expected = simd::max(simd::splat(0.25f), sat_ratio(simd::splat(x)))[0];
            ASSERT_EQ(sat_ratio_floored(simd::splat(x))[0], expected) << x;
            // Lane 5 lies in the upper half of the eight lanes, so the wide form is checked beyond
            // its first four.
            ASSERT_EQ(sat_ratio_floored(simd::splat8(x))[5], expected) << x;
        }
}

/// Steady-state gain in dB of a filter step at small signal (linear region).
template <typename Step>
double sine_gain_db(Step step, double f_over_fs) {
    DiodeRingState st;
    const int n = 40000;
    double in_e = 0, out_e = 0;
    for (int i = 0; i < n; ++i) {
        // At 1e-3 tanh(v) / v differs from 1 by about v^2 / 3 = 3e-7, so the filter acts as a
        // linear one.
        const float x = 1e-3f * float(std::sin(2 * std::numbers::pi * f_over_fs * i));
        const float y = step(st, simd::splat(x))[0];
        // The first half lets the start-up transient decay; counting it would bias the
        // steady-state gain.
        if (i >= n / 2) {
            in_e += double(x) * x;
            out_e += double(y) * y;
        }
    }
    return 10 * std::log10(out_e / in_e);
}

struct FilterCase {
    bool low_pass;
    double probe_over_cutoff;
    double expect_db, tol_db;
    const char* why;
};

class DiodeRingResponse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DiodeRingResponse, ButterworthAtResoZero) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const double fs = 96000, fc = 2000;
    const auto g = simd::splat(float(integrator_gain(fc, fs)));
    const auto k = simd::splat(float(resonance_feedback(0.0, c.low_pass ? LOW_PASS_Q_MAX : HIGH_PASS_Q_MAX)));
    auto step = [&](DiodeRingState& st, simd::F32x4 x) {
        return c.low_pass ? diode_lowpass(st, x, g, k) : diode_highpass(st, x, g, k);
    };
    // The tangent in the gain warps frequencies: two octaves up, tan(pi / 12) / tan(pi / 48) =
    // 4.09 instead of 4, which gives about -24.5 dB and stays within the 0.6 dB tolerance.
    EXPECT_NEAR(sine_gain_db(step, fc * c.probe_over_cutoff / fs), c.expect_db, c.tol_db);
}

// Small-signal: a 2-pole Butterworth, -3.01 dB at the corner, 12 dB per octave beyond.
INSTANTIATE_TEST_SUITE_P(Cases, DiodeRingResponse, ::testing::Values(
    FilterCase{true, 1.0, -3.01, 0.1, "low-pass corner"},
    FilterCase{true, 0.05, 0.0, 0.05, "low-pass passband"},
    FilterCase{true, 4.0, -24.1, 0.6, "low-pass two octaves up"},
    FilterCase{false, 1.0, -3.01, 0.1, "high-pass corner"},
    FilterCase{false, 8.0, 0.0, 0.1, "high-pass passband"},
    FilterCase{false, 0.25, -24.1, 0.6, "high-pass two octaves down"}));

TEST(DiodeRing, ResonanceQAtReso) {
    // k = 3 - 1/Q: Reso 1 gives the maximum Q of each filter, Reso 0 gives sqrt(0.5).
    EXPECT_NEAR(1.0 / (3.0 - resonance_feedback(1.0, LOW_PASS_Q_MAX)), 4.745516424600006, 1e-9);
    EXPECT_NEAR(1.0 / (3.0 - resonance_feedback(1.0, HIGH_PASS_Q_MAX)), 3.7043124362790016, 1e-9);
    EXPECT_NEAR(resonance_feedback(0.0, LOW_PASS_Q_MAX), 1.5857865, 1e-7);
    // Reso above 1 is held at 1; as k nears 3 the Q grows without bound.
    EXPECT_NEAR(resonance_feedback(7.0, LOW_PASS_Q_MAX), resonance_feedback(1.0, LOW_PASS_Q_MAX), 0);
}

TEST(DiodeRing, IntegratorGainHeldAtTheLimit) {
    // The tangent goes to infinity at fs / 2, so f / fs is held at 0.45 or below, and at 1e-6 or
    // above so that the gain stays positive.
    EXPECT_NEAR(integrator_gain(1e9, 96000), std::tan(std::numbers::pi * 0.45), 1e-12);
    EXPECT_NEAR(integrator_gain(0.0, 96000), std::tan(std::numbers::pi * 1e-6), 1e-15);
}

TEST(DiodeRing, LoudResonantInputStaysBounded) {
    DiodeRingState st;
    const auto g = simd::splat(float(integrator_gain(500, 96000)));
    const auto k = simd::splat(float(resonance_feedback(1.0, LOW_PASS_Q_MAX)));
    double peak = 0;
    for (int i = 0; i < 96000; ++i) {
        // The sign flips every 96 samples, so a period is 192 samples or 500 Hz: right on the
        // corner, at full resonance.
        const float x = (i / 96) % 2 ? 20.f : -20.f;  // +-20 square at 500 Hz
        peak = std::max(peak, double(std::fabs(diode_lowpass(st, simd::splat(x), g, k)[0])));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 200.0);
}

TEST(OnePole, GainIsClampedAndCornerIsThreeDb) {
    EXPECT_NEAR(one_pole_gain(1e9, 48000), one_pole_gain(0.45 * 48000, 48000), 0);
    EXPECT_EQ(one_pole_gain(0, 48000), 1e-5);
    const double g = one_pole_gain(1000, 48000);
    double s = 0, e_in = 0, e_out = 0;
    for (int i = 0; i < 48000; ++i) {
        const double x = std::sin(2 * std::numbers::pi * 1000 * i / 48000.0);
        const double y = one_pole_step(g, s, x);
        if (i > 24000) {
            e_in += x * x;
            e_out += y * y;
        }
    }
    EXPECT_NEAR(10 * std::log10(e_out / e_in), -3.01, 0.02);
}

TEST(AvalancheNoise, SeedsDifferPerGenerator) {
    const auto a = AvalancheNoise::next();
    const auto b = AvalancheNoise::next();
    EXPECT_NE(a.seed(), b.seed());
    // A xorshift generator started at zero would stay at zero.
    EXPECT_NE(a.seed(), 0u);
    // Consecutive seeds differ by the golden-ratio increment.
    EXPECT_EQ(b.seed() - a.seed(), 0x9e3779b97f4a7c15ULL);
}

TEST(AvalancheNoise, DrawsAreUniform) {
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    double sum = 0, sum2 = 0, lo = 1, hi = -1;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double v = xorshift_bipolar(x);
        sum += v;
        sum2 += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    // With a mean near 0, the mean square is the variance: 2^2 / 12 = 1/3.
    EXPECT_NEAR(sum2 / n, 1.0 / 3.0, 0.01);  // variance of U(-1, 1)
    EXPECT_GE(lo, -1.0);
    EXPECT_LT(hi, 1.0);
}

}  // namespace
}  // namespace ostrel_dsp
