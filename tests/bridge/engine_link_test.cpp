// The bridge between editor and audio side, driven through both ends as the editor state and
// the host link use them.
#include "bridge/engine_link.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <utility>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

namespace tapestrel {
namespace {

constexpr uint32_t COUNT = 117;
constexpr uint32_t CAPACITY = 1024;

// Gives each parameter a different value, so a mixed-up index shows. Multiples of 0.25 this small
// are exact in float (index 13 gives 3.25), which lets the tests compare with plain equality.
std::vector<float> initial_values() {
    std::vector<float> v(COUNT);
    for (uint32_t i = 0; i < COUNT; ++i) v[i] = 0.25f * static_cast<float>(i);
    return v;
}

// Runs one poll and returns its reports in the order they came. Polling consumes the pending
// marks, so a second call straight after returns an empty list.
std::vector<std::pair<uint32_t, float>> poll(EditorEnd& ui) {
    std::vector<std::pair<uint32_t, float>> seen;
    ui.poll_host([&](uint32_t i, float v) { seen.emplace_back(i, v); });
    return seen;
}

// Takes events until the queue is empty. It touches neither the cache nor the replay and loaded
// flags, so a test can check those on their own afterwards.
std::vector<EngineEvent> drain(AudioEnd& end) {
    std::vector<EngineEvent> out;
    while (auto e = end.take()) out.push_back(*e);
    return out;
}

// A new bridge for each test. The members depend on their declaration order: init_ must exist
// before ends_ is built from it, and the two references bind to parts of ends_.
class Bridge : public ::testing::Test {
protected:
    std::vector<float> init_ = initial_values();
    BridgeEnds ends_ = bridge(init_, COUNT, CAPACITY);
    EditorEnd& ui_ = ends_.editor;
    AudioEnd& end_ = ends_.audio;
};

// The snapshot, the cache and the seed are three separate reads and must agree before anything is
// sent.
TEST_F(Bridge, StartsFromTheInitialValuesWithNothingPending) {
    for (uint32_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(end_.ui_value(i), init_[i]) << i;
        EXPECT_EQ(end_.cached(i), init_[i]) << i;
        EXPECT_EQ(end_.seed(i), init_[i]) << i;
    }
    EXPECT_FALSE(end_.take());
    EXPECT_TRUE(poll(ui_).empty());
    EXPECT_FALSE(end_.take_loaded());
    EXPECT_FALSE(end_.take_replay());
    EXPECT_EQ(ui_.overflow_count(), 0u);
}

TEST_F(Bridge, EventsArriveInOrderAndByValue) {
    const std::vector<EngineEvent> sent = {
        EngineEvent::gesture_begin(ParamIndex{13}),
        EngineEvent::param_changed(ParamIndex{13}, 0.5f),
        EngineEvent::param_changed(ParamIndex{13}, -0.f),
        EngineEvent::gesture_end(ParamIndex{13}),
        EngineEvent::page_shown(2, 65535),
        EngineEvent::preset_loaded(),
    };
    {
        // Copies are queued: the caller's event can be trashed right after send.
        EngineEvent scratch;
        // One scratch event is reused and overwritten after each send. If the queue kept a
        // reference, the drained events would show index 99 instead of the sent ones.
        for (const auto& e : sent) {
            scratch = e;
            ui_.send(scratch);
            scratch = EngineEvent::param_changed(ParamIndex{99}, 123.f);
        }
    }
    EXPECT_EQ(drain(end_), sent);
    // Compared as bits because 0.f == -0.f is true, so a plain comparison would miss a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(end_.ui_value(13)), std::bit_cast<uint32_t>(-0.f));
    // Only ParamChanged touches the snapshot; the cache is the consumer's to update.
    EXPECT_EQ(end_.cached(13), init_[13]);
    // Index 99 was only ever written to the scratch event, never sent, so its snapshot value must
    // be unchanged.
    EXPECT_EQ(end_.ui_value(99), init_[99]);
}

TEST_F(Bridge, QueueHoldsExactly1024EventsThenDropsCountsAndAsksForReplay) {
    for (uint32_t k = 0; k < CAPACITY; ++k) ui_.send(EngineEvent::param_changed(ParamIndex{k % COUNT}, float(k)));
    EXPECT_EQ(ui_.overflow_count(), 0u);
    EXPECT_FALSE(end_.take_replay());

    // The last queued value for parameter 5 is 941 (8 * 117 + 5). Draining alone would therefore
    // leave a consumer at 941 while the snapshot holds 4242, which is why a drop must lead to a
    // replay.
    ui_.send(EngineEvent::param_changed(ParamIndex{5}, 4242.f));  // the 1025th
    EXPECT_EQ(ui_.overflow_count(), 1u);
    EXPECT_EQ(end_.overflow_count(), 1u);
    EXPECT_EQ(end_.ui_value(5), 4242.f) << "the snapshot holds the dropped value";

    const auto got = drain(end_);
    ASSERT_EQ(got.size(), CAPACITY);
    for (uint32_t k = 0; k < CAPACITY; ++k) ASSERT_EQ(got[k].value, float(k));
    EXPECT_TRUE(end_.take_replay());
    EXPECT_FALSE(end_.take_replay()) << "taking clears the flag";

    // Room again after draining.
    ui_.send(EngineEvent::preset_loaded());
    EXPECT_EQ(drain(end_).size(), 1u);
    // The overflow count is a running total: neither draining the queue nor taking the replay flag
    // resets it.
    EXPECT_EQ(ui_.overflow_count(), 1u);
}

// The overflow test depends on this exactness: a queue that rounded its capacity up, or kept one
// slot back, would move the point of the first drop.
TEST(BoostSpscQueue, RunTimeCapacityIsExact) {
    // The queue type the bridge relies on: a run-time capacity of n holds n, refuses n + 1.
    for (size_t n : {size_t{1}, size_t{2}, size_t{1024}}) {
        boost::lockfree::spsc_queue<EngineEvent> q(n);
        for (size_t k = 0; k < n; ++k) ASSERT_TRUE(q.push(EngineEvent::preset_loaded())) << n;
        EXPECT_FALSE(q.push(EngineEvent::preset_loaded())) << n;
    }
}

// One size of loaded preset data, with the reason for testing it.
struct LoadCase {
    size_t values;
    const char* why;
};
// Bridge already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class BridgeLoad : public Bridge, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BridgeLoad, CopiesAtMostCountValuesAndSetsTheFlag) {
    const size_t n = GetParam().values;
    std::vector<float> values(n);
    // Loaded values start at 1000, far above the largest initial value of 29, so an index shows
    // clearly which source it came from.
    std::iota(values.begin(), values.end(), 1000.f);
    ui_.load(values);
    // With n = 10, index 9 reads 1009 while index 10 keeps its initial 2.5. With n = 200, the
    // values past index 116 are ignored.
    for (uint32_t i = 0; i < COUNT; ++i) EXPECT_EQ(end_.ui_value(i), i < n ? values[i] : init_[i]) << i;
    EXPECT_FALSE(end_.take()) << "load queues nothing";
    // The flag is set even when no value was copied, as the case with 0 values shows.
    EXPECT_TRUE(end_.take_loaded());
    EXPECT_FALSE(end_.take_loaded());
}
INSTANTIATE_TEST_SUITE_P(Counts, BridgeLoad,
                         ::testing::Values(LoadCase{200, "more than count"}, LoadCase{COUNT, "exactly count"},
                                           LoadCase{10, "fewer: the rest keep their values"},
                                           LoadCase{0, "none"}));

TEST_F(Bridge, SeedFollowsTheCacheUntilALoadIsPending) {
    end_.set_cached(3, 9.f);
    ui_.send(EngineEvent::param_changed(ParamIndex{3}, 7.f));  // queued, not yet applied
    EXPECT_EQ(end_.seed(3), 9.f);
    std::vector<float> values(COUNT, 1.5f);
    ui_.load(values);
    EXPECT_EQ(end_.seed(3), 1.5f);
    EXPECT_EQ(end_.seed(3), 1.5f) << "seed reads the flag without clearing it";
    EXPECT_TRUE(end_.take_loaded());
    // A load does not write the cache, so once the flag has been taken the seed falls back to the
    // old 9. A consumer that takes the flag has to bring the cache up to date itself.
    EXPECT_EQ(end_.seed(3), 9.f);
}

// Publishing updates the audio side's cache at once and marks the parameter for the editor's next
// poll.
TEST_F(Bridge, PublishHostSetsOneDirtyBitReportedOnce) {
    end_.publish_host(70, 0.75f);
    EXPECT_EQ(end_.cached(70), 0.75f);
    EXPECT_EQ(poll(ui_), (std::vector<std::pair<uint32_t, float>>{{70, 0.75f}}));
    EXPECT_TRUE(poll(ui_).empty());
}

// Reports follow the parameter index, not the order of publishing, and the first value of 64 is
// replaced by the second. Indices 63 and 64 lie on either side of a 64-bit word boundary.
TEST_F(Bridge, RepeatedHostValuesCollapseToTheLatestInIndexOrder) {
    end_.publish_host(116, 1.f);
    end_.publish_host(64, 2.f);
    end_.publish_host(63, 3.f);
    end_.publish_host(64, 4.f);
    end_.publish_host(0, 5.f);
    EXPECT_EQ(poll(ui_), (std::vector<std::pair<uint32_t, float>>{{0, 5.f}, {63, 3.f}, {64, 4.f}, {116, 1.f}}));
}

// The callback publishes while the poll is still running. The new mark must neither be reported in
// this poll nor be lost when the poll finishes.
TEST_F(Bridge, HostValueSetDuringAPollIsSeenByTheNextPoll) {
    end_.publish_host(1, 1.f);
    std::vector<std::pair<uint32_t, float>> seen;
    ui_.poll_host([&](uint32_t i, float v) {
        seen.emplace_back(i, v);
        end_.publish_host(2, 2.f);  // lands in a word that was already swapped
    });
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(poll(ui_), (std::vector<std::pair<uint32_t, float>>{{2, 2.f}}));
}

// The state both ends share must outlive either of them: the event and the snapshot value are read
// after the audio end was moved and the editor end destroyed.
TEST(BridgeEnds, EngineEndSurvivesTheEditorEndAndMoves) {
    const auto init = initial_values();
    auto ends = bridge(init, COUNT, 4);
    ends.editor.send(EngineEvent::param_changed(ParamIndex{1}, 8.f));
    AudioEnd moved = std::move(ends.audio);
    { EditorEnd gone = std::move(ends.editor); }
    auto e = moved.take();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, EngineEvent::param_changed(ParamIndex{1}, 8.f));
    EXPECT_EQ(moved.ui_value(1), 8.f);
}

