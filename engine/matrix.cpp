/*
 * Sums the enabled modulation slots into one amount per destination, then smooths those amounts.
 * Slot::set stores decoded parameter values in a slot, and Slot::contribution turns a set of
 * source values into that slot's share. Matrix::evaluate takes only the per-voice destinations and
 * Matrix::evaluate_shared only the shared ones, so no slot is counted in both. Smoothers holds
 * state between calls: tick moves it one step towards the new results, snap puts it on them at
 * once.
 */
#include "engine/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/params/decode.h"
#include "engine/params/param_index.h"

namespace bramlet {

namespace {

void set_curve(double value, uint8_t& polarity, uint8_t& shape) noexcept {
    uint32_t n = choice_index(value, curve::COUNT);
    if (n >= curve::COUNT) n = curve::LIN;  // one past the last curve is Lin
    polarity = static_cast<uint8_t>(curve::polarity(n));
    shape = static_cast<uint8_t>(curve::shape(n));
}

}  // namespace

void Slot::set(uint32_t field, double value) noexcept {
    switch (field) {
        case MOD_ON: on = toggle_on(value); break;
        case MOD_SOURCE: source = static_cast<uint8_t>(choice_index(value, src::COUNT - 1)); break;
        case MOD_DEST: dest = static_cast<uint8_t>(choice_index(value, dest::COUNT - 1)); break;
        case MOD_CURVE: set_curve(value, polarity, shape); break;
        case MOD_SCALE_BY:
            scale_source = static_cast<uint8_t>(scale_source_of_choice(choice_index(value, src::COUNT)));
            break;
        case MOD_SCALE_CURVE: set_curve(value, scale_polarity, scale_shape); break;
        case MOD_DEPTH: depth = value; break;
        default: break;
    }
}

double Slot::contribution(const SourceValues& v) const noexcept {
    double a = 1.0;
    if (scale_source != src::NONE) {
        double c = v[scale_source];
        // A bipolar scale source used as is gets folded from -1..1 to 0..1, so -0.5 becomes 0.25.
        // Without this the clamp below would flatten its whole negative half to 0.
        if (scale_polarity == 0 && source_is_bipolar(scale_source)) c = (c + 1.0) / 2.0;
        a = curve::apply_scale_shape(std::clamp(curve::apply_polarity(c, scale_polarity), 0.0, 1.0), scale_shape);
    }
    const double c = curve::apply_shape(curve::apply_polarity(v[source], polarity), shape);
    return c * Dest::depth_amount(dest, depth) * Dest::factor(dest) * a;
}

// A shared destination has one value for all voices, so nothing that differs per voice may feed
// it, neither as source nor as scale.
bool Slot::in_scope() const noexcept {
    return !Dest::is_shared(dest) ||
           (source_is_shared(source) && (scale_source == src::NONE || source_is_shared(scale_source)));
}

Matrix::Matrix() noexcept {
    slots_[0].on = true;
    slots_[0].source = src::SPREAD;
    slots_[0].dest = dest::PAN;
    slots_[0].depth = 1.0;
}

ModResults Matrix::evaluate(const SourceValues& v, bool active) const noexcept {
    ModResults r{};
    SourceValues masked;
    // Filled only for an inactive voice; for an active one masked stays uninitialised and
    // amp_sources refers to v instead. Other destinations read the full v either way.
    if (!active) {
        masked = {};
        masked[src::ENV] = v[src::ENV];
        masked[src::GATE] = v[src::GATE];
    }
    const SourceValues& amp_sources = active ? v : masked;
    bool amp_driven = false;
    for (const Slot& s : slots_) {
        if (!s.on || Dest::is_shared(s.dest)) continue;
        if (s.dest == dest::AMP) {
            r[dest::AMP] += s.contribution(amp_sources);
            // An enabled slot at depth 0 leaves the envelope in charge of Amp. This condition must
            // agree with drives_amp() and amp_release_bound().
            if (s.depth != 0.0) amp_driven = true;
        } else {
            r[s.dest] += s.contribution(v);
        }
    }
    if (!amp_driven) r[dest::AMP] = v[src::ENV];
    return r;
}

ModResults Matrix::evaluate_shared(const SourceValues& shared) const noexcept {
    ModResults r{};
    for (const Slot& s : slots_) {
        if (!s.on || !Dest::is_shared(s.dest) || !s.in_scope()) continue;
        r[s.dest] += s.contribution(shared);
    }
    return r;
}

bool Matrix::drives_amp() const noexcept {
    return std::any_of(slots_.begin(), slots_.end(),
                       [](const Slot& s) { return s.on && s.depth != 0.0 && s.dest == dest::AMP; });
}

Matrix::AmpBound Matrix::amp_release_bound() const noexcept {
    if (!drives_amp()) return {1.0, 1.0};
    // The neutral start for a minimum and a sum. If only Gate slots drive Amp it is returned
    // unchanged, and its scale of 0 says that nothing remains after the gate closes.
    AmpBound bound{std::numeric_limits<double>::infinity(), 0.0};
    for (const Slot& s : slots_) {
        if (!s.on || s.depth == 0.0 || s.dest != dest::AMP) continue;
        // Scaled by any source (an amount of 0..1), a contribution is at most its depth's
        // magnitude times its source's curve (the factor of Amp is 1).
        const bool as_is = s.polarity == 0 || s.polarity == 2;  // L and |L| agree
        if (as_is && s.source == src::GATE) continue;
        // Env as bipolar is 2L - 1 and as unipolar (L + 1) / 2, giving -1 and 0.5 at L = 0, so
        // neither fades with the envelope. One such slot settles the bound for all.
        if (!as_is || s.source != src::ENV) return {0.0, 1.0};
        // With L at most 1 the smallest exponent gives the largest power, so it covers every slot.
        // Env linear at depth 0.5 plus Env exp at depth -1 gives exponent 1 and scale 1.5.
        bound.exponent = std::min(bound.exponent, s.shape == 1 ? 2.0 : s.shape == 2 ? 0.5 : 1.0);
        bound.scale += std::fabs(s.depth);
    }
    return bound;
}

bool Matrix::shapes_envelope() const noexcept {
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) {
        return s.on && s.depth != 0.0 && (s.dest == dest::ATTACK || s.dest == dest::DECAY || s.dest == dest::ENV_LENGTH);
    });
}

