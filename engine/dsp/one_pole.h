// One-pole low-pass in topology-preserving (trapezoidal) form, Zavalishin, "The Art of VA
// Filter Design", ch. 3: v = G (x - s); y = s + v; s = y + v, with G = t / (1 + t) and
// t = tan(pi fc / fs). Unity gain at DC, -3 dB at fc.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/simd.h"

namespace ostrel_dsp {
inline namespace OSTREL_DSP_ISA {

/// G for cutoff_hz at sample_rate_hz; the cutoff is held at or below 0.45 fs and G within
/// [1e-5, 0.999] so the state can neither stall nor ring.
inline double one_pole_gain(double cutoff_hz, double sample_rate_hz) noexcept {
    const double fc = std::clamp(cutoff_hz, 0.0, 0.45 * sample_rate_hz);
    const double t = std::tan(std::numbers::pi * fc / sample_rate_hz);
    return std::clamp(t / (1.0 + t), 1e-5, 0.999);
}

/// One step; T is float, double or a float vector.
template <typename T, typename G>
inline T one_pole_step(G g, T& s, T x) noexcept {
    const T v = g * (x - s);
    const T y = s + v;
    s = y + v;
    return y;
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp
