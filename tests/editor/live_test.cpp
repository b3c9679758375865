// The live meters and scope as the editor ticks them: telemetry written into a block as the
// audio side would, read through the engine link by the editor state, and shown by the live
// editor widgets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "editor/editor_state.h"
#include "editor/live_widgets.h"
#include "small_faceplate.h"

namespace tapestrel {
namespace {

using namespace tapestrel::testing;
using namespace telemetry;

// Fixture that plays both ends of the telemetry. The helpers store words into words_, the link is
// built from the same block, and tick_live, given the time in milliseconds, reads what was stored.
// No real clock runs, so the ticks a test makes fix its decay and hold times exactly.
class LiveData : public ::testing::Test {
protected:
    LiveData() : words_(make_telemetry_block(0)) {
        // The raw pointer has to be taken before the move, because the editor state owns the link
        // from then on. link_ is therefore valid only as long as state_ lives.
        auto link = std::make_unique<RecordingLink>(words_);
        link_ = link.get();
        state_ = std::make_unique<EditorState>(SMALL_LAYOUT, SMALL_TABLE, small_bindings(), std::move(link));
    }

    // The block holds 32-bit words, so a float travels as its bit pattern and not as a converted
    // number. The length of the vector becomes the channel count: one peak makes a mono output,
    // two a stereo one.
    void output_peaks(std::vector<float> peaks) {
        words_.store(CHANNELS, static_cast<uint32_t>(peaks.size()));
        for (size_t ch = 0; ch < peaks.size(); ++ch) words_.store(PEAKS + ch, std::bit_cast<uint32_t>(peaks[ch]));
    }
    // Pairs lie interleaved, left word then right word, so pair 1 takes the words at ENGINE_PEAKS
    // + 2 and + 3.
    void engine_pair(uint32_t k, float l, float r) {
        words_.store(ENGINE_PEAKS + 2 * k, std::bit_cast<uint32_t>(l));
        words_.store(ENGINE_PEAKS + 2 * k + 1, std::bit_cast<uint32_t>(r));
    }
    /// Appends a whole ring of samples, oldest first.
    void scope_history(const std::vector<float>& samples) {
        // WRITTEN is a running count, not an index, so the oldest new sample goes to written %
        // SCOPE_LEN and the rest wrap round behind it. The vector must hold at least SCOPE_LEN
        // samples, since the loop indexes it without a check.
        const uint32_t written = words_.load(WRITTEN);
        for (size_t i = 0; i < SCOPE_LEN; ++i)
            words_.store(SCOPE + (written + i) % SCOPE_LEN, std::bit_cast<uint32_t>(samples[i]));
        // Advancing the count is what marks the samples as new. A tick that finds the same count
        // takes no capture, as the scope window test shows.
        words_.store(WRITTEN, written + static_cast<uint32_t>(SCOPE_LEN));
    }
    // EXPECT_TRUE does not stop the test, so a control without a meter records a failure and hands
    // back an empty reading instead of dereferencing nothing.
    MeterReading reading(SmallControl control) {
        const auto r = state_->meter_reading({control});
        EXPECT_TRUE(r);
        return r ? r->reading : MeterReading{};
    }

    WordArray words_;
    RecordingLink* link_ = nullptr;
    std::unique_ptr<EditorState> state_;
};

// A whole number of cycles makes the end of one ring join the start of the next, so storing the
// same wave again gives the same picture.
std::vector<float> sine(float cycles_per_ring, float phase = 0.f) {
    std::vector<float> s(SCOPE_LEN);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = std::sin(2.f * std::numbers::pi_v<float> * cycles_per_ring * static_cast<float>(i) / SCOPE_LEN + phase);
    return s;
}

// The two absent cases differ: a knob has no meter and gives nullopt, while a meter that has not
// been ticked gives a default reading.
TEST_F(LiveData, EveryMeterControlHasAMeterFedByTheOutput) {
    const auto meters = state_->live().meters();
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0].control, (ControlId{OUT_METER}));
    EXPECT_EQ(meters[1].control, (ControlId{OSC_METER}));
    EXPECT_EQ(meters[0].source, MeterSource::output());
    EXPECT_EQ(state_->meter_reading({GAIN_KNOB}), std::nullopt);
    EXPECT_EQ(state_->meter_reading({OUT_METER}), (PublishedReading{}));
}

