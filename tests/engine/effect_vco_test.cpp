// VCO 2 tuning: coarse ratio, Just and Equal snapping, fine.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/effect_vco.h"

namespace bramlet {
namespace {

// Checks the coarse ratio and the final frequency separately: the ratio tests pass a tuning and
// position straight in, while the hertz test alters one panel step by step, so its expectations
// depend on settings left by earlier lines.
struct RatioCase {
    Tuning tuning;
    double x, ratio;
};

TEST(EffectVco, CoarseRatioTuned) {
    // Before snapping, x is held to 0..1 and maps to 1 + 3x: Equal at 0.5 gives 2.5, or 15.86
    // semitones, which rounds to 16.
    const RatioCase cases[] = {
        {Tuning::Free, 0.0, 1.0},     {Tuning::Free, 0.5, 2.5},         {Tuning::Free, 2.0, 4.0},
        {Tuning::Just, 0.0, 1.0},     {Tuning::Just, 0.5, 2.5},         {Tuning::Just, 1.0, 4.0},
        {Tuning::Just, 1.0 / 6, 1.5}, {Tuning::Equal, 0.5, std::exp2(16.0 / 12)},
        {Tuning::Equal, 1.0 / 3, 2.0}, {Tuning::Equal, -1.0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(effect_vco::coarse_ratio_tuned(c.tuning, c.x), c.ratio, 1e-12) << int(c.tuning) << " " << c.x;
}

TEST(EffectVco, JustTieKeepsTheEarlierCandidate) {
    // sqrt(16/15) lies exactly between 1 and 16/15: the earlier candidate (1) wins.
    const double r = std::sqrt(16.0 / 15.0);
    EXPECT_DOUBLE_EQ(effect_vco::coarse_ratio_tuned(Tuning::Just, (r - 1.0) / 3.0), 1.0);
}

TEST(EffectVco, HertzBySelect) {
    VoicePanel p;
    p.vco2 = 0.0;
    // The second argument counts octaves above 65.406 Hz, so 2.0 gives four times that.
    EXPECT_NEAR(effect_vco::hertz(p, 2.0), 261.6255653005986, 1e-9);  // follows the key at 8'
    p.select = Select::RingHi;
    EXPECT_NEAR(effect_vco::hertz(p, 0.0), 4 * 65.40639132514966, 1e-9);
    p.select = Select::RingFix;
    EXPECT_NEAR(effect_vco::hertz(p, 5.0), 110.0, 1e-12);
    EXPECT_NEAR(effect_vco::hertz(p, -3.0), 110.0, 1e-12);
    p.fine = 1.0;
    EXPECT_NEAR(effect_vco::hertz(p, 0.0), 110.0 * std::exp2(50.0 / 1200), 1e-9);
    p.select = Select::Duet;
    p.fine = 0.0;
    // A NaN pitch counts as 0 octaves.
    EXPECT_NEAR(effect_vco::hertz(p, std::nan("")), 65.40639132514966, 1e-12);
    // 2^1e9 would overflow a double, so the result has to be bounded.
    EXPECT_TRUE(std::isfinite(effect_vco::hertz(p, 1e9)));
}

}  // namespace
}  // namespace bramlet
