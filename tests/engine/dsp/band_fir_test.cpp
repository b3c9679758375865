// The committed band-limiting taps, and the FIR and decimator runs of the baseline build.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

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

}  // namespace
}  // namespace ostrel_dsp

// The run filters of this build (the AVX2 build has its own suite with the same cases).
#define BAND_RUN_SUITE(name) BaselineBandRun_##name
#define BAND_RUN_SKIP_UNLESS_SUPPORTED()
#include "band_run_cases.inc"
