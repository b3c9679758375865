/*
 * Makes the binding behind each faceplate control and holds the logic particular to this panel:
 * the linked cutoff faders, the matrix queries and the tooltip texts. controls() walks the row
 * table; for each row binding_of asks behaviour_of for a binding, which falls back to of_kind, and
 * then wraps it if the row has its own tooltip. Values live in the model: the code here reads them
 * from there and changes them through an edit, as begin, set and end. Only CutoffFader keeps state
 * between events, because a drag spans many of them and may open a second parameter's gesture.
 */
#include "product/faceplate/controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.h"
#include "engine/params/curves.h"
#include "engine/params/decode.h"
#include "product/effect_texts.h"
#include "product/params.h"

namespace bramlet {

using namespace tapestrel;

namespace {

using namespace gesture;

// Null when the event holds another alternative, so a handler can test one type after another.
template <class T>
const T* as(const ControlEvent& event) noexcept {
    return std::get_if<T>(&event);
}

// Not a number compares false and so reads as off.
bool on(const Model& model, uint32_t param) { return model.value(param) >= 0.5f; }

/// Choice `value` of a stepped parameter: the nearest position inside its range (not a number
/// counts as the first).
uint32_t choice_of(const Model& model, uint32_t param, float value) {
    const float c = model.spec(param).clamp(value);
    // The comparison is also false for not a number, so the cast only meets positive values.
    return c > 0.f ? static_cast<uint32_t>(c) : 0u;
}

// Unlike ==, this treats a NaN as equal to an identical NaN, so a value that is already there
// isn't written again.
bool same_bits(float a, float b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string name_of(const Model& model, uint32_t param) { return std::string(model.spec(param).name); }

// Zero takes the plural too: "0 slots".
std::string plural(uint32_t n) { return n == 1 ? "" : "s"; }

std::unique_ptr<Binding> knob(uint32_t param) { return std::make_unique<ParamKnob>(param); }
std::unique_ptr<Binding> fader(uint32_t param) { return std::make_unique<ParamFader>(param); }
std::unique_ptr<Binding> selector(uint32_t param) { return std::make_unique<ParamSelector>(param); }
std::unique_ptr<Binding> toggle(uint32_t param) { return std::make_unique<ParamToggle>(param); }
std::unique_ptr<Binding> tab(uint32_t lamp) { return std::make_unique<TabButton>(lamp); }
std::unique_ptr<Binding> command(PresetCommand::Command c) { return std::make_unique<PresetCommand>(c); }
std::unique_ptr<Binding> unbound() { return std::make_unique<Unbound>(); }
std::unique_ptr<Binding> described(Described::Description text, std::unique_ptr<Binding> inner) {
    return std::make_unique<Described>(std::move(text), std::move(inner));
}

}  // namespace

// ---- CutoffFader ----

CutoffFader::CutoffFader(Side side) noexcept
    : inner_(side == Side::HighPass ? P::HIGH_PASS : P::LOW_PASS),
      own_(side == Side::HighPass ? P::HIGH_PASS : P::LOW_PASS),
      partner_(side == Side::HighPass ? P::LOW_PASS : P::HIGH_PASS),
      side_(side) {}

// Both the fader's own parameter and its partner must exist. attached_ is set only after both
// checks, and drags move nothing until then.
std::optional<std::string> CutoffFader::attach(const Control& control, std::span<const ParamSpec> specs,
                                               const Layout& layout) {
    if (auto e = inner_.attach(control, specs, layout)) return e;
    if (auto row = spec_of(specs, partner_); !row.spec) return row.error;
    geometry_ = FaderGeometry::of(control.rect);
    attached_ = true;
    return std::nullopt;
}

// Sets this fader and carries the partner along. The own gesture must be open and distance_
// measured, both done by start. Returns what the model holds afterwards, which can differ from the
// x asked for.
float CutoffFader::move_to(Edit& edit, float x) {
    const Model& model = edit.model();
    const ParamSpec& own = model.spec(own_);
    const ParamSpec& partner = model.spec(partner_);
    const bool fixed = on(model, P::FIX);
    float lo = own.min, hi = own.max;
    if (fixed) {
        // The range shrinks so that the partner never has to leave its own. With both ranges 0 to
        // 1 and a distance of 0.3, this fader stops at 0.7, where the partner reaches 1.
        lo = std::max(own.min, partner.min - distance_);
        hi = std::min(own.max, partner.max - distance_);
        // std::clamp needs lo no greater than hi, so an empty range collapses to one point.
        if (lo > hi) lo = hi = model.value(own_);  // no room to move: stay
    }
    if (!std::isnan(x)) x = std::clamp(x, lo, hi);
    edit.set(own_, x);

    // FIX wins over STOP. With neither on, the partner is left alone.
    std::optional<float> follow;
    if (fixed) {
        follow = x + distance_;
    } else if (on(model, P::STOP)) {
        float current = model.value(partner_);
        if (std::isnan(current)) current = x;
        // The partner moves only when it would be crossed. High-pass going to 0.6 pushes a
        // low-pass at 0.5 up to 0.6, but one at 0.8 yields 0.8 again and the bit test below skips
        // the edit.
        follow = side_ == Side::HighPass ? std::max(x, current) : std::min(x, current);
    }
    if (follow && !same_bits(*follow, model.value(partner_))) {
        // The partner's gesture opens at its first real change, so a drag that never pushes it
        // begins no gesture there. partner_open_ tells finish whether there is one to end.
        if (!partner_open_) {
            edit.begin(partner_);
            partner_open_ = true;
        }
        edit.set(partner_, *follow);
    }
    return model.value(own_);
}

void CutoffFader::start(Edit& edit) {
    edit.begin(own_);
    // Measured once per gesture, not at each move, so rounding along the way can't build up in the
    // distance.
    distance_ = edit.model().value(partner_) - edit.model().value(own_);
    partner_open_ = false;
}

void CutoffFader::finish(Edit& edit) {
    // Both ends go in one group, as the two faders moved in one action.
    edit.group([&](Edit& e) {
        e.end(own_);
        if (partner_open_) e.end(partner_);
    });
    partner_open_ = false;
}

// Outside a drag this is a complete gesture of its own. During one it must not call start, which
// would begin the own parameter a second time and forget that the partner is open.
void CutoffFader::move_once(Edit& edit, float x) {
    if (dragging_) {
        // A wheel notch or click during a drag joins the drag's gesture, which closes at its end.
        move_to(edit, x);
        return;
    }
    start(edit);
    move_to(edit, x);
    finish(edit);
}

// A press only notes where a jump would go; the click that follows carries it out, and a drag
// cancels it. Pressing on the cap notes nothing, so a plain click there leaves the value alone.
void CutoffFader::on_event(const ControlEvent& event, ControlEdit& edit) {
    const ParamSpec& spec = edit.model().spec(own_);
    if (const auto* p = as<Press>(event)) {
        if (p->button.button != Button::Primary) return;
        const Rect cap = geometry_.cap_rect(edit.get_normalized(own_));
        if (cap.contains(p->position.x, p->position.y))
            jump_.reset();
        else
            jump_ = geometry_.value_at(p->position.y);
    } else if (const auto* c = as<Click>(event)) {
        // A double click or a command click restores the default. Any noted jump is dropped so
        // that it can't be used by a later click.
        if (c->count > 1 || c->modifiers.command) {
            jump_.reset();
            move_once(edit, spec.default_value);
        } else if (jump_) {
            // Emptying jump_ while reading it lets one press cause at most one jump.
            const float to = *std::exchange(jump_, std::nullopt);
            move_once(edit, spec.denormalize(to));
        }
    } else if (as<DragStart>(event)) {
        jump_.reset();
        start(edit);
        // The drag adds up its own normalised position from here instead of reading the model back
        // for each movement.
        drag_position_ = edit.get_normalized(own_);
        dragging_ = true;
    } else if (const auto* d = as<Drag>(event)) {
        if (!dragging_ || !attached_ || std::isnan(d->delta.y)) return;
        // The cap's height is not part of the travel, and the floor of 1 avoids dividing by zero
        // or less. Over a travel of 80, a delta.y of -8 (upwards) raises the position by 0.1.
        const float travel = std::max(geometry_.rect.h - geometry_.cap, 1.f);
        const float fine = d->modifiers.shift ? FINE_FACTOR : 1.f;
        drag_position_ = std::clamp(drag_position_ - d->delta.y / travel * fine, 0.f, 1.f);
        const float t = spec.denormalize(drag_position_);
        // The result can fall short of t, say 0.7 for 0.9 under FIX. Without the correction below,
        // drag_position_ would run on past the limit and the way back would first have to undo the
        // excess.
        const float r = move_to(edit, t);
        // A fader held back by its partner keeps its cap under the pointer's travel.
        if (std::abs(r - t) > 0.000001f) drag_position_ = spec.normalize(r);
    } else if (as<DragEnd>(event)) {
        // An end without a start is ignored, since no gesture is open to close.
        if (!dragging_) return;
        dragging_ = false;
        finish(edit);
    } else if (const auto* w = as<Wheel>(event)) {
        const float s = w->delta_lines.y;
        // Leaves before move_once, so a wheel event without vertical movement opens no empty
        // gesture.
        if (s == 0.f || std::isnan(s)) return;
        const float fine = w->modifiers.shift ? FINE_FACTOR : 1.f;
        // The step is taken in normalised position and converted afterwards, so a notch covers the
        // same share of the travel wherever the fader stands.
        const float position = std::clamp(spec.normalize(edit.model().value(own_)) + s * WHEEL_STEP * fine, 0.f, 1.f);
        move_once(edit, spec.denormalize(position));
    }
}

// ---- tooltips ----

namespace vco2 {
std::optional<std::string> describe(const Model& model) {
    const auto tuning = static_cast<Tuning>(choice_index(model.value(P::TUNING), last_choice(TUNING_LABELS)));
    return name_of(model, P::VCO2) + "  " + effect_vco::describe(tuning, model.value(P::VCO2));
}
}  // namespace vco2

namespace repeat {
std::optional<std::string> describe(const Model& model) {
    // The knob's position is read as a division only while SYNC is on; otherwise there is no text
    // from here.
    if (!on(model, P::SYNC)) return std::nullopt;
    const RateDivision& division = RateDivision::for_position(model.value(P::REPEAT_SPEED));
    return name_of(model, P::REPEAT_SPEED) + "  " + std::string(division.label);
}
}  // namespace repeat

namespace width {
std::optional<std::string> describe(const Model& model) {
    constexpr auto VOICES = static_cast<uint32_t>(WIDTH_LABELS.size());  // the widest stack's voices
    const float rounded = std::round(model.value(P::WIDTH));
    // Negative values and not a number become 0, and the cap at 1000 keeps the cast within range.
    const auto v = rounded > 0.f ? static_cast<uint32_t>(std::min(rounded, 1000.f)) : 0u;
    // Setting v stacks v + 1 voices, and the result is at least 1, so the division below is sound.
    // If VOICES were 8, setting 2 would give "2 stacks of 3 voices, 2 dark", and with SOLO "1
    // stack of 3 voices, 5 dark (SOLO)".
    const uint32_t per_stack = std::max(std::min(v + 1, VOICES), 1u);
    const bool solo = on(model, P::MODE);
    const uint32_t stacks = solo ? 1 : VOICES / per_stack;
    std::string text = name_of(model, P::WIDTH) + "  " + std::to_string(stacks) + " stack" + plural(stacks) + " of " +
                       std::to_string(per_stack) + " voice" + plural(per_stack);
    if (per_stack * stacks != VOICES) text += ", " + std::to_string(VOICES - per_stack * stacks) + " dark";
    if (solo) text += " (SOLO)";
    return text;
}
}  // namespace width

// ---- the matrix button ----

namespace matrix {

// The destination must accept both the source and the scaling source; having no scaling source
// always passes.
bool Routing::in_scope() const noexcept {
    return Dest::takes(dest, source) && (scale_source == src::NONE || Dest::takes(dest, scale_source));
}

namespace {
/// `routing` with field `field` of its slot set to choice `choice` (On, Source, Dest, Scale By;
/// the curves change nothing it routes).
Routing with_choice(const Model& model, Routing routing, uint32_t slot, uint32_t field, float choice) {
    const uint32_t param = mod_param(slot, static_cast<ModField>(field));
    switch (field) {
        case MOD_ON: routing.on = choice >= 0.5f; break;
        case MOD_SOURCE: routing.source = choice_of(model, param, choice); break;
        case MOD_DEST: routing.dest = choice_of(model, param, choice); break;
        case MOD_SCALE_BY: {
            // Choice 0 is "None", choice n the source n - 1.
            const uint32_t n = choice_of(model, param, choice);
            routing.scale_source = n == 0 ? src::NONE : n - 1;
            break;
        }
        case MOD_DEPTH: routing.depth = choice; break;
        default: break;
    }
    return routing;
}
}  // namespace

// Reads the slot field by field through with_choice, the same step ruled_out uses to try a choice,
// so both interpret values alike.
Routing slot_at(const Model& model, uint32_t slot) {
    Routing r;
    for (uint32_t f = 0; f < MOD_FIELDS; ++f)
        r = with_choice(model, r, slot, f, model.value(mod_param(slot, static_cast<ModField>(f))));
    return r;
}

// Relies on the matrix parameters being numbered without gaps from MOD_FIRST.
const std::array<uint32_t, MOD_SLOTS * MOD_FIELDS> SHOWN = [] {
    std::array<uint32_t, MOD_SLOTS * MOD_FIELDS> all{};
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = P::MOD_FIRST + i;
    return all;
}();

bool active(const Model& model, uint32_t slot) {
    const Routing r = slot_at(model, slot);
    // A slot that is on still doesn't count at zero depth or with a source its destination
    // refuses. Negative depths do count.
    return r.on && r.depth != 0.f && r.in_scope();
}

uint32_t active_count(const Model& model) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) n += active(model, s) ? 1 : 0;
    return n;
}

bool lit(const Model& model) { return active_count(model) > 0; }

bool in_scope(const Model& model, uint32_t slot) { return slot_at(model, slot).in_scope(); }

// Tries the choice on a copy of the slot's routing; the model is not changed. Parameters of other
// slots are never ruled out.
bool ruled_out(const Model& model, uint32_t slot, uint32_t param, uint32_t choice) {
    const uint32_t first = mod_param(slot, MOD_ON);
    if (param < first || param >= first + MOD_FIELDS) return false;
    const uint32_t field = param - first;
    const Routing s = with_choice(model, slot_at(model, slot), slot, field, static_cast<float>(choice));
    switch (field) {
        // A source is judged against the destination alone, so a scaling source that is already
        // out of scope doesn't rule out every source. A new destination has to suit both.
        case MOD_SOURCE: return !Dest::takes(s.dest, s.source);
        // Choice 0 means no scaling and is always allowed; choice 3 tests source 2.
        case MOD_SCALE_BY: return choice != 0 && !Dest::takes(s.dest, s.scale_source);
        case MOD_DEST: return !s.in_scope();
        default: return false;
    }
}

// A whole gesture for one parameter, so it must not be called while that parameter's gesture is
// already open.
void set(Edit& edit, uint32_t param, float value) {
    edit.begin(param);
    edit.set(param, value);
    edit.end(param);
}

void clear(Edit& edit, uint32_t slot) {
    // Every field goes to 0, the curves included, which leaves the slot off with no depth and no
    // scaling source. The group holds the separate gestures together as one change.
    edit.group([&](Edit& e) {
        for (uint32_t f = 0; f < MOD_FIELDS; ++f) set(e, mod_param(slot, static_cast<ModField>(f)), 0.f);
    });
}

std::optional<std::string> describe(const Model& model) {
    const uint32_t n = active_count(model);
    return "Matrix  " + std::to_string(n) + " slot" + plural(n) + " active";
}

}  // namespace matrix

