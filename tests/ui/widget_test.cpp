/*
 * Exercises layouts, control kinds and widgets with hand-built tables and PNGs encoded in memory.
 * The layout tests share one constant layout and ask which control a point hits for a given set of
 * shown pages. The geometry tests check the arithmetic from values to frames, angles and cap
 * positions. The drawing tests then build widgets, from skins through a SkinCache or as plain
 * defaults, and read back the pixels that this arithmetic should have produced.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/layout.h"
#include "ui/widget.h"

namespace tapestrel {
namespace {

using K = ControlKind;

// Encodes a plain w x h image. A dot_x of 0 or more adds one white pixel at (dot_x, dot_y); with
// the default of -1 there is no dot and dot_y is ignored.
std::vector<uint8_t> png_of(int w, int h, Color c, int dot_x = -1, int dot_y = -1) {
    auto s = Surface::create(w, h);
    clear(*s, c.to_float());
    if (dot_x >= 0) fill_rect(*s, {float(dot_x), float(dot_y), 1, 1}, Paint::solid(Color{255, 255, 255, 255}), {});
    return encode_png(*s);
}

// A small layout: two overlapping buttons, a meter on top of them, and a page group with one
// control per page.
const std::vector<uint8_t> PAGE_PNG = png_of(4, 4, {0, 0, 0, 255});
// The constants from PAGE_PNG down to LAYOUT are each built from earlier ones and initialise in
// the order written, so that order must be kept.
const ScaledSource PAGE_SRC[] = {{1.f, {PAGE_PNG, {}}}};
const EmbeddedPngs PAGE_IMAGES[] = {{SourceKind::Embedded, PAGE_SRC, 100, 100}, {SourceKind::Embedded, PAGE_SRC, 100, 100}};
const PageGroup GROUPS[] = {{"fx", PAGE_IMAGES, {50, 50, 50, 50}}};
// The ids equal the positions in the table, and later entries lie on top of earlier ones. Tab 1
// stands before tab 0 and radio 2 before radio 0, so a lookup that merely kept table order would
// fail the ordering checks.
const Control CONTROLS[] = {
    {{0, 0, 20, 20}, "a", nullptr, K::of(ControlTag::Button), {0}, {}},
    {{10, 10, 20, 20}, "b", nullptr, K::of(ControlTag::Button), {1}, {}},
    {{0, 0, 40, 40}, "meter", nullptr, K::of(ControlTag::Meter), {2}, {}},
    {{60, 60, 10, 10}, "p0", nullptr, K::of(ControlTag::Knob), {3}, ShownOn{0, 0}},
    {{60, 60, 10, 10}, "p1", nullptr, K::of(ControlTag::Knob), {4}, ShownOn{0, 1}},
    {{50, 40, 10, 10}, "tab1", nullptr, K::tab(1, "fx"), {5}, {}},
    {{40, 40, 10, 10}, "tab0", nullptr, K::tab(0, "fx"), {6}, {}},
    {{0, 80, 5, 5}, "r2", nullptr, K::radio(2, "g"), {7}, {}},
    {{10, 80, 5, 5}, "r0", nullptr, K::radio(0, "g"), {8}, {}},
};
const Layout LAYOUT{CONTROLS, GROUPS, 100, 100};

TEST(Layout, HitTestEdgesAreHalfOpen) {
    // Entry i is the page shown in group i; the layout has one group.
    const uint16_t pages[] = {0};
    EXPECT_EQ(LAYOUT.hit_test_shown(pages, 0, 0), ControlId{0}) << "left/top edge hits; the meter on top takes no input";
    EXPECT_EQ(LAYOUT.hit_test_shown(pages, 5, 5), ControlId{0});
    EXPECT_EQ(LAYOUT.hit_test_shown(pages, 15, 15), ControlId{1}) << "the later control wins";
    // Button b spans 10 to 30 on both axes, so x = 30 is just outside while y = 20 is inside. The
    // meter also covers this point, yet the result is empty.
    EXPECT_EQ(LAYOUT.hit_test_shown(pages, 30, 20), std::nullopt) << "right edge of b misses";
    EXPECT_EQ(LAYOUT.hit_test_shown(pages, 20, 30), std::nullopt) << "bottom edge of b misses";
}

TEST(Layout, PageConditionsDecideHits) {
    const uint16_t page0[] = {0}, page1[] = {1};
    // Both knobs have the same rectangle, so the shown page alone decides between them.
    EXPECT_EQ(LAYOUT.hit_test_shown(page0, 65, 65), ControlId{3});
    EXPECT_EQ(LAYOUT.hit_test_shown(page1, 65, 65), ControlId{4});
    EXPECT_EQ(LAYOUT.hit_test_shown({}, 65, 65), ControlId{3}) << "a missing group counts as page 0";
}

TEST(Layout, GroupsTabsAndRadios) {
    EXPECT_EQ(LAYOUT.page_group("fx"), 0);
    EXPECT_EQ(LAYOUT.page_group("FX"), std::nullopt);
    EXPECT_EQ(LAYOUT.tabs(0), (std::vector<ControlId>{{6}, {5}})) << "ordered by page";
    // An index past the last group gives an empty list.
    EXPECT_TRUE(LAYOUT.tabs(1).empty());
    // Sorted by the radio's own number, 0 then 2; the numbers need not be consecutive.
    EXPECT_EQ(LAYOUT.radio_group("g"), (std::vector<ControlId>{{8}, {7}}));
    EXPECT_TRUE(LAYOUT == LAYOUT);
}

TEST(ControlKind, ParseIsExact) {
    EXPECT_EQ(ControlKind::parse("knob"), K::of(ControlTag::Knob));
    EXPECT_EQ(ControlKind::parse("canvas"), K::of(ControlTag::Canvas));
    EXPECT_EQ(ControlKind::parse("Knob"), std::nullopt);
    EXPECT_EQ(ControlKind::parse("tab"), std::nullopt) << "tabs and radios only come from layout data";
}

TEST(ControlKind, KeywordsReadBackAndNameTheDeclaredKinds) {
    // The loop ends at Canvas, so a kind numbered after it is not checked here. ControlTag::Tab
    // has to be one of those, since parse refuses its keyword and the round trip would fail.
    for (int t = 0; t <= static_cast<int>(ControlTag::Canvas); ++t) {
        const ControlKind kind = K::of(static_cast<ControlTag>(t));
        EXPECT_EQ(ControlKind::parse(kind.keyword()), kind) << kind.keyword();
    }
    EXPECT_EQ(K::of(ControlTag::Dropdown).keyword(), "dropdown");
    EXPECT_EQ(K::radio(2, "g").keyword(), "radio");
    EXPECT_EQ(K::tab(1, "fx").keyword(), "tab");
}

TEST(WidgetGeometry, FaderCapAndValue) {
    const auto g = FaderGeometry::of({10, 100, 16, 84.81f});
    // The cap's height is 0.6 of the width of 16.
    EXPECT_FLOAT_EQ(g.cap, 9.6f);
    EXPECT_FLOAT_EQ(g.cap_rect(1.f).y, 100.f);
    EXPECT_NEAR(g.cap_rect(0.f).y, 100.f + 84.81f - 9.6f, 1e-4f);
    EXPECT_NEAR(g.value_at(100.f + 4.8f), 1.f, 1e-6f);
    // value_at expects the y of the cap's centre, hence half a cap, 4.8, added to its top. The cap
    // travels 84.81 - 9.6 = 75.21, so a value of 0.25 puts its top at 100 + 0.75 x 75.21 = 156.41.
    EXPECT_NEAR(g.value_at(g.cap_rect(0.25f).y + 4.8f), 0.25f, 1e-5f);
    // A position below the fader is held at the bottom value.
    EXPECT_EQ(g.value_at(1000.f), 0.f);
}

TEST(WidgetGeometry, FramesForValues) {
    // A strip without frames gives 0. With five, 0.6 x 4 = 2.4 gives frame 2, and a value above 1
    // stays on the last frame.
    EXPECT_EQ(filmstrip_frame(0, 0.7f), 0u);
    EXPECT_EQ(filmstrip_frame(5, 0.6f), 2u);
    EXPECT_EQ(filmstrip_frame(5, 2.f), 4u);
    // With two frames the switch changes over at exactly 0.5, which already belongs to the upper
    // frame.
    EXPECT_EQ(SpriteSwitch::frame_for(2, 0.5f), 1u);
    EXPECT_EQ(SpriteSwitch::frame_for(2, 0.49f), 0u);
    EXPECT_EQ(SpriteSwitch::frame_for(3, 0.5f), 1u);
    EXPECT_EQ(SpriteSwitch::frame_for(3, 1.f), 2u);
    // With four frames, a true flag gives frame 2 or 3 depending on the value. With two frames a
    // value of 1 adds nothing, so a false flag gives frame 0.
    EXPECT_EQ(SpriteTab::frame_for(4, 1.f, true), 3u);
    EXPECT_EQ(SpriteTab::frame_for(4, 0.f, true), 2u);
    EXPECT_EQ(SpriteTab::frame_for(2, 1.f, false), 0u);
    EXPECT_EQ(SpriteKnob::facet_frame(52, 290.f, 51.42857f, 0.5f), 1u);
    // Frame 0 is the pointer, which leaves 51 bodies to share one period of 51.43 degrees. The
    // remaining 42.14 degrees come to 42.14 / 51.43 x 51 = 41.8, rounded to 42, plus 1 for the
    // pointer frame.
    EXPECT_EQ(SpriteKnob::facet_frame(52, 290.f, 51.42857f, 1.f), 43u);  // 145 deg = 2 periods + 42.14 deg
    EXPECT_EQ(SpriteKnob::facet_frame(52, 290.f, 51.42857f, 0.f), 10u);  // -145 deg -> 9.29 deg into a period
    const Transform r = knob_rotation(10, 10, 1.f, 290.f);
    // A point straight above the centre turns by half the sweep, 145 degrees, to x = 10 + 10 x
    // 0.574 = 15.74.
    const Point p = r.map({10, 0});
    EXPECT_NEAR(p.x, 10.f + 10.f * std::sin(145.f * 3.14159265f / 180.f), 1e-3f);
}

/// A faceted knob skin: frame 0 a transparent square with one white dot above the centre,
/// frames 1.. bodies of distinct grey levels.
struct KnobSkin {
    // Each vector is filled completely before the next is built from its elements. Interleaving
    // the loops would let srcs grow, and so move its elements, after frames had been built from
    // them.
    std::vector<std::vector<uint8_t>> pngs;
    std::vector<std::array<ScaledSource, 1>> srcs;
    std::vector<EmbeddedPngs> frames;
    Skin skin;
    KnobSkin() {
        pngs.push_back(png_of(21, 21, {0, 0, 0, 0}, 10, 1));
        // Body i has grey level i, so the red channel of a drawn body reads back as its frame
        // number.
        for (int i = 1; i < 52; ++i) pngs.push_back(png_of(21, 21, {uint8_t(i), uint8_t(i), uint8_t(i), 255}));
        for (auto& p : pngs) srcs.push_back({ScaledSource{1.f, {p, {}}}});
        for (auto& s : srcs) frames.push_back({SourceKind::Embedded, s, 21, 21});
        skin = Skin{"knob", frames, 290.f, 51.42857f};
    }
};

TEST(SpriteKnob, DrawsFacetAndRotatedPointer) {
    KnobSkin k;
    SkinCache cache;
    SpriteKnob knob(cache.get(k.skin));
    auto s = Surface::create(21, 21);
    WidgetState st;
    st.value = 0.5f;
    knob.draw(*s, {0, 0, 21, 21}, Transform::identity(), st);
    EXPECT_EQ(s->rgba_at(5, 5).r, 1) << "facet frame 1";
    EXPECT_EQ(s->rgba_at(10, 1).r, 255) << "pointer unrotated";

    st.value = 1.f;  // +145 degrees: the dot (9.5 px above the centre) moves right and down
    clear(*s, {0, 0, 0, 0});
    knob.draw(*s, {0, 0, 21, 21}, Transform::identity(), st);
    EXPECT_EQ(s->rgba_at(5, 5).r, 43);
    const float a = 145.f * 3.14159265f / 180.f;
    const int x = static_cast<int>(10.5f + 9.5f * std::sin(a)), y = static_cast<int>(10.5f - 9.5f * std::cos(a));
    int brightest = 0;
    // Rotation spreads the dot over neighbouring pixels, so the brightest of the nine around (15,
    // 18) is taken. The body is at level 43, so a value above 100 has to come from the dot.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) brightest = std::max<int>(brightest, s->rgba_at(x + dx, y + dy).r);
    EXPECT_GT(brightest, 100);
    EXPECT_LT(s->rgba_at(10, 1).r, 60) << "nothing left at 12 o'clock";
}

TEST(SpriteFader, LitSlotShowsOnlyBelowTheCapCentre) {
    const auto slot = png_of(16, 80, {0, 0, 0, 0}), lit = png_of(16, 80, {0, 255, 0, 255}),
               cap = png_of(16, 10, {255, 0, 0, 255});
    const ScaledSource s0[] = {{1.f, {slot, {}}}}, s1[] = {{1.f, {lit, {}}}}, s2[] = {{1.f, {cap, {}}}};
    // The order gives the frames their roles: slot, lit slot, cap. The slot is transparent here,
    // so any ink above the cap would come from the lit image.
    const EmbeddedPngs frames[] = {{SourceKind::Embedded, s0, 16, 80}, {SourceKind::Embedded, s1, 16, 80},
                                   {SourceKind::Embedded, s2, 16, 10}};
    const Skin skin{"fader", frames};
    SkinCache cache;
    auto w = widget_for({{0, 0, 16, 80}, "f", &skin, K::of(ControlTag::Fader), {0}, {}}, cache);
    auto surf = Surface::create(16, 80);
    WidgetState st;
    st.value = 0.5f;  // cap height min(9.6, 20) = 9.6; cap top 35.2, centre 40
    w->draw(*surf, {0, 0, 16, 80}, Transform::identity(), st);
    EXPECT_EQ(surf->rgba_at(8, 30).a, 0) << "above the cap: no lit slot";
    EXPECT_EQ(surf->rgba_at(8, 38), (Color{255, 0, 0, 255})) << "the cap";
    EXPECT_EQ(surf->rgba_at(8, 60), (Color{0, 255, 0, 255})) << "lit below";
    EXPECT_FALSE(w->draws_dimmed());
}

TEST(VectorWidgets, DefaultsDrawInsideTheirRectangle) {
    for (auto tag : {ControlTag::Knob, ControlTag::Fader, ControlTag::Selector, ControlTag::Toggle, ControlTag::Button,
                     ControlTag::Dropdown, ControlTag::Action, ControlTag::Tab}) {
        auto w = default_widget(K::of(tag));
        auto s = Surface::create(60, 60);
        WidgetState st;
        st.value = 0.7f;
        // Hovering is switched on so that hover decoration has to stay within bounds too.
        st.hovered = true;
        st.steps = 3;
        w->draw(*s, {10, 10, 40, 40}, Transform::identity(), st);
        int inside = 0, outside = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                // Allows one pixel of overhang on each side of the rectangle, which itself covers
                // pixels 10 to 49.
                const bool in = x >= 9 && x < 51 && y >= 9 && y < 51;
                (in ? inside : outside) += s->rgba_at(x, y).a != 0;
            }
        EXPECT_GT(inside, 20) << static_cast<int>(tag);
        EXPECT_EQ(outside, 0) << static_cast<int>(tag);
    }
    const Path arc = Knob::arc(0, 0, 10, -135, 135, 1.f);
    // 270 degrees at radius 10 is 47.1 long, giving 16 segments; the initial move makes the
    // seventeenth command.
    EXPECT_EQ(arc.commands().size(), 17u) << "about one segment per 3 device pixels: ceil(47.1 / 3) = 16";
}

}  // namespace
}  // namespace tapestrel
