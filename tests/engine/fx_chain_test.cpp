// The master chain measured from rendered audio: pass-through, trim ramp, mix laws, fades,
// delay timing through the chain, tails, meters, allocation and extreme sample rates.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/fx_test_util.h"
#include "engine/fx_chain.h"
#include "engine/params/param_index.h"
#include "support/allocation_scope.h"

namespace {

using bramlet::FxChain;
namespace P = bramlet::P;
using fx_test::noise;

constexpr double FS = 48000.0;

struct Stereo {
    std::vector<float> left, right, mono;
};

/// Runs the chain over whole 64-frame chunks of the given dry input (mono = (l + r) / 2 unless
/// given), like the engine does.
Stereo render(FxChain& fx, const std::vector<float>& l, const std::vector<float>& r, double gain = 1.0,
              const std::vector<float>* mono = nullptr) {
    const size_t n = l.size();
    Stereo out{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    double dl[64], dr[64], dm[64];
    for (size_t at = 0; at < n; at += 64) {
        const auto k = static_cast<uint32_t>(std::min<size_t>(64, n - at));
        for (uint32_t i = 0; i < k; ++i) {
            dl[i] = l[at + i];
            dr[i] = r[at + i];
            dm[i] = mono ? (*mono)[at + i] : 0.5 * (dl[i] + dr[i]);
        }
        fx.process(dl, dr, dm, k, gain, &out.left[at], &out.right[at], &out.mono[at]);
    }
    return out;
}

void set(FxChain& fx, uint32_t index, float v) { ASSERT_TRUE(fx.set_param(index, v)) << index; }

/// Every effect on, as in the all-effects benchmark.
void all_on(FxChain& fx) {
    set(fx, P::CHORUS_ON, 1);
    set(fx, P::CHORUS_HISS, 0.5f);
    set(fx, P::CHORUS_DRIFT, 0.5f);
    set(fx, P::CHORUS_RIPPLE, 0.5f);
    set(fx, P::DELAY_ON, 1);
    set(fx, P::DELAY_FEEDBACK, 0.45f);
    set(fx, P::REVERB_ON, 1);
    set(fx, P::LIMIT, 1);
}

/// The delay alone: on, only its echoes heard (Mix 100 %), one echo per input (no feedback), no
/// ping-pong.
void delay_alone(FxChain& fx) {
    set(fx, P::DELAY_ON, 1);
    set(fx, P::DELAY_MIX, 1);
    set(fx, P::DELAY_FEEDBACK, 0);
    set(fx, P::DELAY_PING_PONG, 0);
}

TEST(FxChainParams, TakesOnlyTheEffectRows) {
    FxChain fx(FS);
    for (uint32_t i = 0; i < bramlet::PARAM_COUNT; ++i) {
        const bool expect = i >= P::TRIM && i <= P::DELAY_COLOUR;
        EXPECT_EQ(fx.set_param(i, 0.f), expect) << i;
    }
    EXPECT_FALSE(fx.set_param(500, 1.f));
}

struct MappingCase {
    uint32_t index;
    float value;
    float expect;
    float tol;
};
class FxChainMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(FxChainMapping, ConvertsPlainValues) {
    const auto& c = GetParam();
    FxChain fx(FS);
    set(fx, c.index, c.value);
    const auto& s = fx.settings();
    float got = 0.f;
    switch (c.index) {
        case P::REVERB_DECAY: got = s.reverb_decay_s; break;
        case P::REVERB_LOW_CUT: got = s.reverb_low_cut_hz; break;
        case P::TRIM: got = s.trim_db; break;
        case P::DELAY_DIVISION: got = static_cast<float>(s.delay_division); break;
        case P::CHORUS_MODE: got = s.chorus_mode ? 1.f : 0.f; break;
        case P::DELAY_ON: got = s.delay_on ? 1.f : 0.f; break;
        default: FAIL() << "no reader for " << c.index;
    }
    EXPECT_NEAR(got, c.expect, c.tol);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FxChainMapping,
    ::testing::Values(MappingCase{P::REVERB_DECAY, 0.569323f, 2.5f, 1e-4f},
                      MappingCase{P::REVERB_DECAY, 0.f, 0.2f, 1e-6f},
                      MappingCase{P::REVERB_DECAY, 0.5f, 2.f, 1e-5f},
                      MappingCase{P::REVERB_DECAY, 1.f, 10.f, 1e-4f},
                      MappingCase{P::REVERB_DECAY, 7.f, 10.f, 1e-4f},  // clamped to 1
                      MappingCase{P::REVERB_LOW_CUT, 0.515054f, 150.f, 0.01f},
                      MappingCase{P::REVERB_LOW_CUT, 0.f, 20.f, 1e-4f},
                      MappingCase{P::REVERB_LOW_CUT, 1.f, 1000.f, 0.01f},
                      MappingCase{P::TRIM, -40.f, -24.f, 0.f}, MappingCase{P::TRIM, 20.f, 12.f, 0.f},
                      MappingCase{P::DELAY_DIVISION, 9.5f, 10.f, 0.f},  // halves away from zero
                      MappingCase{P::DELAY_DIVISION, 30.f, 17.f, 0.f},
                      MappingCase{P::DELAY_DIVISION, -3.f, 0.f, 0.f},
                      MappingCase{P::CHORUS_MODE, 0.49f, 0.f, 0.f}, MappingCase{P::CHORUS_MODE, 0.5f, 1.f, 0.f},
                      MappingCase{P::DELAY_ON, 0.4999f, 0.f, 0.f}, MappingCase{P::DELAY_ON, 0.5f, 1.f, 0.f}));

TEST(FxChainPassThrough, AllOffIsTheInputTimesGain) {
    for (double gain : {1.0, 0.5, 1.7}) {
        FxChain fx(FS);
        const auto l = noise(1000, 0.9f, 1), r = noise(1000, 0.9f, 2), m = noise(1000, 0.9f, 3);
        const auto out = render(fx, l, r, gain, &m);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(out.left[i], static_cast<float>(l[i] * gain)) << i;
            ASSERT_EQ(out.right[i], static_cast<float>(r[i] * gain)) << i;
            ASSERT_EQ(out.mono[i], static_cast<float>(m[i] * gain)) << i;  // the dry mono mix
        }
    }
}

TEST(FxChainPassThrough, SilenceVouchedForIsTheSameAsSilenceRead) {
    // After some signal, zeros passed with `silent` must give what zeros read do: the outputs,
    // the meters and, with effects on, their tails. Runs of odd lengths cross chunk edges.
    using Configure = void (*)(FxChain&);
    const std::pair<const char*, Configure> setups[] = {
        {"all off", [](FxChain&) {}},
        {"limiter", [](FxChain& fx) { set(fx, P::LIMIT, 1); }},
        {"all effects", all_on},
        {"delay", delay_alone},
    };
    for (const auto& [name, setup] : setups) {
        for (double gain : {0.6, 0.0}) {
            FxChain read(FS), vouched(FS);
            setup(read);
            setup(vouched);
            const auto l = noise(700, 0.9f, 4), r = noise(700, 0.9f, 5);
            render(read, l, r, gain);
            render(vouched, l, r, gain);
            read.take_peak();
            vouched.take_peak();
            const double zeros[97] = {};
            for (int run = 0; run < 300; ++run) {
                const auto n = static_cast<uint32_t>(run % 3 == 0 ? 97 : 1 + run % 64);
                float a[3][97], b[3][97];
                read.process(zeros, zeros, zeros, n, gain, a[0], a[1], a[2]);
                vouched.process(zeros, zeros, zeros, n, gain, b[0], b[1], b[2], true);
                for (int c = 0; c < 3; ++c)
                    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(a[c][i], b[c][i]) << name << ", run " << run;
                ASSERT_EQ(read.output_level(), vouched.output_level()) << name << ", run " << run;
                const auto pa = read.take_peak(), pb = vouched.take_peak();
                ASSERT_EQ(pa.left, pb.left) << name;
                ASSERT_EQ(pa.right, pb.right) << name;
            }
            EXPECT_GT(read.output_level(), 0.f) << name << ": the follower had nothing left to decay";
        }
    }
}

TEST(FxChainTrim, RampsLinearlyOverTwentyMilliseconds) {
    for (double fs : {48000.0, 44100.0}) {
        FxChain fx(fs);
        const auto len = static_cast<uint32_t>(std::lround(0.02 * fs));
        EXPECT_EQ(fx.step_trim(), 1.0);
        set(fx, P::TRIM, -6.f);
        fx.update();
        const double target = std::pow(10.0, -6.0 / 20.0);
        const double step = (target - 1.0) / len;
        for (uint32_t i = 1; i < len; ++i) {
            const double g = fx.step_trim();
            ASSERT_NEAR(g, 1.0 + step * i, 1e-12) << "frame " << i << " at " << fs;
        }
        EXPECT_EQ(fx.step_trim(), target) << "lands exactly on the target on frame " << len;
        EXPECT_EQ(fx.step_trim(), target);
    }
}

TEST(FxChainTrim, ResetJumpsToTheTarget) {
    FxChain fx(FS);
    set(fx, P::TRIM, 6.f);
    fx.update();
    fx.step_trim();
    fx.reset();
    EXPECT_EQ(fx.step_trim(), std::pow(10.0, 6.0 / 20.0));
}

TEST(FxChainChorus, HalfMixIsEqualPowerWithMakeUp) {
    // Mix 1 gives 1.15 x line; mix 0.5 must give sqrt(0.5) dry + sqrt(0.5) x 1.15 x line.
    FxChain full(FS), half(FS);
    for (auto* fx : {&full, &half}) set(*fx, P::CHORUS_ON, 1);
    set(full, P::CHORUS_MIX, 1.f);
    full.reset();  // the first push after a reset sets the wet level without a fade
    half.reset();
    const auto l = noise(4800, 0.5f, 4), r = noise(4800, 0.5f, 5);
    const auto wet = render(full, l, r);
    const auto mixed = render(half, l, r);
    double diff = 0.0, wet_energy = 0.0;
    for (size_t i = 0; i < l.size(); ++i) {
        const double expect_l = 0.70710678 * l[i] + 0.81317279 * (wet.left[i] / 1.15);
        const double expect_r = 0.70710678 * r[i] + 0.81317279 * (wet.right[i] / 1.15);
        diff = std::max({diff, std::fabs(mixed.left[i] - expect_l), std::fabs(mixed.right[i] - expect_r)});
        wet_energy += wet.left[i] * wet.left[i];
    }
    EXPECT_LT(diff, 2e-6);           // float rounding of two renders
    EXPECT_GT(wet_energy, 100.0);    // the line does carry the signal
}

struct FadeCase {
    uint32_t on_index, mix_index;
    const char* name;
};
class FxChainFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(FxChainFade, SwitchedOffTheWetPartFadesThenStops) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.name);
    FxChain fx(FS);
    set(fx, c.on_index, 1.f);
    set(fx, c.mix_index, 1.f);
    fx.reset();
    const auto l = noise(48000, 0.5f, 7), r = noise(48000, 0.5f, 8);
    render(fx, std::vector<float>(l.begin(), l.begin() + 9600), std::vector<float>(r.begin(), r.begin() + 9600));
    set(fx, c.on_index, 0.f);
    const auto out = render(fx, l, r);
    // The chain is a pure pass-through (out == in, mono == dry mono) only once the wet level
    // has glided (30 ms time constant) from 1 to below 1e-6: ln(1e6) x 30 ms = 414 ms.
    size_t last_diff = 0;
    for (size_t i = 0; i < l.size(); ++i)
        if (out.left[i] != l[i] || out.right[i] != r[i]) last_diff = i;
    EXPECT_NEAR(static_cast<double>(last_diff) / FS, 0.4145, 0.02);
    // Wet-only output at 30 ms is weighted by sqrt(dry) = sqrt(1 - e^-1): compare the dry share.
    // With the line's signal uncorrelated to the dry noise, the output's correlation with the
    // input over a short window around 30 ms is sqrt(1 - wet) ~ 0.795.
    const size_t at = static_cast<size_t>(0.03 * FS);
    double xy = 0, xx = 0;
    for (size_t i = at - 48; i < at + 48; ++i) {
        xy += static_cast<double>(out.left[i]) * l[i];
        xx += static_cast<double>(l[i]) * l[i];
    }
    EXPECT_NEAR(xy / xx, std::sqrt(1.0 - std::exp(-1.0)), 0.08);
}