// ---- the delay time knob ----

namespace delay {

std::unique_ptr<SyncedKnob> knob() {
    return std::make_unique<SyncedKnob>(P::DELAY_TIME, P::DELAY_DIVISION, P::DELAY_SYNC,
                                        std::vector<float>(effects::DELAY_DIVISION_BEATS.begin(), effects::DELAY_DIVISION_BEATS.end()));
}

}  // namespace delay

// ---- styles ----

ScopeStyle scope_style() {
    ScopeStyle style;
    style.zero_line = ScopeLine{Color{220, 220, 220, 191}.to_float(), 0.6f};
    style.trace = Color{143, 20, 26, 255}.to_float();
    style.full_scale = 1.4f;
    style.refresh_ms = 50.0;
    return style;
}

MeterStyle meter_style() {
    MeterStyle style;
    style.gap = 0.8f;
    return style;
}

// ---- the faceplate ----

namespace {

/// What the row's kind does to its parameter.
std::unique_ptr<Binding> of_kind(const faceplate::ControlRow& row) {
    const std::string name(row.name);
    // Kinds that can do without a parameter are settled first; the others go on to the check
    // below.
    switch (row.kind.tag) {
        case ControlTag::Preset: return std::make_unique<PresetButton>();
        case ControlTag::Meter:
        case ControlTag::Scope:
        case ControlTag::Canvas: return unbound();
        case ControlTag::Tab:
            // For a tab the parameter is its lamp, and a negative one means it has none.
            return row.param >= 0 ? tab(static_cast<uint32_t>(row.param)) : std::make_unique<TabButton>();
        case ControlTag::Action:
            fatal("control \"" + name + "\" is an action, which does nothing of its own: give it a behaviour");
        default: break;
    }
    // Must come before the cast, which would turn -1 into 4294967295.
    if (row.param < 0)
        fatal("control \"" + name + "\" is a " + std::string(row.kind.keyword()) +
              " with no parameter: name the parameter it edits, or the behaviour it has");
    const auto param = static_cast<uint32_t>(row.param);
    switch (row.kind.tag) {
        case ControlTag::Knob: return knob(param);
        case ControlTag::Fader: return fader(param);
        case ControlTag::Selector: return selector(param);
        case ControlTag::Toggle: {
            // A switch of three or more positions steps through a stepped parameter.
            const bool stepped = param < PARAMS.size() && PARAMS[param].kind.tag == KindTag::Stepped;
            // An id past the end of PARAMS counts as not stepped and gets a toggle, without a read
            // outside the table.
            return stepped ? selector(param) : toggle(param);
        }
        case ControlTag::Button: return toggle(param);
        case ControlTag::Dropdown: return std::make_unique<ParamDropDown>(param);
        case ControlTag::Radio: return std::make_unique<ParamRadio>(param);
        default: break;
    }
    fatal("control \"" + name + "\" is a " + std::string(row.kind.keyword()) + ", which has no binding of its kind");
}

std::unique_ptr<Binding> behaviour_of(const faceplate::ControlRow& row) {
    using B = faceplate::Behaviour;
    using Cmd = PresetCommand::Command;
    // A behaviour other than OfKind decides the binding by itself: the row's kind and parameter
    // are not looked at, and the parameters are those named here.
    switch (row.behaviour) {
        case B::OfKind: return of_kind(row);
        case B::HighPassCutoff: return std::make_unique<CutoffFader>(CutoffFader::Side::HighPass);
        case B::LowPassCutoff: return std::make_unique<CutoffFader>(CutoffFader::Side::LowPass);
        case B::DelayTime: return delay::knob();
        case B::MatrixPanel:
            return std::make_unique<PanelButton>(std::vector<uint32_t>(matrix::SHOWN.begin(), matrix::SHOWN.end()),
                                                 matrix::lit);
        case B::Headroom: return std::make_unique<LevelCommand>(HEADROOM_METER_SOURCE, P::GAIN, HEADROOM_TARGET_DB);
        case B::Randomise: return command(Cmd::Randomise);
        case B::Init: return command(Cmd::Init);
        case B::Save: return command(Cmd::Save);
        case B::SaveAs: return command(Cmd::SaveAs);
    }
    // With no default case above, compilers can warn when a new behaviour is not handled; a value
    // outside the enumeration ends up here.
    fatal("control \"" + std::string(row.name) + "\" has an unknown behaviour");
}

}  // namespace

std::unique_ptr<Binding> binding_of(const faceplate::ControlRow& row) {
    using T = faceplate::Tip;
    // The behaviour comes first because a tooltip wrapper takes ownership of the finished binding.
    std::unique_ptr<Binding> b = behaviour_of(row);
    switch (row.tip) {
        case T::Value: return b;
        case T::Vco2Interval: return described(vco2::describe, std::move(b));
        case T::RepeatDivision: return described(repeat::describe, std::move(b));
        case T::WidthStacks: return described(width::describe, std::move(b));
        case T::MatrixSlots: return described(matrix::describe, std::move(b));
    }
    fatal("control \"" + std::string(row.name) + "\" has an unknown tooltip");
}

std::vector<std::unique_ptr<Binding>> controls() {
    std::vector<std::unique_ptr<Binding>> b;
    b.reserve(faceplate::CONTROL_COUNT);
    // Bindings keep the order of the rows, so binding i belongs to row i. A row that can't be
    // bound ends the program here instead of leaving a gap that would shift the rest.
    for (const faceplate::ControlRow& row : faceplate::CONTROL_ROWS) b.push_back(binding_of(row));
    return b;
}

}  // namespace bramlet
