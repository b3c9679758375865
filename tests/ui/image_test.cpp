/*
 * Checks how embedded PNGs become faceplates at a requested scale, and how skins share the result.
 * An EmbeddedRaster takes a set of scaled PNGs; its faceplate() chooses a source, decodes it and
 * resamples it to the logical size times the scale, keeping recent results in a small cache.
 * Sources named by an asset key come from the assets store, and until the right one is provided
 * the raster answers with a fill colour or another scale.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/image.h"

namespace tapestrel {
namespace {

std::vector<uint8_t> png_of(int w, int h, Color c) {
    auto s = Surface::create(w, h);
    clear(*s, c.to_float());
    return encode_png(*s);
}

/// A 10 x 4 logical image with sources at 1, 1.5 and 2 in distinct colours, so the colour of the
/// result tells which source was decoded.
struct ThreeScales {
    // Members initialise in declaration order, so the encoded images must come before sources, and
    // sources before pngs.
    std::vector<uint8_t> one = png_of(10, 4, {255, 0, 0, 255});
    std::vector<uint8_t> half = png_of(15, 6, {0, 255, 0, 255});
    std::vector<uint8_t> two = png_of(20, 8, {0, 0, 255, 255});
    ScaledSource sources[3] = {{1.f, {one, {}}}, {1.5f, {half, {}}}, {2.f, {two, {}}}};
    EmbeddedPngs pngs{SourceKind::Embedded, sources, 10.f, 4.f};
};

TEST(EmbeddedRaster, PicksTheSmallestScaleAtOrAboveAndResamples) {
    ThreeScales f;
    EmbeddedRaster r(f.pngs);
    // Of 1, 1.5 and 2 the first not below 1.25 is 1.5; its 15 x 6 image shrinks to 10 * 1.25 =
    // 12.5 by 4 * 1.25 = 5.
    const Surface& s = r.faceplate(1.25f);
    EXPECT_EQ(s.width(), 13);  // round(12.5) away from zero
    EXPECT_EQ(s.height(), 5);
    EXPECT_EQ(s.rgba_at(6, 2), (Color{0, 255, 0, 255})) << "the 1.5 image, resampled";
    EXPECT_FALSE(r.is_stand_in(1.25f));

    const Surface& big = r.faceplate(3.f);
    EXPECT_EQ(big.width(), 30);
    EXPECT_EQ(big.height(), 12);
    EXPECT_EQ(big.rgba_at(15, 6), (Color{0, 0, 255, 255})) << "the largest image scaled up";

    const Surface& exact = r.faceplate(1.f);
    EXPECT_EQ(exact.width(), 10);
    EXPECT_EQ(exact.rgba_at(0, 0), (Color{255, 0, 0, 255}));
}

TEST(EmbeddedRaster, CacheKeepsTheLastTwoScales) {
    ThreeScales f;
    EmbeddedRaster r(f.pngs);
    const Surface* first = &r.faceplate(1.f);
    EXPECT_EQ(&r.faceplate(1.f), first) << "a repeated scale is served from the cache";
    r.faceplate(1.5f);
    r.faceplate(2.f);
    EXPECT_EQ(r.cached_scales(), (std::vector<float>{1.5f, 2.f}));
    r.faceplate(1.5f);  // a hit moves to the newest position
    EXPECT_EQ(r.cached_scales(), (std::vector<float>{2.f, 1.5f}));
    // After the hit on 1.5 the oldest entry is 2, so 2 is evicted here; plain insertion order
    // would have dropped 1.5.
    r.faceplate(1.f);
    EXPECT_EQ(r.cached_scales(), (std::vector<float>{1.5f, 1.f}));
    r.clear_cache();
    EXPECT_TRUE(r.cached_scales().empty());
}

TEST(EmbeddedRaster, TinyScaleGivesOnePixelNotAnError) {
    ThreeScales f;
    EmbeddedRaster r(f.pngs);
    // 10 * 0.01 = 0.1 and 4 * 0.01 = 0.04 both round to 0, so each side is raised to 1.
    const Surface& s = r.faceplate(0.01f);
    EXPECT_EQ(s.width(), 1);
    EXPECT_EQ(s.height(), 1);
}

TEST(EmbeddedRasterDeathTest, CorruptPngIsFatalWithItsSource) {
    const std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', 0, 0};
    const ScaledSource src[] = {{1.5f, {junk, {}}}};
    const EmbeddedPngs pngs{SourceKind::Embedded, src, 4.f, 4.f};
    // Construction stands outside EXPECT_DEATH, so it must accept bad bytes; the failure belongs
    // to faceplate().
    EmbeddedRaster r(pngs);
    EXPECT_DEATH(r.faceplate(1.5f), "^faceplate PNG for scale 1\\.5 \\(embedded\\) is corrupt: ");
}

TEST(EmbeddedRaster, AssetsStandInUntilProvided) {
    // Asset keys unique to this test: the store is per thread and lives for the whole run.
    const ScaledSource src[] = {{1.f, {{}, "test/img@1"}}, {2.f, {{}, "test/img@2"}}};
    const EmbeddedPngs pngs{SourceKind::Asset, src, 4.f, 2.f};
    EmbeddedRaster r(pngs, ColorF{1, 1, 0, 1});
    const Surface& filled = r.faceplate(2.f);
    EXPECT_EQ(filled.width(), 8);
    EXPECT_EQ(filled.rgba_at(0, 0), (Color{255, 255, 0, 255})) << "fill colour while nothing is available";
    EXPECT_TRUE(r.is_stand_in(2.f));
    // Only the key of the preferred source is listed as wanted, although the 1x image is absent
    // too.
    EXPECT_EQ(assets::take_wanted(), (std::vector<std::string>{"test/img@2"}));
    EXPECT_TRUE(assets::take_wanted().empty()) << "the list is moved out";

    assets::provide("test/img@1", png_of(4, 2, {255, 0, 0, 255}));
    // This scale was already answered with the fill colour, so an older cached result must not be
    // served once new data has arrived.
    const Surface& sub = r.faceplate(2.f);
    EXPECT_EQ(sub.rgba_at(4, 1), (Color{255, 0, 0, 255})) << "the 1x image scaled up as a substitute";
    EXPECT_TRUE(r.is_stand_in(2.f));

    const uint64_t g = assets::generation();
    assets::provide("test/img@2", png_of(8, 4, {0, 0, 255, 255}));
    EXPECT_GT(assets::generation(), g);
    const Surface& real = r.faceplate(2.f);
    EXPECT_EQ(real.rgba_at(4, 1), (Color{0, 0, 255, 255}));
    EXPECT_FALSE(r.is_stand_in(2.f));
}

TEST(EmbeddedPngs, PreferredSourceRule) {
    ThreeScales f;
    EXPECT_EQ(f.pngs.preferred(1.f), 0u);
    EXPECT_EQ(f.pngs.preferred(1.2f), 1u);
    EXPECT_EQ(f.pngs.preferred(0.5f), 0u);
    EXPECT_EQ(f.pngs.preferred(2.5f), 2u);
    const EmbeddedPngs none{};
    // With no sources there is no index to return and the result tests false; 0 would name a real
    // source.
    EXPECT_FALSE(none.preferred(1.f));
}

TEST(SkinCache, SharesOneRasterPerDescriptor) {
    ThreeScales f;
    const EmbeddedPngs frames[] = {f.pngs, f.pngs};
    // Both skins hold equal text and the same frames, so only the identity of the descriptor can
    // separate them in the cache.
    const Skin a{"a", frames}, b{"a", frames};  // same text, different descriptors
    SkinCache cache;
    const SkinHandle h1 = cache.get(a), h2 = cache.get(a), h3 = cache.get(b);
    EXPECT_EQ(h1.get(), h2.get());
    EXPECT_NE(h1.get(), h3.get());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(h1->frame(1, 2.f).width(), 20);
    EXPECT_THROW(h1->frame(2, 1.f), std::out_of_range);
}

}  // namespace
}  // namespace tapestrel