// One recorded engine call. The defaulted comparison covers all three fields, so a Reset is stored
// with index 0 and value 0.
struct Call {
    enum { Set, Reset } what;
    uint32_t index;
    float value;
    bool operator==(const Call&) const = default;
};
// Records parameter and reset calls in order, so tests can check the sequence as well as the
// values. Its push_back can allocate, so it does not suit a test that counts allocations.
struct RecordingEngine final : Engine {
    std::vector<Call> calls;
    void note(const NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t i, float v) noexcept override { calls.push_back({Call::Set, i, v}); }
    void reset() noexcept override { calls.push_back({Call::Reset, 0, 0.f}); }
    void meters(MeterSink&) noexcept override {}
    void set_tempo(double) noexcept override {}
};

TEST_F(Bridge, SeedEngineSetsEveryParameterInOrderThenResets) {
    // Parameter 4 starts at 1, so -1 in the cache shows that seeding reads the cache and not the
    // initial values.
    end_.set_cached(4, -1.f);
    RecordingEngine engine;
    end_.seed_engine(engine);
    // 117 Set calls and one Reset. The reset has to come last, after the engine has received its
    // parameters.
    ASSERT_EQ(engine.calls.size(), COUNT + 1);
    for (uint32_t i = 0; i < COUNT; ++i)
        EXPECT_EQ(engine.calls[i], (Call{Call::Set, i, i == 4 ? -1.f : init_[i]})) << i;
    EXPECT_EQ(engine.calls.back().what, Call::Reset);

    std::vector<float> loaded(COUNT, 2.f);
    ui_.load(loaded);
    // A second recorder keeps the calls of the two seedings apart. The cache still holds -1 for
    // parameter 4, so the 2 can only come from the load.
    RecordingEngine fresh;
    end_.seed_engine(fresh);
    EXPECT_EQ(fresh.calls[4], (Call{Call::Set, 4, 2.f})) << "a pending load wins over the cache";
}

