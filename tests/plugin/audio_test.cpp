// Audio through the loaded module: silence without notes, sound with them, at every supported
// rate and block size, with every sample finite and not subnormal; the first note and a synced
// delay's first echo after activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string_view>

#include "support/module_test.h"
#include "tools/host/clap_host.h"
#include "tools/host/strict_process.h"

namespace {

using namespace tapestrel::host;

// Frequency of the strongest DFT bin between lo and hi Hz (Goertzel scan, 0.5 Hz steps).
double peak_hz(const std::vector<float>& x, double rate, double lo, double hi) {
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        const double w = 2 * M_PI * f / rate;
        double s1 = 0, s2 = 0;
        const double c = 2 * std::cos(w);
        for (float v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best_power) best_power = power, best = f;
    }
    return best;
}

double peak_of(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

bool clean(float v) { return std::isfinite(v) && (v == 0.f || std::fabs(v) >= 1.17549435e-38f); }

using AudioTest = test_support::ModuleTest;

TEST_F(AudioTest, NoNotesIsExactSilenceThatMaySleep) {
    Plugin p(module, host);
    ASSERT_TRUE(p.start(48000));
    EventList in;
    OutputEvents out;
    for (int b = 0; b < 50; ++b) {
        ASSERT_EQ(p.process(512, in, out), CLAP_PROCESS_SLEEP);
        EXPECT_EQ(p.constant_mask(), 0b11u);
        for (const auto& ch : p.output())
            for (float v : ch) ASSERT_EQ(v, 0.f);
    }
}

TEST_F(AudioTest, Key69SoundsAt440Hz) {
    Plugin p(module, host);
    ASSERT_TRUE(p.start(48000));
    EventList in;
    OutputEvents out;
    in.note_on(0, 69, 1.0);
    std::vector<float> left;
    for (int b = 0; b < 40; ++b) {
        p.process(480, in, out);
        in.clear();
        if (b >= 8) left.insert(left.end(), p.output()[0].begin(), p.output()[0].end());
    }
    double energy = 0;
    for (float v : left) energy += double(v) * v;
    ASSERT_GT(energy / static_cast<double>(left.size()), 1e-6);
    EXPECT_NEAR(peak_hz(left, 48000, 300, 600), 440.0, 1.0);
}

struct RateCase {
    double rate;
    uint32_t block;
};

class RatesAndBlocks : public AudioTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RatesAndBlocks, RendersCleanSound) {
    const auto [rate, block] = GetParam();
    Plugin p(module, host);
    ASSERT_TRUE(p.start(rate, 1, block));
    EventList in;
    OutputEvents out;
    in.note_on(0, 60, 0.8);
    in.note_on(0, 67, 0.8);
    const uint32_t total = std::max<uint32_t>(block * 2, static_cast<uint32_t>(rate * 0.05));
    double energy = 0;
    for (uint32_t done = 0; done < total; done += block) {
        ASSERT_EQ(p.process(block, in, out), CLAP_PROCESS_CONTINUE);
        in.clear();
        for (const auto& ch : p.output())
            for (float v : ch) {
                ASSERT_TRUE(clean(v)) << v;
                energy += double(v) * v;
            }
    }
    EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Host, RatesAndBlocks,
                         ::testing::Values(RateCase{1234.5678, 256}, RateCase{8000, 17}, RateCase{44100, 1},
                                           RateCase{48000, 2027}, RateCase{96000, 16384}, RateCase{192000, 256},
                                           RateCase{768000, 2027}));

// ---- The first moments after activation -------------------------------------------------------

using test_support::param_named;

