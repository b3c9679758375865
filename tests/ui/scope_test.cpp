#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "ui/scope.h"

namespace tapestrel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// ---- trigger ----

struct TriggerCase {
    std::vector<float> samples;
    size_t window;
    size_t start;
    const char* why;
};

class Trigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(Trigger, FindsTheLastRisingCrossingAfterADip) {
    SCOPED_TRACE(GetParam().why);
    EXPECT_EQ(trigger(GetParam().samples, GetParam().window, 0.01f), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(
    SmallBuffers, Trigger,
    ::testing::Values(
        TriggerCase{{}, 0, 0, "nothing at all"},
        TriggerCase{{-1, 1, -1, 1}, 4, 0, "no room to move the window"},
        TriggerCase{{-1, 1, -1, 1}, 9, 0, "shorter than the window"},
        TriggerCase{{-0.5f, 0.5f, -0.5f, 0.5f, 0, 0}, 2, 3, "the later of two crossings"},
        TriggerCase{{-0.5f, 0, 0.2f, 0.2f}, 1, 1, "zero counts as risen"},
        TriggerCase{{-0.005f, 0.5f, 0, 0}, 1, 3, "a dip within the hysteresis arms nothing: the newest window"},
        TriggerCase{{-0.01f, 0.5f, 0, 0}, 1, 3, "the dip must go below the hysteresis"},
        TriggerCase{{-0.5f, -0.001f, 0.2f, 0.2f}, 1, 2, "the dip arms until the crossing comes"},
        TriggerCase{{-0.5f, 0.5f, -0.005f, 0.5f, 0, 0}, 2, 1, "a crossing disarms: a shallow dip after it does not count"},
        TriggerCase{{0, 0, -0.5f, 0.5f}, 2, 2, "a crossing past the newest start is out of reach"},
        TriggerCase{{-0.5f, NaN, 0.5f, 0, 0}, 2, 3, "not-a-number samples neither dip nor rise"}));

TEST(Trigger, BufferThatNeverDipsGivesTheNewestWindow) {
    std::vector<float> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 7 == 0) ? -0.01f : 0.3f * static_cast<float>(i % 5);
    EXPECT_EQ(trigger(samples, 1024, 0.01f), 3072u);
}

TEST(Trigger, SineStartsAtItsLastRisingZeroCrossing) {
    // Period 100 samples, rising through zero between samples 7 and 8 of every period.
    std::vector<float> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * (static_cast<double>(i) - 7.5) / 100.0));
    EXPECT_EQ(trigger(samples, 1024, 0.01f), 3008u) << "8 + 30 periods; the next crossing, 3108, is past 3072";
}

// ---- drawing ----

// A 64 x 33 scope at (4, 2) on a 72 x 37 surface: centre line at y = 18.5, so a one-unit line
// through it fills row 18 exactly.
constexpr Rect SCOPE_RECT{4, 2, 64, 33};
const ColorF TRACE = Color{226, 38, 46, 255}.to_float();

Surface draw_scope(std::vector<float> samples, ScopeStyle style = {}, float scale = 1.f) {
    Scope scope(style, std::make_shared<std::vector<float>>(std::move(samples)));
    auto s = Surface::create(static_cast<int32_t>(72 * scale), static_cast<int32_t>(37 * scale));
    scope.draw(*s, SCOPE_RECT, Transform::scale(scale, scale), {});
    return std::move(*s);
}

/// The rows of column `x` that are (nearly) opaque.
std::vector<int> lit_rows(const Surface& s, int x) {
    std::vector<int> rows;
    for (int y = 0; y < s.height(); ++y)
        if (s.rgba_at(x, y).a > 200) rows.push_back(y);
    return rows;
}

TEST(ScopeDrawing, NoSamplesDrawAFlatLine) {
    const Surface s = draw_scope({});
    for (int x = 5; x < 67; ++x) EXPECT_EQ(lit_rows(s, x), std::vector<int>{18}) << "column " << x;
    EXPECT_EQ(s.rgba_at(30, 18), (Color{226, 38, 46, 255}));
    EXPECT_EQ(lit_rows(s, 1), std::vector<int>{}) << "left of the scope";
    EXPECT_EQ(lit_rows(s, 70), std::vector<int>{}) << "right of the scope";
}

TEST(ScopeDrawing, FullScaleReachesTheTraceWidthFromTheEdges) {
    // Width 2: scale (16.5 - 2) / 1, so +1 is drawn at y = 4 (rows 3 and 4) and -1 at y = 33
    // (rows 32 and 33); beyond full scale is clipped to it.
    ScopeStyle style;
    style.trace_width = 2.f;
    EXPECT_EQ(lit_rows(draw_scope(std::vector<float>(50, 1.f), style), 30), (std::vector<int>{3, 4}));
    EXPECT_EQ(lit_rows(draw_scope(std::vector<float>(50, 7.f), style), 30), (std::vector<int>{3, 4}));
    EXPECT_EQ(lit_rows(draw_scope(std::vector<float>(50, -1.f), style), 30), (std::vector<int>{32, 33}));
    EXPECT_EQ(lit_rows(draw_scope(std::vector<float>(50, -INF), style), 30), (std::vector<int>{32, 33}));
    style.full_scale = 2.9f;
    EXPECT_EQ(lit_rows(draw_scope(std::vector<float>(50, 2.5f), style), 30), (std::vector<int>{5, 6}))
        << "a larger full scale: y = 18.5 - 2.5 * 14.5 / 2.9 = 6";
}

