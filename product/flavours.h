// Random sound flavours: eight recipes ("Bass", "Keys", ... "FX") that turn a seeded generator
// into a playable sound of that character, plus the shared steps they are built from
// (modulation routes, voicing, effects, oscillator-2 intervals) and a final safety pass.
//
// The order of draws, the 32-bit float arithmetic and every constant here decide which sound a
// seed gives; the factory bank is made of such sounds, so a change here changes the bank (its
// test regenerates it). [main thread]
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "presets/random.h"

namespace bramlet::flavours {

struct Flavour {
    enum : uint8_t { BASS = 0, KEYS, POLY, BRASS, PAD, LEAD, PLUCK, FX };
    static constexpr std::array<std::string_view, 8> NAMES = {"Bass",  "Keys", "Poly",  "Brass",
                                                              "Pad",   "Lead", "Pluck", "FX"};
    uint8_t value = BASS;

    /// The flavour a seed's sound has: its generator's first output mod 8.
    static Flavour of(tapestrel::Seed seed) noexcept;
    uint8_t index() const noexcept { return value; }
    std::string_view name() const noexcept { return NAMES[value]; }
    friend bool operator==(Flavour, Flavour) = default;
};

/// A candidate modulation route: depth between lo and hi, curve/dest/source indices of the
/// modulation vocabulary; flip = 1 draws the depth's sign.
struct RouteSpec {
    float lo;
    float hi;
    uint8_t curve;
    uint8_t dest;
    uint8_t source;
    uint8_t flip;
};

/// The sound a recipe builds: parameter values by table index, starting from the defaults,
/// and the next free modulation slot (slot 0 keeps its default routing).
class Sound {
public:
    Sound(tapestrel::Rng& rng, std::span<const float> defaults);

    float& at(uint32_t index) { return values_[index]; }
    std::vector<float>& values() { return values_; }
    uint32_t next_slot() const noexcept { return next_slot_; }
    /// Marks the next slot as used by a route written directly.
    void take_slot() noexcept { ++next_slot_; }

    // Draws.
    uint64_t o() noexcept { return rng_.next(); }
    float u() noexcept { return rng_.uniform(); }
    bool chance(float p) noexcept { return rng_.chance(p); }
    /// clamp(x + (0.2 u - 0.1), 0, 1).
    float j(float x) noexcept;
    /// Route count: clamp(round(k U + (0.6 u - 0.3)), 0, k).
    uint32_t n(float macro, uint32_t k) noexcept;
    tapestrel::Rng& rng() noexcept { return rng_; }

    /// Writes `r` into the next slot with depth lo + (hi - lo) j(x); nothing (no draw) when all
    /// slots are taken.
    void route(const RouteSpec& r, float x);
    /// `count` distinct routes drawn from the table's first seven.
    void routes(std::span<const RouteSpec> table, uint32_t count, float x);
    /// One route drawn from the table, at a random depth (switches vibrato on for a Vibrato
    /// Depth route when neither vibrato is on).
    void play_route(std::span<const RouteSpec> table);
    /// Width, mode, detune, spread and distribution of the unison stack.
    void voicing(bool solo, std::array<float, 5> weights, float x);
    /// Chorus, delay and reverb: each is a candidate with probability (0.7 x + 0.3) p; the two
    /// most probable candidates are switched on and drawn, in that order.
    void effects(float p_chorus, float p_delay, float p_reverb, float x);

private:
    tapestrel::Rng& rng_;
    std::vector<float> values_;
    uint32_t next_slot_ = 1;
};

/// The 24 just ratios above unison (two octaves and the double octave).
const std::array<double, 24>& just_intervals() noexcept;

/// (p8 Tuning, p5 VCO 2 position): a just or common ratio with probability p_just, else a
/// free ratio at least 25 cents away from unison and every just interval.
std::pair<float, float> random_interval(tapestrel::Rng& rng, float p_just);

/// Keeps the user's output settings (Gain, Trim, Limit) and removes what would make a random
/// sound unplayable (Stop off, extreme filters, endless silence, hiss, matrix-driven Amp).
std::vector<float> safe(std::span<const float> current, std::vector<float> values);

/// The recipe of `flavour` from the defaults, then `safe`.
std::vector<float> expand(Flavour flavour, tapestrel::Rng& rng, std::span<const float> current,
                          std::span<const float> defaults);

/// The product's randomiser: flavour (first draw), the flavour's sound, then its name.
tapestrel::RandomSound random_sound(tapestrel::Rng& rng, std::span<const float> current,
                                    std::span<const float> defaults);

}  // namespace bramlet::flavours
