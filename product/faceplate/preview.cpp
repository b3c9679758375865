/*
 * Works out what the faceplate's controls show from a plain array of parameter values. The result
 * follows the order of CONTROL_ROWS, so entry i belongs to the control with id i.
 */
#include "product/faceplate/preview.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "product/faceplate/layout_data.h"

namespace bramlet {

using tapestrel::ControlTag;
using tapestrel::WidgetState;

std::array<float, PARAM_COUNT> default_values() {
    std::array<float, PARAM_COUNT> v{};
    for (size_t i = 0; i < PARAM_COUNT; ++i) v[i] = PARAMS[i].default_value;
    return v;
}

namespace {
/// Note lengths of the delay divisions in quarter notes, in choice order.
constexpr float DIVISION_QUARTERS[18] = {4.f,   6.f,    2.6666667f, 2.f,   3.f,     1.3333334f,
                                         1.f,   1.5f,   0.6666667f, 0.5f,  0.75f,   0.33333334f,
                                         0.25f, 0.375f, 0.16666667f, 0.125f, 0.1875f, 0.083333336f};

/// Position 0..1 of a division on the synced delay knob: its rank by note length (stable).
float division_position(float division) {
    // Rounding and clamping keep the index inside the 18 entries for any finite input.
    const int d = std::clamp(static_cast<int>(std::lround(division)), 0, 17);
    // Counts the shorter divisions, with ties broken by index, so no two choices share a position.
    // Choice 0 (4 quarters) is longer than all but choice 1, giving rank 16 and position 16/17;
    // choice 17 is the shortest and gives 0.
    int rank = 0;
    for (int i = 0; i < 18; ++i)
        if (DIVISION_QUARTERS[i] < DIVISION_QUARTERS[d] || (DIVISION_QUARTERS[i] == DIVISION_QUARTERS[d] && i < d)) ++rank;
    return static_cast<float>(rank) / 17.f;
}

WidgetState param_state(uint32_t index, float plain) {
    const auto& spec = PARAMS[index];
    WidgetState s;
    s.value = spec.normalize(plain);
    s.origin = (spec.taper.tag == tapestrel::TaperTag::Bipolar || spec.taper.tag == tapestrel::TaperTag::BipolarExp) ? 0.5f : 0.f;
    // Both ends count: a range of 0 to 5 has 6 steps. Continuous parameters get 0.
    s.steps = spec.kind.tag == tapestrel::KindTag::Continuous ? 0 : static_cast<uint16_t>(spec.max - spec.min + 1.f);
    return s;
}
}  // namespace

std::vector<WidgetState> preview_states(std::span<const float> values, uint16_t fx_page) {
    if (values.size() != PARAM_COUNT) throw std::invalid_argument("one value per parameter");
    std::vector<WidgetState> out(faceplate::CONTROL_COUNT);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& row = faceplate::CONTROL_ROWS[i];
        WidgetState& s = out[i];
        // The special cases come before the general one, because this row and the tabs have a
        // parameter too and would otherwise be handled as ordinary controls.
        if (row.name == "delay_time" && values[P::DELAY_SYNC] >= 0.5f) {
            s.value = division_position(values[P::DELAY_DIVISION]);
            s.steps = 18;
        } else if (row.kind.tag == ControlTag::Tab) {
            s.value = values[static_cast<size_t>(row.param)] >= 0.5f ? 1.f : 0.f;
            // Independent of the value: an effect can be on while another page is shown.
            s.selected = row.kind.number == fx_page;
        } else if (row.name == "matrix") {
            bool lit = false;
            for (uint32_t slot = 0; slot < MOD_SLOTS; ++slot)
                lit = lit || (values[mod_param(slot, MOD_ON)] >= 0.5f && values[mod_param(slot, MOD_DEPTH)] != 0.f);
            s.value = lit ? 1.f : 0.f;
        } else if (row.param >= 0) {
            // Rows that match no branch, such as the meters, keep the default state.
            s = param_state(static_cast<uint32_t>(row.param), values[static_cast<size_t>(row.param)]);
        }
    }
    return out;
}

}  // namespace bramlet
