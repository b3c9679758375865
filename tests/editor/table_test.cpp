// The table of parameter cells: geometry, what each cell does on a press, the value drag and
// wheel, the choice menus, repaints from model changes and hover, and how rows and cells look.
#include "editor/table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_editor.h"

namespace tapestrel {
namespace {

using testing::FakeEditor;
using Kind = Reply::Kind;

// Twenty choices are more than the ten rows a menu shows at once, and more than fit in the small
// windows used further down.
constexpr std::array<std::string_view, 20> TWENTY = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",
                                                     "c7",  "c8",  "c9",  "c10", "c11", "c12", "c13",
                                                     "c14", "c15", "c16", "c17", "c18", "c19"};
// The enumerators are indices into TABLE, so both must keep the same order. Some defaults matter
// to the tests: ON2 is off, so the second row starts dimmed; Depth rests at the centre of its
// range; Mix sits exactly on the one-half threshold of a toggle.
enum Param : uint32_t { ON, CHOICE, DEPTH, LEVEL, ON2, MIX };
const ParamSpec TABLE[] = {
    ParamSpec::toggle("On", false),
    ParamSpec::stepped("Choice", TWENTY, 0),
    ParamSpec::continuous("Depth", -1.f, 1.f, 0.f).with_taper(Taper::bipolar()).with_decimals(2),
    ParamSpec::continuous("Level", 0.f, 10.f, 5.f).with_decimals(1),
    ParamSpec::toggle("On 2", false),
    ParamSpec::continuous("Mix", 0.f, 1.f, 0.5f),
};

RawInput down(Point p, Modifiers m = {}) { return {raw::PointerDown{m, p, PointerButton::primary()}, 0.0}; }
RawInput up(Point p) { return {raw::PointerUp{{}, p, PointerButton::primary()}, 0.0}; }
RawInput move(Point p, Modifiers m = {}) { return {raw::PointerMove{m, p}, 0.0}; }
RawInput wheel(Point p, float lines, Modifiers m = {}) { return {raw::Wheel{m, p, {0.f, lines}}, 0.0}; }
Modifiers shift() { return Modifiers{true, false, false, false}; }
Modifiers command() { return Modifiers{false, false, true, true}; }

/// Columns: On, Name, Choice, Depth, Level, action; two rows (the second on `ON2`, dimmed
/// while it is off, and its choices from 10 on dimmed).
class TableTest : public ::testing::Test {
protected:
    // The column widths add up to 358, the frame's 360 less a border of 1 on each side. Below the
    // border and a header of 20, the body is 42 high, enough for the two rows of 20. The cells
    // keep `this` in their callbacks, so a table must not outlive the fixture.
    Table make(const Rect& r = {20, 30, 360, 64}, size_t extra_rows = 0) {
        std::vector<Column> columns{{"On", 30}, {"Name", 50}, {"Choice", 80}, {"Depth", 90}, {"Level", 90}, {"", 18}};
        std::vector<Row> rows;
        rows.push_back(Row{{cell::Toggle{ON}, cell::Label{"one"}, cell::Choice{CHOICE}, cell::Value{DEPTH},
                            cell::Value{LEVEL}, cell::Action{"x", [this](EditorAccess&) { ++actions; }}}});
        // This row has four cells under six columns, which leaves its last two columns empty for
        // the hit test. Its choice goes to `chosen` instead of being written to CHOICE, although
        // it shows that parameter's value.
        rows.push_back(Row{{cell::Toggle{ON2}, cell::Label{"two"},
                            cell::ChoiceWithSetter{[this](uint32_t c, EditorAccess&) { chosen.push_back(c); }, CHOICE},
                            cell::Flag{}}}
                           .dim_when([](const EditorReader& e) { return e.model().value(ON2) < 0.5f; })
                           .dim_choices_when([](const EditorReader&, uint32_t, uint32_t c) { return c >= 10; }));
        for (size_t i = 0; i < extra_rows; ++i) rows.push_back(Row{{cell::Label{"more"}}});
        return Table(r, std::move(columns), std::move(rows), editor);
    }
    static Point centre(const Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }
    // Wraps the change in one whole gesture, so it counts as a single undo step; tests that count
    // steps include it.
    void set(uint32_t p, float v) {
        editor.edit([&](Edit& e) {
            e.begin(p);
            e.set(p, v);
            e.end(p);
        });
    }
    size_t undo_steps() const { return editor.model().history().done().size(); }

