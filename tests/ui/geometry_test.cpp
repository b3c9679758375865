/*
 * Checks the arithmetic on rectangles, points, paths and transforms with small values worked out
 * by hand. The cases share no state and can run in any order; the edge cases are empty, negative,
 * NaN and oversized input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "ui/geometry.h"
#include "ui/raster.h"
#include "ui/shapes.h"

namespace tapestrel {
namespace {

struct PhysCase {
    Rect r;
    float scale;
    IRect expect;
    const char* why;
};
class ToPhysical : public ::testing::TestWithParam<PhysCase> {};
// The origin is rounded down and the far edge up, and the size is their difference. An offset of
// 0.5 with size 1 ends at 1.5, so it covers 0 to 2.
TEST_P(ToPhysical, CoversEveryTouchedPixel) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.r.to_physical(c.scale), c.expect);
}
constexpr float INF = std::numeric_limits<float>::infinity();
// A NaN origin also spoils the far edge, so that width becomes 0 while the height stays 1. An
// infinite width stops at the largest int32_t instead of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Geometry, ToPhysical,
    ::testing::Values(PhysCase{{0.5f, 0.5f, 1, 1}, 1.f, {0, 0, 2, 2}, "half-pixel offset touches two pixels"},
                      PhysCase{{10, 10, 0, 0}, 1.5f, {15, 15, 0, 0}, "empty stays empty"},
                      PhysCase{{1, 2, 3, 4}, 2.f, {2, 4, 6, 8}, "exact multiple"},
                      PhysCase{{-0.25f, 0, 1, 1}, 1.f, {-1, 0, 2, 1}, "negative origin floors down"},
                      PhysCase{{0, 0, 5, -3}, 1.f, {0, 0, 5, 0}, "negative height clamps to 0"},
                      PhysCase{{NAN, 0, 1, 1}, 1.f, {0, 0, 0, 1}, "NaN converts to 0"},
                      PhysCase{{0, 0, INF, 1}, 1.f, {0, 0, std::numeric_limits<int32_t>::max(), 1}, "saturates"}));

// The right and bottom edges are exclusive: a rectangle from 0 to 10 shares nothing with one that
// starts at 10, but does share pixel 9.
TEST(IRect, IntersectTouchingEdgesIsAbsent) {
    EXPECT_FALSE(IRect::intersect({0, 0, 10, 10}, {10, 0, 5, 5}));
    EXPECT_FALSE(IRect::intersects({0, 0, 10, 10}, {0, 10, 5, 5}));
    EXPECT_EQ(IRect::intersect({0, 0, 10, 10}, {5, 5, 10, 10}), (IRect{5, 5, 5, 5}));
    EXPECT_TRUE(IRect::intersects({0, 0, 10, 10}, {9, 9, 1, 1}));
}

TEST(IRect, UnionIgnoresEmptyOperands) {
    const IRect r{3, 4, 5, 6};
    EXPECT_EQ(IRect::unite({}, r), r);
    EXPECT_EQ(IRect::unite(r, {}), r);
    // One zero dimension is enough to count as empty, so the first operand's position and height
    // of 5 are ignored.
    EXPECT_EQ(IRect::unite({100, 100, 0, 5}, IRect{7, 7, 0, 0}), (IRect{7, 7, 0, 0})) << "two empties give the second";
    EXPECT_EQ(IRect::unite({0, 0, 2, 2}, {5, 6, 1, 1}), (IRect{0, 0, 6, 7}));
}

TEST(Geometry, LengthsAndPrinting) {
    EXPECT_FLOAT_EQ((Vec2{3, 4}).length(), 5.f);
    EXPECT_FLOAT_EQ(Point::distance({1, 1}, {4, 5}), 5.f);
    std::ostringstream os;
    os << Rect{1, 2, 3, 4};
    EXPECT_EQ(os.str(), "Rect { x: 1, y: 2, w: 3, h: 4 }");
}

TEST(Geometry, RoundingHalvesAwayFromZero) {
    EXPECT_EQ(round_i32(2.5), 3);
    EXPECT_EQ(round_i32(-2.5), -3);
    // Converting an out-of-range double directly would be undefined behaviour, so the result is
    // held at the limit.
    EXPECT_EQ(round_i32(1e300), std::numeric_limits<int32_t>::max());
}

TEST(RoundedRect, RadiusLimitedByHalfTheShortSide) {
    // 6 x 40 with radius 10 uses radius 3: the first point is (x + 3, y) and the first corner
    // ends at (x + w, y + 3).
    const auto p = rounded_rect({0, 0, 6, 40}, 10.f);
    ASSERT_TRUE(p);
    const auto cmds = p->commands();
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].op, Path::Op::Move);
    EXPECT_FLOAT_EQ(cmds[0].a, 3.f);
    // Command 0 starts the path and command 2 is the first corner, whose c and d hold its end
    // point.
    EXPECT_EQ(cmds[2].op, Path::Op::Quad);
    EXPECT_FLOAT_EQ(cmds[2].c, 6.f);
    EXPECT_FLOAT_EQ(cmds[2].d, 3.f);
    EXPECT_FALSE(rounded_rect({0, 0, 0, 5}, 2.f)) << "degenerate size gives no path";
    EXPECT_FALSE(rounded_rect({0, 0, NAN, 5}, 2.f));
}

TEST(Transform, ConcatAppliesFirstThenSecond) {
    const Transform t = Transform::translate(10, 0).concat(Transform::scale(2, 2));
    // The argument acts first: (1, 1) scales to (2, 2), then moves to (12, 2). The other order
    // would give (22, 2).
    EXPECT_EQ(t.map({1, 1}), (Point{12, 2}));
    const Transform r = Transform::rotate(90, 5, 5);
    const Point p = r.map({5, 0});  // 12 o'clock turns to 3 o'clock (clockwise on screen)
    EXPECT_NEAR(p.x, 10.f, 1e-5f);
    EXPECT_NEAR(p.y, 5.f, 1e-5f);
    EXPECT_FLOAT_EQ(Transform::scale(1.5f, 1.5f).uniform_scale(), 1.5f);
}

}  // namespace
}  // namespace tapestrel
