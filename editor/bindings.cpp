/*
 * Turns pointer and wheel events on editor controls into parameter edits or requests, and turns
 * model values into the widget states to be drawn. For each binding, attach checks the control
 * against the parameter table, answers an error text or nothing, and keeps what later calls need,
 * such as step counts, geometry and control ids, so it has to succeed before events arrive. Value
 * changes go through Edit as begin, set and end on one parameter; a drag holds that gesture open
 * across several events, while wheel notches and jumping clicks open and close it at once. Drawing
 * reads the model, not the drag state.
 */
#include "editor/bindings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include "base/fatal.h"
#include "base/quote.h"

namespace tapestrel {

namespace {

using namespace gesture;

// Null when the event holds another alternative, so handlers can test and unpack in one condition.
template <class T>
const T* as(const ControlEvent& event) noexcept {
    return std::get_if<T>(&event);
}

float sign(float s) noexcept { return s > 0.f ? 1.f : (s < 0.f ? -1.f : 0.f); }

/// The vertical wheel steps of an event, positive when scrolling up; none for a step of zero or
/// one that is not a number.
std::optional<float> wheel_steps(const Wheel& w) noexcept {
    // NaN has to go here: sign() would turn it into 0, but the continuous path multiplies by it
    // and would pass NaN on as a position.
    const float s = w.delta_lines.y;
    if (s == 0.f || std::isnan(s)) return std::nullopt;
    return s;
}

/// A click that resets: a double (or later) click, or any click with command.
bool resets(const Click& c) noexcept { return c.count > 1 || c.modifiers.command; }

/// Runs `change` as one undo step on `param`: begin, change, end. A change made while a gesture
/// is already open on the parameter (a wheel notch during a drag) joins that gesture instead of
/// closing it.
template <class Change>
void one_step(Edit& edit, uint32_t param, Change&& change) {
    // Calling end here would close the drag's gesture early, and the rest of that drag would then
    // set values outside any gesture.
    if (edit.model().gesture(param)) {
        change();
        return;
    }
    edit.begin(param);
    change();
    edit.end(param);
}

void step_to(Edit& edit, uint32_t param, float value) {
    one_step(edit, param, [&] { edit.set(param, value); });
}

void step_to_normalized(Edit& edit, uint32_t param, float position) {
    one_step(edit, param, [&] { edit.set_normalized(param, position); });
}

/// A wheel notch on a knob or fader: a fraction of the range on a continuous parameter, one
/// label on a stepped one.
void wheel_knob(Edit& edit, uint32_t param, const Wheel& w, uint16_t steps, float fine, float wheel_step) {
    const auto s = wheel_steps(w);
    if (!s) return;
    // Fewer than two steps covers a continuous parameter (0) and a single label, which has no
    // neighbour to step to. With the default wheel step of 0.01, a two-line scroll moves 0.02 of
    // the range, or 0.002 with shift.
    if (steps < 2) {
        const float factor = w.modifiers.shift ? fine : 1.f;
        step_to_normalized(edit, param, edit.get_normalized(param) + factor * *s * wheel_step);
    } else {
        // Steps are made on the plain value, where neighbouring labels are 1 apart. Only the
        // direction counts: a three-line scroll still moves one label, and shift has no effect.
        step_to(edit, param, edit.model().value(param) + sign(*s));
    }
}

/// Label count of a stepped parameter as a number of positions (at most 65535); 0 otherwise.
uint16_t steps_of(const ParamSpec& spec) noexcept {
    if (spec.kind.tag != KindTag::Stepped) return 0;
    // The limit is applied before the cast because a plain cast would wrap: 70000 labels would
    // become 4464.
    return static_cast<uint16_t>(std::min<size_t>(spec.kind.labels.size(), std::numeric_limits<uint16_t>::max()));
}

std::string num(uint64_t n) { return std::to_string(n); }

/// The checks of a knob or fader: the parameter exists, the control is of `tag`, and the
/// parameter is not a toggle.
std::optional<std::string> attach_sweep(std::string_view binding, ControlTag tag, const Control& control,
                                        std::span<const ParamSpec> specs, uint32_t param, uint16_t& steps) {
    // The row is checked first because the later checks and messages read its name and kind. The
    // first failure is the one reported, and `steps` is written only when all checks pass.
    const SpecCheck row = spec_of(specs, param);
    if (!row.spec) return row.error;
    if (auto e = control_is(binding, control, ControlKind::of(tag))) return e;
    if (row.spec->kind.tag == KindTag::Toggle) {
        std::string text = "uses ";
        text.append(binding).append(" on param ").append(plain_quoted(row.spec->name));
        text.append(", which is discrete (a toggle). ").append(binding);
        text.append(" needs a continuous param; use a selector, toggle or radio control for discrete ones");
        return text;
    }
    steps = steps_of(*row.spec);
    return std::nullopt;
}

/// "is a <kind> but is bound with <rest>. Use the <kind>'s own binding".
std::string wrong_kind(const Control& control, std::string_view rest) {
    const std::string_view kind = control.kind.keyword();
    std::string text = "is a ";
    text.append(kind).append(" but is bound with ").append(rest);
    text.append(". Use the ").append(kind).append("'s own binding");
    return text;
}

WidgetState shown(float value, float origin, uint16_t steps) noexcept {
    WidgetState s;
    s.value = value;
    s.origin = origin;
    s.steps = steps;
    return s;
}

}  // namespace

// ---- RelativeDrag ----

void RelativeDrag::start(Edit& edit, uint32_t param) {
    // The gesture is opened before the first set, and `on` records that an end is owed for it.
    edit.begin(param);
    position = edit.get_normalized(param);
    on = true;
}

void RelativeDrag::move(Edit& edit, uint32_t param, float delta) {
    // A NaN delta would stick: position would become NaN and every later sum in this drag with it.
    if (!on || std::isnan(delta)) return;
    // Moves add up in the drag's own position, not in a value read back from the parameter, so
    // small moves aren't lost if the model holds a coarser value. The clamp forgets overshoot:
    // 0.95 plus 0.2 stops at 1, and a following -0.1 gives 0.9 straight away.
    position = std::clamp(position + delta, 0.f, 1.f);
    edit.set_normalized(param, position);
}

void RelativeDrag::finish(Edit& edit, uint32_t param) {
    // Without this check a drag end with no matching start would call end for a gesture this drag
    // never opened.
    if (!on) return;
    on = false;
    edit.end(param);
}

// ---- ParamKnob ----

void ParamKnob::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (const auto* c = as<Click>(event)) {
        if (resets(*c)) edit.reset(param_);
    } else if (as<DragStart>(event)) {
        drag_.start(edit, param_);
    } else if (const auto* d = as<Drag>(event)) {
        // The delta is added to what earlier events left, so it has to be the travel since the
        // previous drag event, not since the start. With the default span of 200, 50 pixels up (dy
        // of -50) adds 0.25, or 0.025 with shift. Shift is read per event, so pressing it halfway
        // slows only the moves that follow.
        drag_.move(edit, param_, -d->delta.y / span_px_ * (d->modifiers.shift ? fine_ : 1.f));
    } else if (as<DragEnd>(event)) {
        drag_.finish(edit, param_);
    } else if (const auto* w = as<Wheel>(event)) {
        wheel_knob(edit, param_, *w, steps_, fine_, wheel_step_);
    }
}

