/*
 * Checks how input replies are merged, how a panel reaches the screen through an overlay, and that
 * shared objects may not be drawn while borrowed. A Compositor renders a PanelOverlay, which
 * borrows the panel from its SharedPanel; Drawn does the same for an object in a SharedCell. Their
 * borrow ends with the call, so a test can take its own afterwards, and a clash ends the process
 * with a fixed message.
 */
#include <gtest/gtest.h>

#include "editor/editor_widget.h"
#include "editor/panel.h"

namespace tapestrel {
namespace {

Reply repaint(std::initializer_list<Rect> r) { return Reply::repaint(std::vector<Rect>(r)); }
using Kind = Reply::Kind;

TEST(Reply, CombineRules) {
    const Rect a{1, 1, 1, 1}, b{2, 2, 2, 2};
    // Two repaints join their rectangles in order. In the other pairs below, ignored gives way to
    // the other side, a repaint gives way to a later handled, and close wins from either position.
    const Reply ab = Reply::combine(repaint({a}), repaint({b}));
    ASSERT_EQ(ab.kind(), Kind::Repaint);
    EXPECT_EQ(ab.rects(), (std::vector<Rect>{a, b}));
    EXPECT_TRUE(Reply::combine(Reply::handled(), Reply::close()).kind() == Kind::Close);
    EXPECT_TRUE(Reply::combine(Reply::ignored(), Reply::handled()).kind() == Kind::Handled);
    EXPECT_TRUE(Reply::combine(Reply::handled(), Reply::ignored()).kind() == Kind::Handled);
    EXPECT_TRUE(Reply::combine(repaint({a}), Reply::handled()).kind() == Kind::Handled);
    // The plus turns each captureless lambda into a function pointer, giving the list one common
    // type; the lambdas themselves would each have their own.
    for (auto make : {+[] { return Reply::ignored(); }, +[] { return Reply::handled(); },
                      +[] { return Reply::repaint({Rect{0, 0, 1, 1}}); }, +[] { return Reply::close(); }}) {
        EXPECT_TRUE(Reply::combine(Reply::close(), make()).kind() == Kind::Close) << "close wins over anything after it";
    }
    EXPECT_TRUE(Reply::repaint({}).kind() == Kind::Ignored);
    EXPECT_TRUE(Reply::handled().and_then(Reply::replace(nullptr)).kind() == Kind::Replace);
}

class Plain final : public Panel {
public:
    int draws = 0;
    Rect rect() const override { return {10, 10, 20, 20}; }
    void draw(Surface& dst, const Transform& t, const EditorState&) override {
        ++draws;
        fill_rect(dst, rect(), Paint::solid(Color{0, 200, 0, 255}), t);
    }
    Cursor cursor(float, float) const override { return Cursor::Arrow; }
    Reply input(const RawInput&, EditorState&) override { return Reply::handled(); }
};

// Panels receive the editor state by reference; these tests never look into it, so any
// address stands in for it.
alignas(64) unsigned char STATE_STANDIN[64];
const EditorState& standin_state() { return *reinterpret_cast<const EditorState*>(STATE_STANDIN); }

TEST(Panel, DefaultsCoverNothingAndIgnoreTicks) {
    Plain p;
    EXPECT_FALSE(p.opaque());
    EXPECT_FALSE(p.takes_text());
    EXPECT_TRUE(p.update(standin_state()).kind() == Kind::Ignored);
    EXPECT_TRUE(p.poll(*reinterpret_cast<EditorState*>(STATE_STANDIN)).kind() == Kind::Ignored);
}

TEST(Panel, OverlayDrawsThePanelInTheCompositor) {
    const Layout layout{{}, {}, 50, 50};
    Compositor comp(layout);
    auto shared = SharedPanel::make(std::make_unique<Plain>());
    comp.push_overlay(std::make_unique<PanelOverlay>(shared, standin_state()));
    auto target = Surface::create(50, 50);
    class Black final : public RasterSource {
    public:
        std::pair<float, float> size() const override { return {50, 50}; }
        const Surface& faceplate(float) override {
            // Created on the first call and then reused, so the returned reference stays valid
            // between renders.
            if (!s.valid()) s = std::move(*Surface::create(50, 50));
            return s;
        }
        Surface s;
    } bg;
    comp.render(*target, {}, bg);
    EXPECT_EQ(target->rgba_at(15, 15), (Color{0, 200, 0, 255}));
    {
        auto borrowed = shared.try_borrow_mut();
        EXPECT_EQ(static_cast<Plain&>(***borrowed).draws, 1);
        // The guard from try_borrow_mut() is still held in this block, so the render meets a panel
        // in use. Marking everything damaged makes the overlay due for drawing again.
        comp.damage_all();
        EXPECT_DEATH(comp.render(*target, {}, bg), "^a panel is measured while it is being changed\n");
    }
}

struct Badge {
    int draws = 0;
    // Drawn<Badge> works without a common base class; it relies on a draw() that accepts these
    // arguments.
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
    // This guard is named and lives to the end of the test, unlike the temporary in the check
    // before it, so w.draw() finds the object borrowed.
    auto held = cell.try_borrow();
    EXPECT_DEATH(w.draw(*s, {0, 0, 5, 5}, Transform::identity(), WidgetState{}),
                 "^a drawn object is in use while it is drawn\n");
}

}  // namespace
}  // namespace tapestrel
