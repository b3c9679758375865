/*
 * Turns a host change into edits stamped with origin Host, either one direct set or a full table
 * of values built first and written afterwards.
 */
#include "model/controller.h"

#include <cmath>

namespace tapestrel {

void Controller::handle_host(Model& model, const HostChange& change) {
    Edit edit = model.edit(Origin::Host);
    if (const auto* one = std::get_if<HostValue>(&change)) {
        edit.set(one->index, one->value);
        return;
    }
    const auto& reload = std::get<HostReload>(change);
    std::vector<float> values(model.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = model.specs()[i].default_value;
    for (const auto& [index, value] : reload.values)
        if (index < values.size() && std::isfinite(value)) values[index] = value;
    // Rows that already hold their final value log nothing, because set drops bit-equal values.
    for (uint32_t i = 0; i < values.size(); ++i) edit.set(i, values[i]);
}

}  // namespace tapestrel