// Traces one decay by hand. A peak of 0.5 is 20 * log10(0.5) = -6.02 dB, and at 24 dB per second
// half a second takes off 12 dB, so the two bars go from 0 and -6.02 to -12 and -18.02.
TEST_F(LiveData, BarRisesAtOnceThenFallsAt24DbPerSecondAndTheHoldWaits) {
    output_peaks({1.f, 0.5f});
    state_->tick_live(1000.0);
    MeterReading r = reading(OUT_METER);
    EXPECT_EQ(r.channels, 2);
    EXPECT_FLOAT_EQ(r.bar_db[0], 0.f);
    EXPECT_NEAR(r.bar_db[1], -6.0206f, 1e-3f);
    EXPECT_FLOAT_EQ(r.hold_db[0], 0.f);

    // With the input at zero the bar falls from where it stood, at a rate set by the time between
    // ticks and not by their number.
    output_peaks({0.f, 0.f});
    state_->tick_live(1500.0);
    r = reading(OUT_METER);
    EXPECT_NEAR(r.bar_db[0], -12.f, 1e-3f);
    EXPECT_NEAR(r.bar_db[1], -18.0206f, 1e-3f);
    EXPECT_FLOAT_EQ(r.hold_db[0], 0.f);

    // The peak came at 1000, so the hold time is 1500 ms. The bar has meanwhile fallen for another
    // second, from -12 to -36 dB.
    state_->tick_live(2500.0);  // the hold has been up for exactly the hold time
    r = reading(OUT_METER);
    EXPECT_NEAR(r.bar_db[0], -36.f, 1e-3f);
    EXPECT_FLOAT_EQ(r.hold_db[0], 0.f);

    state_->tick_live(3000.0);  // half a second past it: the hold falls 12 dB
    r = reading(OUT_METER);
    EXPECT_NEAR(r.bar_db[0], -48.f, 1e-3f);
    EXPECT_NEAR(r.hold_db[0], -12.f, 1e-3f);

    state_->tick_live(4000.0);  // below the floor everything goes silent
    // Another second would put the bars at -72 and -78 dB, so both snap to SILENCE_DB. The hold
    // has been falling for 1.5 s, which is 36 dB, and is still above the floor.
    r = reading(OUT_METER);
    EXPECT_EQ(r.bar_db[0], SILENCE_DB);
    EXPECT_EQ(r.bar_db[1], SILENCE_DB);
    EXPECT_NEAR(r.hold_db[0], -36.f, 1e-3f);
}

// Widgets compare revisions to decide whether to copy and repaint, so a tick that leaves the
// reading equal must leave the number alone.
TEST_F(LiveData, TheRevisionMovesOnlyWhenTheReadingDoes) {
    output_peaks({0.5f});
    state_->tick_live(0.0);
    const uint64_t first = state_->meter_reading({OUT_METER})->revision;
    EXPECT_EQ(first, 1u);
    output_peaks({0.5f});
    state_->tick_live(1.0);  // a steady level: the bar stays, the hold follows
    EXPECT_EQ(state_->meter_reading({OUT_METER})->revision, first);
    output_peaks({0.f});
    // 100 ms at 24 dB per second. The hold is still waiting, so the movement of the bar alone is
    // enough to raise the revision.
    state_->tick_live(101.0);  // 2.4 dB down
    EXPECT_EQ(state_->meter_reading({OUT_METER})->revision, first + 1);
}

TEST_F(LiveData, SilenceThatNeverSoundedCausesNoRepaint) {
    output_peaks({0.f, 0.f});
    state_->tick_live(0.0);
    // A copy, so that the revision from before the two later ticks is still there to compare with.
    // Going from no channels to two counts as a change; a bar resting at silence does not.
    const auto r = *state_->meter_reading({OUT_METER});
    EXPECT_EQ(r.reading.channels, 2);  // the channels appeared
    state_->tick_live(100.0);
    state_->tick_live(200.0);
    EXPECT_EQ(state_->meter_reading({OUT_METER})->revision, r.revision);
}