    FakeEditor editor{TABLE};
    int actions = 0;
    std::vector<uint32_t> chosen;
};

TEST_F(TableTest, CellsAreLaidOutFromTheLeftUnderTheHeader) {
    Table t = make();
    EXPECT_EQ(t.body(), (Rect{21, 51, 358, 42}));
    // The frame starts at (20, 30): 1 of border on the left gives 21, and border plus header give
    // 30 + 1 + 20 = 51.
    EXPECT_FLOAT_EQ(t.column_x(0), 21.f);
    EXPECT_FLOAT_EQ(t.column_x(3), 21.f + 30 + 50 + 80);
    EXPECT_EQ(t.cell_rect(1, 2), (Rect{101, 71, 80, 20}));
    // A cell owns its left and top edges: (101, 71) is its first point, while a tenth less in each
    // direction already belongs to the row above and the column to the left.
    EXPECT_EQ(t.cell_at(101, 71), (std::pair<size_t, size_t>{1, 2}));
    EXPECT_EQ(t.cell_at(100.9f, 70.9f), (std::pair<size_t, size_t>{0, 1}));
    EXPECT_EQ(t.cell_at(200, 40), std::nullopt) << "the header";
    EXPECT_EQ(t.cell_at(300, 80), std::nullopt) << "row 1 has no cell in that column";
    EXPECT_FALSE(t.scrolls());
    // A square of the header's height at its right end: 20 + 360 - 1 - 20 = 359.
    EXPECT_EQ(t.close_box(), (Rect{359, 31, 20, 20}));
}

TEST_F(TableTest, APressRunsTheCellsOwnEdit) {
    Table t = make();
    EXPECT_TRUE(t.input(down(centre(t.cell_rect(0, 0))), editor).kind() == Kind::Handled);
    EXPECT_EQ(editor.model().value(ON), 1.f);
    t.input(down(centre(t.cell_rect(0, 0))), editor);
    EXPECT_EQ(editor.model().value(ON), 0.f);
    EXPECT_EQ(undo_steps(), 2u) << "each press is one edit";

    EXPECT_TRUE(t.input(down(centre(t.cell_rect(0, 5))), editor).kind() == Kind::Handled);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(t.input(down(centre(t.cell_rect(0, 1))), editor).kind() == Kind::Ignored) << "a label";
    EXPECT_TRUE(t.input(down(centre(t.cell_rect(1, 3))), editor).kind() == Kind::Ignored) << "a flag";
    EXPECT_TRUE(t.input(down({200, 40}), editor).kind() == Kind::Ignored) << "the header";
    // The same point is tried twice. Until `with_close_box()` is called it is plain header, and
    // only then does the press ask to close.
    EXPECT_TRUE(t.input(down(centre(t.close_box())), editor).kind() == Kind::Ignored) << "no close box shown";
    t.with_close_box();
    EXPECT_TRUE(t.input(down(centre(t.close_box())), editor).kind() == Kind::Close);
}

TEST_F(TableTest, AValueDragSpans300PixelsAndATenthOfThatWithShift) {
    Table t = make();
    const Point p = centre(t.cell_rect(0, 4));  // Level 0..10, at 5
    EXPECT_TRUE(t.input(down(p), editor).kind() == Kind::Handled);
    EXPECT_EQ(t.dragging(), LEVEL);
    EXPECT_TRUE(editor.model().gesture(LEVEL).has_value());
    EXPECT_TRUE(t.input(move({p.x + 60.f, p.y}), editor).kind() == Kind::Ignored) << "redrawn through update";
    // 60 of the 300 pixels are a fifth of the range of 10, so 5 becomes 7.
    EXPECT_NEAR(editor.model().value(LEVEL), 7.f, 1e-4f);
    t.input(move({p.x + 60.f, p.y}, shift()), editor);
    // The same 60 pixels with shift give 0.2, counted from the 5 at the press and not from the 7
    // reached since. Pressing shift in mid-drag therefore moves the value back near its start.
    EXPECT_NEAR(editor.model().value(LEVEL), 5.2f, 1e-4f) << "a tenth as far, from where the drag began";
    t.input(move({p.x + 900.f, p.y}), editor);
    // 900 pixels would add 30; the value stops at the top of its range.
    EXPECT_EQ(editor.model().value(LEVEL), 10.f);
    EXPECT_TRUE(t.input(up({p.x + 900.f, p.y}), editor).kind() == Kind::Handled);
    EXPECT_FALSE(editor.model().gesture(LEVEL).has_value());
    // The press opens the gesture and the release ends it, so all the moves together make one
    // step, and one undo goes back to 5.
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_TRUE(editor.undo());
    EXPECT_EQ(editor.model().value(LEVEL), 5.f);
    EXPECT_TRUE(t.input(up(p), editor).kind() == Kind::Ignored) << "no drag";
}

TEST_F(TableTest, CommandClickResetsAValueAndTheWheelNudgesIt) {
    Table t = make();
    set(LEVEL, 8.f);
    const Point p = centre(t.cell_rect(0, 4));
    EXPECT_TRUE(t.input(down(p, command()), editor).kind() == Kind::Handled);
    EXPECT_EQ(editor.model().value(LEVEL), 5.f);
    // The reset is complete with the press, so no gesture is left open for later moves to change.
    EXPECT_EQ(t.dragging(), std::nullopt);
    EXPECT_TRUE(t.input(wheel(p, 1.f), editor).kind() == Kind::Handled);
    EXPECT_NEAR(editor.model().value(LEVEL), 5.1f, 1e-4f);
    t.input(wheel(p, -3.f, shift()), editor);
    EXPECT_NEAR(editor.model().value(LEVEL), 5.09f, 1e-4f) << "one fine step whatever the notch count";
    // One step for `set`, one for the reset and one for each turn of the wheel over the value.
    EXPECT_EQ(undo_steps(), 4u);
    EXPECT_TRUE(t.input(wheel(centre(t.cell_rect(0, 1)), -1.f), editor).kind() == Kind::Ignored)
        << "a table that fits does not scroll";
}

TEST_F(TableTest, AWheelAwayFromValuesScrollsALongTable) {
    Table t = make({20, 30, 360, 64}, 5);  // 7 rows of 20 in a body of 42
    EXPECT_FLOAT_EQ(t.max_scroll(), 140.f - 42.f);
    EXPECT_TRUE(t.input(wheel(centre(t.cell_rect(0, 1)), -2.f), editor).kind() == Kind::Handled);
    // A line of the wheel scrolls 20, the height of a row, and turning down increases the scroll.
    EXPECT_FLOAT_EQ(t.scroll(), 40.f);
    // y = 52 is 1 into the body; with the 40 scrolled that makes 41, which falls in the third row.
    EXPECT_EQ(t.cell_at(30, 52), (std::pair<size_t, size_t>{2, 0}));
    t.input(wheel({30, 60}, -20.f), editor);
    // Twenty lines would go 400 further; the scroll stops at its maximum, where the last row ends
    // at the bottom of the body.
    EXPECT_FLOAT_EQ(t.scroll(), 98.f);
}

TEST_F(TableTest, ChoiceMenusShowTenRowsBelowTheCellOrAboveItNearTheBottom) {
    editor.size = {400.f, 300.f};
    set(CHOICE, 14.f);
    Table t = make();
    // The cell is pressed twice: this reply is const and only tells its kind, while the one below
    // gives up the panel it carries.
    const Reply r = t.input(down(centre(t.cell_rect(0, 2))), editor);
    ASSERT_TRUE(r.kind() == Kind::Open);
    Reply open = t.input(down(centre(t.cell_rect(0, 2))), editor);
    const std::unique_ptr<Panel> panel = open.take_panel();
    auto* list = dynamic_cast<List*>(panel.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items().size(), 20u);
    // The cell ends at 51 + 20 = 71, so the menu starts at 72. Each row takes 18 and the list 6
    // more, 186 for ten rows.
    EXPECT_EQ(list->rect(), (Rect{101, 72, 100, 18 * 10 + 6})) << "below: at least 100 wide, 1 below the cell, 10 rows";
    EXPECT_EQ(list->selected(), 14u);

    const Rect low{150, 260, 80, 20};
    const auto menu = t.menu(CHOICE, low, nullptr, nullptr, 400, 300, {});
    // Below this cell only 20 of the window's 300 are left, so the menu goes above it: it ends at
    // 259, 1 above the cell, and starts at 73.
    EXPECT_EQ(menu->rect(), (Rect{150, 259 - 186, 100, 186})) << "above, 1 clear of the cell";
    const auto right = t.menu(CHOICE, {350, 100, 40, 20}, nullptr, nullptr, 400, 300, {});
    // Starting at the cell's 350, a menu 100 wide would pass the window's edge at 400, so it is
    // moved left to leave 2 free.
    EXPECT_FLOAT_EQ(right->rect().x, 400 - 2 - 100) << "kept inside the window";
    const auto pictured =
        t.menu(CHOICE, {10, 100, 40, 20}, nullptr,
               std::make_shared<const List::GlyphDrawer>([](Surface&, const Rect&, size_t, Color, const Transform&) {}),
               400, 300, {});
    // Drawing a picture beside each choice widens the menu by 30.
    EXPECT_FLOAT_EQ(pictured->rect().w, 130.f);
    const auto fewer = t.menu(CHOICE, {10, 60, 40, 20}, nullptr, nullptr, 400, 150, {});
    // The window is 150 high and the cell runs from 60 to 80. Ten rows fit on neither side, and
    // below has more room. Three rows end at 141; a fourth would end at 159, outside the window.
    EXPECT_EQ(fewer->rect(), (Rect{10, 81, 100, 18 * 3 + 6})) << "below, with fewer rows, where there is more room";
}

TEST_F(TableTest, ChoosingFromAMenuSetsTheParameterOrHandsTheChoiceToTheSetter) {
    Table t = make();
    Reply plain = t.input(down(centre(t.cell_rect(0, 2))), editor);
    std::unique_ptr<Panel> menu = plain.take_panel();
    auto& list = dynamic_cast<List&>(*menu);
    EXPECT_FALSE(list.dimmed(12)) << "row 0 dims nothing";
    EXPECT_TRUE(list.input({raw::KeyChange{Key::END, {}, true}, 0.0}, editor).kind() == Kind::Handled);
    EXPECT_TRUE(list.input({raw::KeyChange{Key::ENTER, {}, true}, 0.0}, editor).kind() == Kind::Close);
    // END goes to the last of the twenty choices, and ENTER sets it as one edit and closes the
    // menu.
    EXPECT_EQ(editor.model().value(CHOICE), 19.f);
    EXPECT_EQ(undo_steps(), 1u);

    Reply with_setter = t.input(down(centre(t.cell_rect(1, 2))), editor);
    std::unique_ptr<Panel> menu2 = with_setter.take_panel();
    auto& list2 = dynamic_cast<List&>(*menu2);
    EXPECT_FALSE(list2.dimmed(9));
    EXPECT_TRUE(list2.dimmed(10));
    list2.input({raw::KeyChange{Key::HOME, {}, true}, 0.0}, editor);
    EXPECT_TRUE(list2.input({raw::KeyChange{Key::ENTER, {}, true}, 0.0}, editor).kind() == Kind::Close);
    // HOME and ENTER choose 0, which reaches only the callback. CHOICE keeps the 19 set through
    // the first row, so a row with a setter never writes the parameter by itself.
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0}));
    EXPECT_EQ(editor.model().value(CHOICE), 19.f) << "the setter decides";
}

