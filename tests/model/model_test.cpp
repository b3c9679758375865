// The editing model through its edit sessions, as bindings, the host and undo drive it.
#include "model/model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/controller.h"
#include "product/params.h"

namespace tapestrel {
namespace {

// These tests change a Model by way of Edit sessions and check what it holds, what its event log
// says and what its undo history keeps. A gesture runs from begin through its sets to end, and a
// user gesture becomes an undo entry once it ends on a different value. The origin given to a
// session marks its events and decides whether its gestures reach the history. Later tests drive
// the EventLog alone, and then the Controller, which applies host values to a model.
constexpr std::string_view WAVES[] = {"Saw", "Square", "Pulse", "Tri", "Sine"};
// The defaults 0.5, 1, 0 and 1 are written out in many expectations below, so changing one here
// means changing those too.
const std::array<ParamSpec, 4> TABLE = {
    ParamSpec::continuous("Cutoff", 0.f, 1.f, 0.5f).with_id(1),
    ParamSpec::stepped("Wave", WAVES, 1).with_id(2),
    ParamSpec::toggle("Mode", false).with_id(3),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f).with_id(4),
};
// Positions of the rows in TABLE, not the ids, which start at 1. They must follow the order of the
// rows.
constexpr uint32_t CUTOFF = 0, WAVE = 1, MODE = 2, GAIN = 3;

using K = LogEvent::Kind;
constexpr auto UI = Origin::Ui;
constexpr auto UNDO = Origin::Undo;
constexpr auto HOST = Origin::Host;

// GoogleTest builds a new fixture for each test, so every test starts from the table's defaults
// with an empty history.
class ModelTest : public ::testing::Test {
protected:
    /// Events logged since the last call.
    std::vector<LogEvent> logged() { return model_.log().read(cursor_); }
    // Each call opens a new session, but a gesture belongs to the model: after ui().begin(p) the
    // knob stays held although the session object is gone.
    Edit ui() { return model_.edit(UI); }
    std::vector<float> values() const { return {model_.values().begin(), model_.values().end()}; }
    /// One complete user gesture.
    void drag(uint32_t p, std::initializer_list<float> values) {
        Edit e = ui();
        e.begin(p);
        for (float v : values) e.set(p, v);
        e.end(p);
    }

    Model model_{TABLE};
    // Reading moves this forward, so a bare logged() call in a test throws away the events so far.
    uint64_t cursor_ = 0;
};

TEST_F(ModelTest, StartsAtTheDefaultsWithNothingLogged) {
    EXPECT_EQ(values(), (std::vector<float>{0.5f, 1.f, 0.f, 1.f}));
    EXPECT_TRUE(logged().empty());
    EXPECT_FALSE(model_.any_gesture_open());
    EXPECT_EQ(model_.history().depth(), 100u);
}

TEST_F(ModelTest, DragLogsEachDistinctValueAndMakesOneUndoEntry) {
    // The second 0.6 equals the value held, so four sets log three changes.
    drag(CUTOFF, {0.6f, 0.6f, 0.7f, 0.8f});
    EXPECT_EQ(logged(), (std::vector<LogEvent>{
                            LogEvent::begin(CUTOFF, UI),
                            LogEvent::changed(CUTOFF, 0.6f, UI),
                            LogEvent::changed(CUTOFF, 0.7f, UI),
                            LogEvent::changed(CUTOFF, 0.8f, UI),
                            LogEvent::end(CUTOFF, UI),
                        }));
    ASSERT_EQ(model_.history().done().size(), 1u);
    // The entry keeps the values before and after the whole gesture, 0.5 and 0.8, and none of the
    // steps between.
    EXPECT_EQ(model_.history().done().back(), (UndoGroup{{CUTOFF, 0.5f, 0.8f}}));
}

TEST_F(ModelTest, DragEndingOnItsStartValueMakesNoUndoEntry) {
    drag(CUTOFF, {0.9f, 0.5f});
    // Begin, 0.9, 0.5 and end are all logged, although start and end agree and the history gets
    // nothing.
    EXPECT_EQ(logged().size(), 4u);
    EXPECT_TRUE(model_.history().done().empty());
}

struct SetCase {
    uint32_t param;
    float value;
    float expect;   // value held afterwards
    bool logs;
    const char* why;
};
// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in Test a second time.
class ModelSet : public ModelTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ModelSet, LimitsRoundsAndLogsOnlyRealChanges) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    // A set outside a gesture logs the change alone, with no begin or end around it.
    ui().set(c.param, c.value);
    EXPECT_EQ(model_.value(c.param), c.expect);
    const auto log = logged();
    if (c.logs) {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], LogEvent::changed(c.param, c.expect, UI));
    } else {
        EXPECT_TRUE(log.empty());
    }
}
// Each case starts from the defaults, and the limited, rounded value decides about logging: for
// WAVE, held at 1, 2.6 becomes 3 and is logged, while 1.4 becomes 1 and is not.
INSTANTIATE_TEST_SUITE_P(
    Values, ModelSet,
    ::testing::Values(SetCase{CUTOFF, 0.5f, 0.5f, false, "the value already held"},
                      SetCase{CUTOFF, 0.25f, 0.25f, true, "inside the range"},
                      SetCase{CUTOFF, 7.f, 1.f, true, "above the range is limited"},
                      SetCase{CUTOFF, -INFINITY, 0.f, true, "minus infinity is limited"},
                      SetCase{WAVE, 2.6f, 3.f, true, "stepped rounds"},
                      SetCase{WAVE, 1.4f, 1.f, false, "rounds onto the value held"},
                      SetCase{WAVE, 99.f, 4.f, true, "stepped limited to the last label"},
                      SetCase{MODE, 0.5f, 1.f, true, "toggle rounds half away from zero"},
                      SetCase{GAIN, std::numeric_limits<float>::quiet_NaN(), 1.f, false, "NaN is refused"}));