WidgetState ParamKnob::display(const Model& model) const {
    const ParamSpec& spec = model.spec(param_);
    // A bipolar taper on a continuous parameter is drawn from the middle of the range; stepped
    // ones start at 0 whatever their taper. This relies on steps_ as set by attach.
    const bool bipolar = steps_ == 0 && spec.taper.tag == TaperTag::Bipolar;
    return shown(spec.normalize(model.value(param_)), bipolar ? 0.5f : 0.f, steps_);
}

std::optional<std::string> ParamKnob::attach(const Control& control, std::span<const ParamSpec> specs,
                                             const Layout&) {
    return attach_sweep("ParamKnob", ControlTag::Knob, control, specs, param_, steps_);
}

// ---- SlideGesture ----

bool SlideGesture::handle(const ControlEvent& event, Edit& edit, uint32_t param, bool reset, float fine) {
    // Clicks use up the jump that a press left; the owner's press handler decides whether there is
    // one. A resetting click drops the jump, so that it can't be applied by a later click.
    if (as<Click>(event)) {
        if (reset) {
            jump.reset();
            edit.reset(param);
        } else if (jump) {
            // Taking the value out clears it, so one press gives at most one jump. A click with no
            // jump pending, such as one on a fader's cap, changes nothing.
            const float to = *std::exchange(jump, std::nullopt);
            step_to_normalized(edit, param, to);
        }
    } else if (as<DragStart>(event)) {
        // Once the pointer drags, the press no longer means "go there": the jump is dropped and
        // the drag starts from the current value.
        jump.reset();
        drag.start(edit, param);
    } else if (const auto* d = as<Drag>(event)) {
        // The cap covers part of the height, so its centre travels only the rest: a height of 120
        // with a cap of 20 leaves 100 pixels, and 25 pixels up adds 0.25. The floor of 1 keeps the
        // division valid when the cap is as tall as the control.
        const float travel = std::max(geometry.rect.h - geometry.cap, 1.f);
        drag.move(edit, param, -d->delta.y / travel * (d->modifiers.shift ? fine : 1.f));
    } else if (as<DragEnd>(event)) {
        drag.finish(edit, param);
    } else {
        return false;
    }
    return true;
}

