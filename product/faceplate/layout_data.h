// The faceplate's 73 controls as plain rows: name, kind, rectangle (faceplate units), skin,
// page of the "fx" group (-1: always shown), the parameter whose labels the artwork prints
// (table index, -1 for none) and the legend printed for the control where it is not simply the
// parameter's name. The layout (faceplate.cpp), the artwork generator and the snapshot tool all
// read it: this table and the parameter table are the only places a control's legend is written.
#pragma once

#include <array>
#include <cstdint>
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

// The rows are filled by position, so the field order here is the column order of the table. The
// legend comes last and has a default, which lets a row leave it out.
struct ControlRow {
    // Also a lookup key: find_row searches for it, and preview_states compares it with
    // "delay_time" and "matrix", so a rename has to be made there too.
    std::string_view name;
    // For a tab it also carries the page number and the group name. preview_states compares that
    // number with the page being shown.
    tapestrel::ControlKind kind;
    // Left, top, width and height.
    tapestrel::Rect rect;
    SkinId skin;
    // Rows of different pages may overlap, because one page is shown at a time: "chorus_on",
    // "delay_on" and "reverb_on" have the same rectangle.
    int8_t page;    // page of "fx", or -1
    // Two rows may share a parameter: the tab "fx_0" and the toggle "chorus_on" both use p(94).
    // Test for -1 before using it as an index.
    int32_t param;  // table index, or -1
    /// The legend exactly as printed; empty: the parameter's name in capitals (see `legend_of`).
    std::string_view legend = {};
};

// Both the tabs and the page group in faceplate.cpp take the name from here, so that the two
// match.
inline constexpr std::string_view FX_GROUP = "fx";
// Spans x 398 to 660 and y 289 to 420. The rows with a page number lie inside it, while the tabs
// end at y 285, above it, and so stay put when the page changes.
inline constexpr tapestrel::Rect FX_REGION{398.f, 289.f, 262.f, 131.f};
inline constexpr float WIDTH = 842.f;
inline constexpr float HEIGHT = 448.f;
// Goes up together with the table, since a row beyond this count does not compile. It also sizes
// the control table in faceplate.cpp and the result of preview_states.
inline constexpr uint32_t CONTROL_COUNT = 73;

namespace detail {
using tapestrel::ControlKind;
using tapestrel::ControlTag;
// For kinds that need nothing but a tag. Tabs are made with ControlKind::tab, because they carry a
// page and a group as well.
constexpr ControlKind K(ControlTag t) { return ControlKind::of(t); }
// The namespace bramlet has skins called KNOB, TOGGLE and BUTTON too. Inside the table's lambda
// the using-directive makes these tags the ones that are found.
constexpr auto KNOB = ControlTag::Knob, FADER = ControlTag::Fader, SELECTOR = ControlTag::Selector,
               TOGGLE = ControlTag::Toggle, BUTTON = ControlTag::Button, ACTION = ControlTag::Action,
               METER = ControlTag::Meter, SCOPE = ControlTag::Scope, PRESET = ControlTag::Preset;
// Host ids start at 1 and table indices at 0, so p(29) is index 28. The cast comes before the
// subtraction to keep the arithmetic signed.
constexpr int32_t p(uint32_t id) { return static_cast<int32_t>(id) - 1; }  // host id -> table index
}  // namespace detail

