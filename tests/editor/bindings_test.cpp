// Control bindings driven with control events over a small faceplate: values in the model, undo
// steps, the event log, raised requests, display states, tooltips and attach errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/bindings.h"
#include "editor/control_bindings.h"
#include "support/case_name.h"
#include "ui/gestures.h"

namespace tapestrel {
namespace {

using K = ControlKind;

// ---- a small parameter table ----

constexpr std::string_view WAVES[] = {"Saw", "Square", "Triangle", "Sine", "Noise"};
constexpr std::string_view FEET[] = {"Down", "Middle", "Up"};
constexpr std::string_view OSCS[] = {"One", "Two", "Three"};
// Straight, triplet and dotted divisions, listed by kind rather than by length.
constexpr std::string_view DIVISIONS[] = {"1/32",  "1/16",  "1/8",   "1/4",   "1/2",   "1/1",
                                          "1/32T", "1/16T", "1/8T",  "1/4T",  "1/2T",  "1/1T",
                                          "1/32D", "1/16D", "1/8D",  "1/4D",  "1/2D",  "1/1D"};
// Note lengths in quarter notes, one per division above.
const std::vector<float> LENGTHS = {0.125f,      0.25f,       0.5f,        1.f,         2.f,         4.f,
                                    0.125f / 1.5f, 0.25f / 1.5f, 0.5f / 1.5f, 1.f / 1.5f, 2.f / 1.5f, 4.f / 1.5f,
                                    0.1875f,     0.375f,      0.75f,       1.5f,        3.f,         6.f};

// The numbers are row indices into TABLE, so both lists must keep the same order. The attach
// errors below also quote the row count, 11.
enum P : uint32_t { CUTOFF, PAN, WARP, WAVE, SYNC, DIVISION, RATE, LEVEL, GAIN, FOOT, OSC };
// Many expected values below follow from these defaults and ranges: Cutoff starts at 0.25, Level
// at 0.5, Rate at 2 of 0 to 10, and Division at index 3, which is 1/4.
const ParamSpec TABLE[] = {
    ParamSpec::continuous("Cutoff", 0.f, 1.f, 0.25f),
    ParamSpec::continuous("Pan", -1.f, 1.f, 0.f).with_taper(Taper::bipolar()),
    ParamSpec::continuous("Warp", -24.f, 24.f, 0.f).with_taper(Taper::bipolar_exp(1.f)),
    ParamSpec::stepped("Wave", WAVES, 0),
    ParamSpec::toggle("Sync", false),
    ParamSpec::stepped("Division", DIVISIONS, 3),
    ParamSpec::continuous("Rate", 0.f, 10.f, 2.f),
    ParamSpec::continuous("Level", 0.f, 1.f, 0.5f),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f),
    ParamSpec::stepped("Foot", FEET, 0),
    ParamSpec::stepped("Osc", OSCS, 0),
};

// ---- a small faceplate ----

const EmbeddedPngs FRAMES[3] = {};
// The frames hold no images. Only their number matters here, because attaching compares it with
// the positions of the param: three for a foot switch, two for a two-way switch.
const Skin FOOT_SKIN{"foot", {FRAMES, 3}};
const Skin BAT_SKIN{"bat", {FRAMES, 2}};

// A ControlId is an index, so this order must match both CONTROLS and faceplate_bindings(). A
// control added in one place has to be added in all three, at the same position.
enum C : uint16_t {
    KNOB, PAN_KNOB, WARP_KNOB, WAVE_KNOB, FADER, SELECTOR, FOOT_SWITCH, SWITCH, DROPDOWN, TAB, PANEL,
    PRESET_WIDE, PRESET_NARROW, SAVE, HEADROOM, METER, RATE_KNOB, RADIO_0, RADIO_1, RADIO_2, CANVAS,
};
// The rectangles are part of the tests: presses below use absolute coordinates, and the expected
// jumps are worked out from the places and heights given here.
const Control CONTROLS[] = {
    {{0, 0, 40, 40}, "cutoff", nullptr, K::of(ControlTag::Knob), {KNOB}, {}},
    {{40, 0, 40, 40}, "pan", nullptr, K::of(ControlTag::Knob), {PAN_KNOB}, {}},
    {{80, 0, 40, 40}, "warp", nullptr, K::of(ControlTag::Knob), {WARP_KNOB}, {}},
    {{120, 0, 40, 40}, "wave_knob", nullptr, K::of(ControlTag::Knob), {WAVE_KNOB}, {}},
    // 120 high and 20 wide: the cap is 12 high and travels 108.
    {{0, 50, 20, 120}, "level", nullptr, K::of(ControlTag::Fader), {FADER}, {}},
    {{30, 50, 20, 120}, "wave_sel", nullptr, K::of(ControlTag::Selector), {SELECTOR}, {}},
    {{60, 50, 20, 30}, "foot", &FOOT_SKIN, K::of(ControlTag::Toggle), {FOOT_SWITCH}, {}},
    {{90, 50, 20, 30}, "sync", &BAT_SKIN, K::of(ControlTag::Toggle), {SWITCH}, {}},
    {{0, 180, 100, 20}, "wave", nullptr, K::of(ControlTag::Dropdown), {DROPDOWN}, {}},
    {{110, 180, 40, 20}, "tab_fx", nullptr, K::tab(0, "fx"), {TAB}, {}},
    {{160, 180, 20, 20}, "matrix", nullptr, K::of(ControlTag::Button), {PANEL}, {}},
    {{200, 0, 140, 24}, "preset", nullptr, K::of(ControlTag::Preset), {PRESET_WIDE}, {}},
    {{200, 30, 40, 24}, "preset_small", nullptr, K::of(ControlTag::Preset), {PRESET_NARROW}, {}},
    {{250, 60, 30, 20}, "save", nullptr, K::of(ControlTag::Action), {SAVE}, {}},
    {{290, 60, 30, 20}, "headroom", nullptr, K::of(ControlTag::Action), {HEADROOM}, {}},
    {{330, 60, 10, 100}, "meter", nullptr, K::of(ControlTag::Meter), {METER}, {}},
    {{160, 0, 40, 40}, "rate", nullptr, K::of(ControlTag::Knob), {RATE_KNOB}, {}},
    {{0, 210, 16, 16}, "osc_0", nullptr, K::radio(0, "osc"), {RADIO_0}, {}},
    {{20, 210, 16, 16}, "osc_1", nullptr, K::radio(1, "osc"), {RADIO_1}, {}},
    {{40, 210, 16, 16}, "osc_2", nullptr, K::radio(2, "osc"), {RADIO_2}, {}},
    {{60, 210, 16, 16}, "art", nullptr, K::of(ControlTag::Canvas), {CANVAS}, {}},
};
const Layout LAYOUT{CONTROLS, {}, 400, 240};

// Builds a fresh list on each call, since bindings are owned by whoever attaches them. Several
// controls share a param on purpose: Wave drives a knob, a selector and a drop-down, and Sync
// drives a switch, the lamp of the tab and the mode of the rate knob.
std::vector<std::unique_ptr<Binding>> faceplate_bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<ParamKnob>(CUTOFF));
    b.push_back(std::make_unique<ParamKnob>(PAN));
    b.push_back(std::make_unique<ParamKnob>(WARP));
    b.push_back(std::make_unique<ParamKnob>(WAVE));
    b.push_back(std::make_unique<ParamFader>(LEVEL));
    b.push_back(std::make_unique<ParamSelector>(WAVE));
    b.push_back(std::make_unique<ParamSelector>(FOOT));
    b.push_back(std::make_unique<ParamToggle>(SYNC));
    b.push_back(std::make_unique<ParamDropDown>(WAVE));
    b.push_back(std::make_unique<TabButton>(SYNC));
    // The first argument names the params the lit test reads, the second is the test itself. The
    // button is lit whenever Osc is not at its first position.
    b.push_back(std::make_unique<PanelButton>(std::vector<uint32_t>{OSC},
                                              [](const Model& m) { return m.value(OSC) > 0.f; }));
    b.push_back(std::make_unique<PresetButton>());
    b.push_back(std::make_unique<PresetButton>());
    b.push_back(std::make_unique<PresetCommand>(PresetCommand::Command::Save));
    b.push_back(std::make_unique<LevelCommand>(1, GAIN, -3.f));
    b.push_back(std::make_unique<Unbound>());
    // The arguments are the free param, the division param, the param that switches between them,
    // and one length for each division.
    b.push_back(std::make_unique<SyncedKnob>(RATE, DIVISION, SYNC, LENGTHS));
    b.push_back(std::make_unique<ParamRadio>(OSC));
    b.push_back(std::make_unique<ParamRadio>(OSC));
    b.push_back(std::make_unique<ParamRadio>(OSC));
    b.push_back(std::make_unique<Unbound>());
    return b;
}

// ---- control events ----

constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{true, false, false, false};
constexpr Modifiers COMMAND{false, false, true, true};

