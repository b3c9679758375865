// Effect tails end in exact zeros: once everything an effect holds has stayed below
// SILENCE_FLOOR for as long as its memory reaches back, it erases its memory, so silence in
// gives exact zeros out. The erase must be inaudible, come in bounded time, not depend on how
// the audio is split into blocks, and never cut a signal that is still there (chorus hiss).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/fdn_reverb.h"
#include "engine/dsp/stereo_chorus.h"
#include "engine/dsp/stereo_delay.h"
#include "engine/dsp/stereo_limiter.h"
#include "fx_test_util.h"

namespace {

using namespace ostrel_dsp;
constexpr double FS = 48000.0;

double peak(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(double(x[i])));
    return p;
}

/// The kernels behind one face for the table below.
struct Effect {
    virtual ~Effect() = default;
    virtual void process(float* l, float* r, uint32_t n) = 0;
    virtual bool silent() const = 0;
};

template <class K, class P>
struct Kernel final : Effect {
    explicit Kernel(const P& p) : k(FS) {
        k.reset();
        k.set_params(p);
    }
    void process(float* l, float* r, uint32_t n) override { k.process_block(l, r, n); }
    bool silent() const override { return k.silent(); }
    K k;
};

struct Limiter final : Effect {
    void process(float* l, float* r, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) k.process(l[i], r[i]);
    }
    bool silent() const override { return k.silent(); }
    StereoLimiter k{FS};
};

FdnReverb::Params reverb(float decay_s, float size, float damp) {
    FdnReverb::Params p;
    p.on = true;
    p.mix = 1.f;
    p.decay_s = decay_s;
    p.size = size;
    p.damp = damp;
    return p;
}

StereoDelay::Params delay(float time_s, float feedback, float colour, bool ping_pong) {
    StereoDelay::Params p;
    p.on = true;
    p.mix = 1.f;
    p.time_s = time_s;
    p.feedback = feedback;
    p.colour = colour;
    p.ping_pong = ping_pong;
    return p;
}

StereoChorus::Params chorus(float hiss = 0.f) {
    StereoChorus::Params p;
    p.on = true;
    p.mix = 1.f;
    p.hiss = hiss;
    return p;
}

struct SilenceCase {
    const char* name;
    std::function<std::unique_ptr<Effect>()> make;
    double within_s;  // the memory must be erased this long after the input stops
    bool erases = true;
};

/// Largest output the erase may cut: what a memory below the floor can put out (the reverb
/// sums four damped taps, the chorus adds 15 % makeup).
constexpr float INAUDIBLE = 2.f * SILENCE_FLOOR;

struct Rendered {
    std::vector<float> left, right;
    size_t silent_at = 0;  // first frame after the block in which the memory became silent
};

/// 0.25 s of noise, then silence until the memory is erased and 1 s beyond, in blocks whose
/// sizes come from `block`.
Rendered ring_out(Effect& e, double within_s, const std::function<uint32_t()>& block) {
    const size_t burst = static_cast<size_t>(0.25 * FS);
    const size_t limit = burst + static_cast<size_t>(within_s * FS);
    const auto noise_l = fx_test::noise(burst, 0.5f, 1);
    const auto noise_r = fx_test::noise(burst, 0.5f, 2);
    Rendered run;
    size_t stop = limit;
    for (size_t done = 0; done < stop;) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block(), stop - done));
        std::vector<float> l(n, 0.f), r(n, 0.f);
        for (uint32_t i = 0; i < n && done + i < burst; ++i) {
            l[i] = noise_l[done + i];
            r[i] = noise_r[done + i];
        }
        e.process(l.data(), r.data(), n);
        run.left.insert(run.left.end(), l.begin(), l.end());
        run.right.insert(run.right.end(), r.begin(), r.end());
        done += n;
        if (done >= burst && run.silent_at == 0 && e.silent()) {
            run.silent_at = done;
            stop = done + static_cast<size_t>(FS);
        } else if (done < burst) {
            EXPECT_FALSE(e.silent()) << "while the burst plays, at " << done;
        }
    }
    return run;
}

class EffectSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(EffectSilence, ATailEndsInExactZerosInaudiblyAndInBoundedTime) {
    const SilenceCase& c = GetParam();
    auto e = c.make();
    const Rendered run = ring_out(*e, c.within_s, [] { return 64u; });
    ASSERT_GT(run.silent_at, 0u) << "still not silent " << c.within_s << " s after the input stopped";
    // Exact zeros from then on, and the memory stays silent.
    for (size_t i = run.silent_at; i < run.left.size(); ++i)
        ASSERT_TRUE(run.left[i] == 0.f && run.right[i] == 0.f) << "frame " << i;
    EXPECT_TRUE(e->silent());
    // What the erase cut (the block it happened in and the one before) was already inaudible.
    // (The limiter erases nothing: it turns silent when the last sample has passed.)
    if (c.erases) {
        for (size_t i = run.silent_at - 128; i < run.silent_at; ++i) {
            ASSERT_LT(std::fabs(run.left[i]), INAUDIBLE) << "frame " << i;
            ASSERT_LT(std::fabs(run.right[i]), INAUDIBLE) << "frame " << i;
        }
    }
    // Something was heard after the burst (the case is not silent from the start).
    const size_t burst = static_cast<size_t>(0.25 * FS);
    EXPECT_GT(peak(run.left, burst, run.silent_at) + peak(run.right, burst, run.silent_at), 0.01);
}

TEST_P(EffectSilence, TheEraseDoesNotDependOnTheBlockSplit) {
    const SilenceCase& c = GetParam();
    auto a = c.make();
    const Rendered whole = ring_out(*a, c.within_s, [] { return 64u; });
    ASSERT_GT(whole.silent_at, 0u);
    auto b = c.make();
    std::mt19937 rng(7);
    const Rendered split = ring_out(*b, c.within_s, [&] { return 1u + static_cast<uint32_t>(rng() % 300); });
    const size_t n = std::min(whole.left.size(), split.left.size());
    ASSERT_GT(n, whole.silent_at);
    // The same samples; the chorus line may differ far below the floor (it settles states
    // under 1e-30 at block starts), which is no matter: an erase a frame early or late would
    // differ by the values cut, orders of magnitude above this.
    const float tolerance = 1e-20f;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(whole.left[i], split.left[i], tolerance) << "frame " << i;
        ASSERT_NEAR(whole.right[i], split.right[i], tolerance) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, EffectSilence,
    ::testing::Values(
        // The slowest reverb: 10 s, the largest size, no damping. 150 dB take 25 s at the
        // nominal rate; the longest line can stretch that by 1.6.
        SilenceCase{"ReverbLongest", [] { return std::make_unique<Kernel<FdnReverb, FdnReverb::Params>>(reverb(10.f, 1.f, 0.f)); }, 45.0},
        SilenceCase{"ReverbShort", [] { return std::make_unique<Kernel<FdnReverb, FdnReverb::Params>>(reverb(0.2f, 0.f, 0.4f)); }, 2.0},
        // Feedback at its highest: about 0.45 dB per repeat, 333 repeats of 0.25 s to -150 dB.
        SilenceCase{"DelayHighestFeedback", [] { return std::make_unique<Kernel<StereoDelay, StereoDelay::Params>>(delay(0.25f, 0.95f, 0.f, true)); }, 90.0},
        SilenceCase{"DelayColoured", [] { return std::make_unique<Kernel<StereoDelay, StereoDelay::Params>>(delay(0.5f, -0.6f, -1.f, false)); }, 20.0},
        SilenceCase{"Chorus", [] { return std::make_unique<Kernel<StereoChorus, StereoChorus::Params>>(chorus()); }, 1.0},
        SilenceCase{"Limiter", [] { return std::make_unique<Limiter>(); }, 0.1, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(EffectSilence, HissKeepsTheChorusAwake) {
    Kernel<StereoChorus, StereoChorus::Params> k(chorus(0.5f));
    std::vector<float> l(static_cast<size_t>(FS), 0.f), r(l.size(), 0.f);
    for (int second = 0; second < 3; ++second) {
        std::fill(l.begin(), l.end(), 0.f);
        std::fill(r.begin(), r.end(), 0.f);
        k.process(l.data(), r.data(), static_cast<uint32_t>(l.size()));
    }
    EXPECT_FALSE(k.silent());
    EXPECT_GT(peak(l, 0, l.size()), 1e-4);
}

TEST(EffectSilence, AFaintInputAfterAnEraseCountsAgain) {
    // A value below the floor entering an empty memory is still something the effect holds.
    Kernel<FdnReverb, FdnReverb::Params> k(reverb(2.5f, 0.5f, 0.4f));
    std::vector<float> l(64, 0.f), r(64, 0.f);
    k.process(l.data(), r.data(), 64);
    ASSERT_TRUE(k.silent());
    l[0] = 1e-9f;
    k.process(l.data(), r.data(), 64);
    EXPECT_FALSE(k.silent());
}

}  // namespace
