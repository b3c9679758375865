// Tuning of VCO 2, the "effect" oscillator: its frequency from the coarse ratio 1..4 (p5),
// Free/Just/Equal (p8), fine +-50 cents (p7), the x4 of Ring Hi and Pitched Noise, and the
// fixed 110 Hz base of Ring Fix. The curves and the display text are the parameters'
// (engine/params/curves.h).
#pragma once

#include "engine/params/curves.h"
#include "engine/voice_panel.h"

namespace bramlet::effect_vco {

/// C2, the frequency of pitch 0 (octaves above C2).
inline constexpr double C2_HZ = 65.40639132514966;

/// VCO 2 frequency in Hz for a pitch in octaves above C2 (clamped to +-1000; NaN gives C2).
double hertz(const VoicePanel& panel, double pitch_oct) noexcept;

}  // namespace bramlet::effect_vco