TEST_F(LiveData, MetersFollowTheirSourceOutputOrEnginePair) {
    state_->set_meter_source({OSC_METER}, MeterSource::pair(1));
    output_peaks({1.f});
    engine_pair(1, 0.5f, 0.25f);
    // Pair 0 is at full scale as a decoy: a meter reading the wrong pair would show 0 dB instead
    // of -6.02 and -12.04.
    engine_pair(0, 1.f, 1.f);
    state_->tick_live(0.0);

    const MeterReading out = reading(OUT_METER);
    EXPECT_EQ(out.channels, 1);
    EXPECT_FLOAT_EQ(out.bar_db[0], 0.f);

    const MeterReading osc = reading(OSC_METER);
    EXPECT_EQ(osc.channels, 2);
    EXPECT_NEAR(osc.bar_db[0], -6.0206f, 1e-3f);
    EXPECT_NEAR(osc.bar_db[1], -12.0412f, 1e-3f);
}

// The old hold at 0 dB must not survive the switch. Without the reset it would stay up for the
// hold time and show a peak the new source never had.
TEST_F(LiveData, ANewSourceStartsTheBallisticsAfresh) {
    output_peaks({1.f, 1.f});
    state_->tick_live(0.0);
    ASSERT_FLOAT_EQ(reading(OSC_METER).hold_db[0], 0.f);
    state_->set_meter_source({OSC_METER}, MeterSource::pair(7));  // past the engine's pairs: silence
    // The reset happens in set_meter_source itself, before the next tick.
    EXPECT_EQ(state_->live().meter({OSC_METER})->ballistics.channels, 0);
    output_peaks({1.f, 1.f});
    state_->tick_live(10.0);
    const MeterReading osc = reading(OSC_METER);
    EXPECT_EQ(osc.channels, 2);
    EXPECT_EQ(osc.bar_db[0], SILENCE_DB);
    EXPECT_EQ(osc.hold_db[0], SILENCE_DB);
    // The output is still at full scale, so the silence on the other meter comes from its source
    // and not from an empty block.
    EXPECT_FLOAT_EQ(reading(OUT_METER).bar_db[0], 0.f);
}

// The message gives the name of a control the layout knows and the bare id of one it does not. The
// anchors at both ends mean that nothing else may be printed.
TEST_F(LiveData, ASourceForAControlThatIsNotAMeterIsFatal) {
    EXPECT_DEATH(state_->set_meter_source({GAIN_KNOB}, MeterSource::output()), "^control knob\\.gain is not a meter\n$");
    EXPECT_DEATH(state_->set_meter_source({40}, MeterSource::output()), "^control ControlId\\(40\\) is not a meter\n$");
}

// The louder side of the pair counts. -6 dB is an amplitude of 0.5012, and 0.5012 / 0.5 = 1.0024.
TEST_F(LiveData, MatchLevelSetsTheGainThatBringsTheRecentPeakToTheTarget) {
    engine_pair(1, 0.25f, 0.5f);
    state_->tick_live(0.0);
    // Drops whatever was sent before, so that the comparison below covers the complete list: one
    // change, wrapped in a gesture.
    link_->sent.clear();
    EXPECT_TRUE(state_->match_level(1, GAIN, -6.f));
    const float gain = state_->model().value(GAIN);
    EXPECT_NEAR(gain, 1.0024f, 1e-4f);
    EXPECT_EQ(link_->sent, (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{GAIN}),
                                                     EngineEvent::param_changed(ParamIndex{GAIN}, gain),
                                                     EngineEvent::gesture_end(ParamIndex{GAIN})}));
    EXPECT_TRUE(state_->session().modified);
}

// The NaN side is passed over and 0.1 is used. 0.5012 / 0.1 would be 5.01, which is held to 2, the
// top of the parameter's range.
TEST_F(LiveData, MatchLevelStaysInsideTheParametersRange) {
    engine_pair(2, 0.1f, std::numeric_limits<float>::quiet_NaN());
    state_->tick_live(0.0);
    EXPECT_TRUE(state_->match_level(2, GAIN, -6.f));
    EXPECT_EQ(state_->model().value(GAIN), 2.f);
}