const ModResults& Smoothers::tick(const ModResults& x) noexcept {
    // Every destination takes the slow step in one loop without branches; then the pitches
    // take their two fast stages from their outputs before it, and Amp follows at once.
    using Dest::PITCHES;
    std::array<double, PITCHES.size()> pitch_out{};
    // Saved first because the loop over all destinations also overwrites the pitches with a slow
    // step, which the fast stages then replace.
    for (uint32_t k = 0; k < PITCHES.size(); ++k) pitch_out[k] = out_[PITCHES[k]];
    for (uint32_t d = 0; d < dest::COUNT; ++d) out_[d] += (x[d] - out_[d]) * slow_;
    for (uint32_t k = 0; k < PITCHES.size(); ++k) {
        pre_[k] += (x[PITCHES[k]] - pre_[k]) * fast_;
        // The second stage follows the first stage's new value. With fast_ at 0.5, a jump from 0
        // to 1 gives pre_ 0.5 and an output of 0.25 on the first tick.
        out_[PITCHES[k]] = pitch_out[k] + (pre_[k] - pitch_out[k]) * fast_;
    }
    out_[dest::AMP] = x[dest::AMP];
    return out_;
}

void Smoothers::snap(const ModResults& x) noexcept {
    out_ = x;
    // The first stage must jump too, or the next tick would pull each pitch back towards its old
    // value.
    for (uint32_t k = 0; k < Dest::PITCHES.size(); ++k) pre_[k] = x[Dest::PITCHES[k]];
}

}  // namespace bramlet
