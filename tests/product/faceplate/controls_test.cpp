// The faceplate's bindings over the real layout and parameter table: attaching, the coupled
// cutoff faders with Fix and Stop, the delay time knob in sync, the product's tooltips, the
// matrix button's lamp, the preset field's zones and a few controls driven by events.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "editor/control_bindings.h"
#include "engine/matrix.h"
#include "engine/params/param_index.h"
#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"
#include "product/faceplate/layout_data.h"
#include "product/params.h"
#include "support/case_name.h"

namespace bramlet {
namespace {

using namespace tapestrel;

// Used for enumerators, so the names are looked up at compile time.
constexpr uint16_t id(std::string_view name) { return faceplate::control_id(name).value; }

// Controls by name.
enum : uint16_t {
    // These are control ids, which also index `LAYOUT.controls`. Parameters have numbers of their
    // own under `P::`: `HIGH_PASS` is the fader, `P::HIGH_PASS` the value it edits.
    VCO2 = id("vco2"), HIGH_PASS = id("high_pass"), LOW_PASS = id("low_pass"), REPEAT_SPEED = id("repeat_speed"),
    SYNC_BUTTON = id("sync"), WIDTH = id("width"), MATRIX = id("matrix"), RAND = id("rand"), RESET = id("reset"),
    GAIN_KNOB = id("gain"), HEADROOM = id("headroom"), TUNING = id("tuning"), FX_0 = id("fx_0"), FX_1 = id("fx_1"),
    FX_2 = id("fx_2"), DELAY_TIME = id("delay_time"), PROGRAM = id("program"), SAVE = id("save"),
    SAVE_AS = id("saveas"),
};

constexpr Modifiers NONE{};
// A single click with these modifiers returns a control to its default, as a double click does.
constexpr Modifiers COMMAND{false, false, true, true};

// The point is in the faceplate's coordinates, so callers add their offset to the control's
// rectangle.
ControlEvent press(float x, float y) { return gesture::Press{NONE, {x, y}, PointerButton::primary()}; }
// `count` is the click's place in a run: a double click arrives as a click of 1 followed by a
// click of 2.
ControlEvent click(uint8_t count = 1, Modifiers m = NONE) { return gesture::Click{m, count}; }
ControlEvent drag_start() { return gesture::DragStart{NONE, {}}; }
// `dy` is the movement since the previous drag event, not since the start, and is positive
// downwards.
ControlEvent drag(float dy) { return gesture::Drag{NONE, {0.f, dy}, {}}; }
ControlEvent drag_end() { return gesture::DragEnd{}; }
ControlEvent wheel(float steps) { return gesture::Wheel{NONE, {0.f, steps}}; }

using test_support::case_name;

/// The faceplate's bindings attached to the layout over a fresh model.
class Faceplate : public ::testing::Test {
protected:
    // Attaching happens here and not in a constructor because ASSERT needs a function it can
    // return from.
    void SetUp() override {
        const auto failure = bindings.attach(LAYOUT, PARAMS);
        ASSERT_FALSE(failure.has_value()) << failure->text;
    }

    /// Puts a value in place as the host would (no undo step).
    void host_set(uint32_t param, float value) {
        // Edits from the host leave the undo history alone, so `undo_steps()` counts just what the
        // controls did.
        Edit e = model.edit(Origin::Host);
        e.begin(param);
        e.set(param, value);
        e.end(param);
    }
    void send(uint16_t control, const ControlEvent& event) { bindings.handle_control(model, {control}, event); }
    // A whole gesture from start to end, which makes at most one undo step.
    void drag_by(uint16_t control, float dy) {
        send(control, drag_start());
        send(control, drag(dy));
        send(control, drag_end());
    }
    float value(uint32_t param) const { return model.value(param); }
    // Empty when the binding has no text of its own for the current values.
    std::optional<std::string> tooltip(uint16_t control) const { return bindings[{control}].describe(model); }
    size_t undo_steps() const { return model.history().done().size(); }

