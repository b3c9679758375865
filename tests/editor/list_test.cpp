// The scrolling list of menus and the browser: its geometry, scroll bar, pointer, wheel and keys,
// and what it hands its action.
#include "editor/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_editor.h"

namespace tapestrel {
namespace {

using testing::FakeEditor;
using Kind = Reply::Kind;

// Sends a List input events one at a time and checks its replies, scroll offset and selection. The
// expected numbers follow from rows 18 px high with a 3 px margin above and below them, so a list
// 200 px high shows 194 px of rows. Lists from the fixture's make() have an action that notes the
// row and answers Close, so a Close from input() shows that the action ran and its answer was
// passed on. Time stamps are all zero, as nothing here is timed.
const ParamSpec TABLE[] = {ParamSpec::continuous("Level", 0.f, 1.f, 0.f)};

RawInput down(float x, float y) { return {raw::PointerDown{{}, {x, y}, PointerButton::primary()}, 0.0}; }
RawInput up(float x, float y) { return {raw::PointerUp{{}, {x, y}, PointerButton::primary()}, 0.0}; }
RawInput move(float x, float y) { return {raw::PointerMove{{}, {x, y}}, 0.0}; }
// Negative lines scroll towards the end of the list, positive ones back to the top.
RawInput wheel(float x, float y, float lines) { return {raw::Wheel{{}, {x, y}, {0.f, lines}}, 0.0}; }
RawInput key(Key k) { return {raw::KeyChange{k, {}, true}, 0.0}; }

std::vector<std::string> rows(size_t n) {
    std::vector<std::string> items;
    for (size_t i = 0; i < n; ++i) items.push_back("Row " + std::to_string(i));
    return items;
}

class ListTest : public ::testing::Test {
protected:
    /// A list whose action records the rows it gets and answers Close.
    List make(const Rect& r, size_t n) {
        // The action captures the fixture, so a list must not outlive the test that made it.
        return List(r, rows(n), [this](size_t row, EditorAccess&) {
            activated.push_back(row);
            return Reply::close();
        });
    }
    /// The middle of row `row` as the list is scrolled now.
    static Point centre_of(const List& l, size_t row) {
        const Rect r = l.row_rect(row);
        return {r.x + r.w / 2.f, r.y + r.h / 2.f};
    }
    // The editor needs its table to outlive it, which a table at namespace scope does.
    FakeEditor editor{TABLE};
    std::vector<size_t> activated;
};

TEST_F(ListTest, ThirtyRowsInTwoHundredPixelsScroll) {
    List l = make({10, 10, 150, 200}, 30);
    EXPECT_FLOAT_EQ(l.visible_height(), 194.f);
    // 30 rows of 18 px make 540 px, less the 194 in view.
    EXPECT_FLOAT_EQ(l.max_scroll(), 346.f);
    EXPECT_TRUE(l.scrolls());
    // The bar takes 8 px from the rows, which are 148 px wide in a list that fits.
    EXPECT_FLOAT_EQ(l.row_width(), 140.f);
    EXPECT_NEAR(l.thumb_height(), 194.f * 190.f / 540.f, 1e-3f);  // about 68.26
    // Whole pixels: the thumb starts at 15, and 15 + 68.26 comes back as 83.
    EXPECT_EQ(l.thumb(), (std::pair<float, float>{15.f, 83.f}));

    EXPECT_TRUE(l.input(wheel(50, 50, -1.f), editor).kind() == Kind::Handled);
    EXPECT_FLOAT_EQ(l.scroll(), 18.f) << "one wheel line";
    EXPECT_TRUE(l.input(wheel(50, 50, 1.f), editor).kind() == Kind::Handled);
    EXPECT_TRUE(l.input(wheel(50, 50, 1.f), editor).kind() == Kind::Ignored) << "already at the top";
    // 100 lines would be 1800 px, so the offset stops at the 346 limit. The event still counts as
    // handled because the list moved.
    EXPECT_TRUE(l.input(wheel(50, 50, -100.f), editor).kind() == Kind::Handled);
    EXPECT_FLOAT_EQ(l.scroll(), 346.f);

    List s = make({10, 10, 150, 200}, 30);
    // Selecting from code centres the row where it can: row 25 starts at 450, and 88 is half of
    // the 194 - 18 px left around it. The 362 this gives is past the end, so it becomes 346.
    s.with_selected(25);
    EXPECT_EQ(s.selected(), 25u);
    EXPECT_FLOAT_EQ(s.scroll(), 346.f) << "min(max(450 - 88, 0), 346)";
    s.with_selected(30);
    EXPECT_EQ(s.selected(), 25u) << "a row past the end changes nothing";
    s.with_selected(1);
    // Row 1 would need 18 - 88 = -70, which is held at 0.
    EXPECT_FLOAT_EQ(s.scroll(), 0.f);
}

TEST_F(ListTest, AListThatFitsHasNoScrollBarAndItsRowsReachAcross) {
    List l = make({10, 10, 150, 100}, 3);
    EXPECT_FALSE(l.scrolls());
    EXPECT_FLOAT_EQ(l.row_width(), 148.f);
    EXPECT_EQ(l.row_at(10 + 150 - 1.5f, 15), 0u) << "a press at the far right still hits the row";
    // The right edge is exclusive: rows end at x 159, so 158.5 hits and 159 misses.
    EXPECT_EQ(l.row_at(10 + 150 - 1.f, 15), std::nullopt);
    EXPECT_EQ(l.row_at(50, 10 + 3 + 3 * 18 + 1), std::nullopt) << "below the last row";
    EXPECT_EQ(l.row_at(50, 12), std::nullopt) << "in the top margin";
    EXPECT_TRUE(l.input(wheel(50, 50, -1.f), editor).kind() == Kind::Ignored);
    EXPECT_EQ(l.cursor(50, 15), Cursor::PointingHand);
    EXPECT_EQ(l.cursor(50, 90), Cursor::Arrow);
    EXPECT_EQ(l.opaque(), (Rect{13, 13, 144, 94}));
}

TEST_F(ListTest, APressAndAReleaseOnTheSameRowActivateItOnce) {
    List l = make({10, 10, 150, 100}, 4);
    const Point a = centre_of(l, 1), b = centre_of(l, 2);
    EXPECT_TRUE(l.input(down(a.x, a.y), editor).kind() == Kind::Handled);
    // The press alone moves the selection; the action waits for the release.
    EXPECT_EQ(l.selected(), 1u);
    // A release uses up the press wherever it lands, so going back to row 1 afterwards cannot
    // activate it.
    EXPECT_TRUE(l.input(up(b.x, b.y), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(activated.empty()) << "released on another row";
    EXPECT_TRUE(l.input(up(a.x, a.y), editor).kind() == Kind::Ignored) << "the press was used up";

    l.input(down(b.x, b.y), editor);
    EXPECT_TRUE(l.input(up(b.x, b.y), editor).kind() == Kind::Close);
    EXPECT_EQ(activated, (std::vector<size_t>{2}));

    EXPECT_TRUE(l.input(down(50, 105), editor).kind() == Kind::Ignored) << "below the rows";
}

TEST_F(ListTest, KeysMoveTheSelectionAndKeepItInView) {
    List l = make({10, 10, 150, 200}, 30);
    EXPECT_TRUE(l.input(key(Key::ENTER), editor).kind() == Kind::Ignored) << "nothing selected";
    EXPECT_TRUE(l.input(key(Key::ARROW_DOWN), editor).kind() == Kind::Handled);
    EXPECT_EQ(l.selected(), 0u) << "ArrowDown with nothing selected selects row 0";
    // A page is the number of whole rows in view: 194 / 18 gives 10, so the selection goes from
    // row 0 to row 10.
    l.input(key(Key::PAGE_DOWN), editor);
    EXPECT_EQ(l.selected(), 10u);
    // Scrolls no further than needed: row 10 ends at 198, so 4 px are enough.
    EXPECT_FLOAT_EQ(l.scroll(), 18.f * 11.f - 194.f) << "the row's bottom comes into view";
    l.input(key(Key::END), editor);
    EXPECT_EQ(l.selected(), 29u);
    EXPECT_FLOAT_EQ(l.scroll(), 346.f);
    l.input(key(Key::PAGE_UP), editor);
    EXPECT_EQ(l.selected(), 19u);
    // Row 19 starts at 342, just above the view at 346, so the list moves back 4 px.
    EXPECT_FLOAT_EQ(l.scroll(), 18.f * 19.f) << "the row's top comes into view";
    l.input(key(Key::HOME), editor);
    EXPECT_EQ(l.selected(), 0u);
    EXPECT_FLOAT_EQ(l.scroll(), 0.f);
    l.input(key(Key::ARROW_UP), editor);
    // The selection stops at the first row and does not wrap to the last.
    EXPECT_EQ(l.selected(), 0u);
    EXPECT_TRUE(l.input(key(Key::ENTER), editor).kind() == Kind::Close);
    EXPECT_EQ(activated, (std::vector<size_t>{0}));
    EXPECT_TRUE(l.input(key(Key::TAB), editor).kind() == Kind::Ignored);

    List empty = make({10, 10, 150, 200}, 0);
    EXPECT_TRUE(empty.input(key(Key::ARROW_DOWN), editor).kind() == Kind::Ignored);
    EXPECT_EQ(empty.selected(), std::nullopt);
}

TEST_F(ListTest, TheScrollBarDragsItsThumbAndPagesBesideIt) {
    List l = make({10, 10, 150, 200}, 30);
    // x 154 is right of the rows, which end at 151 when the bar is shown.
    const float bar_x = 10 + 150 - 6.f;
    const auto [top, bottom] = l.thumb();
    EXPECT_TRUE(l.input(down(bar_x, top + 5.f), editor).kind() == Kind::Handled);
    // The thumb is 68 px high in a 190 px track, so 122 px of travel cover 346 px of scroll, and a
    // 20 px drag gives about 56.7.
    const float travel = 190.f - (bottom - top);
    EXPECT_TRUE(l.input(move(bar_x, top + 25.f), editor).kind() == Kind::Handled);
    EXPECT_NEAR(l.scroll(), 346.f / travel * 20.f, 1e-3f);
    EXPECT_TRUE(l.input(up(bar_x, top + 25.f), editor).kind() == Kind::Handled);
    EXPECT_TRUE(activated.empty());

    List p = make({10, 10, 150, 200}, 30);
    EXPECT_TRUE(p.input(down(bar_x, 180.f), editor).kind() == Kind::Handled);
    // A page by the bar is the visible height less one row, 176 px, so one row's height of the old
    // view stays in sight.
    EXPECT_FLOAT_EQ(p.scroll(), 194.f - 18.f) << "a press below the thumb pages down";
    // The thumb has moved down to about y 77, so y 16 is now above it and the press pages up.
    EXPECT_TRUE(p.input(down(bar_x, 16.f), editor).kind() == Kind::Handled);
    EXPECT_FLOAT_EQ(p.scroll(), 0.f);
    EXPECT_EQ(p.selected(), std::nullopt);
}

TEST_F(ListTest, HoverRepaintsTheRowsItLeavesAndEnters) {
    List l = make({10, 10, 150, 100}, 4);
    const Point a = centre_of(l, 0), b = centre_of(l, 3);
    Reply r = l.input(move(a.x, a.y), editor);
    ASSERT_TRUE(r.kind() == Kind::Repaint);
    EXPECT_EQ(r.rects(), (std::vector<Rect>{l.row_rect(0)}));
    // Still inside row 0, so there is nothing to repaint.
    EXPECT_TRUE(l.input(move(a.x + 10, a.y + 2), editor).kind() == Kind::Ignored);
    r = l.input(move(b.x, b.y), editor);
    // Both rows are needed: the old one to lose its mark and the new one to gain it.
    EXPECT_EQ(r.rects(), (std::vector<Rect>{l.row_rect(0), l.row_rect(3)}));
    EXPECT_EQ(l.hovered(), 3u);
    EXPECT_TRUE(l.input({raw::PointerLeave{}, 0.0}, editor).kind() == Kind::Ignored);
    EXPECT_EQ(l.hovered(), 3u) << "the mark stays until the next move";
}

TEST_F(ListTest, PicturesAreDrawnOnlyForRowsWhollyInView) {
    std::vector<size_t> drawn;
    // The drawer writes to drawn by reference, so drawn is declared first and outlives it.
    auto drawer =
        std::make_shared<const List::GlyphDrawer>([&](Surface&, const Rect& box, size_t row, Color, const Transform&) {
            EXPECT_EQ(box.w, 18.f);
            EXPECT_EQ(box.h, 12.f);
            drawn.push_back(row);
        });
    List l = make({0, 0, 100, 60}, 10);  // three rows in view
    l.with_glyph(drawer).with_dimmed({true});
    EXPECT_TRUE(l.dimmed(0));
    EXPECT_FALSE(l.dimmed(5)) << "rows past the flags are not dimmed";
    l.input(wheel(50, 30, -0.5f), editor);  // 9 px down: row 0 half out, row 3 partly in
    Surface s = *Surface::create(100, 60);
    l.draw(s, Transform::identity(), editor);
    // The rows' band runs from y 3 to 57. After 9 px of scroll row 0 covers -6 to 12 and row 3
    // covers 48 to 66, while rows 1 and 2 fit between 12 and 48.
    EXPECT_EQ(drawn, (std::vector<size_t>{1, 2})) << "a picture partly outside the rows' band is left out";
}

}  // namespace
}  // namespace tapestrel
