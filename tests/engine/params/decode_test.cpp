// The one rule for reading a toggle and a choice from a plain value, which every part of the
// engine (panel, matrix, effects, stacks) decodes by.
#include "engine/params/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bramlet {
namespace {

TEST(Decode, ChoicesRoundHalvesAwayFromZeroAndStayInRange) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        uint32_t expected;
    };
    // Highest choice 4 (five labels).
    for (const Case c : {Case{0.0, 0}, Case{0.49, 0}, Case{0.5, 1}, Case{1.5, 2}, Case{2.5, 3}, Case{3.49, 3},
                         Case{3.5, 4}, Case{4.0, 4}, Case{4.6, 4}, Case{1e30, 4}, Case{INF, 4}, Case{-0.4, 0},
                         Case{-0.6, 0}, Case{-INF, 0}, Case{NaN, 0}})
        EXPECT_EQ(choice_index(c.value, 4), c.expected) << c.value;
}

TEST(Decode, TogglesAreOnFromOneHalf) {
    EXPECT_FALSE(toggle_on(0.0));
    EXPECT_FALSE(toggle_on(0.49999));
    EXPECT_TRUE(toggle_on(0.5));
    EXPECT_TRUE(toggle_on(1.0));
    EXPECT_FALSE(toggle_on(-1.0));
    EXPECT_FALSE(toggle_on(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace bramlet
