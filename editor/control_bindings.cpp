/*
 * Keeps the bindings in a list indexed by control number and passes layouts and events on to them.
 * The constructor refuses null entries, so the lookups need to test only the index before
 * dereferencing.
 */
#include "editor/control_bindings.h"

#include <utility>

#include "base/fatal.h"

namespace tapestrel {

ControlBindings::ControlBindings(std::vector<std::unique_ptr<Binding>> bindings) : bindings_(std::move(bindings)) {
    for (const auto& b : bindings_)
        if (!b) fatal("a control has no binding");
}

Binding& ControlBindings::operator[](ControlId control) {
    if (control.value >= bindings_.size()) fatal("control outside the bindings");
    return *bindings_[control.value];
}

const Binding& ControlBindings::operator[](ControlId control) const {
    if (control.value >= bindings_.size()) fatal("control outside the bindings");
    return *bindings_[control.value];
}

std::optional<AttachFailure> ControlBindings::attach(const Layout& layout, std::span<const ParamSpec> specs) {
    // Checked first because the loop below uses one index for both lists.
    if (bindings_.size() != layout.controls.size())
        return AttachFailure{std::nullopt, "one binding per control is required"};
    for (size_t i = 0; i < bindings_.size(); ++i) {
        const Control& control = layout.controls[i];
        // A refusal ends the loop at once: if control 2 refuses, 0 and 1 are already attached and
        // 3 is never asked.
        if (auto error = bindings_[i]->attach(control, specs, layout))
            return AttachFailure{control.id, std::move(*error)};
    }
    return std::nullopt;
}

void ControlBindings::handle_control(Model& model, ControlId control, const ControlEvent& event) {
    // Declared before the lookup so that it outlives the binding's handler.
    ControlEdit edit(model, requests_);
    (*this)[control].on_event(event, edit);
}

}  // namespace tapestrel