// COUNT is the first index outside the table. The gesture event carries no value but its index is
// checked too. Each statement runs in a child process, so the bridge here lives on, and the
// message is a regular expression, hence the escaped parentheses.
TEST(BridgeDeath, IndexPastTheTableStops) {
    const auto init = initial_values();
    auto ends = bridge(init, COUNT, 4);
    EXPECT_DEATH(ends.audio.publish_host(COUNT, 0.f), "ParamIndex\\(117\\)");
    EXPECT_DEATH(ends.editor.send(EngineEvent::param_changed(ParamIndex{COUNT}, 0.f)), "ParamIndex\\(117\\)");
    EXPECT_DEATH(ends.editor.send(EngineEvent::gesture_end(ParamIndex{COUNT})), "ParamIndex\\(117\\)");
}

// ---- NoteEvent::from_midi ----

struct MidiCase {
    // Three raw message bytes and the event they should decode to; nullopt means that no event is
    // expected.
    uint8_t b0, b1, b2;
    std::optional<NoteEvent> expect;
    const char* why;
};
class FromMidi : public ::testing::TestWithParam<MidiCase> {};

// Compares only the fields that belong to the decoded kind, so a field left out of a branch is not
// covered by this test.
TEST_P(FromMidi, Decodes) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const auto got = NoteEvent::from_midi(c.b0, c.b1, c.b2);
    ASSERT_EQ(got.has_value(), c.expect.has_value());
    // Past the assertion both sides agree on having a value, so an empty result is a pass and must
    // not be dereferenced below.
    if (!got) return;
    EXPECT_EQ(got->kind, c.expect->kind);
    switch (got->kind) {
        case NoteEvent::Kind::NoteOn:
        case NoteEvent::Kind::NoteOff:
            EXPECT_EQ(got->channel, c.expect->channel);
            EXPECT_EQ(got->key, c.expect->key);
            EXPECT_EQ(got->velocity, c.expect->velocity);
            break;
        case NoteEvent::Kind::PitchBend:
            // The raw 14-bit value and the scaled bend are checked separately, since a correct raw
            // value could still be scaled wrongly.
            EXPECT_EQ(got->channel, c.expect->channel);
            EXPECT_EQ(got->raw_bend, c.expect->raw_bend);
            EXPECT_EQ(got->bend, c.expect->bend);
            break;
        // These four kinds share one set of checks, including fields a given message does not
        // carry, so those must match what the NoteEvent factory sets.
        case NoteEvent::Kind::Control:
        case NoteEvent::Kind::ChannelPressure:
        case NoteEvent::Kind::PolyPressure:
        case NoteEvent::Kind::ProgramChange:
            EXPECT_EQ(got->channel, c.expect->channel);
            EXPECT_EQ(got->key, c.expect->key);
            EXPECT_EQ(got->controller, c.expect->controller);
            EXPECT_EQ(got->value, c.expect->value);
            break;
    }
}

