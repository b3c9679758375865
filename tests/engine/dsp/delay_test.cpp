// StereoDelay: timing, sync, limits, ping-pong, colour, glides and restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/stereo_delay.h"
#include "engine/params/curves.h"
#include "fx_test_util.h"

namespace {

using ostrel_dsp::StereoDelay;
// Drives StereoDelay through its public calls and judges it by the rendered buffers and a few
// getters. Most tests build a parameter set with echo(), hand it to make() so that wet level and
// time start at their targets, then call run(), which overwrites the input buffers with the
// output. Mix defaults to 1, so the output holds echoes without the dry signal and can be checked
// sample by sample. The lifecycle tests also push further parameters between runs, because a later
// push glides where the first one after a reset jumps.
constexpr double FS = 48000.0;

StereoDelay::Params echo(float time_s, float feedback = 0.f, bool ping_pong = false, float mix = 1.f) {
    StereoDelay::Params p;
    p.on = true;
    p.time_s = time_s;
    p.feedback = feedback;
    p.ping_pong = ping_pong;
    p.mix = mix;
    return p;
}

/// A fresh delay whose first push sets the wet level and time directly.
StereoDelay make(const StereoDelay::Params& p, double fs = FS) {
    StereoDelay d(fs);
    // The reset comes before the push because the first push after it sets values directly; a push
    // on a delay already in use would glide, and tests reading exact echo positions would see a
    // moving delay.
    d.reset();
    d.set_params(p);
    return d;
}

// Processes in place. The length comes from l alone, so r must be at least as long.
void run(StereoDelay& d, std::vector<float>& l, std::vector<float>& r) {
    d.process_block(l.data(), r.data(), static_cast<uint32_t>(l.size()));
}

struct SyncCase {
    bool sync;
    uint32_t division;
    float tempo_bpm;
    // Passed in synced rows too, where it differs from expect_s, so a row fails if the wrong time
    // source is used.
    float free_s;
    float expect_s;
    const char* why;
};
class DelayTime : public ::testing::TestWithParam<SyncCase> {};

TEST_P(DelayTime, SecondsAndSamples) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const float beats = bramlet::effects::delay_division_beats(c.division);
    // Example: 1/8. is 0.75 beats, and 0.75 x 60 / 120 = 0.375 s.
    EXPECT_NEAR(ostrel_dsp::delay_time_seconds(c.sync, beats, c.tempo_bpm, c.free_s), c.expect_s, 1e-6f);
    StereoDelay::Params p = echo(c.free_s);
    p.sync = c.sync;
    p.division_beats = beats;
    p.tempo_bpm = c.tempo_bpm;
    const auto d = make(p);
    // The same time seen through the object: 0.375 s x 48000 = 18000 samples.
    EXPECT_NEAR(d.delay_samples(), c.expect_s * FS, 0.05);
}

// The limits depend on the mode: synced times stop at 4 s, free times are held between 10 ms and 2
// s.
INSTANTIATE_TEST_SUITE_P(
    Table, DelayTime,
    ::testing::Values(SyncCase{true, 10, 120.f, 1.f, 0.375f, "1/8. at 120 bpm"},
                      SyncCase{true, 10, 60.f, 1.f, 0.75f, "1/8. at 60 bpm"},
                      SyncCase{true, 1, 60.f, 1.f, 4.f, "1/1. at 60 bpm is 6 s, limited to 4 s"},
                      SyncCase{true, 10, 0.f, 1.f, 0.375f, "tempo 0 counts as 120 bpm"},
                      SyncCase{true, 10, NAN, 1.f, 0.375f, "no tempo counts as 120 bpm"},
                      SyncCase{true, 99, 120.f, 1.f, 1.f / 24.f, "divisions above 17 count as 1/32T"},
                      SyncCase{true, 0, 120.f, 1.f, 2.f, "1/1"},
                      SyncCase{false, 10, 120.f, 3.f, 2.f, "free 3 s is limited to 2 s"},
                      SyncCase{false, 10, 120.f, 0.001f, 0.01f, "free 1 ms is raised to 10 ms"},
                      SyncCase{false, 10, 120.f, 0.5f, 0.5f, "free time as is"}));

TEST(DelayParams, FeedbackAndColourAreClamped) {
    auto p = echo(0.1f, 1.2f);
    p.colour = -3.f;
    const auto d = make(p);
    // Feedback is held below 1 so that the repeats die away: 1.2 becomes 0.95. Colour -3 counts as
    // -1.
    EXPECT_EQ(d.feedback(), 0.95f);
    EXPECT_NEAR(d.tilt_gain_targets().first, 1.0, 1e-7);
    EXPECT_NEAR(d.tilt_gain_targets().second, 0.2511886, 1e-6);
}

