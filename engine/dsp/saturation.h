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

/// The approximant's polynomials in w^2 for the ratio at v = c w: num(w^2) / den(w^2) is
/// S(c w), with c^2 folded into the coefficients, so the filters square their state directly.
struct ScaledRatio {
    float n1, n2;      // num = 10395 + w2 (n1 + n2 w2)
    float d1, d2, d3;  // den = 10395 + w2 (d1 + w2 (d2 + d3 w2))
    float knee;        // |w| below which the approximant holds: SATURATION_KNEE / c
    float inv_c;       // 1 / c: S(c w) = inv_c / |w| beyond the knee
};
constexpr ScaledRatio scaled_ratio(double c) {
    const double c2 = c * c;
    return {float(1260.0 * c2), float(21.0 * c2 * c2), float(4725.0 * c2), float(210.0 * c2 * c2),
            float(c2 * c2 * c2), float(double(SATURATION_KNEE) / c), float(1.0 / c)};
}

/// The numerator and denominator of S(c w) at w, from w^2.
template <ScaledRatio R, simd::FloatVector V>
[[gnu::always_inline]] inline void scaled_ratio_terms(V w, V& num, V& den) noexcept {
    const V w2 = w * w;
    num = 10395.f + w2 * (R.n1 + R.n2 * w2);
    den = 10395.f + w2 * (R.d1 + w2 * (R.d2 + R.d3 * w2));
}

/// max(S(c w), 1/4) * g for four or eight lanes and gains g > 0, with the steps the filters'
/// loop waits for cut short: the polynomials are in w^2 (ScaledRatio) and g multiplies the
/// numerator while the denominator is still being formed. From v = 3.9965 on the
/// approximant's ratio is below 1/4 (at most 0.2286 from the knee up), so the floor decides
/// there and the branch beyond the knee is not needed; where w * w overflows the quotient is 0
/// or NaN, and max (which returns its second operand for NaN) keeps the floor for both.
template <ScaledRatio R, simd::FloatVector V>
[[gnu::always_inline]] inline V floored_ratio_gain(V w, V g) noexcept {
    V num, den;
    scaled_ratio_terms<R>(w, num, den);
    return simd::max((g * num) / den, 0.25f * g);
}

/// S(c w) * k for four or eight lanes: 1 / |c w| beyond the knee, as sat_ratio; k is folded
/// into the quotient's numerator as in floored_ratio_gain.
template <ScaledRatio R, simd::FloatVector V>
[[gnu::always_inline]] inline V ratio_gain(V w, V k) noexcept {
    V num, den;
    scaled_ratio_terms<R>(w, num, den);
    const V a = simd::abs(w);
    const auto inside = a < R.knee;
    return simd::select(inside, k * num, k * R.inv_c) / simd::select(inside, den, a);
}

/// tanh(x) for four or eight lanes.
template <simd::FloatVector V>
inline V tanh_pade(V x) noexcept {
    const V sign = simd::select(x < 0.f, V{} - 1.f, V{} + 1.f);
    return simd::select(simd::abs(x) < SATURATION_KNEE, x * sat_ratio(x), sign);
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp
