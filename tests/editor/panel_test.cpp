// Panels and editor widgets against a small fake editor: answers, defaults, and drawing through
// the compositor with the editor the overlay was given.
#include <gtest/gtest.h>

#include <array>

#include "editor/editor_widget.h"
#include "editor/panel.h"
#include "fake_editor.h"

namespace tapestrel {
namespace {

using testing::FakeEditor;

// Lets the tests write the rectangles in braces.
Reply repaint(std::initializer_list<Rect> r) { return Reply::repaint(std::vector<Rect>(r)); }
using Kind = Reply::Kind;

// Combining keeps one reply for two. Two repaints join their rectangles in order, but a repaint
// followed by handled becomes handled and its rectangles are dropped.
TEST(Reply, CombineRules) {
    const Rect a{1, 1, 1, 1}, b{2, 2, 2, 2};
    const Reply ab = Reply::combine(repaint({a}), repaint({b}));
    ASSERT_EQ(ab.kind(), Kind::Repaint);
    EXPECT_EQ(ab.rects(), (std::vector<Rect>{a, b}));
    EXPECT_TRUE(Reply::combine(Reply::handled(), Reply::close()).kind() == Kind::Close);
    EXPECT_TRUE(Reply::combine(Reply::ignored(), Reply::handled()).kind() == Kind::Handled);
    EXPECT_TRUE(Reply::combine(Reply::handled(), Reply::ignored()).kind() == Kind::Handled);
    EXPECT_TRUE(Reply::combine(repaint({a}), Reply::handled()).kind() == Kind::Handled);
    // The unary plus turns each lambda into a plain function pointer. The lambdas have different
    // types of their own and could not otherwise stand in one braced list.
    for (auto make : {+[] { return Reply::ignored(); }, +[] { return Reply::handled(); },
                      +[] { return Reply::repaint({Rect{0, 0, 1, 1}}); }, +[] { return Reply::close(); }}) {
        EXPECT_TRUE(Reply::combine(Reply::close(), make()).kind() == Kind::Close) << "close wins over anything after it";
    }
    // A repaint of no rectangles collapses to ignored, so callers need not check for an empty
    // list.
    EXPECT_TRUE(Reply::repaint({}).kind() == Kind::Ignored);
    EXPECT_TRUE(Reply::handled().and_then(Reply::replace(nullptr)).kind() == Kind::Replace);
}

const std::array<ParamSpec, 1> TABLE = {ParamSpec::continuous("Level", 0.f, 1.f, 0.f).with_id(1)};

/// Fills its rectangle green, as bright as the editor's first parameter.
class Gauge final : public Panel {
public:
    // Counts the draws, so a test can tell that this very object was drawn and how often.
    int draws = 0;
    Rect rect() const override { return {10, 10, 20, 20}; }
    // Takes the level from the editor passed in on each draw, which makes the colour show which
    // editor the overlay used.
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override {
        ++draws;
        fill_rect(dst, rect(), Paint::solid(ColorF{0, editor.model().value(0), 0, 1}), t);
    }
    Cursor cursor(float, float) const override { return Cursor::Arrow; }
    Reply input(const RawInput&, EditorAccess&) override { return Reply::handled(); }
};

TEST(Panel, DefaultsCoverNothingTakeNoTextAndIgnoreTicksAndUpdates) {
    FakeEditor editor(TABLE);
    Gauge p;
    EXPECT_FALSE(p.opaque());
    EXPECT_FALSE(p.takes_text());
    EXPECT_TRUE(p.update(editor).kind() == Kind::Ignored);
    EXPECT_TRUE(p.poll(editor).kind() == Kind::Ignored);
}

/// A 50 x 50 black faceplate.
class Black final : public RasterSource {
public:
    std::pair<float, float> size() const override { return {50, 50}; }
    const Surface& faceplate(float) override {
        // Built on the first call and kept, so the returned reference stays good for the life of
        // the source. The scale is ignored: the picture is 50 x 50 pixels at any zoom.
        if (!s.valid()) {
            s = std::move(*Surface::create(50, 50));
            clear(s, ColorF{0, 0, 0, 1});
        }
        return s;
    }
    Surface s;
};

// The order of the members matters: comp is built from layout and has to come after it. The
// overlay is given shared, and the test keeps its own handle to look at the panel afterwards.
class PanelOverlayTest : public ::testing::Test {
protected:
    const Layout layout{{}, {}, 50, 50};
    Compositor comp{layout};
    FakeEditor editor{TABLE};
    SharedPanel shared = SharedPanel::make(std::make_unique<Gauge>());
    std::optional<Surface> target = Surface::create(50, 50);
    Black bg;
};

TEST_F(PanelOverlayTest, DrawsThePanelWithTheEditorItWasGiven) {
    // The level starts at 0, which would draw black on black. 0.8 * 255 = 204 gives the green
    // expected below.
    editor.edit([](Edit& e) { e.set(0, 0.8f); });
    comp.push_overlay(std::make_unique<PanelOverlay>(shared, editor));
    comp.render(*target, {}, bg);
    EXPECT_EQ(target->rgba_at(15, 15), (Color{0, 204, 0, 255}));
    EXPECT_EQ(target->rgba_at(5, 5), (Color{0, 0, 0, 255})) << "outside the panel: the faceplate";
    // The stars go from the result of try_borrow down to the panel itself. The cast holds because
    // the fixture made the panel as a Gauge.
    EXPECT_EQ(static_cast<Gauge&>(***shared.try_borrow()).draws, 1);
}

using PanelOverlayDeathTest = PanelOverlayTest;

// The first render shows that the overlay draws while the panel is free. The borrow then stays
// alive in a named variable, and damage_all gives the second render something to draw. It stops as
// soon as the panel is asked for its rectangle, hence "measured" in the message.
TEST_F(PanelOverlayDeathTest, APanelInUseCannotBeDrawn) {
    comp.push_overlay(std::make_unique<PanelOverlay>(shared, editor));
    comp.render(*target, {}, bg);
    auto borrowed = shared.try_borrow_mut();
    comp.damage_all();
    EXPECT_DEATH(comp.render(*target, {}, bg), "^a panel is measured while it is being changed\n");
}

// Not a Panel: a plain type with a draw method of this shape is enough for Drawn.
struct Badge {
    int draws = 0;
    void draw(Surface& dst, const Rect& r, const Transform& t) {
        ++draws;
        fill_rect(dst, r, Paint::solid(Color{9, 9, 9, 255}), t);
    }
};

TEST(Drawn, DrawsTheSharedObject) {
    auto cell = SharedCell<Badge>::make();
    Drawn<Badge> w(cell);
    auto s = Surface::create(10, 10);
    w.draw(*s, {0, 0, 5, 5}, Transform::identity(), WidgetState{});
    EXPECT_EQ(s->rgba_at(2, 2), (Color{9, 9, 9, 255}));
    EXPECT_EQ((*cell.try_borrow())->draws, 1);
}

// Even a read-only borrow is in the way, because Badge::draw changes the object. The borrow has to
// be held in a variable, since a temporary would be released before the draw.
TEST(DrawnDeathTest, AnObjectInUseCannotBeDrawn) {
    auto cell = SharedCell<Badge>::make();
    Drawn<Badge> w(cell);
    auto s = Surface::create(10, 10);
    auto held = cell.try_borrow();
    EXPECT_DEATH(w.draw(*s, {0, 0, 5, 5}, Transform::identity(), WidgetState{}),
                 "^a drawn object is in use while it is drawn\n");
}

}  // namespace
}  // namespace tapestrel