// A refusal has to leave no trace: no gesture, no event and the gain where it was.
TEST_F(LiveData, MatchLevelDoesNothingWithoutAUsablePeak) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    engine_pair(0, 0.001f, 0.0005f);
    engine_pair(1, nan, nan);
    // A good level, so that the call with pair 2 can fail only because of its parameter index.
    engine_pair(2, 0.5f, 0.5f);
    state_->tick_live(0.0);
    link_->sent.clear();
    EXPECT_FALSE(state_->match_level(0, GAIN, -6.f));  // too quiet
    EXPECT_FALSE(state_->match_level(1, GAIN, -6.f));  // not a number
    EXPECT_FALSE(state_->match_level(4, GAIN, -6.f));  // no such pair
    EXPECT_FALSE(state_->match_level(2, 2, -6.f));     // no such parameter
    EXPECT_TRUE(link_->sent.empty());
    EXPECT_EQ(state_->model().value(GAIN), 1.f);
}

// Two counters are told apart here. The capture revision counts the times new samples were taken,
// the window revision the times the triggered window came out different, so a steady tone does not
// cause repaints.
TEST_F(LiveData, TheScopeWindowStartsAtTheLastTriggeredCrossingAndChangesOnlyWithIt) {
    const auto wave = sine(64.f);  // 64 samples per cycle
    scope_history(wave);
    state_->tick_live(0.0);
    const Live& live = state_->live();
    EXPECT_EQ(live.capture_revision(), 1u);
    EXPECT_EQ(live.window_revision(), 1u);
    // 64 cycles of 64 samples make a ring of 4096. The window is 1024 long, so 3072 is the latest
    // possible start, and the last crossing lies less than one cycle before it.
    const size_t start = trigger(wave, Live::WINDOW_LEN, live.scope_style.hysteresis);
    EXPECT_LE(start, 3072u);
    EXPECT_GT(start, 3072u - 64u);
    EXPECT_EQ(std::vector<float>(live.window().begin(), live.window().end()),
              std::vector<float>(wave.begin() + static_cast<long>(start),
                                 wave.begin() + static_cast<long>(start + Live::WINDOW_LEN)));

    state_->tick_live(10.0);  // nothing new was written
    EXPECT_EQ(live.capture_revision(), 1u);

    scope_history(wave);  // new samples, the same triggered window
    state_->tick_live(20.0);
    EXPECT_EQ(live.capture_revision(), 2u);
    EXPECT_EQ(live.window_revision(), 1u);

    scope_history(sine(32.f));
    state_->tick_live(30.0);
    EXPECT_EQ(live.window_revision(), 2u);
}

// NaN compares unequal to itself, so a window holding one counts as changed even when the same
// samples come again. Sample 3500 is inside the window, which starts just before 3072 and runs for
// 1024 samples.
TEST_F(LiveData, AWindowWithNaNIsNeverTakenAsUnchanged) {
    auto wave = sine(64.f);
    wave[3500] = std::numeric_limits<float>::quiet_NaN();
    scope_history(wave);
    state_->tick_live(0.0);
    scope_history(wave);
    state_->tick_live(1.0);
    EXPECT_EQ(state_->live().window_revision(), 2u);
}

// The interval is counted from the last capture and its end is included: 49 ms is too early, 50 ms
// is enough.
TEST_F(LiveData, TheScopeWaitsForItsRefreshInterval) {
    state_->live_mut().scope_style.refresh_ms = 50.0;
    scope_history(sine(64.f));
    state_->tick_live(0.0);
    scope_history(sine(32.f));
    state_->tick_live(49.0);
    EXPECT_EQ(state_->live().capture_revision(), 1u);
    state_->tick_live(50.0);
    EXPECT_EQ(state_->live().capture_revision(), 2u);
}

