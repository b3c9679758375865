// The nonlinear two-pole high-pass and low-pass of a voice path, four or eight lanes at a time.
//
// Both are two-integrator (trapezoidal) ladders whose integrator gains and resonance feedback
// are scaled by the saturation ratio S(v) = tanh(v)/v of the previous sample's state, so every
// sample solves a linear 2x2 system in closed form (no delay-free loop, no iteration). With
// small signals S = 1 and the filters are linear state-variable filters with damping k:
// Q = 1 / (3 - k).
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/fast_math.h"
#include "engine/dsp/saturation.h"
#include "engine/dsp/simd.h"

namespace ostrel_dsp {

/// Highest resonance Q of each filter at Reso 1.
inline constexpr double HIGH_PASS_Q_MAX = 3.7043124362790016;
inline constexpr double LOW_PASS_Q_MAX = 4.745516424600006;

/// Per-lane state of one filter, for a vector of lanes.
template <typename V>
struct DiodeRingLanes {
    V s1{}, s2{}, w1{}, w2{}, fb{};
};
using DiodeRingState = DiodeRingLanes<simd::F32x4>;

inline namespace OSTREL_DSP_ISA {

/// Integrator gain g = tan(pi f / fs), with f / fs held to [1e-6, 0.45].
inline double integrator_gain(double hz, double fs) noexcept {
    const double ratio = hz / fs;
    return tan_pi(std::clamp(std::isnan(ratio) ? 1e-6 : ratio, 1e-6, 0.45));
}

/// Feedback k = 3 - 1/Q with Q = (Qmax / sqrt(0.5))^r sqrt(0.5) clamped to [0.5, 40]; r is the
/// resonance 0..1 (clamped). r = 0 gives Q = sqrt(0.5), k = 1.5857865.
inline double resonance_feedback(double r, double q_max) noexcept {
    const double rr = std::clamp(std::isnan(r) ? 0.0 : r, 0.0, 1.0);
    const double q = std::clamp(std::pow(q_max * std::numbers::sqrt2, rr) * std::numbers::sqrt2 / 2.0, 0.5, 40.0);
    return 3.0 - 1.0 / q;
}

/// The saturation ratios of the integrators' states (S(0.15 w), floored at 1/4) and of the
/// resonance feedback (S(fb / 12)), as the low-pass forms them.
inline constexpr ScaledRatio INTEGRATOR_RATIO = scaled_ratio(0.15);
inline constexpr ScaledRatio FEEDBACK_RATIO = scaled_ratio(1.0 / 12.0);

/// High-pass step: input x, integrator gain g, feedback k.
template <simd::FloatVector V>
[[gnu::always_inline]] inline V diode_highpass(DiodeRingLanes<V>& st, V x, V g, V k) noexcept {
    const V g2 = sat_ratio_floored(0.15f * st.w2) * g;
    const V g1 = sat_ratio_floored(0.15f * st.w1) * g;
    const V gk = sat_ratio(st.fb * (1.f / 12.f)) * k;
    const V a1 = 1.f + g1;
    const V a2 = 1.f + g2;
    const V y = (x - st.s1 - a1 * st.s2) / (a1 * a2 + g2 - g1 * gk);
    const V v = a2 * y + st.s2;
    st.s1 = 2.f * (x - v) - st.s1;
    st.s2 = 2.f * (v - y) - st.s2;
    st.w1 = v - gk * y;
    st.w2 = y;
    st.fb = k * y;
    return y;
}

/// Low-pass step: input x, integrator gain g, feedback k. The first integrator's output u
/// solves ((1 + g1 + g2) a2 - (gk + g2) g2) u = s2 (gk + g2) + (g1 x + s1) a2 with
/// a2 = 1 + g2, and y = (g2 u + s2) / a2. With p = g1 x + s1 and q = 1 + g1 the factor a2
/// cancels from y, which then shares u's denominator d = q + g2 (q + 1 - gk):
/// y = ((s2 + p) g2 + s2 q) / d. So both come from one division each, side by side, instead
/// of y waiting for u; with the ratios formed from the states directly (INTEGRATOR_RATIO,
/// FEEDBACK_RATIO) and the gains taken into their quotients, the chain from one sample's
/// output to the next one's, which bounds a bank's filter loop, is about a third shorter.
/// (The high-pass keeps its own form: at low cutoffs its result moves by its own rounding
/// error with any change of form.)
template <simd::FloatVector V>
[[gnu::always_inline]] inline V diode_lowpass(DiodeRingLanes<V>& st, V x, V g, V k) noexcept {
    const V gk = ratio_gain<FEEDBACK_RATIO>(st.fb, k);
    const V g2 = floored_ratio_gain<INTEGRATOR_RATIO>(st.w2, g);
    const V g1 = floored_ratio_gain<INTEGRATOR_RATIO>(x - st.w1, g);
    const V p = g1 * x + st.s1;
    const V q = 1.f + g1;
    const V d = q + g2 * ((q + 1.f) - gk);
    const V u = (st.s2 * (gk + g2) + p * (1.f + g2)) / d;
    const V y = ((st.s2 + p) * g2 + st.s2 * q) / d;
    st.s1 = 2.f * (u - gk * y) - st.s1;
    st.s2 = 2.f * y - st.s2;
    st.w1 = u;
    st.w2 = u - y;
    st.fb = k * y;
    return y;
}

}  // namespace OSTREL_DSP_ISA

/// The filter pair's control-rate helpers, by the name the path bank uses.
struct DiodeRing {
    /// tan(pi f / fs) with f / fs held to [1e-6, 0.45].
    [[gnu::always_inline]] static double integrator_gain(double hz, double fs) noexcept {
        return ostrel_dsp::integrator_gain(hz, fs);
    }
};

}  // namespace ostrel_dsp
