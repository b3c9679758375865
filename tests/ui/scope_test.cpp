#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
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
    style.trace_width = 0.05f;
    EXPECT_GT(draw_scope({0.f}, style).rgba_at(4, 18).a, 0) << "a dot too thin to reach a line still shows";
}

TEST(ScopeDrawing, ScalesWithTheTransform) {
    ScopeStyle style;
    style.trace_width = 2.f;
    const Surface s = draw_scope(std::vector<float>(50, 1.f), style, 2.f);
    EXPECT_EQ(lit_rows(s, 60), (std::vector<int>{6, 7, 8, 9})) << "y = 4 with a width of 2 is rows 3 and 4, doubled";
}

/// Alpha of every pixel of `s`.
std::vector<int> alphas(const Surface& s) {
    std::vector<int> a;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) a.push_back(s.rgba_at(x, y).a);
    return a;
}

struct StrokeCase {
    const char* signal;
    size_t samples;
    float period;  // in samples, for the tone
    float scale;
    float trace_width;
    float mean_share;  // the largest total difference, as a share of the stroke's total alpha
    int largest;       // the largest difference at one pixel
};

class TraceAgainstStroke : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(TraceAgainstStroke, CoversWhatTheRasterisersStrokeOfThePolylineCovers) {
    // The trace is worked out column by column; the rasteriser's own stroke of the same polyline
    // (round caps and joins) is the picture it must match.
    const StrokeCase& c = GetParam();
    std::vector<float> samples(c.samples);
    uint32_t noise = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::string_view(c.signal) == "noise") {
            noise = noise * 1664525u + 1013904223u;
            samples[i] = static_cast<float>(noise >> 8) / static_cast<float>(1u << 23) - 1.f;
        } else {
            const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / c.period;
            samples[i] = static_cast<float>(0.9 * std::sin(x) + 0.1 * std::sin(3.0 * x));
        }
    }
    ScopeStyle style;
    style.trace_width = c.trace_width;
    const Surface trace = draw_scope(samples, style, c.scale);

    auto stroke = Surface::create(trace.width(), trace.height());
    Path path;
    const float y0 = SCOPE_RECT.y + SCOPE_RECT.h / 2.f, full = SCOPE_RECT.h / 2.f - c.trace_width;
    const float dx = SCOPE_RECT.w / static_cast<float>(samples.size() - 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float x = SCOPE_RECT.x + static_cast<float>(i) * dx, y = y0 - samples[i] * full;
        i == 0 ? path.move_to(x, y) : path.line_to(x, y);
    }
    stroke_path(*stroke, path, Paint::solid(TRACE), Stroke{c.trace_width, LineCap::Round, LineJoin::Round},
                Transform::scale(c.scale, c.scale));

    const std::vector<int> got = alphas(trace), want = alphas(*stroke);
    long difference = 0, total = 0, got_total = 0;
    int largest = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        difference += std::abs(got[i] - want[i]);
        largest = std::max(largest, std::abs(got[i] - want[i]));
        total += want[i];
        got_total += got[i];
    }
    ASSERT_GT(total, 0);
    EXPECT_LE(static_cast<float>(difference) / static_cast<float>(total), c.mean_share);
    EXPECT_LE(largest, c.largest);
    EXPECT_NEAR(static_cast<float>(got_total) / static_cast<float>(total), 1.f, 0.01f) << "as much ink";
}

// A tone as the product's scope shows one (slopes up to about 2), the same tone crowded so
// that its flanks stand nearly upright, and noise that fills whole columns. Across a column
// the trace is measured on four lines, so an upright flank's edge may be off by up to an
// eighth of a pixel: crowded tones differ more than gentle ones.
INSTANTIATE_TEST_SUITE_P(
    Signals, TraceAgainstStroke,
    ::testing::Values(StrokeCase{"tone", 512, 384.f, 1.f, 1.f, 0.02f, 16}, StrokeCase{"tone", 512, 384.f, 2.f, 1.f, 0.02f, 16},
                      StrokeCase{"tone", 512, 384.f, 2.f, 3.f, 0.02f, 16}, StrokeCase{"tone", 1024, 109.f, 1.f, 1.f, 0.1f, 36},
                      StrokeCase{"tone", 1024, 109.f, 2.f, 1.f, 0.06f, 36}, StrokeCase{"noise", 1024, 0.f, 1.f, 1.f, 0.03f, 64},
                      StrokeCase{"noise", 1024, 0.f, 3.f, 1.f, 0.02f, 64}),
    [](const ::testing::TestParamInfo<StrokeCase>& param_info) {
        const StrokeCase& c = param_info.param;
        return std::string(c.signal) + std::to_string(c.samples) + "_scale" + std::to_string(static_cast<int>(c.scale)) +
               "_width" + std::to_string(static_cast<int>(c.trace_width));
    });

TEST(ScopeDrawing, ASpikeOneSampleWideReachesItsColumnsExtreme) {
    // 1024 samples over 64 units: 16 samples share each column. One sample at full scale and
    // one at minus full scale in an otherwise silent window each reach their extreme in the
    // column they fall in, however thin the trace. Both fall halfway between two of the lines
    // a column is measured on (sample i is at x = 4 + i * 64 / 1023), so a trace 0.05 wide
    // would otherwise slip between them.
    std::vector<float> samples(1024, 0.f);
    samples[328] = 1.f;   // x = 24.52
    samples[200] = -1.f;  // x = 16.51
    const int peak_column = 24, trough_column = 16;
    for (const float width : {1.f, 0.05f}) {
        SCOPED_TRACE(width);
        ScopeStyle style;
        style.trace_width = width;
        const Surface s = draw_scope(samples, style);
        // Full scale is drawn at y = 18.5 -+ (16.5 - width).
        const float reach = 16.5f - width;
        const auto peak_row = static_cast<int>(18.5f - reach), trough_row = static_cast<int>(18.5f + reach - 0.01f);
        const int strong = width >= 1.f ? 100 : 0;
        EXPECT_GT(s.rgba_at(peak_column, peak_row).a, strong) << "the peak's column reaches full scale";
        EXPECT_GT(s.rgba_at(peak_column, 10).a, strong) << "and the spike shows on its way up";
        EXPECT_GT(s.rgba_at(trough_column, trough_row).a, strong) << "the trough's column reaches minus full scale";
        EXPECT_GT(s.rgba_at(trough_column, 27).a, strong) << "and the spike shows on its way down";
        for (int x = 5; x < 67; ++x) {
            if (std::abs(x - peak_column) <= 1 || std::abs(x - trough_column) <= 1) continue;
            EXPECT_EQ(s.rgba_at(x, 10).a, 0) << "column " << x << " stays on the centre line";
        }
    }
}

TEST(ScopeDrawing, AStepShowsItsWholeRiseInItsColumn) {
    // The rise from 0 to full scale happens between samples 327 and 328 (x = 24.46 and 24.52),
    // between two of the lines column 24 is measured on; a trace 0.05 wide still shows it.
    std::vector<float> samples(1024, 0.f);
    std::fill(samples.begin() + 328, samples.end(), 1.f);
    ScopeStyle style;
    style.trace_width = 0.05f;
    const Surface s = draw_scope(samples, style);
    for (int y = 3; y < 18; ++y) EXPECT_GT(s.rgba_at(24, y).a, 0) << "row " << y;
    EXPECT_EQ(s.rgba_at(23, 10).a, 0);
    EXPECT_EQ(s.rgba_at(25, 10).a, 0);
}

TEST(ScopeDrawing, ATurnedTransformStrokesTheTrace) {
    // A quarter turn about (36, 18.5) takes the flat line from x = 4 to 68 at y = 18.5 to the
    // upright line at x = 36 from y = -13.5 to 50.5, half in column 35 and half in column 36.
    Scope scope(ScopeStyle{}, std::make_shared<std::vector<float>>());
    auto s = Surface::create(72, 72);
    scope.draw(*s, SCOPE_RECT, Transform::rotate(90.f, 36.f, 18.5f), {});
    for (int y = 0; y < 50; ++y) EXPECT_GT(s->rgba_at(35, y).a + s->rgba_at(36, y).a, 200) << "row " << y;
    EXPECT_EQ(s->rgba_at(36, 53).a, 0) << "below the turned line's end";
    EXPECT_EQ(s->rgba_at(30, 18).a, 0) << "nothing left where the flat line was";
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
