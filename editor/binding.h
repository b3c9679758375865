// Control bindings: the behaviour of one faceplate control. A binding turns the control events
// the gesture recogniser addresses to its control into edits of the model or into requests the
// editor serves (open a menu, show a page, step a preset...); it gives the control's display
// state for every frame, names the parameters the control depends on and may give its tooltip.
// Once, when the editor state is built, `attach` checks that it suits its control and its
// parameters and keeps what it needs of the control (its id, rectangle, number of positions).
//
// Every control has exactly one binding. Bindings keep nothing between events but their gesture
// state. [main thread] only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/model.h"
#include "model/param_spec.h"
#include "ui/cursor.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/widget.h"

namespace tapestrel {

/// What bindings ask the editor to do, one alternative per kind of request.
namespace request {

/// Open the drop-down menu of the parameter's choices at the control.
struct Menu {
    ControlId control;
    uint32_t param = 0;
    friend constexpr bool operator==(const Menu&, const Menu&) = default;
};
/// Open the preset browser.
struct Presets {
    ControlId control;
    friend constexpr bool operator==(const Presets&, const Presets&) = default;
};
/// Open the panel registered for the control.
struct Panel {
    ControlId control;
    friend constexpr bool operator==(const Panel&, const Panel&) = default;
};
/// Show the page of the tab control.
struct ShowPage {
    ControlId control;
    friend constexpr bool operator==(const ShowPage&, const ShowPage&) = default;
};
/// Load the next (forward) or previous preset.
struct PresetStep {
    bool forward = true;
    friend constexpr bool operator==(const PresetStep&, const PresetStep&) = default;
};
/// Save the preset in place.
struct PresetSave {
    friend constexpr bool operator==(const PresetSave&, const PresetSave&) = default;
};
/// Save the preset under a new name.
struct PresetSaveAs {
    friend constexpr bool operator==(const PresetSaveAs&, const PresetSaveAs&) = default;
};
/// Every control to its default.
struct PresetInit {
    friend constexpr bool operator==(const PresetInit&, const PresetInit&) = default;
};
/// A random sound.
struct PresetRandomise {
    friend constexpr bool operator==(const PresetRandomise&, const PresetRandomise&) = default;
};
/// Set the gain parameter so that the recent peak of level source `meter` lands on `target_db`.
struct MatchLevel {
    uint32_t meter = 0;
    uint32_t param = 0;
    float target_db = 0.f;
    friend constexpr bool operator==(const MatchLevel&, const MatchLevel&) = default;
};

}  // namespace request

/// A request raised by a binding; the alternatives are in tag order (Menu is 0, MatchLevel 9).
using Request = std::variant<request::Menu, request::Presets, request::Panel, request::ShowPage, request::PresetStep,
                             request::PresetSave, request::PresetSaveAs, request::PresetInit,
                             request::PresetRandomise, request::MatchLevel>;

std::ostream& operator<<(std::ostream& os, const Request& r);

/// The edit a binding gets for one control event: an `Edit` stamped as the user's (so every
/// change it makes enters the undo history and goes on to the engine and the host) that can
/// also raise requests. The requests go to the queue of whoever handed the event on, in the
/// order raised.
class ControlEdit : public Edit {
public:
    ControlEdit(Model& model, std::vector<Request>& requests) noexcept
        : Edit(model, Origin::Ui), requests_(requests) {}

    /// Appends `r` to the request queue.
    void request(Request r) { requests_.push_back(std::move(r)); }

private:
    std::vector<Request>& requests_;
};

/// The behaviour of one control. Operations are called only after a successful `attach`.
class Binding {
public:
    virtual ~Binding() = default;

    /// Reacts to one event addressed to the control. Every model change and every request goes
    /// through `edit`. Events that do not apply are ignored; nothing here fails.
    virtual void on_event(const ControlEvent& event, ControlEdit& edit) = 0;
    /// The control's value, origin and steps for this frame; every flag comes back false (the
    /// view sets hovered, active, held and selected).
    virtual WidgetState display(const Model& model) const = 0;
    /// The parameters the control depends on (possibly none): the view redraws the control when
    /// one changes, and the default tooltip names the first.
    virtual std::vector<uint32_t> params() const = 0;
    /// The control's own tooltip text; none leaves the view's default.
    virtual std::optional<std::string> describe(const Model& model) const;
    /// The pointer shape over the control; none leaves the default of the control's kind.
    virtual std::optional<Cursor> cursor() const;
    /// Checks that the binding suits `control` (whose layout is `layout`) and the parameters of
    /// `specs`, and keeps what it needs of the control. Returns the error text, or nothing when
    /// the binding is ready. Called exactly once, before any other operation.
    virtual std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                              const Layout& layout) = 0;

protected:
    Binding() = default;
    Binding(const Binding&) = default;
    Binding& operator=(const Binding&) = default;
};

// ---- checks shared by the attach operations ----

/// A parameter looked up for a binding: its row, or (row null) the error text.
struct SpecCheck {
    const ParamSpec* spec = nullptr;
    std::string error;
};
/// The row `param` of `specs`, or the error naming the index and the table's size.
SpecCheck spec_of(std::span<const ParamSpec> specs, uint32_t param);
/// Nothing when `control` is of kind `expected` (payload included); otherwise the error that
/// `binding` drives only controls of that kind.
std::optional<std::string> control_is(std::string_view binding, const Control& control, ControlKind expected);

}  // namespace tapestrel