struct TiltCase {
    float colour, low, high;
};
class DelayTilt : public ::testing::TestWithParam<TiltCase> {};
TEST_P(DelayTilt, Gains) {
    const auto [lo, hi] = ostrel_dsp::tilt_gains(GetParam().colour);
    EXPECT_NEAR(lo, GetParam().low, 1e-6f);
    EXPECT_NEAR(hi, GetParam().high, 1e-6f);
}
INSTANTIATE_TEST_SUITE_P(Table, DelayTilt,
                         ::testing::Values(TiltCase{-1.f, 1.f, 0.2511886f}, TiltCase{1.f, 0.2511886f, 1.f},
                                           TiltCase{0.f, 1.f, 1.f}, TiltCase{-0.5f, 1.f, 0.5011872f},
                                           TiltCase{5.f, 0.2511886f, 1.f}));

TEST(DelayEcho, ClickComesBackAfterDelayPlusOneFrames) {
    auto d = make(echo(0.015625f));  // 750 samples, exactly
    auto l = fx_test::impulse(2000), r = std::vector<float>(2000, 0.f);
    run(d, l, r);
    // A whole-sample delay keeps the click in one frame, so exact equality holds. Frame 0 must be
    // 0 because mix 1 removes the dry click.
    for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], i == 751 ? 1.f : 0.f) << i;
}

TEST(DelayEcho, PingPongAlternatesSides) {
    auto d = make(echo(0.015625f, 0.5f, true));
    auto l = fx_test::impulse(5000), r = std::vector<float>(5000, 0.f);
    run(d, l, r);
    // Echo k (k = 1, 2, ...) arrives k x 751 frames late; odd echoes on the right. The other
    // side then holds only the slow residue of the 10 Hz DC blocker of an earlier echo.
    for (size_t k = 1; k <= 5; ++k) {
        double el = 0, er = 0;
        // The window runs from 5 frames before the echo to 19 after it, since the filters in the
        // loop smear later repeats.
        for (size_t i = k * 751 - 5; i < k * 751 + 20; ++i) {
            el += l[i] * l[i];
            er += r[i] * r[i];
        }
        if (k % 2) {
            EXPECT_GT(er, 1e-4) << k;
            EXPECT_LT(el, er * 1e-3) << k;
        } else {
            EXPECT_GT(el, 1e-4) << k;
            EXPECT_LT(er, el * 1e-3) << k;
        }
    }
    // Exactly 1 although feedback is 0.5: the feedback gain and loop filters act only from the
    // second echo on.
    EXPECT_EQ(r[751], 1.f);  // the first echo is the raw tap
}

TEST(DelayEcho, FeedbackRepeatsDecayByTheFeedbackGain) {
    auto d = make(echo(0.01f, 0.5f));
    // A slow sine (500 Hz) passes the DC blocker and the smoothing nearly unchanged.
    std::vector<float> l(481 * 4), r(481 * 4, 0.f);
    // The burst fills one slot of 481 frames (480 of delay plus one), and its half-sine envelope
    // starts and ends near zero, so successive echoes do not overlap.
    for (int i = 0; i < 481; ++i) l[i] = static_cast<float>(std::sin(2 * M_PI * 100 * i / FS) * std::sin(M_PI * i / 481.0));
    run(d, l, r);
    auto energy = [&](size_t k) {
        double e = 0;
        for (size_t i = k * 481; i < (k + 1) * 481; ++i) e += l[i] * l[i];
        return e;
    };
    // The root turns the energy ratio into an amplitude ratio, which is the feedback gain.
    EXPECT_NEAR(std::sqrt(energy(2) / energy(1)), 0.5, 0.01);
    EXPECT_NEAR(std::sqrt(energy(3) / energy(2)), 0.5, 0.01);
}

TEST(DelayEcho, ColourCutsTheHighsOrTheLowsOfTheRepeats) {
    // Noise burst: compare the high/low energy balance of echo 2 (filtered once) with echo 1.
    auto balance = [](float colour) {
        auto p = echo(0.05f, 0.9f);
        p.colour = colour;
        auto d = make(p);
        // Echo spacing: 0.05 s x 48000 + 1 frames.
        const size_t D = 2401;
        auto l = std::vector<float>(3 * D, 0.f), r = std::vector<float>(3 * D, 0.f);
        // Low-passed noise (one pole near 400 Hz): both bands carry energy.
        const auto burst = fx_test::noise(1000, 0.5f, 30);
        float y = 0.f;
        for (size_t i = 0; i < burst.size(); ++i) l[i] = y += 0.05f * (burst[i] - y);
        run(d, l, r);
        // High share: energy of the first difference over the energy.
        auto high_share = [&](size_t k) {
            double e = 0, h = 0;
            for (size_t i = k * D + 1; i < k * D + 1100; ++i) {
                e += l[i] * l[i];
                h += (l[i] - l[i - 1]) * (l[i] - l[i - 1]);
            }
            return h / e;
        };
        // Dividing by echo 1 cancels the burst's own spectrum; comparing with neutral then
        // discounts what the loop does without any colour.
        return high_share(2) / high_share(1);
    };
    const double neutral = balance(0.f), dark = balance(-1.f), bright = balance(1.f);
    EXPECT_LT(dark, neutral * 0.5);
    EXPECT_GT(bright, neutral * 1.2);
}