// The press carries the position and the button. The click that follows has neither, so a binding
// that cares where it was clicked has to remember the press.
ControlEvent press(float x, float y, PointerButton b = PointerButton::primary()) {
    return gesture::Press{NONE, {x, y}, b};
}
ControlEvent click(uint8_t count = 1, Modifiers m = NONE) { return gesture::Click{m, count}; }
ControlEvent drag_start() { return gesture::DragStart{NONE, {}}; }
// The movement since the last drag event, positive downwards, so a negative value turns a control
// up.
ControlEvent drag(float dy, Modifiers m = NONE) { return gesture::Drag{m, {0.f, dy}, {}}; }
ControlEvent drag_end() { return gesture::DragEnd{}; }
// Positive steps are away from the user, upwards.
ControlEvent wheel(float steps, Modifiers m = NONE) { return gesture::Wheel{m, {0.f, steps}}; }

size_t count_of(const std::vector<LogEvent>& log, LogEvent::Kind kind) {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const LogEvent& e) { return e.kind == kind; }));
}

using test_support::case_name;

std::string text_of(const Request& r) {
    std::ostringstream os;
    os << r;
    return os.str();
}

/// The small faceplate with its bindings attached, over a fresh model.
class Faceplate : public ::testing::Test {
protected:
    // A failure here ends the test before its body runs. The text is only read when attaching
    // failed, so the empty optional is never followed.
    void SetUp() override {
        const auto failure = bindings.attach(LAYOUT, TABLE);
        ASSERT_FALSE(failure) << failure->text;
    }
    void send(C control, const ControlEvent& event) { bindings.handle_control(model, ControlId{control}, event); }
    /// A value as the host would set it: no undo step, nothing for the bindings to see.
    void preset(P param, float value) {
        // The edit lasts for this one statement, so any edit scope is closed before the next event
        // is sent.
        model.edit(Origin::Host).set(param, value);
        // Moving the cursor past the change keeps it out of new_log(), which then shows what the
        // control events did.
        log_cursor = model.log().end();
    }
    float value(P param) const { return model.value(param); }
    // Counts the steps that could be undone now. Host edits add none, so a test can preset values
    // and still expect exactly one.
    size_t undo_steps() const { return model.history().done().size(); }
    std::vector<LogEvent> new_log() { return model.log().read(log_cursor); }
    WidgetState display(C control) const { return bindings[ControlId{control}].display(model); }

    Model model{TABLE};
    ControlBindings bindings{faceplate_bindings()};
    uint64_t log_cursor = 0;
};

// ---- knob drags ----

struct DragCase {
    // Used as the test name through case_name as well as to explain the case.
    const char* why;
    float start;
    std::vector<float> dys;  // pixels, positive downwards
    Modifiers modifiers;
    float expect;
};
class KnobDrag : public Faceplate, public ::testing::WithParamInterface<DragCase> {};

TEST_P(KnobDrag, MovesByItsOwnPositionAsOneUndoStep) {
    const DragCase& c = GetParam();
    preset(CUTOFF, c.start);
    send(KNOB, drag_start());
    // Each entry is sent as a drag event of its own, so a case can show that movements add up
    // within one gesture.
    for (float dy : c.dys) send(KNOB, drag(dy, c.modifiers));
    EXPECT_TRUE(model.gesture(CUTOFF)) << "the gesture stays open until the drag ends";
    send(KNOB, drag_end());

    EXPECT_NEAR(value(CUTOFF), c.expect, 1e-6f);
    const auto log = new_log();
    // Begin and end at the least. How many changes lie between depends on the number of drag
    // events.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), LogEvent::begin(CUTOFF, Origin::Ui));
    EXPECT_EQ(log.back(), LogEvent::end(CUTOFF, Origin::Ui));
    ASSERT_EQ(undo_steps(), 1u);
    // The step runs from the value before the drag to the final one, whatever was passed through
    // on the way. The stored value is compared with itself here, since the expected number is only
    // approximate.
    EXPECT_EQ(model.history().done().back(), (UndoGroup{{CUTOFF, c.start, value(CUTOFF)}}));
}

// 200 px cover the whole range, so 100 px up add 0.5, and shift divides that by ten. In the last
// case 300 px would lead to 1.75 but the position stops at 1, so 20 px back give 0.9 at once and
// the overshoot need not be undone first.
INSTANTIATE_TEST_SUITE_P(
    Bindings, KnobDrag,
    ::testing::Values(DragCase{"100 px upwards is half the range", 0.25f, {-100.f}, NONE, 0.75f},
                      DragCase{"with shift, 100 px is 0.05", 0.25f, {-100.f}, SHIFT, 0.30f},
                      DragCase{"steps add up", 0.25f, {-30.f, -30.f, -40.f}, NONE, 0.75f},
                      DragCase{"200 px covers the whole range", 0.f, {-200.f}, NONE, 1.f},
                      DragCase{"down past the bottom stops at 0", 0.25f, {100.f}, NONE, 0.f},
                      DragCase{"back from the top end moves at once", 0.25f, {-300.f, 20.f}, NONE, 0.9f}),
    case_name<DragCase>);

TEST_F(Faceplate, KnobDragDownwardsOnAStepAlreadyAtTheBottomMakesNoUndoStep) {
    preset(CUTOFF, 0.f);
    send(KNOB, drag_start());
    // 40 px down would take 0.2 away, which the limit at 0 swallows. The value stays the same, so
    // neither a change nor an undo step may be recorded, although a gesture was opened and closed.
    send(KNOB, drag(40.f));
    send(KNOB, drag_end());
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(count_of(new_log(), LogEvent::Kind::UiParamChanged), 0u);
}

TEST_F(Faceplate, AWheelNotchDuringTheKnobsOwnDragJoinsTheDrag) {
    send(KNOB, drag_start());
    send(KNOB, drag(-20.f));
    // The drag stands at 0.35 here and the notch adds 0.01. The next 20 px go on from 0.35 and not
    // from 0.36, which gives 0.45 at the end: the notch is overwritten by the drag.
    send(KNOB, wheel(1.f));
    EXPECT_TRUE(model.gesture(CUTOFF)) << "the notch must not close the drag's gesture";
    send(KNOB, drag(-20.f));
    send(KNOB, drag_end());
    ASSERT_EQ(undo_steps(), 1u);
    EXPECT_EQ(model.history().done().back(), (UndoGroup{{CUTOFF, 0.25f, value(CUTOFF)}}));
    EXPECT_NEAR(value(CUTOFF), 0.45f, 1e-6f) << "the drag goes on from its own position";
}

// ---- wheel ----

struct WheelCase {
    const char* why;
    C control;
    P param;
    float start;
    float steps;
    Modifiers modifiers;
    float expect;
};
class WheelNotch : public Faceplate, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelNotch, IsOneUndoStepWhenItChangesSomething) {
    const WheelCase& c = GetParam();
    preset(c.param, c.start);
    send(c.control, wheel(c.steps, c.modifiers));
    EXPECT_NEAR(value(c.param), c.expect, 1e-6f);
    // An exact comparison of the two literals, so a case that expects no change must repeat its
    // start value to the digit.
    const bool changed = c.expect != c.start;
    EXPECT_EQ(undo_steps(), changed ? 1u : 0u);
    const auto log = new_log();
    // One notch event makes at most one change, even when it carries several steps.
    EXPECT_EQ(count_of(log, LogEvent::Kind::UiParamChanged), changed ? 1u : 0u);
    // Whether an idle notch opens a gesture at all is left free, but each one begun must be ended.
    EXPECT_EQ(count_of(log, LogEvent::Kind::GestureBegin), count_of(log, LogEvent::Kind::GestureEnd));
    EXPECT_FALSE(model.any_gesture_open());
}

