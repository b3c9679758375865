/*
 * Fills a temporary model with the given values, attaches a fresh set of bindings to the layout,
 * then asks each control's binding for its display state. The model and bindings last for one
 * call, so calls share no state.
 */
#include "product/faceplate/preview.h"

#include <stdexcept>

#include "base/fatal.h"
#include "editor/control_bindings.h"
#include "model/model.h"
#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"

namespace bramlet {

using tapestrel::ControlTag;
using tapestrel::WidgetState;

std::array<float, PARAM_COUNT> default_values() {
    std::array<float, PARAM_COUNT> v{};
    for (size_t i = 0; i < PARAM_COUNT; ++i) v[i] = PARAMS[i].default_value;
    return v;
}

std::vector<WidgetState> preview_states(std::span<const float> values, uint16_t fx_page) {
    // Checked first because the loop below indexes `values` up to PARAM_COUNT.
    if (values.size() != PARAM_COUNT) throw std::invalid_argument("one value per parameter");
    tapestrel::Model model(PARAMS);
    {
        // The inner braces end this edit before any binding reads the model.
        tapestrel::Edit e = model.edit(tapestrel::Origin::Host);
        for (uint32_t i = 0; i < PARAM_COUNT; ++i) e.set(i, values[i]);
    }
    tapestrel::ControlBindings bindings(controls());
    if (auto failure = bindings.attach(LAYOUT, PARAMS)) tapestrel::fatal(failure->text);
    std::vector<WidgetState> out;
    out.reserve(LAYOUT.controls.size());
    for (const tapestrel::Control& c : LAYOUT.controls) {
        WidgetState s = bindings[c.id].display(model);
        // The shown page is no parameter, so it comes from the caller: 1 selects only "fx_1", 3
        // selects no tab.
        if (c.kind.tag == ControlTag::Tab) s.selected = c.kind.number == fx_page;
        out.push_back(s);
    }
    return out;
}

}  // namespace bramlet