// ---- ParamFader ----

void ParamFader::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (const auto* p = as<Press>(event)) {
        // Other buttons leave without touching a pending jump.
        if (p->button.button != Button::Primary) return;
        // The cap is placed from the parameter's current value at the moment of the press.
        // Pressing on it clears the jump, so a click there doesn't nudge the value to the pointer;
        // pressing beside it only stores the target, because a drag may still follow.
        const Rect cap = slide_.geometry.cap_rect(edit.get_normalized(param_));
        if (cap.contains(p->position.x, p->position.y))
            slide_.jump.reset();
        else
            slide_.jump = slide_.geometry.value_at(p->position.y);
    } else if (const auto* w = as<Wheel>(event)) {
        wheel_knob(edit, param_, *w, steps_, fine_, wheel_step_);
    } else {
        // `c` is null for drag events, which makes the reset flag false; handle() looks at that
        // flag for clicks only.
        const auto* c = as<Click>(event);
        slide_.handle(event, edit, param_, c && resets(*c), fine_);
    }
}

WidgetState ParamFader::display(const Model& model) const {
    // The step count goes out as 0 even for a stepped parameter; steps_ serves the wheel alone
    // here.
    return shown(model.spec(param_).normalize(model.value(param_)), 0.f, 0);
}

std::optional<std::string> ParamFader::attach(const Control& control, std::span<const ParamSpec> specs,
                                              const Layout&) {
    if (auto e = attach_sweep("ParamFader", ControlTag::Fader, control, specs, param_, steps_)) return e;
    // The geometry comes from the control's rectangle and is used by presses and drags, so a
    // control whose rectangle changes needs attaching again.
    slide_.geometry = FaderGeometry::of(control.rect);
    return std::nullopt;
}

// ---- ParamSelector ----

void ParamSelector::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (const auto* p = as<Press>(event)) {
        // Unlike the fader there is no test for the cap: every primary press stores a jump to the
        // position under the pointer.
        if (p->button.button == Button::Primary) slide_.jump = slide_.geometry.value_at(p->position.y);
    } else if (const auto* w = as<Wheel>(event)) {
        const auto s = wheel_steps(*w);
        if (!s || steps_ < 2) return;
        // N labels are spread over N - 1 equal intervals, so with five labels one notch moves
        // 0.25. The check above keeps the divisor from being 0 with a single label.
        step_to_normalized(edit, param_, edit.get_normalized(param_) + sign(*s) / static_cast<float>(steps_ - 1));
    } else {
        // Only command resets: each click of a double click applies its own jump. No fine drags.
        const auto* c = as<Click>(event);
        // `c` is null for drags. The factor of 1 makes shift do nothing, and a click count above
        // one isn't treated as a reset.
        slide_.handle(event, edit, param_, c && c->modifiers.command, 1.f);
    }
}

WidgetState ParamSelector::display(const Model& model) const {
    return shown(model.spec(param_).normalize(model.value(param_)), 0.f, steps_);
}