TEST(DelayMix, OnWithMixZeroPassesTheInputButKeepsRunning) {
    auto d = make(echo(0.01f, 0.5f, false, 0.f));
    const auto in = fx_test::noise(2000, 0.5f, 31);
    auto l = in, r = in;
    run(d, l, r);
    EXPECT_EQ(l, in);
    EXPECT_TRUE(d.running());
    // Raising the mix now brings in echoes that were recorded all along.
    d.set_params(echo(0.01f, 0.5f, false, 1.f));
    std::vector<float> sl(4000, 0.f), sr(4000, 0.f);
    run(d, sl, sr);
    // Frame 100 is earlier than the 481-frame echo time, so this sound can only come from input
    // recorded while mix was 0.
    EXPECT_NE(sl[100], 0.f);
}

TEST(DelayLifecycle, FadesInAndOutWithThirtyMillisecondGlides) {
    StereoDelay d(FS);
    // Pushing off first puts the wet level at 0, so the next push has to glide; make() would start
    // fully wet.
    d.set_params(StereoDelay::Params{});  // first push: off
    d.set_params(echo(0.1f));
    std::vector<float> l(1440, 0.f), r(1440, 0.f);  // 30 ms
    run(d, l, r);
    EXPECT_NEAR(d.wet_level(), 1.0 - std::exp(-1.0), 1e-3);
    auto off = echo(0.1f);
    off.on = false;
    d.set_params(off);
    run(d, l, r);
    EXPECT_NEAR(d.wet_level(), (1.0 - std::exp(-1.0)) * std::exp(-1.0), 1e-3);
    EXPECT_TRUE(d.running());
    std::vector<float> l2(48000, 0.f), r2(48000, 0.f);
    run(d, l2, r2);
    // One second is about 33 time constants, which leaves a tiny exponential remainder; exact 0
    // requires the fade to snap to its end.
    EXPECT_EQ(d.wet_level(), 0.0);
    EXPECT_FALSE(d.running());
}

TEST(DelayLifecycle, RestartsFromSilence) {
    auto d = make(echo(0.05f, 0.9f));
    auto l = fx_test::noise(4800, 0.5f, 32), r = l;
    run(d, l, r);
    auto off = echo(0.05f, 0.9f);
    off.on = false;
    d.set_params(off);
    // In this second the loop makes about 20 repeats, and 0.9^20 is still 0.12, so silence after
    // the restart shows that the lines were cleared, not that they had decayed.
    std::vector<float> z(48000, 0.f), z2(48000, 0.f);
    run(d, z, z2);
    ASSERT_FALSE(d.running());
    d.set_params(echo(0.05f, 0.9f));
    std::vector<float> sl(9600, 0.f), sr(9600, 0.f);
    run(d, sl, sr);
    for (size_t i = 0; i < sl.size(); ++i) ASSERT_EQ(sl[i], 0.f) << "stale echo at " << i;
}

TEST(DelayLifecycle, TimeGlidesButJumpsAfterReset) {
    auto d = make(echo(0.1f));
    d.set_params(echo(0.2f));
    std::vector<float> l(4800, 0.f), r(4800, 0.f);  // one 100 ms time constant
    run(d, l, r);
    // From 4800 towards 9600 samples, one time constant leaves 4800 / e, giving about 7834.
    EXPECT_NEAR(d.delay_samples(), 9600 - 4800 * std::exp(-1.0), 2.0);
    d.reset();
    d.set_params(echo(0.3f));
    EXPECT_EQ(d.delay_samples(), 0.3f * FS);
}

TEST(DelayRates, RingHoldsFourSecondsAtEveryRate) {
    for (double fs : {8000.0, 44100.0, 192000.0, 1536000.0}) {
        StereoDelay::Params p = echo(1.f);
        // 6 beats at 30 bpm would be 12 s, so the 4 s limit sets the delay and the ring must hold
        // it at each rate.
        p.sync = true;
        p.division_beats = 6.f;  // a dotted whole note
        p.tempo_bpm = 30.f;
        const auto d = make(p, fs);
        EXPECT_NEAR(d.delay_samples(), 4.0 * fs, 0.5) << fs;
        EXPECT_GE(d.max_delay_samples(), 4.0 * fs) << fs;
    }
}

}  // namespace
