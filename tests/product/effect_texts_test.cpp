// The display text of VCO 2's coarse setting: the ratio when free, else the interval the
// tuning snaps it to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "product/effect_texts.h"

namespace bramlet {
namespace {

struct TextCase {
    Tuning tuning;
    double x;
    std::string text;
};

/// The coarse position whose ratio lies `semitones` above the unison.
double at(double semitones) { return (std::exp2(semitones / 12.0) - 1.0) / 3.0; }

TEST(EffectTexts, Vco2Interval) {
    const TextCase cases[] = {
        {Tuning::Just, 0.0, "unison"},
        {Tuning::Just, 1.0 / 6, "5th"},
        {Tuning::Equal, 1.0 / 3, "octave"},
        {Tuning::Just, 0.5, "octave + major 3rd"},
        {Tuning::Equal, 1.0, "two octaves"},
        {Tuning::Free, 0.5, "2.50x"},
        // Named after the snapped ratio: 4.45 semitones is nearest the just 4th (4.98) but the
        // equal major 3rd (4).
        {Tuning::Just, at(4.45), "4th"},
        {Tuning::Equal, at(4.45), "major 3rd"},
        {Tuning::Equal, at(19.6), "octave + minor 6th"},
        // Out of range and not a number: the ends of the coarse range.
        {Tuning::Free, 7.0, "4.00x"},
        {Tuning::Free, -1.0, "1.00x"},
        {Tuning::Just, std::numeric_limits<double>::quiet_NaN(), "unison"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect_vco::describe(c.tuning, c.x), c.text) << static_cast<int>(c.tuning) << " " << c.x;
}

}  // namespace
}  // namespace bramlet
