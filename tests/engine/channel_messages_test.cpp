// The channel messages a host sends for a MIDI track and for its Panic, through
// PolyEngine::note: All Notes Off (123), All Sound Off (120), Reset All Controllers (121), and
// volume (7), balance (10) and expression (11), measured on rendered audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine_test_util.h"

namespace bramlet::test {
namespace {

using tapestrel::Activity;
constexpr double RATE = 48000.0;

/// Controller `number` = `value` on MIDI channel `channel` (the engine is omni).
void cc(tapestrel::Engine& e, uint8_t number, uint8_t value, uint8_t channel = 0) {
    midi(e, static_cast<uint8_t>(0xB0 | channel), number, value);
}

/// The largest |x[i] - x[i - 1]| for i in [from, to).
double largest_step(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        s = std::max(s, std::fabs(double(x[i]) - double(x[i - 1])));
    return s;
}

void append(Stereo& to, const Stereo& from) {
    to.left.insert(to.left.end(), from.left.begin(), from.left.end());
    to.right.insert(to.right.end(), from.right.begin(), from.right.end());
}

class ChannelMessages : public ::testing::Test {
protected:
    std::unique_ptr<PolyEngine> engine = make_engine(RATE);
    PolyEngine& e = *engine;
    void set(uint32_t index, float value) { e.set_param(index, value); }

