// Routes host changes (automation, a loaded state) into the editing model. The control events
// of the faceplate reach the model through their bindings, which the editor keeps
// (editor/control_bindings.h): bindings and their requests name controls, which this library
// does not know.
//
// [main thread] only.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "model/model.h"

namespace tapestrel {

/// One value the host set (automation, a parameter flush).
struct HostValue {
    uint32_t index = 0;
    float value = 0.f;
};
/// A complete value set from a loaded state: (index, value) pairs in the state's order.
struct HostReload {
    std::vector<std::pair<uint32_t, float>> values;
};
using HostChange = std::variant<HostValue, HostReload>;

class Controller {
public:
    /// A single value becomes `set` with origin Host. A reload starts from every row's default,
    /// overlays the pairs whose index is inside the table and whose value is finite (later
    /// pairs win), then sets every parameter in index order with origin Host.
    void handle_host(Model& model, const HostChange& change);
};

}  // namespace tapestrel
