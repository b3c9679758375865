// The committed band-limiting taps and the two FIR kernels that use them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/dsp/band_fir.h"

namespace ostrel_dsp {
namespace {

double response_db(double f_over_fs) {
    std::complex<double> h = 0;
    for (unsigned i = 0; i < BAND_FIR_TAP_COUNT; ++i)
        h += double(BAND_FIR_TAPS[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f_over_fs * i);
    return 20.0 * std::log10(std::abs(h));
}

TEST(BandFirTaps, MeetTheResponse) {
    double dc = 0;
    for (float t : BAND_FIR_TAPS) dc += t;
    EXPECT_NEAR(dc, 1.0, 1e-6);  // float rounding of 85 taps
    double worst_pass = 0;
    for (double f = 0; f <= 0.15; f += 0.0005) worst_pass = std::max(worst_pass, std::fabs(response_db(f)));
    EXPECT_LT(worst_pass, 0.01);
    EXPECT_NEAR(response_db(0.2), -0.3, 0.1);
    double worst_stop = -1000;
    for (double f = 0.25; f <= 0.5; f += 0.00005) worst_stop = std::max(worst_stop, response_db(f));
    EXPECT_LT(worst_stop, -86.0);
    // The boundary is real: just inside the transition band the attenuation is far less.
    EXPECT_GT(response_db(0.23), -40.0);
}

TEST(BandFirTaps, AreMinimumPhase) {
    // All zeros inside the unit circle <=> the energy is packed at the start: compare with the
    // time-reversed filter (same magnitude, maximum phase), whose partial energies are smaller.
    double e_fwd = 0, e_rev = 0, total = 0;
    for (float t : BAND_FIR_TAPS) total += double(t) * t;
    for (unsigned i = 0; i < 10; ++i) {
        e_fwd += double(BAND_FIR_TAPS[i]) * BAND_FIR_TAPS[i];
        e_rev += double(BAND_FIR_TAPS[BAND_FIR_TAP_COUNT - 1 - i]) * BAND_FIR_TAPS[BAND_FIR_TAP_COUNT - 1 - i];
    }
    EXPECT_GT(e_fwd / total, 0.8);  // most of the energy in the first ten taps
    EXPECT_LT(e_rev / total, 1e-5);
    EXPECT_LT(std::fabs(BAND_FIR_TAPS[BAND_FIR_TAP_COUNT - 1]), 1e-5f);
}

/// Slow oracle: direct convolution over the whole input.
std::vector<float> convolve(const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double acc = 0;
        for (unsigned i = 0; i < BAND_FIR_TAP_COUNT && i <= n; ++i) acc += double(BAND_FIR_TAPS[i]) * x[n - i];
        y[n] = float(acc);
    }
    return y;
}

TEST(HostBand, PairMatchesConvolutionAndMaskKeepsInputs) {
    std::mt19937 rng(7);
    std::normal_distribution<float> nd;
    std::vector<float> lanes[4];
    for (auto& l : lanes) {
        l.resize(600);
        for (auto& v : l) v = nd(rng);
    }
    HostBandBank hist;
    const simd::I32x4 mask{-1, 0, -1, -1};
    for (size_t n = 0; n < 600; n += 2) {
        simd::F32x4 x0, x1;
        for (int l = 0; l < 4; ++l) {
            x0[l] = lanes[l][n];
            x1[l] = lanes[l][n + 1];
        }
        const auto in0 = x0, in1 = x1;
        hist.process_pair(x0, x1, mask);
        for (int l = 0; l < 4; ++l) {
            if (mask[l] == 0) {
                ASSERT_EQ(x0[l], in0[l]);
                ASSERT_EQ(x1[l], in1[l]);
                continue;
            }
            const auto ref = convolve(std::vector<float>(lanes[l].begin(), lanes[l].begin() + long(n) + 2));
            ASSERT_NEAR(x0[l], ref[n], 2e-5) << n;
            ASSERT_NEAR(x1[l], ref[n + 1], 2e-5) << n;
        }
    }
}

TEST(HostBand, TwoStreamsAtOnceEqualTwoSeparatePairs) {
    std::mt19937 rng(3);
    std::normal_distribution<float> nd;
    HostBandBank a1, b1, a2, b2;
    // Let the histories sit at different positions, as after a change of render variant.
    for (int i = 0; i < 7; ++i) {
        simd::F32x4 x{nd(rng), nd(rng), nd(rng), nd(rng)}, y{nd(rng), nd(rng), nd(rng), nd(rng)};
        simd::F32x4 x2 = x, y2 = y;
        a1.process_pair(x, y, simd::splat_i(-1));
        a2.process_pair(x2, y2, simd::splat_i(-1));
    }
    ASSERT_NE(a1.pos, b1.pos);
    for (const simd::I32x4 mask : {simd::I32x4{-1, 0, -1, 0}, simd::I32x4{0, 0, 0, 0}, simd::splat_i(-1)}) {
        for (int n = 0; n < 100; ++n) {
            simd::F32x4 xa0{nd(rng), nd(rng), nd(rng), nd(rng)}, xa1{nd(rng), nd(rng), nd(rng), nd(rng)};
            simd::F32x4 xb0{nd(rng), nd(rng), nd(rng), nd(rng)}, xb1{nd(rng), nd(rng), nd(rng), nd(rng)};
            auto ya0 = xa0, ya1 = xa1, yb0 = xb0, yb1 = xb1;
            host_band_process_two(a1, xa0, xa1, b1, xb0, xb1, mask);
            a2.process_pair(ya0, ya1, simd::splat_i(-1));
            b2.process_pair(yb0, yb1, mask);
            for (int l = 0; l < 4; ++l) {
                ASSERT_NEAR(xa0[l], ya0[l], 1e-5f);
                ASSERT_NEAR(xa1[l], ya1[l], 1e-5f);
                ASSERT_NEAR(xb0[l], yb0[l], 1e-5f);
                ASSERT_NEAR(xb1[l], yb1[l], 1e-5f);
            }
        }
    }
}

TEST(Decimator, KeepsEveryOtherFilteredSample) {
    std::mt19937 rng(9);
    std::normal_distribution<float> nd;
    std::vector<float> x(400);
    for (auto& v : x) v = nd(rng);
    const auto ref = convolve(x);
    DecimatorBank hist;
    const DecimatorTaps taps = make_decimator_taps();
    for (size_t n = 0; n < x.size(); n += 2) {
        const auto y = hist.process(taps, simd::splat(x[n]), simd::splat(x[n + 1]));
        for (int l = 0; l < 4; ++l) ASSERT_NEAR(y[l], ref[n + 1], 2e-5) << n;
    }
}

}  // namespace
}  // namespace ostrel_dsp
