// The bindings of a layout's controls, one per control in control order, and the step that hands
// one control event to its binding.
//
// Each event is handled inside a `ControlEdit` with origin Ui, so every change a binding makes is
// a user gesture; the requests bindings raise collect in one queue, in the order raised, until
// the editor takes them to serve after a batch of events. The model itself knows nothing of
// requests (they name controls, which belong to the UI core).
//
// [main thread] only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editor/binding.h"

namespace tapestrel {

/// Why the bindings could not be attached: the control whose binding refused (none when the
/// number of bindings does not match the layout), and the error text.
struct AttachFailure {
    std::optional<ControlId> control;
    std::string text;
};

class ControlBindings {
public:
    /// One binding per control, in control order; none may be null.
    explicit ControlBindings(std::vector<std::unique_ptr<Binding>> bindings);

    size_t size() const noexcept { return bindings_.size(); }
    /// The binding of `control`; a control outside the list is a programming error.
    Binding& operator[](ControlId control);
    const Binding& operator[](ControlId control) const;

    /// Attaches each binding to its control of `layout`, in control order, stopping at the first
    /// error. Needs exactly one binding per control ("one binding per control is required").
    std::optional<AttachFailure> attach(const Layout& layout, std::span<const ParamSpec> specs);

    /// Hands `event` to the binding of `control` with an edit of origin Ui on `model`; requests
    /// it raises join the queue.
    void handle_control(Model& model, ControlId control, const ControlEvent& event);

    /// The requests raised since they were last taken, in order.
    std::span<const Request> requests() const noexcept { return requests_; }
    /// Takes the queue, leaving it empty.
    std::vector<Request> take_requests() noexcept { return std::exchange(requests_, {}); }

private:
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<Request> requests_;
};

}  // namespace tapestrel