INSTANTIATE_TEST_SUITE_P(Effects, FxChainFade,
                         ::testing::Values(FadeCase{P::CHORUS_ON, P::CHORUS_MIX, "chorus"},
                                           FadeCase{P::DELAY_ON, P::DELAY_MIX, "delay"},
                                           FadeCase{P::REVERB_ON, P::REVERB_MIX, "reverb"}));

TEST(FxChainDelay, MixOneIsTheInputShiftedByTheDelayPlusOne) {
    for (double fs : {48000.0, 96000.0}) {
        FxChain fx(fs);
        delay_alone(fx);
        set(fx, P::DELAY_TIME, 0.375f);
        fx.reset();
        const size_t shift = static_cast<size_t>(0.375 * fs) + 1;
        const auto l = noise(shift + 5000, 0.5f, 9), r = noise(shift + 5000, 0.5f, 10);
        const auto out = render(fx, l, r);
        for (size_t i = 0; i < shift; ++i) ASSERT_EQ(out.left[i], 0.f) << i;
        for (size_t i = shift; i < l.size(); ++i) {
            ASSERT_EQ(out.left[i], l[i - shift]) << i << " at " << fs;
            ASSERT_EQ(out.right[i], r[i - shift]) << i << " at " << fs;
        }
    }
}

