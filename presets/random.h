// Reproducible randomness for random sounds: the five-symbol `Seed`, the generator `Rng`
// (SplitMix64 seeding, xorshift64* steps), the "{adjective} {noun}" name generator and the
// generic fallback randomiser. Every sound is a pure function of its seed, so the exact draws
// and their order matter: a seed typed later must give the same sound. [main thread]
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/param_spec.h"

namespace tapestrel {

/// The pseudo-random generator: one non-zero 64-bit state.
class Rng {
public:
    /// Seeded from any 64-bit number through the SplitMix64 mixing function.
    static Rng from(uint64_t s) noexcept;

    /// One xorshift64* step: the next 64-bit output.
    uint64_t next() noexcept;
    /// Uniform in [0, 1) with 24 random bits: (output >> 40) * 2^-24.
    float uniform() noexcept { return uniform_of(next()); }
    /// The uniform that belongs to an output already drawn.
    static float uniform_of(uint64_t output) noexcept {
        return static_cast<float>(output >> 40) * 0x1p-24f;
    }
    /// True when one uniform is below p.
    bool chance(float p) noexcept { return uniform() < p; }

    /// Weighted choice with one draw: c = u * (sum of weights, in order); walk the entries,
    /// taking the first whose weight is above what is left of c. If rounding leaves no choice,
    /// the last entry with a positive weight.
    template <class T>
    T pick(std::initializer_list<std::pair<T, float>> entries) noexcept {
        float total = 0.f;
        for (const auto& e : entries) total += e.second;
        float c = uniform() * total;
        const std::pair<T, float>* last_positive = nullptr;
        for (const auto& e : entries) {
            if (c < e.second) return e.first;
            c -= e.second;
            if (e.second > 0.f) last_positive = &e;
        }
        return last_positive != nullptr ? last_positive->first : entries.begin()->first;
    }

    uint64_t state() const noexcept { return state_; }

private:
    explicit Rng(uint64_t state) noexcept : state_(state) {}
    uint64_t state_;
};

/// The SplitMix64 mixing function (a result of 0 becomes 1).
uint64_t mix64(uint64_t s) noexcept;

/// A 25-bit seed with a five-symbol text form over "0123456789ABCDEFGHJKMNPQRSTVWXYZ".
struct Seed {
    static constexpr uint32_t MAX = (1u << 25) - 1;
    static constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    uint32_t value = 0;

    /// Five symbols after trimming, any letter case; I and L read as 1, O as 0; U and anything
    /// else outside the alphabet give nothing.
    static std::optional<Seed> parse(std::string_view text);
    /// Keeps the low 25 bits.
    static constexpr Seed from_bits(uint64_t bits) noexcept { return Seed{static_cast<uint32_t>(bits & MAX)}; }
    /// Five upper-case symbols, highest bits first.
    std::string text() const;
    /// The generator of this seed's sound.
    Rng rng() const noexcept { return Rng::from(value); }

    friend bool operator==(Seed, Seed) = default;
};

namespace names {
inline constexpr size_t ADJECTIVE_COUNT = 824;
inline constexpr size_t NOUN_COUNT = 193;
extern const std::array<std::string_view, ADJECTIVE_COUNT> ADJECTIVES;
extern const std::array<std::string_view, NOUN_COUNT> NOUNS;

/// "{adjective} {noun}" from two draws (adjective first).
std::string name(Rng& rng);
}  // namespace names

/// The seed of the editor's next random sound, drawn from its session's random state (which
/// this advances). With a kind function and a remembered kind equal to the new seed's, the
/// next seed of the stream is taken instead half of the time; the kind of the seed finally
/// chosen is then remembered.
Seed next_random_seed(uint64_t& session_state, const std::function<uint8_t(Seed)>& kind,
                      std::optional<uint8_t>& last_kind);

/// A random sound as the product's randomiser makes it: one value per parameter in table
/// order, its name, its category (the flavour) and a comment ("Random Bass"; the editor adds
/// ", seed {seed}").
struct RandomSound {
    std::vector<float> values;
    std::string name;
    std::string category;
    std::string comment;
};

/// The product's randomiser: (generator, current values, default values) -> a random sound.
/// Both value lists hold one value per parameter, in table order.
using Randomiser = std::function<RandomSound(Rng&, std::span<const float>, std::span<const float>)>;
/// The kind of sound a seed gives (the product's flavour index).
using RandomKind = std::function<uint8_t(Seed)>;

/// The fallback randomiser: one draw per parameter, in order (continuous: denormalize(u); stepped
/// and toggles: min + output mod steps).
std::vector<float> uniform(Rng& rng, std::span<const ParamSpec> specs);

}  // namespace tapestrel