    Model model{PARAMS};
    ControlBindings bindings{controls()};
};

// A fader of the faceplate: 84.81 high with a 9.6 cap, so the cap travels 75.21 units.
constexpr float FADER_TRAVEL = 84.810005f - 9.6f;
/// The drag (upwards negative) that moves a 0..10 cutoff by `amount`.
float cutoff_drag(float amount) { return -amount / 10.f * FADER_TRAVEL; }

TEST_F(Faceplate, EveryControlHasABindingThatSuitsItAndItsParameters) {
    // One binding for each control of the layout; a control added to one side alone breaks the
    // count.
    EXPECT_EQ(controls().size(), LAYOUT.controls.size());
    // Where the artwork prints a parameter's labels beside a control, that is the parameter the
    // control edits first.
    for (const auto& row : faceplate::CONTROL_ROWS) {
        if (row.param < 0) continue;
        const int id = faceplate::find_row(row.name);
        ASSERT_GE(id, 0) << row.name;
        // A row's position in the table is its control's id, so the row found by name leads
        // straight to its binding.
        const auto params = bindings[{static_cast<uint16_t>(id)}].params();
        ASSERT_FALSE(params.empty()) << row.name;
        EXPECT_EQ(params.front(), static_cast<uint32_t>(row.param)) << row.name;
    }
}

struct ParamsCase {
    const char* why;
    uint16_t control;
    // Compared in order, so the parameter the control edits first has to stand first.
    std::vector<uint32_t> params;
};

class ControlParams : public Faceplate, public ::testing::WithParamInterface<ParamsCase> {};

TEST_P(ControlParams, NameWhatTheControlDependsOn) {
    EXPECT_EQ(bindings[{GetParam().control}].params(), GetParam().params);
}

std::vector<uint32_t> matrix_params() {
    std::vector<uint32_t> all;
    // Written as plain indices, 36 to 91, which makes 56 parameters in ascending order. Moving the
    // matrix within the parameter table means changing these bounds.
    for (uint32_t p = 36; p < 92; ++p) all.push_back(p);
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Faceplate, ControlParams,
    ::testing::Values(ParamsCase{"cutoff fader only its own cutoff", LOW_PASS, {P::LOW_PASS}},
                      ParamsCase{"sync button", SYNC_BUTTON, {P::SYNC}},
                      ParamsCase{"three way tuning switch", TUNING, {P::TUNING}},
                      ParamsCase{"delay time free first", DELAY_TIME, {P::DELAY_TIME, P::DELAY_DIVISION, P::DELAY_SYNC}},
                      ParamsCase{"matrix button every matrix parameter", MATRIX, matrix_params()},
                      ParamsCase{"tab lamp", FX_1, {P::DELAY_ON}},
                      ParamsCase{"headroom nothing", HEADROOM, {}},
                      ParamsCase{"preset field nothing", PROGRAM, {}}),
    case_name<ParamsCase>);

// ---- the coupled cutoffs ----

TEST_F(Faceplate, FixedCutoffsStopWhereThePartnerRunsOutAndUndoTogether) {
    host_set(P::FIX, 1.f);
    host_set(P::HIGH_PASS, 3.f);
    // The cutoffs are 3 apart and Fix keeps that distance. The low pass ends at 10, so the high
    // pass can go no higher than 7.
    host_set(P::LOW_PASS, 6.f);
    send(HIGH_PASS, drag_start());
    // Drags add up. A movement of 3 is 22.563 units upwards and takes the pair to 6 and 9; the
    // next 2 would make 8 and 11, past the end.
    send(HIGH_PASS, drag(cutoff_drag(3.f)));
    send(HIGH_PASS, drag(cutoff_drag(2.f)));  // towards 8: held at 7
    EXPECT_NEAR(value(P::HIGH_PASS), 7.f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 10.f, 1e-4f);
    // The held fader does not run ahead of its cap: moving back moves it at once.
    send(HIGH_PASS, drag(cutoff_drag(-1.f)));
    EXPECT_NEAR(value(P::HIGH_PASS), 6.f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 9.f, 1e-4f);
    send(HIGH_PASS, drag_end());
    // The partner is edited in the same gesture, so its edit has to be closed too when the drag
    // ends.
    EXPECT_FALSE(model.any_gesture_open());

    // Three movements of two parameters still make a single step, and one undo puts both faders
    // back.
    ASSERT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(value(P::HIGH_PASS), 3.f);
    EXPECT_EQ(value(P::LOW_PASS), 6.f);
}

TEST_F(Faceplate, FixedCutoffsAtOppositeEndsCannotMove) {
    // The distance spans the whole range, so the only allowed position is where each one is.
    host_set(P::FIX, 1.f);
    host_set(P::HIGH_PASS, 0.f);
    host_set(P::LOW_PASS, 10.f);
    // Low pass down by 4 would need the high pass at -4, and high pass up by 4 would need the low
    // pass at 14, so neither drag can start to move.
    drag_by(LOW_PASS, cutoff_drag(-4.f));
    drag_by(HIGH_PASS, cutoff_drag(4.f));
    EXPECT_EQ(value(P::HIGH_PASS), 0.f);
    EXPECT_EQ(value(P::LOW_PASS), 10.f);
    // A drag that changes no value leaves nothing to undo.
    EXPECT_EQ(undo_steps(), 0u);
}

struct CoupleCase {
    const char* why;
    bool fix, stop;
    uint16_t control;
    float high_pass, low_pass;  // before
    // In the cutoff's own units from 0 to 10, positive upwards; `cutoff_drag` turns it into
    // pointer movement.
    float by;                   // how far the control is dragged
    float want_high_pass, want_low_pass;
};

// Googletest finds this by its name and prints the case's title instead of the struct's bytes.
void PrintTo(const CoupleCase& c, std::ostream* os) { *os << c.why; }

class CutoffCoupling : public Faceplate, public ::testing::WithParamInterface<CoupleCase> {};

TEST_P(CutoffCoupling, DragMovesThePartnerAsTheSwitchesSayInOneUndoStep) {
    const CoupleCase& c = GetParam();
    host_set(P::FIX, c.fix ? 1.f : 0.f);
    host_set(P::STOP, c.stop ? 1.f : 0.f);
    host_set(P::HIGH_PASS, c.high_pass);
    host_set(P::LOW_PASS, c.low_pass);
    drag_by(c.control, cutoff_drag(c.by));
    EXPECT_NEAR(value(P::HIGH_PASS), c.want_high_pass, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), c.want_low_pass, 1e-4f);
    // The partner's movement has to fall into the same step, or a single undo would not restore
    // both values.
    ASSERT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(value(P::HIGH_PASS), c.high_pass);
    EXPECT_EQ(value(P::LOW_PASS), c.low_pass);
}

// With Stop, a high pass going from 3 by 5 reaches 8, passes the low pass at 6 and takes it to 8;
// by 2 it reaches 5 and moves alone. With both switches on, a low pass going down to 4 has not met
// the high pass at 3, so only Fix explains why that ends at 1. In the last case the low pass would
// reach 1 and the high pass -2, so both stop 2 short, at 3 and 0.
INSTANTIATE_TEST_SUITE_P(
    Faceplate, CutoffCoupling,
    ::testing::Values(CoupleCase{"stop high pass pushes low pass up", false, true, HIGH_PASS, 3, 6, 5, 8, 8},
                      CoupleCase{"stop low pass pushes high pass down", false, true, LOW_PASS, 3, 6, -4, 2, 2},
                      CoupleCase{"stop high pass below low pass alone", false, true, HIGH_PASS, 3, 6, 2, 5, 6},
                      CoupleCase{"free high pass passes low pass", false, false, HIGH_PASS, 3, 6, 5, 8, 6},
                      CoupleCase{"free low pass passes high pass", false, false, LOW_PASS, 3, 6, -4, 3, 2},
                      CoupleCase{"fix wins over stop", true, true, LOW_PASS, 3, 6, -2, 1, 4},
                      CoupleCase{"fix low pass down held at zero", true, false, LOW_PASS, 3, 6, -5, 0, 3}),
    case_name<CoupleCase>);

TEST_F(Faceplate, DoubleClickReturnsACutoffToItsDefaultThroughTheCoupling) {
    host_set(P::STOP, 1.f);
    host_set(P::HIGH_PASS, 2.f);
    host_set(P::LOW_PASS, 4.f);
    // The default of 10 lies above the high pass, so Stop has nothing to push and the partner
    // stays at 2.
    send(LOW_PASS, click(1));
    send(LOW_PASS, click(2));
    EXPECT_EQ(value(P::LOW_PASS), 10.f);
    EXPECT_EQ(value(P::HIGH_PASS), 2.f);

    // With Fix on, the high pass going home to 0 takes the low pass along by the same distance.
    host_set(P::FIX, 1.f);
    host_set(P::LOW_PASS, 6.f);
    // The high pass goes from 2 to 0, so Fix takes the low pass from 6 down to 4.
    send(HIGH_PASS, click(1, COMMAND));
    EXPECT_EQ(value(P::HIGH_PASS), 0.f);
    EXPECT_EQ(value(P::LOW_PASS), 4.f);
    // One step for the double click and one for the click with modifiers. The host's changes in
    // between add none, so the undo returns to the values it had set.
    ASSERT_EQ(undo_steps(), 2u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(value(P::HIGH_PASS), 2.f);
    EXPECT_EQ(value(P::LOW_PASS), 6.f);
}

TEST_F(Faceplate, CutoffPressBesideTheCapJumpsThereAndPushesThePartner) {
    host_set(P::STOP, 1.f);
    host_set(P::HIGH_PASS, 0.f);
    host_set(P::LOW_PASS, 4.f);
    // The cap is 9.6 high, so its centre is 4.8 below the fader's top when the value is at its
    // highest.
    const Rect r = LAYOUT.controls[HIGH_PASS].rect;
    send(HIGH_PASS, press(r.x + 8, r.y + 4.8f));  // the cap's centre at the top: 10
    // The press makes the jump and this click completes it as one undo step, which includes the
    // partner pushed from 4 to 10.
    send(HIGH_PASS, click(1));
    EXPECT_NEAR(value(P::HIGH_PASS), 10.f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 10.f, 1e-4f);
    EXPECT_EQ(undo_steps(), 1u);

    // A press on the cap itself and a release without movement change nothing.
    send(HIGH_PASS, press(r.x + 8, r.y + 4.8f));
    // The cap now sits under the same point, so this press lands on it and doesn't jump.
    send(HIGH_PASS, click(1));
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(Faceplate, CutoffWheelNotchMovesOnePercentAndCarriesThePartner) {
    host_set(P::STOP, 1.f);
    host_set(P::HIGH_PASS, 6.f);
    // The two start at the same value, so any movement upwards has to push the low pass along.
    host_set(P::LOW_PASS, 6.f);
    // One percent of a range of 10 is 0.1.
    send(HIGH_PASS, wheel(1.f));
    EXPECT_NEAR(value(P::HIGH_PASS), 6.1f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 6.1f, 1e-4f);
    // A wheel event without movement must not leave an empty undo step.
    send(HIGH_PASS, wheel(0.f));
    EXPECT_EQ(undo_steps(), 1u);

    // A notch during a drag becomes part of the drag's undo step.
    send(HIGH_PASS, drag_start());
    send(HIGH_PASS, drag(cutoff_drag(1.f)));
    send(HIGH_PASS, wheel(1.f));
    // The notch must not end the gesture that the drag still holds open.
    EXPECT_TRUE(model.gesture(P::HIGH_PASS).has_value());
    send(HIGH_PASS, drag_end());
    // From 6.1, the drag adds 1 and the notch 0.1.
    EXPECT_NEAR(value(P::HIGH_PASS), 7.2f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 7.2f, 1e-4f);
    EXPECT_FALSE(model.any_gesture_open());
    // The first notch is one step; the drag with the notch inside it is the other, so undoing goes
    // back to 6.1 and not to 7.1.
    ASSERT_EQ(undo_steps(), 2u);
    ASSERT_TRUE(model.undo());
    EXPECT_NEAR(value(P::HIGH_PASS), 6.1f, 1e-4f);
    EXPECT_NEAR(value(P::LOW_PASS), 6.1f, 1e-4f);
}

// ---- the delay time knob ----

TEST_F(Faceplate, DelayTimeKnobWalksTheDivisionsByLengthWhileSynced) {
    host_set(P::DELAY_SYNC, 1.f);
    // A known position, a quarter of the way round, from which the free drag further down is
    // worked out.
    host_set(P::DELAY_TIME, PARAMS[P::DELAY_TIME].denormalize(0.25f));
    const float time = value(P::DELAY_TIME);
    // Five times the 200 units that sweep a knob, so it ends at the top wherever it began. Upwards
    // means longer divisions.
    drag_by(DELAY_TIME, -1000.f);
    EXPECT_EQ(value(P::DELAY_DIVISION), 1.f);  // "1/1.", the longest
    EXPECT_EQ(tooltip(DELAY_TIME), "Delay Division  1/1.");
    EXPECT_EQ(bindings[{DELAY_TIME}].display(model).value, 1.f);
    drag_by(DELAY_TIME, 1000.f);
    EXPECT_EQ(value(P::DELAY_DIVISION), 17.f);  // "1/32T", the shortest
    EXPECT_EQ(tooltip(DELAY_TIME), "Delay Division  1/32T");
    // The parameter's numbers don't follow length: the next longer after 17 is 15, so the knob has
    // to walk an order of its own.
    send(DELAY_TIME, wheel(1.f));
    EXPECT_EQ(value(P::DELAY_DIVISION), 15.f);  // "1/32", the next longer
    // Turning the knob in sync leaves the free time alone, so it is still there when sync is
    // switched off.
    EXPECT_EQ(value(P::DELAY_TIME), time);

    host_set(P::DELAY_SYNC, 0.f);
    // The same knob now edits the time: 100 of 200 units upwards adds half the range to the
    // quarter set above, giving 0.75.
    drag_by(DELAY_TIME, -100.f);
    EXPECT_NEAR(PARAMS[P::DELAY_TIME].normalize(value(P::DELAY_TIME)), 0.75f, 1e-4f);
    EXPECT_EQ(value(P::DELAY_DIVISION), 15.f);
    // In free time the knob has no special text, so the binding offers none.
    EXPECT_EQ(tooltip(DELAY_TIME), std::nullopt);
}

// ---- tooltips ----

struct TipCase {
    const char* why;
    uint16_t control;
    // Set in order over the defaults; parameters that aren't listed keep their default values.
    std::vector<std::pair<uint32_t, float>> values;
    // Empty where the binding has no text of its own.
    std::optional<std::string> text;
};

class Tooltip : public Faceplate, public ::testing::WithParamInterface<TipCase> {};

TEST_P(Tooltip, ReadsTheCurrentValues) {
    for (const auto& [param, v] : GetParam().values) host_set(param, v);
    EXPECT_EQ(tooltip(GetParam().control), GetParam().text);
}

std::vector<std::pair<uint32_t, float>> all_slots_off() {
    std::vector<std::pair<uint32_t, float>> v;
    // Switches off each slot but leaves its depth and routing, so the switch alone has to make the
    // slot inactive.
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) v.emplace_back(mod_param(s, MOD_ON), 0.f);
    return v;
}

// A width of n stacks n + 1 voices out of 16: width 2 gives 16 / 3 = 5 stacks with 1 voice over,
// which stays dark. In solo mode there is one stack, so width 3 uses 4 voices and leaves 12 dark.
// For the second oscillator the ratio is 1 + 3x: a third gives 2, an octave, and 0.5 gives 2.50. A
// slot switched on at depth 0 isn't counted, so the matrix stays at the one slot the defaults have
// active.
INSTANTIATE_TEST_SUITE_P(
    Faceplate, Tooltip,
    ::testing::Values(
        TipCase{"width 0 poly", WIDTH, {{P::WIDTH, 0}, {P::MODE, 0}}, "Width  16 stacks of 1 voice"},
        TipCase{"width 2 leaves one dark", WIDTH, {{P::WIDTH, 2}, {P::MODE, 0}}, "Width  5 stacks of 3 voices, 1 dark"},
        TipCase{"width 3 solo", WIDTH, {{P::WIDTH, 3}, {P::MODE, 1}}, "Width  1 stack of 4 voices, 12 dark (SOLO)"},
        TipCase{"width 15 one full stack", WIDTH, {{P::WIDTH, 15}, {P::MODE, 0}}, "Width  1 stack of 16 voices"},
        TipCase{"width 15 solo", WIDTH, {{P::WIDTH, 15}, {P::MODE, 1}}, "Width  1 stack of 16 voices (SOLO)"},
        TipCase{"width 7 two stacks", WIDTH, {{P::WIDTH, 7}, {P::MODE, 0}}, "Width  2 stacks of 8 voices"},
        TipCase{"default matrix one slot", MATRIX, {}, "Matrix  1 slot active"},
        TipCase{"matrix all off", MATRIX, all_slots_off(), "Matrix  0 slots active"},
        TipCase{"matrix second slot on", MATRIX,
                {{mod_param(1, MOD_ON), 1}, {mod_param(1, MOD_DEPTH), 0.5f}}, "Matrix  2 slots active"},
        TipCase{"matrix slot on at depth 0 idle", MATRIX, {{mod_param(1, MOD_ON), 1}}, "Matrix  1 slot active"},
        TipCase{"headroom with the true minus", HEADROOM, {},
                "Gain so the loudest of the last few seconds peaks at \u22123 dB"},
        TipCase{"vco2 equal octave", VCO2, {{P::TUNING, 2}, {P::VCO2, 1.f / 3.f}}, "VCO 2  octave"},
        TipCase{"vco2 just two octaves", VCO2, {{P::TUNING, 1}, {P::VCO2, 1.f}}, "VCO 2  two octaves"},
        TipCase{"vco2 free ratio", VCO2, {{P::TUNING, 0}, {P::VCO2, 0.5f}}, "VCO 2  2.50x"},
        TipCase{"repeat free has no text", REPEAT_SPEED, {{P::SYNC, 0}, {P::REPEAT_SPEED, 0.5f}}, std::nullopt},
        TipCase{"repeat synced slowest", REPEAT_SPEED, {{P::SYNC, 1}, {P::REPEAT_SPEED, 0.f}}, "Repeat Speed  4/1"},
        TipCase{"repeat synced middle", REPEAT_SPEED, {{P::SYNC, 1}, {P::REPEAT_SPEED, 0.5f}}, "Repeat Speed  1/8."},
        TipCase{"repeat synced fastest", REPEAT_SPEED, {{P::SYNC, 1}, {P::REPEAT_SPEED, 1.f}}, "Repeat Speed  1/32T"},
        TipCase{"random", RAND, {}, "Random: a new sound from scratch"},
        TipCase{"init", RESET, {}, "Init: every control to its default"},
        TipCase{"save as", SAVE_AS, {}, "Save preset as\u2026"}),
    case_name<TipCase>);

TEST_F(Faceplate, MatrixButtonIsLitWhileASlotIsActiveAndOpensItsPanel) {
    // The defaults have one active slot, so the lamp is lit on a fresh model.
    EXPECT_EQ(bindings[{MATRIX}].display(model).value, 1.f);
    EXPECT_TRUE(matrix::lit(model));
    for (const auto& [param, v] : all_slots_off()) host_set(param, v);
    EXPECT_EQ(bindings[{MATRIX}].display(model).value, 0.f);
    EXPECT_EQ(matrix::active_count(model), 0u);

    send(MATRIX, click(1));
    // The binding asks for the panel through a request and doesn't open it itself. Taking the
    // requests also shows that nothing else was raised.
    EXPECT_EQ(bindings.take_requests(), (std::vector<Request>{request::Panel{{MATRIX}}}));
}

// ---- commands and the preset field ----

struct ZoneCase {
    const char* why;
    // Measured from the field's left edge, while the press itself is sent in the faceplate's
    // coordinates.
    float x_from_left;
    Request want;
};

class PresetField : public Faceplate, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(PresetField, ThePressDecidesWhatTheClickDoes) {
    const Rect r = LAYOUT.controls[PROGRAM].rect;
    send(PROGRAM, press(r.x + GetParam().x_from_left, r.y + r.h / 2));
    // The click carries no position, so the binding has to remember where the press was and raise
    // nothing until the click arrives.
    EXPECT_TRUE(bindings.requests().empty());
    send(PROGRAM, click(1));
    EXPECT_EQ(bindings.take_requests(), (std::vector<Request>{GetParam().want}));
}

// The field is 140 wide with a zone of 16 at each end. The boundaries belong to the part on their
// right: 16 already browses and 124 already steps forward.
INSTANTIATE_TEST_SUITE_P(
    Faceplate, PresetField,
    ::testing::Values(ZoneCase{"left edge previous", 0.f, request::PresetStep{false}},
                      ZoneCase{"just inside left zone", 15.9f, request::PresetStep{false}},
                      ZoneCase{"left zone ends at 16", 16.f, request::Presets{{PROGRAM}}},
                      ZoneCase{"middle browses", 70.f, request::Presets{{PROGRAM}}},
                      ZoneCase{"just before right zone", 123.9f, request::Presets{{PROGRAM}}},
                      ZoneCase{"right zone starts 16 from the edge", 124.f, request::PresetStep{true}}),
    case_name<ZoneCase>);

TEST_F(Faceplate, CommandsAndTabsRaiseTheirRequests) {
    // Tabs answer to the press itself, so no click follows here; the commands below need the
    // click.
    send(FX_2, press(600, 275));
    send(FX_0, press(410, 275));
    send(RAND, click(1));
    send(RESET, click(1));
    send(SAVE, click(1));
    send(SAVE_AS, click(1));
    send(HEADROOM, click(1));
    const std::vector<Request> want = {
        request::ShowPage{{FX_2}}, request::ShowPage{{FX_0}}, request::PresetRandomise{}, request::PresetInit{},
        request::PresetSave{},     request::PresetSaveAs{},    request::MatchLevel{1, P::GAIN, -3.f},
    };
    // Requests come out in the order they were raised, with the tab pressed last, `FX_0`, second.
    EXPECT_EQ(bindings.take_requests(), want);
    // These controls just ask for something; none of them edits a parameter directly.
    EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(Faceplate, TabLampsFollowTheirEffectSwitches) {
    host_set(P::CHORUS_ON, 0.f);
    host_set(P::DELAY_ON, 1.f);
    EXPECT_EQ(bindings[{FX_0}].display(model).value, 0.f);
    EXPECT_EQ(bindings[{FX_1}].display(model).value, 1.f);
}

TEST_F(Faceplate, SwitchesKnobsAndTheThreeWaySwitchEditTheirParameters) {
    // Read first, so the test holds whichever way the switch stands by default.
    const float sync = value(P::SYNC);
    send(SYNC_BUTTON, click(1));
    EXPECT_EQ(value(P::SYNC), 1.f - sync);

    // The tuning switch jumps to the position under the press: the top is the last one.
    const Rect t = LAYOUT.controls[TUNING].rect;
    // One unit below the top edge falls into the uppermost of the three positions, whose value is
    // 2.
    send(TUNING, press(t.x + t.w / 2, t.y + 1));
    send(TUNING, click(1));
    EXPECT_EQ(value(P::TUNING), 2.f);

    // 200 units of drag sweep a knob's range: 100 upwards is half of it.
    host_set(P::GAIN, 0.f);
    drag_by(GAIN_KNOB, -100.f);
    EXPECT_NEAR(value(P::GAIN), PARAMS[P::GAIN].denormalize(0.5f), 1e-4f);
    // One step each for the sync button, the tuning switch and the gain knob; setting the gain as
    // the host adds none.
    EXPECT_EQ(undo_steps(), 3u);
}

// ---- bindings from rows ----

using faceplate::Behaviour;
using faceplate::ControlRow;
using faceplate::NO_PARAM;
using faceplate::SkinId;
using faceplate::Tip;

struct RowCase {
    const char* why;
    ControlRow row;
    // A `type_index` because `type_info` itself can't be copied into a case.
    std::type_index binding;
    std::vector<uint32_t> params;
};

/// A row of kind `kind` on `param` with a behaviour and a tooltip (its binding is made, not
/// attached, so it needs no place).
ControlRow row_of(ControlKind kind, int32_t param, Behaviour behaviour = Behaviour::OfKind, Tip tip = Tip::Value) {
    // The name "new" is what the messages of the rows that can't be bound quote.
    return ControlRow{"new", kind, {}, SkinId::None, -1, param, {}, behaviour, tip};
}
// For kinds given by their tag alone. Tabs also carry an index and a group, so their rows use
// `ControlKind::tab`.
ControlKind kind(ControlTag tag) { return ControlKind::of(tag); }

class RowBinding : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowBinding, FollowsTheKindAndParameterUnlessTheRowNamesABehaviour) {
    const RowCase& c = GetParam();
    const std::unique_ptr<Binding> b = binding_of(c.row);
    ASSERT_TRUE(b);
    // Dereferencing gives the type of the object behind the base pointer, so a wrapper counts as
    // itself and not as what it wraps.
    EXPECT_EQ(std::type_index(typeid(*b)), c.binding);
    EXPECT_EQ(b->params(), c.params);
}

// Tuning has three positions, so a toggle on it has to step through them instead of flipping
// between two. In the last case the wrapper is the type that is found, while the parameters are
// still those of the fader inside it.
INSTANTIATE_TEST_SUITE_P(
    Faceplate, RowBinding,
    ::testing::Values(
        RowCase{"knob turns its parameter", row_of(kind(ControlTag::Knob), P::RESO), typeid(ParamKnob), {P::RESO}},
        RowCase{"fader slides it", row_of(kind(ControlTag::Fader), P::ATTACK), typeid(ParamFader), {P::ATTACK}},
        RowCase{"selector steps it", row_of(kind(ControlTag::Selector), P::WAVE), typeid(ParamSelector), {P::WAVE}},
        RowCase{"toggle flips it", row_of(kind(ControlTag::Toggle), P::STOP), typeid(ParamToggle), {P::STOP}},
        RowCase{"toggle of three positions steps", row_of(kind(ControlTag::Toggle), P::TUNING), typeid(ParamSelector),
                {P::TUNING}},
        RowCase{"button flips it", row_of(kind(ControlTag::Button), P::SYNC), typeid(ParamToggle), {P::SYNC}},
        RowCase{"drop-down opens its choices", row_of(kind(ControlTag::Dropdown), P::WAVE), typeid(ParamDropDown),
                {P::WAVE}},
        RowCase{"tab lit by its parameter", row_of(ControlKind::tab(1, faceplate::FX_GROUP), P::DELAY_ON),
                typeid(TabButton), {P::DELAY_ON}},
        RowCase{"tab without a lamp", row_of(ControlKind::tab(1, faceplate::FX_GROUP), NO_PARAM), typeid(TabButton),
                {}},
        RowCase{"preset field", row_of(kind(ControlTag::Preset), NO_PARAM), typeid(PresetButton), {}},
        RowCase{"meter only shows", row_of(kind(ControlTag::Meter), NO_PARAM), typeid(Unbound), {}},
        RowCase{"scope only shows", row_of(kind(ControlTag::Scope), NO_PARAM), typeid(Unbound), {}},
        RowCase{"coupled cutoff", row_of(kind(ControlTag::Fader), P::LOW_PASS, Behaviour::LowPassCutoff),
                typeid(CutoffFader), {P::LOW_PASS}},
        RowCase{"delay time", row_of(kind(ControlTag::Knob), P::DELAY_TIME, Behaviour::DelayTime), typeid(SyncedKnob),
                {P::DELAY_TIME, P::DELAY_DIVISION, P::DELAY_SYNC}},
        RowCase{"headroom", row_of(kind(ControlTag::Action), NO_PARAM, Behaviour::Headroom), typeid(LevelCommand), {}},
        RowCase{"save command", row_of(kind(ControlTag::Action), NO_PARAM, Behaviour::Save), typeid(PresetCommand), {}},
        RowCase{"a tooltip wraps the binding",
                row_of(kind(ControlTag::Fader), P::REPEAT_SPEED, Behaviour::OfKind, Tip::RepeatDivision),
                typeid(Described), {P::REPEAT_SPEED}}),
    case_name<RowCase>);

TEST(RowBinding, ARowThatCannotBeBoundIsNamed) {
    // `binding_of` has to end the process here. The death test runs it in a child process and
    // looks for the text in its error output.
    EXPECT_DEATH(binding_of(row_of(kind(ControlTag::Knob), NO_PARAM)),
                 "control \"new\" is a knob with no parameter: name the parameter it edits, or the behaviour it has");
    EXPECT_DEATH(binding_of(row_of(kind(ControlTag::Action), P::GAIN)),
                 "control \"new\" is an action, which does nothing of its own: give it a behaviour");
}

TEST(RowBinding, TheFaceplatesRowsCarryTheirBehavioursAndTooltips) {
    // Looked up by name: the delay time knob names divisions while synced, the width selector
    // its stacks, a plain fader nothing of its own.
    Model model{PARAMS};
    {
        // The block ends the edit before the bindings read the model.
        Edit e = model.edit(Origin::Host);
        e.set(P::DELAY_SYNC, 1.f);
        e.set(P::WIDTH, 2.f);
    }
    auto row = [](std::string_view name) {
        // `find_row` gives a negative number for an unknown name, which the cast would turn into a
        // huge index, so the names passed here have to exist.
        return faceplate::CONTROL_ROWS[static_cast<size_t>(faceplate::find_row(name))];
    };
    // The test doesn't set a division, so this is the default one.
    EXPECT_EQ(binding_of(row("delay_time"))->describe(model), "Delay Division  1/8.");
    // Width 2 stands for 3 voices in a stack: 5 stacks use 15 of the 16 and leave 1 dark.
    EXPECT_EQ(binding_of(row("width"))->describe(model), "Width  5 stacks of 3 voices, 1 dark");
    EXPECT_EQ(binding_of(row("attack"))->describe(model), std::nullopt);
}

// ---- the matrix read from the parameters ----

TEST(MatrixRouting, ReadsEverySlotAsTheEnginePlaysIt) {
    // The faceplate reads a slot's routing from the parameter table's choices; the engine's
    // matrix reads the same values into its slots. Both must agree on what routes where and
    // whether it can act, or the button's lamp and the panel's dimming would lie.
    std::mt19937 rng(29);
    Model model{PARAMS};
    // The same model is used throughout, but each round writes every field of every slot, so
    // nothing carries over from the round before.
    for (int round = 0; round < 400; ++round) {
        {
            // Closed at the end of this block, so the comparison reads the finished values.
            Edit e = model.edit(Origin::Host);
            for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot)
                for (uint32_t f = 0; f < MOD_FIELDS; ++f) {
                    const uint32_t p = mod_param(slot, static_cast<ModField>(f));
                    const ParamSpec& spec = PARAMS[p];
                    // Any value in the range, and often the ends (depth 0 among them).
                    const float u = std::uniform_real_distribution<float>(0.f, 1.f)(rng);
                    // About one value in four is an end of the range, lowest or highest with equal
                    // chance; the others are spread over the range.
                    const float v = rng() % 4 == 0 ? (rng() % 2 ? spec.min : spec.max) : spec.denormalize(u);
                    // A random depth would hardly ever be exactly 0, yet 0 is what makes a slot
                    // idle, so about a quarter of the depths are set to it.
                    e.set(p, f == MOD_DEPTH && rng() % 4 == 0 ? 0.f : v);
                }
        }
        for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot) {
            Slot engine;
            // Fed from the model and not from the random numbers, so both sides start from the
            // value the model really holds.
            for (uint32_t f = 0; f < MOD_FIELDS; ++f)
                engine.set(f, model.value(mod_param(slot, static_cast<ModField>(f))));
            const matrix::Routing ours = matrix::slot_at(model, slot);
            ASSERT_EQ(ours.on, engine.on) << round << " slot " << slot;
            ASSERT_EQ(ours.source, engine.source) << round << " slot " << slot;
            ASSERT_EQ(ours.dest, engine.dest) << round << " slot " << slot;
            ASSERT_EQ(ours.scale_source, engine.scale_source) << round << " slot " << slot;
            ASSERT_EQ(ours.depth, engine.depth) << round << " slot " << slot;
            ASSERT_EQ(ours.in_scope(), engine.in_scope()) << round << " slot " << slot;
            // A slot acts when it is on, its depth isn't 0 and its routing is in scope. The lamp
            // and the count in the tooltip depend on the same three conditions.
            ASSERT_EQ(matrix::active(model, slot), engine.on && engine.depth != 0.0 && engine.in_scope());
        }
    }
}

}  // namespace
}  // namespace bramlet