// Values that are still zero do not count as a change, and the second tick after the store finds
// nothing new, so one store gives one revision.
TEST_F(LiveData, EngineValuesAndFramesHaveTheirOwnRevisions) {
    state_->tick_live(0.0);
    EXPECT_EQ(state_->live().values_revision(), 0u);
    words_.store(VALUES + 3, std::bit_cast<uint32_t>(0.75f));
    state_->tick_live(1.0);
    state_->tick_live(2.0);
    EXPECT_EQ(state_->live().values_revision(), 1u);
    EXPECT_EQ(state_->live().engine_values()[3], 0.75f);
    EXPECT_EQ(state_->live().frame_revision(), 0u);
}

// Built without a telemetry block, the link has nothing to read, and a tick must then leave the
// defaults in place.
TEST(LiveWithoutTelemetry, ALinkWithoutAReaderLeavesTheLiveDataAlone) {
    EditorState state(SMALL_LAYOUT, SMALL_TABLE, small_bindings(), std::make_unique<RecordingLink>());
    state.tick_live(0.0);
    EXPECT_EQ(state.meter_reading({OUT_METER}), (PublishedReading{}));
    EXPECT_EQ(state.live().capture_revision(), 0u);
}

// ---- the editor widgets ----

TEST_F(LiveData, ALiveMeterCopiesTheReadingOnlyWhenItsRevisionMoved) {
    LiveMeter meter({OUT_METER}, state_->live().meter_style);
    EXPECT_TRUE(meter.update(*state_));  // the first update always takes the reading
    EXPECT_FALSE(meter.update(*state_));
    output_peaks({0.5f, 0.5f});
    state_->tick_live(0.0);
    EXPECT_TRUE(meter.update(*state_));
    EXPECT_EQ(meter.reading(), state_->meter_reading({OUT_METER})->reading);
    // The same level a millisecond later brings the bar back to the same place, so the revision
    // stays and the widget skips the copy.
    output_peaks({0.5f, 0.5f});
    state_->tick_live(1.0);
    EXPECT_FALSE(meter.update(*state_));
}

// Even the first update returns false here, because there is no reading to take.
TEST_F(LiveData, ALiveMeterOfAControlWithoutAMeterNeverChanges) {
    LiveMeter meter({GAIN_KNOB}, state_->live().meter_style);
    EXPECT_FALSE(meter.update(*state_));
}

TEST_F(LiveData, ALiveScopeCopiesTheWindowOnlyWhenItsRevisionMoved) {
    LiveScope scope(state_->live().scope_style);
    // Unlike the meter, a new scope does not report a change on its first update: nothing has been
    // captured and there is no window to copy.
    EXPECT_FALSE(scope.update(*state_));
    EXPECT_TRUE(scope.samples().empty());
    scope_history(sine(64.f));
    state_->tick_live(0.0);
    EXPECT_TRUE(scope.update(*state_));
    EXPECT_EQ(scope.samples().size(), Live::WINDOW_LEN);
    // This tick does take a new capture, but the triggered window is equal to the last one, and
    // that is what the widget goes by.
    scope_history(sine(64.f));
    state_->tick_live(1.0);
    EXPECT_FALSE(scope.update(*state_));
}

TEST_F(LiveData, LiveWidgetsDrawTheirCopies) {
    output_peaks({1.f});
    scope_history(sine(64.f));
    state_->tick_live(0.0);
    LiveMeter meter({OUT_METER}, state_->live().meter_style);
    LiveScope scope(state_->live().scope_style);
    // Drawing uses the widget's own copy, so both updates must come before the draws.
    ASSERT_TRUE(meter.update(*state_));
    ASSERT_TRUE(scope.update(*state_));
    auto dst = Surface::create(40, 100);
    ASSERT_TRUE(dst);
    meter.draw(*dst, Rect{0, 0, 10, 100}, Transform{});
    scope.draw(*dst, Rect{10, 0, 30, 100}, Transform{});
    // A lit bottom segment and an unlit top one, in both columns of a mono reading.
    EXPECT_NE(dst->pixel(2, 98), dst->pixel(2, 1));
    EXPECT_EQ(dst->pixel(2, 98), dst->pixel(8, 98));
    bool traced = false;
    // The height of the trace at one column depends on the trigger, so a drawn pixel anywhere in
    // column 25, the middle of the scope, will do.
    for (int32_t y = 0; y < 100; ++y) traced = traced || dst->pixel(25, y) != 0;
    EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace tapestrel
