/*
 * Converts parameter positions to physical units and back, as pure functions without state. Most
 * forward conversions limit their input, while many inverses are plain formulas that expect a
 * value from the matching forward range.
 */
#include "engine/params/units.h"

#include <algorithm>
#include <cmath>

namespace bramlet {

double audio_taper::of(double x) noexcept {
    // Infinity counts as 0 too, not as the top of the range.
    const double c = std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0);
    return (std::pow(81.0, c) - 1.0) / 80.0;
}

namespace display {

namespace {
// The inverses of the two taper pairs solve the taper written as 1 - K (1 - e^(-L (1 - x))),
// which equals (81^x - 1) / 80 up to rounding; they are not limited to 0..1.
constexpr double AUDIO_K = 1.0124999999963293;
constexpr double AUDIO_L = 4.394449154672439;  // ln 81
constexpr double LN_500 = 6.214608098422191;
constexpr double LN_7_5 = 2.0149030205422647;
constexpr double LN_12_5 = 2.5257286443082556;

// Not a number fails both comparisons and passes through unchanged.
double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
float clamp01f(float x) { return x < 0.f ? 0.f : (x > 1.f ? 1.f : x); }
float to_f32(double d) { return static_cast<float>(d); }
}  // namespace

// Percent, fine cents, gain and both reverb curves compute in 32-bit floats; the others in
// 64-bit, rounded to 32 bits at the end.
float percent(float x) { return 100.f * x; }
float from_percent(float d) { return d / 100.f; }
float fine_cents(float x) { return 50.f * x; }
float fine_position(float d) { return d / 50.f; }

// Position 0 is 0 semitones, 1/3 is 12 and 1 is 24.
float coarse_semitones(float x) { return to_f32(12.0 * std::log2(1.0 + 3.0 * clamp01(x))); }
float coarse_position(float d) { return to_f32((std::exp2(static_cast<double>(d) / 12.0) - 1.0) / 3.0); }

// The position counts octaves above 20 Hz: 5 gives 640 Hz, 10 gives 20480 Hz.
float cutoff_hz(float x) { return to_f32(20.0 * std::exp2(static_cast<double>(x))); }
float cutoff_marks(float d) { return to_f32(std::log2(static_cast<double>(d) / 20.0)); }

float attack_seconds(float x) {
    if (x < 0.f) return 0.002f;
    // Runs from 2 ms to 1 s. fmin returns the operand that is a number, so not a number ends at 1
    // s.
    return to_f32(0.002 * std::pow(500.0, std::fmin(static_cast<double>(x), 1.0)));
}
float attack_position(float d) { return to_f32(std::log(static_cast<double>(d) / 0.002) / LN_500); }

float decay_seconds(float x) {
    if (x < 0.f) return 0.15f;
    // A decay at the top never ends; returning here also avoids the division by zero below. Just
    // under it the time rises steeply: position 0.5 already gives 0.15 / 0.125 = 1.2 s.
    if (x >= 1.f) return INFINITY;
    const double r = 1.0 - static_cast<double>(x);
    return to_f32(0.15 / (r * r * r));
}
// An infinite time makes the quotient 0 and so comes back as position 1.
float decay_position(float d) { return to_f32(1.0 - std::pow(0.15 / static_cast<double>(d), 1.0 / 3.0)); }

float vibrato_hz(float x) { return to_f32(2.0 * std::exp(LN_7_5 * clamp01(x))); }
float vibrato_position(float d) { return to_f32(std::log(static_cast<double>(d) / 2.0) / LN_7_5); }

float vibrato_depth_hz(float x) { return to_f32(27.0 * audio_taper::of(x)); }
float vibrato_depth_position(float d) {
    // Undoes the taper: 2.7 Hz is a tenth of the range, the logarithm is taken of about 0.111, and
    // the position comes out as 0.5.
    return to_f32(1.0 + std::log(1.0 + (1.0 - static_cast<double>(d) / 27.0) / -AUDIO_K) / AUDIO_L);
}

float repeat_hz(float x) { return to_f32(2.0 * std::pow(12.5, clamp01(x))); }
float repeat_position(float d) { return to_f32(std::log(static_cast<double>(d) / 2.0) / LN_12_5); }

float glide_seconds(float x) { return to_f32(2.0 * audio_taper::of(x)); }
float glide_position(float d) {
    return to_f32(1.0 + std::log(1.0 + (1.0 - static_cast<double>(d) / 2.0) / -AUDIO_K) / AUDIO_L);
}

// A gain of 0 gives minus infinity, which gain_linear() turns back into 0.
float gain_db(float x) { return 20.f * std::log10(x); }
float gain_linear(float d) { return std::pow(10.f, d / 20.f); }

float reverb_decay_seconds(float x) {
    const float c = clamp01f(x);
    // Two exponential pieces meet at 2 s in the middle: 0.2 to 2 s below, 2 to 10 s above. The
    // inverse splits at the same 2 s, so both must change together.
    if (c <= 0.5f) return 0.2f * std::pow(10.f, 2.f * c);
    return 2.f * std::pow(5.f, 2.f * c - 1.f);
}
float reverb_decay_position(float d) {
    const float s = d < 0.2f ? 0.2f : (d > 10.f ? 10.f : d);
    if (s <= 2.f) return 0.5f * std::log(s / 0.2f) / std::log(10.f);
    return 0.5f + 0.5f * std::log(s / 2.f) / std::log(5.f);
}

// Covers 20 to 1000 Hz, the same limits the inverse clamps to.
float reverb_low_cut_hz(float x) { return 20.f * std::pow(50.f, clamp01f(x)); }
float reverb_low_cut_position(float d) {
    const float c = d < 20.f ? 20.f : (d > 1000.f ? 1000.f : d);
    return std::log(c / 20.f) / std::log(50.f);
}

}  // namespace display

}  // namespace bramlet
