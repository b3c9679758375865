// The channel messages of a host's MIDI track and of its Panic, sent to the loaded module as
// CLAP MIDI events: All Notes Off, All Sound Off, Reset All Controllers, and the track's
// volume, balance and expression, measured on the audio the module returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/module_test.h"
#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;
using test_support::param_named;

constexpr double RATE = 48000;

/// One event of a take, at an absolute frame: a MIDI message, or a parameter value when `param`
/// names one.
struct Cue {
    uint32_t frame;
    uint8_t b0, b1, b2;
    const char* param = nullptr;
    double value = 0;
};
Cue note_on(uint32_t at, uint8_t key) { return {at, 0x90, key, 100}; }
Cue note_off(uint32_t at, uint8_t key) { return {at, 0x80, key, 0}; }
Cue cc(uint32_t at, uint8_t number, uint8_t value, uint8_t channel = 0) {
    return {at, static_cast<uint8_t>(0xB0 | channel), number, value};
}
Cue param(const char* name, double value) { return {0, 0, 0, 0, name, value}; }

struct Take {
    std::vector<float> left, right;
    std::vector<clap_process_status> status;  // per block
};

/// `frames` frames in blocks of `block` from a new instance, with the cues at their frames.
Take play(const Module& module, Host& host, std::vector<Cue> cues, uint32_t frames, uint32_t block = 256) {
    Plugin p(module, host);
    EXPECT_TRUE(p.start(RATE, 1, block));
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.frame < b.frame; });
    Take t;
    OutputEvents out;
    size_t next = 0;
    for (uint32_t done = 0; done < frames; done += block) {
        EventList in;
        for (; next < cues.size() && cues[next].frame < done + block; ++next) {
            const Cue& c = cues[next];
            const uint32_t at = c.frame > done ? c.frame - done : 0;
            if (c.param != nullptr) in.param(at, param_named(p, c.param), c.value);
            else in.midi(at, c.b0, c.b1, c.b2);
        }
        t.status.push_back(p.process(block, in, out));
        t.left.insert(t.left.end(), p.output()[0].begin(), p.output()[0].end());
        t.right.insert(t.right.end(), p.output()[1].begin(), p.output()[1].end());
    }
    return t;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}
double db(double x) { return 20 * std::log10(std::max(x, 1e-30)); }
double peak(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}
double largest_step(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) s = std::max(s, std::fabs(double(x[i]) - double(x[i - 1])));
    return s;
}
/// The first frame at which the two takes differ on either side, or the length.
size_t first_difference(const Take& a, const Take& b) {
    for (size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i]) return i;
    return a.left.size();
}
// Frequency of the strongest DFT bin between lo and hi Hz (0.5 Hz steps).
double peak_hz(const std::vector<float>& x, size_t from, size_t to, double lo, double hi) {
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        const double c = 2 * std::cos(2 * M_PI * f / RATE);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best_power) best_power = power, best = f;
    }
    return best;
}

using ChannelMessagesTest = test_support::ModuleTest;

TEST_F(ChannelMessagesTest, AllNotesOffReleasesTheHeldNotesOrLeavesThemToThePedal) {
    // A chord held throughout, against the same chord with All Notes Off (on channel 10) in
    // the middle of a block; with the pedal down the notes stay until it lifts.
    constexpr uint32_t EVENT = 9600 + 77, LIFT = 24000 + 5, FRAMES = 36000;
    const std::vector<Cue> chord = {note_on(0, 60), note_on(0, 64), note_on(0, 67)};
    auto with = [&](std::vector<Cue> more) {
        more.insert(more.end(), chord.begin(), chord.end());
        return more;
    };
    const Take held = play(module, host, with({cc(0, 64, 127)}), FRAMES);
    ASSERT_GT(peak(held.left, 4800, FRAMES), 0.05);

    struct Case {
        const char* name;
        bool pedal;
    };
    for (const Case c : {Case{"pedal up", false}, Case{"pedal down", true}}) {
        SCOPED_TRACE(c.name);
        const Take t = play(module, host,
                            with({cc(0, 64, c.pedal ? 127 : 0), cc(EVENT, 123, 0, 9), cc(LIFT, 64, 0)}), FRAMES);
        const uint32_t release = c.pedal ? LIFT : EVENT;
        const size_t differs = first_difference(held, t);
        EXPECT_GE(differs, release);
        EXPECT_LE(differs, release + 32) << "the release begins within a control period";
        EXPECT_LT(peak(t.left, release + 4800, release + 9600), 1e-3 * peak(held.left, release, release + 4800));
    }
}

TEST_F(ChannelMessagesTest, AllSoundOffCutsTheNoteAndEveryTailToExactSilenceAndSleeps) {
    constexpr uint32_t EVENT = 24000 + 131, FRAMES = 48000, BLOCK = 256;
    const std::vector<Cue> cues = {param("Reverb On", 1), param("Reverb Decay", 1), param("Delay On", 1),
                                   param("Delay Feedback", 0.9), param("Chorus On", 1), param("Limit", 1),
                                   note_on(0, 60), cc(EVENT, 120, 0, 3)};
    const Take t = play(module, host, cues, FRAMES, BLOCK);
    ASSERT_GT(peak(t.left, 4800, EVENT), 0.05);
    const auto within = static_cast<size_t>(0.002 * RATE);
    size_t last_sound = 0;
    for (size_t i = 0; i < t.left.size(); ++i)
        if (t.left[i] != 0.f || t.right[i] != 0.f) last_sound = i;
    EXPECT_LT(last_sound, EVENT + within);
    const double own = std::max(largest_step(t.left, 4800, EVENT), largest_step(t.right, 4800, EVENT));
    const double fade = std::max(largest_step(t.left, EVENT, EVENT + within), largest_step(t.right, EVENT, EVENT + within));
    std::printf("[ module ] silent %.3f ms after All Sound Off; largest step %.4f in the fade, %.4f in the note\n",
                double(last_sound + 1 - EVENT) / RATE * 1e3, fade, own);
    EXPECT_LE(fade, own);
    // The block after the silence lets the host sleep.
    const size_t after = EVENT / BLOCK + 1;
    EXPECT_EQ(t.status[after], CLAP_PROCESS_SLEEP);
    EXPECT_EQ(t.status.back(), CLAP_PROCESS_SLEEP);
}