/// The coverage-weighted mean y of column `x` (pixel centres at y + 0.5).
float centroid(const Surface& s, int x) {
    float sum = 0.f, weight = 0.f;
    for (int y = 0; y < s.height(); ++y) {
        const float a = static_cast<float>(s.rgba_at(x, y).a);
        sum += a * (static_cast<float>(y) + 0.5f);
        weight += a;
    }
    return weight > 0.f ? sum / weight : -1.f;
}

TEST(ScopeDrawing, SamplesSpreadOverTheWidth) {
    // Five points at x = 4, 20, 36, 52, 68 with width 2 (scale 14.5): the trace climbs from the
    // centre (y = 18.5) to +1 (y = 4) at 20, falls through the centre at 36 to -1 (y = 33) at
    // 52, and comes back to the centre at 68.
    ScopeStyle style;
    style.trace_width = 2.f;
    const Surface s = draw_scope({0, 1, 0, -1, 0}, style);
    const float xs[] = {4, 20, 36, 52, 68}, ys[] = {18.5f, 4, 18.5f, 33, 18.5f};
    for (int x = 6; x < 66; ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        if (std::abs(cx - 20.f) < 3.f || std::abs(cx - 52.f) < 3.f) continue;  // the joins are rounded
        const int k = std::min(3, static_cast<int>((cx - 4.f) / 16.f));
        const float want = ys[k] + (ys[k + 1] - ys[k]) * (cx - xs[k]) / 16.f;
        EXPECT_NEAR(centroid(s, x), want, 0.35f) << "column " << x;
    }
    EXPECT_EQ(s.rgba_at(20, 2).a, 0) << "nothing above the peak's round join";
    EXPECT_GT(s.rgba_at(20, 3).a, 0);
    EXPECT_GT(s.rgba_at(51, 33).a, 0) << "the trough's round join";
    EXPECT_EQ(s.rgba_at(51, 34).a, 0);
}

TEST(ScopeDrawing, NotANumberSamplesSitOnTheCentreLine) {
    const Surface s = draw_scope({NaN, NaN, NaN});
    for (int x = 5; x < 67; ++x) EXPECT_EQ(lit_rows(s, x), std::vector<int>{18}) << "column " << x;
}

TEST(ScopeDrawing, ZeroFullScaleDrawsTheCentreLine) {
    ScopeStyle style;
    style.full_scale = 0.f;
    const Surface s = draw_scope({0.5f, -0.5f, 0.f, 1.f}, style);
    for (int x = 5; x < 67; ++x) EXPECT_EQ(lit_rows(s, x), std::vector<int>{18}) << "column " << x;
}

TEST(ScopeDrawing, ZeroLineIsDrawnOverTheTrace) {
    ScopeStyle style;
    style.zero_line = ScopeLine{Color{0, 0, 255, 255}.to_float(), 1.f};
    const Surface s = draw_scope(std::vector<float>(10, 0.f), style);
    EXPECT_EQ(s.rgba_at(30, 18), (Color{0, 0, 255, 255}));
    EXPECT_EQ(s.rgba_at(4, 18), (Color{0, 0, 255, 255})) << "from the left edge";
    // Butt caps stop at the edge; beyond it only the trace's round cap shows, in the trace colour.
    const Color cap = s.rgba_at(3, 18);
    EXPECT_GT(cap.a, 50);
    EXPECT_NEAR(cap.r, cap.a * 226 / 255, 2);
    EXPECT_NEAR(cap.b, cap.a * 46 / 255, 2);
}

TEST(ScopeDrawing, OneSampleIsADot) {
    ScopeStyle style;
    style.trace_width = 4.f;
    const Surface s = draw_scope({0.f}, style);
    EXPECT_EQ(s.rgba_at(4, 18).a, 255) << "a round dot at the left edge";
    EXPECT_EQ(s.rgba_at(10, 18).a, 0);
}

TEST(ScopeDrawing, ScalesWithTheTransform) {
    ScopeStyle style;
    style.trace_width = 2.f;
    const Surface s = draw_scope(std::vector<float>(50, 1.f), style, 2.f);
    EXPECT_EQ(lit_rows(s, 60), (std::vector<int>{6, 7, 8, 9})) << "y = 4 with a width of 2 is rows 3 and 4, doubled";
}

TEST(ScopeDeathTest, FullScaleMustBeANonNegativeNumber) {
    for (float bad : {-1.f, NaN}) {
        ScopeStyle style;
        style.full_scale = bad;
        EXPECT_DEATH(draw_scope({0.f}, style), "^the scope's full scale must be a number of at least 0\n");
    }
}

}  // namespace
}  // namespace tapestrel
