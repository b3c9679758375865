/*
 * Draws on small in-memory surfaces and reads single pixels back, so the raster code is checked
 * without a window. The drawing tests share one path: `make` gives a transparent surface, a fill
 * or draw call paints it, and `pixel` or `rgba_at` returns the stored value. Exact comparisons
 * serve pixels that are wholly covered or untouched, tolerances those where coverage or alpha is
 * rounded. Other tests pin the size limits, the PNG round trip and the scoped theme change, which
 * must end at the defaults because the current theme is shared state that outlives a test.
 */
#include <gtest/gtest.h>

#include "ui/raster.h"
#include "ui/shapes.h"
#include "ui/theme.h"

namespace tapestrel {
namespace {

// Moves the surface out of the optional that `create` returns. Pass only sizes `create` accepts:
// the check does not stop the function before the dereference.
Surface make(int w, int h) {
    auto s = Surface::create(w, h);
    EXPECT_TRUE(s);
    return std::move(*s);
}

TEST(Surface, CreateIsTransparentAndRefusesEmpty) {
    Surface s = make(3, 2);
    // Three pixels of four bytes each, with no padding at the end of the row.
    EXPECT_EQ(s.stride(), 12);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(s.pixel(x, y), 0u);
    EXPECT_FALSE(Surface::create(0, 5));
}

TEST(Surface, CreateRefusesSidesAWindowCannotHaveAndHugeByteCounts) {
    struct Case {
        int32_t w, h;
        bool made;
    };
    // Both limits are tested from each side: at four bytes a pixel, 8192 x 8193 is one row, 32768
    // bytes, over the largest size accepted.
    const Case cases[] = {
        {32767, 2, true},    // the widest side
        {2, 32767, true},
        {32768, 1, false},   // one more than X11 coordinates reach
        {1, 32768, false},
        {8192, 8192, true},  // exactly 256 MiB
        {8192, 8193, false},
        {20208, 10752, false},  // what scale 24 at zoom 1 asked for: 869 MB, under the side limit
        {INT32_MAX, INT32_MAX, false},
        {-1, 5, false},
        {5, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        // The predicate and `create` must give the same answer, so a caller can ask first without
        // allocating.
        EXPECT_EQ(surface_size_ok(c.w, c.h), c.made);
        const std::optional<Surface> s = Surface::create(c.w, c.h);
        ASSERT_EQ(s.has_value(), c.made);
        if (s) {
            EXPECT_EQ(std::make_pair(s->width(), s->height()), std::make_pair(c.w, c.h));
        }
    }
}

TEST(SurfaceDeathTest, PixelOutsideTheSurfaceIsFatal) {
    Surface s = make(3, 2);
    // The statement dies in a child process, so `s` is still usable here for the second check.
    // Column 3 is the first one past the right edge, row -1 the last one above the top.
    EXPECT_DEATH((void)s.pixel(3, 0), "^pixel outside the surface\n");
    EXPECT_DEATH((void)s.pixel(0, -1), "^pixel outside the surface\n");
}

TEST(Raster, FillRoundedLeavesCornersOpenAndCentreFilled) {
    Surface s = make(20, 20);
    fill_rounded(s, Paint::solid(Color{255, 0, 0, 255}), {0, 0, 20, 20}, Transform::identity());
    EXPECT_EQ(s.rgba_at(10, 10), (Color{255, 0, 0, 255}));
    EXPECT_EQ(s.rgba_at(0, 10), (Color{255, 0, 0, 255})) << "straight edge is filled";
    // With the arc centred on (4, 4), the middle of this pixel is 3.5 x 1.414 = 4.95 away, outside
    // the radius.
    EXPECT_LT(s.rgba_at(0, 0).a, 128) << "radius 4 leaves the corner pixel mostly empty";
}

TEST(Raster, FillUnderScaleTransform) {
    Surface s = make(20, 20);
    fill_rect(s, {1, 1, 2, 2}, Paint::solid(Color{0, 0, 255, 255}), Transform::scale(4, 4));
    // The rectangle spans 1 to 3 on both axes, which scales to 4 to 12: pixels 4 and 11 are the
    // first and last covered, 3 and 12 the nearest ones outside.
    EXPECT_EQ(s.rgba_at(4, 4), (Color{0, 0, 255, 255}));
    EXPECT_EQ(s.rgba_at(11, 11), (Color{0, 0, 255, 255}));
    EXPECT_EQ(s.rgba_at(12, 12).a, 0);
    EXPECT_EQ(s.rgba_at(3, 3).a, 0);
}

TEST(Raster, SemiTransparentFillIsPremultiplied) {
    Surface s = make(2, 2);
    fill_rect(s, {0, 0, 2, 2}, Paint::solid(ColorF{1, 1, 1, 0.5f}), Transform::identity());
    // `rgba_at` returns the channels as stored, without dividing by alpha: white at half alpha
    // reads about 128 in red, not 255.
    const Color c = s.rgba_at(0, 0);
    EXPECT_NEAR(c.a, 128, 1);
    EXPECT_NEAR(c.r, 128, 1) << "colour channels carry alpha";
}

TEST(Raster, AliasedFillHasNoPartialPixels) {
    Surface s = make(10, 10);
    // The edges lie at 0.5 and 3.5, halfway through a pixel, where an antialiased fill would leave
    // half and quarter alphas.
    fill_rect(s, {0.5f, 0.5f, 3.f, 3.f}, Paint::solid(Color{255, 255, 255, 255}).aliased(), Transform::identity());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const auto a = s.rgba_at(x, y).a;
            EXPECT_TRUE(a == 0 || a == 255) << x << "," << y;
        }
}

TEST(Raster, RectsFilledTogetherCoverASharedPixelByTheirSummedAreas) {
    // Two half-pixel rectangles side by side fill pixel 1 between them. Filled as one shape the
    // pixel is covered whole; filled one after the other, each blends over the other's edge.
    const Rect halves[] = {{0.f, 0.f, 1.5f, 2.f}, {1.5f, 0.f, 1.5f, 2.f}};
    Surface together = make(3, 2);
    fill_rects(together, halves, Paint::solid(Color{0, 0, 255, 255}), Transform::identity());
    EXPECT_EQ(together.rgba_at(1, 0), (Color{0, 0, 255, 255}));
    EXPECT_EQ(together.rgba_at(2, 1), (Color{0, 0, 255, 255}));
    Surface apart = make(3, 2);
    for (const Rect& r : halves) fill_rect(apart, r, Paint::solid(Color{0, 0, 255, 255}), Transform::identity());
    // The first fill leaves alpha 1/2 and the second covers half of what remains: 0.75 x 255 =
    // 191.
    EXPECT_NEAR(apart.rgba_at(1, 0).a, 191, 2) << "1 - (1 - 1/2)^2 of the pixel";
    Surface none = make(3, 2);
    // An empty list is valid and paints nothing.
    fill_rects(none, {}, Paint::solid(Color{0, 0, 255, 255}), Transform::identity());
    EXPECT_EQ(none.pixel(1, 1), 0u);
}

TEST(Raster, CoverageMaskPaintsItsColourByCoverageOverWhatIsThere) {
    Surface s = make(4, 3);
    clear(s, ColorF{1, 1, 1, 1});
    CoverageMask mask;
    // Two by two pixels from (2, 1), reaching past the surface's right edge: full coverage,
    // half, none, and a quarter.
    mask.reset({2, 1, 3, 2});
    EXPECT_EQ(mask.area(), (IRect{2, 1, 3, 2}));
    // `row` takes a surface y, while the index counts from the mask's left edge: `row(1)[1]` is
    // surface pixel (3, 1), and index 2 is x = 4, past a surface four pixels wide.
    mask.row(1)[0] = 255;
    mask.row(1)[1] = 128;
    mask.row(1)[2] = 255;  // outside the surface
    mask.row(2)[1] = 64;
    fill_coverage(s, mask, ColorF{0, 0, 0, 1});
    EXPECT_EQ(s.rgba_at(2, 1), (Color{0, 0, 0, 255}));
    EXPECT_NEAR(s.rgba_at(3, 1).r, 127, 1) << "half black over white";
    EXPECT_EQ(s.rgba_at(2, 2), (Color{255, 255, 255, 255})) << "no coverage leaves the pixel";
    // Black at coverage 64 takes 64/255 off the white: 255 - 64 = 191.
    EXPECT_NEAR(s.rgba_at(3, 2).r, 191, 1);
    EXPECT_EQ(s.rgba_at(1, 1), (Color{255, 255, 255, 255})) << "outside the mask";

    // A reset clears what was there; an empty mask paints nothing.
    mask.reset({0, 0, 2, 2});
    // The same row and index held 128 before the reset.
    EXPECT_EQ(mask.row(1)[1], 0);
    mask.reset({});
    EXPECT_TRUE(mask.area().empty());
    fill_coverage(s, mask, ColorF{0, 0, 0, 1});
    EXPECT_EQ(s.rgba_at(0, 0), (Color{255, 255, 255, 255}));
}

TEST(Raster, ImagePatternFillClipsToRectangle) {
    // The lit-slot pattern: an image painted only inside a rectangle.
    Surface img = make(8, 8);
    clear(img, ColorF{0, 1, 0, 1});
    Surface dst = make(8, 8);
    // The image covers the whole destination, so only the rectangle can keep row 3 empty. Identity
    // and nearest filtering map pixels one to one, which keeps the colour exact.
    fill_rect(dst, {0, 4, 8, 4}, Paint::pattern(img, Transform::identity(), Filter::Nearest), Transform::identity());
    EXPECT_EQ(dst.rgba_at(3, 3).a, 0);
    EXPECT_EQ(dst.rgba_at(3, 4), (Color{0, 255, 0, 255}));
}

TEST(Raster, DrawSurfaceIntegerTranslationCopiesExactly) {
    Surface src = make(2, 1);
    src.data()[0] = 10, src.data()[1] = 20, src.data()[2] = 30, src.data()[3] = 255;
    src.data()[4] = 1, src.data()[5] = 2, src.data()[6] = 3, src.data()[7] = 255;
    // The bytes were written directly rather than by a drawing call, so the surface has to be told
    // before it is used as a source.
    src.mark_dirty();
    Surface dst = make(4, 2);
    // Bicubic filtering blends neighbours at fractional offsets; a whole-pixel move must still
    // reproduce each pixel bit for bit.
    draw_surface(dst, src, Transform::translate(2, 1), 1.f, BlendMode::SourceOver, Filter::Bicubic);
    EXPECT_EQ(dst.pixel(2, 1), src.pixel(0, 0));
    EXPECT_EQ(dst.pixel(3, 1), src.pixel(1, 0));
    EXPECT_EQ(dst.pixel(1, 1), 0u);
}

TEST(Raster, DrawCloseUsesThemeGlyphColourAndHover) {
    Surface s = make(20, 20);
    draw_close(s, {0, 0, 20, 20}, false, Transform::identity());
    const Theme th = theme::current();
    const Color centre = s.rgba_at(10, 10);
    EXPECT_EQ(centre.a, 255);
    EXPECT_NEAR(centre.r, th.glyph.r, 2);
    // (10, 1) lies on the vertical midline near the top, away from the diagonal strokes, so alpha
    // here could only come from the plate.
    EXPECT_EQ(s.rgba_at(10, 1).a, 0) << "no hover plate when not hovered";

    Surface h = make(20, 20);
    draw_close(h, {0, 0, 20, 20}, true, Transform::identity());
    EXPECT_GT(h.rgba_at(10, 1).a, 0) << "hover plate";
    // Hovering also changes the glyph from the theme's glyph colour to its text colour.
    EXPECT_NEAR(h.rgba_at(10, 10).r, th.text.r, 2);
    // the arm is max(0.2 x 20, 2.5) = 4: pixels along the diagonal inside it are drawn, beyond are not
    EXPECT_GT(s.rgba_at(13, 13).a, 100);
    // The middle of pixel 13 is 3.5 from the centre on each axis, within the arm of 4; that of
    // pixel 16 is 6.5 away.
    EXPECT_EQ(s.rgba_at(16, 16).a, 0);
}

TEST(Theme, WithRestoresAlsoOnThrow) {
    Theme custom;
    custom.text = Color{1, 2, 3, 4};
    EXPECT_EQ(theme::with(custom, [] { return theme::current().text; }), (Color{1, 2, 3, 4}));
    EXPECT_EQ(theme::current(), Theme::defaults());
    // The explicit `int` is needed because a lambda that only throws would otherwise return void.
    EXPECT_THROW(theme::with(custom, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    // Restoring only on a normal return would fail here and leave the custom theme current for
    // later tests.
    EXPECT_EQ(theme::current(), Theme::defaults());
}

TEST(Png, RoundTripAndCorruptData) {
    Surface s = make(3, 2);
    fill_rect(s, {0, 0, 3, 2}, Paint::solid(Color{200, 100, 50, 255}), Transform::identity());
    const auto png = encode_png(s);
    const DecodedPng d = decode_png(png);
    // Fatal on failure, since the lines below dereference the surface.
    ASSERT_TRUE(d.surface) << d.error;
    EXPECT_EQ(d.surface->width(), 3);
    EXPECT_EQ(d.surface->rgba_at(2, 1), (Color{200, 100, 50, 255}));

    // Half the file keeps a valid PNG signature, so decoding starts and then runs out of data; the
    // junk bytes below already fail at the signature.
    std::vector<uint8_t> broken(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const DecodedPng b = decode_png(broken);
    EXPECT_FALSE(b.surface);
    EXPECT_FALSE(b.error.empty());
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(decode_png(junk).surface);
}

}  // namespace
}  // namespace tapestrel