TEST_F(TableTest, AnUpdateRepaintsTheRowsWhoseShownValuesOrDimmingChanged) {
    Table t = make();
    // The table already took the current values when it was made, so with no change since then
    // there is nothing to repaint.
    EXPECT_TRUE(t.update(editor).kind() == Kind::Ignored);
    set(DEPTH, 0.5f);
    Reply r = t.update(editor);
    ASSERT_TRUE(r.kind() == Kind::Repaint);
    // The whole width of the row is repainted, not just the cell, and only the first row because
    // Depth appears nowhere else.
    EXPECT_EQ(r.rects(), (std::vector<Rect>{Rect{21, 51, 358, 20}}));
    EXPECT_FLOAT_EQ(t.value(DEPTH), 0.5f);

    EXPECT_TRUE(t.row_dimmed(1));
    set(ON2, 1.f);
    r = t.update(editor);
    // ON2 changes both the row's own toggle and its dimming, yet the row is reported just once.
    EXPECT_EQ(r.rects(), (std::vector<Rect>{Rect{21, 71, 358, 20}}));
    EXPECT_FALSE(t.row_dimmed(1));
    set(CHOICE, 3.f);  // shown in both rows
    EXPECT_EQ(t.update(editor).rects().size(), 2u);
}

TEST_F(TableTest, HoverRepaintsTheCellsAndTheCloseBoxAndSetsThePointer) {
    Table t = make();
    t.with_close_box();
    Reply r = t.input(move(centre(t.cell_rect(0, 3))), editor);
    EXPECT_EQ(r.rects(), (std::vector<Rect>{t.cell_rect(0, 3)}));
    // This point is 2 in from the cell's left edge and still inside it; moving within a cell
    // repaints nothing.
    EXPECT_TRUE(t.input(move({t.cell_rect(0, 3).x + 2.f, 55.f}), editor).kind() == Kind::Ignored);
    r = t.input(move(centre(t.close_box())), editor);
    // Moving on repaints the cell that was left as well as the close box that was entered; without
    // the first, the old highlight would remain.
    EXPECT_EQ(r.rects(), (std::vector<Rect>{t.cell_rect(0, 3), t.close_box()}));
    EXPECT_TRUE(t.close_hovered());

    EXPECT_EQ(t.cursor(centre(t.close_box()).x, centre(t.close_box()).y), Cursor::PointingHand);
    const std::pair<size_t, Cursor> shapes[] = {{0, Cursor::PointingHand},
                                                {1, Cursor::Arrow},
                                                {2, Cursor::PointingHand},
                                                {3, Cursor::HorizontalArrows},
                                                {5, Cursor::PointingHand}};
    for (const auto& [column, shape] : shapes) {
        const Point p = centre(t.cell_rect(0, column));
        EXPECT_EQ(t.cursor(p.x, p.y), shape) << "column " << column;
    }
    EXPECT_EQ(t.cursor(200, 40), Cursor::Arrow);
}

// ---- how it looks ----

/// The table drawn at scale 1 on a transparent surface.
Surface drawn(Table& t, const EditorReader& editor) {
    // Large enough for the default frame, which ends at (380, 94).
    Surface s = *Surface::create(400, 100);
    t.draw(s, Transform::identity(), editor);
    return s;
}
// Lets a test pass a table made in the call itself. Inside, `t` is a named object, so the call
// goes to the overload above and does not recurse.
Surface drawn(Table&& t, const EditorReader& editor) { return drawn(t, editor); }

/// The brightest red component inside a rectangle.
int brightest(const Surface& s, const Rect& r) {
    // Red alone stands for brightness, and the right and bottom edges are left out, so
    // neighbouring cells do not count.
    int most = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
            most = std::max<int>(most, s.rgba_at(x, y).r);
    return most;
}

TEST_F(TableTest, ADimmedRowDrawsItsTextsDim) {
    Table t = make();
    const Surface s = drawn(t, editor);
    const Theme theme = Theme::defaults();
    // The red that the dim text colour gives at full coverage: the surface plus the share of the
    // difference set by the colour's alpha, with 2 to spare for rounding. No pixel of a dimmed
    // label may be brighter.
    const int dim_top = theme.surface.r + (theme.text_dim.r - theme.surface.r) * theme.text_dim.a / 255 + 2;
    EXPECT_GT(brightest(s, t.cell_rect(0, 1)), 180) << "the label of a lit row";
    EXPECT_LE(brightest(s, t.cell_rect(1, 1)), dim_top) << "the label of a dimmed row";
    EXPECT_GT(brightest(s, t.cell_rect(1, 1)), theme.surface.r + 20) << "but drawn";
}

