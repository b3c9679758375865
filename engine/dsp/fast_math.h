// Fast replacements for libm's round, exp2, exp and tan at control rate, where a voice
// recomputes pitches, envelope steps and filter gains every tick. They are not faster by
// being less precise where it matters: each stays within a few units in the last place of
// libm over the range the engine uses, so rounded increments and float gains come out the
// same almost always. Bounds (checked against libm in tests/engine/dsp/fast_math_test.cpp):
//   fast_round(x)   exact (halves away from zero) for |x| < 2^52, libm beyond and for NaN
//   fast_exp2(x)    relative error < 4e-16 for |x| <= 1020, libm beyond and for NaN
//   fast_exp(x)     relative error < 4e-16 + 2e-16 |x| for |x| <= 700, libm beyond
//   tan_pi(r)       tan(pi r), relative error < 2e-15 for r in [0, 0.45] (towards 1/2 the
//                   rounding of the argument weighs more, for libm's tan as much)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace ostrel_dsp {
inline namespace OSTREL_DSP_ISA {

/// std::round without the library call (baseline x86-64 has no rounding instruction).
inline double fast_round(double x) noexcept {
    if (!(std::fabs(x) < 4503599627370496.0)) return std::round(x);
    const auto t = static_cast<double>(static_cast<int64_t>(x));
    const double d = x - t;  // exact
    // Without branches: which way a fraction goes is data, hard to predict. The result has the
    // sign of x, also as a zero.
    const double r = (t + (d >= 0.5 ? 1.0 : 0.0)) - (d <= -0.5 ? 1.0 : 0.0);
    return std::copysign(r, x);
}

/// 2^x: x = n + f with |f| <= 1/2, 2^f = e^(f ln 2) by its Taylor series to f^13 (the first
/// term left out is below 5e-18), scaled by 2^n through the exponent bits.
inline double fast_exp2(double x) noexcept {
    if (!(std::fabs(x) <= 1020.0)) return std::exp2(x);
    const double n = fast_round(x);
    const double f = (x - n) * 0.6931471805599453;
    double p = 1.6059043836821613e-10;  // 1/13!
    p = p * f + 2.08767569878681e-09;   // 1/12!
    p = p * f + 2.505210838544172e-08;
    p = p * f + 2.755731922398589e-07;
    p = p * f + 2.7557319223985893e-06;
    p = p * f + 2.48015873015873e-05;
    p = p * f + 0.0001984126984126984;
    p = p * f + 0.001388888888888889;
    p = p * f + 0.008333333333333333;
    p = p * f + 0.041666666666666664;
    p = p * f + 0.16666666666666666;
    p = p * f + 0.5;
    p = p * f + 1.0;
    p = p * f + 1.0;
    const auto scale = std::bit_cast<double>(static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52);
    return p * scale;
}

/// e^x as 2^(x log2 e); the rounding of the product adds |x| * 1.1e-16 to the relative error.
inline double fast_exp(double x) noexcept {
    if (!(std::fabs(x) <= 700.0)) return std::exp(x);
    return fast_exp2(x * 1.4426950408889634);
}

/// tan(pi r) for r in [0, 0.5): sine over cosine by their Taylor series on [0, pi/4] (first
/// terms left out below 1e-19), 1 / tan(pi (1/2 - r)) above r = 1/4.
inline double tan_pi(double r) noexcept {
    const bool upper = r > 0.25;
    const double x = (upper ? 0.5 - r : r) * 3.141592653589793;
    const double x2 = x * x;
    double s = 2.8114572543455206e-15;  // 1/17!: sine to x^17
    s = s * x2 - 7.647163731819816e-13;
    s = s * x2 + 1.6059043836821613e-10;
    s = s * x2 - 2.505210838544172e-08;
    s = s * x2 + 2.7557319223985893e-06;
    s = s * x2 - 0.0001984126984126984;
    s = s * x2 + 0.008333333333333333;
    s = s * x2 - 0.16666666666666666;
    s = (s * x2 + 1.0) * x;
    double c = 4.779477332387385e-14;  // 1/16!: cosine to x^16
    c = c * x2 - 1.1470745597729725e-11;
    c = c * x2 + 2.08767569878681e-09;
    c = c * x2 - 2.755731922398589e-07;
    c = c * x2 + 2.48015873015873e-05;
    c = c * x2 - 0.001388888888888889;
    c = c * x2 + 0.041666666666666664;
    c = c * x2 - 0.5;
    c = c * x2 + 1.0;
    return upper ? c / s : s / c;
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp
