// The behaviour of the faceplate's controls: one binding per control, in control order, made
// from each control's row (layout_data.h): the binding of its kind on its parameter, or the
// behaviour its row names; the coupled cutoff faders; the product's own tooltips; the matrix
// button's lit state; and the product's choices for the meters and the output scope.
// [main thread] only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/bindings.h"
#include "engine/params/modulation.h"
#include "engine/params/param_index.h"
#include "product/faceplate/layout_data.h"
#include "ui/meter.h"
#include "ui/scope.h"

namespace bramlet {

/// The bindings of the faceplate, one per row of `faceplate::CONTROL_ROWS`, in row order. A row
/// whose kind needs a parameter and names none is a programming error (fatal, naming the row).
std::vector<std::unique_ptr<tapestrel::Binding>> controls();
/// The binding of one row: its behaviour's, or its kind's on its parameter; with its tooltip.
std::unique_ptr<tapestrel::Binding> binding_of(const faceplate::ControlRow& row);

/// A fader on one of the two filter cutoffs that may carry the other along. With Fix on, the
/// distance between the cutoffs at the start of a move is kept, and the fader stops where the
/// partner would leave its range. With Stop on (and Fix off), the high pass pushes the low pass
/// up ahead of it and the low pass pushes the high pass down. Otherwise the cutoffs move
/// independently. Whatever moves in one gesture is undone in one step.
class CutoffFader final : public tapestrel::Binding {
public:
    enum class Side : uint8_t { HighPass = 0, LowPass = 1 };

    explicit CutoffFader(Side side) noexcept;

    void on_event(const tapestrel::ControlEvent& event, tapestrel::ControlEdit& edit) override;
    tapestrel::WidgetState display(const tapestrel::Model& model) const override { return inner_.display(model); }
    /// Only the own cutoff.
    std::vector<uint32_t> params() const override { return {own_}; }
    std::optional<std::string> attach(const tapestrel::Control& control, std::span<const tapestrel::ParamSpec> specs,
                                      const tapestrel::Layout& layout) override;

    /// Moves the own cutoff towards plain value `x` inside the gesture opened by the caller, and
    /// the partner as the coupling rule says (opening the partner's gesture the first time it
    /// moves). Returns where the own cutoff ended up.
    float move_to(tapestrel::Edit& edit, float x);
    /// One whole move to `x` as a single undo step (during a drag: part of the drag's step).
    void move_once(tapestrel::Edit& edit, float x);

    uint32_t param() const noexcept { return own_; }
    uint32_t partner() const noexcept { return partner_; }

private:
    void start(tapestrel::Edit& edit);
    void finish(tapestrel::Edit& edit);

    tapestrel::ParamFader inner_;
    tapestrel::FaderGeometry geometry_{};
    bool attached_ = false;
    uint32_t own_;
    uint32_t partner_;
    Side side_;
    float distance_ = 0.f;  // partner - own, at the start of the move
    bool partner_open_ = false;
    bool dragging_ = false;
    float drag_position_ = 0.f;
    std::optional<float> jump_;  // normalised target of the next click
};

namespace vco2 {
/// "VCO 2  <interval>": the coarse ratio as the tuning mode names it.
std::optional<std::string> describe(const tapestrel::Model& model);
}  // namespace vco2

namespace repeat {
/// "Repeat Speed  <division>" while Sync is on; no text otherwise.
std::optional<std::string> describe(const tapestrel::Model& model);
}  // namespace repeat

namespace width {
/// How the 16 voices are stacked: "Width  5 stacks of 3 voices, 1 dark", "... (SOLO)".
std::optional<std::string> describe(const tapestrel::Model& model);
}  // namespace width

namespace matrix {
/// The matrix parameters, slot by slot, field by field: the matrix button redraws on any.
extern const std::array<uint32_t, MOD_SLOTS * MOD_FIELDS> SHOWN;
/// What a slot routes, as its values choose it from the parameter table's choices.
struct Routing {
    bool on = false;
    uint32_t source = src::ENV;
    uint32_t dest = dest::PITCH;
    uint32_t scale_source = src::NONE;  // Scale By "None"
    float depth = 0.f;
    /// Whether the routing can act at all: its source, and its scale source if any, can act on
    /// its destination (`Dest::takes`).
    bool in_scope() const noexcept;
    bool operator==(const Routing&) const = default;
};
/// Slot `slot` (0..7) from the current values.
Routing slot_at(const tapestrel::Model& model, uint32_t slot);
/// Whether slot `slot` (0..7) is on, has a non-zero depth and can act.
bool active(const tapestrel::Model& model, uint32_t slot);
/// How many of the 8 slots are active.
uint32_t active_count(const tapestrel::Model& model);
/// The matrix button is lit while any slot is active.
bool lit(const tapestrel::Model& model);
/// "Matrix  <n> slot(s) active".
std::optional<std::string> describe(const tapestrel::Model& model);
/// Whether the slot's routing can act at all (a per-voice destination, or shared sources).
bool in_scope(const tapestrel::Model& model, uint32_t slot);
/// Whether choosing `choice` for the slot's parameter `param` would leave a routing that cannot
/// act: a per-voice source (or scale source) for a shared destination, or a destination out of
/// the slot's scope. Only Source, Dest and Scale By rule choices out; Scale By "None" never is.
bool ruled_out(const tapestrel::Model& model, uint32_t slot, uint32_t param, uint32_t choice);
/// Sets `param` to `value` as one gesture (begin, set, end).
void set(tapestrel::Edit& edit, uint32_t param, float value);
/// Sets all seven parameters of the slot to 0, each as a gesture, in one undo step.
void clear(tapestrel::Edit& edit, uint32_t slot);
}  // namespace matrix

namespace delay {
/// The delay time knob: Delay Time, or Delay Division while Delay Sync is on.
std::unique_ptr<tapestrel::SyncedKnob> knob();
}  // namespace delay

/// The meter of the effects' input.
inline constexpr tapestrel::ControlId FX_IN_METER = faceplate::control_id("fx_in");
/// The engine meter pair the "fx_in" meter shows: the dry voice mix before the effects.
inline constexpr uint32_t FX_IN_METER_SOURCE = 0;
/// The engine meter pair the headroom button matches: the output of the effects chain.
inline constexpr uint32_t HEADROOM_METER_SOURCE = 1;
/// Where the headroom button puts the recent peak.
inline constexpr float HEADROOM_TARGET_DB = -3.f;

/// The output scope's look: a faint zero line, a dark red trace, ±1.4 full scale, refreshed at
/// most every 50 ms.
tapestrel::ScopeStyle scope_style();
/// The meters' look: the defaults with narrower gaps.
tapestrel::MeterStyle meter_style();

}  // namespace bramlet
