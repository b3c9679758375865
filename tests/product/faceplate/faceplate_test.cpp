/*
 * Checks the faceplate from its data up to the pixels: first the layout table and printed legends,
 * then the embedded PNG images, then whole frames drawn by the compositor, and last the knob
 * widget on its own. Image tests decode the PNG bytes and compare them with the logical size times
 * the scale of the source. Frame tests share a fixture that feeds the compositor with preview
 * states made from parameter values, and judge the result by which pixels differ between two
 * renders. Helpers find a control by using its id as an index into LAYOUT.controls, which holds
 * only while ids equal positions, as the layout test demands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "product/faceplate/faceplate.h"
#include "product/faceplate/layout_data.h"
#include "product/faceplate/preview.h"
#include "ui/compositor.h"

namespace bramlet {
namespace {

using tapestrel::Color;
using tapestrel::ControlId;
using tapestrel::ControlTag;
using tapestrel::decode_png;
using tapestrel::IRect;
using tapestrel::Surface;

TEST(Layout, SeventyThreeControlsAndTheFxGroup) {
    EXPECT_EQ(LAYOUT.width, 842.f);
    EXPECT_EQ(LAYOUT.height, 448.f);
    ASSERT_EQ(LAYOUT.controls.size(), 73u);
    std::set<std::string_view> names;
    for (size_t i = 0; i < LAYOUT.controls.size(); ++i) {
        // Ids double as indexes into controls, so a row that is moved or inserted without matching
        // ids would send lookups such as rect_of to the wrong control.
        EXPECT_EQ(LAYOUT.controls[i].id.value, i);
        names.insert(LAYOUT.controls[i].name);
    }
    // The set drops duplicates, so 73 names left from 73 rows means that no two controls share a
    // name.
    EXPECT_EQ(names.size(), 73u);
    // A failure here ends the test at once, because the checks below read page_groups[0].
    ASSERT_EQ(LAYOUT.page_group("fx"), 0);
    EXPECT_EQ(LAYOUT.page_groups[0].pages.size(), 3u);
    EXPECT_EQ(LAYOUT.page_groups[0].region, (tapestrel::Rect{398, 289, 262, 131}));
    EXPECT_EQ(LAYOUT.tabs(0), (std::vector<ControlId>{{45}, {46}, {47}}));
    // a few rows checked against the table
    EXPECT_EQ(LAYOUT.controls[34].name, "matrix");
    EXPECT_EQ(LAYOUT.controls[34].skin, &MOD_MATRIX);
    EXPECT_EQ(LAYOUT.controls[41].skin, &TOGGLE_3WAY);
    EXPECT_EQ(LAYOUT.controls[58].shown_on, (tapestrel::ShownOn{0, 1}));
    EXPECT_EQ(LAYOUT.controls[69].kind.tag, ControlTag::Scope);
    EXPECT_EQ(LAYOUT.controls[27].rect, (tapestrel::Rect{26.2553f, 289, 16.000002f, 84.81f}));
    // every control lies on the faceplate, every page control inside the region
    for (const auto& c : LAYOUT.controls) {
        EXPECT_GE(c.rect.x, 0.f);
        EXPECT_LE(c.rect.x + c.rect.w, 842.f) << c.name;
        EXPECT_LE(c.rect.y + c.rect.h, 448.f) << c.name;
        if (c.shown_on) {
            // The region spans 398 to 660 across and 289 to 420 down. A control may touch these
            // edges but not cross them.
            const auto& r = LAYOUT.page_groups[0].region;
            EXPECT_TRUE(c.rect.x >= r.x && c.rect.y >= r.y && c.rect.x + c.rect.w <= r.x + r.w &&
                        c.rect.y + c.rect.h <= r.y + r.h)
                << c.name;
        }
    }
}

TEST(Legends, APrintedLegendIsTheRowsOwnOrElseTheParameterNameInCapitals) {
    using faceplate::CONTROL_ROWS;
    using faceplate::find_row;
    using faceplate::legend_of;
    // The result of find_row becomes an index straight away, so a name passed here has to exist in
    // CONTROL_ROWS.
    auto legend = [](std::string_view name) { return legend_of(CONTROL_ROWS[static_cast<size_t>(find_row(name))]); };
    EXPECT_EQ(legend("vco2"), "VCO 2") << "from the parameter table";
    EXPECT_EQ(legend("delay_ping_pong"), "PING-PONG") << "the row's own, shorter than \"Delay Ping-Pong\"";
    EXPECT_EQ(legend("headroom"), "\u22123 dB") << "written as printed, not in capitals";
    EXPECT_EQ(legend("output"), "") << "no legend and no parameter";
    // Everything the artwork labels has a legend: every control but the scope and the preset field.
    for (const auto& row : CONTROL_ROWS) {
        const bool unlabelled = row.kind.tag == ControlTag::Scope || row.kind.tag == ControlTag::Preset;
        // Comparing two booleans checks both directions: a labelled kind that loses its legend
        // fails, and so does a scope or preset field that gains one.
        EXPECT_EQ(legend_of(row).empty(), unlabelled) << row.name;
    }
}

// The expected shape of one skin. The sizes list may be shorter than the frame count, since its
// last entry stands for the remaining frames, but it must not be empty because an index is made
// from its length minus one.
struct SkinCase {
    const tapestrel::Skin* skin;
    const char* id;
    size_t frames;
    std::vector<std::pair<float, float>> sizes;  // per frame, logical
    float sweep, period;
};

class SkinFrames : public ::testing::TestWithParam<SkinCase> {};

TEST_P(SkinFrames, CountsAndPixelSizesAtEveryScale) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.skin->id, c.id);
    EXPECT_EQ(c.skin->sweep_deg, c.sweep);
    EXPECT_EQ(c.skin->facet_period_deg, c.period);
    ASSERT_EQ(c.skin->frames.size(), c.frames);
    for (size_t f = 0; f < c.frames; ++f) {
        const auto& frame = c.skin->frames[f];
        // FADER_85 lists three sizes, so its frame 2 is 16 by 9.6. KNOB lists one, so frame 51 is
        // cut back to index 0 and is 29 by 29 like the others.
        const auto [w, h] = c.sizes[std::min(f, c.sizes.size() - 1)];
        EXPECT_EQ(frame.width, w);
        EXPECT_EQ(frame.height, h);
        ASSERT_EQ(frame.sources.size(), 3u);
        for (const auto& src : frame.sources) {
            const auto d = decode_png(src.source.bytes);
            ASSERT_TRUE(d.surface) << d.error;
            EXPECT_EQ(d.surface->width(), std::lround(w * src.scale)) << "frame " << f << " scale " << src.scale;
            // Fractional sizes round to the nearest pixel: a height of 84.81 at scale 2 is 169.62,
            // which asks for an image 170 high.
            EXPECT_EQ(d.surface->height(), std::lround(h * src.scale)) << "frame " << f << " scale " << src.scale;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faceplate, SkinFrames,
    ::testing::Values(SkinCase{&KNOB, "knob", 52, {{29, 29}}, 290, 51.42857f},
                      SkinCase{&FADER_85, "fader_85", 3, {{16, 84.81f}, {16, 84.81f}, {16, 9.6f}}, 270, 0},
                      SkinCase{&SELECTOR_85, "selector_85", 2, {{16, 84.81f}, {16, 9.6f}}, 270, 0},
                      SkinCase{&SELECTOR_125, "selector_125", 2, {{16, 124.52f}, {16, 9.6f}}, 270, 0},
                      SkinCase{&TOGGLE, "toggle", 2, {{17, 35}}, 270, 0},
                      SkinCase{&TOGGLE_3WAY, "toggle_3way", 3, {{17, 35}}, 270, 0},
                      SkinCase{&BUTTON, "button", 2, {{13, 13}}, 270, 0},
                      SkinCase{&MOD_MATRIX, "mod_matrix", 2, {{60, 22}}, 270, 0},
                      SkinCase{&TAB_CHORUS, "tab_chorus", 4, {{82, 14}}, 270, 0},
                      SkinCase{&TAB_DELAY, "tab_delay", 4, {{82, 14}}, 270, 0},
                      SkinCase{&TAB_REVERB, "tab_reverb", 4, {{82, 14}}, 270, 0}));

TEST(Artwork, SharedFramesShareImages) {
    // These compare addresses, not contents. Equal pointers show that both skins use one embedded
    // copy of the PNG bytes; the same picture stored twice would fail.
    EXPECT_EQ(TOGGLE.frames[0].sources[0].source.bytes.data(), TOGGLE_3WAY.frames[0].sources[0].source.bytes.data());
    EXPECT_EQ(FADER_85.frames[0].sources[2].source.bytes.data(), SELECTOR_85.frames[0].sources[2].source.bytes.data());
    EXPECT_NE(KNOB.frames[1].sources[0].source.bytes.data(), KNOB.frames[2].sources[0].source.bytes.data());
}

TEST(Artwork, FaceplateAndPagesAreOpaqueAtEveryScale) {
    for (const auto* pngs : {&FACEPLATE, &PAGES[0], &PAGES[1], &PAGES[2]}) {
        EXPECT_EQ(pngs->width, 842.f);
        ASSERT_EQ(pngs->sources.size(), 3u);
        for (const auto& src : pngs->sources) {
            const auto d = decode_png(src.source.bytes);
            ASSERT_TRUE(d.surface) << d.error;
            EXPECT_EQ(d.surface->width(), std::lround(842 * src.scale));
            EXPECT_EQ(d.surface->height(), std::lround(448 * src.scale));
            // Sampling every seventh pixel both ways keeps the test quick: at scale 1 that is 121
            // columns by 64 rows.
            for (int y = 0; y < d.surface->height(); y += 7)
                for (int x = 0; x < d.surface->width(); x += 7) ASSERT_EQ(d.surface->rgba_at(x, y).a, 255);
        }
    }
}

/// The knob's body frames differ (light on the facets moves), and the pointer frame is clear
/// outside its line.
TEST(Artwork, KnobFacetsShadeDifferently) {
    const auto a = decode_png(KNOB.frames[1].sources[2].source.bytes), b = decode_png(KNOB.frames[20].sources[2].source.bytes);
    ASSERT_TRUE(a.surface && b.surface);
    int differ = 0;
    // Only the size of a bounds the loop, which relies on the knob's frames having equal pixel
    // sizes, as SkinFrames checks.
    for (int y = 0; y < a.surface->height(); ++y)
        for (int x = 0; x < a.surface->width(); ++x) differ += a.surface->pixel(x, y) != b.surface->pixel(x, y);
    EXPECT_GT(differ, 100);
    const auto p = decode_png(KNOB.frames[0].sources[0].source.bytes);
    // Column 14 is the middle of an image 29 wide. The three points show that the pointer is
    // stored pointing straight up, the position it has when it is drawn without rotation.
    EXPECT_EQ(p.surface->rgba_at(2, 2).a, 0);
    EXPECT_EQ(p.surface->rgba_at(14, 26).a, 0) << "nothing below the centre";
    EXPECT_GT(p.surface->rgba_at(14, 7).a, 200) << "the line above it";
}

// Gives the logical rectangle of a named control; callers convert it with to_physical before
// comparing it with pixels.
tapestrel::Rect rect_of(std::string_view name) { return LAYOUT.controls[faceplate::control_id(name).value].rect; }

// Renders the whole faceplate with default parameter values for a chosen scale and page.
class Rendered : public ::testing::Test {
protected:
    Surface render(float scale, uint16_t page) {
        // A new compositor for each call means that no page, scale or damage is carried over, so
        // two results differ only through the arguments.
        tapestrel::Compositor comp(LAYOUT);
        comp.set_scale(scale);
        comp.show_page(0, page);
        const auto [w, h] = comp.frame_size();
        auto t = Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
        // The page goes to both the compositor and the preview states. The first picks the page to
        // show and the second the matching control states, so the two must agree.
        const auto states = preview_states(default_values(), page);
        comp.render(*t, states, background);
        return std::move(*t);
    }
    tapestrel::EmbeddedRaster background{FACEPLATE};
};

TEST_F(Rendered, FrameSizesAtTheZoomSteps) {
    // Half pixels end on the next whole number: 842 * 0.75 = 631.5 gives 632, and 842 * 1.25 =
    // 1052.5 gives 1053. The heights come out whole at these steps.
    const std::pair<float, IRect> cases[] = {{0.75f, {0, 0, 632, 336}}, {1.f, {0, 0, 842, 448}},
                                             {1.25f, {0, 0, 1053, 560}}, {1.5f, {0, 0, 1263, 672}},
                                             {2.f, {0, 0, 1684, 896}}};
    for (const auto& [scale, size] : cases) {
        tapestrel::Compositor comp(LAYOUT);
        comp.set_scale(scale);
        EXPECT_EQ(comp.frame_size(), (std::pair<uint32_t, uint32_t>(size.w, size.h))) << scale;
    }
}

TEST_F(Rendered, PagesChangeOnlyTheirRegion) {
    const Surface chorus = render(1.f, 0), delay = render(1.f, 1);
    const IRect region = LAYOUT.page_groups[0].region.to_physical(1.f);
    // The rectangle around the first and last tab also takes in fx_1 between them.
    const IRect tabs = IRect::unite(rect_of("fx_0").to_physical(1.f), rect_of("fx_2").to_physical(1.f));
    // Allows one pixel of margin on each side for soft edges. Since right() and bottom() are
    // exclusive, a region from 398 to 660 accepts x from 397 up to and including 660.
    auto grown = [](const IRect& r, int x, int y) {
        return x >= r.x - 1 && x < r.right() + 1 && y >= r.y - 1 && y < r.bottom() + 1;
    };
    int inside = 0;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 842; ++x) {
            const bool in = grown(region, x, y) || grown(tabs, x, y);
            const bool same = chorus.pixel(x, y) == delay.pixel(x, y);
            if (!in) {
                // The first changed pixel outside ends the test and reports its position, instead
                // of printing thousands of failures.
                ASSERT_TRUE(same) << x << "," << y;
            }
            inside += !same;
        }
    // Guards against a page switch that does nothing, which would satisfy the check for unchanged
    // surroundings.
    EXPECT_GT(inside, 2000);
    // the selected tab changes with the page
    const IRect tab = rect_of("fx_1").to_physical(1.f);
    int tab_diff = 0;
    for (int y = tab.y; y < tab.bottom(); ++y)
        for (int x = tab.x; x < tab.right(); ++x) tab_diff += chorus.pixel(x, y) != delay.pixel(x, y);
    EXPECT_GT(tab_diff, 100);
}

TEST_F(Rendered, ControlsFollowTheirValues) {
    // The attack fader's cap moves with its value: render at two values and compare the cap area.
    tapestrel::Compositor comp(LAYOUT);
    auto t = Surface::create(842, 448);
    auto values = default_values();
    values[P::ATTACK] = 0.f;
    comp.render(*t, preview_states(values, 0), background);
    // The second render paints into the same surface, so the first picture has to be copied before
    // that.
    const Surface before = t->clone();
    values[P::ATTACK] = 1.f;
    // The compositor has already painted this frame once. Without marking the control as damaged,
    // the new value alone would not be what this test relies on to get it repainted.
    comp.damage_control(faceplate::control_id("attack"));
    const auto painted = comp.render(*t, preview_states(values, 0), background);
    // Exactly one painted rectangle proves that the damage stayed with the attack fader and did
    // not grow into a full repaint.
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], rect_of("attack").to_physical(1.f));
    // Each strip holds 16 * 8 = 128 pixels, of which more than 40 have to change as the cap
    // travels from one end to the other.
    const IRect top{468, 99, 16, 8}, bottom{468, 174, 16, 8};
    auto differs = [&](const IRect& r) {
        int n = 0;
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) n += before.pixel(x, y) != t->pixel(x, y);
        return n;
    };
    EXPECT_GT(differs(top), 40) << "the cap arrived at the top";
    EXPECT_GT(differs(bottom), 40) << "and left the bottom";
}

}  // namespace
}  // namespace bramlet

namespace bramlet {
namespace {

/// The product knob: value 0.5 shows facet frame 1 with the pointer unrotated; value 1 shows
/// facet 43 with the pointer turned by 145 degrees.
TEST(KnobSkin, FacetAndPointerForValues) {
    tapestrel::SkinCache cache;
    tapestrel::SpriteKnob knob(cache.get(KNOB));
    auto raster = cache.get(KNOB);
    const tapestrel::Rect r{0, 0, 29, 29};
    const auto t = tapestrel::Transform::scale(2.f, 2.f);
    // Value 1 lies half of the 290 degree sweep from the middle, which is 145 degrees. That is two
    // facet periods of 51.42857 plus 42.14, or about 0.82 of a period. Over 51 body frames this is
    // nearest to step 42, and frame 0 is the pointer, so the frame is 43.
    const std::pair<float, std::pair<size_t, float>> cases[] = {{0.5f, {1, 0.f}}, {1.f, {43, 145.f}}};
    for (const auto& [value, expect] : cases) {
        auto drawn = Surface::create(58, 58), composed = Surface::create(58, 58);
        tapestrel::WidgetState st;
        st.value = value;
        knob.draw(*drawn, r, t, st);
        // The body has to be drawn first, as the mostly clear pointer frame lies over it. Only the
        // pointer gets the angle; the body shows its turn through the choice of frame.
        tapestrel::draw_frame(*composed, raster->frame(expect.first, 2.f), 0, 0, t);
        tapestrel::draw_frame(*composed, raster->frame(0, 2.f), 0, 0, t, expect.second);
        int differ = 0;
        for (int y = 0; y < 58; ++y)
            for (int x = 0; x < 58; ++x) differ += drawn->pixel(x, y) != composed->pixel(x, y);
        // No tolerance is given: the widget must match the composition by hand pixel for pixel.
        EXPECT_EQ(differ, 0) << value;
    }
}

}  // namespace
}  // namespace bramlet
