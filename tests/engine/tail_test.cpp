// What the engine tells its host about the end of its sound: its activity (sounding, ringing,
// silent) and the tail of its settings, checked against rendered audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

#include "engine_test_util.h"

namespace bramlet::test {
namespace {

using tapestrel::Activity;
constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 480;

using Settings = std::vector<std::pair<uint32_t, float>>;

std::unique_ptr<PolyEngine> engine_with(const Settings& settings) {
    auto e = make_engine(RATE);
    for (const auto& [index, value] : settings) e->set_param(index, value);
    return e;
}

/// One note held for `hold_s`, then released; rendered until the engine is silent (at most
/// `limit_s` after the release). Returns the time from the release until the output stays
/// 60 dB under its peak, and whether it went silent.
struct Decay {
    double fall_60db_s = 0.0;
    double silent_after_s = -1.0;
};

Decay measure_decay(PolyEngine& e, double hold_s, double limit_s) {
    note_on(e, 60, 1.f);
    const auto held = render(e, static_cast<uint32_t>(hold_s * RATE), BLOCK);
    note_off(e, 60);
    std::vector<float> after;  // the larger magnitude of the two sides, per frame
    Decay d;
    while (static_cast<double>(after.size()) < limit_s * RATE) {
        const auto out = render(e, BLOCK, BLOCK);
        for (uint32_t i = 0; i < BLOCK; ++i) after.push_back(std::max(std::fabs(out.left[i]), std::fabs(out.right[i])));
        if (e.activity() == Activity::Silent) {
            d.silent_after_s = static_cast<double>(after.size()) / RATE;
            break;
        }
    }
    const double top = std::max({peak(held.left), peak(held.right), peak(after)});
    size_t last = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] >= top * 1e-3) last = i + 1;
    d.fall_60db_s = static_cast<double>(last) / RATE;
    return d;
}

struct TailCase {
    const char* name;
    Settings settings;
    double limit_s;
    double rings_at_least_s;  // the measured fall, so that the bounds mean something
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

/// A routing of `source` to Amp in slot 2 (slot 1 keeps Spread on Pan).
Settings amp_from(uint32_t source, uint32_t curve_index) {
    return {{mod_param(1, MOD_ON), 1.f},
            {mod_param(1, MOD_SOURCE), static_cast<float>(source)},
            {mod_param(1, MOD_DEST), static_cast<float>(dest::AMP)},
            {mod_param(1, MOD_CURVE), static_cast<float>(curve_index)},
            {mod_param(1, MOD_DEPTH), 1.f}};
}

Settings with(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EngineTail : public ::testing::TestWithParam<TailCase> {};

// The reported tail covers what the sound does, and it is not much longer: at most twice the
// measured fall plus the control ticks a voice takes to go quiet.
TEST_P(EngineTail, CoversTheMeasuredFallOf60dBAfterTheLastNoteAndNotMuchMore) {
    auto e = engine_with(GetParam().settings);
    const Decay d = measure_decay(*e, 0.5, GetParam().limit_s);
    ASSERT_GT(d.silent_after_s, 0.0) << "not silent within " << GetParam().limit_s << " s";
    const double tail_s = e->tail_frames() / RATE;
    std::printf("[ %s ] tail reported %.3f s, measured fall of 60 dB %.3f s, exact silence after %.3f s\n",
                GetParam().name, tail_s, d.fall_60db_s, d.silent_after_s);
    EXPECT_GE(tail_s, d.fall_60db_s);
    EXPECT_LE(tail_s, 2.0 * d.fall_60db_s + BramletVoice::QUIET_TICKS * CONTROL_PERIOD / RATE);
    EXPECT_GT(d.fall_60db_s, GetParam().rings_at_least_s) << "the case must ring on after the note";
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, EngineTail,
    ::testing::Values(
        // The release without Sustain is 10 ms whatever Long says.
        TailCase{"ShortRelease", {}, 5.0, 0.02},
        TailCase{"LongWithoutSustain", {{P::LONG, 1.f}}, 5.0, 0.02},
        TailCase{"Sustain", {{P::SUSTAIN, 1.f}}, 10.0, 1.0},
        TailCase{"SustainLong", {{P::SUSTAIN, 1.f}, {P::LONG, 1.f}}, 40.0, 10.0},
        TailCase{"DefaultSoundReverb10s", {{P::REVERB_ON, 1.f}, {P::REVERB_DECAY, 1.f}}, 60.0, 0.05},
        TailCase{"DelayFeedback09", {{P::DELAY_ON, 1.f}, {P::DELAY_FEEDBACK, 0.9f}, {P::DELAY_TIME, 0.25f}}, 60.0,
                 0.05},
        // Sustain with a slow release, Amp driven by the envelope on a log curve (its square root):
        // the amplitude falls half as fast as the envelope; on an exp curve (its square) twice.
        TailCase{"SustainEnvelopeLogToAmp", with({{P::SUSTAIN, 1.f}}, amp_from(src::ENV, curve::LOG)), 30.0, 0.05},
        TailCase{"SustainEnvelopeExpToAmp", with({{P::SUSTAIN, 1.f}}, amp_from(src::ENV, curve::EXP)), 30.0, 0.05},
        // A constant on Amp holds it up until the envelope reaches its floor, as does the
        // envelope made unipolar (half way up at a level of 0).
        TailCase{"ConstantToAmp", amp_from(src::CONSTANT, curve::LIN), 5.0, 0.1},
        TailCase{"UnipolarEnvelopeToAmp", amp_from(src::ENV, curve::UNIPOLAR), 5.0, 0.1}),
    [](const auto& tp) { return std::string(tp.param.name); });

double tail_s(const Settings& settings, double tempo_bpm = 120.0) {
    auto e = engine_with(settings);
    e->set_tempo(tempo_bpm);
    const uint32_t t = e->tail_frames();
    return t == tapestrel::TAIL_INFINITE ? INFINITY : t / RATE;
}

TEST(EngineTailSettings, GrowsWithEachSettingThatLengthensTheSound) {
    const double plain = tail_s({});
    EXPECT_GT(plain, 0.05);  // the release of the default envelope
    EXPECT_LT(plain, 0.2);
    // Each pair: the second lengthens the first.
    const std::vector<std::pair<Settings, Settings>> longer = {
        {{}, {{P::SUSTAIN, 1.f}}},
        {{{P::SUSTAIN, 1.f}}, {{P::SUSTAIN, 1.f}, {P::LONG, 1.f}}},
        {{}, {{P::REVERB_ON, 1.f}}},
        {{{P::REVERB_ON, 1.f}}, {{P::REVERB_ON, 1.f}, {P::REVERB_DECAY, 1.f}}},
        {{{P::REVERB_ON, 1.f}, {P::REVERB_SIZE, 0.f}}, {{P::REVERB_ON, 1.f}, {P::REVERB_SIZE, 1.f}}},
        {{}, {{P::DELAY_ON, 1.f}, {P::DELAY_FEEDBACK, 0.f}}},
        {{{P::DELAY_ON, 1.f}, {P::DELAY_FEEDBACK, 0.45f}}, {{P::DELAY_ON, 1.f}, {P::DELAY_FEEDBACK, 0.9f}}},
        {{{P::DELAY_ON, 1.f}}, {{P::DELAY_ON, 1.f}, {P::DELAY_SYNC, 1.f}, {P::DELAY_DIVISION, 1.f}}},  // 1/1. = 3 s
        {{{P::SUSTAIN, 1.f}}, with({{P::SUSTAIN, 1.f}}, amp_from(src::CONSTANT, curve::LIN))},
        {with({{P::SUSTAIN, 1.f}}, amp_from(src::ENV, curve::LIN)),
         with({{P::SUSTAIN, 1.f}}, amp_from(src::ENV, curve::LOG))},
    };
    for (size_t k = 0; k < longer.size(); ++k) EXPECT_GT(tail_s(longer[k].second), tail_s(longer[k].first)) << "pair " << k;
    // Without Sustain, Long leaves the release alone; the envelope on Amp as is is Amp itself.
    EXPECT_EQ(tail_s({{P::LONG, 1.f}}), plain);
    EXPECT_EQ(tail_s(amp_from(src::ENV, curve::LIN)), plain);
    // A synced delay follows the tempo.
    const Settings synced = {{P::DELAY_ON, 1.f}, {P::DELAY_SYNC, 1.f}, {P::DELAY_DIVISION, 6.f}};  // 1/4
    EXPECT_NEAR(tail_s(synced, 60.0) - plain, 2.0 * (tail_s(synced, 120.0) - plain), 0.01);
}

TEST(EngineTailSettings, FiniteForEveryFeedbackTheDelayTakes) {
    // The longest sound the settings allow: 4 s echoes, the longest reverb, a long release with
    // Amp driven by the matrix.
    Settings s = {{P::DELAY_ON, 1.f},  {P::DELAY_SYNC, 1.f},  {P::DELAY_DIVISION, 1.f}, {P::REVERB_ON, 1.f},
                  {P::REVERB_DECAY, 1.f}, {P::REVERB_SIZE, 1.f}, {P::SUSTAIN, 1.f},       {P::LONG, 1.f},
                  {mod_param(1, MOD_ON), 1.f}, {mod_param(1, MOD_DEST), float(dest::AMP)}, {mod_param(1, MOD_DEPTH), 1.f}};
    double previous = 0.0;
    for (float feedback : {0.f, 0.3f, 0.6f, 0.9f, 0.94f, 0.95f}) {
        s.push_back({P::DELAY_FEEDBACK, feedback});
        const double t = tail_s(s, 30.0);
        EXPECT_TRUE(std::isfinite(t)) << feedback;
        EXPECT_GT(t, previous) << feedback;
        previous = t;
    }
}

TEST(EngineActivity, SoundingThenRingingThenSilentWithExactZeros) {
    auto e = engine_with({{P::REVERB_ON, 1.f}, {P::REVERB_DECAY, 0.2f}});
    EXPECT_EQ(e->activity(), Activity::Silent) << "a new engine";
    render(*e, 4800, BLOCK);
    EXPECT_EQ(e->activity(), Activity::Silent) << "a reverb with nothing in it";
    note_on(*e, 60);
    render(*e, BLOCK, BLOCK);
    EXPECT_EQ(e->activity(), Activity::Sounding);
    render(*e, 4800, BLOCK);
    note_off(*e, 60);
    Activity last = Activity::Sounding;
    bool rang = false;
    for (int block = 0; block < 2000 && last != Activity::Silent; ++block) {
        const auto out = render(*e, BLOCK, BLOCK);
        const Activity now = e->activity();
        ASSERT_TRUE(now >= last) << "activity went back at block " << block;
        if (now == Activity::Ringing) {
            rang = true;
        }
        last = now;
    }
    EXPECT_TRUE(rang) << "the reverb rings on after the voices stop";
    ASSERT_EQ(last, Activity::Silent);
    const auto after = render(*e, 48000, BLOCK);
    EXPECT_EQ(peak(after.left), 0.0);
    EXPECT_EQ(peak(after.right), 0.0);
    EXPECT_EQ(e->activity(), Activity::Silent);
}

TEST(EngineActivity, AHeldNoteStaysSoundingAndChorusHissNeverSleeps) {
    auto held = engine_with({});
    note_on(*held, 60);
    render(*held, 48000, BLOCK);
    EXPECT_EQ(held->activity(), Activity::Sounding);
    auto hiss = engine_with({{P::CHORUS_ON, 1.f}, {P::CHORUS_HISS, 1.f}});
    render(*hiss, 48000, BLOCK);
    EXPECT_EQ(hiss->activity(), Activity::Ringing);
    EXPECT_GT(peak(render(*hiss, BLOCK, BLOCK).left), 0.0);
}

}  // namespace
}  // namespace bramlet::test
