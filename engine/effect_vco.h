// Tuning of VCO 2, the "effect" oscillator: coarse ratio 1..4 (p5) snapped by Free/Just/Equal
// (p8, engine/params/vco2_tuning.h), fine +-50 cents (p7), the x4 of Ring Hi and Pitched
// Noise, and the fixed 110 Hz base of Ring Fix.
#pragma once

#include "engine/params/vco2_tuning.h"
#include "engine/voice_panel.h"

namespace bramlet::effect_vco {

/// C2, the frequency of pitch 0 (octaves above C2).
inline constexpr double C2_HZ = 65.40639132514966;
/// The base of Ring Fix, independent of the key.
inline constexpr double RING_FIX_HZ = 110.0;

/// 50 x cents, x clamped to -1..1.
double fine_cents(double x) noexcept;
/// VCO 2 frequency in Hz for a pitch in octaves above C2 (clamped to +-1000; NaN gives C2).
double hertz(const VoicePanel& panel, double pitch_oct) noexcept;

}  // namespace bramlet::effect_vco
