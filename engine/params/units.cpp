#include "engine/params/units.h"

#include <cmath>

namespace bramlet {

namespace display {

namespace {
float to_f32(double d) { return static_cast<float>(d); }
}  // namespace

// Percent, fine cents, gain and both reverb curves compute in 32-bit floats; the others in
// 64-bit, rounded to 32 bits at the end.
float percent(float x) { return 100.f * x; }
float from_percent(float d) { return d / 100.f; }
// The product of a float and 50 is exact in 64 bits: rounded, it is the 32-bit product.
float fine_cents(float x) { return to_f32(effect_vco::fine_cents(x)); }
float fine_position(float d) { return d / static_cast<float>(effect_vco::FINE_CENTS); }

float coarse_semitones(float x) { return to_f32(12.0 * std::log2(effect_vco::coarse_ratio(x))); }
float coarse_position(float d) { return to_f32(effect_vco::coarse_position(d)); }

float cutoff_hz(float x) { return to_f32(cutoff::hertz(x)); }
float cutoff_marks(float d) { return to_f32(cutoff::position(d)); }

float attack_seconds(float x) { return to_f32(envelope::attack_seconds(x)); }
float attack_position(float d) { return to_f32(envelope::attack_position(d)); }

float decay_seconds(float x) { return to_f32(envelope::decay_tau_s(x, false)); }
float decay_position(float d) { return to_f32(envelope::decay_position(d)); }

float vibrato_hz(float x) { return to_f32(vibrato::rate_hz(x)); }
float vibrato_position(float d) { return to_f32(vibrato::speed_position(d)); }

float vibrato_depth_hz(float x) { return to_f32(vibrato::depth_hz(x)); }
float vibrato_depth_position(float d) { return to_f32(vibrato::depth_position(d)); }

float repeat_hz(float x) { return to_f32(repeat_clock::free_rate_hz(x, 0.0)); }
float repeat_position(float d) { return to_f32(repeat_clock::free_position(d)); }

float glide_seconds(float x) { return to_f32(glide::seconds(x)); }
float glide_position(float d) { return to_f32(glide::position(d)); }

// A gain of 0 gives minus infinity, which gain_linear() turns back into 0.
float gain_db(float x) { return 20.f * std::log10(x); }
float gain_linear(float d) { return std::pow(10.f, d / 20.f); }

float reverb_decay_seconds(float x) { return effects::reverb_decay_seconds(x); }
float reverb_decay_position(float d) { return effects::reverb_decay_position(d); }

float reverb_low_cut_hz(float x) { return effects::reverb_low_cut_hz(x); }
float reverb_low_cut_position(float d) { return effects::reverb_low_cut_position(d); }

}  // namespace display

}  // namespace bramlet
