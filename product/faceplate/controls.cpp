#include "product/faceplate/controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/matrix.h"
#include "engine/voice.h"
#include "product/effect_texts.h"
#include "product/faceplate/layout_data.h"

namespace bramlet {

using namespace tapestrel;

namespace {

using namespace gesture;

template <class T>
const T* as(const ControlEvent& event) noexcept {
    return std::get_if<T>(&event);
}

bool on(const Model& model, uint32_t param) { return model.value(param) >= 0.5f; }

bool same_bits(float a, float b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string name_of(const Model& model, uint32_t param) { return std::string(model.spec(param).name); }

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

std::optional<std::string> CutoffFader::attach(const Control& control, std::span<const ParamSpec> specs,
                                               const Layout& layout) {
    if (auto e = inner_.attach(control, specs, layout)) return e;
    if (auto row = spec_of(specs, partner_); !row.spec) return row.error;
    geometry_ = FaderGeometry::of(control.rect);
    attached_ = true;
    return std::nullopt;
}

float CutoffFader::move_to(Edit& edit, float x) {
    const Model& model = edit.model();
    const ParamSpec& own = model.spec(own_);
    const ParamSpec& partner = model.spec(partner_);
    const bool fixed = on(model, P::FIX);
    float lo = own.min, hi = own.max;
    if (fixed) {
        lo = std::max(own.min, partner.min - distance_);
        hi = std::min(own.max, partner.max - distance_);
        if (lo > hi) lo = hi = model.value(own_);  // no room to move: stay
    }
    if (!std::isnan(x)) x = std::clamp(x, lo, hi);
    edit.set(own_, x);

    std::optional<float> follow;
    if (fixed) {
        follow = x + distance_;
    } else if (on(model, P::STOP)) {
        float current = model.value(partner_);
        if (std::isnan(current)) current = x;
        follow = side_ == Side::HighPass ? std::max(x, current) : std::min(x, current);
    }
    if (follow && !same_bits(*follow, model.value(partner_))) {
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
    distance_ = edit.model().value(partner_) - edit.model().value(own_);
    partner_open_ = false;
}

void CutoffFader::finish(Edit& edit) {
    edit.group([&](Edit& e) {
        e.end(own_);
        if (partner_open_) e.end(partner_);
    });
    partner_open_ = false;
}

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
        if (c->count > 1 || c->modifiers.command) {
            jump_.reset();
            move_once(edit, spec.default_value);
        } else if (jump_) {
            const float to = *std::exchange(jump_, std::nullopt);
            move_once(edit, spec.denormalize(to));
        }
    } else if (as<DragStart>(event)) {
        jump_.reset();
        start(edit);
        drag_position_ = edit.get_normalized(own_);
        dragging_ = true;
    } else if (const auto* d = as<Drag>(event)) {
        if (!dragging_ || !attached_ || std::isnan(d->delta.y)) return;
        const float travel = std::max(geometry_.rect.h - geometry_.cap, 1.f);
        const float fine = d->modifiers.shift ? FINE_FACTOR : 1.f;
        drag_position_ = std::clamp(drag_position_ - d->delta.y / travel * fine, 0.f, 1.f);
        const float t = spec.denormalize(drag_position_);
        const float r = move_to(edit, t);
        // A fader held back by its partner keeps its cap under the pointer's travel.
        if (std::abs(r - t) > 0.000001f) drag_position_ = spec.normalize(r);
    } else if (as<DragEnd>(event)) {
        if (!dragging_) return;
        dragging_ = false;
        finish(edit);
    } else if (const auto* w = as<Wheel>(event)) {
        const float s = w->delta_lines.y;
        if (s == 0.f || std::isnan(s)) return;
        const float fine = w->modifiers.shift ? FINE_FACTOR : 1.f;
        const float position = std::clamp(spec.normalize(edit.model().value(own_)) + s * WHEEL_STEP * fine, 0.f, 1.f);
        move_once(edit, spec.denormalize(position));
    }
}

// ---- tooltips ----

namespace vco2 {
std::optional<std::string> describe(const Model& model) {
    const auto mode = std::clamp(std::round(model.value(P::TUNING)), 0.f, 2.f);
    const auto tuning = static_cast<Tuning>(static_cast<uint8_t>(mode));
    return name_of(model, P::VCO2) + "  " + effect_vco::describe(tuning, model.value(P::VCO2));
}
}  // namespace vco2

namespace repeat {
std::optional<std::string> describe(const Model& model) {
    if (!on(model, P::SYNC)) return std::nullopt;
    const RateDivision& division = RateDivision::for_position(model.value(P::REPEAT_SPEED));
    return name_of(model, P::REPEAT_SPEED) + "  " + std::string(division.label);
}
}  // namespace repeat

namespace width {
std::optional<std::string> describe(const Model& model) {
    constexpr uint32_t VOICES = 16;
    const float rounded = std::round(model.value(P::WIDTH));
    const auto v = rounded > 0.f ? static_cast<uint32_t>(std::min(rounded, 1000.f)) : 0u;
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

Slot slot_at(const Model& model, uint32_t slot) {
    Slot s;
    for (uint32_t f = 0; f < MOD_FIELDS; ++f) s.set(f, model.value(mod_param(slot, static_cast<ModField>(f))));
    return s;
}

const std::array<uint32_t, MOD_SLOTS * MOD_FIELDS> SHOWN = [] {
    std::array<uint32_t, MOD_SLOTS * MOD_FIELDS> all{};
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = P::MOD_FIRST + i;
    return all;
}();

bool active(const Model& model, uint32_t slot) {
    const Slot s = slot_at(model, slot);
    return s.on && s.depth != 0.0 && s.in_scope();
}

uint32_t active_count(const Model& model) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) n += active(model, s) ? 1 : 0;
    return n;
}

bool lit(const Model& model) { return active_count(model) > 0; }

bool in_scope(const Model& model, uint32_t slot) { return slot_at(model, slot).in_scope(); }

bool ruled_out(const Model& model, uint32_t slot, uint32_t param, uint32_t choice) {
    const uint32_t first = mod_param(slot, MOD_ON);
    if (param < first || param >= first + MOD_FIELDS) return false;
    const uint32_t field = param - first;
    Slot s = slot_at(model, slot);
    s.set(field, static_cast<double>(choice));
    switch (field) {
        case MOD_SOURCE: return !Dest::takes(s.dest, s.source);
        case MOD_SCALE_BY: return choice != 0 && !Dest::takes(s.dest, s.scale_source);
        case MOD_DEST: return !s.in_scope();
        default: return false;
    }
}

void set(Edit& edit, uint32_t param, float value) {
    edit.begin(param);
    edit.set(param, value);
    edit.end(param);
}

void clear(Edit& edit, uint32_t slot) {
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

// Straight 4 / n quarter notes, dotted x 1.5, triplet x 2/3.
const std::array<float, 18> NOTE_LENGTHS = {
    4.f,   6.f,    2.6666667f, 2.f,   3.f,    1.3333334f,  1.f,    1.5f,    0.6666667f,
    0.5f,  0.75f,  0.33333334f, 0.25f, 0.375f, 0.16666667f, 0.125f, 0.1875f, 0.083333336f,
};

std::unique_ptr<SyncedKnob> knob() {
    return std::make_unique<SyncedKnob>(P::DELAY_TIME, P::DELAY_DIVISION, P::DELAY_SYNC,
                                        std::vector<float>(NOTE_LENGTHS.begin(), NOTE_LENGTHS.end()));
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

std::vector<std::unique_ptr<Binding>> controls() {
    using Cmd = PresetCommand::Command;
    std::vector<std::unique_ptr<Binding>> b;
    b.reserve(faceplate::CONTROL_COUNT);
    b.push_back(selector(P::SCALE));                                   // 0 scale
    b.push_back(selector(P::WAVE));                                    // 1 wave
    b.push_back(selector(P::SELECT));                                  // 2 select
    b.push_back(fader(P::BALANCE));                                    // 3 balance
    b.push_back(described(vco2::describe, fader(P::VCO2)));            // 4 vco2
    b.push_back(std::make_unique<CutoffFader>(CutoffFader::Side::HighPass));  // 5 high_pass
    b.push_back(std::make_unique<CutoffFader>(CutoffFader::Side::LowPass));   // 6 low_pass
    b.push_back(fader(P::ATTACK));                                     // 7
    b.push_back(fader(P::DECAY));                                      // 8
    b.push_back(fader(P::VIBRATO_SPEED));                              // 9
    b.push_back(fader(P::VIBRATO_DEPTH));                              // 10
    b.push_back(described(repeat::describe, fader(P::REPEAT_SPEED)));  // 11 repeat_speed
    b.push_back(fader(P::GLIDE_TIME));                                 // 12
    b.push_back(toggle(P::EFFECT));                                    // 13
    b.push_back(toggle(P::STOP));                                      // 14
    b.push_back(toggle(P::SUSTAIN));                                   // 15
    b.push_back(toggle(P::LONG));                                      // 16
    b.push_back(toggle(P::VIBRATO));                                   // 17
    b.push_back(toggle(P::DELAY_VIBRATO));                             // 18 delay
    b.push_back(toggle(P::CUTOFF_VIBRATO));                            // 19 cutoff
    b.push_back(toggle(P::REPEAT));                                    // 20
    b.push_back(toggle(P::PORTAMENTO));                                // 21
    b.push_back(toggle(P::BENDER));                                    // 22
    b.push_back(knob(P::FINE));                                        // 23
    b.push_back(knob(P::RESO));                                        // 24
    b.push_back(knob(P::ENV));                                         // 25
    b.push_back(toggle(P::SYNC));                                      // 26 sync (button)
    b.push_back(described(width::describe, selector(P::WIDTH)));      // 27 width
    b.push_back(selector(P::DIST));                                    // 28
    b.push_back(toggle(P::MODE));                                      // 29
    b.push_back(toggle(P::LEGATO));                                    // 30
    b.push_back(knob(P::DETUNE));                                      // 31
    b.push_back(knob(P::SPREAD));                                      // 32
    b.push_back(knob(P::PHASE));                                       // 33
    b.push_back(described(matrix::describe,                            // 34 matrix
                          std::make_unique<PanelButton>(std::vector<uint32_t>(matrix::SHOWN.begin(), matrix::SHOWN.end()),
                                                        matrix::lit)));
    b.push_back(command(Cmd::Randomise));                              // 35 rand
    b.push_back(command(Cmd::Init));                                   // 36 reset
    b.push_back(knob(P::GAIN));                                        // 37
    b.push_back(toggle(P::LIMIT));                                     // 38
    b.push_back(std::make_unique<LevelCommand>(HEADROOM_METER_SOURCE, P::GAIN, HEADROOM_TARGET_DB));  // 39 headroom
    b.push_back(unbound());                                            // 40 level
    b.push_back(selector(P::TUNING));                                  // 41 tuning (three-way toggle)
    b.push_back(toggle(P::FIX));                                       // 42
    b.push_back(knob(P::TRIM));                                        // 43
    b.push_back(unbound());                                            // 44 fx_in
    b.push_back(tab(P::CHORUS_ON));                                    // 45 fx_0
    b.push_back(tab(P::DELAY_ON));                                     // 46 fx_1
    b.push_back(tab(P::REVERB_ON));                                    // 47 fx_2
    b.push_back(toggle(P::CHORUS_ON));                                 // 48
    b.push_back(toggle(P::CHORUS_MODE));                               // 49
    b.push_back(knob(P::CHORUS_RATE));                                 // 50
    b.push_back(knob(P::CHORUS_DEPTH));                                // 51
    b.push_back(knob(P::CHORUS_DRIFT));                                // 52
    b.push_back(knob(P::CHORUS_HISS));                                 // 53
    b.push_back(knob(P::CHORUS_RIPPLE));                               // 54
    b.push_back(knob(P::CHORUS_MIX));                                  // 55
    b.push_back(toggle(P::DELAY_ON));                                  // 56
    b.push_back(toggle(P::DELAY_SYNC));                                // 57
    b.push_back(delay::knob());                                        // 58 delay_time
    b.push_back(toggle(P::DELAY_PING_PONG));                           // 59
    b.push_back(knob(P::DELAY_FEEDBACK));                              // 60
    b.push_back(knob(P::DELAY_COLOUR));                                // 61
    b.push_back(knob(P::DELAY_MIX));                                   // 62
    b.push_back(toggle(P::REVERB_ON));                                 // 63
    b.push_back(knob(P::REVERB_SIZE));                                 // 64
    b.push_back(knob(P::REVERB_DECAY));                                // 65
    b.push_back(knob(P::REVERB_DAMP));                                 // 66
    b.push_back(knob(P::REVERB_LOW_CUT));                              // 67
    b.push_back(knob(P::REVERB_MIX));                                  // 68
    b.push_back(unbound());                                            // 69 output
    b.push_back(std::make_unique<PresetButton>());                     // 70 program
    b.push_back(command(Cmd::Save));                                   // 71 save
    b.push_back(command(Cmd::SaveAs));                                 // 72 saveas
    return b;
}

}  // namespace bramlet
