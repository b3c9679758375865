/*
 * Turns raw input into events addressed to single controls, appended to `out` in the order they
 * happen. `handle` passes each input kind to its branch, and the pointer branches drive one state:
 * idle, pressed, armed or dragging. A gesture belongs to the control it began on until the
 * release, wherever the pointer goes, and every completed release passes through `finish`, which
 * returns to idle and then settles the hover. Hover, the dwell countdown, the key target and the
 * last click live beside that state and outlast a gesture. Dwell events come only from `tick`, so
 * it must be called regularly with times from the same clock as the input.
 */
#include "ui/gestures.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "base/fatal.h"
#include "ui/overloaded.h"

namespace tapestrel {

namespace {

/// Same button; for buttons beyond the first three, also the same button number.
bool same_button(PointerButton a, PointerButton b) noexcept {
    return a.button == b.button && (a.button != Button::Other || a.number == b.number);
}

// Prints the held modifiers inside brackets, such as "[shift command]", or "[]" when none is held.
std::ostream& operator<<(std::ostream& os, Modifiers m) {
    os << '[';
    const char* sep = "";
    for (const auto& [on, name] : {std::pair{m.shift, "shift"}, std::pair{m.alt, "alt"},
                                   std::pair{m.control, "control"}, std::pair{m.command, "command"}}) {
        if (!on) continue;
        os << sep << name;
        sep = " ";
    }
    return os << ']';
}

std::ostream& operator<<(std::ostream& os, Point p) { return os << '(' << p.x << ", " << p.y << ')'; }

std::ostream& operator<<(std::ostream& os, PointerButton b) {
    switch (b.button) {
        case Button::Primary: return os << "primary";
        case Button::Secondary: return os << "secondary";
        case Button::Middle: return os << "middle";
        case Button::Other: return os << "button " << b.number;
    }
    // Reached only by a value outside the enumerators.
    return os << "button ?";
}

}  // namespace

// One line of text per event. The click count is widened to int because a uint8_t would be
// streamed as a character. A new alternative of ControlEvent needs a branch here, or the visit
// does not compile.
std::ostream& operator<<(std::ostream& os, const ControlEvent& e) {
    std::visit(Overloaded{
                   [&](const gesture::DropFiles& d) { os << "drop of " << d.paths.size() << " files"; },
                   [&](const gesture::DropIds& d) { os << "drop of " << d.ids.size() << " identifiers"; },
                   [&](const gesture::Press& p) { os << "press " << p.button << ' ' << p.modifiers << " at " << p.position; },
                   [&](const gesture::Release& r) {
                       os << "release " << r.button << ' ' << r.modifiers << " at " << r.position;
                   },
                   [&](const gesture::Click& c) { os << "click " << c.modifiers << " count " << int{c.count}; },
                   [&](const gesture::DragStart& d) { os << "drag start " << d.modifiers << " from " << d.press_position; },
                   [&](const gesture::Drag& d) {
                       // The delta is copied into a Point to reuse the Point printer above.
                       os << "drag " << d.modifiers << " by " << Point{d.delta.x, d.delta.y} << " to " << d.position;
                   },
                   [&](const gesture::DragEnd& d) {
                       os << "drag end on ";
                       if (d.target)
                           os << *d.target;
                       else
                           os << "nothing";
                   },
                   [&](const gesture::Wheel& w) {
                       os << "wheel " << w.modifiers << " by " << Point{w.delta_lines.x, w.delta_lines.y};
                   },
                   [&](const gesture::HoverEnter&) { os << "hover enter"; },
                   [&](const gesture::HoverMove& h) { os << "hover move to " << h.position; },
                   [&](const gesture::HoverLeave&) { os << "hover leave"; },
                   [&](const gesture::HoverDwell&) { os << "hover dwell"; },
                   [&](const gesture::KeyChange& k) {
                       os << "key " << k.key << ' ' << k.modifiers << (k.pressed ? " down" : " up");
                   },
               },
               e);
    return os;
}

std::ostream& operator<<(std::ostream& os, const AddressedEvent& e) { return os << e.control << ": " << e.event; }

// None does not mean idle: a press that began on no control also gives none, so ask `idle()` for
// that.
std::optional<ControlId> GestureRecognizer::gesture_control() const noexcept {
    return std::visit(Overloaded{
                          [](const Idle&) -> std::optional<ControlId> { return std::nullopt; },
                          [](const Pressed& p) -> std::optional<ControlId> { return p.control; },
                          [](const Armed& a) -> std::optional<ControlId> { return a.control; },
                          [](const Dragging& d) -> std::optional<ControlId> { return d.control; },
                      },
                      state_);
}

std::optional<ControlId> GestureRecognizer::control_at(const Layout& layout, Point p) const noexcept {
    return layout.hit_test_shown(shown_pages_, p.x, p.y);
}

// Each branch may append nothing, one event or several. Wheel and drop go to the control under the
// pointer at that moment, keys to the last pressed control, and none of these three changes the
// gesture state.
void GestureRecognizer::handle(const Layout& layout, const RawInput& input, std::vector<AddressedEvent>& out) {
    const double t = input.time_ms;
    std::visit(Overloaded{
                   [&](const raw::PointerDown& e) { pointer_down(layout, e, t, out); },
                   [&](const raw::PointerUp& e) { pointer_up(layout, e, t, out); },
                   [&](const raw::PointerMove& e) { pointer_move(layout, e, t, out); },
                   [&](const raw::PointerLeave&) {
                       // While a button is held the leave is ignored, so the hovered control stays
                       // as it was and `finish` settles it at the release.
                       if (!idle() || !hovered_) return;
                       out.push_back({*hovered_, gesture::HoverLeave{}});
                       hovered_.reset();
                       dwell_armed_ = false;
                       dwell_start_ms_ = t;
                   },
                   [&](const raw::Wheel& e) {
                       if (auto c = control_at(layout, e.position))
                           out.push_back({*c, gesture::Wheel{e.modifiers, e.delta_lines}});
                   },
                   [&](const raw::KeyChange& e) {
                       // Without a key target the key is dropped.
                       if (key_target_) out.push_back({*key_target_, gesture::KeyChange{e.key, e.modifiers, e.pressed}});
                   },
                   [&](const raw::FocusLost&) {
                       // Only a drag reports its end here. A plain or armed press vanishes without
                       // a release event, and the hovered control is kept.
                       key_target_.reset();
                       if (const auto* d = std::get_if<Dragging>(&state_))
                           out.push_back({d->control, gesture::DragEnd{std::nullopt}});
                       // Comes after the drag's event because `d` points into `state_`, and this
                       // assignment destroys what it points to.
                       state_ = Idle{};
                   },
                   [&](const raw::Drop& e) {
                       const auto c = control_at(layout, e.position);
                       if (!c) return;
                       // The payload is asked for paths first, then for identifiers; one that
                       // holds neither causes no event.
                       if (const auto* paths = e.payload.file_paths())
                           out.push_back({*c, gesture::DropFiles{*paths}});
                       else if (const auto* ids = e.payload.ids())
                           out.push_back({*c, gesture::DropIds{*ids}});
                   },
               },
               input.kind);
}

void GestureRecognizer::pointer_down(const Layout& layout, const raw::PointerDown& e, double t,
                                     std::vector<AddressedEvent>& out) {
    if (!idle()) return;  // a second button during a gesture does nothing
    // Holding a button still must not raise a dwell. The countdown starts again with a hover
    // change or a movement after the release.
    dwell_armed_ = false;
    const auto c = control_at(layout, e.position);
    if (!c) {
        // A press beside all controls takes the keys away from the last one. The controlless
        // Pressed state still counts as a gesture, so moving over controls with the button down
        // causes no hover events.
        key_target_.reset();
        state_ = Pressed{e.button, std::nullopt};
        return;
    }
    // Any button moves the key target, but only the primary one arms a click or drag.
    key_target_ = c;
    out.push_back({*c, gesture::Press{e.modifiers, e.position, e.button}});
    if (e.button.button == Button::Primary)
        state_ = Armed{*c, e.position, t};
    else
        state_ = Pressed{e.button, c};
}

void GestureRecognizer::pointer_up(const Layout& layout, const raw::PointerUp& e, double t,
                                   std::vector<AddressedEvent>& out) {
    const gesture::Release release{e.modifiers, e.position, e.button};
    if (const auto* p = std::get_if<Pressed>(&state_)) {
        // Only the button that began the press can end it; the release of another leaves the state
        // alone.
        if (!same_button(p->button, e.button)) return;
        if (p->control) out.push_back({*p->control, release});
        finish(layout, e.position, t, out);
        return;
    }
    // Armed and Dragging are entered only through the primary button, so other releases cannot end
    // them.
    if (e.button.button != Button::Primary) return;
    if (const auto* a = std::get_if<Armed>(&state_)) {
        // Copied out because `finish` replaces the state that `a` points into.
        const ControlId c = a->control;
        out.push_back({c, release});
        uint8_t count = 1;
        // The gap runs from the previous release to this press, not from release to release, so a
        // long hold does not break the chain. With the default 400 ms and a click released at
        // 1000, a press at 1400 on the same control gives count 2, while one at 1401 starts again
        // at 1. The count stops at 255 instead of wrapping to 0.
        if (last_click_ && last_click_->control == c && a->press_ms - last_click_->time_ms <= settings_.double_click_ms)
            count = last_click_->count == 255 ? 255 : static_cast<uint8_t>(last_click_->count + 1);
        last_click_ = LastClick{t, c, count};
        out.push_back({c, gesture::Click{e.modifiers, count}});
        finish(layout, e.position, t, out);
        return;
    }
    if (const auto* d = std::get_if<Dragging>(&state_)) {
        const ControlId c = d->control;
        // The control sees the release first, then the drag end. The target comes from the release
        // position and can be the dragged control itself, another control or none.
        out.push_back({c, release});
        out.push_back({c, gesture::DragEnd{control_at(layout, e.position)}});
        // A drag breaks the click chain, so the next click counts as 1.
        last_click_.reset();
        finish(layout, e.position, t, out);
    }
}

void GestureRecognizer::pointer_move(const Layout& layout, const raw::PointerMove& e, double t,
                                     std::vector<AddressedEvent>& out) {
    if (const auto* a = std::get_if<Armed>(&state_)) {
        const Vec2 d{e.position.x - a->press_position.x, e.position.y - a->press_position.y};
        // The distance must exceed the threshold. With the default 3, a press at (10, 10) moved to
        // (13, 10) stays armed; at (14, 10) it becomes a drag. A NaN distance also stays armed,
        // since the comparison is negated.
        if (!(d.length() > settings_.drag_threshold)) return;
        const ControlId c = a->control;
        out.push_back({c, gesture::DragStart{e.modifiers, a->press_position}});
        // The first delta covers the whole way from the press, so the movement spent below the
        // threshold is not lost: (4, 0) in the example above. Later deltas run from
        // `last_position`, so together they add up to the full displacement.
        out.push_back({c, gesture::Drag{e.modifiers, d, e.position}});
        state_ = Dragging{c, e.position};
        return;
    }
    if (auto* d = std::get_if<Dragging>(&state_)) {
        const Vec2 delta{e.position.x - d->last_position.x, e.position.y - d->last_position.y};
        out.push_back({d->control, gesture::Drag{e.modifiers, delta, e.position}});
        d->last_position = e.position;
        return;
    }
    if (!idle()) return;  // pressed: the pointer's wanderings mean nothing until the release
    // The hover changes before the move is reported, so a newly entered control gets its enter
    // before its first move.
    set_hover(control_at(layout, e.position), t, out);
    if (hovered_) {
        out.push_back({*hovered_, gesture::HoverMove{e.position}});
        // The dwell counts from the last movement over the control.
        dwell_armed_ = true;
        dwell_start_ms_ = t;
    }
}

// Call it after the release events are appended: it may add a leave and an enter, which must
// follow them. Pointers into `state_` are invalid afterwards.
void GestureRecognizer::finish(const Layout& layout, Point release_position, double t,
                               std::vector<AddressedEvent>& out) {
    state_ = Idle{};
    // Still over the pressed control: the hover stays and the dwell waits for a movement.
    set_hover(control_at(layout, release_position), t, out);
}

// Fires once per rest. With the default 500 ms and the last movement at 1000, a tick at 1499 does
// nothing and one at 1500 sends the dwell; disarming keeps later ticks quiet until the pointer
// moves or the hover changes.
void GestureRecognizer::tick(double now_ms, std::vector<AddressedEvent>& out) {
    if (!dwell_armed_ || !hovered_ || !idle()) return;
    if (now_ms - dwell_start_ms_ < settings_.dwell_ms) return;
    dwell_armed_ = false;
    out.push_back({*hovered_, gesture::HoverDwell{}});
}

// The hovered control, key target and click chain are kept.
void GestureRecognizer::cancel(std::vector<AddressedEvent>& out) {
    if (const auto* d = std::get_if<Dragging>(&state_)) out.push_back({d->control, gesture::DragEnd{std::nullopt}});
    state_ = Idle{};
}

// The leave is sent before the enter, and entering already starts the countdown, even if no
// movement follows.
void GestureRecognizer::set_hover(std::optional<ControlId> control, double now_ms, std::vector<AddressedEvent>& out) {
    if (control && hovered_ == control) return;
    if (hovered_) out.push_back({*hovered_, gesture::HoverLeave{}});
    if (control) out.push_back({*control, gesture::HoverEnter{}});
    hovered_ = control;
    dwell_armed_ = control.has_value();
    dwell_start_ms_ = now_ms;
}

// The stored controls are used as indices into `layout.controls`, so this must be the layout they
// were found in; an index out of range is fatal. The gesture state is not touched, so a drag keeps
// its control even when the new pages hide it.
void GestureRecognizer::set_shown_pages(const Layout& layout, std::span<const uint16_t> pages) {
    shown_pages_.assign(pages.begin(), pages.end());
    const auto shown = [&](ControlId id) {
        if (id.value >= layout.controls.size()) fatal("the recogniser's control is not in the layout");
        return layout.controls[id.value].is_shown(shown_pages_);
    };
    if (hovered_ && !shown(*hovered_)) {
        hovered_.reset();
        dwell_armed_ = false;
    }
    if (key_target_ && !shown(*key_target_)) key_target_.reset();
}

}  // namespace tapestrel
