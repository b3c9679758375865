// Signals shared by the effect tests: seeded noise and impulses.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace fx_test {

/// Seeded uniform noise in [-amp, amp].
inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

inline std::vector<float> impulse(size_t n, float amp = 1.f, size_t at = 0) {
    std::vector<float> v(n, 0.f);
    v[at] = amp;
    return v;
}

inline bool is_subnormal(float x) { return x != 0.f && std::fabs(x) < 1.17549435e-38f; }

}  // namespace fx_test