// The low nibble of the status byte is the channel, and data bytes lose their top bit: 0xBC
// becomes 60 and 0xC0 becomes 64. A bend is the second byte plus 128 times the third, so 0x7F,
// 0x3F gives 127 + 63 * 128 = 8191, one step below the centre. The top, 16383, is only 8191 steps
// above the centre yet must give exactly 1, while the bottom is 8192 steps below it.
INSTANTIATE_TEST_SUITE_P(
    Messages, FromMidi,
    ::testing::Values(
        MidiCase{0x90, 0x3C, 0x00, NoteEvent::note_off(0, 60, 0.f), "note on at velocity 0 is a note off"},
        MidiCase{0x93, 0x3C, 0x7F, NoteEvent::note_on(3, 60, 1.f), "full velocity"},
        MidiCase{0x9F, 0xBC, 0xC0, NoteEvent::note_on(15, 60, 64.f / 127.f), "data bytes masked to 7 bits"},
        MidiCase{0x85, 0x40, 0x20, NoteEvent::note_off(5, 64, 32.f / 127.f), "release velocity kept"},
        MidiCase{0xE0, 0x00, 0x40, NoteEvent::pitch_bend(0, 8192, 0.f), "centre"},
        MidiCase{0xE0, 0x7F, 0x7F, NoteEvent::pitch_bend(0, 16383, 1.f), "top is exactly +1"},
        MidiCase{0xE0, 0x00, 0x00, NoteEvent::pitch_bend(0, 0, -1.f), "bottom is exactly -1"},
        MidiCase{0xE2, 0x7F, 0x3F, NoteEvent::pitch_bend(2, 8191, -1.f / 8192.f), "just below centre"},
        MidiCase{0xB1, 0x01, 0x40, NoteEvent::control(1, 1, 64), "control change"},
        MidiCase{0xBF, 0xF8, 0xFF, NoteEvent::control(15, 120, 127), "control change, data bytes masked"},
        MidiCase{0xA4, 0x3C, 0x50, NoteEvent::poly_pressure(4, 60, 80), "poly pressure"},
        MidiCase{0xC2, 0x85, 0x33, NoteEvent::program_change(2, 5), "program change, one data byte"},
        MidiCase{0xD0, 0xFF, 0xFF, NoteEvent::channel_pressure(0, 127), "channel pressure, masked"},
        MidiCase{0xF8, 0x00, 0x00, std::nullopt, "a system message is nothing to the engine"},
        MidiCase{0x3C, 0x40, 0x00, std::nullopt, "no status byte"},
        MidiCase{0x7F, 0x40, 0x40, std::nullopt, "highest data byte"}));

}  // namespace
}  // namespace tapestrel
