/*
 * Turns a coarse setting into display text: the ratio itself in Free tuning, otherwise the
 * interval found by rounding that ratio to whole semitones.
 */
#include "product/effect_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace bramlet::effect_vco {

namespace {

constexpr std::array<const char*, 12> INTERVAL_NAMES = {
    "unison",    "minor 2nd", "major 2nd", "minor 3rd", "major 3rd", "4th",
    "tritone",   "5th",       "minor 6th", "major 6th", "minor 7th", "major 7th"};

}  // namespace

std::string describe(Tuning tuning, double x) {
    const double r = coarse_ratio_tuned(tuning, x);
    if (tuning == Tuning::Free) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fx", r);
        return buf;
    }
    const double semis = 12.0 * std::log2(r);
    // The clamp keeps the table index in range, and ratios below 1 read as unison. A ratio of 2.5
    // is 15.86 semitones, rounded to 16: one octave and step 4, "octave + major 3rd".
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
