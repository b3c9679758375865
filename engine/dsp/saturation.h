// Rational (Pade) tanh and its ratio tanh(v)/v, shared by the filters and the ring carrier.
//
// S(v) = tanh(v)/v ~ (10395 + 1260 v^2 + 21 v^4) / (10395 + 4725 v^2 + 210 v^4 + v^6), the
// [7/6] continued-fraction approximant of tanh divided by v. It reaches 1/|v| (tanh = +-1) at
// |v| = SATURATION_KNEE, beyond which the exact limit 1/|v| is used. Finite for every finite v.
#pragma once

#include <cmath>

#include "engine/dsp/simd.h"

namespace ostrel_dsp {
inline namespace OSTREL_DSP_ISA {

inline constexpr float SATURATION_KNEE = 4.373126f;

/// tanh(v)/v, scalar.
inline double sat_ratio(double v) noexcept {
    const double a = std::fabs(v);
    if (a >= SATURATION_KNEE) return 1.0 / a;
    const double v2 = v * v;
    return (10395.0 + v2 * (1260.0 + 21.0 * v2)) / (10395.0 + v2 * (4725.0 + v2 * (210.0 + v2)));
}

/// tanh(x), scalar: +-1 beyond the knee.
inline double tanh_pade(double x) noexcept {
    if (std::fabs(x) >= SATURATION_KNEE) return x > 0 ? 1.0 : -1.0;
    return x * sat_ratio(x);
}

/// tanh(v)/v for four or eight lanes.
template <simd::FloatVector V>
inline V sat_ratio(V v) noexcept {
    const V a = simd::abs(v);
    const V v2 = v * v;
    const V num = 10395.f + v2 * (1260.f + 21.f * v2);
    const V den = 10395.f + v2 * (4725.f + v2 * (210.f + v2));
    // One division for both branches: num / den inside the knee, 1 / |v| beyond it.
    const auto inside = a < SATURATION_KNEE;
    return simd::select(inside, num, V{} + 1.f) / simd::select(inside, den, a);
}

/// max(tanh(v)/v, 1/4) for four or eight lanes: simd::max(1/4, sat_ratio(v)) for every finite
/// v, with fewer steps. From 3.9965 on the approximant's ratio is below 1/4 (at most 0.2286
/// from the knee up), so the floor decides there and the branch beyond the knee is not needed;
/// where v * v overflows the ratio is 0 or NaN, and max keeps the floor for both.
template <simd::FloatVector V>
inline V sat_ratio_floored(V v) noexcept {
    const V v2 = v * v;
    const V num = 10395.f + v2 * (1260.f + 21.f * v2);
    const V den = 10395.f + v2 * (4725.f + v2 * (210.f + v2));
    return simd::max(num / den, V{} + 0.25f);
}

/// tanh(x) for four or eight lanes.
template <simd::FloatVector V>
inline V tanh_pade(V x) noexcept {
    const V sign = simd::select(x < 0.f, V{} - 1.f, V{} + 1.f);
    return simd::select(simd::abs(x) < SATURATION_KNEE, x * sat_ratio(x), sign);
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp
