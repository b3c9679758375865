/*
 * Checks nearest_zoom and zoom_for_size against tables of inputs, where a row holds the arguments,
 * the expected step and a phrase that is printed if the row fails. The fixtures are empty and
 * serve to tie a row type to its TEST_P body, so a new case needs just a new table row. The rows
 * pin down ties, values past either end, negative and non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/zoom.h"

namespace tapestrel {
namespace {

struct NearestCase {
    double z;
    float step;
    const char* why;
};

class NearestZoom : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestZoom, PicksTheClosestStep) {
    const auto& c = GetParam();
    // Exact float equality is sound here because the expected steps, such as 0.75 and 1.25, have
    // exact binary forms.
    EXPECT_EQ(nearest_zoom(c.z), c.step) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NearestZoom,
    ::testing::Values(NearestCase{0.875, 0.75f, "halfway between 0.75 and 1 goes to the smaller"},
                      NearestCase{0.876, 1.f, "just past halfway"}, NearestCase{1.125, 1.f, "tie, smaller step"},
                      NearestCase{1.75, 1.5f, "tie between 1.5 and 2"}, NearestCase{1.76, 2.f, "past the tie"},
                      NearestCase{3.0, 2.f, "beyond the largest"}, NearestCase{0.1, 0.75f, "below the smallest"},
                      NearestCase{-4.0, 0.75f, "negative"}, NearestCase{1.25, 1.25f, "a step itself"},
                      NearestCase{std::numeric_limits<double>::quiet_NaN(), 1.f, "not a number"},
                      NearestCase{std::numeric_limits<double>::infinity(), 1.f, "infinite"}));

struct SizeCase {
    double lw, lh, w, h;
    float step;
    const char* why;
};

class ZoomForSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ZoomForSize, MatchesTheAreaOfTheWindow) {
    const auto& c = GetParam();
    EXPECT_EQ(zoom_for_size(c.lw, c.lh, c.w, c.h), c.step) << c.why;
}

// In the 1000 x 500 row the area ratio is 500000 / 377216, about 1.33, and its root 1.15 lies
// nearer 1.25 than 1.
INSTANTIATE_TEST_SUITE_P(
    Windows, ZoomForSize,
    ::testing::Values(SizeCase{842, 448, 1263, 672, 1.5f, "exactly 1.5"},
                      SizeCase{842, 448, 1684, 448, 1.5f, "sqrt 2 is nearer 1.5 than 1.25"},
                      SizeCase{842, 448, 1000, 500, 1.25f, "between steps"},
                      SizeCase{842, 448, 100, 100, 0.75f, "tiny window"},
                      SizeCase{842, 448, 3000, 3000, 2.f, "huge window"},
                      SizeCase{0, 448, 842, 448, 1.f, "a zero-width layout gives no ratio"},
                      SizeCase{842, 448, 0, 0, 0.75f, "an empty window is the smallest step"}));

}  // namespace
}  // namespace tapestrel
