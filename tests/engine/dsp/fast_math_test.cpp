// The control-rate replacements for libm, each against libm over the range the engine feeds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "engine/dsp/fast_math.h"

namespace ostrel_dsp {
namespace {

struct BoundCase {
    const char* name;
    std::function<double(double)> fast, exact;
    double lo, hi;
    /// Largest relative error allowed at x: a + b |x|.
    double a, b;
};

TEST(FastMath, WithinTheStatedRelativeErrorOfLibm) {
    const BoundCase cases[] = {
        // Pitches and filter positions in octaves (clamped to +-1000 by their callers).
        {"exp2", fast_exp2, [](double x) { return std::exp2(x); }, -1020.0, 1020.0, 4e-16, 0.0},
        {"exp2 near zero", fast_exp2, [](double x) { return std::exp2(x); }, -16.0, 16.0, 4e-16, 0.0},
        // Envelope and smoother steps: -dt / tau and similar.
        {"exp", fast_exp, [](double x) { return std::exp(x); }, -700.0, 700.0, 4e-16, 2e-16},
        {"exp small", fast_exp, [](double x) { return std::exp(x); }, -2.0, 2.0, 4e-16, 2e-16},
        // Integrator gains: f / fs held to [1e-6, 0.45].
        {"tan_pi", tan_pi, [](double r) { return std::tan(3.141592653589793 * r); }, 1e-9, 0.45, 2e-15, 0.0},
        {"tan_pi low", tan_pi, [](double r) { return std::tan(3.141592653589793 * r); }, 1e-7, 1e-3, 1e-15, 0.0},
    };
    std::mt19937_64 rng(7);
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_real_distribution<double> pick(c.lo, c.hi);
        double worst = 0.0;
        for (int i = 0; i <= 400000; ++i) {
            // An even grid including both ends, then random points between.
            const double x = i <= 200000 ? c.lo + (c.hi - c.lo) * i / 200000.0 : pick(rng);
            const double e = c.exact(x);
            const double err = std::fabs(c.fast(x) - e) / std::fabs(e);
            worst = std::max(worst, err / (c.a + c.b * std::fabs(x)));
            ASSERT_LE(err, c.a + c.b * std::fabs(x)) << "x = " << x;
        }
        RecordProperty(c.name, std::to_string(worst));
    }
}

TEST(FastMath, OutsideTheFastRangeTheyAreLibm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(fast_exp2(nan)));
    EXPECT_TRUE(std::isnan(fast_exp(nan)));
    EXPECT_TRUE(std::isnan(fast_round(nan)));
    EXPECT_EQ(fast_exp2(-1050.0), std::exp2(-1050.0));  // subnormal
    EXPECT_EQ(fast_exp2(2000.0), HUGE_VAL);
    EXPECT_EQ(fast_exp(-800.0), 0.0);
    EXPECT_EQ(fast_exp2(0.0), 1.0);
    EXPECT_EQ(tan_pi(0.0), 0.0);
    EXPECT_EQ(fast_exp2(10.0), 1024.0);
    EXPECT_EQ(fast_exp2(-1020.0), std::exp2(-1020.0));
}

TEST(FastMath, RoundIsLibmRoundExactly) {
    const double cases[] = {0.0,  0.5,  1.5,  2.5,   -0.5,  -1.5, 0.49999999999999994, -0.49999999999999994,
                            1e15 + 0.5, -1e15 - 0.5, 4503599627370495.5, 4503599627370496.0, 9e18, -9e18,
                            4294967295.4999, 4294967295.5, 1e300, -1e300};
    for (double x : cases) {
        EXPECT_EQ(fast_round(x), std::round(x)) << x;
        EXPECT_EQ(std::signbit(fast_round(x)), std::signbit(std::round(x))) << x;
    }
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> pick(-5e9, 5e9);
    for (int i = 0; i < 200000; ++i) {
        const double x = pick(rng);
        ASSERT_EQ(fast_round(x), std::round(x)) << x;
        const double half = std::floor(x) + 0.5;  // ties
        ASSERT_EQ(fast_round(half), std::round(half)) << half;
    }
}

}  // namespace
}  // namespace ostrel_dsp
