/*
 * Measures and draws short strings, checking widths, kerning, clipping, the glyph cache and the
 * block letters. Results are read in three ways: the pen position that drawing returns, the count
 * from rasterised(), and the pixels left with ink. Glyphs are cached under a size rounded to
 * quarter pixels, so a repeated request shows as an unchanged count. Positions and widths are in
 * logical units, while glyphs are rasterised at the size multiplied by the scale.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/text.h"

namespace tapestrel {
namespace {

// Every TEST_F gets a new fixture, so it starts with its own Text and surface. Members initialise
// in declaration order, and style copies face, so face must stay above it.
class TextTest : public ::testing::Test {
protected:
    std::shared_ptr<const Face> face = Lettering::shared().face;
    Text text;
    Surface surface = std::move(*Surface::create(120, 40));
    TextStyle style{face, {1, 1, 1, 1}, 11.f};

    // Returns the rightmost column at or after x0 that holds any ink, not a count, and -1 when
    // there is none.
    int inked_columns_from(int x0) const {
        int last = -1;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = x0; x < surface.width(); ++x)
                if (surface.rgba_at(x, y).a) last = std::max(last, x);
        return last;
    }
    // Counts pixels with any alpha at all, however faint.
    int inked() const {
        int n = 0;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x) n += surface.rgba_at(x, y).a != 0;
        return n;
    }
};

TEST_F(TextTest, EmbeddedFaceAndLineMetrics) {
    EXPECT_EQ(face->id(), 0u);
    EXPECT_EQ(face->units_per_em(), 1000u);
    const auto [asc, desc] = face->line_metrics(10.f);
    // Metrics grow with the size: 1.07 em at size 10 is 10.7. The descent is negative because it
    // lies below the baseline.
    EXPECT_NEAR(asc, 10.7f, 1e-4f);
    EXPECT_NEAR(desc, -3.75f, 1e-4f);
    // Index 0 is the font's missing-glyph entry.
    EXPECT_NE(face->glyph_index(U'A'), 0u);
}

TEST(FaceDeathTest, UnparsableFontIsFatal) {
    EXPECT_DEATH(Face(std::span<const uint8_t>(), 7), "^embedded font 7 won't parse: ");
}

TEST_F(TextTest, WidthIsTheAdvanceAtThePhysicalSize) {
    EXPECT_EQ(text.width(*face, "", 11.f, 1.f), 0.f);
    const float adv = text.glyph_for(*face, U'H', 11.f * 1.5f).advance;
    // The advance is in device pixels at size 16.5, so width divides by the scale of 1.5 to return
    // to logical units.
    EXPECT_NEAR(text.width(*face, "H", 11.f, 1.5f), adv / 1.5f, 1e-4f);
}

TEST_F(TextTest, KerningTightensPairs) {
    // Jost carries its kerning in GPOS only; "AV" must come out narrower than A plus V.
    const float pair = text.width(*face, "AV", 11.f, 1.f);
    const float apart = text.width(*face, "A", 11.f, 1.f) + text.width(*face, "V", 11.f, 1.f);
    EXPECT_LT(pair, apart - 0.5f);
    const float to = text.width(*face, "To", 11.f, 1.f);
    EXPECT_LT(to, text.width(*face, "T", 11.f, 1.f) + text.width(*face, "o", 11.f, 1.f) - 0.5f);
}

TEST_F(TextTest, QuarterPixelKeys) {
    // The key is four times the size, rounded to nearest: 16.5 gives 66, 11.1 gives 44.4 and so
    // 44, 11.13 gives 44.52 and so 45.
    EXPECT_EQ(Text::quantise(11.f * 1.5f), 66u);
    EXPECT_EQ(Text::quantise(11.1f), 44u);
    EXPECT_EQ(Text::quantise(11.13f), 45u);
    text.glyph_for(*face, U'x', 11.1f);
    const uint64_t n = text.rasterised();
    text.glyph_for(*face, U'x', 11.0f);  // the same quarter-pixel key
    EXPECT_EQ(text.rasterised(), n);
    text.glyph_for(*face, U'x', 11.13f);
    EXPECT_EQ(text.rasterised(), n + 1);
}

TEST_F(TextTest, DrawReturnsPenAndClipCutsMidGlyph) {
    const float end = text.draw(surface, "MM", style, Transform::identity(), 2.f, 20.f);
    EXPECT_NEAR(end, 2.f + text.width(*face, "MM", 11.f, 1.f), 0.01f);
    const int full_right = inked_columns_from(0);
    // The uncut text must reach well past column 8, or the clip check below would prove nothing.
    ASSERT_GT(full_right, 10);

    // Without this the ink of the first draw would remain and hide the cut.
    clear(surface, {0, 0, 0, 0});
    const float clip_right = 8.f;  // inside the first M
    const float end2 = text.draw_clipped(surface, "MM", style, Transform::identity(), 2.f, 20.f,
                                         TextClip{0.f, 0.f, clip_right, 40.f});
    EXPECT_FLOAT_EQ(end2, end) << "the pen ignores the clip";
    // The clip's right edge at 8 is exclusive, so column 7 is the last one that can hold ink.
    EXPECT_EQ(inked_columns_from(0), 7) << "the glyph is cut at the clip's column";
}

TEST_F(TextTest, BaselineFarBelowClipWritesNothing) {
    const float end = text.draw_clipped(surface, "Hello", style, Transform::identity(), 0.f, 400.f,
                                        TextClip{0.f, 0.f, 120.f, 40.f});
    EXPECT_EQ(inked(), 0);
    EXPECT_NEAR(end, text.width(*face, "Hello", 11.f, 1.f), 0.01f);
}

TEST_F(TextTest, TranslucentTextKeepsOpaqueDestinationOpaque) {
    clear(surface, {0.1f, 0.2f, 0.3f, 1.f});
    TextStyle half = style;
    half.color = {1, 1, 1, 0.5f};
    text.draw(surface, "W", half, Transform::identity(), 2.f, 20.f);
    int changed = 0;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x) {
            const Color c = surface.rgba_at(x, y);
            EXPECT_EQ(c.a, 255);
            // The background's red is 0.1 x 255 = 25.5, stored as 26; another value means text was
            // blended there.
            changed += c.r != 26;
        }
    EXPECT_GT(changed, 10);
}

TEST_F(TextTest, ScaleDrawsBiggerAtTheSameLogicalPlace) {
    text.draw(surface, "I", style, Transform::scale(2.f, 2.f), 10.f, 15.f);
    // The I stem sits right of x = 20 device pixels and its foot on the baseline row 30.
    bool stem = false;
    // Row 25 is five device pixels above the baseline, so it crosses the stem. Any one nearly
    // opaque column is enough, as the stem's exact place depends on the font.
    for (int x = 20; x < 30; ++x) stem = stem || surface.rgba_at(x, 25).a > 200;
    EXPECT_TRUE(stem);
    EXPECT_EQ(surface.rgba_at(25, 31).a, 0);
}

TEST(TextCache, IsBoundedAndEvictsOldest) {
    const auto face = Lettering::shared().face;
    Text small(8);
    // 26 letters pass through 8 places, leaving s to z if the oldest go first. Asking for z is
    // then a hit, and asking for a rasterises again.
    for (char c = 'a'; c <= 'z'; ++c) small.glyph_for(*face, static_cast<char32_t>(c), 12.f);
    EXPECT_EQ(small.cached(), 8u);
    const uint64_t n = small.rasterised();
    small.glyph_for(*face, U'z', 12.f);
    EXPECT_EQ(small.rasterised(), n) << "recent glyphs stay";
    small.glyph_for(*face, U'a', 12.f);
    EXPECT_EQ(small.rasterised(), n + 1) << "old glyphs were evicted";
}

TEST(BlockFont, WidthAndGlyphs) {
    EXPECT_EQ(block::width("", 1.5f), 0.f);
    // Six letters of 3 cells with 5 one-cell gaps make 23 cells, times a cell size of 2.
    EXPECT_FLOAT_EQ(block::width("abcdef", 2.f), 46.f);  // 23 cells
    EXPECT_EQ(block::rows('A'), block::rows('a'));
    // Each number is one row from the top, its three low bits being the cells from left to right:
    // 6 is 110.
    EXPECT_EQ(block::rows('1'), (std::array<uint8_t, 5>{2, 6, 2, 2, 7}));
    EXPECT_EQ(block::rows(' '), (std::array<uint8_t, 5>{}));

    auto s = Surface::create(20, 10);
    block::draw(*s, " 1", {1, 1, 1, 1}, Transform::identity(), 0.f, 0.f, 2.f);
    // " " leaves its 4-cell column blank; "1" starts at x = 8: row 0 is 010 -> cell x 10..11
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_EQ(s->rgba_at(x, y).a, 0);
    EXPECT_EQ(s->rgba_at(10, 0).a, 255);
    EXPECT_EQ(s->rgba_at(8, 0).a, 0);
    EXPECT_EQ(s->rgba_at(8, 2).a, 255) << "row 1 is 110";
    // Row 4 covers y 8 to 9, and the third cell covers x 12 to 13.
    EXPECT_EQ(s->rgba_at(12, 9).a, 255) << "row 4 is 111";
}

}  // namespace
}  // namespace tapestrel