TEST_F(ModelTest, NegativeZeroDiffersFromZeroBitForBit) {
    ui().set(MODE, -0.f);  // clamp keeps the sign; a bit-for-bit change is logged
    // Zero and minus zero compare equal, so the sign bit tells whether the held value changed, and
    // one event is expected only then.
    EXPECT_EQ(logged().size(), std::signbit(model_.value(MODE)) ? 1u : 0u);
}

TEST_F(ModelTest, NormalizedPositionsGoThroughTheSpec) {
    Edit e = ui();
    // A quarter of the range 0 to 2 is 0.5. For WAVE, position 1 is the last of five labels, index
    // 4.
    e.set_normalized(GAIN, 0.25f);
    EXPECT_FLOAT_EQ(model_.value(GAIN), 0.5f);
    EXPECT_FLOAT_EQ(e.get_normalized(GAIN), 0.25f);
    e.set_normalized(WAVE, 1.f);
    EXPECT_EQ(model_.value(WAVE), 4.f);
}

TEST_F(ModelTest, UndoAndRedoReplayWithOriginUndoOutsideTheHistory) {
    drag(CUTOFF, {0.8f});
    // Drops the drag's events, so the next read shows only what undo logs.
    logged();
    ASSERT_TRUE(model_.undo());
    EXPECT_EQ(model_.value(CUTOFF), 0.5f);
    EXPECT_EQ(logged(), (std::vector<LogEvent>{LogEvent::begin(CUTOFF, UNDO), LogEvent::changed(CUTOFF, 0.5f, UNDO),
                                               LogEvent::end(CUTOFF, UNDO)}));
    EXPECT_TRUE(model_.history().done().empty());
    EXPECT_EQ(model_.history().undone().size(), 1u);

    ASSERT_TRUE(model_.redo());
    EXPECT_EQ(model_.value(CUTOFF), 0.8f);
    EXPECT_EQ(logged(), (std::vector<LogEvent>{LogEvent::begin(CUTOFF, UNDO), LogEvent::changed(CUTOFF, 0.8f, UNDO),
                                               LogEvent::end(CUTOFF, UNDO)}));
    EXPECT_EQ(model_.history().done().size(), 1u) << "replays make no entries of their own";
    EXPECT_TRUE(model_.history().undone().empty());
    EXPECT_FALSE(model_.redo());
}

TEST_F(ModelTest, NewEditAfterUndoClearsTheRedoList) {
    drag(CUTOFF, {0.8f});
    ASSERT_TRUE(model_.undo());
    drag(GAIN, {1.5f});
    EXPECT_FALSE(model_.redo());
    EXPECT_EQ(model_.value(CUTOFF), 0.5f);
}