std::optional<std::string> ParamSelector::attach(const Control& control, std::span<const ParamSpec> specs,
                                                 const Layout&) {
    const SpecCheck row = spec_of(specs, param_);
    if (!row.spec) return row.error;
    const bool toggle_control = control.kind.tag == ControlTag::Toggle;
    // A toggle control is accepted as well as a selector, so control_is runs only for the rest and
    // words the error for a selector.
    if (!toggle_control)
        if (auto e = control_is("ParamSelector", control, ControlKind::of(ControlTag::Selector))) return e;
    const ParamSpec& spec = *row.spec;
    if (spec.kind.tag != KindTag::Stepped)
        return "uses ParamSelector on param " + plain_quoted(spec.name) +
               ", which is not stepped. Make it ParamSpec::stepped(..), or use a fader for a continuous param";
    const size_t labels = spec.kind.labels.size();
    // Only a toggle's skin is compared, and only if it has one. The label count used here is the
    // full one, before steps_of limits it.
    if (toggle_control && control.skin && control.skin->frames.size() != labels)
        return "is a toggle with skin " + plain_quoted(control.skin->id) + " of " + num(control.skin->frames.size()) +
               " frames, but param " + plain_quoted(spec.name) + " has " + num(labels) +
               " positions. Give the skin one frame per position, foot first (down, middle, up)";
    steps_ = steps_of(spec);
    slide_.geometry = FaderGeometry::of(control.rect);
    return std::nullopt;
}

// ---- ParamToggle ----

void ParamToggle::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (!as<Click>(event)) return;
    // Rounding first makes the flip land on exactly 0 or 1: 0 gives 1, 1 gives 0, and a value of
    // 0.5 counts as on and gives 0. A double click flips twice and ends where it began; there is
    // no reset.
    step_to_normalized(edit, param_, 1.f - std::round(edit.get_normalized(param_)));
}

WidgetState ParamToggle::display(const Model& model) const {
    return shown(model.spec(param_).normalize(model.value(param_)), 0.f, 2);
}

std::optional<std::string> ParamToggle::attach(const Control& control, std::span<const ParamSpec> specs,
                                               const Layout&) {
    const SpecCheck row = spec_of(specs, param_);
    if (!row.spec) return row.error;
    if (control.kind.tag != ControlTag::Toggle && control.kind.tag != ControlTag::Button)
        return wrong_kind(control, "ParamToggle, which drives toggles and buttons");
    // This comes before the parameter's kind is checked, so a three-frame switch on a stepped
    // parameter is pointed to ParamSelector instead of being told to turn the parameter into a
    // toggle.
    if (control.skin && control.skin->frames.size() != 2) {
        const std::string frames = num(control.skin->frames.size());
        return "has skin " + plain_quoted(control.skin->id) + " of " + frames + " frames, a " + frames +
               "-way switch, but is bound with ParamToggle, which flips between two. Bind it with ParamSelector to a "
               "stepped param";
    }
    if (row.spec->kind.tag != KindTag::Toggle)
        return "uses ParamToggle on param " + plain_quoted(row.spec->name) +
               ", which is not a toggle. Make it ParamSpec::toggle(..)";
    return std::nullopt;
}

// ---- ParamRadio ----

void ParamRadio::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (!as<Click>(event)) return;
    const auto k = static_cast<float>(position_);
    // A click on the button already selected is ignored, so it adds no undo step. Comparing floats
    // with == works because a 16-bit position converts to float exactly; a value between two
    // positions matches no button.
    if (edit.model().value(param_) != k) step_to(edit, param_, k);
}

WidgetState ParamRadio::display(const Model& model) const {
    return shown(model.value(param_) == static_cast<float>(position_) ? 1.f : 0.f, 0.f, 2);
}

std::optional<std::string> ParamRadio::attach(const Control& control, std::span<const ParamSpec> specs,
                                              const Layout& layout) {
    const SpecCheck row = spec_of(specs, param_);
    if (!row.spec) return row.error;
    // The control's kind is settled before its group and number are read below, since those
    // describe a radio button.
    if (control.kind.tag != ControlTag::Radio)
        return wrong_kind(control, "ParamRadio, which drives radio buttons (radio.<group>.<position>)");
    const ParamSpec& spec = *row.spec;
    if (spec.kind.tag != KindTag::Stepped)
        return "uses ParamRadio on param " + plain_quoted(spec.name) +
               ", which is not stepped. Make it ParamSpec::stepped(..) with one label per button of group " +
               plain_quoted(control.kind.group);
    // Other buttons of the group are counted through the layout, so each button checks the whole
    // group against the labels, not just its own position.
    const size_t buttons = layout.radio_group(control.kind.group).size();
    if (spec.kind.labels.size() != buttons)
        return "is in radio group " + plain_quoted(control.kind.group) + ", which has " + num(buttons) +
               " buttons, but param " + plain_quoted(spec.name) + " has " + num(spec.kind.labels.size()) +
               " positions. Give the param one label per button";
    position_ = control.kind.number;
    return std::nullopt;
}

// ---- ParamDropDown ----

