// The modulation matrix: 16 sources, 17 destinations, 8 slots, evaluated at control rate
// once for the shared destinations and once per voice; results are smoothed per destination.
#pragma once

#include <array>
#include <cstdint>

#include "engine/params/modulation.h"
#include "engine/params/param_index.h"

namespace bramlet {

using SourceValues = std::array<double, src::COUNT>;
using ModResults = std::array<double, dest::COUNT>;

/// One slot (p37.., MOD_FIELDS fields each).
struct Slot {
    bool on = false;
    uint8_t source = src::ENV;
    uint8_t dest = dest::PITCH;
    uint8_t polarity = 0;  // 0 as is, 1 bipolar (2c-1), 2 abs, 3 unipolar ((c+1)/2)
    uint8_t shape = 0;     // 0 linear, 1 exp, 2 log
    uint8_t scale_source = src::NONE;
    uint8_t scale_polarity = 0;
    uint8_t scale_shape = 0;
    double depth = 0.0;

    /// A field (ModField: On, Source, Dest, Curve, Scale By, Scale Curve, Depth); others are ignored.
    void set(uint32_t field, double value) noexcept;
    /// This slot's amount for source values v.
    double contribution(const SourceValues& v) const noexcept;
    /// Whether the slot can act at all (per-voice destination, or shared source and scale).
    bool in_scope() const noexcept;

    bool operator==(const Slot&) const = default;
};

class Matrix {
public:
    Matrix() noexcept;  // the default patch: slot 1 Spread -> Pan at depth 1, others off

    Slot& slot(uint32_t i) noexcept { return slots_[i]; }
    const Slot& slot(uint32_t i) const noexcept { return slots_[i]; }

    /// Per-voice results. An inactive voice sees only Env and Gate on Amp routings. Amp is the
    /// envelope (v[Env]) unless a slot with non-zero depth drives it.
    ModResults evaluate(const SourceValues& v, bool active) const noexcept;
    /// Shared results (Vibrato Speed, Repeat Rate) from the shared sources.
    ModResults evaluate_shared(const SourceValues& shared) const noexcept;
    /// Whether an enabled slot with non-zero depth drives Amp (else Amp is the envelope).
    bool drives_amp() const noexcept;
    /// How far Amp can stay up once a voice's gate is off, in its envelope's level L (0..1):
    /// Amp <= scale * L^exponent. Amp that is the envelope is {1, 1}. Routings of Env as is
    /// (or its abs) add their depth's magnitude to the scale and bound the exponent by their
    /// shape's (exp 2, lin 1, log 1/2); Gate as is is 0 by then. Any other routing to Amp can
    /// hold it up for as long as the envelope is above its floor: exponent 0.
    struct AmpBound {
        double exponent;
        double scale;
    };
    AmpBound amp_release_bound() const noexcept;
    /// Whether an enabled slot with non-zero depth drives Attack, Decay or Env Length.
    bool shapes_envelope() const noexcept;

private:
    std::array<Slot, MOD_SLOTS> slots_{};
};

/// Per-destination smoothing: two fast stages for the pitches, none for Amp, one slow stage
/// for the rest.
class Smoothers {
public:
    void set_coefficients(double fast, double slow) noexcept {
        fast_ = fast;
        slow_ = slow;
    }
    const ModResults& tick(const ModResults& x) noexcept;
    void snap(const ModResults& x) noexcept;
    /// One slow-stage step of a single non-pitch destination (the shared results use only two).
    double tick_one(uint32_t d, double x) noexcept { return out_[d] += (x - out_[d]) * slow_; }
    const ModResults& out() const noexcept { return out_; }
    double fast() const noexcept { return fast_; }
    double slow() const noexcept { return slow_; }

private:
    double fast_ = 1.0;
    double slow_ = 1.0;
    std::array<double, Dest::PITCHES.size()> pre_{};  // the first stage of each pitch
    ModResults out_{};
};

}  // namespace bramlet
