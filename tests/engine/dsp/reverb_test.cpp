// FdnReverb: parameter mappings, ring bounds, decay time measured from impulse responses,
// restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/dsp/fdn_reverb.h"
#include "fx_test_util.h"

namespace {

using ostrel_dsp::FdnReverb;
constexpr double FS = 48000.0;

FdnReverb::Params wet_only(float decay_s = 2.5f, float size = 0.5f) {
    FdnReverb::Params p;
    p.on = true;
    p.mix = 1.f;
    p.decay_s = decay_s;
    p.size = size;
    return p;
}

FdnReverb make(const FdnReverb::Params& p, double fs = FS) {
    FdnReverb r(fs);
    r.reset();
    r.set_params(p);
    return r;
}

TEST(ReverbParams, SizeFactorsAndRingBounds) {
    for (double fs : {8000.0, 44100.0, 48000.0, 192000.0, 1536000.0}) {
        for (float size : {0.f, 1.f, -1.f, 2.f}) {
            const auto r = make(wet_only(2.5f, size), fs);
            const double expect = size <= 0.f ? 0.2 : 2.0;
            EXPECT_NEAR(r.size_factor(), expect, 1e-12) << fs << " size " << size;
            // Longest line plus the +/-2 sample wobble and the interpolation's second frame.
            const double longest = fs * 0.0793 * expect + 2.0 + 1.0;
            EXPECT_LT(longest, r.max_read_delay() + 1.0) << fs;
            EXPECT_LE(r.max_read_delay() + 1, r.ring_frames() - 1) << fs;
        }
    }
}

TEST(ReverbParams, InitialStateMatchesTheDefaults) {
    for (double fs : {44100.0, 48000.0}) {
        const FdnReverb fresh(fs);
        EXPECT_NEAR(fresh.damping_coeff(), std::exp(-28733.322 / fs), 1e-7) << "damp 0.4";
        const auto pushed = make(wet_only(2.5f, 0.5f), fs);
        EXPECT_EQ(pushed.feedback_gain(), fresh.feedback_gain()) << "decay 2.5 s at size 0.5";
        EXPECT_EQ(pushed.damping_coeff(), fresh.damping_coeff());
        EXPECT_EQ(fresh.size_factor(), 1.1);
    }
}

TEST(ReverbParams, FeedbackGainFollowsDecayAndStaysBelowOne) {
    const auto short_tail = make(wet_only(0.01f));  // counts as 0.1 s
    const auto tenth = make(wet_only(0.1f));
    EXPECT_NEAR(short_tail.feedback_gain(), tenth.feedback_gain(), 1e-7f);  // 0.1 vs 0.1f
    const auto long_tail = make(wet_only(1e9f));
    EXPECT_LE(long_tail.feedback_gain(), 0.999f);
    // One pass through a line of mean length loses 60 dB x mean length / decay.
    double mean = 0;
    for (float s : FdnReverb::BASE_LENGTH_S) mean += s / 8.0;
    const auto r = make(wet_only(2.f, 0.5f));
    EXPECT_NEAR(20 * std::log10(r.feedback_gain()), -60.0 * 1.1 * mean / 2.0, 1e-4);
}

/// Two cascaded one-octave band-pass biquads (RBJ, 0 dB peak) at `centre_hz`, in place.
void octave_band(std::vector<double>& x, double centre_hz) {
    const double w0 = 2 * M_PI * centre_hz / FS;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * 1.0 * w0 / std::sin(w0));
    const double a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
        }
    }
}

/// RT60 from the Schroeder backward integral of L^2 + R^2 of the impulse response in one
/// octave band, fitted between -5 and -25 dB (T20).
double measured_rt60(float decay_s, float damp, double band_hz) {
    auto p = wet_only(decay_s);
    p.damp = damp;
    auto r = make(p);
    const size_t n = static_cast<size_t>(FS * std::max(1.5, decay_s * 0.6));
    auto l = fx_test::impulse(n), rr = std::vector<float>(n, 0.f);
    r.process_block(l.data(), rr.data(), static_cast<uint32_t>(n));
    std::vector<double> bl(l.begin(), l.end()), br(rr.begin(), rr.end());
    octave_band(bl, band_hz);
    octave_band(br, band_hz);
    std::vector<double> e(n);
    double acc = 0;
    for (size_t i = n; i-- > 0;) {
        acc += bl[i] * bl[i] + br[i] * br[i];
        e[i] = acc;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10 * std::log10(e[i] / e[0]);
        if (db > -5 || db < -25) continue;
        const double t = static_cast<double>(i) / FS;
        sx += t, sy += db, sxx += t * t, sxy += t * db, ++m;
    }
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    return -60.0 / slope;
}