struct DryCase {
    uint32_t on_index;
    size_t frames_before_wet;
    double dry_gain;
    const char* name;
};
class FxChainDryShare : public ::testing::TestWithParam<DryCase> {};

TEST_P(FxChainDryShare, BeforeTheFirstEchoTheDryIsScaled) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.name);
    FxChain fx(FS);
    set(fx, c.on_index, 1);  // defaults otherwise
    fx.reset();
    const auto l = noise(c.frames_before_wet, 0.5f, 11), r = noise(c.frames_before_wet, 0.5f, 12);
    const auto out = render(fx, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(out.left[i], c.dry_gain * l[i], 1e-7) << i;
        ASSERT_NEAR(out.right[i], c.dry_gain * r[i], 1e-7) << i;
        ASSERT_EQ(out.mono[i], 0.5f * (out.left[i] + out.right[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, FxChainDryShare,
    ::testing::Values(DryCase{P::DELAY_ON, 18000, 0.8660254, "delay, mix 0.25, first echo at 18001"},
                      // shortest line 0.0297 s x size factor 1.1, less its 2-sample wobble
                      DryCase{P::REVERB_ON, 1560, 0.8366600, "reverb, mix 0.3"}));

TEST(FxChainDelay, HostWithoutTempoCountsAs120) {
    // Sync on "1/8." at the default tempo: the first echo of a click is 0.375 s + 1 frame late.
    FxChain fx(FS);
    set(fx, P::DELAY_ON, 1);
    set(fx, P::DELAY_MIX, 1);
    set(fx, P::DELAY_SYNC, 1);
    set(fx, P::DELAY_PING_PONG, 0);
    fx.reset();
    const auto click = fx_test::impulse(20000);
    const auto out = render(fx, click, click);
    EXPECT_EQ(out.left[18001], 1.f);
    // Tempo 60 doubles it (the glide is 100 ms, so look after a reset).
    fx.set_tempo(60.0);
    fx.reset();
    const auto out2 = render(fx, fx_test::impulse(40000), fx_test::impulse(40000));
    EXPECT_EQ(out2.left[36001], 1.f);
}

/// Where the echo of a click at `at` lands, in samples after the click: the signed centroid of
/// the tap's interpolation weights (the cubic reproduces straight lines, so this is the delay
/// the tap read at, plus the one frame the line adds).
double echo_delay(const std::vector<float>& out, size_t at) {
    double sum = 0, moment = 0;
    for (size_t i = at + 1; i < out.size(); ++i) {
        sum += out[i];
        moment += double(out[i]) * double(i - at);
    }
    return moment / sum;
}

TEST(FxChainDelay, FirstTempoLandsAtOnceLaterChangesGlide) {
    // Sync on "1/16T": 1/6 beat, 111.1 ms at 90 bpm, 66.7 ms at 150 bpm, 83.3 ms at 120.
    FxChain fx(FS);
    delay_alone(fx);
    set(fx, P::DELAY_SYNC, 1);
    set(fx, P::DELAY_DIVISION, 14);
    fx.reset();
    const size_t at = 4800;  // a click 0.1 s after activation
    const auto click = fx_test::impulse(24000, 1.f, at);
    auto beats_of = [](double bpm) { return FS * 60.0 / bpm / 6.0 + 1.0; };

    fx.set_tempo(90.0);
    EXPECT_NEAR(echo_delay(render(fx, click, click).left, at), beats_of(90.0), 0.01);
    // A later change glides over 100 ms: the echo of a click right at the change comes neither
    // on the old time nor on the new one.
    fx.set_tempo(150.0);
    const double gliding = echo_delay(render(fx, click, click).left, at);
    EXPECT_LT(gliding, beats_of(90.0) - 48.0);
    EXPECT_GT(gliding, beats_of(150.0) + 48.0);
    // After a reset the next tempo counts as the first again.
    fx.reset();
    fx.set_tempo(90.0);
    EXPECT_NEAR(echo_delay(render(fx, click, click).left, at), beats_of(90.0), 0.01);
}

TEST(FxChainDelay, TempoMarksChangesOnlyWithSync) {
    FxChain fx(FS);
    set(fx, P::DELAY_ON, 1);
    set(fx, P::DELAY_MIX, 1);
    set(fx, P::DELAY_PING_PONG, 0);
    fx.reset();
    fx.set_tempo(60.0);  // free time: ignored
    EXPECT_EQ(fx.tempo_bpm(), 60.f);
    const auto out = render(fx, fx_test::impulse(20000), fx_test::impulse(20000));
    EXPECT_EQ(out.left[18001], 1.f);
}

TEST(FxChainMeters, PeakIsTakenOnceAndLevelDecaysOverThreeSeconds) {
    FxChain fx(FS);
    std::vector<float> l(64, 0.f), r(64, 0.f);
    l[10] = -0.75f;
    r[20] = 0.5f;
    render(fx, l, r);
    const auto first = fx.take_peak();
    EXPECT_EQ(first.left, 0.75f);
    EXPECT_EQ(first.right, 0.5f);
    const auto second = fx.take_peak();
    EXPECT_EQ(second.left, 0.f);
    EXPECT_EQ(second.right, 0.f);

    // Level follower: a single 1.0 then three seconds of silence leaves e^-1.
    FxChain g(FS);
    render(g, fx_test::impulse(64), fx_test::impulse(64));
    EXPECT_NEAR(g.output_level(), std::exp(-63.0 / (3 * FS)), 1e-6);
    const size_t three_s = static_cast<size_t>(3 * FS);
    render(g, std::vector<float>(three_s - 63, 0.f), std::vector<float>(three_s - 63, 0.f));
    EXPECT_NEAR(g.output_level(), std::exp(-1.0), 1e-4);
    g.reset();
    EXPECT_EQ(g.output_level(), 0.f);
}

TEST(FxChainMeters, LevelFollowsTheEffectOutputBeforeGain) {
    FxChain fx(FS);
    set(fx, P::DELAY_ON, 1);
    set(fx, P::DELAY_MIX, 1);
    set(fx, P::DELAY_FEEDBACK, 0);
    fx.reset();
    const auto out = render(fx, fx_test::impulse(1000), fx_test::impulse(1000), 0.25);
    EXPECT_EQ(fx.output_level(), 0.f) << "the echo has not come out yet";
    for (float x : out.left) EXPECT_EQ(x, 0.f);
}

TEST(FxChainTails, DecayToTrueZeroAndNeverSubnormal) {
    FxChain fx(FS);
    all_on(fx);
    set(fx, P::CHORUS_HISS, 0.f);     // hiss never ends
    set(fx, P::REVERB_DECAY, 0.35f);  // 1.0 s: 760 dB down to the float floor take ~13 s
    set(fx, P::DELAY_TIME, 0.1f);     // 0.2 per 0.1 s: ~5 s to the floor
    set(fx, P::DELAY_FEEDBACK, 0.2f);
    fx.reset();
    const auto l = noise(24000, 0.5f, 13), r = noise(24000, 0.5f, 14);
    render(fx, l, r);
    const size_t tail = static_cast<size_t>(20 * FS);
    const auto out = render(fx, std::vector<float>(tail, 0.f), std::vector<float>(tail, 0.f));
    size_t last_nonzero = 0, subnormals = 0;
    for (size_t i = 0; i < tail; ++i) {
        if (out.left[i] != 0.f || out.right[i] != 0.f) last_nonzero = i;
        subnormals += fx_test::is_subnormal(out.left[i]) + fx_test::is_subnormal(out.right[i]);
    }
    EXPECT_EQ(subnormals, 0u);
    EXPECT_LT(static_cast<double>(last_nonzero) / FS, 17.0) << "the tail must reach exact zero";
    EXPECT_GT(last_nonzero, static_cast<size_t>(FS)) << "there was a tail to begin with";
}

TEST(FxChainTails, NonFiniteInputLeavesNoNonFiniteTail) {
    FxChain fx(FS);
    all_on(fx);
    auto l = noise(4800, 0.5f, 15), r = noise(4800, 0.5f, 16);
    l[100] = std::nanf("");
    r[200] = INFINITY;
    l[300] = -INFINITY;
    const auto out = render(fx, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i])) << i;
        ASSERT_TRUE(std::isfinite(out.right[i])) << i;
        ASSERT_LE(std::fabs(out.left[i]), 1.f);
    }
}

