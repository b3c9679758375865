/*
 * Works out the frequency of VCO 2 as C2, or a fixed base for Ring Fix, times the panel's ratios
 * and a power of two of the pitch.
 */
#include "engine/effect_vco.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/fast_math.h"

namespace bramlet::effect_vco {

namespace {

double clean_pitch(double pitch_oct) noexcept {
    if (std::isnan(pitch_oct)) return 0.0;
    return std::clamp(pitch_oct, -1000.0, 1000.0);
}

}  // namespace

double hertz(const VoicePanel& panel, double pitch_oct) noexcept {
    const double ratio = coarse_ratio_tuned(panel.tuning, panel.vco2);
    const double fine_oct = fine_cents(panel.fine) / 1200.0;
    // Returns before the pitch is used, so Ring Fix sounds the same on every note.
    if (panel.select == Select::RingFix) return ratio * RING_FIX_HZ * ostrel_dsp::fast_exp2(fine_oct);
    const double m = (panel.select == Select::RingHi || panel.select == Select::PitchedNoise) ? RING_HI_RATIO : 1.0;
    return ratio * m * C2_HZ * ostrel_dsp::fast_exp2(clean_pitch(pitch_oct) + fine_oct);
}

}  // namespace bramlet::effect_vco