void ParamDropDown::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (const auto* c = as<Click>(event)) {
        // Reset goes straight to the parameter and works without attach, while the menu request
        // carries control_, which holds no real id until bound_ is set.
        if (c->modifiers.command)
            edit.reset(param_);
        else if (bound_)
            edit.request(request::Menu{control_, param_});
    } else if (const auto* w = as<Wheel>(event)) {
        const auto s = wheel_steps(*w);
        if (!s || steps_ < 2) return;
        // Up selects the choice listed above: the opposite of a knob.
        const float next = std::clamp(edit.model().value(param_) - sign(*s), 0.f, static_cast<float>(steps_ - 1));
        // Works on plain values, one apart per label. With five labels and value 2, scrolling up
        // gives 1 and scrolling down 3; the clamp to 0..4 stops at the ends of the list instead of
        // wrapping round.
        step_to(edit, param_, next);
    }
}

WidgetState ParamDropDown::display(const Model& model) const {
    return shown(model.spec(param_).normalize(model.value(param_)), 0.f, steps_);
}

std::optional<std::string> ParamDropDown::attach(const Control& control, std::span<const ParamSpec> specs,
                                                 const Layout&) {
    const SpecCheck row = spec_of(specs, param_);
    if (!row.spec) return row.error;
    if (auto e = control_is("ParamDropDown", control, ControlKind::of(ControlTag::Dropdown))) return e;
    if (row.spec->kind.tag != KindTag::Stepped)
        return "uses ParamDropDown on param " + plain_quoted(row.spec->name) +
               ", which is not stepped. Make it ParamSpec::stepped(..) with a label per choice";
    control_ = control.id;
    steps_ = steps_of(*row.spec);
    bound_ = true;
    return std::nullopt;
}

// ---- SyncedKnob ----

SyncedKnob::SyncedKnob(uint32_t free, uint32_t division, uint32_t sync, std::vector<float> lengths)
    : free_(free), division_(division), sync_(sync), lengths_(std::move(lengths)), order_(lengths_.size()) {
    // order_ is sized from the member lengths_, not from the parameter, which has been moved from
    // by then; this needs lengths_ to be declared before order_. For lengths {1, 0.25, 0.5} the
    // sorted order_ is {1, 2, 0}.
    std::iota(order_.begin(), order_.end(), 0u);
    // Shortest first under the total order of floats; equal lengths keep their index order.
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        // A plain < would break the sort's ordering rules if a length were NaN; strong_order
        // places every float, NaN included.
        return std::strong_order(lengths_[a], lengths_[b]) < 0;
    });
}

bool SyncedKnob::synced(const Model& model) const { return model.value(sync_) >= 0.5f; }

float SyncedKnob::division_at(float x) const noexcept {
    if (order_.empty()) return 0.f;
    // NaN is replaced before the clamp, since it would pass through the clamp and then be cast to
    // an index.
    x = std::isnan(x) ? 0.f : std::clamp(x, 0.f, 1.f);
    // Picks the nearest rank, then looks up which division holds it. With order_ {1, 2, 0} and x =
    // 0.6, 2 * 0.6 = 1.2 rounds to rank 1, which is division 2.
    const auto k = static_cast<size_t>(std::round(static_cast<float>(order_.size() - 1) * x));
    return static_cast<float>(order_[std::min(k, order_.size() - 1)]);
}

float SyncedKnob::position(float v) const noexcept {
    if (order_.empty()) return 0.f;
    const float last = static_cast<float>(order_.size() - 1);
    // The value is rounded and limited to a valid division index before the search; NaN counts as
    // division 0.
    const float r = std::isnan(v) ? 0.f : std::clamp(std::round(v), 0.f, last);
    const auto it = std::find(order_.begin(), order_.end(), static_cast<uint32_t>(r));
    if (it == order_.end()) return 0.f;
    // The reverse of division_at: with order_ {1, 2, 0}, division 0 has rank 2 and sits at 2 / 2 =
    // 1. The floor of 1 avoids 0 / 0 when there is a single division.
    return static_cast<float>(it - order_.begin()) / std::max(last, 1.f);
}

void SyncedKnob::set_division(Edit& edit, float v) const {
    // Many small drag moves fall on the same division, so this spares the parameter repeated sets
    // of the value it already has.
    if (v != edit.model().value(division_)) edit.set(division_, v);
}

