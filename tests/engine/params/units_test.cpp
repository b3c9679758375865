// Unit conversions of the parameters: each pair inverts, and the audio taper's fixed points.
#include "engine/params/units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bramlet {
namespace {

TEST(UnitConversions, EachPairInverts) {
    namespace d = display;
    struct Pair {
        float (*to)(float);
        float (*from)(float);
        const char* name;
    };
    // In each row the first function takes a control position to its unit and the second goes
    // back; swapping them would feed positions to the inverse.
    const Pair pairs[] = {{d::coarse_semitones, d::coarse_position, "coarse"},
                          {d::cutoff_hz, d::cutoff_marks, "cutoff"},
                          {d::attack_seconds, d::attack_position, "attack"},
                          {d::decay_seconds, d::decay_position, "decay"},
                          {d::vibrato_hz, d::vibrato_position, "vibrato"},
                          {d::vibrato_depth_hz, d::vibrato_depth_position, "vibrato depth"},
                          {d::repeat_hz, d::repeat_position, "repeat"},
                          {d::glide_seconds, d::glide_position, "glide"},
                          {d::reverb_decay_seconds, d::reverb_decay_position, "reverb decay"},
                          {d::reverb_low_cut_hz, d::reverb_low_cut_position, "low cut"}};
    // The comparison is made on positions, not units, so one tolerance suits hertz, seconds and
    // semitones alike.
    for (const auto& p : pairs)
        for (float x : {0.05f, 0.3f, 0.5f, 0.77f, 0.95f}) EXPECT_NEAR(p.from(p.to(x)), x, 2e-5f) << p.name << " " << x;
}

// The ends are compared to within a few units in the last place, the midpoint only to 1e-12.
TEST(AudioTaper, Points) {
    EXPECT_DOUBLE_EQ(audio_taper::of(0.0), 0.0);
    EXPECT_NEAR(audio_taper::of(0.5), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(audio_taper::of(1.0), 1.0);
    EXPECT_DOUBLE_EQ(audio_taper::of(4.0), 1.0);
    // NaN needs its own case: it compares false with both limits, so a plain clamp to 0..1 would
    // let it through.
    EXPECT_DOUBLE_EQ(audio_taper::of(std::nan("")), 0.0);
}

}  // namespace
}  // namespace bramlet
