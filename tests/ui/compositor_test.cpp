/*
 * Drives one Compositor over a 100 by 60 layout and checks which rectangles count as damage, which
 * widgets draw and which pixels change. The fixture hands the compositor one counting widget per
 * control and keeps plain pointers to them, so a test can read the counts after a render. A new
 * compositor starts with damage pending, so tests that look at later damage render once first to
 * use it up. They then change something, read pending() or render again, and compare pixels with
 * known fill colours. Magenta marks pixels that a pass left alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/compositor.h"

namespace tapestrel {
namespace {

using K = ControlKind;

std::vector<uint8_t> png_of(int w, int h, Color c) {
    auto s = Surface::create(w, h);
    clear(*s, c.to_float());
    return encode_png(*s);
}

constexpr Color BG{40, 40, 40, 255};
constexpr Color PAGE0{0, 0, 90, 255};
constexpr Color PAGE1{0, 90, 0, 255};

// These globals are built at run time, in the order they are written, before any test starts. The
// PNG bytes must stay above the sources, pages and layout that refer to them.
const std::vector<uint8_t> PAGE0_PNG = png_of(100, 60, PAGE0), PAGE1_PNG = png_of(100, 60, PAGE1);
const ScaledSource PAGE0_SRC[] = {{1.f, {PAGE0_PNG, {}}}}, PAGE1_SRC[] = {{1.f, {PAGE1_PNG, {}}}};
const EmbeddedPngs PAGES[] = {{SourceKind::Embedded, PAGE0_SRC, 100, 60}, {SourceKind::Embedded, PAGE1_SRC, 100, 60}};
const PageGroup GROUPS[] = {{"fx", PAGES, {60, 0, 40, 60}}};
// The last two controls lie inside the group's region, x 60 to 99, and belong to its pages 0 and
// 1. They do not overlap, so a pixel inside one of them tells whether that control was drawn.
const Control CONTROLS[] = {
    {{10, 10, 10, 10}, "a", nullptr, K::of(ControlTag::Fader), {0}, {}},
    {{30, 10, 10, 10}, "b", nullptr, K::of(ControlTag::Fader), {1}, {}},
    {{70, 10, 10, 10}, "on0", nullptr, K::of(ControlTag::Knob), {2}, ShownOn{0, 0}},
    {{70, 30, 10, 10}, "on1", nullptr, K::of(ControlTag::Knob), {3}, ShownOn{0, 1}},
};
const Layout LAYOUT{CONTROLS, GROUPS, 100, 60};

/// Fills its rectangle with red scaled by the value and counts its draws.
class Recorder final : public Widget {
public:
    int draws = 0;
    void draw(Surface& dst, const Rect& r, const Transform& t, const WidgetState& s) override {
        ++draws;
        fill_rect(dst, r, Paint::solid(ColorF{s.value, 0, 0, 1}), t);
    }
};

class Background final : public RasterSource {
public:
    std::pair<float, float> size() const override { return {100, 60}; }
    const Surface& faceplate(float scale) override {
        const int w = scaled_size(100, scale), h = scaled_size(60, scale);
        // Both dimensions follow from the scale, so a changed width is enough to show that the
        // cached surface is stale. Otherwise the same surface is returned again without
        // repainting.
        if (!surface_.valid() || surface_.width() != w) {
            surface_ = std::move(*Surface::create(w, h));
            clear(surface_, BG.to_float());
        }
        return surface_;
    }

private:
    Surface surface_;
};

class Solid final : public Overlay {
public:
    Solid(Rect r, Color c, bool opaque = false) : r_(r), c_(c), opaque_(opaque) {}
    Rect rect() const override { return r_; }
    void draw(Surface& dst, const Transform& t) override { fill_rect(dst, r_, Paint::solid(c_), t); }
    std::optional<Rect> opaque() const override { return opaque_ ? std::optional<Rect>(r_) : std::nullopt; }

private:
    Rect r_;
    Color c_;
    bool opaque_;
};

class CompositorTest : public ::testing::Test {
protected:
    // The compositor owns the widgets; the pointers in rec stay valid only as long as comp does.
    // There must be one widget and one state per control, in the order of CONTROLS. A value of 1
    // makes every control full red, which differs from the background and both pages.
    CompositorTest() {
        std::vector<std::unique_ptr<Widget>> w;
        for (size_t i = 0; i < std::size(CONTROLS); ++i) {
            auto r = std::make_unique<Recorder>();
            rec.push_back(r.get());
            w.push_back(std::move(r));
        }
        comp = std::make_unique<Compositor>(LAYOUT, std::move(w));
        states.resize(std::size(CONTROLS));
        for (auto& s : states) s.value = 1.f;
    }
    Surface target_for() {
        // The size is read at each call, so a target made before set_scale no longer fits
        // afterwards.
        const auto [w, h] = comp->frame_size();
        return std::move(*Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h)));
    }
    std::vector<IRect> render(Surface& t) {
        const auto r = comp->render(t, states, bg);
        return {r.begin(), r.end()};
    }
    std::unique_ptr<Compositor> comp;
    std::vector<Recorder*> rec;
    std::vector<WidgetState> states;
    Background bg;
};

TEST_F(CompositorTest, ContainedDamageIsDeduplicated) {
    Surface t = target_for();
    render(t);
    comp->damage({10, 10, 5, 5});
    // The larger rectangle swallows the earlier one inside it, and the repeat below is swallowed
    // in turn, so one entry remains either way.
    comp->damage({0, 0, 50, 50});
    EXPECT_EQ(std::vector<IRect>(comp->pending().begin(), comp->pending().end()), (std::vector<IRect>{{0, 0, 50, 50}}));
    comp->damage({10, 10, 5, 5});
    EXPECT_EQ(comp->pending().size(), 1u);
    comp->damage({45, 45, 10, 10});  // overlapping, not contained: kept side by side
    EXPECT_EQ(comp->pending().size(), 2u);
    comp->damage({200, 200, 5, 5});
    comp->damage({-10, 0, 5, 5});
    EXPECT_EQ(comp->pending().size(), 2u) << "outside the frame changes nothing";
    // From x = 90 and y = 50 only 10 by 10 pixels remain before the frame ends at 100 by 60.
    comp->damage({90, 50, 50, 50});
    EXPECT_EQ(comp->pending().back(), (IRect{90, 50, 10, 10})) << "clipped to the frame";
}

TEST_F(CompositorTest, NoDamageRendersNothing) {
    Surface t = target_for();
    render(t);
    clear(t, {1, 0, 1, 1});
    EXPECT_TRUE(render(t).empty());
    EXPECT_EQ(t.rgba_at(50, 30), (Color{255, 0, 255, 255})) << "target untouched";
}

TEST_F(CompositorTest, OneControlRepaintsExactlyItsRectangleGrownByOnePixel) {
    Surface full = target_for();
    render(full);
    Surface t = target_for();
    clear(t, {1, 0, 1, 1});  // a scribble: anything the pass does not paint stays magenta
    // The full render above drew the visible controls, so the counts start again from zero here.
    for (auto* r : rec) r->draws = 0;

    states[0].value = 0.5f;
    comp->damage_control(ControlId{0});
    const auto painted = render(t);
    // The returned rectangle is the damage as requested. The extra pixel around it shows only in
    // what is painted, which the loop below checks.
    ASSERT_EQ(painted, (std::vector<IRect>{{10, 10, 10, 10}}));
    EXPECT_EQ(rec[0]->draws, 1);
    EXPECT_EQ(rec[1]->draws + rec[2]->draws + rec[3]->draws, 0) << "nothing else drawn";
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            // The control covers 10 to 19 on both axes, so one more pixel on each side gives 9 to
            // 20.
            const bool grown = x >= 9 && x < 21 && y >= 9 && y < 21;
            const Color c = t.rgba_at(x, y);
            if (!grown) {
                ASSERT_EQ(c, (Color{255, 0, 255, 255})) << x << "," << y;
            } else if (x >= 10 && x < 20 && y >= 10 && y < 20) {
                // A value of 0.5 gives 127.5 of 255, so either neighbouring whole number passes.
                ASSERT_NEAR(c.r, 128, 1) << "the new value";
            } else {
                ASSERT_EQ(c, BG) << "the growth ring repainted from the background";
            }
        }
}

TEST_F(CompositorTest, HiddenPageControlsAreNeverDrawn) {
    Surface t = target_for();
    render(t);
    EXPECT_EQ(rec[2]->draws, 1);
    EXPECT_EQ(rec[3]->draws, 0);
    // This point is in the page region but left of its controls, which start at x = 70.
    EXPECT_EQ(t.rgba_at(65, 5), PAGE0) << "page panel over its region";
    EXPECT_EQ(t.rgba_at(75, 35), PAGE0) << "hidden control not drawn";
    EXPECT_FALSE(comp->will_draw(ControlId{3}));

    // Changing the page damages the group's whole region, not just the two controls, because the
    // panel behind them changes as well.
    comp->show_page(0, 1);
    EXPECT_EQ(std::vector<IRect>(comp->pending().begin(), comp->pending().end()), (std::vector<IRect>{{60, 0, 40, 60}}));
    EXPECT_TRUE(comp->will_draw(ControlId{3}));
    EXPECT_FALSE(comp->will_draw(ControlId{2}));
    // Control 0 is shown on every page, so will_draw needs both a visible control and damage that
    // reaches it.
    EXPECT_FALSE(comp->will_draw(ControlId{0})) << "outside the damage";
    render(t);
    EXPECT_EQ(rec[2]->draws, 1);
    EXPECT_EQ(rec[3]->draws, 1);
    EXPECT_EQ(t.rgba_at(75, 15), PAGE1) << "page 0's control gone, page 1's panel shows";
    EXPECT_EQ(t.rgba_at(75, 35), (Color{255, 0, 0, 255}));
    EXPECT_EQ(t.rgba_at(50, 30), BG);

    comp->show_page(0, 1);
    EXPECT_TRUE(comp->pending().empty()) << "showing the shown page damages nothing";
}

TEST_F(CompositorTest, OverlaysDrawAboveControls) {
    Surface t = target_for();
    render(t);
    // Neither pushing nor popping needs a damage call from the test: the next render repaints the
    // overlay's area by itself.
    comp->push_overlay(std::make_unique<Solid>(Rect{5, 5, 20, 20}, Color{0, 0, 255, 255}));
    render(t);
    EXPECT_EQ(t.rgba_at(15, 15), (Color{0, 0, 255, 255}));
    comp->pop_overlay();
    render(t);
    EXPECT_EQ(t.rgba_at(15, 15), (Color{255, 0, 0, 255})) << "the control again";
    EXPECT_EQ(comp->overlay_count(), 0u);
}

/// A close cross: round-capped strokes whose anti-aliased edges show how they were cut.
class Cross final : public Overlay {
public:
    Rect rect() const override { return {40, 20, 20, 20}; }
    void draw(Surface& dst, const Transform& t) override {
        Path p;
        // The two diagonals cross at (50, 30), the middle of rect(), and stay well inside it, so
        // the round caps are not cut by the overlay's own bounds.
        p.move_to(46.8f, 26.8f).line_to(53.2f, 33.2f).move_to(53.2f, 26.8f).line_to(46.8f, 33.2f);
        stroke_path(dst, p, Paint::solid(ColorF{0.7f, 0.7f, 0.73f, 1.f}), Stroke{1.4f, LineCap::Round}, t);
    }
};

TEST_F(CompositorTest, AnOverlayRepaintedInPiecesEqualsTheWholeOverlay) {
    for (float scale : {1.5f, 2.f}) {
        // The scale comes before target_for, since the targets must match the new frame size: 150
        // by 90 at scale 1.5.
        comp->set_scale(scale);
        comp->set_top(std::make_unique<Cross>());
        Surface whole = target_for(), pieces = target_for();
        // This render uses up the pending damage, so it is the small repaints below that fill the
        // cross's box in pieces.
        render(whole);
        render(pieces);
        const IRect box = comp->device_rect({40, 20, 20, 20});
        // The 6 by 6 tiles advance by 1 across and 3 down, so they overlap and each pixel is
        // repainted several times with the cut in a different place. Starting 4 pixels early lets
        // tiles also straddle the top and left edges of the box.
        for (int32_t y = box.y - 4; y < box.bottom(); y += 3) {
            for (int32_t x = box.x - 4; x < box.right(); x += 1) {
                comp->damage({x, y, 6, 6});
                render(pieces);
            }
        }
        for (int32_t y = box.y; y < box.bottom(); ++y)
            for (int32_t x = box.x; x < box.right(); ++x)
                ASSERT_EQ(pieces.pixel(x, y), whole.pixel(x, y)) << "at " << x << "," << y << ", scale " << scale;
    }
}

TEST_F(CompositorTest, DamageAroundAnOverlayMerges) {
    Surface t = target_for();
    render(t);
    comp->set_top(std::make_unique<Solid>(Rect{20, 20, 20, 20}, Color{0, 0, 255, 255}));
    render(t);
    // The first two rectangles both touch the overlay, which spans 20 to 39, but not each other.
    // prepare() joins them into one from 15 to 45, while the third, clear of the overlay, keeps
    // its own entry.
    comp->damage({15, 15, 10, 10});
    comp->damage({35, 35, 10, 10});
    comp->damage({80, 0, 5, 5});
    comp->prepare();
    EXPECT_EQ(std::vector<IRect>(comp->pending().begin(), comp->pending().end()),
              (std::vector<IRect>{{80, 0, 5, 5}, {15, 15, 30, 30}}));
}

TEST_F(CompositorTest, OpaqueOverlayHidesCoveredControls) {
    Surface t = target_for();
    render(t);
    // The opaque area shrinks by one device pixel on each side before the test.
    comp->push_overlay(std::make_unique<Solid>(Rect{9, 9, 12, 12}, Color{0, 0, 0, 255}, true));
    render(t);
    // The overlay spans 9 to 21 and shrinks to 10 to 20, exactly the control's edges, so the
    // damage is dropped.
    comp->damage_control(ControlId{0});
    EXPECT_TRUE(comp->pending().empty()) << "covered with a pixel to spare on every side";
    comp->set_overlays({});
    render(t);
    // Moved right by one, the shrunk area starts at x = 11 and leaves the control's column 10
    // uncovered.
    comp->push_overlay(std::make_unique<Solid>(Rect{10, 9, 12, 12}, Color{0, 0, 0, 255}, true));
    render(t);
    comp->damage_control(ControlId{0});
    EXPECT_EQ(comp->pending().size(), 1u) << "pokes out of the shrunk area by a pixel";
}

TEST_F(CompositorTest, DimmedControlShowsAtFortyPercent) {
    Surface t = target_for();
    states[1].dimmed = true;
    render(t);
    const Color c = t.rgba_at(35, 15);
    // The weights 102 and 154 add up to 256, and adding 128 rounds to nearest. Red is 32298 / 256,
    // which gives 126; green is 6288 / 256, which gives 24.
    EXPECT_EQ(c.r, (255 * 102 + 40 * 154 + 128) / 256);
    EXPECT_EQ(c.g, (0 * 102 + 40 * 154 + 128) / 256);
}

TEST_F(CompositorTest, BadgeDamagesOnlyOnChange) {
    Surface t = target_for();
    render(t);
    comp->set_badge("v1");
    const Rect box = Badge::box("v1", 60);
    EXPECT_EQ(box, (Rect{4, 60 - 17.5f, 6 + 7 * 1.5f, 13.5f}));
    ASSERT_EQ(comp->pending().size(), 1u);
    // The box runs from 42.5 to 56 down and from 4 to 20.5 across, so its damage widens to whole
    // pixels: {4, 42, 17, 14}.
    EXPECT_EQ(comp->pending()[0], box.to_physical(1.f));
    render(t);
    EXPECT_EQ(t.rgba_at(5, 50).a, 255);
    EXPECT_LT(t.rgba_at(5, 50).r, 20) << "dark box";
    comp->set_badge("v1");
    EXPECT_TRUE(comp->pending().empty());
    // Removing the badge must damage its old box, or the text would stay on screen.
    comp->set_badge(std::nullopt);
    EXPECT_EQ(comp->pending().size(), 1u);
}

using CompositorDeathTest = CompositorTest;

// Each EXPECT_DEATH statement runs in a child process, so the fixture's compositor survives for
// the next check. The patterns are regular expressions matched against standard error, hence the
// escaped brackets.
TEST_F(CompositorDeathTest, ContractViolationsEndTheProgramWithTheirMessage) {
    Surface wrong = std::move(*Surface::create(10, 10));
    EXPECT_DEATH(comp->render(wrong, states, bg), "^render target must match Compositor::frame_size\\(\\)\n");
    Surface t = target_for();
    std::vector<WidgetState> few(2);
    EXPECT_DEATH(comp->render(t, few, bg), "^one state per control\n");
    EXPECT_DEATH(Compositor(LAYOUT, {}), "^one widget per control is required\n");
    EXPECT_DEATH(comp->show_page(0, 2), "^page group fx has no page 2\n");
}

TEST(CompositorScale, FrameFollowsScale) {
    const Layout big{{}, {}, 842, 448};
    Compositor c(big);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{842, 448}));
    c.set_scale(1.5f);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{1263, 672}));
    EXPECT_EQ(std::vector<IRect>(c.pending().begin(), c.pending().end()), (std::vector<IRect>{{0, 0, 1263, 672}}));
    // 842 * 1.25 is 1052.5, which becomes 1053, while 448 * 1.25 is exactly 560.
    c.set_scale(1.25f);
    EXPECT_EQ(c.frame_size(), (std::pair<uint32_t, uint32_t>{1053, 560}));
}

}  // namespace
}  // namespace tapestrel