TEST_F(ModelTest, HistoryKeepsTheNewestHundredGroups) {
    // Multiples of 1/128 are exact in a float, so the comparison at the end can be exact. The
    // 101st entry pushes out the one from 0.5 to 1/128, and undoing the rest stops at 1/128.
    for (int k = 1; k <= 101; ++k) drag(CUTOFF, {static_cast<float>(k) / 128.f});
    EXPECT_EQ(model_.history().done().size(), 100u);
    int undone = 0;
    while (model_.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(model_.value(CUTOFF), 1.f / 128.f) << "the first edit cannot be undone any more";
}

TEST_F(ModelTest, UndoAndRedoRefuseWhileAKnobIsHeld) {
    drag(CUTOFF, {0.8f});
    drag(GAIN, {1.5f});
    // Leaves one group to undo and one to redo, so the refusals below can come only from the held
    // knob.
    ASSERT_TRUE(model_.undo());
    ui().begin(CUTOFF);
    logged();
    EXPECT_FALSE(model_.undo());
    EXPECT_FALSE(model_.redo());
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(model_.value(CUTOFF), 0.8f);
    EXPECT_EQ(model_.value(GAIN), 1.f);
    EXPECT_EQ(model_.history().done().size(), 1u);
    EXPECT_EQ(model_.history().undone().size(), 1u);
}

TEST_F(ModelTest, HostValueDuringAUserGestureShowsInItsUndoEntry) {
    Edit e = ui();
    e.begin(CUTOFF);
    e.set(CUTOFF, 0.6f);
    model_.edit(HOST).set(CUTOFF, 0.9f);
    e.end(CUTOFF);
    // The entry ends on the value held when the gesture ends, the host's 0.9, not on the user's
    // last 0.6.
    EXPECT_EQ(model_.history().done().back(), (UndoGroup{{CUTOFF, 0.5f, 0.9f}}));
    EXPECT_EQ(logged()[2], LogEvent::changed(CUTOFF, 0.9f, HOST));
}

TEST_F(ModelTest, HostGesturesNeverEnterTheHistory) {
    Edit h = model_.edit(HOST);
    h.begin(GAIN);
    h.set(GAIN, 2.f);
    h.end(GAIN);
    EXPECT_TRUE(model_.history().done().empty());
    EXPECT_FALSE(model_.undo());
}

TEST_F(ModelTest, ResetIsOneUndoableStepAndNothingAtTheDefault) {
    ui().reset(CUTOFF);
    // Reset wraps itself in a gesture, and its begin and end are logged even when the value does
    // not move.
    EXPECT_EQ(logged(), (std::vector<LogEvent>{LogEvent::begin(CUTOFF, UI), LogEvent::end(CUTOFF, UI)}));
    EXPECT_TRUE(model_.history().done().empty());

    ui().set(GAIN, 0.25f);
    ui().reset(GAIN);
    EXPECT_EQ(model_.value(GAIN), 1.f);
    EXPECT_EQ(model_.history().done().back(), (UndoGroup{{GAIN, 0.25f, 1.f}}));
}

TEST_F(ModelTest, ResetDuringADragEndsThatDrag) {
    Edit e = ui();
    e.begin(CUTOFF);
    e.set(CUTOFF, 0.1f);
    // The drag went from 0.5 to 0.1, and reset brings it back to 0.5 and closes it, so no change
    // is left to undo.
    e.reset(CUTOFF);
    EXPECT_FALSE(model_.gesture(CUTOFF));
    EXPECT_TRUE(model_.history().done().empty()) << "the gesture ended where it began";
}

TEST_F(ModelTest, GroupUndoesManyParametersInOneStepNewestFirst) {
    ui().group([](Edit& e) {
        for (uint32_t p : {CUTOFF, WAVE, GAIN}) {
            e.begin(p);
            e.set(p, 0.f);
            e.end(p);
        }
        // MODE is at its default here, so this reset adds no change. If the inner group closed the
        // outer one, the MODE edit below would become a second step.
        e.group([](Edit& inner) { inner.reset(MODE); });  // joins the outer group
        e.begin(MODE);
        e.set(MODE, 1.f);
        e.end(MODE);
    });
    ASSERT_EQ(model_.history().done().size(), 1u);
    EXPECT_EQ(model_.history().done().back().size(), 4u);
    logged();
    ASSERT_TRUE(model_.undo());
    EXPECT_EQ(values(), (std::vector<float>{0.5f, 1.f, 0.f, 1.f}));
    std::vector<uint32_t> order;
    for (const auto& ev : logged())
        if (ev.kind == K::UiParamChanged) order.push_back(ev.param);
    // Undo walks the group backwards, so the last parameter edited is the first restored.
    EXPECT_EQ(order, (std::vector<uint32_t>{MODE, GAIN, WAVE, CUTOFF}));
}

TEST_F(ModelTest, EmptyGroupLeavesNoStep) {
    drag(CUTOFF, {0.1f});
    ui().group([](Edit& e) { e.reset(GAIN); });
    EXPECT_EQ(model_.history().done().size(), 1u);
    EXPECT_TRUE(model_.history().undone().empty());
}

TEST_F(ModelTest, GroupIsClosedEvenWhenItsWorkThrows) {
    EXPECT_THROW(ui().group([](Edit& e) {
        e.set(CUTOFF, 0.1f);
        throw std::runtime_error("work failed");
    }),
                 std::runtime_error);
    // Were the group still open, this drag would be collected into it and the history would stay
    // empty.
    drag(GAIN, {0.3f});
    EXPECT_EQ(model_.history().done().size(), 1u) << "the drag made a step of its own";
}

TEST(EventLog, ReadersConsumeAtTheirOwnPaceAndCompactionFollowsTheSlowest) {
    EventLog log;
    for (uint32_t i = 0; i < 5; ++i) log.push(LogEvent::changed(i, 0.f, UI));
    uint64_t fast = 0, slow = 0;
    EXPECT_EQ(log.read(fast).size(), 5u);
    EXPECT_EQ(fast, 5u);
    // The slowest cursor, 2, sets the limit: events 0 and 1 go and three stay. Positions count
    // from the first event ever pushed, so a cursor stays valid after compaction.
    const uint64_t cursors[] = {fast, 2};
    log.compact(cursors);
    EXPECT_EQ(log.base(), 2u);
    EXPECT_EQ(log.size(), 3u);
    slow = 2;
    auto rest = log.read(slow);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].param, 2u);

    uint64_t stale = 0;  // a reader whose events were dropped skips them
    log.compact(std::span<const uint64_t>(&fast, 1));
    log.push(LogEvent::changed(9, 0.f, UI));
    // The log now starts at 5 and holds one event, so the cursor jumps from 0 to 5, reads that
    // event and ends at 6.
    auto seen = log.read(stale);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param, 9u);
    EXPECT_EQ(stale, 6u);
}