void SyncedKnob::on_event(const ControlEvent& event, ControlEdit& edit) {
    // An open drag outranks the sync parameter. If sync changes while the button is down, the
    // remaining moves and the drag end still go to the parameter whose gesture was opened;
    // choosing by sync alone would leave that gesture open and send an end to the other one.
    if (free_.dragging() || !(synced_drag_ || synced(edit.model()))) {
        free_.on_event(event, edit);
        return;
    }
    if (const auto* c = as<Click>(event)) {
        if (resets(*c)) edit.reset(division_);
    } else if (as<DragStart>(event)) {
        edit.begin(division_);
        // The drag starts at the current division's rank, so the first small move doesn't jump.
        synced_position_ = position(edit.model().value(division_));
        synced_drag_ = true;
    } else if (const auto* d = as<Drag>(event)) {
        if (!synced_drag_ || std::isnan(d->delta.y)) return;
        // The free knob's span and fine factor; the gesture on the division stays open.
        const float delta = -d->delta.y / KNOB_DRAG_SPAN_PX * (d->modifiers.shift ? FINE_FACTOR : 1.f);
        // The fractional position is kept between events because division_at snaps to a rank:
        // reading it back from the parameter would discard each small move. With five divisions
        // ranks lie 0.25 apart, so without shift, starting from the shortest, the first change
        // comes after 25 pixels and the next ones every 50.
        synced_position_ = std::clamp(synced_position_ + delta, 0.f, 1.f);
        set_division(edit, division_at(synced_position_));
    } else if (as<DragEnd>(event)) {
        if (!synced_drag_) return;
        synced_drag_ = false;
        edit.end(division_);
    } else if (const auto* w = as<Wheel>(event)) {
        const auto s = wheel_steps(*w);
        if (!s) return;
        // One notch is one rank by length, not one step in the parameter's own order; with five
        // divisions that is 0.25. Going past an end is clamped in division_at.
        const float per_notch = 1.f / std::max(static_cast<float>(order_.size()) - 1.f, 1.f);
        const float to = division_at(position(edit.model().value(division_)) + sign(*s) * per_notch);
        one_step(edit, division_, [&] { set_division(edit, to); });
    }
}

WidgetState SyncedKnob::display(const Model& model) const {
    if (!synced(model)) return free_.display(model);
    // The division's place by length is shown, matching what a drag or notch moves through.
    return shown(position(model.value(division_)), 0.f, 0);
}

std::optional<std::string> SyncedKnob::describe(const Model& model) const {
    if (!synced(model)) return std::nullopt;
    const ParamSpec& spec = model.spec(division_);
    std::string text(spec.name);
    return text.append("  ").append(spec.format(model.value(division_)));
}

std::optional<std::string> SyncedKnob::attach(const Control& control, std::span<const ParamSpec> specs,
                                              const Layout& layout) {
    const SpecCheck row = spec_of(specs, division_);
    if (!row.spec) return row.error;
    const ParamSpec& spec = *row.spec;
    // A toggle counts as discrete too and has two positions, though it isn't counted through
    // labels below.
    if (lengths_.empty() || !spec.is_discrete())
        return "is bound with SyncedKnob over " + std::string(spec.name) +
               ", which must be a stepped param with at least one division, given one length each";
    const size_t positions = spec.kind.tag == KindTag::Toggle ? 2 : spec.kind.labels.size();
    if (positions != lengths_.size())
        return "is bound with SyncedKnob over " + std::string(spec.name) + ", which has " + num(positions) +
               " positions but " + num(lengths_.size()) + " lengths were given. Give one length per division";
    // The inner knob runs its own checks on the control and the free parameter and stores its step
    // count, which its wheel and display code depend on. Its errors name ParamKnob.
    if (auto e = free_.attach(control, specs, layout)) return e;
    // The sync parameter is read on every event and frame: make a wrong index an error here
    // rather than a failure later.
    const SpecCheck sync = spec_of(specs, sync_);
    if (!sync.spec) return sync.error;
    return std::nullopt;
}

// ---- TabButton ----

void TabButton::on_event(const ControlEvent& event, ControlEdit& edit) {
    // The press, not the click, switches the page.
    if (as<Press>(event) && bound_) edit.request(request::ShowPage{control_});
}

WidgetState TabButton::display(const Model& model) const {
    // The lamp is read without a range check here; attach has already refused an index outside the
    // table.
    return shown(lamp_ && model.value(*lamp_) >= 0.5f ? 1.f : 0.f, 0.f, 0);
}

