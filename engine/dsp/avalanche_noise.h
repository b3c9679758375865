// White noise from a xorshift64 generator, and the seeds that make every instance differ.
#pragma once

#include <cstdint>

#include "engine/dsp/simd.h"

namespace ostrel_dsp {
inline namespace OSTREL_DSP_ISA {

/// xorshift64 (Marsaglia 2003): x ^= x >> 12; x ^= x << 25; x ^= x >> 27. Never 0 if not 0.
inline uint64_t xorshift64(uint64_t& x) noexcept {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

inline constexpr uint64_t XORSHIFT_MULTIPLIER = 0x2545f4914f6cdd1dULL;

/// A uniform draw in [0, 1) from the next state.
inline double xorshift_unit(uint64_t& x) noexcept {
    const uint64_t y = xorshift64(x) * XORSHIFT_MULTIPLIER;
    return static_cast<double>(y >> 11) * 0x1.0p-53;
}

/// A draw in [-1, 1) from the next state (the top 53 bits, signed).
inline float xorshift_bipolar(uint64_t& x) noexcept {
    const auto y = static_cast<int64_t>(xorshift64(x) * XORSHIFT_MULTIPLIER);
    return static_cast<float>(static_cast<double>(y >> 11) * 0x1.0p-52);
}

}  // namespace OSTREL_DSP_ISA

/// A noise generator's seed and state. [any thread] for creation, [audio thread] afterwards.
class AvalancheNoise {
public:
    /// The k-th generator created in this process (k = 0, 1, ...) is seeded with
    /// (k + 1) * 0x9e3779b97f4a7c15, so two engines never share a noise sequence.
    static AvalancheNoise next() noexcept;
    /// A generator with a fixed seed; a zero seed is a programming error.
    explicit AvalancheNoise(uint64_t seed) noexcept;

    uint64_t seed() const noexcept { return seed_; }

private:
    uint64_t seed_;
};

}  // namespace ostrel_dsp
