/*
 * Checks a level meter from input level to pixels. Ballistics::update() takes linear levels and a
 * time in milliseconds, converts the levels to decibels and moves a bar and a hold mark per
 * channel; its result says whether the reading changed enough to repaint. A Meter shares a
 * MeterReading and draws it as two columns of segments in colours taken from MeterStyle.
 * Ballistics keeps its state between calls, so the order and the times of the updates decide the
 * expected values. The drawing tests skip Ballistics and hand a fixed reading to the meter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ui/meter.h"

namespace tapestrel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Minus infinity is the decibel value of silence and means that a bar or hold is absent.
constexpr float INF = std::numeric_limits<float>::infinity();

ColorF rgb(int r, int g, int b) { return Color{uint8_t(r), uint8_t(g), uint8_t(b), 255}.to_float(); }
const ColorF GREEN = rgb(47, 196, 75), AMBER = rgb(242, 165, 26), RED = rgb(226, 38, 46);
const ColorF BACKGROUND = rgb(20, 18, 19);

::testing::AssertionResult near(const ColorF& got, const ColorF& want, float tol = 1e-5f) {
    const float d[] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
    // The negated comparison also rejects NaN, which abs(v) > tol would let through. Equal
    // infinities fail as well, since their difference is NaN.
    for (float v : d)
        if (!(std::abs(v) <= tol))
            return ::testing::AssertionFailure()
                   << "got (" << got.r * 255 << ", " << got.g * 255 << ", " << got.b * 255 << ", " << got.a * 255
                   << "), want (" << want.r * 255 << ", " << want.g * 255 << ", " << want.b * 255 << ", "
                   << want.a * 255 << ")";
    return ::testing::AssertionSuccess();
}

ColorF halfway(const ColorF& a, const ColorF& b) {
    return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2};
}

// ---- colours ----

struct ColourCase {
    float db;
    ColorF want;
    const char* why;
};

class MeterColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(MeterColours, MixBetweenTheStops) {
    SCOPED_TRACE(GetParam().why);
    const MeterStyle style;
    EXPECT_TRUE(near(style.colour_at(GetParam().db), GetParam().want));
    // The unlit colour leans 18 % of the way from the background towards the lit one.
    const ColorF lit = GetParam().want;
    // For green this gives 20 + 0.18 * (47 - 20) = 24.86 red, 50.04 green and 29.08 blue on the 0
    // to 255 scale. Alpha is 1, not mixed.
    const ColorF unlit{BACKGROUND.r + 0.18f * (lit.r - BACKGROUND.r), BACKGROUND.g + 0.18f * (lit.g - BACKGROUND.g),
                       BACKGROUND.b + 0.18f * (lit.b - BACKGROUND.b), 1.f};
    EXPECT_TRUE(near(style.unlit_at(GetParam().db), unlit));
}

// The stops lie at -18, -6 and 0 dB, so -12 is (-12 + 18) / 12 = 0.5 of the way from green to
// amber. Levels outside the stops take the nearest end colour.
INSTANTIATE_TEST_SUITE_P(
    DefaultStops, MeterColours,
    ::testing::Values(ColourCase{-INF, GREEN, "silence"}, ColourCase{-47, GREEN, "the lowest segment"},
                      ColourCase{-18, GREEN, "at the first stop"}, ColourCase{-12, halfway(GREEN, AMBER), "halfway"},
                      ColourCase{-6, AMBER, "at the second stop"}, ColourCase{-3, halfway(AMBER, RED), "halfway"},
                      ColourCase{0, RED, "at the last stop"}, ColourCase{3, RED, "above the last stop"},
                      ColourCase{INF, RED, "beyond everything"},
                      ColourCase{NaN, GREEN, "not a level: the quietest colour"}));

TEST(MeterStyle, AnInvalidMixFallsBackToTheLowerStop) {
    MeterStyle style;
    // Green's 196 / 255 = 0.77 and 1.5 average 1.13, which is no valid colour; red's 0.15 and 1.5
    // average 0.82, which is.
    style.stops[1].colour.g = 1.5f;  // amber with an impossible green
    EXPECT_TRUE(near(style.colour_at(-12), GREEN)) << "halfway to the broken amber is beyond 1";
    EXPECT_TRUE(near(style.colour_at(-3), halfway(style.stops[1].colour, RED))) << "halfway to red is valid again";
    style.stops[1].colour.g = INF;
    // Compared with == because near() would subtract INF from INF and fail. The fallback colour is
    // returned even though it is not valid itself.
    EXPECT_EQ(style.colour_at(-3), style.stops[1].colour) << "the lower stop's colour, as it is";
    EXPECT_TRUE(near(style.unlit_at(-3), BACKGROUND)) << "an unlit mix of it gives the background";
}

TEST(MeterStyle, UnlitMixIsClampedAndNotANumberGivesTheBackground) {
    MeterStyle style;
    style.unlit_mix = 2.f;
    EXPECT_TRUE(near(style.unlit_at(0), RED));
    style.unlit_mix = -1.f;
    EXPECT_TRUE(near(style.unlit_at(0), BACKGROUND));
    style.unlit_mix = NaN;
    EXPECT_TRUE(near(style.unlit_at(0), BACKGROUND));
}

// ---- ballistics ----

/// Feeds `level` (linear, both channels) every 16 ms from `from_ms` until `to_ms` inclusive.
void feed(Ballistics& b, const MeterStyle& style, float level, double from_ms, double to_ms) {
    // The last update falls on the last step not past to_ms: from 1504 to 3000 it comes at 2992.
    for (double t = from_ms; t <= to_ms; t += 16) b.update(2, {level, level}, style, t);
}

TEST(Ballistics, FullScaleSineSitsAtZeroDecibels) {
    const MeterStyle style;
    Ballistics b;
    // The first update reports a change because the channel count goes from 0 to 2; level 1 is 20
    // * log10(1) = 0 dB.
    EXPECT_TRUE(b.update(2, {1.f, 1.f}, style, 0));
    EXPECT_FALSE(b.update(2, {1.f, 1.f}, style, 16)) << "a steady level changes nothing";
    EXPECT_EQ(b.reading(), (MeterReading{2, {0.f, 0.f}, {0.f, 0.f}}));
}

TEST(Ballistics, BarFallsAtItsRateAndTheHoldWaitsThenFollows) {
    const MeterStyle style;
    Ballistics b;
    b.update(2, {1.f, 1.f}, style, 0);
    // The fall depends on the time elapsed, not on the number of updates: 0.5 s * 24 dB/s = 12 dB
    // in one step.
    b.update(2, {0.f, 0.f}, style, 500);
    EXPECT_FLOAT_EQ(b.bar_db[0], -12.f) << "24 dB per second";
    EXPECT_EQ(b.hold_db[0], 0.f);
    b.update(2, {0.f, 0.f}, style, 1500);
    EXPECT_FLOAT_EQ(b.bar_db[0], -36.f);
    EXPECT_EQ(b.hold_db[0], 0.f) << "held for 1500 ms";
    EXPECT_FALSE(b.update(2, {0.f, 0.f}, style, 1500)) << "no time passed, nothing moved";
    b.update(2, {0.f, 0.f}, style, 1750);
    EXPECT_FLOAT_EQ(b.bar_db[0], -42.f);
    EXPECT_FLOAT_EQ(b.hold_db[0], -6.f) << "falls only for the 250 ms beyond the hold time";
    b.update(2, {0.f, 0.f}, style, 1850);
    EXPECT_FLOAT_EQ(b.hold_db[0], -8.4f) << "then at 24 dB per second";
    b.update(2, {0.f, 0.f}, style, 2000);
    EXPECT_FLOAT_EQ(b.bar_db[0], -48.f);
    EXPECT_FLOAT_EQ(b.hold_db[0], -12.f);
    // 50 ms take another 1.2 dB, and -49.2 is past the cut-off, so the value becomes minus
    // infinity instead of falling without end.
    b.update(2, {0.f, 0.f}, style, 2050);
    EXPECT_EQ(b.bar_db[0], -INF) << "below -49 dB the bar is gone";
    EXPECT_EQ(b.bar_db[1], -INF);
}

TEST(Ballistics, HoldNeverFallsBelowTheBar) {
    const MeterStyle style;
    Ballistics b;
    b.update(2, {1.f, 1.f}, style, 0);
    // 20 * log10(10^-0.5) = -10 dB. The bar needs 10 / 24 = 0.42 s to come down to it, well before
    // 1488 ms.
    const float minus_10_db = std::pow(10.f, -0.5f);
    feed(b, style, minus_10_db, 16, 1488);
    EXPECT_NEAR(b.bar_db[0], -10.f, 1e-4f) << "the bar settles on the steady level";
    EXPECT_EQ(b.hold_db[0], 0.f);
    // The hold starts falling after 1500 ms and would be well below -10 dB by 3000 ms.
    feed(b, style, minus_10_db, 1504, 3000);
    // Falling freely until 2992 the hold would reach about -35.8 dB; the bar stops it at -10.
    EXPECT_NEAR(b.hold_db[0], -10.f, 1e-4f);
    EXPECT_GE(b.hold_db[0], b.bar_db[0]);
}

TEST(Ballistics, RisingLevelsJumpAndRaiseTheHold) {
    const MeterStyle style;
    Ballistics b;
    feed(b, style, 0.1f, 0, 2000);
    // A rise is taken over at once, without a rate: 0.1 is -20 dB, 0.5 about -6 and 0.25 about
    // -12. The hold goes up with the bar, and its waiting time restarts at 2016.
    EXPECT_TRUE(b.update(2, {0.5f, 0.25f}, style, 2016));
    EXPECT_NEAR(b.bar_db[0], 20 * std::log10(0.5f), 1e-5f);
    EXPECT_NEAR(b.bar_db[1], 20 * std::log10(0.25f), 1e-5f);
    EXPECT_EQ(b.hold_db, b.bar_db);
    EXPECT_EQ(b.hold_raised_ms[0], 2016.0);
}

TEST(Ballistics, SilenceEndsAtMinusInfinityAndStopsChanging) {
    const MeterStyle style;
    Ballistics b;
    EXPECT_TRUE(b.update(2, {0.f, 0.f}, style, 0)) << "two channels appeared";
    EXPECT_EQ(b.reading(), (MeterReading{2, {-INF, -INF}, {-INF, -INF}}));
    // Taking the difference of the two values would give NaN here, so equal infinities must count
    // as unmoved.
    EXPECT_FALSE(b.update(2, {0.f, 0.f}, style, 16)) << "-inf to -inf is no move";

    b.update(2, {0.5f, 0.5f}, style, 100);
    int changes = 0;
    double t = 116;
    // The bar falls from about -6 dB straight away and the hold from 1600 ms on; at 24 dB per
    // second both are gone long before 10 s. The loop leaves t at 10004 for the last check.
    for (; t < 10000; t += 16) changes += b.update(2, {0.f, 0.f}, style, t);
    EXPECT_EQ(b.reading(), (MeterReading{2, {-INF, -INF}, {-INF, -INF}}));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(b.update(2, {0.f, 0.f}, style, t)) << "a silent meter stops repainting";
}

TEST(Ballistics, MovesUnderFiveHundredthsOfADecibelAreNotReported) {
    const MeterStyle style;
    Ballistics b;
    b.update(2, {0.5f, 0.5f}, style, 0);
    // The factors raise the level by 0.04 and 0.06 dB, on either side of the 0.05 dB limit. The
    // updates repeat time 0 so that no fall mixes in, and one channel moving enough is sufficient.
    const float up_004 = 0.5f * std::pow(10.f, 0.04f / 20.f), up_006 = 0.5f * std::pow(10.f, 0.06f / 20.f);
    EXPECT_FALSE(b.update(2, {up_004, 0.5f}, style, 0));
    EXPECT_TRUE(b.update(2, {up_004, up_006}, style, 0));
}

TEST(Ballistics, MonoMetersOnlyChannelZeroUntilStereoAppears) {
    const MeterStyle style;
    Ballistics b;
    EXPECT_FALSE(b.update(0, {1.f, 1.f}, style, 0)) << "no channels: nothing to show";
    EXPECT_EQ(b.channels, 0);
    EXPECT_TRUE(b.update(1, {0.5f, 1.f}, style, 16));
    EXPECT_EQ(b.channels, 1);
    EXPECT_EQ(b.bar_db[1], -INF) << "the second level is not a channel yet";
    EXPECT_FALSE(b.update(1, {0.5f, 1.f}, style, 32));
    EXPECT_TRUE(b.update(2, {0.5f, 0.5f}, style, 48)) << "the channel count grew";
    EXPECT_NEAR(b.bar_db[1], -6.0206f, 1e-3f);
    b.update(1, {0.5f, 0.f}, style, 64);
    EXPECT_EQ(b.channels, 2) << "the largest count seen stays";

    Ballistics many;
    many.update(7, {0.5f, 0.5f}, style, 0);
    EXPECT_EQ(many.channels, 2) << "more than two channels count as two";
}

TEST(Ballistics, ATimeStepBackwardsRaisesNothing) {
    const MeterStyle style;
    Ballistics b;
    b.update(2, {1.f, 1.f}, style, 1000);
    b.update(2, {0.f, 0.f}, style, 1500);
    ASSERT_FLOAT_EQ(b.bar_db[0], -12.f);
    // The elapsed time is -500 ms; used as it is, it would lift the bar by 12 dB back to 0.
    b.update(2, {0.f, 0.f}, style, 1000);
    EXPECT_FLOAT_EQ(b.bar_db[0], -12.f);
}

TEST(Ballistics, NotANumberLevelLetsTheBarFall) {
    const MeterStyle style;
    Ballistics b;
    b.update(2, {1.f, 1.f}, style, 0);
    // Neither value converts to a level, so both bars fall as they would in silence: 0.25 s * 24
    // dB/s = 6 dB, with no NaN stored.
    b.update(2, {NaN, -1.f}, style, 250);
    EXPECT_FLOAT_EQ(b.bar_db[0], -6.f);
    EXPECT_FLOAT_EQ(b.bar_db[1], -6.f) << "a negative level has no logarithm either";
    EXPECT_EQ(b.hold_db[0], 0.f);
}

// ---- drawing ----

// Segments 3 units high with 1-unit gaps: 27 segments fill 27 * 3 + 26 = 107 units; two columns
// of 5 units with a 1-unit gap between them fill 11.
constexpr Rect METER_RECT{2, 3, 11, 107};

// The surface is 16 x 113 units, which leaves a border of 2 units left of the meter and 3 on the
// other sides, so paint outside METER_RECT can be seen.
Surface draw_meter(const MeterReading& reading, float scale = 1.f, MeterStyle style = {}) {
    Meter meter(style, std::make_shared<MeterReading>(reading));
    auto s = Surface::create(static_cast<int32_t>(16 * scale), static_cast<int32_t>(113 * scale));
    meter.draw(*s, METER_RECT, Transform::scale(scale, scale), {});
    return std::move(*s);
}

ColorF seen(const Surface& s, int x, int y) { return s.rgba_at(x, y).to_float(); }

/// The centre pixel of segment `i` (0 at the bottom) of `column`, at scale 1.
std::pair<int, int> segment_centre(int column, int i) {
    // The columns cover x 2 to 6 and 8 to 12, so their centres are 4 and 10. One segment and its
    // gap take 4 rows: segment 0 covers rows 107 to 109 and has its centre at 110 - 2 = 108.
    return {static_cast<int>(METER_RECT.x) + (column == 0 ? 2 : 8),
            static_cast<int>(METER_RECT.y + METER_RECT.h) - 4 * i - 2};
}

/// Checks every segment of both columns: lit where `lit(column, i)`, else unlit, each in the
/// colour of its centre level.
void expect_segments(const Surface& s, const std::function<bool(int, int)>& lit) {
    const MeterStyle style;
    for (int column = 0; column < 2; ++column)
        for (int i = 0; i < 27; ++i) {
            const auto [x, y] = segment_centre(column, i);
            // 27 segments share the 54 dB from -48 to +6, 2 dB each, so segment 0 is centred on
            // -47 and segment 26 on +5.
            const float centre_db = -47.f + 2.f * static_cast<float>(i);
            const bool on = lit(column, i);
            EXPECT_TRUE(near(seen(s, x, y), on ? style.colour_at(centre_db) : style.unlit_at(centre_db), 1.5f / 255))
                << "column " << column << " segment " << i << (on ? " should be lit" : " should be unlit");
        }
}

TEST(MeterDrawing, FullScaleSineLightsTwentyFourOfTwentySevenSegments) {
    // A segment lights when its lower edge, -48 + 2 * i, is below the bar: segment 23 starts at -2
    // and segment 24 at 0.
    const Surface s = draw_meter({2, {0.f, 0.f}, {0.f, 0.f}});
    // Segment 24 (0 to +2 dB) stays dark: a hold exactly at its lower edge does not mark it.
    expect_segments(s, [](int, int i) { return i <= 23; });
}

TEST(MeterDrawing, GapsAndTheBorderStayEmpty) {
    const Surface s = draw_meter({2, {6.f, 6.f}, {6.f, 6.f}});
    for (int y = 0; y < s.height(); ++y) {
        EXPECT_EQ(s.rgba_at(1, y).a, 0) << "left of the meter, row " << y;
        EXPECT_EQ(s.rgba_at(7, y).a, 0) << "between the columns, row " << y;
        EXPECT_EQ(s.rgba_at(13, y).a, 0) << "right of the meter, row " << y;
    }
    for (int i = 0; i < 26; ++i) {
        const int gap_row = static_cast<int>(METER_RECT.y + METER_RECT.h) - 4 * i - 4;
        EXPECT_EQ(s.rgba_at(4, gap_row).a, 0) << "gap above segment " << i;
    }
    EXPECT_EQ(s.rgba_at(4, 2).a, 0) << "above the top segment";
    EXPECT_EQ(s.rgba_at(4, 3).a, 255) << "the top segment's first row";
    EXPECT_EQ(s.rgba_at(4, 110).a, 0) << "below the bottom segment";
}

TEST(MeterDrawing, TheHoldMarksTheSegmentItFallsIn) {
    // Bar at -30 dB lights segments 0..8; a hold of -9 dB lies in segment 19 (-10 to -8).
    expect_segments(draw_meter({2, {-30.f, -30.f}, {-9.f, -9.f}}), [](int, int i) { return i <= 8 || i == 19; });
    // A hold exactly at a segment's top edge marks that segment, not the next.
    expect_segments(draw_meter({2, {-INF, -INF}, {-8.f, -8.f}}), [](int, int i) { return i == 19; });
}

TEST(MeterDrawing, ColumnsShowTheirChannels) {
    expect_segments(draw_meter({2, {-40.f, -INF}, {-40.f, -INF}}),
                    [](int column, int i) { return column == 0 && i <= 3; });
}

TEST(MeterDrawing, MonoShowsChannelZeroInBothColumns) {
    // The second channel's levels are stale and must be ignored.
    expect_segments(draw_meter({1, {-20.f, 6.f}, {-20.f, 6.f}}), [](int, int i) { return i <= 13; });
}

TEST(MeterDrawing, NoChannelsLeavesEverySegmentUnlit) {
    expect_segments(draw_meter({0, {6.f, 6.f}, {6.f, 6.f}}), [](int, int) { return false; });
}

TEST(MeterDrawing, ScalesWithTheTransform) {
    const Surface s = draw_meter({2, {0.f, 0.f}, {0.f, 0.f}}, 2.f);
    const MeterStyle style;
    // Segment 23 covers rows 15..17 at scale 1, so rows 30..35 at scale 2.
    const int top = 2 * (3 + 107 - 4 * 23 - 3), bottom = top + 6;
    EXPECT_TRUE(near(seen(s, 8, top), style.colour_at(-1), 1.5f / 255));
    EXPECT_TRUE(near(seen(s, 8, bottom - 1), style.colour_at(-1), 1.5f / 255));
    EXPECT_EQ(s.rgba_at(8, top - 1).a, 0) << "the gap is two device pixels";
    EXPECT_EQ(s.rgba_at(8, top - 2).a, 0);
    EXPECT_TRUE(near(seen(s, 8, top - 3), style.unlit_at(1), 1.5f / 255)) << "segment 24";
    EXPECT_TRUE(near(seen(s, 2 * 8 + 1, top), style.colour_at(-1), 1.5f / 255)) << "right column";
}

TEST(MeterDrawing, FollowsTheStyle) {
    MeterStyle style;
    style.segments = 6;        // 9 dB per segment from -48 to +6
    style.gap = 2.f;
    // (107 - 5 * 2) / 6 = 16.17 units per segment; columns (11 - 2) / 2 = 4.5 wide.
    const Surface s = draw_meter({2, {-20.f, -20.f}, {-INF, -INF}}, 1.f, style);
    const float seg_h = (107.f - 10.f) / 6.f;
    for (int n = 0; n < 6; ++n) {
        const float i = static_cast<float>(n);
        const int y = static_cast<int>(3 + 107 - (i + 0.5f) * seg_h - 2.f * i);
        const float centre = -48.f + 9.f * (i + 0.5f);
        // The lower edges are -48, -39, -30, -21, -12 and -3, so segments 0 to 3 are lit at -20
        // dB.
        const bool lit = -48.f + 9.f * i < -20.f;
        EXPECT_TRUE(near(seen(s, 4, y), lit ? style.colour_at(centre) : style.unlit_at(centre), 1.5f / 255))
            << "segment " << n;
    }
    EXPECT_EQ(s.rgba_at(7, 50).a, 0) << "the wider gap between the columns";
}

TEST(MeterDrawing, NoRoomForTheGapsDrawsNothing) {
    MeterStyle style;
    style.gap = 5.f;  // 26 gaps of 5 units are taller than the meter
    // The gaps need 26 * 5 = 130 units and the meter has 107; even the unlit segments are then
    // left out.
    const Surface s = draw_meter({2, {0.f, 0.f}, {0.f, 0.f}}, 1.f, style);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) ASSERT_EQ(s.rgba_at(x, y).a, 0) << x << ", " << y;
}

}  // namespace
}  // namespace tapestrel