// A continuous control moves by 1 % of its range for each step, so Rate, from 0 to 10, goes from 2
// to 2.1. Stepped ones look only at the direction: -3 steps from label 2 give label 1. The
// drop-down runs the other way, because its first choice is at the top of the list: up goes from 2
// to 1. Zero and NaN steps are ignored.
INSTANTIATE_TEST_SUITE_P(
    Bindings, WheelNotch,
    ::testing::Values(
        WheelCase{"knob: 1 % per notch", KNOB, CUTOFF, 0.25f, 1.f, NONE, 0.26f},
        WheelCase{"knob: 0.1 % with shift", KNOB, CUTOFF, 0.25f, 1.f, SHIFT, 0.251f},
        WheelCase{"knob: two lines down", KNOB, CUTOFF, 0.25f, -2.f, NONE, 0.23f},
        WheelCase{"knob: up at the top", KNOB, CUTOFF, 1.f, 1.f, NONE, 1.f},
        WheelCase{"knob: down at the bottom", KNOB, CUTOFF, 0.f, -1.f, NONE, 0.f},
        WheelCase{"knob: no steps", KNOB, CUTOFF, 0.25f, 0.f, NONE, 0.25f},
        WheelCase{"knob: steps that are not a number", KNOB, CUTOFF, 0.25f, NAN, NONE, 0.25f},
        WheelCase{"stepped knob: one label up", WAVE_KNOB, WAVE, 2.f, 1.f, NONE, 3.f},
        WheelCase{"stepped knob: one label per notch however far", WAVE_KNOB, WAVE, 2.f, -3.f, NONE, 1.f},
        WheelCase{"stepped knob: up at the last label", WAVE_KNOB, WAVE, 4.f, 1.f, NONE, 4.f},
        WheelCase{"stepped knob: down at the first label", WAVE_KNOB, WAVE, 0.f, -1.f, NONE, 0.f},
        WheelCase{"fader: as the knob", FADER, LEVEL, 0.5f, 1.f, NONE, 0.51f},
        WheelCase{"fader: up at the top", FADER, LEVEL, 1.f, 1.f, NONE, 1.f},
        WheelCase{"selector: one position up", SELECTOR, WAVE, 2.f, 1.f, NONE, 3.f},
        WheelCase{"selector: one position per notch however far", SELECTOR, WAVE, 2.f, -2.5f, NONE, 1.f},
        WheelCase{"selector: up at the last", SELECTOR, WAVE, 4.f, 1.f, NONE, 4.f},
        WheelCase{"selector: down at the first", SELECTOR, WAVE, 0.f, -1.f, NONE, 0.f},
        WheelCase{"drop-down: up selects the choice above", DROPDOWN, WAVE, 2.f, 1.f, NONE, 1.f},
        WheelCase{"drop-down: down selects the choice below", DROPDOWN, WAVE, 2.f, -1.f, NONE, 3.f},
        WheelCase{"drop-down: up at the first choice", DROPDOWN, WAVE, 0.f, 1.f, NONE, 0.f},
        WheelCase{"drop-down: down at the last choice", DROPDOWN, WAVE, 4.f, -1.f, NONE, 4.f},
        WheelCase{"synced knob, sync off: the free knob", RATE_KNOB, RATE, 2.f, 1.f, NONE, 2.1f}),
    case_name<WheelCase>);

// ---- clicks and resets ----

TEST_F(Faceplate, ADoubleClickResetsAKnobAsOneUndoStep) {
    preset(CUTOFF, 0.8f);
    send(KNOB, click(1));
    EXPECT_EQ(value(CUTOFF), 0.8f) << "a single click does nothing";
    // A double click arrives as a click with count 1 followed by one with count 2, and only the
    // second resets.
    send(KNOB, click(2));
    EXPECT_EQ(value(CUTOFF), 0.25f);
    ASSERT_EQ(undo_steps(), 1u);
    EXPECT_EQ(model.history().done().back(), (UndoGroup{{CUTOFF, 0.8f, 0.25f}}));
    // The whole log is compared, so the order counts: the change lies inside its gesture, and
    // nothing else is written.
    EXPECT_EQ(new_log(), (std::vector<LogEvent>{LogEvent::begin(CUTOFF, Origin::Ui),
                                                LogEvent::changed(CUTOFF, 0.25f, Origin::Ui),
                                                LogEvent::end(CUTOFF, Origin::Ui)}));
}

