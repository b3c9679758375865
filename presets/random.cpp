/*
 * Turns 64-bit state into repeatable draws and builds seeds, names and parameter values from them.
 * A seed's bits pass through mix64 to become a generator state, and callers then consume the
 * outputs of next in turn, so adding, dropping or reordering a draw changes what follows it. The
 * stream of new seeds is separate and lives in the caller's session_state.
 */
#include "presets/random.h"

#include "model/utf8.h"

namespace tapestrel {

uint64_t mix64(uint64_t s) noexcept {
    uint64_t x = s + 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The shifts in next map zero to zero, so a zero state would give zeros forever; this catches
    // the one input whose sum wraps to 0.
    return x == 0 ? 1 : x;
}

Rng Rng::from(uint64_t s) noexcept { return Rng(mix64(s)); }

uint64_t Rng::next() noexcept {
    uint64_t x = state_;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state_ = x;
    return x * 0x2545F4914F6CDD1Dull;
}

std::optional<Seed> Seed::parse(std::string_view input) {
    const std::string_view s = utf8::trim(input);
    if (s.size() != 5) return std::nullopt;
    uint32_t v = 0;
    for (char raw : s) {
        char c = raw;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        uint32_t digit = 0;
        if (c == 'I' || c == 'L') {
            digit = 1;
        } else if (c == 'O') {
            digit = 0;
        } else {
            const size_t pos = ALPHABET.find(c);
            if (pos == std::string_view::npos || c == '\0') return std::nullopt;
            digit = static_cast<uint32_t>(pos);
        }
        // Each symbol supplies five bits, so five fill exactly 25: "00010" gives 1 << 5 = 32,
        // which text turns back into "00010".
        v = (v << 5) | digit;
    }
    return Seed{v};
}

std::string Seed::text() const {
    std::string out(5, '0');
    for (int k = 0; k < 5; ++k) out[static_cast<size_t>(4 - k)] = ALPHABET[(value >> (5 * k)) & 31u];
    return out;
}

Seed next_random_seed(uint64_t& session_state, const std::function<uint8_t(Seed)>& kind,
                      std::optional<uint8_t>& last_kind) {
    Rng rng = Rng::from(session_state);
    session_state = rng.next();
    Seed seed = Seed::from_bits(rng.next());
    if (kind) {
        // chance comes last, so its draw is spent only when the kinds match. The replacement isn't
        // compared again and may have the same kind.
        if (last_kind && *last_kind == kind(seed) && rng.chance(0.5f)) seed = Seed::from_bits(rng.next());
        last_kind = kind(seed);
    }
    return seed;
}

namespace names {
std::string name(Rng& rng) {
    const std::string_view adjective = ADJECTIVES[rng.next() % ADJECTIVE_COUNT];
    const std::string_view noun = NOUNS[rng.next() % NOUN_COUNT];
    std::string out(adjective);
    out.push_back(' ');
    out.append(noun);
    return out;
}
}  // namespace names

std::vector<float> uniform(Rng& rng, std::span<const ParamSpec> specs) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& spec : specs) {
        switch (spec.kind.tag) {
            case KindTag::Continuous:
                out.push_back(spec.denormalize(rng.uniform()));
                break;
            case KindTag::Stepped: {
                // Without labels the modulus is 1, not 0: the offset is 0, yet the parameter still
                // spends its draw.
                const uint64_t steps = spec.kind.labels.empty() ? 1 : spec.kind.labels.size();
                out.push_back(spec.clamp(spec.min + static_cast<float>(rng.next() % steps)));
                break;
            }
            case KindTag::Toggle:
                out.push_back(spec.clamp(spec.min + static_cast<float>(rng.next() % 2)));
                break;
        }
    }
    return out;
}

}  // namespace tapestrel
