// Helpers shared by the effect tests: seeded signals and chain renders.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/fx/fx_chain.h"

namespace fx_test {

/// Seeded uniform noise in [-amp, amp].
inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

struct Stereo {
    std::vector<float> left, right, mono;
};

/// Runs the chain over whole 64-frame chunks of the given dry input (mono = (l + r) / 2 unless
/// given), like the engine does.
inline Stereo render(bramlet::FxChain& fx, const std::vector<float>& l, const std::vector<float>& r,
                     double gain = 1.0, const std::vector<float>* mono = nullptr) {
    const size_t n = l.size();
    Stereo out{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    double dl[64], dr[64], dm[64];
    for (size_t at = 0; at < n; at += 64) {
        const auto k = static_cast<uint32_t>(std::min<size_t>(64, n - at));
        for (uint32_t i = 0; i < k; ++i) {
            dl[i] = l[at + i];
            dr[i] = r[at + i];
            dm[i] = mono ? (*mono)[at + i] : 0.5 * (dl[i] + dr[i]);
        }
        fx.process(dl, dr, dm, k, gain, &out.left[at], &out.right[at], &out.mono[at]);
    }
    return out;
}

inline std::vector<float> impulse(size_t n, float amp = 1.f, size_t at = 0) {
    std::vector<float> v(n, 0.f);
    v[at] = amp;
    return v;
}

inline bool is_subnormal(float x) { return x != 0.f && std::fabs(x) < 1.17549435e-38f; }

}  // namespace fx_test
