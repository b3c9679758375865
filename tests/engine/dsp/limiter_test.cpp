// StereoLimiter, its sliding maximum and the cross-fading wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "engine/dsp/stereo_limiter.h"
#include "fx_test_util.h"

namespace {

using ostrel_dsp::PeakWindow;
using ostrel_dsp::StereoLimiter;

// Tests the sliding maximum, the limiter built for look-ahead, and the wrapper that fades the
// limiter in and out. The first two are compared with slow but simple references that rescan the
// whole window at each step. The limiter tests push one frame at a time through process, which
// replaces the input with the output of a frame one look-ahead earlier, so expected values are
// indexed that far back. The wrapper tests work on blocks and depend on whether a set_on call is
// the first since construction or reset.
TEST(PeakWindow, MatchesBruteForceMaximum) {
    std::mt19937 rng(1234);
    for (uint32_t window : {1u, 2u, 7u, 97u, 300u}) {
        PeakWindow w(512, window);
        std::deque<float> last;
        std::uniform_int_distribution<int> q(0, 20);  // coarse values: many ties
        for (int i = 0; i < 20000; ++i) {
            const float v = static_cast<float>(q(rng)) * 0.1f;
            last.push_back(v);
            if (last.size() > window) last.pop_front();
            const float got = w.push(v);
            ASSERT_EQ(got, *std::max_element(last.begin(), last.end())) << "window " << window << " step " << i;
        }
        w.clear();
        // 0.05 is below every nonzero value pushed before, so one left in the window would win.
        EXPECT_EQ(w.push(0.05f), 0.05f) << "clear empties the window";
    }
}

TEST(LimiterLevels, MatchesABruteForceLimiter) {
    // Reference: the gain follows ceiling / (largest |sample| of the newest La + 1 frames),
    // the output is the frame La back times the gain, clamped to +/-1.
    const double fs = 44100.0;
    StereoLimiter lim(fs);
    const uint32_t la = lim.lookahead();
    // One-pole step for a time constant in frames: 0.002 x 44100 = 88.2 for the attack, 4410 for
    // the release.
    const float attack = static_cast<float>(1.0 - std::exp(-1.0 / (0.002 * fs)));
    const float release = static_cast<float>(1.0 - std::exp(-1.0 / (0.1 * fs)));
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> hl, hr;
    float gain = 1.f;
    for (int i = 0; i < 30000; ++i) {
        const float level = (i / 3000) % 2 ? 2.5f : 0.6f;  // loud and quiet stretches
        float l = u(rng) * level, r = u(rng) * level * 0.5f;
        hl.push_back(l);
        hr.push_back(r);
        float peak = 0.f;
        // The test on the size keeps the unsigned subtraction from wrapping while fewer than la +
        // 1 frames exist.
        for (size_t j = hl.size() > la + 1 ? hl.size() - la - 1 : 0; j < hl.size(); ++j)
            peak = std::max({peak, std::fabs(hl[j]), std::fabs(hr[j])});
        const float target = peak > StereoLimiter::CEILING ? StereoLimiter::CEILING / peak : 1.f;
        // The output is compared for equality, so this has to round as the limiter does; keep it
        // in float and in this order.
        gain += (target - gain) * (gain > target ? attack : release);
        // SIZE_MAX marks the first la frames, when nothing has come through the delay yet and
        // silence is expected.
        const size_t back = hl.size() - 1 >= la ? hl.size() - 1 - la : SIZE_MAX;
        const float el = back == SIZE_MAX ? 0.f : std::clamp(gain * hl[back], -1.f, 1.f);
        const float er = back == SIZE_MAX ? 0.f : std::clamp(gain * hr[back], -1.f, 1.f);
        lim.process(l, r);
        ASSERT_EQ(l, el) << i;
        ASSERT_EQ(r, er) << i;
    }
}

struct RateCase {
    double fs;
    uint32_t lookahead;
};
class LimiterOnset : public ::testing::TestWithParam<RateCase> {};
TEST_P(LimiterOnset, DelayedByTheLookAhead) {
    StereoLimiter lim(GetParam().fs);
    EXPECT_EQ(lim.lookahead(), GetParam().lookahead);
    for (uint32_t i = 0; i < 400; ++i) {
        float l = i == 10 ? 0.5f : 0.f, r = i == 10 ? -0.25f : 0.f;
        lim.process(l, r);
        EXPECT_EQ(l, i == 10 + GetParam().lookahead ? 0.5f : 0.f) << i;
        EXPECT_EQ(r, i == 10 + GetParam().lookahead ? -0.25f : 0.f) << i;
    }
}
// The look-ahead is 2 ms in whole frames: 0.002 x 44100 = 88.2 gives 88.
INSTANTIATE_TEST_SUITE_P(Rates, LimiterOnset,
                         ::testing::Values(RateCase{48000.0, 96}, RateCase{44100.0, 88},
                                           RateCase{96000.0, 192}, RateCase{1536000.0, 3072}));

TEST(LimiterLevels, ConstantTwoSettlesAtTheCeiling) {
    StereoLimiter lim(48000.0);
    for (int i = 0; i < 48000; ++i) {
        float l = 2.f, r = -2.f;
        lim.process(l, r);
        // When the first 2.0 comes out the gain has fallen to about 0.66, which would give 1.32,
        // so early on it is the clamp that keeps the output at 1.
        ASSERT_LE(std::fabs(l), 1.f) << i;
        ASSERT_LE(std::fabs(r), 1.f) << i;
        if (i > 24000) {
            ASSERT_NEAR(l, 0.931f, 1e-4f) << i;
            ASSERT_NEAR(r, -0.931f, 1e-4f) << i;
        }
    }
    // 0.931 / 2 = 0.4655.
    EXPECT_NEAR(lim.gain(), 0.4655f, 1e-4f);
}

TEST(LimiterLevels, QuietSignalPassesUnchangedButDelayed) {
    StereoLimiter lim(48000.0);
    const auto in = fx_test::noise(5000, 0.5f, 50);
    for (size_t i = 0; i < in.size(); ++i) {
        float l = in[i], r = -in[i];
        lim.process(l, r);
        // Peaks of 0.5 stay under the ceiling, so the gain never leaves 1 and the samples come
        // back bit for bit, 96 frames late.
        const float expect = i >= 96 ? in[i - 96] : 0.f;
        ASSERT_EQ(l, expect) << i;
        ASSERT_EQ(r, -expect) << i;
    }
    EXPECT_EQ(lim.gain(), 1.f);
}

TEST(LimiterLevels, LoudNoiseNeverExceedsFullScale) {
    StereoLimiter lim(44100.0);
    const auto a = fx_test::noise(44100, 8.f, 51), b = fx_test::noise(44100, 3.f, 52);
    float peak = 0.f;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bursts of 100 frames reach 8 and the stretches between them at most 0.4, so the left
        // side keeps forcing new attacks while the right runs up to 3.
        float l = a[i] * (i % 5000 < 100 ? 1.f : 0.05f), r = b[i];
        lim.process(l, r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    EXPECT_LE(peak, 1.f);
    // A limiter that muted or ducked far too much would pass the upper bound alone.
    EXPECT_GT(peak, 0.9f);
}

TEST(LimiterLevels, ImpulseIsScaledByTheAttackThenReleases) {
    StereoLimiter lim(48000.0);
    std::vector<float> out;
    for (int i = 0; i < 48000; ++i) {
        // The impulse stays in the peak window until it leaves the delay at frame 96, so the
        // attack works on it all that time, down to about 0.956.
        float l = i == 0 ? 1.f : 0.f, r = 0.f;
        lim.process(l, r);
        out.push_back(l);
    }
    // 96 frames of attack towards 0.931 with a 96-frame time constant: 1 - 0.069 (1 - e^-1).
    EXPECT_NEAR(out[96], 1.f - 0.069f * (1.f - std::exp(-1.f)), 1e-3f);
    // Released with 100 ms: after 0.5 s the gain is back within 1e-3 of 1.
    EXPECT_NEAR(lim.gain(), 1.f, 1e-3f);
}

TEST(LimiterLevels, NotANumberOnTheLeftDoesNotBlindThePeak) {
    StereoLimiter lim(48000.0);
    for (int i = 0; i < 4800; ++i) {
        // Comparisons with NaN are false, so the order of operands in a maximum decides whether
        // the right channel still counts.
        float l = std::nanf(""), r = 3.f;
        lim.process(l, r);
        if (i > 96) {
            ASSERT_LE(std::fabs(r), 1.f);
        }
    }
    // The right side alone asks for 0.931 / 3 = 0.31. A NaN gain would fail here too.
    EXPECT_LT(lim.gain(), 0.5f);
}

TEST(Bypassable, OffPassesUntouchedAndCrossFadesWhenSwitched) {
    auto lim = ostrel_dsp::master_limiter(48000.0);
    lim.set_on(false);  // first push: off with wet 0
    const auto in = fx_test::noise(480, 3.f, 53);
    auto l = in, r = in;
    lim.process_block(l.data(), r.data(), 480);
    // The noise reaches 3, so equality also shows that no gain or delay applies while off.
    EXPECT_EQ(l, in) << "off: untouched, no clamp";

    // No longer a first push, so the wet level glides with a time constant of 480 frames (10 ms);
    // the block below lasts ten of them.
    lim.set_on(true);
    std::vector<float> cl(4800, 2.f), cr(4800, 2.f);
    lim.process_block(cl.data(), cr.data(), 4800);
    // Frame 0: wet = 1 - e^(-1/480); dry 2.0 and the limiter's delayed silence.
    const double w0 = 1.0 - std::exp(-1.0 / 480.0);
    EXPECT_NEAR(cl[0], 2.0 * (1.0 - w0), 1e-5);
    EXPECT_NEAR(lim.wet_level(), 1.0 - std::exp(-10.0), 1e-6);
    lim.set_on(false);
    std::vector<float> fl(48000, 0.5f), fr(48000, 0.5f);
    lim.process_block(fl.data(), fr.data(), 48000);
    // After 100 time constants the fade has ended, and the input passes directly again.
    EXPECT_FALSE(lim.active());
    EXPECT_EQ(fl.back(), 0.5f);
}

TEST(Bypassable, FirstPushOnStartsFullyWet) {
    auto lim = ostrel_dsp::master_limiter(48000.0);
    lim.set_on(true);
    EXPECT_EQ(lim.wet_level(), 1.0);
    lim.reset();
    // Reset also forgets the on state, so the limiter stays inactive until the next push.
    EXPECT_FALSE(lim.active());
    lim.set_on(true);
    EXPECT_EQ(lim.wet_level(), 1.0) << "after reset the next push is a first push again";
}

}  // namespace