    /// Every voice that is not free has begun its release.
    ::testing::AssertionResult all_releasing() const {
        for (uint32_t v = 0; v < MAX_VOICES; ++v) {
            if (e.allocation().state[v] == VoiceState::Free) continue;
            if (e.voice(v).envelope.stage != RcEnvelope::Stage::Release || e.voice(v).envelope_gate)
                return ::testing::AssertionFailure() << "voice " << v << " is not releasing";
        }
        return ::testing::AssertionSuccess();
    }
    uint32_t count(VoiceState s) const {
        return static_cast<uint32_t>(std::count(e.allocation().state.begin(), e.allocation().state.end(), s));
    }
};

// ---- All Notes Off ---------------------------------------------------------------------------

struct NotesOffCase {
    const char* name;
    bool solo;
    bool pedal;
    std::vector<uint8_t> keys;
};

TEST_F(ChannelMessages, AllNotesOffReleasesEveryKeyWithinAControlPeriodUnlessThePedalHoldsIt) {
    const NotesOffCase cases[] = {
        {"poly chord", false, false, {60, 64, 67}},
        {"poly chord, pedal down", false, true, {60, 64, 67}},
        {"solo legato, two keys down", true, false, {60, 67}},
        {"solo legato, two keys down, pedal down", true, true, {60, 67}},
        {"poly, 17 keys down (the oldest stolen)", false, false,
         {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.reset();
        set(P::MODE, c.solo ? 1.f : 0.f);
        set(P::LEGATO, c.solo ? 1.f : 0.f);
        if (c.pedal) cc(e, 64, 127);
        for (uint8_t k : c.keys) note_on(e, k);
        const auto held = render(e, 4801, 256);
        const uint32_t sounding = count(VoiceState::Held);
        ASSERT_GT(sounding, 0u);
        const uint8_t solo_key = e.allocation().key[0];

        cc(e, 123, 0, 5);  // any channel
        render(e, 32, 7);  // one control period, in odd blocks
        if (c.pedal) {
            // Sustained: nothing released, and the level holds.
            EXPECT_EQ(count(VoiceState::Held), sounding);
            const auto later = render(e, 24000);
            EXPECT_NEAR(db(rms(later.left, 19200)), db(rms(held.left, 2400)), 1.0);
            EXPECT_EQ(count(VoiceState::Held), sounding);
            cc(e, 64, 0);
            render(e, 32, 7);
        }
        EXPECT_EQ(count(VoiceState::Held), 0u);
        EXPECT_TRUE(all_releasing());
        // A solo stack releases on the key it sounded, not on an older one.
        if (c.solo) {
            EXPECT_EQ(e.allocation().key[0], solo_key);
        }
        const auto after = render(e, 9600);
        EXPECT_LT(peak(after.left, 4800), 1e-3 * peak(held.left, 2400));
        EXPECT_EQ(count(VoiceState::Free), MAX_VOICES);
    }
}

// ---- All Sound Off ---------------------------------------------------------------------------

struct SoundOffCase {
    const char* name;
    std::vector<std::pair<uint32_t, float>> settings;
    uint8_t key;
};

/// A note held long enough for every effect to carry it, then All Sound Off in the middle of a
/// block. Returns the render before the event and the one from the event on.
struct SoundOffRender {
    Stereo before, after;
};
SoundOffRender sound_off(PolyEngine& e, uint8_t key, uint32_t at = 24013, uint32_t after_frames = 48000) {
    note_on(e, key);
    SoundOffRender r;
    r.before = render(e, at, 100);
    cc(e, 120, 0);
    r.after = render(e, after_frames, 100);
    return r;
}

TEST_F(ChannelMessages, AllSoundOffIsExactSilenceWithin2msWithNoStepLargerThanTheNotesOwn) {
    const std::vector<std::pair<uint32_t, float>> tails = {
        {P::REVERB_ON, 1.f}, {P::REVERB_DECAY, 1.f}, {P::DELAY_ON, 1.f}, {P::DELAY_FEEDBACK, 0.9f},
        {P::CHORUS_ON, 1.f}, {P::LIMIT, 1.f}};
    auto with = [&](std::vector<std::pair<uint32_t, float>> more) {
        more.insert(more.begin(), tails.begin(), tails.end());
        return more;
    };
    const SoundOffCase cases[] = {
        {"default sound with every effect", tails, 60},
        {"square, key 48", with({{P::WAVE, 1.f}}), 48},
        {"triangle, 16', key 57", with({{P::WAVE, 0.f}, {P::SCALE, 1.f}}), 57},
        {"width 8 stack, Gain +6 dB", with({{P::WIDTH, 7.f}, {P::GAIN, 2.f}}), 64},
    };
    const auto within = static_cast<size_t>(0.002 * RATE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.reset();
        for (const auto& [i, v] : c.settings) set(i, v);
        const auto r = sound_off(e, c.key);
        ASSERT_GT(peak(r.before.left, 4800), 0.05);

        // Exact zeros from 2 ms after the event on, and the engine may sleep.
        Stereo all = r.before;
        append(all, r.after);
        const size_t event = r.before.left.size();
        long last_sound = -1;
        for (size_t i = 0; i < r.after.left.size(); ++i)
            if (r.after.left[i] != 0.f || r.after.right[i] != 0.f) last_sound = long(i);
        EXPECT_LT(last_sound, long(within));
        EXPECT_EQ(e.activity(), Activity::Silent);

        // No step larger than the note's own largest one.
        const double own = std::max(largest_step(all.left, 4800, event), largest_step(all.right, 4800, event));
        const double fade = std::max(largest_step(all.left, event, event + within + 1),
                                     largest_step(all.right, event, event + within + 1));
        std::printf("[ %s ] silent from %.3f ms after the event; largest step %.4f during the fade, %.4f in the note\n",
                    c.name, double(last_sound + 1) / RATE * 1e3, fade, own);
        EXPECT_LE(fade, own);
    }
}

TEST_F(ChannelMessages, AllSoundOffKeepsControllersAndTheNextNotePlaysAsTheFirst) {
    set(P::REVERB_ON, 1.f);
    set(P::DELAY_ON, 1.f);
    cc(e, 7, 100);
    cc(e, 1, 90);
    cc(e, 64, 127);
    const auto first = sound_off(e, 60, 24000, 4800);
    EXPECT_EQ(e.channel().volume(), 100);
    EXPECT_DOUBLE_EQ(e.mod_wheel(), 90 / 127.0);
    EXPECT_TRUE(e.allocation().pedal);
    EXPECT_EQ(count(VoiceState::Free), MAX_VOICES);

    cc(e, 64, 0);
    note_on(e, 60);
    const auto second = render(e, 24000, 100);
    // The same note from cleared effects: the same level as the first time.
    EXPECT_NEAR(db(rms(second.left, 2400)), db(rms(first.before.left, 2400)), 0.5);
    EXPECT_NEAR(db(rms(second.right, 2400)), db(rms(first.before.right, 2400)), 0.5);
}

TEST_F(ChannelMessages, EventsDuringTheFadeWaitForItsEnd) {
    set(P::REVERB_ON, 1.f);
    note_on(e, 60);
    render(e, 24000, 100);
    cc(e, 120, 0);
    note_on(e, 72);  // at the same moment: played once the old sound is gone
    const auto out = render(e, 12000, 100);
    const uint32_t fade = e.silence_fade_frames();
    EXPECT_EQ(out.left[fade - 1], 0.f);
    EXPECT_EQ(out.right[fade - 1], 0.f);
    EXPECT_EQ(count(VoiceState::Held), 1u);
    EXPECT_EQ(e.allocation().key[0], 72);
    EXPECT_GT(peak(out.left, 4800), 0.05);
    EXPECT_NEAR(peak_hz(out.left, RATE, 1600, 8192), 523.25, 6.0);

    // A second All Sound Off queued behind a note fades that note out in turn.
    cc(e, 120, 0);
    note_on(e, 48);
    cc(e, 120, 0);
    const auto twice = render(e, 4800, 100);
    EXPECT_EQ(peak(twice.left, 2 * fade), 0.0);
    EXPECT_EQ(e.activity(), Activity::Silent);
}

TEST_F(ChannelMessages, AllSoundOffOnSilenceStaysSilent) {
    cc(e, 120, 0);
    const auto out = render(e, 4800);
    EXPECT_EQ(peak(out.left), 0.0);
    EXPECT_EQ(e.activity(), Activity::Silent);
    note_on(e, 60);  // not held back by a fade
    render(e, 64);
    EXPECT_EQ(count(VoiceState::Held), 1u);
}

// ---- Volume, balance and expression ---------------------------------------------------------

struct LevelCase {
    const char* name;
    uint8_t volume, balance, expression;
    double left_db, right_db;  // change from the reference; -inf for exact silence
};

TEST_F(ChannelMessages, VolumeBalanceAndExpressionSetEachSidesLevel) {
    constexpr double SILENT = -INFINITY;
    const LevelCase cases[] = {
        {"volume 64", 64, 64, 127, -11.9049, -11.9049},
        {"expression 64", 127, 64, 64, -11.9049, -11.9049},
        {"volume and expression 64", 64, 64, 64, -23.8099, -23.8099},
        {"volume 0", 0, 64, 127, SILENT, SILENT},
        {"balance 0: the right side silent", 127, 0, 127, 0.0, SILENT},
        {"balance 127: the left side silent", 127, 127, 127, SILENT, 0.0},
        {"balance 32: the right side -3 dB", 127, 32, 127, 0.0, -3.0103},
        {"balance 96", 127, 96, 127, -3.1199, 0.0},
        {"volume 100, balance 16", 100, 16, 127, -4.1521, -4.1521 - 8.3432},
    };
    auto play = [&](const LevelCase* c) {
        e.reset();
        if (c != nullptr) {
            cc(e, 7, c->volume, 3);
            cc(e, 10, c->balance, 9);
            cc(e, 11, c->expression, 15);
        }
        note_on(e, 69);
        return render(e, 19200, 256);
    };
    const auto ref = play(nullptr);
    const size_t settled = 2400;  // past the 20 ms ramp
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = play(&c);
        for (int side = 0; side < 2; ++side) {
            const auto& x = side == 0 ? out.left : out.right;
            const auto& r = side == 0 ? ref.left : ref.right;
            const double expect = side == 0 ? c.left_db : c.right_db;
            if (expect == SILENT) {
                EXPECT_EQ(peak(x, settled), 0.0) << side;
            } else {
                EXPECT_NEAR(db(rms(x, settled)) - db(rms(r, settled)), expect, 0.001) << side;
            }
        }
    }
}

TEST_F(ChannelMessages, MonoOutputTakesTheMeanOfTheSidesGains) {
    auto mono = [&](uint8_t volume, uint8_t balance) {
        e.reset();
        cc(e, 7, volume);
        cc(e, 10, balance);
        note_on(e, 69);
        std::vector<float> out(19200);
        for (uint32_t done = 0; done < out.size(); done += 256) {
            float* ch[1] = {out.data() + done};
            e.process(std::span<float* const>(ch, 1), std::min<uint32_t>(256, uint32_t(out.size()) - done));
        }
        return rms(out, 2400);
    };
    const double ref = mono(127, 64);
    EXPECT_NEAR(db(mono(64, 64)) - db(ref), -11.9049, 0.001);
    EXPECT_NEAR(db(mono(127, 0)) - db(ref), -6.0206, 0.001);
}

/// The gain the engine applied to each frame: out / ref, where the reference is loud enough to
/// read it from.
std::vector<std::pair<size_t, double>> gain_envelope(const std::vector<float>& out, const std::vector<float>& ref) {
    std::vector<std::pair<size_t, double>> g;
    for (size_t i = 0; i < ref.size(); ++i)
        if (std::fabs(ref[i]) > 0.02f) g.emplace_back(i, double(out[i]) / double(ref[i]));
    return g;
}

/// The largest change of the gain per frame between frames it was read at.
double largest_gain_step(const std::vector<std::pair<size_t, double>>& g) {
    double s = 0;
    for (size_t k = 1; k < g.size(); ++k)
        s = std::max(s, std::fabs(g[k].second - g[k - 1].second) / double(g[k].first - g[k - 1].first));
    return s;
}

TEST_F(ChannelMessages, VolumeChangesGlideWithoutZipper) {
    constexpr uint32_t BLOCK = 128;
    note_on(e, 57);
    const auto ref = render(e, 48000, BLOCK);

    // From silence, a sweep of the volume up to 127 and back to 0 in steps of 4, once per block.
    e.reset();
    note_on(e, 57);
    cc(e, 7, 0);
    const uint32_t start = 4800;
    Stereo out = render(e, start, BLOCK);
    std::vector<int> sweep;
    for (int v = 0; v <= 127; v += 4) sweep.push_back(v);
    for (int v = 127; v > 0; v -= 4) sweep.push_back(v);
    sweep.push_back(0);
    for (int v : sweep) {
        cc(e, 7, uint8_t(v));
        append(out, render(e, BLOCK, BLOCK));
    }
    append(out, render(e, 48000 - uint32_t(out.left.size()), BLOCK));
    auto g = gain_envelope(out.left, ref.left);
    std::erase_if(g, [&](const auto& p) { return p.first < start; });
    ASSERT_GT(g.size(), 10000u);
    double top = 0, last_jump = 0;
    for (const auto& [i, v] : g) top = std::max(top, v);
    for (size_t k = 1; k < sweep.size(); ++k)
        last_jump = std::max(last_jump, std::fabs(ChannelMix::level_gain(uint8_t(sweep[k])) -
                                                  ChannelMix::level_gain(uint8_t(sweep[k - 1]))));
    const double step = largest_gain_step(g);
    std::printf("[ sweep ] largest gain step %.3g per frame; the swept value jumps by up to %.3g per block\n", step,
                last_jump);
    EXPECT_GT(top, 0.5);                // the sweep is heard
    EXPECT_LT(step, last_jump / 50.0);  // and glides
    EXPECT_NEAR(g.back().second, 0.0, 1e-9);

    // One jump from full to nothing: a straight line over 20 ms.
    e.reset();
    note_on(e, 57);
    Stereo jump = render(e, 9600, BLOCK);
    cc(e, 7, 0);
    append(jump, render(e, 48000 - 9600, BLOCK));
    const auto gj = gain_envelope(jump.left, ref.left);
    const double ramp = 0.02 * RATE;
    EXPECT_NEAR(largest_gain_step(gj), 1.0 / ramp, 1e-6);
    EXPECT_GT(peak(jump.left, 9600 + size_t(ramp) - 100, 9600 + size_t(ramp) - 1), 0.0);
    EXPECT_EQ(peak(jump.left, 9600 + size_t(ramp)), 0.0);
}

TEST_F(ChannelMessages, TheStageAtItsDefaultsLeavesTheOutputBitIdentical) {
    set(P::REVERB_ON, 1.f);
    e.reset();
    note_on(e, 60);
    const auto ref = render(e, 24000, 200);
    // The defaults sent explicitly change nothing; a change undone changes nothing once its
    // ramp has ended.
    e.reset();
    cc(e, 7, 127);
    cc(e, 10, 64);
    cc(e, 11, 127);
    note_on(e, 60);
    EXPECT_EQ(render(e, 24000, 200).left, ref.left);
    e.reset();
    note_on(e, 60);
    cc(e, 7, 30);
    cc(e, 10, 0);
    auto out = render(e, 2400, 200);
    cc(e, 7, 127);
    cc(e, 10, 64);
    append(out, render(e, 24000 - 2400, 200));
    EXPECT_TRUE(e.channel().unity());
    const size_t settled = 2400 + 960;
    EXPECT_NE(peak(out.right, 0, settled), peak(ref.right, 0, settled));
    EXPECT_TRUE(std::equal(out.left.begin() + settled, out.left.end(), ref.left.begin() + settled));
    EXPECT_TRUE(std::equal(out.right.begin() + settled, out.right.end(), ref.right.begin() + settled));
}

TEST_F(ChannelMessages, ANonDefaultVolumeKeepsSilenceExact) {
    cc(e, 7, 50);
    cc(e, 10, 20);
    EXPECT_EQ(peak(render(e, 4800).left), 0.0);
    EXPECT_EQ(e.activity(), Activity::Silent);
    note_on(e, 60);
    render(e, 4800);
    note_off(e, 60);
    render(e, 48000);
    EXPECT_EQ(e.activity(), Activity::Silent);
    const auto after = render(e, 4800);
    EXPECT_EQ(peak(after.left), 0.0);
    EXPECT_EQ(peak(after.right), 0.0);
}

// ---- Reset All Controllers and reset ----------------------------------------------------------

TEST_F(ChannelMessages, ResetAllControllersRestoresTheChannelAndReleasesWhatThePedalHeld) {
    cc(e, 1, 100);
    midi(e, 0xD0, 90, 0);
    e.note(tapestrel::NoteEvent::pitch_bend(0, 16383, 1.f));
    cc(e, 7, 20);
    cc(e, 10, 0);
    cc(e, 11, 30);
    cc(e, 64, 127);
    note_on(e, 60);
    note_on(e, 64);
    midi(e, 0xA0, 60, 80);
    note_off(e, 60);  // held by the pedal
    render(e, 4800);
    ASSERT_EQ(count(VoiceState::Held), 2u);
    ASSERT_GT(e.poly_pressure(0), 0.0);

    cc(e, 121, 0, 11);
    EXPECT_EQ(e.mod_wheel(), 0.0);
    EXPECT_EQ(e.channel_pressure(), 0.0);
    EXPECT_EQ(e.poly_pressure(0), 0.0);
    EXPECT_EQ(e.pitch_bend_semitones(), 0.0);
    EXPECT_FALSE(e.allocation().pedal);
    render(e, 32, 7);
    // The key the pedal held is released; the key still down plays on.
    for (uint32_t v = 0; v < 2; ++v) {
        const bool sustained = e.allocation().key[v] == 60;
        EXPECT_EQ(e.allocation().state[v], sustained ? VoiceState::Released : VoiceState::Held) << v;
        EXPECT_EQ(e.voice(v).envelope.stage == RcEnvelope::Stage::Release, sustained) << v;
    }
    EXPECT_EQ(e.channel().volume(), 127);
    EXPECT_EQ(e.channel().balance(), 64);
    EXPECT_EQ(e.channel().expression(), 127);
    render(e, 960);
    EXPECT_TRUE(e.channel().unity());
}

TEST_F(ChannelMessages, EngineResetPutsTheChannelBackAtOnce) {
    cc(e, 7, 0);
    cc(e, 10, 127);
    render(e, 4800);
    e.reset();
    EXPECT_TRUE(e.channel().unity());
    note_on(e, 60);
    const auto out = render(e, 4800);
    EXPECT_GT(peak(out.left, 2400), 0.05);
    EXPECT_GT(peak(out.right, 2400), 0.05);
}

}  // namespace
}  // namespace bramlet::test