TEST(FxChainReset, EqualsAFreshChain) {
    // The chorus LFO keeps its phase across a reset, so the chorus stays off here.
    FxChain used(FS), fresh(FS);
    for (auto* fx : {&used, &fresh}) {
        set(*fx, P::DELAY_ON, 1);
        set(*fx, P::REVERB_ON, 1);
        set(*fx, P::LIMIT, 1);
        set(*fx, P::TRIM, -3);
    }
    render(used, noise(30000, 1.5f, 17), noise(30000, 1.5f, 18));
    used.step_trim();
    used.reset();
    fresh.reset();
    const auto l = noise(20000, 1.5f, 19), r = noise(20000, 1.5f, 20);
    const auto a = render(used, l, r), b = render(fresh, l, r);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(used.step_trim(), fresh.step_trim());
}

TEST(FxChainRealtime, ProcessAndParameterChangesDoNotAllocate) {
    FxChain fx(FS);
    const auto l = noise(4096, 0.5f, 21), r = noise(4096, 0.5f, 22);
    std::vector<float> ol(64), orr(64), om(64);
    double dl[64], dr[64], dm[64];
    test_support::AllocationScope audio;
    all_on(fx);
    for (size_t at = 0; at < l.size(); at += 64) {
        for (int i = 0; i < 64; ++i) {
            dl[i] = l[at + i];
            dr[i] = r[at + i];
            dm[i] = 0.5 * (dl[i] + dr[i]);
        }
        if (at == 2048) {
            fx.set_param(P::DELAY_SYNC, 1);
            fx.set_tempo(97.0);
            fx.reset();
        }
        fx.process(dl, dr, dm, 64, 1.0, ol.data(), orr.data(), om.data());
    }
    (void)fx.take_peak();
    audio.stop();
    EXPECT_EQ(audio.allocations(), 0u);
    EXPECT_EQ(audio.deallocations(), 0u);
}

TEST(FxChainRates, HighestRateBuildsAndRuns) {
    for (double fs : {8000.0, 22050.0, 1536000.0}) {
        FxChain fx(fs);
        all_on(fx);
        set(fx, P::REVERB_SIZE, 1.f);
        set(fx, P::DELAY_SYNC, 1.f);
        set(fx, P::DELAY_DIVISION, 1.f);  // 1/1. at 120 bpm: 3 s
        fx.reset();  // the limiter is fully in from the first frame
        const auto l = noise(20000, 2.f, 23), r = noise(20000, 2.f, 24);
        const auto out = render(fx, l, r);
        double energy = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i << " at " << fs;
            ASSERT_LE(std::fabs(out.left[i]), 1.f);
            energy += out.left[i] * out.left[i];
        }
        EXPECT_GT(energy, 1.0) << fs;
    }
}

}  // namespace