std::vector<uint32_t> TabButton::params() const {
    // Without a lamp the tab depends on no parameter, so the list is empty.
    if (lamp_) return {*lamp_};
    return {};
}

std::optional<std::string> TabButton::attach(const Control& control, std::span<const ParamSpec> specs,
                                             const Layout&) {
    if (control.kind.tag != ControlTag::Tab) return wrong_kind(control, "TabButton, which drives tabs");
    if (lamp_) {
        const SpecCheck row = spec_of(specs, *lamp_);
        if (!row.spec) return row.error;
    }
    // Kept for the page request; bound_ stays false after a failed attach, so a press then does
    // nothing.
    control_ = control.id;
    bound_ = true;
    return std::nullopt;
}

// ---- PanelButton ----

void PanelButton::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (as<Click>(event) && bound_) edit.request(request::Panel{control_});
}

WidgetState PanelButton::display(const Model& model) const {
    // Calling an empty std::function throws, so a button built without a lit test is simply shown
    // unlit.
    return shown(lit_ && lit_(model) ? 1.f : 0.f, 0.f, 0);
}

std::optional<std::string> PanelButton::attach(const Control& control, std::span<const ParamSpec> specs,
                                               const Layout&) {
    if (control.kind.tag != ControlTag::Button && control.kind.tag != ControlTag::Action) {
        std::string text = "is a ";
        return text.append(control.kind.keyword())
            .append(" but is bound with PanelButton, which opens a panel from a button or action. Make it "
                    "button.<name> or action.<name>");
    }
    // The lit test may read these parameters from the model, so a wrong index is reported at
    // attach instead of turning up while drawing.
    for (uint32_t p : params_) {
        const SpecCheck row = spec_of(specs, p);
        if (!row.spec) return row.error;
    }
    control_ = control.id;
    bound_ = true;
    return std::nullopt;
}

// ---- PresetButton ----

void PresetButton::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (const auto* p = as<Press>(event)) {
        // A field 40 wide gets edge zones of 10; from a width of 64 upwards they stay at 16.
        const float edge = std::min(0.25f * rect_.w, 16.f);
        const float x = p->position.x;
        // The zone is stored at the press and used by the click, so it is where the button went
        // down that counts, even if the pointer has moved since. In a field from 0 to 200, x below
        // 16 steps back, 184 and above steps forward, and the rest opens the browser.
        zone_ = x < rect_.x + edge ? -1 : (x >= rect_.x + rect_.w - edge ? 1 : 0);
    } else if (as<Click>(event) && bound_) {
        if (zone_ != 0)
            edit.request(request::PresetStep{zone_ > 0});
        else
            edit.request(request::Presets{control_});
    }
}

std::optional<std::string> PresetButton::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (auto e = control_is("PresetButton", control, ControlKind::of(ControlTag::Preset))) return e;
    control_ = control.id;
    rect_ = control.rect;
    bound_ = true;
    return std::nullopt;
}

// ---- PresetCommand ----

void PresetCommand::on_event(const ControlEvent& event, ControlEdit& edit) {
    if (!as<Click>(event) || !bound_) return;
    // Only Browse passes the control along; the others need nothing but the command itself. A new
    // enumerator needs a case here and one in describe().
    switch (command_) {
        case Command::Save: edit.request(request::PresetSave{}); break;
        case Command::SaveAs: edit.request(request::PresetSaveAs{}); break;
        case Command::Init: edit.request(request::PresetInit{}); break;
        case Command::Randomise: edit.request(request::PresetRandomise{}); break;
        case Command::Previous: edit.request(request::PresetStep{false}); break;
        case Command::Next: edit.request(request::PresetStep{true}); break;
        case Command::Browse: edit.request(request::Presets{control_}); break;
    }
}

std::optional<std::string> PresetCommand::describe(const Model&) const {
    switch (command_) {
        case Command::Save: return "Save preset";
        case Command::SaveAs: return "Save preset as\u2026";
        case Command::Init: return "Init: every control to its default";
        case Command::Randomise: return "Random: a new sound from scratch";
        case Command::Previous: return "Previous preset";
        case Command::Next: return "Next preset";
        case Command::Browse: return "Browse presets";
    }
    return std::nullopt;
}

std::optional<std::string> PresetCommand::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (auto e = control_is("PresetCommand", control, ControlKind::of(ControlTag::Action))) return e;
    control_ = control.id;
    bound_ = true;
    return std::nullopt;
}

// ---- LevelCommand ----

