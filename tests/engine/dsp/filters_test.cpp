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

TEST(Saturation, ScaledGainsFollowTheRatio) {
    // The filters form their gains from the states directly: g max(S(0.15 w), 1/4) and
    // k S(fb / 12), the scale folded into the polynomials and the gain into the quotient. Both
    // must follow the ratio within float rounding for every finite input: near 0, around the
    // crossing of 1/4 and the knee, far beyond it and where w * w overflows.
    std::vector<float> ws;
    for (float w = 0.f; w < 64.f; w += 1.f / 1024.f) ws.push_back(w);
    for (float w = 64.f; w < 3e38f; w *= 1.01f) ws.push_back(w);
    for (const double c : {0.15, 1.0 / 12.0}) {
        const auto knee = float(SATURATION_KNEE / c);
        ws.insert(ws.end(), {knee, std::nextafter(knee, 0.f), std::nextafter(knee, 1e3f)});
    }
    ws.push_back(std::numeric_limits<float>::max());
    auto near = [](float got, double want) { return std::fabs(got - want) <= 2e-6 * want; };
    for (const float g : {1e-6f, 0.3f, 6.3f})
        for (const float v : ws)
            for (const float w : {v, -v}) {
                const double floored = double(g) * std::max(0.25, sat_ratio(0.15 * double(w)));
                const float f4 = floored_ratio_gain<INTEGRATOR_RATIO>(simd::splat(w), simd::splat(g))[0];
                const float f8 = floored_ratio_gain<INTEGRATOR_RATIO>(simd::splat8(w), simd::splat8(g))[5];
                ASSERT_TRUE(near(f4, floored)) << w << " g " << g << ": " << f4 << " against " << floored;
                ASSERT_EQ(f8, f4) << w;
                const double feedback = double(g) * sat_ratio(double(w) / 12.0);
                const float k4 = ratio_gain<FEEDBACK_RATIO>(simd::splat(w), simd::splat(g))[0];
                const float k8 = ratio_gain<FEEDBACK_RATIO>(simd::splat8(w), simd::splat8(g))[5];
                // Beyond about 1e39 the exact product is below the smallest normal float.
                if (feedback > 1e-37) {
                    ASSERT_TRUE(near(k4, feedback)) << w << " k " << g << ": " << k4 << " against " << feedback;
                }
                ASSERT_TRUE(std::isfinite(k4)) << w;
                ASSERT_EQ(k8, k4) << w;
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

/// The two filter steps in double precision as first solved: the linear 2x2 system of each
/// sample with a1 = 1 + g1, a2 = 1 + g2 (high-pass) and through the first integrator's
/// output u (low-pass).
struct ReferencePair {
    struct State {
        double s1 = 0, s2 = 0, w1 = 0, w2 = 0, fb = 0;
    } hp, lp;
    static double floored(double w) { return std::max(sat_ratio(0.15 * w), 0.25); }
    double step(double x, double g, double k) {
        State& h = hp;
        double g2 = floored(h.w2) * g, g1 = floored(h.w1) * g, gk = sat_ratio(h.fb / 12.0) * k;
        const double a1 = 1 + g1, a2 = 1 + g2;
        const double yh = (x - h.s1 - a1 * h.s2) / (a1 * a2 + g2 - g1 * gk);
        const double v = a2 * yh + h.s2;
        h.s1 = 2 * (x - v) - h.s1;
        h.s2 = 2 * (v - yh) - h.s2;
        h.w1 = v - gk * yh;
        h.w2 = yh;
        h.fb = k * yh;
        State& l = lp;
        gk = sat_ratio(l.fb / 12.0) * k;
        g2 = floored(l.w2) * g;
        g1 = floored(yh - l.w1) * g;
        const double b2 = 1 + g2, gkg2 = gk + g2;
        const double u = (l.s2 * gkg2 + (g1 * yh + l.s1) * b2) / ((1 + g1 + g2) * b2 - gkg2 * g2);
        const double y = (g2 * u + l.s2) / b2;
        l.s1 = 2 * (u - gk * y) - l.s1;
        l.s2 = 2 * y - l.s2;
        l.w1 = u;
        l.w2 = u - y;
        l.fb = k * y;
        return y;
    }
};

TEST(DiodeRing, StepsFollowTheDoublePrecisionSolve) {
    // Loud noise and a sine growing to +-15 through high-pass then low-pass, in the saturating
    // region: the float steps stay within rounding of the double solve (a wrong term in either
    // solution is some 20 dB or more off). Settings where the resonant loop turns chaotic
    // (about g 1.5 with k from 2.5) amplify any rounding and are left out.
    struct Case {
        double g, k;
    };
    for (const Case c : {Case{0.01, 1.5857865}, Case{0.01, 2.7892788}, Case{0.1, 2.5}, Case{0.5, 2.7892788},
                         Case{1.5, 2.0}, Case{6.3, 2.7892788}}) {
        DiodeRingState hp, lp;
        ReferencePair ref;
        const auto g = simd::splat(float(c.g)), k = simd::splat(float(c.k));
        double err = 0, energy = 0;
        uint32_t r = 12345;
        for (int i = 0; i < 200000; ++i) {
            r = r * 1664525u + 1013904223u;
            const float amp = float(i / 20000) * 1.5f;
            const float x = amp * (float(r >> 8) / 16777216.f - 0.5f) + amp * std::sin(float(i) * 0.01f);
            const float y = diode_lowpass(lp, diode_highpass(hp, simd::splat(x), g, k), g, k)[0];
            const double want = ref.step(x, double(g[0]), double(k[0]));
            err += (y - want) * (y - want);
            energy += want * want;
        }
        EXPECT_LT(10 * std::log10(err / energy), -100.0) << "g " << c.g << " k " << c.k;
    }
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
