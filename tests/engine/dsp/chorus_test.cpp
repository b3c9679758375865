// ModDelayLine and StereoChorus measured from their output.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/mod_delay_line.h"
#include "engine/dsp/stereo_chorus.h"
#include "fx_test_util.h"

namespace {

using ostrel_dsp::ModDelayLine;
using ostrel_dsp::StereoChorus;
constexpr double FS = 48000.0;
constexpr double PI = std::numbers::pi;

TEST(PadeTanh, CloseToTanhAndSaturatesExactly) {
    for (float v = -6.f; v <= 6.f; v += 0.01f) {
        const float y = ostrel_dsp::pade_tanh(v);
        ASSERT_NEAR(y, std::tanh(v), 5e-4f) << v;  // worst just below the 4.373 switch
        ASSERT_LE(std::fabs(y), 1.f) << v;
    }
    EXPECT_EQ(ostrel_dsp::pade_tanh(4.3732f), 1.f);
    EXPECT_EQ(ostrel_dsp::pade_tanh(-50.f), -1.f);
}

TEST(ModDelayLine, UnityGainAtDcForSmallSignals) {
    for (double fs : {44100.0, 48000.0, 192000.0}) {
        ModDelayLine line(fs);
        float y = 0.f;
        for (int i = 0; i < 4000; ++i) y = line.process(0.01f, 0.004f);
        // Saturation: tanh(1.2 x)/1.2 = x (1 - 0.48 x^2 ...) loses 5e-5 relative at 0.01.
        EXPECT_NEAR(y, 0.01f, 2e-6f) << fs;
    }
}

/// Phase lag (in samples) of a small sine through the line at a fixed delay.
double lag_samples(double delay_s, double hz) {
    ModDelayLine line(FS);
    double c = 0, s = 0;
    const int n = 9600;
    for (int i = 0; i < n; ++i) {
        const float y = line.process(static_cast<float>(0.01 * std::sin(2 * PI * hz * i / FS)), static_cast<float>(delay_s));
        if (i >= 4800) {
            c += y * std::cos(2 * PI * hz * i / FS);
            s += y * std::sin(2 * PI * hz * i / FS);
        }
    }
    return -std::atan2(c, s) / (2 * PI * hz) * FS;
}

TEST(ModDelayLine, FractionalDelayDifferencesAreExact) {
    // The filters add the same lag at every delay, so differences measure the read alone.
    const double base = lag_samples(0.002, 50.0);
    for (double extra : {0.25, 1.5, 48.7, 200.0}) {
        const double d = 0.002 + extra / FS;
        EXPECT_NEAR(lag_samples(d, 50.0) - base, extra, 0.02) << extra;
    }
}

TEST(ModDelayLine, DelayIsClampedToTheRing) {
    ModDelayLine line(FS);
    EXPECT_EQ(line.capacity(), 512u);  // ceil(0.008 x 48000 + 2) = 386 -> 512
    for (int i = 0; i < 2000; ++i) {
        const float y = line.process(i % 100 == 0 ? 1.f : 0.f, i % 2 ? 1.f : -1.f);
        ASSERT_TRUE(std::isfinite(y));
    }
}

StereoChorus::Params chorus(float mix = 1.f) {
    StereoChorus::Params p;
    p.on = true;
    p.mix = mix;
    return p;
}

TEST(StereoChorus, SilentInWithoutHissIsSilentOutWithHissIsNot) {
    for (float hiss : {0.f, 1.f}) {
        StereoChorus c(FS);
        auto p = chorus();
        p.hiss = hiss;
        p.drift = 1.f;
        p.ripple = 1.f;
        c.set_params(p);
        std::vector<float> l(9600, 0.f), r(9600, 0.f);
        c.process_block(l.data(), r.data(), 9600);
        double e = 0;
        for (size_t i = 0; i < l.size(); ++i) e += l[i] * l[i] + r[i] * r[i];
        if (hiss == 0.f)
            EXPECT_EQ(e, 0.0);
        else
            EXPECT_GT(e / 9600, 1e-6);  // roughly (0.02 / sqrt 3)^2 x 1.15^2 per sample and side
    }
}

/// The lag of the chorus output behind a slow sine, per block of 480 frames.
std::vector<double> lags(float depth, bool right, bool mode) {
    StereoChorus c(FS);
    auto p = chorus();
    p.depth = depth;
    p.mode = mode;
    c.set_params(p);
    const double hz = 50.0;  // one period per block, lags well inside half a period
    constexpr int B = 960;
    std::vector<double> out;
    std::vector<float> l(B), r(B);
    for (int b = 0; b < 120; ++b) {
        for (int i = 0; i < B; ++i) l[i] = r[i] = static_cast<float>(0.01 * std::sin(2 * PI * hz * (b * B + i) / FS));
        c.process_block(l.data(), r.data(), B);
        double cs = 0, sn = 0;
        for (int i = 0; i < B; ++i) {
            const double y = right ? r[i] : l[i];
            cs += y * std::cos(2 * PI * hz * (b * B + i) / FS);
            sn += y * std::sin(2 * PI * hz * (b * B + i) / FS);
        }
        out.push_back(-std::atan2(cs, sn) / (2 * PI * hz));
    }
    return out;
}

TEST(StereoChorus, SidesSweepInOppositeDirectionsByTheDepth) {
    const auto still_l = lags(0.f, false, false);
    const auto l = lags(1.f, false, false), r = lags(1.f, true, false);
    const double filter_lag = still_l.back() - 0.003505;  // the line's filters
    double lo = 1, hi = -1;
    for (size_t b = 2; b < l.size(); ++b) {
        // (L - filters) + (R - filters) stays at twice the centre delay.
        ASSERT_NEAR(l[b] + r[b] - 2 * filter_lag, 2 * 0.003505, 6e-5) << b;
        lo = std::min(lo, l[b] - filter_lag);
        hi = std::max(hi, l[b] - filter_lag);
    }
    // The 2.4 s run covers one LFO period (0.553 Hz): the sweep spans +/-1.845 ms (blocks average
    // it slightly).
    EXPECT_NEAR(hi - lo, 2 * 0.001845, 1e-4);
    EXPECT_NEAR(0.5 * (hi + lo), 0.003505, 5e-5);
}

TEST(StereoChorus, WetFadesOutThenStopsAndRestartsFromSilence) {
    StereoChorus c(FS);
    c.set_params(chorus());
    auto l = fx_test::noise(4800, 0.5f, 60), r = l;
    c.process_block(l.data(), r.data(), 4800);
    auto off = chorus();
    off.on = false;
    c.set_params(off);
    std::vector<float> a(1440, 0.f), b(1440, 0.f);
    c.process_block(a.data(), b.data(), 1440);
    EXPECT_NEAR(c.wet_level(), std::exp(-1.0), 1e-4);
    auto z = fx_test::noise(48000, 0.5f, 61), z2 = z;  // the lines hold audio when it stops
    c.process_block(z.data(), z2.data(), 48000);
    EXPECT_FALSE(c.running());
    c.set_params(chorus());
    std::vector<float> s(480, 0.f), s2(480, 0.f);
    c.process_block(s.data(), s2.data(), 480);
    for (float x : s) ASSERT_EQ(x, 0.f) << "nothing stale in the lines";
}

}  // namespace