std::string signed_level_text(float value) {
    // Written as two negated comparisons because NaN fails both, which sends it down the same path
    // as zero.
    if (!(value > 0.f) && !(value < 0.f)) return "0";  // zero of either sign, and NaN
    std::string text = value > 0.f ? "+" : "\u2212";
    const float magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return text + "inf";
    // The fewest significant digits that read back to the same float, then written out in
    // fixed notation: 1e20 is "100000000000000000000", not the float's exact integer.
    char sci[32];
    // Without a precision, to_chars gives the shortest text that reads back to the same float,
    // with a point as separator in every locale. 32 characters are ample for a float in this form.
    const auto [end, ec] = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    if (ec != std::errc{}) return text + "?";
    const std::string_view written(sci, static_cast<size_t>(end - sci));  // "d.ddde+XX" or "de-XX"
    const size_t e = written.find('e');
    std::string digits(written.substr(0, e));
    if (digits.size() > 1) digits.erase(1, 1);  // drop the point
    // stoi accepts the leading sign, so "+01" gives 1 and "-02" gives -2.
    const int exponent = std::stoi(std::string(written.substr(e + 1)));
    const int count = static_cast<int>(digits.size());
    // The point belongs after digit exponent + 1. If the digits end at or before it, zeros fill
    // the gap: 20 is "2e+01", digits "2", exponent 1, so one zero is added.
    if (exponent >= count - 1) {
        text += digits;
        text.append(static_cast<size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        // The point falls inside the digits: 1.5 is "1.5e+00", digits "15", exponent 0, so it is
        // split after one digit.
        const auto whole = static_cast<size_t>(exponent + 1);
        text.append(digits, 0, whole).append(".").append(digits, whole);
    } else {
        // Below 1, the zeros after the point number one less than the exponent's size: 0.05 is
        // "5e-02", which gives one zero and then "5".
        text.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    }
    return text;
}

void LevelCommand::on_event(const ControlEvent& event, ControlEdit& edit) {
    // Nothing is measured or set here; the request carries the level source, the gain and the
    // target together.
    if (as<Click>(event) && bound_) edit.request(request::MatchLevel{meter_, param_, target_db_});
}

std::optional<std::string> LevelCommand::describe(const Model&) const {
    std::string text = label_ ? *label_ : "Level";
    return text.append(" so the loudest of the last few seconds peaks at ")
        .append(signed_level_text(target_db_))
        .append(" dB");
}

std::optional<std::string> LevelCommand::attach(const Control& control, std::span<const ParamSpec> specs,
                                                const Layout&) {
    if (auto e = control_is("LevelCommand", control, ControlKind::of(ControlTag::Action))) return e;
    if (param_ >= specs.size())
        return "sets param " + num(param_) + ", which isn't in the table. Give LevelCommand a param of this plugin's";
    const ParamSpec& spec = specs[param_];
    // The negated comparison also refuses a minimum that is NaN, which spec.min < 0 would let
    // through.
    if (spec.kind.tag != KindTag::Continuous || !(spec.min >= 0.f))
        return "sets " + std::string(spec.name) +
               ", which isn't a linear gain (continuous, from 0 up). Give LevelCommand a gain param";
    // A label given at construction wins. The name is filled in only after the checks pass, so
    // after a failed attach the tooltip still says "Level".
    if (!label_) label_ = std::string(spec.name);
    control_ = control.id;
    bound_ = true;
    return std::nullopt;
}

// ---- Unbound ----

std::optional<std::string> Unbound::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    const ControlTag t = control.kind.tag;
    // These three kinds need no stored state, so accepting them is all there is to do.
    if (t == ControlTag::Scope || t == ControlTag::Meter || t == ControlTag::Canvas) return std::nullopt;
    return wrong_kind(control, "Unbound, which binds only display controls (scope, meter, canvas)");
}

// ---- Described ----

Described::Described(Description description, std::unique_ptr<Binding> inner)
    : description_(std::move(description)), inner_(std::move(inner)) {
    // Events, drawing, parameters, cursor and attach are forwarded through this pointer with no
    // further check, so null is caught once, at construction.
    if (!inner_) fatal("Described needs an inner binding");
}

std::optional<std::string> Described::describe(const Model& model) const {
    // The inner binding's own text is not used as a fallback: an empty function, or one that
    // answers nothing, means no tooltip text.
    return description_ ? description_(model) : std::nullopt;
}

}  // namespace tapestrel