TEST_F(TableTest, AToggleAtOneHalfIsLitAndABipolarValueAtItsCentreShowsNoSpan) {
    Table lamp({0, 0, 100, 42}, {{"Mix", 40}}, {Row{{cell::Toggle{MIX}}}}, editor);  // Mix is at 0.5
    const Rect square = lamp.cell_rect(0, 0);
    // The middle of the cell, as a row is 20 high. Both the lit and the unlit drawing are sampled
    // at this one pixel.
    const int cx = static_cast<int>(square.x + square.w / 2.f), cy = static_cast<int>(square.y + 10.f);
    const Color lit = drawn(lamp, editor).rgba_at(cx, cy);
    set(MIX, 0.49f);
    // Drawing uses the values the table last took from the editor, so without this update the lamp
    // would still be drawn lit.
    lamp.update(editor);
    const Color unlit = drawn(lamp, editor).rgba_at(cx, cy);
    // The reference is a table of the same shape with an empty label in place of the toggle, so
    // the pixel holds nothing but background.
    EXPECT_EQ(unlit,
              drawn(Table({0, 0, 100, 42}, {{"Mix", 40}}, {Row{{cell::Label{""}}}}, editor), editor).rgba_at(cx, cy))
        << "below one half only the frame's background shows in the middle";
    EXPECT_GT(lit.r, unlit.r + 60) << "at one half the lamp is filled";

    Table t = make();
    // Depth is bipolar and at 0, its centre: the bar has no selection-coloured pixel.
    const Rect depth = t.cell_rect(0, 3);
    const Theme theme = Theme::defaults();
    // Counts along one line of pixels, 4 below the cell's top and 7 in from each side, so the
    // cell's edges stay out. A pixel counts when its red is more than 60 above the surface's.
    auto selection_pixels = [&](const Surface& s) {
        int n = 0;
        for (int x = static_cast<int>(depth.x + 7); x < static_cast<int>(depth.x + depth.w - 7); ++x)
            if (s.rgba_at(x, static_cast<int>(depth.y + 4)).r > theme.surface.r + 60) ++n;
        return n;
    };
    EXPECT_EQ(selection_pixels(drawn(t, editor)), 0);
    set(DEPTH, 0.5f);
    t.update(editor);
    const int half = selection_pixels(drawn(t, editor));
    // Depth runs from -1 to 1, so 0.5 fills a quarter of the bar, counted from its centre: (90 -
    // 12) / 4 = 19.5 pixels, with 2 allowed for the soft ends.
    EXPECT_NEAR(half, (depth.w - 12.f) / 4.f, 2.f) << "from the centre to three quarters";
}

}  // namespace
}  // namespace tapestrel