TEST_F(Faceplate, ACommandClickResetsAKnob) {
    preset(CUTOFF, 0.8f);
    // A count of 1 is enough when the command modifier is held.
    send(KNOB, click(1, COMMAND));
    EXPECT_EQ(value(CUTOFF), 0.25f);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(Faceplate, ADoubleClickOnAFadersCapResetsItAsOneUndoStep) {
    preset(LEVEL, 1.f);  // cap at y 50 .. 62
    // Y 55 is on the cap, so no jump is remembered. A press beside it would make the first click
    // move the fader and add an undo step of its own.
    send(FADER, press(10, 55));
    send(FADER, click(1));
    // The first click changed nothing, so the cap is still under the same point.
    send(FADER, press(10, 55));
    send(FADER, click(2));
    EXPECT_EQ(value(LEVEL), 0.5f);
    ASSERT_EQ(undo_steps(), 1u);
    EXPECT_EQ(model.history().done().back(), (UndoGroup{{LEVEL, 1.f, 0.5f}}));
}

TEST_F(Faceplate, ADoubleClickOnASelectorDoesNotResetIt) {
    // Position 2 of 5 has its cap centre at 50 + 6 + 0.5 x 108.
    send(SELECTOR, press(40, 110));
    // The press at y 110 is exactly that cap centre, so the click moves Wave from 0 to 2.
    send(SELECTOR, click(1));
    send(SELECTOR, press(40, 110));
    // The count of 2 has no meaning to a selector: the click applies the jump of its own press,
    // which leads to position 2 again. A reset would have shown 0.
    send(SELECTOR, click(2));
    EXPECT_EQ(value(WAVE), 2.f) << "each click applies its own jump; the default is 0";
    EXPECT_EQ(undo_steps(), 1u) << "the second jump lands where the first did";

    send(SELECTOR, press(40, 110));
    // The press has set a jump to position 2, where the selector already stands, and the command
    // click ignores it in favour of the default.
    send(SELECTOR, click(1, COMMAND));
    EXPECT_EQ(value(WAVE), 0.f) << "command resets";
    EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(Faceplate, ASelectorJumpsToThePositionUnderThePressEvenOnItsCap) {
    preset(WAVE, 4.f);  // cap at the top, y 50 .. 62
    // Unlike a fader, a selector jumps even from its own cap. Y 52 is above the highest cap
    // centre, 56, so it is limited to the top position, which is where the selector already is.
    send(SELECTOR, press(40, 52));
    send(SELECTOR, click(1));
    EXPECT_EQ(value(WAVE), 4.f);
    // (160 - 56) / 108 is 0.96 of the way down, which leaves 0.04 of 4 steps and rounds to
    // position 0.
    send(SELECTOR, press(40, 160));  // near the foot: position 0
    send(SELECTOR, click(1));
    EXPECT_EQ(value(WAVE), 0.f);
    send(SELECTOR, press(40, 160, PointerButton::secondary()));
    // Had this press counted, the click after it would have sent the selector back to position 4.
    send(SELECTOR, press(40, 52, PointerButton::secondary()));
    send(SELECTOR, click(1));
    EXPECT_EQ(value(WAVE), 0.f) << "presses of other buttons set no jump";
    // The jump from 4 to 0 is the only one that changed anything.
    EXPECT_EQ(undo_steps(), 1u);
}

// ---- fader presses ----

struct FaderPressCase {
    const char* why;
    // Absolute faceplate coordinates. The fader covers x 0 to 20 and y 50 to 170.
    float x, y;
    PointerButton button;
    float expect;  // level after the click; it starts at 0.5, cap at y 104 .. 116
};
class FaderPress : public Faceplate, public ::testing::WithParamInterface<FaderPressCase> {};

TEST_P(FaderPress, JumpsOnlyWhenPressedBesideTheCap) {
    const FaderPressCase& c = GetParam();
    send(FADER, press(c.x, c.y, c.button));
    // The press alone only remembers the target. The level moves here, on the click.
    send(FADER, click(1));
    EXPECT_NEAR(value(LEVEL), c.expect, 1e-6f);
    EXPECT_EQ(undo_steps(), c.expect != 0.5f ? 1u : 0u);
}

// A jump puts the cap's centre under the press: level = 1 - (y - 56) / 108, limited to 0 and 1. Y
// 150 gives 1 - 94 / 108, about 0.13, and y 169 would fall below 0. The cap covers y 104 up to but
// not including 116, so its top edge belongs to it and its bottom edge already jumps.
INSTANTIATE_TEST_SUITE_P(
    Bindings, FaderPress,
    ::testing::Values(FaderPressCase{"on the cap", 10, 110, PointerButton::primary(), 0.5f},
                      FaderPressCase{"on the cap's top edge", 10, 104, PointerButton::primary(), 0.5f},
                      FaderPressCase{"just below the cap: its bottom edge", 10, 116, PointerButton::primary(),
                                     1.f - 60.f / 108.f},
                      FaderPressCase{"below the cap", 10, 150, PointerButton::primary(), 1.f - 94.f / 108.f},
                      FaderPressCase{"above the cap", 10, 60, PointerButton::primary(), 1.f - 4.f / 108.f},
                      FaderPressCase{"past the foot", 10, 169, PointerButton::primary(), 0.f},
                      FaderPressCase{"below the cap with the secondary button", 10, 150,
                                     PointerButton::secondary(), 0.5f}),
    case_name<FaderPressCase>);

TEST_F(Faceplate, AFaderPressedBelowTheCapThenDraggedMovesRelativelyWithoutJumping) {
    // Beside the cap, so a jump to about 0.13 is pending when the drag starts.
    send(FADER, press(10, 150));
    send(FADER, drag_start());
    send(FADER, drag(-27.f));
    send(FADER, drag_end());
    EXPECT_NEAR(value(LEVEL), 0.75f, 1e-6f) << "27 of the 108 units of travel up from 0.5";
    // A click with no press of its own would apply a jump that was still pending, so it shows that
    // none is left.
    send(FADER, click(1));
    EXPECT_NEAR(value(LEVEL), 0.75f, 1e-6f) << "the drag start dropped the jump";
    ASSERT_EQ(undo_steps(), 1u);
    // The step starts from the level before the press. Had the jump been applied first, it would
    // start near 0.13.
    EXPECT_EQ(model.history().done().back().front().before, 0.5f);

    send(FADER, drag_start());
    // 54 units are half the travel, and a tenth of that adds 0.05 to 0.75.
    send(FADER, drag(-54.f, SHIFT));
    send(FADER, drag_end());
    EXPECT_NEAR(value(LEVEL), 0.80f, 1e-6f) << "shift: a tenth of the movement";
}

// The recogniser and the bindings together, as the editor feeds them.
TEST_F(Faceplate, ThroughTheGestureRecogniserAFaderPressJumpsAndADragDoesNot) {
    GestureRecognizer recogniser;
    double t = 0.0;
    // Each raw input moves the clock on by 500, so no two share a time. One input may turn into no
    // event or into several, and they are passed on in the order the recogniser gave them.
    auto feed = [&](RawKind kind) {
        std::vector<AddressedEvent> out;
        recogniser.handle(LAYOUT, RawInput{std::move(kind), t += 500.0}, out);
        for (const auto& e : out) bindings.handle_control(model, e.control, e.event);
    };
    const auto primary = PointerButton::primary();
    // Down and up at the same point become a press and a click, so the jump is applied.
    feed(raw::PointerDown{NONE, {10, 150}, primary});
    feed(raw::PointerUp{NONE, {10, 150}, primary});
    EXPECT_NEAR(value(LEVEL), 1.f - 94.f / 108.f, 1e-6f);
    EXPECT_EQ(undo_steps(), 1u);

    const float before = value(LEVEL);
    feed(raw::PointerDown{NONE, {10, 60}, primary});  // far above the cap
    // Y 33 is above the fader's top edge at 50 and inside the cutoff knob's rectangle. The drag
    // still goes to the control that was pressed.
    feed(raw::PointerMove{NONE, {10, 33}});
    feed(raw::PointerUp{NONE, {10, 33}, primary});
    // The whole 27 units count, including the part needed to recognise the drag. The press was
    // beside the cap, and its jump must not show either.
    EXPECT_NEAR(value(LEVEL), before + 27.f / 108.f, 1e-6f) << "the first drag event carries the whole movement";
    EXPECT_EQ(undo_steps(), 2u);
}

// ---- toggles and radio buttons ----

TEST_F(Faceplate, EveryClickFlipsAToggleSoADoubleClickFlipsItTwice) {
    send(SWITCH, click(1));
    EXPECT_EQ(value(SYNC), 1.f);
    // The second click of a double click is an ordinary click to a toggle, so fast clicking is
    // never lost.
    send(SWITCH, click(2));
    EXPECT_EQ(value(SYNC), 0.f);
    send(SWITCH, click(1, COMMAND));
    EXPECT_EQ(value(SYNC), 1.f) << "command flips too";
    // One step for each flip, since each click is an edit of its own.
    EXPECT_EQ(undo_steps(), 3u);
    send(SWITCH, press(95, 60));
    send(SWITCH, wheel(1.f));
    EXPECT_EQ(value(SYNC), 1.f) << "presses and the wheel do nothing";
}

TEST_F(Faceplate, ARadioButtonSelectsItsPositionAndIsLitThere) {
    send(RADIO_2, click(1));
    EXPECT_EQ(value(OSC), 2.f);
    send(RADIO_2, click(1));
    EXPECT_EQ(undo_steps(), 1u) << "clicking the selected button changes nothing";
    // A radio button shows 1 when the param stands at its own position and 0 otherwise, and not
    // the position itself.
    EXPECT_EQ(display(RADIO_2).value, 1.f);
    EXPECT_EQ(display(RADIO_0).value, 0.f);
    // The three buttons know nothing of each other. They share one param, so selecting this one
    // puts the other out.
    send(RADIO_1, click(1));
    EXPECT_EQ(value(OSC), 1.f);
    EXPECT_EQ(display(RADIO_1).value, 1.f);
    EXPECT_EQ(display(RADIO_2).value, 0.f);
}

TEST_F(Faceplate, AThreePositionToggleIsASelectorOverItsPositions) {
    // The control is a toggle by kind, but its three-frame skin lets a selector be bound to it,
    // and the wheel then goes from Down to Middle.
    send(FOOT_SWITCH, wheel(1.f));
    EXPECT_EQ(value(FOOT), 1.f);
    EXPECT_EQ(display(FOOT_SWITCH).steps, 3u);
}

// ---- requests ----

TEST_F(Faceplate, ADropDownClickAsksForItsMenuAndACommandClickResets) {
    // Away from the default, so that the reset by the second click can be seen.
    preset(WAVE, 3.f);
    send(DROPDOWN, click(1));
    send(DROPDOWN, click(1, COMMAND));
    // One request for two clicks: the command click edits the param and must not open the menu
    // too.
    EXPECT_EQ(bindings.take_requests(), (std::vector<Request>{request::Menu{ControlId{DROPDOWN}, WAVE}}));
    EXPECT_EQ(value(WAVE), 0.f);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(Faceplate, ATabShowsItsPageOnThePressOfAnyButtonNotOnTheClick) {
    // The secondary button works as well, so pages change no matter which button is pressed.
    send(TAB, press(120, 190, PointerButton::secondary()));
    send(TAB, click(1));
    send(TAB, press(120, 190));
    // Two presses make two requests, even for the same page, and the click between them adds none.
    EXPECT_EQ(bindings.take_requests(),
              (std::vector<Request>{request::ShowPage{ControlId{TAB}}, request::ShowPage{ControlId{TAB}}}));
}

TEST_F(Faceplate, APanelButtonAsksForItsPanelOnAClick) {
    send(PANEL, press(165, 185));
    // Unlike a tab, the panel button waits for the click.
    EXPECT_TRUE(bindings.requests().empty());
    send(PANEL, click(1));
    EXPECT_EQ(bindings.take_requests(), (std::vector<Request>{request::Panel{ControlId{PANEL}}}));
}

TEST_F(Faceplate, RequestsQueueInTheOrderRaisedUntilTaken) {
    send(SAVE, click(1));
    send(TAB, press(120, 190));
    // Sent in between to show that an edit raises no request: four events, three requests.
    send(KNOB, click(2));
    send(HEADROOM, click(1));
    const std::vector<Request> expect = {request::PresetSave{}, request::ShowPage{ControlId{TAB}},
                                         request::MatchLevel{1, GAIN, -3.f}};
    // requests() only looks at the queue, so the same three are still there for take_requests(),
    // which empties it.
    ASSERT_EQ(std::vector<Request>(bindings.requests().begin(), bindings.requests().end()), expect);
    EXPECT_EQ(bindings.take_requests(), expect);
    EXPECT_TRUE(bindings.requests().empty());
    EXPECT_TRUE(bindings.take_requests().empty());
}

TEST_F(Faceplate, ControlEventsEditAsTheUser) {
    preset(CUTOFF, 0.8f);
    send(KNOB, click(2));
    send(KNOB, wheel(1.f));
    const auto log = new_log();
    // Two edits, each with a begin, a change and an end.
    ASSERT_EQ(log.size(), 6u);
    for (const LogEvent& e : log) EXPECT_EQ(e.origin, Origin::Ui) << e;
}

struct FieldCase {
    const char* why;
    C control;
    // Relative to the control, so a case reads the same wherever the field lies on the faceplate.
    float x_from_left;
    Request expect;
};
class PresetField : public Faceplate, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(PresetField, ThePressDecidesWhatTheClickDoes) {
    const FieldCase& c = GetParam();
    const Rect r = CONTROLS[c.control].rect;
    // The zone is decided here, on the press. The click carries no position and only carries it
    // out.
    send(c.control, press(r.x + c.x_from_left, r.y + 5));
    send(c.control, click(1));
    EXPECT_EQ(bindings.take_requests(), (std::vector<Request>{c.expect}));
}

const Request PREVIOUS = request::PresetStep{false}, NEXT = request::PresetStep{true};
// The arrow zones are 16 wide on the field of 140 and 10 wide on the field of 40. The left one
// ends just before its width, so 15.9 steps back and 16 opens the list. The right one includes its
// first column: 140 - 16 = 124 steps forward, and so does 40 - 10 = 30.
INSTANTIATE_TEST_SUITE_P(
    Bindings, PresetField,
    ::testing::Values(FieldCase{"140 wide: the left edge", PRESET_WIDE, 0.f, PREVIOUS},
                      FieldCase{"140 wide: within 16 of the left edge", PRESET_WIDE, 15.9f, PREVIOUS},
                      FieldCase{"140 wide: 16 from the left edge", PRESET_WIDE, 16.f,
                                request::Presets{ControlId{PRESET_WIDE}}},
                      FieldCase{"140 wide: the middle", PRESET_WIDE, 70.f, request::Presets{ControlId{PRESET_WIDE}}},
                      FieldCase{"140 wide: just outside the right zone", PRESET_WIDE, 123.9f,
                                request::Presets{ControlId{PRESET_WIDE}}},
                      FieldCase{"140 wide: 16 from the right edge", PRESET_WIDE, 124.f, NEXT},
                      FieldCase{"140 wide: the last column", PRESET_WIDE, 139.f, NEXT},
                      FieldCase{"40 wide: within 10 of the left edge", PRESET_NARROW, 9.9f, PREVIOUS},
                      FieldCase{"40 wide: 10 from the left edge", PRESET_NARROW, 10.f,
                                request::Presets{ControlId{PRESET_NARROW}}},
                      FieldCase{"40 wide: just outside the right zone", PRESET_NARROW, 29.9f,
                                request::Presets{ControlId{PRESET_NARROW}}},
                      FieldCase{"40 wide: 10 from the right edge", PRESET_NARROW, 30.f, NEXT}),
    case_name<FieldCase>);

TEST_F(Faceplate, ThePresetFieldKeepsItsZoneFromOnePressToTheNext) {
    send(PRESET_WIDE, press(205, 5));
    send(PRESET_WIDE, click(1));
    // No press comes before this click, so the zone of the earlier one serves again. That lets
    // fast clicking on an arrow step once for each click.
    send(PRESET_WIDE, click(2));
    // 70 from the left edge, in the middle, which replaces the remembered zone.
    send(PRESET_WIDE, press(270, 5));
    send(PRESET_WIDE, click(1));
    EXPECT_EQ(bindings.take_requests(),
              (std::vector<Request>{PREVIOUS, PREVIOUS, request::Presets{ControlId{PRESET_WIDE}}}));
}

struct CommandCase {
    PresetCommand::Command command;
    Request expect;
    const char* tooltip;
};
class PresetCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PresetCommands, RaiseTheirRequestOnAClickAndGiveTheirTooltip) {
    const CommandCase& c = GetParam();
    Model model(TABLE);
    PresetCommand binding(c.command);
    // The tooltip depends on the command alone, so it needs neither the layout nor the param
    // table.
    EXPECT_EQ(binding.describe(model), c.tooltip) << "before attach too";
    // Attaching returns the error text, so an empty optional is success.
    ASSERT_FALSE(binding.attach(CONTROLS[SAVE], TABLE, LAYOUT));
    std::vector<Request> queue;
    // Joins the model with a local queue, so the binding can be driven without ControlBindings
    // around it.
    ControlEdit edit(model, queue);
    binding.on_event(press(255, 65), edit);
    binding.on_event(click(1), edit);
    // Press and click together raise exactly one request.
    EXPECT_EQ(queue, (std::vector<Request>{c.expect}));
    EXPECT_EQ(binding.describe(model), c.tooltip);
    EXPECT_TRUE(binding.params().empty());
    // A command shows no value, so its state is the default one and never changes with the model.
    EXPECT_EQ(binding.display(model), WidgetState{});
}

using Cmd = PresetCommand::Command;
// Every command is attached to the SAVE control here, which is why browsing names that id. It is
// the one request in this list that carries a control.
INSTANTIATE_TEST_SUITE_P(
    Bindings, PresetCommands,
    ::testing::Values(CommandCase{Cmd::Save, request::PresetSave{}, "Save preset"},
                      CommandCase{Cmd::SaveAs, request::PresetSaveAs{}, "Save preset as\u2026"},
                      CommandCase{Cmd::Init, request::PresetInit{}, "Init: every control to its default"},
                      CommandCase{Cmd::Randomise, request::PresetRandomise{}, "Random: a new sound from scratch"},
                      CommandCase{Cmd::Previous, request::PresetStep{false}, "Previous preset"},
                      CommandCase{Cmd::Next, request::PresetStep{true}, "Next preset"},
                      CommandCase{Cmd::Browse, request::Presets{ControlId{SAVE}}, "Browse presets"}));

TEST(Bindings, CommandBindingsThatWereNeverAttachedRaiseNothing) {
    Model model(TABLE);
    // Each of these would raise a request on a press or a click once attached. Before that they
    // know no control to name, so both events must pass without effect and without a crash.
    std::vector<std::unique_ptr<Binding>> unattached;
    unattached.push_back(std::make_unique<ParamDropDown>(WAVE));
    unattached.push_back(std::make_unique<TabButton>());
    // An empty lit test is allowed.
    unattached.push_back(std::make_unique<PanelButton>(std::vector<uint32_t>{}, nullptr));
    unattached.push_back(std::make_unique<PresetButton>());
    unattached.push_back(std::make_unique<PresetCommand>(Cmd::Browse));
    unattached.push_back(std::make_unique<LevelCommand>(1, GAIN, -3.f));
    std::vector<Request> queue;
    for (auto& b : unattached) {
        // Made anew for each binding, while the queue is shared, so a single check after the loop
        // covers them all.
        ControlEdit edit(model, queue);
        b->on_event(press(1, 1), edit);
        b->on_event(click(1), edit);
    }
    EXPECT_TRUE(queue.empty());
}

// ---- level command ----

TEST(Bindings, ALevelCommandNamesItsGainInTheTooltipOnceAttached) {
    Model model(TABLE);
    LevelCommand headroom(1, GAIN, -3.f);
    // The name comes from the param table, which is first seen when attaching, so until then a
    // general word stands in. The minus is the typographic sign U+2212 and not a hyphen.
    EXPECT_EQ(headroom.describe(model), "Level so the loudest of the last few seconds peaks at \u22123 dB");
    ASSERT_FALSE(headroom.attach(CONTROLS[HEADROOM], TABLE, LAYOUT));
    EXPECT_EQ(headroom.describe(model), "Gain so the loudest of the last few seconds peaks at \u22123 dB");

    // With a label given, attaching must not replace it by the param's name.
    LevelCommand named(1, GAIN, 1.5f, "Output");
    ASSERT_FALSE(named.attach(CONTROLS[HEADROOM], TABLE, LAYOUT));
    EXPECT_EQ(named.describe(model), "Output so the loudest of the last few seconds peaks at +1.5 dB")
        << "a label given stays";
}

struct LevelTextCase {
    float value;
    const char* text;
};
class LevelText : public ::testing::TestWithParam<LevelTextCase> {};

// Positive values get a plus, negative ones U+2212, and zero has no sign, not even negative zero.
// NaN reads as 0. The digits are the fewest that read back as the same float, so 0.1f is +0.1, and
// there is no exponent even for 1e20.
TEST_P(LevelText, ShortestDecimalThatReadsBack) { EXPECT_EQ(signed_level_text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Bindings, LevelText,
                         ::testing::Values(LevelTextCase{-3.f, "\u22123"}, LevelTextCase{1.5f, "+1.5"},
                                           LevelTextCase{0.f, "0"}, LevelTextCase{-0.f, "0"},
                                           LevelTextCase{NAN, "0"}, LevelTextCase{0.1f, "+0.1"},
                                           LevelTextCase{-6.02f, "\u22126.02"}, LevelTextCase{12.f, "+12"},
                                           LevelTextCase{1e20f, "+100000000000000000000"},
                                           LevelTextCase{0.0001f, "+0.0001"},
                                           LevelTextCase{-0.000123f, "\u22120.000123"},
                                           LevelTextCase{123.25f, "+123.25"}, LevelTextCase{1234567.f, "+1234567"},
                                           LevelTextCase{16777216.f, "+16777216"},
                                           LevelTextCase{-INFINITY, "\u2212inf"}));

// ---- synced knob ----

TEST_F(Faceplate, SyncedWheelNotchesWalkTheDivisionsByLengthAndTheTooltipNamesTheDivision) {
    preset(SYNC, 1.f);
    // The shortest length has index 6, since the table lists the divisions by kind. Starting there
    // lets the loop climb through all of them.
    preset(DIVISION, 6.f);  // 1/32T, the shortest
    std::vector<bool> seen(LENGTHS.size());
    seen[6] = true;
    // 17 notches lead through 18 divisions, as the first is marked before the loop.
    for (size_t notch = 1; notch < LENGTHS.size(); ++notch) {
        const float before = value(DIVISION);
        send(RATE_KNOB, wheel(1.f));
        const auto now = static_cast<size_t>(value(DIVISION));
        // Strictly longer is possible at each notch because no two of the lengths are equal.
        EXPECT_GT(LENGTHS[now], LENGTHS[static_cast<size_t>(before)]) << "notch " << notch;
        seen[now] = true;
    }
    // The 17 upward moves can reach 18 different divisions only if none is skipped.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 18) << "every division once";
    EXPECT_EQ(value(DIVISION), 17.f) << "1/1D, the longest";
    EXPECT_EQ(undo_steps(), 17u);

    send(RATE_KNOB, wheel(1.f));
    EXPECT_EQ(value(DIVISION), 17.f);
    EXPECT_EQ(undo_steps(), 17u) << "up at the longest changes nothing";
    EXPECT_EQ(value(RATE), 2.f) << "the free parameter is left alone";
    EXPECT_EQ(bindings[ControlId{RATE_KNOB}].describe(model), "Division  1/1D");
    // The display follows the rank, so the longest division stands at the very top.
    EXPECT_EQ(display(RATE_KNOB).value, 1.f);

    send(RATE_KNOB, wheel(-1.f));
    // The neighbour is found by length: 1/1 lasts 4 quarters against 6 for 1/1D. Going by index
    // would have led to 1/2D at 16.
    EXPECT_EQ(value(DIVISION), 5.f) << "1/1, the next shorter";
}

TEST_F(Faceplate, WithSyncOffTheSyncedKnobEditsTheFreeParameterAndHasNoTextOfItsOwn) {
    send(RATE_KNOB, drag_start());
    // 20 of 200 px are a tenth of the range of 10, which adds 1 to the default of 2.
    send(RATE_KNOB, drag(-20.f));
    send(RATE_KNOB, drag_end());
    EXPECT_NEAR(value(RATE), 3.f, 1e-5f);
    EXPECT_EQ(value(DIVISION), 3.f);
    // With no text from the binding, the caller falls back on its usual one for a param.
    EXPECT_EQ(bindings[ControlId{RATE_KNOB}].describe(model), std::nullopt);
    EXPECT_NEAR(display(RATE_KNOB).value, 0.3f, 1e-6f);
    send(RATE_KNOB, click(2));
    EXPECT_EQ(value(RATE), 2.f) << "a double click resets the free parameter";
    // All three are listed in either mode, since a change of Sync alone switches what the knob
    // shows.
    EXPECT_EQ(bindings[ControlId{RATE_KNOB}].params(), (std::vector<uint32_t>{RATE, DIVISION, SYNC}));
}

TEST_F(Faceplate, ASyncedDragOf200PixelsCoversEveryDivisionAsOneUndoStep) {
    preset(SYNC, 1.f);
    preset(DIVISION, 6.f);
    send(RATE_KNOB, drag_start());
    // The start is the shortest division, position 0, and 100 of 200 px lead to 0.5. Times 17 that
    // is 8.5, and the division of rank 9 has a length of 0.75.
    send(RATE_KNOB, drag(-100.f));
    EXPECT_EQ(DIVISIONS[static_cast<size_t>(value(DIVISION))], "1/8D") << "half way: rank round(8.5) = 9 of 0 .. 17";
    send(RATE_KNOB, drag(-100.f));
    send(RATE_KNOB, drag_end());
    EXPECT_EQ(value(DIVISION), 17.f);
    ASSERT_EQ(undo_steps(), 1u);
    // Both drag events changed the division, yet the step holds only the first and the last value.
    EXPECT_EQ(model.history().done().back(), (UndoGroup{{DIVISION, 6.f, 17.f}}));
    send(RATE_KNOB, click(1));
    EXPECT_EQ(value(DIVISION), 17.f) << "a single click does nothing";
    send(RATE_KNOB, click(1, COMMAND));
    EXPECT_EQ(value(DIVISION), 3.f) << "command resets the division";
}

TEST_F(Faceplate, ASyncedKnobDragKeepsTheModeItStartedIn) {
    send(RATE_KNOB, drag_start());
    // The host switches Sync on in the middle of the drag. The gesture was opened on Rate, so the
    // rest of the movement and the end must go to Rate too.
    preset(SYNC, 1.f);
    send(RATE_KNOB, drag(-20.f));
    send(RATE_KNOB, drag_end());
    EXPECT_NEAR(value(RATE), 3.f, 1e-5f) << "started free";
    EXPECT_EQ(value(DIVISION), 3.f);

    send(RATE_KNOB, drag_start());
    preset(SYNC, 0.f);
    // The division starts at 1/4, rank 10 of 17, so the full 200 px run into the upper limit at
    // rank 17.
    send(RATE_KNOB, drag(-200.f));
    send(RATE_KNOB, drag_end());
    EXPECT_EQ(value(DIVISION), 17.f) << "started synced";
    EXPECT_NEAR(value(RATE), 3.f, 1e-5f);
    // A drag that changed its param midway would have ended a gesture it never began and left the
    // first one open.
    EXPECT_FALSE(model.any_gesture_open());
}

struct OrderCase {
    const char* why;
    std::vector<float> lengths;
    // Indexed by rank, shortest first, with the division's own index as the value.
    std::vector<float> divisions_by_rank;
};
class DivisionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DivisionOrder, RanksFollowLengthAndPositionsReadBack) {
    const OrderCase& c = GetParam();
    // Never attached: the order is built from the lengths alone, so both conversions work without
    // a param table.
    const SyncedKnob knob(RATE, DIVISION, SYNC, c.lengths);
    const float last = static_cast<float>(c.lengths.size() - 1);
    for (size_t k = 0; k < c.divisions_by_rank.size(); ++k) {
        // With a single division the last rank is 0, and the max avoids dividing 0 by 0.
        const float x = static_cast<float>(k) / std::max(last, 1.f);
        EXPECT_EQ(knob.division_at(x), c.divisions_by_rank[k]) << "rank " << k;
        // The way back must give exactly the same position, not one nearby, or a knob would shift
        // by being read and set again.
        EXPECT_EQ(knob.position(c.divisions_by_rank[k]), x) << "rank " << k;
    }
}

// In the first case the lengths 2, 0.5, 1, 4 sort to 0.5, 1, 2, 4, which are the divisions 1, 2,
// 0, 3. In the second, divisions 0 and 2 are equally long and stay in that order. Negative zero
// counts as the smaller, although the two compare as equal, so the order is always definite.
INSTANTIATE_TEST_SUITE_P(
    Bindings, DivisionOrder,
    ::testing::Values(OrderCase{"unsorted", {2.f, 0.5f, 1.f, 4.f}, {1.f, 2.f, 0.f, 3.f}},
                      OrderCase{"equal lengths keep their index order", {1.f, 0.5f, 1.f, 0.25f}, {3.f, 1.f, 0.f, 2.f}},
                      OrderCase{"negative zero sorts before zero", {0.f, -0.f, 1.f}, {1.f, 0.f, 2.f}},
                      OrderCase{"one division", {1.f}, {0.f}}),
    case_name<OrderCase>);

TEST(Bindings, DivisionPositionsRoundAndLimit) {
    const SyncedKnob knob(RATE, DIVISION, SYNC, {1.f, 0.5f, 1.f, 0.25f});  // ranks: 3, 1, 0, 2
    // Below the range is rank 0, the shortest length, and that is division 3. NaN further down is
    // treated alike.
    EXPECT_EQ(knob.division_at(-1.f), 3.f);
    EXPECT_EQ(knob.division_at(2.f), 2.f);
    EXPECT_EQ(knob.division_at(0.4f), 1.f) << "rank round(1.2) = 1";
    // A half rounds up, so the middle of four ranks is the third one.
    EXPECT_EQ(knob.division_at(0.5f), 0.f) << "rank round(1.5) = 2";
    EXPECT_EQ(knob.division_at(NAN), 3.f);
    EXPECT_FLOAT_EQ(knob.position(1.4f), 1.f / 3.f) << "rounds to division 1";
    EXPECT_EQ(knob.position(9.f), 0.f) << "limited to division 3, rank 0";
    EXPECT_FLOAT_EQ(knob.position(-5.f), 2.f / 3.f) << "negative is division 0";
    // No lengths means no ranks to look up, and the answer is 0 instead of a read outside the
    // list.
    EXPECT_EQ(SyncedKnob(RATE, DIVISION, SYNC, {}).division_at(0.5f), 0.f);
}

// ---- display, params, tooltips ----

struct DisplayCase {
    const char* why;
    C control;
    // Both are positions from 0 to 1 on the control and not param values. The origin is where the
    // drawn arc or bar starts.
    float value, origin;
    // Zero stands for a control without fixed positions.
    uint16_t steps;
};
class Display : public Faceplate, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(Display, AtTheDefaults) {
    const DisplayCase& c = GetParam();
    // Starts from the default state and sets three fields, so comparing the whole struct also
    // catches any flag that is unexpectedly set.
    WidgetState expect;
    expect.value = c.value;
    expect.origin = c.origin;
    expect.steps = c.steps;
    EXPECT_EQ(display(c.control), expect) << "flags all false";
}

// Pan at 0 lies in the middle of -1 to 1 and is drawn from there, so its value and origin are both
// 0.5. Warp is in the middle too but has its origin at 0, since it uses another taper. Rate at 2
// of 10 shows 0.2. A radio button has two steps, on and off, however many buttons its group has.
INSTANTIATE_TEST_SUITE_P(
    Bindings, Display,
    ::testing::Values(DisplayCase{"knob", KNOB, 0.25f, 0.f, 0}, DisplayCase{"bipolar knob", PAN_KNOB, 0.5f, 0.5f, 0},
                      DisplayCase{"bipolar exponential knob", WARP_KNOB, 0.5f, 0.f, 0},
                      DisplayCase{"stepped knob with 5 labels", WAVE_KNOB, 0.f, 0.f, 5},
                      DisplayCase{"fader", FADER, 0.5f, 0.f, 0}, DisplayCase{"selector", SELECTOR, 0.f, 0.f, 5},
                      DisplayCase{"three-way toggle", FOOT_SWITCH, 0.f, 0.f, 3},
                      DisplayCase{"toggle", SWITCH, 0.f, 0.f, 2}, DisplayCase{"drop-down", DROPDOWN, 0.f, 0.f, 5},
                      DisplayCase{"tab with its lamp off", TAB, 0.f, 0.f, 0},
                      DisplayCase{"panel button not lit", PANEL, 0.f, 0.f, 0},
                      DisplayCase{"preset field", PRESET_WIDE, 0.f, 0.f, 0},
                      DisplayCase{"preset command", SAVE, 0.f, 0.f, 0},
                      DisplayCase{"level command", HEADROOM, 0.f, 0.f, 0}, DisplayCase{"meter", METER, 0.f, 0.f, 0},
                      DisplayCase{"synced knob, free", RATE_KNOB, 0.2f, 0.f, 0},
                      DisplayCase{"radio button at its position", RADIO_0, 1.f, 0.f, 2}),
    case_name<DisplayCase>);

TEST_F(Faceplate, DisplaysFollowTheModel) {
    // Position 2 of 0 to 4 is 0.5 on each of the three controls that share Wave.
    preset(WAVE, 2.f);
    EXPECT_EQ(display(WAVE_KNOB).value, 0.5f);
    EXPECT_EQ(display(SELECTOR).value, 0.5f);
    EXPECT_EQ(display(DROPDOWN).value, 0.5f);
    preset(SYNC, 1.f);
    EXPECT_EQ(display(SWITCH).value, 1.f);
    EXPECT_EQ(display(TAB).value, 1.f) << "the lamp";
    // Sync has just been switched on, so the knob now shows the division's rank, 10 of 0 to 17,
    // and no longer the 0.2 of the free rate.
    EXPECT_FLOAT_EQ(display(RATE_KNOB).value, 10.f / 17.f) << "1/4 is the 11th shortest of 18";
    preset(OSC, 2.f);
    EXPECT_EQ(display(PANEL).value, 1.f) << "the lit test";
}

TEST_F(Faceplate, ParamsNameWhatEachControlDependsOn) {
    // The list tells when a control has to be drawn again. For the panel button it is the list
    // given to its constructor, for the tab its lamp, and for controls that read no param it is
    // empty.
    const std::vector<std::pair<C, std::vector<uint32_t>>> expect = {
        {KNOB, {CUTOFF}},   {FADER, {LEVEL}},  {SELECTOR, {WAVE}},
        {SWITCH, {SYNC}},   {DROPDOWN, {WAVE}}, {RADIO_1, {OSC}},
        {TAB, {SYNC}},      {PANEL, {OSC}},     {RATE_KNOB, {RATE, DIVISION, SYNC}},
        {PRESET_WIDE, {}},  {SAVE, {}},         {HEADROOM, {}},
        {METER, {}},
    };
    for (const auto& [control, params] : expect) EXPECT_EQ(bindings[ControlId{control}].params(), params) << control;
    // The lamp is optional, and without one a tab depends on nothing.
    EXPECT_TRUE(TabButton().params().empty());
}

TEST_F(Faceplate, OnlyCommandsSyncedKnobsAndDescribedBindingsHaveTooltips) {
    // The synced knob belongs here because Sync is off at its default. The two action controls are
    // left out, as they do have tooltips.
    for (const C c : {KNOB, FADER, SELECTOR, SWITCH, DROPDOWN, TAB, PANEL, PRESET_WIDE, METER, RATE_KNOB, RADIO_0})
        EXPECT_EQ(bindings[ControlId{c}].describe(model), std::nullopt) << c;
    for (uint16_t c = 0; c < std::size(CONTROLS); ++c)
        EXPECT_EQ(bindings[ControlId{c}].cursor(), std::nullopt) << "the kind's cursor serves";
}

TEST_F(Faceplate, EventsNoBindingUsesChangeNothing) {
    // The event types that neither the press, click, drag nor wheel tests use.
    const std::vector<ControlEvent> ignored = {
        gesture::Release{NONE, {1, 1}, PointerButton::primary()},
        gesture::HoverEnter{},
        gesture::HoverMove{{1, 1}},
        gesture::HoverLeave{},
        gesture::HoverDwell{},
        gesture::KeyChange{Key::ENTER, NONE, true},
        gesture::DropFiles{{"/tmp/a.preset"}},
        gesture::DropIds{{7}},
    };
    // All 21 controls get all 8 events, so a binding that starts to use one of them will fail here
    // and has to be taken out.
    for (uint16_t c = 0; c < std::size(CONTROLS); ++c)
        for (const auto& e : ignored) bindings.handle_control(model, ControlId{c}, e);
    // Nothing has been preset, so the log is empty from the start. It must stay so: not even a
    // gesture may be opened.
    EXPECT_EQ(model.log().size(), 0u);
    EXPECT_TRUE(bindings.requests().empty());
}

TEST(Bindings, DescribedGivesItsOwnTextAndOtherwiseIsItsInnerBinding) {
    Model model(TABLE);
    // The text depends on the model and may be missing, in which case the answer of the inner
    // binding counts.
    Described described([](const Model& m) -> std::optional<std::string> {
                            if (m.value(CUTOFF) > 0.5f) return "bright";
                            return std::nullopt;
                        },
                        std::make_unique<ParamKnob>(CUTOFF));
    // The error names ParamKnob and not the wrapper, because attaching is passed on to the inner
    // binding.
    EXPECT_EQ(described.attach(CONTROLS[FADER], TABLE, LAYOUT),
              "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding");
    // A failed attempt leaves the binding usable, so it can be attached to the right control
    // afterwards.
    ASSERT_FALSE(described.attach(CONTROLS[KNOB], TABLE, LAYOUT));
    std::vector<Request> queue;
    ControlEdit edit(model, queue);
    EXPECT_EQ(described.describe(model), std::nullopt);
    described.on_event(drag_start(), edit);
    // Half the range up from 0.25 gives 0.75, which crosses the 0.5 at which the text appears.
    described.on_event(drag(-100.f), edit);
    described.on_event(drag_end(), edit);
    EXPECT_EQ(model.value(CUTOFF), 0.75f);
    EXPECT_EQ(described.describe(model), "bright");
    EXPECT_EQ(described.display(model).value, 0.75f);
    EXPECT_EQ(described.params(), (std::vector<uint32_t>{CUTOFF}));
}

// ---- attach errors ----

struct AttachCase {
    const char* why;
    // A factory and not a binding, since GoogleTest copies its parameters and a unique_ptr cannot
    // be copied.
    std::function<std::unique_ptr<Binding>()> make;
    C control;
    std::string error;
};
class AttachError : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachError, NamesWhatIsWrong) {
    const AttachCase& c = GetParam();
    // When attaching succeeds the result is empty and differs from any text, so a missing check
    // fails here as well. The new binding lives until the end of the statement.
    EXPECT_EQ(c.make()->attach(CONTROLS[c.control], TABLE, LAYOUT), c.error);
}

template <class B, class... Args>
std::function<std::unique_ptr<Binding>()> make(Args... args) {
    // Captures the arguments by value, so the factory outlives the call that made it and can be
    // used more than once.
    return [=] { return std::unique_ptr<Binding>(new B(args...)); };
}

// Appended directly after the name of the binding, hence the space at the front.
const std::string DISCRETE_TAIL =
    " needs a continuous param; use a selector, toggle or radio control for discrete ones";

// The whole text is compared, so rewording a message means changing it here. Index 11 is the first
// one past the table. A synced knob also runs the checks of the free knob inside it, which is why
// some of its errors speak of ParamKnob. The level command refuses Pan because its range starts at
// -1, and Wave because it is stepped. Radio buttons are counted over their group: three against
// the five positions of Wave.
INSTANTIATE_TEST_SUITE_P(
    Bindings, AttachError,
    ::testing::Values(
        AttachCase{"knob: no such param", make<ParamKnob>(99u), KNOB,
                   "is bound to param 99 but the param table has only 11 entries"},
        AttachCase{"knob on a fader", make<ParamKnob>(CUTOFF), FADER,
                   "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        AttachCase{"knob on a toggle param", make<ParamKnob>(SYNC), KNOB,
                   "uses ParamKnob on param \"Sync\", which is discrete (a toggle). ParamKnob" + DISCRETE_TAIL},
        AttachCase{"fader on a knob", make<ParamFader>(LEVEL), KNOB,
                   "is a knob but is bound with ParamFader, which drives faders. Use the knob's own binding"},
        AttachCase{"fader on a toggle param", make<ParamFader>(SYNC), FADER,
                   "uses ParamFader on param \"Sync\", which is discrete (a toggle). ParamFader" + DISCRETE_TAIL},
        AttachCase{"selector: no such param", make<ParamSelector>(11u), SELECTOR,
                   "is bound to param 11 but the param table has only 11 entries"},
        AttachCase{"selector on a knob", make<ParamSelector>(WAVE), KNOB,
                   "is a knob but is bound with ParamSelector, which drives selectors. Use the knob's own binding"},
        AttachCase{"selector on a continuous param", make<ParamSelector>(CUTOFF), SELECTOR,
                   "uses ParamSelector on param \"Cutoff\", which is not stepped. Make it ParamSpec::stepped(..), "
                   "or use a fader for a continuous param"},
        AttachCase{"selector on a toggle param", make<ParamSelector>(SYNC), SELECTOR,
                   "uses ParamSelector on param \"Sync\", which is not stepped. Make it ParamSpec::stepped(..), "
                   "or use a fader for a continuous param"},
        AttachCase{"selector: skin frames and positions differ", make<ParamSelector>(WAVE), FOOT_SWITCH,
                   "is a toggle with skin \"foot\" of 3 frames, but param \"Wave\" has 5 positions. Give the skin "
                   "one frame per position, foot first (down, middle, up)"},
        AttachCase{"toggle: no such param", make<ParamToggle>(117u), SWITCH,
                   "is bound to param 117 but the param table has only 11 entries"},
        AttachCase{"toggle on a knob", make<ParamToggle>(SYNC), KNOB,
                   "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the knob's own "
                   "binding"},
        AttachCase{"toggle on a three-frame skin", make<ParamToggle>(SYNC), FOOT_SWITCH,
                   "has skin \"foot\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which flips "
                   "between two. Bind it with ParamSelector to a stepped param"},
        AttachCase{"toggle on a stepped param", make<ParamToggle>(WAVE), SWITCH,
                   "uses ParamToggle on param \"Wave\", which is not a toggle. Make it ParamSpec::toggle(..)"},
        AttachCase{"radio on a toggle", make<ParamRadio>(OSC), SWITCH,
                   "is a toggle but is bound with ParamRadio, which drives radio buttons "
                   "(radio.<group>.<position>). Use the toggle's own binding"},
        AttachCase{"radio on a continuous param", make<ParamRadio>(CUTOFF), RADIO_0,
                   "uses ParamRadio on param \"Cutoff\", which is not stepped. Make it ParamSpec::stepped(..) "
                   "with one label per button of group \"osc\""},
        AttachCase{"radio: labels and buttons differ", make<ParamRadio>(WAVE), RADIO_1,
                   "is in radio group \"osc\", which has 3 buttons, but param \"Wave\" has 5 positions. Give the "
                   "param one label per button"},
        AttachCase{"drop-down on a selector", make<ParamDropDown>(WAVE), SELECTOR,
                   "is a selector but is bound with ParamDropDown, which drives dropdowns. Use the selector's own "
                   "binding"},
        AttachCase{"drop-down on a toggle param", make<ParamDropDown>(SYNC), DROPDOWN,
                   "uses ParamDropDown on param \"Sync\", which is not stepped. Make it ParamSpec::stepped(..) "
                   "with a label per choice"},
        AttachCase{"synced knob: no such division param", make<SyncedKnob>(RATE, 40u, SYNC, LENGTHS), RATE_KNOB,
                   "is bound to param 40 but the param table has only 11 entries"},
        AttachCase{"synced knob over a continuous param", make<SyncedKnob>(RATE, CUTOFF, SYNC, LENGTHS), RATE_KNOB,
                   "is bound with SyncedKnob over Cutoff, which must be a stepped param with at least one "
                   "division, given one length each"},
        AttachCase{"synced knob without lengths", make<SyncedKnob>(RATE, DIVISION, SYNC, std::vector<float>{}),
                   RATE_KNOB,
                   "is bound with SyncedKnob over Division, which must be a stepped param with at least one "
                   "division, given one length each"},
        AttachCase{"synced knob: lengths and divisions differ",
                   make<SyncedKnob>(RATE, DIVISION, SYNC, std::vector<float>{1.f, 2.f}), RATE_KNOB,
                   "is bound with SyncedKnob over Division, which has 18 positions but 2 lengths were given. Give "
                   "one length per division"},
        AttachCase{"synced knob over a toggle: two positions",
                   make<SyncedKnob>(RATE, SYNC, SYNC, std::vector<float>{1.f, 2.f, 3.f}), RATE_KNOB,
                   "is bound with SyncedKnob over Sync, which has 2 positions but 3 lengths were given. Give one "
                   "length per division"},
        AttachCase{"synced knob: the free knob's checks", make<SyncedKnob>(SYNC, DIVISION, SYNC, LENGTHS),
                   RATE_KNOB,
                   "uses ParamKnob on param \"Sync\", which is discrete (a toggle). ParamKnob" + DISCRETE_TAIL},
        AttachCase{"synced knob on a fader", make<SyncedKnob>(RATE, DIVISION, SYNC, LENGTHS), FADER,
                   "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        AttachCase{"synced knob: no such sync param", make<SyncedKnob>(RATE, DIVISION, 12u, LENGTHS), RATE_KNOB,
                   "is bound to param 12 but the param table has only 11 entries"},
        AttachCase{"tab on a knob", make<TabButton>(), KNOB,
                   "is a knob but is bound with TabButton, which drives tabs. Use the knob's own binding"},
        AttachCase{"tab with no such lamp", make<TabButton>(std::optional<uint32_t>{20u}), TAB,
                   "is bound to param 20 but the param table has only 11 entries"},
        AttachCase{"panel button on a tab", make<PanelButton>(std::vector<uint32_t>{}, PanelButton::LitTest{}), TAB,
                   "is a tab but is bound with PanelButton, which opens a panel from a button or action. Make it "
                   "button.<name> or action.<name>"},
        AttachCase{"panel button reading no such param",
                   make<PanelButton>(std::vector<uint32_t>{OSC, 30u}, PanelButton::LitTest{}), PANEL,
                   "is bound to param 30 but the param table has only 11 entries"},
        AttachCase{"preset field on an action", make<PresetButton>(), SAVE,
                   "is a action but is bound with PresetButton, which drives presets. Use the action's own binding"},
        AttachCase{"preset command on the preset field", make<PresetCommand>(Cmd::Save), PRESET_WIDE,
                   "is a preset but is bound with PresetCommand, which drives actions. Use the preset's own "
                   "binding"},
        AttachCase{"level command on a knob", make<LevelCommand>(1u, GAIN, -3.f), KNOB,
                   "is a knob but is bound with LevelCommand, which drives actions. Use the knob's own binding"},
        AttachCase{"level command: no such param", make<LevelCommand>(1u, 11u, -3.f), HEADROOM,
                   "sets param 11, which isn't in the table. Give LevelCommand a param of this plugin's"},
        AttachCase{"level command on a param below 0", make<LevelCommand>(1u, PAN, -3.f), HEADROOM,
                   "sets Pan, which isn't a linear gain (continuous, from 0 up). Give LevelCommand a gain param"},
        AttachCase{"level command on a stepped param", make<LevelCommand>(1u, WAVE, -3.f), HEADROOM,
                   "sets Wave, which isn't a linear gain (continuous, from 0 up). Give LevelCommand a gain param"},
        AttachCase{"unbound on a knob", make<Unbound>(), KNOB,
                   "is a knob but is bound with Unbound, which binds only display controls (scope, meter, "
                   "canvas). Use the knob's own binding"},
        AttachCase{"unbound on a radio button", make<Unbound>(), RADIO_2,
                   "is a radio but is bound with Unbound, which binds only display controls (scope, meter, "
                   "canvas). Use the radio's own binding"}),
    case_name<AttachCase>);

TEST(Bindings, TheLastRowOfA117RowTableIsThereAndTheNextIsNot) {
    const std::vector<ParamSpec> table(117, ParamSpec::continuous("Any", 0.f, 1.f, 0.f));
    // The index equal to the row count is the first one outside, and 116 is the last one inside.
    // Together they pin the limit to the exact row.
    EXPECT_EQ(ParamKnob(117).attach(CONTROLS[KNOB], table, LAYOUT),
              "is bound to param 117 but the param table has only 117 entries");
    EXPECT_EQ(ParamKnob(116).attach(CONTROLS[KNOB], table, LAYOUT), std::nullopt);
}

TEST(Bindings, AttachingTheBindingsOfALayoutStopsAtTheFirstError) {
    auto wrong = faceplate_bindings();
    wrong[FADER] = std::make_unique<ParamKnob>(LEVEL);
    // A second mistake further on. Only the one at the fader, which has the lower index, may be
    // reported.
    wrong[TAB] = std::make_unique<Unbound>();
    ControlBindings bindings(std::move(wrong));
    const auto failure = bindings.attach(LAYOUT, TABLE);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->control, ControlId{FADER});
    // The text leaves out the control's name, which the caller can add from the id.
    EXPECT_EQ(failure->text, "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding");

    auto short_list = faceplate_bindings();
    // One binding fewer than there are controls, so the last control would have none.
    short_list.pop_back();
    const auto count = ControlBindings(std::move(short_list)).attach(LAYOUT, TABLE);
    ASSERT_TRUE(count);
    // A wrong count is no single control's fault, so there is no id to give.
    EXPECT_EQ(count->control, std::nullopt);
    EXPECT_EQ(count->text, "one binding per control is required");
}

TEST(Bindings, RequestsPrintForDiagnostics) {
    EXPECT_EQ(text_of(request::Menu{ControlId{3}, 7}), "Menu(ControlId(3), param 7)");
    EXPECT_EQ(text_of(request::PresetStep{false}), "PresetStep(back)");
    // The level is printed with an ordinary hyphen here, unlike in the tooltip.
    EXPECT_EQ(text_of(request::MatchLevel{1, 28, -3.f}), "MatchLevel(meter 1, param 28, -3 dB)");
}

}  // namespace
}  // namespace tapestrel
