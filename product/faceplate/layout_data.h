// The faceplate as rows, one per control: its name, kind, rectangle (faceplate units), skin,
// page of the "fx" group (-1: always shown), the parameter it edits by its index name (NO_PARAM
// for none), the legend printed for it where that is not simply the parameter's name, and, for
// the few controls that do not simply do what their kind does to their parameter, their
// behaviour and tooltip. The layout (faceplate.cpp), the bindings (controls.cpp), the artwork
// generator and the snapshot and script tools all read it: this table and the parameter table
// are the only places a control is described, and adding a control is adding its row.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "product/params.h"
#include "ui/geometry.h"
#include "ui/layout.h"

namespace bramlet::faceplate {

// The rows name their skin by this enum instead of by address, so the table can be read without
// the artwork. A new value also needs a case in skin_of in faceplate.cpp, or its controls end up
// with a null skin. None is used by the action, meter, scope and preset rows.
enum class SkinId : uint8_t {
    None, Knob, Fader85, Selector85, Selector125, Toggle, Toggle3Way, Button, ModMatrix, TabChorus, TabDelay, TabReverb,
};

/// What a control does. `OfKind` is what its kind does to its parameter: a knob turns it, a
/// fader or selector slides it, a toggle or button flips it (a toggle on a parameter of three
/// or more positions steps through them), a drop-down opens its choices, a tab shows its page
/// and lights while its parameter is on, the preset field steps through and browses presets,
/// meters and scopes only show. The others are the faceplate's own.
enum class Behaviour : uint8_t {
    OfKind,
    HighPassCutoff,  ///< the high-pass fader, carrying the low pass along with Fix or Stop on
    LowPassCutoff,   ///< the low-pass fader, carrying the high pass along
    DelayTime,       ///< Delay Time, or Delay Division while Delay Sync is on
    MatrixPanel,     ///< opens the matrix panel; lit while a slot acts
    Headroom,        ///< sets Gain so that the recent output peak lands at -3 dB
    Randomise,       ///< a new random sound
    Init,            ///< every parameter to its default
    Save,            ///< saves the preset in place
    SaveAs,          ///< saves the preset under a new name
};

/// A control's tooltip. `Value`: its binding's own text, else its parameter's name and value.
enum class Tip : uint8_t {
    Value,
    Vco2Interval,    ///< "VCO 2  5th": the coarse ratio as the tuning names it
    RepeatDivision,  ///< "Repeat Speed  1/8" while Sync is on
    WidthStacks,     ///< "Width  5 stacks of 3 voices, 1 dark"
    MatrixSlots,     ///< "Matrix  1 slot active"
};

inline constexpr int32_t NO_PARAM = -1;

struct ControlRow {
    std::string_view name;
    tapestrel::ControlKind kind;
    tapestrel::Rect rect;
    SkinId skin;
    int8_t page;    // page of "fx", or -1
    int32_t param;  // the parameter's table index (P::...), or NO_PARAM
    /// The legend exactly as printed; empty: the parameter's name in capitals (see `legend_of`).
    std::string_view legend = {};
    Behaviour behaviour = Behaviour::OfKind;
    Tip tip = Tip::Value;
};

inline constexpr std::string_view FX_GROUP = "fx";
inline constexpr tapestrel::Rect FX_REGION{398.f, 289.f, 262.f, 131.f};
inline constexpr float WIDTH = 842.f;
inline constexpr float HEIGHT = 448.f;

namespace detail {
using tapestrel::ControlKind;
using tapestrel::ControlTag;
constexpr ControlKind K(ControlTag t) { return ControlKind::of(t); }
constexpr auto KNOB = ControlTag::Knob, FADER = ControlTag::Fader, SELECTOR = ControlTag::Selector,
               TOGGLE = ControlTag::Toggle, BUTTON = ControlTag::Button, ACTION = ControlTag::Action,
               METER = ControlTag::Meter, SCOPE = ControlTag::Scope, PRESET = ControlTag::Preset;
}  // namespace detail

// clang-format off
inline constexpr auto CONTROL_ROWS = [] {
    using namespace detail;
    using S = SkinId;
    using B = Behaviour;
    using T = Tip;
    return std::to_array<ControlRow>({
        {"scale", K(SELECTOR), {29, 101.74f, 16, 124.52f}, S::Selector125, -1, P::SCALE},
        {"wave", K(SELECTOR), {59, 101.74f, 16, 124.52f}, S::Selector125, -1, P::WAVE},
        {"select", K(SELECTOR), {148, 101.74f, 16, 124.52f}, S::Selector125, -1, P::SELECT},
        {"balance", K(FADER), {185, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::BALANCE},
        {"vco2", K(FADER), {219, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::VCO2, {}, B::OfKind, T::Vco2Interval},
        {"high_pass", K(FADER), {329, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::HIGH_PASS, "HI PASS", B::HighPassCutoff},
        {"low_pass", K(FADER), {369, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::LOW_PASS, "LO PASS", B::LowPassCutoff},
        {"attack", K(FADER), {468, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::ATTACK},
        {"decay", K(FADER), {508, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::DECAY},
        {"vibrato_speed", K(FADER), {592, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::VIBRATO_SPEED, "SPEED"},
        {"vibrato_depth", K(FADER), {631, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::VIBRATO_DEPTH, "DEPTH"},
        {"repeat_speed", K(FADER), {702, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::REPEAT_SPEED, "SPEED", B::OfKind, T::RepeatDivision},
        {"glide_time", K(FADER), {778, 98.1f, 16, 84.810005f}, S::Fader85, -1, P::GLIDE_TIME, "TIME"},
        {"effect", K(TOGGLE), {259, 96, 17, 35}, S::Toggle, -1, P::EFFECT},
        {"stop", K(TOGGLE), {397, 96, 17, 35}, S::Toggle, -1, P::STOP},
        {"sustain", K(TOGGLE), {449, 201, 17, 35}, S::Toggle, -1, P::SUSTAIN},
        {"long", K(TOGGLE), {505, 201, 17, 35}, S::Toggle, -1, P::LONG},
        {"vibrato", K(TOGGLE), {566, 201, 17, 35}, S::Toggle, -1, P::VIBRATO, "ON"},
        {"delay", K(TOGGLE), {598, 201, 17, 35}, S::Toggle, -1, P::DELAY_VIBRATO, "DELAY"},
        {"cutoff", K(TOGGLE), {630, 201, 17, 35}, S::Toggle, -1, P::CUTOFF_VIBRATO, "CUTOFF"},
        {"repeat", K(TOGGLE), {677, 201, 17, 35}, S::Toggle, -1, P::REPEAT, "ON"},
        {"portamento", K(TOGGLE), {757, 201, 17, 35}, S::Toggle, -1, P::PORTAMENTO, "PORTA"},
        {"bender", K(TOGGLE), {800, 201, 17, 35}, S::Toggle, -1, P::BENDER, "BEND"},
        {"fine", K(KNOB), {219, 204, 29, 29}, S::Knob, -1, P::FINE},
        {"reso", K(KNOB), {325, 204, 29, 29}, S::Knob, -1, P::RESO},
        {"env", K(KNOB), {387, 204, 29, 29}, S::Knob, -1, P::ENV},
        {"sync", K(BUTTON), {720, 212, 13, 13}, S::Button, -1, P::SYNC},
        {"width", K(SELECTOR), {26.2553f, 289, 16.000002f, 84.81f}, S::Selector85, -1, P::WIDTH, {}, B::OfKind, T::WidthStacks},
        {"dist", K(SELECTOR), {96.8936f, 289, 16, 84.81f}, S::Selector85, -1, P::DIST},
        {"mode", K(TOGGLE), {183.328f, 289, 17, 35}, S::Toggle, -1, P::MODE},
        {"legato", K(TOGGLE), {265.739f, 289, 17, 35}, S::Toggle, -1, P::LEGATO},
        {"detune", K(KNOB), {170.45f, 359, 29, 29}, S::Knob, -1, P::DETUNE},
        {"spread", K(KNOB), {234.025f, 359, 29, 29}, S::Knob, -1, P::SPREAD},
        {"phase", K(KNOB), {297.599f, 359, 29, 29}, S::Knob, -1, P::PHASE},
        {"matrix", K(BUTTON), {26.2553f, 385, 60, 22}, S::ModMatrix, -1, NO_PARAM, "MATRIX", B::MatrixPanel, T::MatrixSlots},
        {"rand", K(ACTION), {91.2553f, 385, 30, 22}, S::None, -1, NO_PARAM, "RAND", B::Randomise},
        {"reset", K(ACTION), {126.255f, 385, 32.000008f, 22}, S::None, -1, NO_PARAM, "INIT", B::Init},
        {"gain", K(KNOB), {696.5f, 289, 29, 29}, S::Knob, -1, P::GAIN},
        {"limit", K(TOGGLE), {750.25f, 289, 17, 35}, S::Toggle, -1, P::LIMIT},
        {"headroom", K(ACTION), {694, 334, 34, 22}, S::None, -1, NO_PARAM, "\u22123 dB", B::Headroom},
        {"level", K(METER), {810, 278, 16, 130}, S::None, -1, NO_PARAM, "LEVEL"},
        {"tuning", K(TOGGLE), {259, 201, 17, 35}, S::Toggle3Way, -1, P::TUNING},
        {"fix", K(TOGGLE), {397, 146, 17, 35}, S::Toggle, -1, P::FIX},
        {"trim", K(KNOB), {351.5f, 289, 29, 29}, S::Knob, -1, P::TRIM},
        {"fx_in", K(METER), {356, 344, 20, 66}, S::None, -1, NO_PARAM, "FX IN"},
        {"fx_0", ControlKind::tab(0, FX_GROUP), {400, 271, 82, 14}, S::TabChorus, -1, P::CHORUS_ON, "CHORUS"},
        {"fx_1", ControlKind::tab(1, FX_GROUP), {486, 271, 82, 14}, S::TabDelay, -1, P::DELAY_ON, "DELAY"},
        {"fx_2", ControlKind::tab(2, FX_GROUP), {572, 271, 82, 14}, S::TabReverb, -1, P::REVERB_ON, "REVERB"},
        {"chorus_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 0, P::CHORUS_ON, "ON"},
        {"chorus_mode", K(TOGGLE), {452.25f, 308, 17, 35}, S::Toggle, 0, P::CHORUS_MODE, "MODE"},
        {"chorus_rate", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 0, P::CHORUS_RATE, "RATE"},
        {"chorus_depth", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 0, P::CHORUS_DEPTH, "DEPTH"},
        {"chorus_drift", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 0, P::CHORUS_DRIFT, "DRIFT"},
        {"chorus_hiss", K(KNOB), {505.5f, 370, 29, 29}, S::Knob, 0, P::CHORUS_HISS, "HISS"},
        {"chorus_ripple", K(KNOB), {559.5f, 370, 29, 29}, S::Knob, 0, P::CHORUS_RIPPLE, "RIPPLE"},
        {"chorus_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 0, P::CHORUS_MIX, "MIX"},
        {"delay_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 1, P::DELAY_ON, "ON"},
        {"delay_sync", K(TOGGLE), {452.25f, 308, 17, 35}, S::Toggle, 1, P::DELAY_SYNC, "SYNC"},
        {"delay_time", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 1, P::DELAY_TIME, "TIME", B::DelayTime},
        {"delay_ping_pong", K(TOGGLE), {420.25f, 370, 17, 35}, S::Toggle, 1, P::DELAY_PING_PONG, "PING-PONG"},
        {"delay_feedback", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 1, P::DELAY_FEEDBACK, "FEEDBACK"},
        {"delay_colour", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 1, P::DELAY_COLOUR, "COLOUR"},
        {"delay_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 1, P::DELAY_MIX, "MIX"},
        {"reverb_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 2, P::REVERB_ON, "ON"},
        {"reverb_size", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 2, P::REVERB_SIZE, "SIZE"},
        {"reverb_decay", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 2, P::REVERB_DECAY, "DECAY"},
        {"reverb_damp", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 2, P::REVERB_DAMP, "DAMP"},
        {"reverb_low_cut", K(KNOB), {559.5f, 370, 29, 29}, S::Knob, 2, P::REVERB_LOW_CUT, "LOW CUT"},
        {"reverb_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 2, P::REVERB_MIX, "MIX"},
        {"output", K(SCOPE), {345, 7, 420, 50}, S::None, -1, NO_PARAM},
        {"program", K(PRESET), {172, 11, 140, 18}, S::None, -1, NO_PARAM},
        {"save", K(ACTION), {172, 35, 66, 14}, S::None, -1, NO_PARAM, "SAVE", B::Save},
        {"saveas", K(ACTION), {246, 35, 66, 14}, S::None, -1, NO_PARAM, "SAVE AS", B::SaveAs},
    });
}();
// clang-format on

inline constexpr uint32_t CONTROL_COUNT = static_cast<uint32_t>(CONTROL_ROWS.size());

/// Row index of a control by name (a compile-time lookup for the generator and tests).
constexpr int find_row(std::string_view name) {
    // The first match wins, so a second row with the same name could not be found.
    for (size_t i = 0; i < CONTROL_ROWS.size(); ++i)
        if (CONTROL_ROWS[i].name == name) return static_cast<int>(i);
    // Callers have to check for -1 before they index with the result.
    return -1;
}

/// The control named `name`; no such control does not compile where a constant is needed.
constexpr tapestrel::ControlId control_id(std::string_view name) {
    const int row = find_row(name);
    if (row < 0) throw std::invalid_argument("the faceplate has no control of that name");
    return tapestrel::ControlId{static_cast<uint16_t>(row)};
}

static_assert([] {
    for (size_t i = 0; i < CONTROL_ROWS.size(); ++i)
        if (find_row(CONTROL_ROWS[i].name) != static_cast<int>(i)) return false;
    return true;
}(), "every control of the faceplate needs a name of its own");

/// The legend printed for a control: its row's own legend, or else its parameter's name in
/// capitals; empty for a control with neither (the scope, the preset field).
inline std::string legend_of(const ControlRow& row) {
    // A row without a parameter leaves here even when its legend is empty, as "output" does.
    // Without that test, the cast below would turn -1 into a huge index.
    if (!row.legend.empty() || row.param < 0) return std::string(row.legend);
    std::string caps(PARAMS[static_cast<size_t>(row.param)].name);
    // Changes ASCII letters only and does not depend on the locale. Digits, spaces and the bytes
    // of UTF-8 sequences stay as they are.
    for (char& c : caps)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return caps;
}

}  // namespace bramlet::faceplate
