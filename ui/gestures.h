// Gestures: the recogniser that turns raw input into events of single controls (press,
// release, click with its count, drag start, drag, drag end, wheel, hover enter/move/leave,
// hover dwell, key and drop), hit-testing the faceplate layout with the pages currently shown.
//
// The editor view owns one recogniser, feeds it every raw event no panel takes, calls `tick`
// on every editor tick and hands the events on to the control bindings. [editor thread]
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.h"
#include "ui/input.h"
#include "ui/layout.h"

namespace tapestrel {

/// The kinds of control event. Positions are logical units; wheel deltas are lines.
namespace gesture {

/// Files dropped on the control.
struct DropFiles {
    std::vector<std::string> paths;
    friend bool operator==(const DropFiles&, const DropFiles&) = default;
};
/// Identifiers dropped on the control.
struct DropIds {
    std::vector<uint32_t> ids;
    friend bool operator==(const DropIds&, const DropIds&) = default;
};
struct Press {
    Modifiers modifiers;
    Point position;
    PointerButton button;
    friend constexpr bool operator==(const Press&, const Press&) = default;
};
struct Release {
    Modifiers modifiers;
    Point position;
    PointerButton button;
    friend constexpr bool operator==(const Release&, const Release&) = default;
};
/// A primary-button press and release without a drag; `count` is 1 for a single click, 2 for
/// a double click and so on, at most 255.
struct Click {
    Modifiers modifiers;
    uint8_t count = 1;
    friend constexpr bool operator==(const Click&, const Click&) = default;
};
/// The pointer moved beyond the drag threshold; `press_position` is where the press was.
struct DragStart {
    Modifiers modifiers;
    Point press_position;
    friend constexpr bool operator==(const DragStart&, const DragStart&) = default;
};
/// Movement since the previous drag event (since the press for the first one).
struct Drag {
    Modifiers modifiers;
    Vec2 delta;
    Point position;
    friend constexpr bool operator==(const Drag&, const Drag&) = default;
};
/// The drag is over: `target` is the control under the pointer at the release, none when the
/// drag was abandoned (focus lost, cancel).
struct DragEnd {
    std::optional<ControlId> target;
    friend constexpr bool operator==(const DragEnd&, const DragEnd&) = default;
};
struct Wheel {
    Modifiers modifiers;
    Vec2 delta_lines;
    friend constexpr bool operator==(const Wheel&, const Wheel&) = default;
};
struct HoverEnter {
    friend constexpr bool operator==(const HoverEnter&, const HoverEnter&) = default;
};
struct HoverMove {
    Point position;
    friend constexpr bool operator==(const HoverMove&, const HoverMove&) = default;
};
struct HoverLeave {
    friend constexpr bool operator==(const HoverLeave&, const HoverLeave&) = default;
};
/// The pointer rested on the control for the dwell delay (time for a tooltip).
struct HoverDwell {
    friend constexpr bool operator==(const HoverDwell&, const HoverDwell&) = default;
};
struct KeyChange {
    Key key;
    Modifiers modifiers;
    bool pressed = true;
    friend constexpr bool operator==(const KeyChange&, const KeyChange&) = default;
};

}  // namespace gesture

/// One event of a control; the alternatives are in tag order (drop of files is 0, key is 13).
using ControlEvent =
    std::variant<gesture::DropFiles, gesture::DropIds, gesture::Press, gesture::Release, gesture::Click,
                 gesture::DragStart, gesture::Drag, gesture::DragEnd, gesture::Wheel, gesture::HoverEnter,
                 gesture::HoverMove, gesture::HoverLeave, gesture::HoverDwell, gesture::KeyChange>;

/// A control event and the control it is addressed to.
struct AddressedEvent {
    ControlId control;
    ControlEvent event;
    friend bool operator==(const AddressedEvent&, const AddressedEvent&) = default;
};

std::ostream& operator<<(std::ostream& os, const ControlEvent& e);
std::ostream& operator<<(std::ostream& os, const AddressedEvent& e);

/// Timing and distance settings of a recogniser, fixed at construction.
struct GestureSettings {
    /// A press at most this long after the previous click's release on the same control
    /// continues its click count.
    double double_click_ms = 400.0;
    /// How long the pointer rests on a control before it gets a hover dwell.
    double dwell_ms = 500.0;
    /// A primary press becomes a drag once the pointer is more than this far from the press.
    float drag_threshold = 3.0f;
};

class GestureRecognizer {
public:
    explicit GestureRecognizer(GestureSettings settings = {}) noexcept : settings_(settings) {}

    /// Appends to `out`, in order, the control events that `input` causes.
    void handle(const Layout& layout, const RawInput& input, std::vector<AddressedEvent>& out);
    /// The dwell timer: a hover dwell once the pointer has rested long enough on a control.
    void tick(double now_ms, std::vector<AddressedEvent>& out);
    /// Abandons any gesture: a drag ends with no target; a press is dropped without a release.
    void cancel(std::vector<AddressedEvent>& out);
    /// Changes the hovered control (leave for the old one, enter for the new one) and restarts
    /// the dwell countdown; nothing happens when `control` is already hovered.
    void set_hover(std::optional<ControlId> control, double now_ms, std::vector<AddressedEvent>& out);
    /// Replaces the shown pages (one per page group). A hovered control or key target that is
    /// no longer shown is forgotten, without a hover leave.
    void set_shown_pages(const Layout& layout, std::span<const uint16_t> pages);

    const GestureSettings& settings() const noexcept { return settings_; }
    std::span<const uint16_t> shown_pages() const noexcept { return shown_pages_; }
    std::optional<ControlId> hovered() const noexcept { return hovered_; }
    /// The control keys go to: the control last pressed.
    std::optional<ControlId> key_target() const noexcept { return key_target_; }
    /// The control that owns the current press or drag, if any.
    std::optional<ControlId> gesture_control() const noexcept;
    /// True while a drag is under way.
    bool dragging() const noexcept { return std::holds_alternative<Dragging>(state_); }
    /// True when no press or drag is under way.
    bool idle() const noexcept { return std::holds_alternative<Idle>(state_); }

private:
    struct Idle {};
    /// A press that never becomes a drag or click: another button, or a press on no control.
    struct Pressed {
        PointerButton button;
        std::optional<ControlId> control;
    };
    /// A primary press on a control, not yet moved beyond the threshold.
    struct Armed {
        ControlId control;
        Point press_position;
        double press_ms = 0.0;
    };
    struct Dragging {
        ControlId control;
        Point last_position;
    };
    using State = std::variant<Idle, Pressed, Armed, Dragging>;

    struct LastClick {
        double time_ms = 0.0;
        ControlId control;
        uint8_t count = 0;
    };

    std::optional<ControlId> control_at(const Layout& layout, Point p) const noexcept;
    void pointer_down(const Layout& layout, const raw::PointerDown& e, double t, std::vector<AddressedEvent>& out);
    void pointer_up(const Layout& layout, const raw::PointerUp& e, double t, std::vector<AddressedEvent>& out);
    void pointer_move(const Layout& layout, const raw::PointerMove& e, double t, std::vector<AddressedEvent>& out);
    void finish(const Layout& layout, Point release_position, double t, std::vector<AddressedEvent>& out);

    GestureSettings settings_;
    State state_ = Idle{};
    std::optional<ControlId> hovered_;
    bool dwell_armed_ = false;
    double dwell_start_ms_ = 0.0;
    std::optional<LastClick> last_click_;
    std::optional<ControlId> key_target_;
    std::vector<uint16_t> shown_pages_;
};

}  // namespace tapestrel
