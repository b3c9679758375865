// VCO 2's coarse tuning: the ratio its coarse setting (p5) stands for and how the Tuning switch
// (p8) snaps it. The engine plays this ratio and the editor names it, so both read it here.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace bramlet {

enum class Tuning : uint8_t { Free = 0, Just = 1, Equal = 2 };

namespace effect_vco {

/// The just intervals of one octave, unison first.
inline constexpr std::array<double, 12> JUST_STEPS = {1.0,       16.0 / 15.0, 9.0 / 8.0,   6.0 / 5.0,
                                                      5.0 / 4.0, 4.0 / 3.0,   45.0 / 32.0, 3.0 / 2.0,
                                                      8.0 / 5.0, 5.0 / 3.0,   9.0 / 5.0,   15.0 / 8.0};

/// 1 + 3 x, x clamped to 0..1 (not a number counts as 0).
inline double coarse_ratio(double x) noexcept { return 1.0 + 3.0 * std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0); }

/// The coarse ratio snapped by the tuning: Free as is, Equal to the nearest semitone, Just to
/// the nearest just interval of the two octaves (the earlier candidate wins a tie).
inline double coarse_ratio_tuned(Tuning tuning, double x) noexcept {
    const double r = coarse_ratio(x);
    switch (tuning) {
        case Tuning::Free: return r;
        case Tuning::Equal: return std::exp2(std::floor(12.0 * std::log2(r) + 0.5) / 12.0);
        case Tuning::Just: {
            double best = 1.0;
            double best_dist = std::fabs(std::log2(1.0 / r));
            auto offer = [&](double c) {
                const double d = std::fabs(std::log2(c / r));
                if (d < best_dist) {
                    best = c;
                    best_dist = d;
                }
            };
            for (double b : {1.0, 2.0})
                for (double j : JUST_STEPS) offer(b * j);
            offer(4.0);
            return best;
        }
    }
    return r;
}

}  // namespace effect_vco

}  // namespace bramlet
