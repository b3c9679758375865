// Tuning of VCO 2, the "effect" oscillator: coarse ratio 1..4 (p5), Free/Just/Equal (p8),
// fine +-50 cents (p7), the x4 of Ring Hi and Pitched Noise, and the fixed 110 Hz base of
// Ring Fix.
#pragma once

#include <string>

#include "engine/voice_panel.h"

namespace bramlet::effect_vco {

/// C2, the frequency of pitch 0 (octaves above C2).
inline constexpr double C2_HZ = 65.40639132514966;
/// The base of Ring Fix, independent of the key.
inline constexpr double RING_FIX_HZ = 110.0;

/// 1 + 3 x, x clamped to 0..1.
double coarse_ratio(double x) noexcept;
/// The coarse ratio snapped by the tuning: Free as is, Equal to the nearest semitone, Just to
/// the nearest just interval of the two octaves (the earlier candidate wins a tie).
double coarse_ratio_tuned(Tuning tuning, double x) noexcept;
/// 50 x cents, x clamped to -1..1.
double fine_cents(double x) noexcept;
/// VCO 2 frequency in Hz for a pitch in octaves above C2 (clamped to +-1000; NaN gives C2).
double hertz(const VoicePanel& panel, double pitch_oct) noexcept;
/// Display text of p5 at a tuning: "5th", "octave + major 3rd", "2.50x" ... [main thread]
std::string describe(Tuning tuning, double x);

}  // namespace bramlet::effect_vco
