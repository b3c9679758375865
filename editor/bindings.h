// The framework's bindings.
//
// Parameter bindings: `ParamKnob`, `ParamFader`, `ParamSelector`, `ParamToggle`, `ParamRadio`,
// `ParamDropDown` and the tempo-synced `SyncedKnob`. Command bindings: `TabButton`,
// `PanelButton`, `PresetButton` (the preset field), `PresetCommand`, `LevelCommand`. `Unbound`
// serves display-only controls, `Described` gives any binding a tooltip of its own.
//
// Pointer conventions: y grows downwards, so a drag upwards (negative dy) raises a value; a
// wheel step is positive when scrolling up. Shift is the fine adjustment, command (set with
// control) resets to the default. A wheel notch, a click that jumps and a reset each make one
// undo step. [main thread] only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/binding.h"

namespace tapestrel {

/// Vertical drag in pixels that sweeps a knob's whole range.
inline constexpr float KNOB_DRAG_SPAN_PX = 200.f;
/// What shift multiplies drags and wheel steps by.
inline constexpr float FINE_FACTOR = 0.1f;
/// The fraction of the range one wheel notch moves a continuous knob or fader.
inline constexpr float WHEEL_STEP = 0.01f;

/// A drag that moves a parameter relative to where it started. The position is the drag's own:
/// once it has been clamped at an end, moving back changes the value at once.
struct RelativeDrag {
    bool on = false;
    float position = 0.f;  // 0..1

    /// Opens the gesture and starts from the parameter's current position.
    void start(Edit& edit, uint32_t param);
    /// Moves by `delta` (a fraction of the range; positive raises the value) while on.
    void move(Edit& edit, uint32_t param, float delta);
    /// Closes the gesture while on.
    void finish(Edit& edit, uint32_t param);
};

/// What faders and selectors share: a press may leave a jump pending that the next click
/// applies as one undo step; a drag moves relative to where it started and drops the jump.
struct SlideGesture {
    FaderGeometry geometry{};
    RelativeDrag drag;
    std::optional<float> jump;  // the position the next click goes to

    /// Handles a click, drag start, drag or drag end on `param`: `reset` says whether the click
    /// resets instead, `fine` is what shift multiplies drags by. False for any other event.
    bool handle(const ControlEvent& event, Edit& edit, uint32_t param, bool reset, float fine);
};

/// A knob on a continuous or stepped parameter: vertical drags, wheel, double click (or a click
/// with command) resets.
class ParamKnob final : public Binding {
public:
    explicit ParamKnob(uint32_t param, float span_px = KNOB_DRAG_SPAN_PX, float fine = FINE_FACTOR,
                       float wheel_step = WHEEL_STEP) noexcept
        : param_(param), span_px_(span_px), fine_(fine), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

    uint32_t param() const noexcept { return param_; }
    /// The number of positions of a stepped parameter (at most 65535); 0 for a continuous one.
    uint16_t steps() const noexcept { return steps_; }
    bool dragging() const noexcept { return drag_.on; }

private:
    uint32_t param_;
    float span_px_;
    float fine_;
    float wheel_step_;
    uint16_t steps_ = 0;
    RelativeDrag drag_;
};

/// A vertical fader. A press beside the cap followed by a click jumps there; a press followed by
/// a drag moves the fader relative to where it was.
class ParamFader final : public Binding {
public:
    explicit ParamFader(uint32_t param, float fine = FINE_FACTOR, float wheel_step = WHEEL_STEP) noexcept
        : param_(param), fine_(fine), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

    uint32_t param() const noexcept { return param_; }
    const FaderGeometry& geometry() const noexcept { return slide_.geometry; }
    uint16_t steps() const noexcept { return steps_; }
    bool dragging() const noexcept { return slide_.drag.on; }

private:
    uint32_t param_;
    float fine_;
    float wheel_step_;
    uint16_t steps_ = 0;
    SlideGesture slide_;
};

/// A stepped parameter on a selector (a fader with notches) or on a multi-position toggle: a
/// click jumps to the position under the press, wheel notches move one position.
class ParamSelector final : public Binding {
public:
    explicit ParamSelector(uint32_t param) noexcept : param_(param) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    uint32_t param_;
    uint16_t steps_ = 0;
    SlideGesture slide_;
};

/// A toggle parameter on a two-position toggle or a button: every click flips it.
class ParamToggle final : public Binding {
public:
    explicit ParamToggle(uint32_t param) noexcept : param_(param) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    uint32_t param_;
};

/// One button of a radio group over a stepped parameter (one label per button): a click selects
/// the button's position. Lit while the parameter is at that position.
class ParamRadio final : public Binding {
public:
    explicit ParamRadio(uint32_t param) noexcept : param_(param) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    uint32_t param_;
    uint16_t position_ = 0;
};

/// A stepped parameter on a drop-down field: a click asks for the menu of choices; the wheel
/// moves through the choices as they are listed (up selects the one above).
class ParamDropDown final : public Binding {
public:
    explicit ParamDropDown(uint32_t param) noexcept : param_(param) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return {param_}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    uint32_t param_;
    ControlId control_{};
    uint16_t steps_ = 0;
    bool bound_ = false;
};

/// A knob that edits a free parameter, or, while the sync parameter is on, a division parameter
/// whose positions stand for note lengths. In synced mode the knob walks the divisions in order
/// of length, shortest first, whatever order the parameter lists them in. A drag keeps the mode
/// it started in.
class SyncedKnob final : public Binding {
public:
    /// `lengths`: one note length per division of `division`, in the parameter's order.
    SyncedKnob(uint32_t free, uint32_t division, uint32_t sync, std::vector<float> lengths);

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    /// The free, division and sync parameters, in that order.
    std::vector<uint32_t> params() const override { return {free_.param(), division_, sync_}; }
    /// In synced mode the division parameter's name, two spaces and its label; none otherwise.
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