// The decay time holds where Reverb Damp does not act: measured in the 500 Hz octave (the
// customary band for a single reverberation time) with the default damping. Higher bands
// decay faster by design (damping, and the lines' interpolation).
class ReverbDecay : public ::testing::TestWithParam<float> {};
TEST_P(ReverbDecay, MeasuredRt60WithinFifteenPercent) {
    const float decay = GetParam();
    const double rt = measured_rt60(decay, 0.4f, 500.0);
    EXPECT_NEAR(rt / decay, 1.0, 0.15) << "measured " << rt << " s";
    RecordProperty("rt60_500hz_s", std::to_string(rt));
}
INSTANTIATE_TEST_SUITE_P(Seconds, ReverbDecay, ::testing::Values(1.f, 2.5f, 6.f));

TEST(ReverbDamp, DefaultDampingShortensTheHighsNotTheLows) {
    // Damp 0.4 puts the damping corner near 5.7 kHz.
    const double low_open = measured_rt60(2.5f, 0.f, 250.0), low_damped = measured_rt60(2.5f, 0.4f, 250.0);
    const double high_open = measured_rt60(2.5f, 0.f, 4000.0), high_damped = measured_rt60(2.5f, 0.4f, 4000.0);
    EXPECT_NEAR(low_damped / low_open, 1.0, 0.05);
    EXPECT_LT(high_damped, 0.6 * high_open);
}

TEST(ReverbLowCut, RemovesLowsFromTheInput) {
    // A 40 Hz tone into a 1 kHz low cut comes out far weaker than into a 20 Hz one.
    auto level = [](float cut_hz) {
        auto p = wet_only(1.f);
        p.low_cut_hz = cut_hz;
        auto r = make(p);
        std::vector<float> l(48000), rr(48000);
        for (int i = 0; i < 48000; ++i) l[i] = rr[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 40 * i / FS));
        r.process_block(l.data(), rr.data(), 48000);
        double e = 0;
        for (size_t i = 24000; i < 48000; ++i) e += l[i] * l[i] + rr[i] * rr[i];
        return e;
    };
    EXPECT_LT(10 * std::log10(level(1000.f) / level(20.f)), -40.0);  // 2nd order: ~-56 dB at 1/25
}

TEST(ReverbLifecycle, RestartsFromSilenceAndJumpsAfterReset) {
    auto r = make(wet_only(6.f));
    auto l = fx_test::noise(4800, 0.5f, 40), rr = l;
    r.process_block(l.data(), rr.data(), 4800);
    auto off = wet_only(6.f);
    off.on = false;
    r.set_params(off);
    std::vector<float> z(48000, 0.f), z2(48000, 0.f);
    r.process_block(z.data(), z2.data(), 48000);
    ASSERT_FALSE(r.running());
    EXPECT_NE(z[100], 0.f) << "the tail faded out with the wet level";
    r.set_params(wet_only(6.f));
    std::vector<float> sl(1000, 0.f), sr(1000, 0.f);
    r.process_block(sl.data(), sr.data(), 1000);
    for (size_t i = 0; i < sl.size(); ++i) ASSERT_EQ(sl[i], 0.f) << "stale tail at " << i;

    r.set_params(wet_only(6.f, 1.f));
    EXPECT_NEAR(r.size_factor(), 1.1, 1e-9) << "size glides";
    r.reset();
    r.set_params(wet_only(6.f, 1.f));
    EXPECT_EQ(r.size_factor(), 2.0) << "after reset the first push jumps";
}

}  // namespace