TEST(EventLog, WithNoAttachedReaderEverythingIsDropped) {
    EventLog log;
    for (int k = 0; k < 1000; ++k) log.push(LogEvent::begin(0, UI));
    log.compact({});
    EXPECT_EQ(log.size(), 0u);
    // Dropping everything does not restart the count: base and end meet at 1000.
    EXPECT_EQ(log.base(), 1000u);
    EXPECT_EQ(log.end(), 1000u);
}

// ---- host values through the controller, on the product's table ----

TEST(ControllerHost, StateNamingOnlyGainSetsEverythingElseToItsDefault) {
    using bramlet::PARAMS;
    namespace P = bramlet::P;
    Model model(PARAMS);
    Edit ui = model.edit(UI);
    ui.set(P::ATTACK, 0.9f);
    ui.set(P::SCALE, 0.f);
    // Taken after the user edits, so the origin check below sees only the events of the reload.
    uint64_t cursor = model.log().end();

    Controller c;
    c.handle_host(model, HostReload{{{P::GAIN, 5.f},            // limited to the range
                                     {P::DECAY, std::nanf("")},  // not finite: default
                                     {500, 1.f},                 // outside the table
                                     {P::WIDTH, 0.1f},
                                     {P::WIDTH, 0.2f}}});       // later pairs win
    for (uint32_t i = 0; i < PARAMS.size(); ++i) {
        // The default is expected for ATTACK and SCALE, which were moved above but are not named
        // in the reload, and for DECAY, whose value is NaN.
        float expect = PARAMS[i].default_value;
        if (i == P::GAIN) expect = PARAMS[i].max;
        if (i == P::WIDTH) expect = PARAMS[i].clamp(0.2f);
        EXPECT_EQ(model.value(i), expect) << PARAMS[i].name;
    }
    const auto log = model.log().read(cursor);
    EXPECT_FALSE(log.empty());
    for (const auto& e : log) {
        EXPECT_EQ(e.origin, HOST);
        // A reload logs bare changes without begin or end, and leaves no step to undo.
        EXPECT_EQ(e.kind, K::UiParamChanged);
    }
    EXPECT_TRUE(model.history().done().empty());
}

TEST(ControllerHost, SingleValueIsAHostSet) {
    Model model(TABLE);
    Controller c;
    c.handle_host(model, HostValue{WAVE, 3.2f});
    EXPECT_EQ(model.value(WAVE), 3.f);
    uint64_t cursor = 0;
    EXPECT_EQ(model.log().read(cursor), (std::vector<LogEvent>{LogEvent::changed(WAVE, 3.f, HOST)}));
}

TEST(ModelDeath, ParameterOutsideTheTableStops) {
    Model model(TABLE);
    // Index 4 is the first one past the four rows. EXPECT_DEATH runs the call in a child process
    // and matches the text against its error output.
    EXPECT_DEATH(model.edit(UI).set(4, 0.f), "param 4 is outside the table of 4 params");
}

}  // namespace
}  // namespace tapestrel