    /// The division (a plain value of the division parameter) at knob position `x` (0..1).
    float division_at(float x) const noexcept;
    /// The knob position of division `v`: its rank by length over the last rank; 0 for a value
    /// that names no division.
    float position(float v) const noexcept;
    /// Sets the division parameter to `v` when it differs from the current value.
    void set_division(Edit& edit, float v) const;

private:
    bool synced(const Model& model) const;

    ParamKnob free_;
    uint32_t division_;
    uint32_t sync_;
    std::vector<float> lengths_;
    std::vector<uint32_t> order_;  // division indices by length, shortest first
    bool synced_drag_ = false;
    float synced_position_ = 0.f;
};

/// A tab: a press (any button) shows its page. The tab's lamp, if it has one, is lit while the
/// lamp parameter is on.
class TabButton final : public Binding {
public:
    explicit TabButton(std::optional<uint32_t> lamp = std::nullopt) noexcept : lamp_(lamp) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override;
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    std::optional<uint32_t> lamp_;
    ControlId control_{};
    bool bound_ = false;
};

/// A button or action that opens the panel registered for its control; lit while `lit` says so.
class PanelButton final : public Binding {
public:
    using LitTest = std::function<bool(const Model&)>;

    /// `params`: what the lit test reads (the control is redrawn when one changes).
    PanelButton(std::vector<uint32_t> params, LitTest lit) : params_(std::move(params)), lit_(std::move(lit)) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<uint32_t> params() const override { return params_; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    std::vector<uint32_t> params_;
    LitTest lit_;
    ControlId control_{};
    bool bound_ = false;
};

/// The preset field: a click pressed near its left edge steps to the previous preset, near its
/// right edge to the next one, anywhere between opens the browser. The edge zones are a quarter
/// of the width, at most 16 units.
class PresetButton final : public Binding {
public:
    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::vector<uint32_t> params() const override { return {}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    ControlId control_{};
    Rect rect_{};
    int8_t zone_ = 0;  // of the last press: -1 left, 0 middle, +1 right
    bool bound_ = false;
};

/// An action that runs one preset command on a click.
class PresetCommand final : public Binding {
public:
    enum class Command : uint8_t { Save = 0, SaveAs = 1, Init = 2, Randomise = 3, Previous = 4, Next = 5, Browse = 6 };

    explicit PresetCommand(Command command) noexcept : command_(command) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::vector<uint32_t> params() const override { return {}; }
    /// The command's text, e.g. "Save preset".
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    Command command_;
    ControlId control_{};
    bool bound_ = false;
};

/// An action that sets a gain parameter so that the recent peak of a level source lands on a
/// target level.
class LevelCommand final : public Binding {
public:
    /// `meter`: the level source; `param`: a continuous gain from 0 up; `label` names the gain in
    /// the tooltip (without one, the parameter's name once attached).
    LevelCommand(uint32_t meter, uint32_t param, float target_db, std::optional<std::string> label = std::nullopt)
        : meter_(meter), param_(param), target_db_(target_db), label_(std::move(label)) {}

    void on_event(const ControlEvent& event, ControlEdit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::vector<uint32_t> params() const override { return {}; }
    /// "<label> so the loudest of the last few seconds peaks at <target> dB".
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;

private:
    uint32_t meter_;
    uint32_t param_;
    float target_db_;
    std::optional<std::string> label_;
    ControlId control_{};
    bool bound_ = false;
};

/// A signed level for text: "+1.5", "−3" (with the minus sign U+2212), "0"; the shortest decimal
/// that reads back to the same float, never with an exponent or a trailing ".0".
std::string signed_level_text(float value);

/// The binding of a control that only shows something (scope, meter, canvas): it ignores every
/// event.
class Unbound final : public Binding {
public:
    void on_event(const ControlEvent&, ControlEdit&) override {}
    WidgetState display(const Model&) const override { return {}; }
    std::vector<uint32_t> params() const override { return {}; }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override;
};

/// Any binding with a tooltip of its own: everything else is the inner binding's.
class Described final : public Binding {
public:
    using Description = std::function<std::optional<std::string>(const Model&)>;

    /// `inner` must not be null.
    Described(Description description, std::unique_ptr<Binding> inner);

    void on_event(const ControlEvent& event, ControlEdit& edit) override { inner_->on_event(event, edit); }
    WidgetState display(const Model& model) const override { return inner_->display(model); }
    std::vector<uint32_t> params() const override { return inner_->params(); }
    /// Whatever the description answers (which may be no text).
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<Cursor> cursor() const override { return inner_->cursor(); }
    std::optional<std::string> attach(const Control& control, std::span<const ParamSpec> specs,
                                      const Layout& layout) override {
        return inner_->attach(control, specs, layout);
    }

    const Binding& inner() const noexcept { return *inner_; }

private:
    Description description_;
    std::unique_ptr<Binding> inner_;
};

}  // namespace tapestrel