// clang-format off
inline constexpr std::array<ControlRow, CONTROL_COUNT> CONTROL_ROWS = [] {
    using namespace detail;
    using S = SkinId;
    // The position of a row is its control id. BUTTON in matrix_panel.h is 34 because "matrix" is
    // row 34, counting from 0, so a row inserted before it means changing that constant. Rows
    // added at the end leave the existing ids alone.
    return std::array<ControlRow, CONTROL_COUNT>{{
        {"scale", K(SELECTOR), {29, 101.74f, 16, 124.52f}, S::Selector125, -1, p(1)},
        {"wave", K(SELECTOR), {59, 101.74f, 16, 124.52f}, S::Selector125, -1, p(2)},
        {"select", K(SELECTOR), {148, 101.74f, 16, 124.52f}, S::Selector125, -1, p(3)},
        {"balance", K(FADER), {185, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(4)},
        {"vco2", K(FADER), {219, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(5)},
        {"high_pass", K(FADER), {329, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(9), "HI PASS"},
        {"low_pass", K(FADER), {369, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(10), "LO PASS"},
        {"attack", K(FADER), {468, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(14)},
        {"decay", K(FADER), {508, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(15)},
        {"vibrato_speed", K(FADER), {592, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(18), "SPEED"},
        {"vibrato_depth", K(FADER), {631, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(19), "DEPTH"},
        {"repeat_speed", K(FADER), {702, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(23), "SPEED"},
        {"glide_time", K(FADER), {778, 98.1f, 16, 84.810005f}, S::Fader85, -1, p(26), "TIME"},
        {"effect", K(TOGGLE), {259, 96, 17, 35}, S::Toggle, -1, p(6)},
        {"stop", K(TOGGLE), {397, 96, 17, 35}, S::Toggle, -1, p(11)},
        {"sustain", K(TOGGLE), {449, 201, 17, 35}, S::Toggle, -1, p(16)},
        {"long", K(TOGGLE), {505, 201, 17, 35}, S::Toggle, -1, p(17)},
        {"vibrato", K(TOGGLE), {566, 201, 17, 35}, S::Toggle, -1, p(20), "ON"},
        {"delay", K(TOGGLE), {598, 201, 17, 35}, S::Toggle, -1, p(21), "DELAY"},
        {"cutoff", K(TOGGLE), {630, 201, 17, 35}, S::Toggle, -1, p(22), "CUTOFF"},
        {"repeat", K(TOGGLE), {677, 201, 17, 35}, S::Toggle, -1, p(24), "ON"},
        {"portamento", K(TOGGLE), {757, 201, 17, 35}, S::Toggle, -1, p(27), "PORTA"},
        {"bender", K(TOGGLE), {800, 201, 17, 35}, S::Toggle, -1, p(28), "BEND"},
        {"fine", K(KNOB), {219, 204, 29, 29}, S::Knob, -1, p(7)},
        {"reso", K(KNOB), {325, 204, 29, 29}, S::Knob, -1, p(12)},
        {"env", K(KNOB), {387, 204, 29, 29}, S::Knob, -1, p(13)},
        {"sync", K(BUTTON), {720, 212, 13, 13}, S::Button, -1, p(25)},
        {"width", K(SELECTOR), {26.2553f, 289, 16.000002f, 84.81f}, S::Selector85, -1, p(30)},
        {"dist", K(SELECTOR), {96.8936f, 289, 16, 84.81f}, S::Selector85, -1, p(36)},
        {"mode", K(TOGGLE), {183.328f, 289, 17, 35}, S::Toggle, -1, p(31)},
        {"legato", K(TOGGLE), {265.739f, 289, 17, 35}, S::Toggle, -1, p(32)},
        {"detune", K(KNOB), {170.45f, 359, 29, 29}, S::Knob, -1, p(33)},
        {"spread", K(KNOB), {234.025f, 359, 29, 29}, S::Knob, -1, p(34)},
        {"phase", K(KNOB), {297.599f, 359, 29, 29}, S::Knob, -1, p(35)},
        {"matrix", K(BUTTON), {26.2553f, 385, 60, 22}, S::ModMatrix, -1, -1, "MATRIX"},
        {"rand", K(ACTION), {91.2553f, 385, 30, 22}, S::None, -1, -1, "RAND"},
        {"reset", K(ACTION), {126.255f, 385, 32.000008f, 22}, S::None, -1, -1, "INIT"},
        {"gain", K(KNOB), {696.5f, 289, 29, 29}, S::Knob, -1, p(29)},
        {"limit", K(TOGGLE), {750.25f, 289, 17, 35}, S::Toggle, -1, p(114)},
        {"headroom", K(ACTION), {694, 334, 34, 22}, S::None, -1, -1, "\u22123 dB"},
        {"level", K(METER), {810, 278, 16, 130}, S::None, -1, -1, "LEVEL"},
        {"tuning", K(TOGGLE), {259, 201, 17, 35}, S::Toggle3Way, -1, p(8)},
        {"fix", K(TOGGLE), {397, 146, 17, 35}, S::Toggle, -1, p(117)},
        {"trim", K(KNOB), {351.5f, 289, 29, 29}, S::Knob, -1, p(93)},
        {"fx_in", K(METER), {356, 344, 20, 66}, S::None, -1, -1, "FX IN"},
        {"fx_0", ControlKind::tab(0, FX_GROUP), {400, 271, 82, 14}, S::TabChorus, -1, p(94), "CHORUS"},
        {"fx_1", ControlKind::tab(1, FX_GROUP), {486, 271, 82, 14}, S::TabDelay, -1, p(102), "DELAY"},
        {"fx_2", ControlKind::tab(2, FX_GROUP), {572, 271, 82, 14}, S::TabReverb, -1, p(109), "REVERB"},
        {"chorus_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 0, p(94), "ON"},
        {"chorus_mode", K(TOGGLE), {452.25f, 308, 17, 35}, S::Toggle, 0, p(95), "MODE"},
        {"chorus_rate", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 0, p(96), "RATE"},
        {"chorus_depth", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 0, p(97), "DEPTH"},
        {"chorus_drift", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 0, p(100), "DRIFT"},
        {"chorus_hiss", K(KNOB), {505.5f, 370, 29, 29}, S::Knob, 0, p(99), "HISS"},
        {"chorus_ripple", K(KNOB), {559.5f, 370, 29, 29}, S::Knob, 0, p(101), "RIPPLE"},
        {"chorus_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 0, p(98), "MIX"},
        {"delay_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 1, p(102), "ON"},
        {"delay_sync", K(TOGGLE), {452.25f, 308, 17, 35}, S::Toggle, 1, p(104), "SYNC"},
        {"delay_time", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 1, p(103), "TIME"},
        {"delay_ping_pong", K(TOGGLE), {420.25f, 370, 17, 35}, S::Toggle, 1, p(108), "PING-PONG"},
        {"delay_feedback", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 1, p(106), "FEEDBACK"},
        {"delay_colour", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 1, p(116), "COLOUR"},
        {"delay_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 1, p(107), "MIX"},
        {"reverb_on", K(TOGGLE), {406.25f, 308, 17, 35}, S::Toggle, 2, p(109), "ON"},
        {"reverb_size", K(KNOB), {505.5f, 308, 29, 29}, S::Knob, 2, p(110), "SIZE"},
        {"reverb_decay", K(KNOB), {559.5f, 308, 29, 29}, S::Knob, 2, p(111), "DECAY"},
        {"reverb_damp", K(KNOB), {613.5f, 308, 29, 29}, S::Knob, 2, p(112), "DAMP"},
        {"reverb_low_cut", K(KNOB), {559.5f, 370, 29, 29}, S::Knob, 2, p(115), "LOW CUT"},
        {"reverb_mix", K(KNOB), {613.5f, 370, 29, 29}, S::Knob, 2, p(113), "MIX"},
        {"output", K(SCOPE), {345, 7, 420, 50}, S::None, -1, -1},
        {"program", K(PRESET), {172, 11, 140, 18}, S::None, -1, -1},
        {"save", K(ACTION), {172, 35, 66, 14}, S::None, -1, -1, "SAVE"},
        {"saveas", K(ACTION), {246, 35, 66, 14}, S::None, -1, -1, "SAVE AS"},
    }};
}();
// clang-format on

/// Row index of a control by name (a compile-time lookup for the generator and tests).
constexpr int find_row(std::string_view name) {
    // The first match wins, so a second row with the same name could not be found.
    for (size_t i = 0; i < CONTROL_ROWS.size(); ++i)
        if (CONTROL_ROWS[i].name == name) return static_cast<int>(i);
    // Callers have to check for -1 before they index with the result.
    return -1;
}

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
