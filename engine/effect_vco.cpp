/*
 * Turns the panel's coarse, fine, tuning and mode settings into an oscillator frequency and a
 * display text. Both hertz and describe go through coarse_ratio_tuned, so the text names the same
 * snapped ratio that is played. The functions keep no state, and out-of-range or NaN control
 * positions are brought into range before use.
 */
#include "engine/effect_vco.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/dsp/fast_math.h"

namespace bramlet::effect_vco {

namespace {

constexpr std::array<double, 12> JUST_STEPS = {1.0,       16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0,
                                               5.0 / 4.0, 4.0 / 3.0,   45.0 / 32.0, 3.0 / 2.0,
                                               8.0 / 5.0, 5.0 / 3.0,   9.0 / 5.0,  15.0 / 8.0};

constexpr std::array<const char*, 12> INTERVAL_NAMES = {
    "unison",    "minor 2nd", "major 2nd", "minor 3rd", "major 3rd", "4th",
    "tritone",   "5th",       "minor 6th", "major 6th", "minor 7th", "major 7th"};

// NaN needs its own test because std::clamp would pass it through.
double clean_pitch(double pitch_oct) noexcept {
    if (std::isnan(pitch_oct)) return 0.0;
    return std::clamp(pitch_oct, -1000.0, 1000.0);
}

}  // namespace

double coarse_ratio(double x) noexcept { return 1.0 + 3.0 * std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0); }

double coarse_ratio_tuned(Tuning tuning, double x) noexcept {
    const double r = coarse_ratio(x);
    switch (tuning) {
        case Tuning::Free: return r;
        // Rounds to the nearest semitone: x = 0.5 gives ratio 2.5, or 15.86 semitones, which
        // becomes 16 and a ratio of about 2.52.
        case Tuning::Equal: return std::exp2(std::floor(12.0 * std::log2(r) + 0.5) / 12.0);
        case Tuning::Just: {
            double best = 1.0;
            double best_dist = std::fabs(std::log2(1.0 / r));
            auto offer = [&](double c) {
                const double d = std::fabs(std::log2(c / r));
                // Distance is measured in octaves, so equal musical intervals count equally. The
                // strict comparison keeps the earlier candidate on a tie.
                if (d < best_dist) {
                    best = c;
                    best_dist = d;
                }
            };
            for (double b : {1.0, 2.0})
                for (double j : JUST_STEPS) offer(b * j);
            // The loops stop at 2 * 15/8 = 3.75, so the top of the range has to be offered
            // separately.
            offer(4.0);
            return best;
        }
    }
    return r;
}

double fine_cents(double x) noexcept { return 50.0 * std::clamp(std::isnan(x) ? 0.0 : x, -1.0, 1.0); }

double hertz(const VoicePanel& panel, double pitch_oct) noexcept {
    const double ratio = coarse_ratio_tuned(panel.tuning, panel.vco2);
    const double fine_oct = fine_cents(panel.fine) / 1200.0;
    // The key's pitch is left out here, but the coarse ratio and fine tuning still apply.
    if (panel.select == Select::RingFix) return ratio * RING_FIX_HZ * ostrel_dsp::fast_exp2(fine_oct);
    const double m = (panel.select == Select::RingHi || panel.select == Select::PitchedNoise) ? 4.0 : 1.0;
    return ratio * m * C2_HZ * ostrel_dsp::fast_exp2(clean_pitch(pitch_oct) + fine_oct);
}

std::string describe(Tuning tuning, double x) {
    const double r = coarse_ratio_tuned(tuning, x);
    if (tuning == Tuning::Free) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fx", r);
        return buf;
    }
    const double semis = 12.0 * std::log2(r);
    // Just ratios fall between semitones, so they are rounded to find a name: 5/3 is 8.84
    // semitones, which becomes 9, "major 6th".
    const int s = static_cast<int>(std::lround(std::clamp(semis, 0.0, 24.0)));
    const int octaves = s / 12;
    const int step = s % 12;
    if (step == 0) {
        if (octaves == 0) return INTERVAL_NAMES[0];
        return octaves == 1 ? "octave" : "two octaves";
    }
    std::string out = octaves == 0 ? "" : octaves == 1 ? "octave + " : "two octaves + ";
    return out + INTERVAL_NAMES[static_cast<size_t>(step)];
}

}  // namespace bramlet::effect_vco