/// Left channel of `frames` frames in blocks of `block` with key 60 struck at `note_at` and the
/// host's transport (if any) on every block.
std::vector<float> play(Plugin& p, uint32_t note_at, uint32_t frames, uint32_t block,
                        const clap_event_transport_t* transport = nullptr) {
    std::vector<float> left;
    OutputEvents out;
    for (uint32_t done = 0; done < frames; done += block) {
        EventList in;
        if (note_at >= done && note_at < done + block) in.note_on(note_at - done, 60, 1.0);
        // Silent before the note (the host may let it sleep), sounding from the note's block on.
        EXPECT_EQ(p.process(block, in, out, transport),
                  done + block <= note_at ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE);
        left.insert(left.end(), p.output()[0].begin(), p.output()[0].end());
    }
    left.resize(frames);
    return left;
}

class FirstNote : public AudioTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FirstNote, RisesWithTheAttack) {
    // The first note after activation follows the 2 ms attack: the amplifier ramps to its first
    // control tick's level (under half of full) across 32 samples, so eight samples in, the
    // note is still below an eighth of its level (an amplifier that jumped to its first tick's
    // level would be near a third here).
    const auto [rate, block] = GetParam();
    Plugin p(module, host);
    ASSERT_TRUE(p.start(rate, 1, block));
    const auto left = play(p, 0, static_cast<uint32_t>(0.01 * rate), block);
    const double first_eight = peak_of(left, 0, 8);
    const double level = peak_of(left, 8, left.size());
    EXPECT_GT(level, 0.1);
    EXPECT_LT(first_eight, 0.125 * level);
}

INSTANTIATE_TEST_SUITE_P(Host, FirstNote,
                         ::testing::Values(RateCase{44100, 1}, RateCase{48000, 64}, RateCase{96000, 256}));

TEST_F(AudioTest, SyncedDelayStartsOnTheHostTempo) {
    // At 90 bpm "1/16T" is 111.1 ms. A note 0.1 s after activation, heard dry and through the
    // delay alone (Mix 100 %, no feedback): the echo is the dry note 111.1 ms (plus the line's
    // one frame) later from its start, not gliding there from the 83.3 ms of 120 bpm.
    const double rate = 48000;
    auto render = [&](bool delay) {
        Plugin p(module, host);
        EXPECT_TRUE(p.init());
        EventList settings;
        settings.param(0, param_named(p, "Delay On"), delay ? 1.0 : 0.0);
        settings.param(0, param_named(p, "Delay Sync"), 1.0);
        settings.param(0, param_named(p, "Delay Division"), 14.0);
        settings.param(0, param_named(p, "Delay Mix"), 1.0);
        settings.param(0, param_named(p, "Delay Feedback"), 0.0);
        settings.param(0, param_named(p, "Delay Ping-Pong"), 0.0);
        OutputEvents out;
        p.flush(settings, out);
        EXPECT_EQ(p.text(param_named(p, "Delay Division"), 14.0), "1/16T");
        EXPECT_TRUE(p.start(rate, 1, 256));
        tapestrel::host::Transport transport;
        transport.tempo(90.0).playing();
        return play(p, 4800, 24000, 256, transport.ptr());
    };
    const auto dry = render(false);
    const auto wet = render(true);
    ASSERT_GT(peak_of(dry, 4800, 4900), 0.01);
    ASSERT_EQ(peak_of(wet, 0, 9600), 0.0) << "the echo alone is heard";
    // The lag that best maps the dry note onto the first 20 ms of the echo (least squares,
    // linear interpolation, 1/20-sample steps around the expected 5333.3 + 1 samples).
    const double expect = rate * 60.0 / 90.0 / 6.0 + 1.0;
    double best = 0, best_err = INFINITY;
    for (double lag = expect - 200; lag <= expect + 200; lag += 0.05) {
        double err = 0;
        for (size_t n = 4800 + 5200; n < 4800 + 5334 + 960; ++n) {
            const double t = double(n) - lag;
            const auto i = static_cast<size_t>(t);
            const double f = t - double(i);
            const double d = dry[i] * (1 - f) + dry[i + 1] * f;
            err += (wet[n] - d) * (wet[n] - d);
        }
        if (err < best_err) best_err = err, best = lag;
    }
    EXPECT_NEAR(best, expect, 1.0);
}

}  // namespace