TEST_F(ChannelMessagesTest, TrackVolumeBalanceAndExpressionThenResetAllControllers) {
    constexpr uint32_t FRAMES = 48000, RESET = 24000;
    const Take ref = play(module, host, {note_on(0, 69)}, FRAMES);
    struct Case {
        const char* name;
        std::vector<Cue> cues;
        double left_db, right_db;  // -inf: exact silence
    };
    const Case cases[] = {
        {"volume 64", {cc(0, 7, 64)}, -11.905, -11.905},
        {"volume and expression 64", {cc(0, 7, 64), cc(0, 11, 64, 1)}, -23.810, -23.810},
        {"balance 0", {cc(0, 10, 0)}, 0.0, -INFINITY},
        {"balance 127, expression 100", {cc(0, 10, 127, 15), cc(0, 11, 100)}, -INFINITY, -4.152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Cue> cues = c.cues;
        cues.push_back(note_on(0, 69));
        cues.push_back(cc(RESET, 121, 0, 7));
        const Take t = play(module, host, cues, FRAMES);
        for (int side = 0; side < 2; ++side) {
            const auto& x = side == 0 ? t.left : t.right;
            const auto& r = side == 0 ? ref.left : ref.right;
            const double expect = side == 0 ? c.left_db : c.right_db;
            if (std::isinf(expect)) {
                EXPECT_EQ(peak(x, 2400, RESET), 0.0) << side;
            } else {
                EXPECT_NEAR(db(rms(x, 2400, RESET)) - db(rms(r, 2400, RESET)), expect, 0.005) << side;
            }
        }
        // Reset All Controllers: 20 ms later the output is the reference's again, to the bit.
        EXPECT_TRUE(std::equal(t.left.begin() + RESET + 960, t.left.end(), ref.left.begin() + RESET + 960));
        EXPECT_TRUE(std::equal(t.right.begin() + RESET + 960, t.right.end(), ref.right.begin() + RESET + 960));
    }
}

TEST_F(ChannelMessagesTest, ResetAllControllersCentresTheBendAndLiftsThePedal) {
    constexpr uint32_t RESET = 24000, FRAMES = 48000;
    // Key 69 bent up two semitones and held by the pedal after its note-off.
    const Take t = play(module, host,
                        {note_on(0, 69), {0, 0xE0, 0x7F, 0x7F}, cc(0, 64, 127), note_off(4800, 69), cc(RESET, 121, 0)},
                        FRAMES);
    EXPECT_NEAR(peak_hz(t.left, 4800, RESET, 300, 700), 493.9, 1.0);
    EXPECT_GT(peak(t.left, RESET - 2400, RESET), 0.05);  // the pedal holds the note
    // The bend returns to the centre and the note falls with the pedal.
    EXPECT_NEAR(peak_hz(t.left, RESET + 32, RESET + 1500, 300, 700), 440.0, 15.0);
    EXPECT_LT(peak(t.left, RESET + 4800, FRAMES), 1e-3 * peak(t.left, RESET - 2400, RESET));
}

TEST_F(ChannelMessagesTest, AVolumeSweepOncePerBlockGlides) {
    constexpr uint32_t BLOCK = 128, FRAMES = 24000;
    const Take ref = play(module, host, {note_on(0, 57)}, FRAMES, BLOCK);
    std::vector<Cue> cues = {note_on(0, 57), cc(0, 7, 0)};
    uint32_t at = 4800;
    for (int v = 0; v <= 127; v += 4, at += BLOCK) cues.push_back(cc(at, 7, uint8_t(v)));
    for (int v = 127; v >= 0; v -= 4, at += BLOCK) cues.push_back(cc(at, 7, uint8_t(v)));
    const Take t = play(module, host, cues, FRAMES, BLOCK);
    // The gain read where the reference is loud enough, and its largest change per frame.
    double step = 0, top = 0, bottom = 1;
    size_t last = 0;
    for (size_t i = 4800; i < FRAMES; ++i) {
        if (std::fabs(ref.left[i]) < 0.02f) continue;
        const double g = double(t.left[i]) / double(ref.left[i]);
        top = std::max(top, g);
        bottom = std::min(bottom, g);
        if (last > 0) step = std::max(step, std::fabs(g - double(t.left[last]) / double(ref.left[last])) / double(i - last));
        last = i;
    }
    // Without smoothing the gain would jump by up to 0.062 at a block's start.
    std::printf("[ module ] volume sweep: largest gain step %.3g per frame\n", step);
    EXPECT_LT(bottom, 1e-3);  // it starts from silence
    EXPECT_GT(top, 0.5);      // and is heard (the ramp lags a fast sweep)
    EXPECT_LT(step, 0.062 / 50);
}

}  // namespace
