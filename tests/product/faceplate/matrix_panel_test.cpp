// The modulation-matrix panel in the product's editor, driven by raw input: where it opens, what
// its Source menus do to untouched and touched slots, which choices it dims, clearing a slot,
// the gestures the host side sees, and how Escape and presses outside close it.
#include "product/faceplate/matrix_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/list.h"
#include "editor/table.h"
#include "engine/params/modulation.h"
#include "product/faceplate/controls.h"
#include "product_editor.h"

namespace bramlet {
namespace {

using namespace bramlet::testing;
using tapestrel::Point;
using tapestrel::Rect;

// The values are column indices passed to cell_rect, so the order must be that of the table's nine
// columns, from 0 for the On switch to 8 for the clearing cross.
enum Column : size_t { ON_COL, NUMBER, SOURCE, DEST, DEPTH, CURVE, SCALE_BY, SCALE_CURVE, CLEAR };

// Helpers that work the panel through the editor's own input path. Those using ASSERT_ macros
// return void, as the macros require; with_top returns a value and so can only use EXPECT_.
class MatrixPanel : public ProductEditor {
protected:
    // The modifiers go with the press only; the release is sent without them.
    void click(Point p, tapestrel::Modifiers m = {}) {
        editor_->handle(down(p.x, p.y, t_ += 30.0, m));
        editor_->handle(up(p.x, p.y, t_ += 30.0));
    }
    void key(tapestrel::Key k) { editor_->handle({raw::KeyChange{k, {}, true}, t_ += 20.0}); }
    void open() {
        click(centre_of("matrix"));
        ASSERT_EQ(editor_->view().panel_count(), 1u);
    }
    /// Runs `f` on the top panel as a `T`.
    template <class T, class F>
    auto with_top(F&& f) {
        // The borrow lasts until `f` returns. Callers therefore copy out what they need, such as a
        // rectangle, and send input to the editor only afterwards.
        auto top = editor_->view().top_panel();
        EXPECT_TRUE(top);
        auto p = top->try_borrow_mut();
        T* panel = dynamic_cast<T*>((**p).get());
        EXPECT_NE(panel, nullptr);
        return f(*panel);
    }
    // The centre of a cell. The matrix table must be the top panel, so an open menu has to be
    // closed first, or the cast to Table fails.
    Point cell(size_t slot, Column c) {
        return with_top<tapestrel::Table>([&](tapestrel::Table& t) {
            const Rect r = t.cell_rect(slot, c);
            return Point{r.x + r.w / 2.f, r.y + r.h / 2.f};
        });
    }
    /// Opens the menu of a choice cell and chooses `choice` with the pointer.
    void choose(size_t slot, Column c, size_t choice) {
        click(cell(slot, c));
        ASSERT_EQ(editor_->view().panel_count(), 2u);
        // A row scrolled partly or wholly out of view reports a height under the full 18, which is
        // how the loop below knows to go on.
        Rect row = with_top<tapestrel::List>([&](tapestrel::List& l) { return l.row_rect(choice); });
        const Rect list = *editor_->view().top_panel_rect();
        for (int i = 0; i < 40 && row.h < 18.f; ++i) {  // wheel it into view
            // A row at or near the top edge of the list is hidden above it and needs a positive
            // wheel step; any other needs a negative one. The limit of 40 steps ends the loop if
            // the row never comes into view, and the assertion after it then fails.
            const float lines = row.y <= list.y + 3.f ? 1.f : -1.f;
            editor_->handle({raw::Wheel{{}, {list.x + 10.f, list.y + 10.f}, {0.f, lines}}, t_ += 20.0});
            row = with_top<tapestrel::List>([&](tapestrel::List& l) { return l.row_rect(choice); });
        }
        ASSERT_EQ(row.h, 18.f) << "row " << choice << " is in view";
        click({row.x + row.w / 2.f, row.y + 9.f});
        ASSERT_EQ(editor_->view().panel_count(), 1u);
    }
    // Opens a cell's menu, notes for each item whether it is dimmed, and leaves without choosing.
    // The result is indexed by menu item, which for some columns is not the value itself.
    std::vector<bool> menu_dimming(size_t slot, Column c) {
        click(cell(slot, c));
        std::vector<bool> dimmed = with_top<tapestrel::List>([](tapestrel::List& l) {
            std::vector<bool> d;
            for (size_t i = 0; i < l.items().size(); ++i) d.push_back(l.dimmed(i));
            return d;
        });
        // Escape closes just the menu, so the matrix table is on top again and cell() works for
        // the next call.
        key(tapestrel::Key::ESCAPE);
        return dimmed;
    }
    float value(uint32_t slot, ModField f) { return state().model().value(mod_param(slot, f)); }
    // Counts steps made through the panel and steps a test makes directly through edit().
    size_t undo_steps() { return state().model().history().done().size(); }

    // The clock shared by the helpers and the tests. Each event adds to it before use, so
    // timestamps keep rising over a whole test.
    double t_ = 0.0;
};

/// Every value change the engine got lies inside a gesture of its parameter, and every gesture
/// that began ended.
::testing::AssertionResult wrapped_in_gestures(const std::vector<EngineEvent>& events) {
    // One flag per parameter, so gestures on different parameters may overlap. The stream passes
    // only if no flag is still set at the end.
    std::vector<bool> open(PARAM_COUNT, false);
    for (const EngineEvent& e : events) {
        const uint32_t p = e.index.value;
        switch (e.kind) {
            case EngineEvent::Kind::GestureBegin:
                open.at(p) = true;
                break;
            case EngineEvent::Kind::GestureEnd:
                if (!open.at(p)) return ::testing::AssertionFailure() << "an end without a begin on " << p;
                // Plain indexing is enough here, as at(p) has just checked the range.
                open[p] = false;
                break;
            case EngineEvent::Kind::ParamChanged:
                if (!open.at(p)) return ::testing::AssertionFailure() << "a change outside a gesture on " << p;
                break;
            default:
                break;
        }
    }
    for (uint32_t p = 0; p < PARAM_COUNT; ++p)
        if (open[p]) return ::testing::AssertionFailure() << "the gesture on " << p << " never ended";
    return ::testing::AssertionSuccess();
}

// Counts the value changes alone, leaving out gesture begins and ends, so a test can say how many
// values were really sent.
size_t changes(const std::vector<EngineEvent>& events) {
    return static_cast<size_t>(std::count_if(
        events.begin(), events.end(), [](const EngineEvent& e) { return e.kind == EngineEvent::Kind::ParamChanged; }));
}

TEST_F(MatrixPanel, AClickOnTheMatrixButtonOpensItAboveTheButton) {
    open();
    EXPECT_EQ(editor_->view().top_panel_rect(), (Rect{108, 199, 626, 182}));
    EXPECT_EQ(matrix::rect(state()), (Rect{108, 199, 626, 182}));
    with_top<tapestrel::Table>([](tapestrel::Table& t) {
        EXPECT_EQ(t.rows().size(), 8u);
        EXPECT_EQ(t.columns().size(), 9u);
        EXPECT_FALSE(t.scrolls());
        EXPECT_FALSE(t.row_dimmed(0)) << "the default slot 1 routes Spread to Pan";
        EXPECT_TRUE(t.row_dimmed(1));
    });
    // The editor first brings frame_ up to date, then the same state is repainted in full on
    // another surface. Any difference means that opening the panel left something undrawn.
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(MatrixPanel, ASourceChosenInAnUntouchedSlotSwitchesItOnInTwoUndoSteps) {
    open();
    choose(1, SOURCE, src::LFO);
    EXPECT_EQ(value(1, MOD_SOURCE), static_cast<float>(src::LFO));
    EXPECT_EQ(value(1, MOD_ON), 1.f);
    const auto sent = drain();
    // One change for the source and one for the On switch. Undo takes the latest first, so the
    // switch goes back to 0 while the source stays, and the second undo resets the source.
    EXPECT_EQ(changes(sent), 2u);
    EXPECT_TRUE(wrapped_in_gestures(sent));
    EXPECT_EQ(undo_steps(), 2u);
    ASSERT_TRUE(editor_->undo());
    EXPECT_EQ(value(1, MOD_ON), 0.f);
    EXPECT_EQ(value(1, MOD_SOURCE), static_cast<float>(src::LFO));
    ASSERT_TRUE(editor_->undo());
    EXPECT_EQ(value(1, MOD_SOURCE), 0.f);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame())) << "the panel follows undo";
}

TEST_F(MatrixPanel, ASourceChosenInATouchedSlotChangesOnlyTheSource) {
    // Setting the depth alone makes the slot count as touched, though it stays off. The drain that
    // follows discards what this edit sent, so the later count covers only the menu choice.
    state().edit([](tapestrel::Edit& e) { matrix::set(e, mod_param(2, MOD_DEPTH), 0.25f); });
    drain();
    open();
    choose(2, SOURCE, src::VELOCITY);
    EXPECT_EQ(value(2, MOD_SOURCE), static_cast<float>(src::VELOCITY));
    EXPECT_EQ(value(2, MOD_ON), 0.f);
    EXPECT_EQ(changes(drain()), 1u);
    // One step is the edit made above and one the choice of source. Switching the slot on as well
    // would have made three.
    EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(MatrixPanel, WithAVibratoSpeedDestinationPerVoiceSourcesAreDimmed) {
    open();
    choose(3, DEST, dest::VIBRATO_SPEED);
    EXPECT_EQ(value(3, MOD_DEST), static_cast<float>(dest::VIBRATO_SPEED));
    const std::vector<bool> sources = menu_dimming(3, SOURCE);
    ASSERT_EQ(sources.size(), src::COUNT);
    for (uint32_t s : {src::ENV, src::VELOCITY, src::KEY, src::AFTERTOUCH, src::NOTE_RANDOM, src::GATE})
        EXPECT_TRUE(sources[s]) << MOD_SOURCE_NAMES[s];
    for (uint32_t s : {src::LFO, src::MOD_WHEEL, src::PITCH_BEND, src::CONSTANT})
        EXPECT_FALSE(sources[s]) << MOD_SOURCE_NAMES[s];
    const std::vector<bool> scale_by = menu_dimming(3, SCALE_BY);
    EXPECT_FALSE(scale_by[0]) << "None";
    // Item 0 of this menu is None, so source s sits at item 1 + s. The Source menu has no such
    // entry and is indexed by s directly.
    EXPECT_TRUE(scale_by[1 + src::ENV]);
    EXPECT_FALSE(scale_by[1 + src::LFO]);

    // The slot's source is Env: the shared destinations are out of its scope.
    const std::vector<bool> dests = menu_dimming(3, DEST);
    // The slot's present destination is dimmed like the other shared one: being the current choice
    // doesn't exempt it.
    EXPECT_TRUE(dests[dest::VIBRATO_SPEED]);
    EXPECT_TRUE(dests[dest::REPEAT_RATE]);
    EXPECT_FALSE(dests[dest::PITCH]);
    EXPECT_EQ(editor_->view().panel_count(), 1u);
    for (uint32_t c : {src::ENV, src::LFO})
        EXPECT_EQ(matrix::ruled_out(state().model(), 3, mod_param(3, MOD_CURVE), c), false)
            << "curves rule nothing out";
}

TEST_F(MatrixPanel, TheCrossOfSlotOneClearsItsSevenParametersInOneUndoStep) {
    open();
    click(cell(0, CLEAR));
    for (uint32_t f = 0; f < MOD_FIELDS; ++f) EXPECT_EQ(value(0, static_cast<ModField>(f)), 0.f) << f;
    const auto sent = drain();
    EXPECT_TRUE(wrapped_in_gestures(sent));
    // Curve, Scale By and Scale Curve were 0 already, and setting a value it already has sends
    // nothing. Seven fields thus give four changes, and one undo brings them all back.
    EXPECT_EQ(changes(sent), 4u) << "On, Source, Dest and Depth were not 0";
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_FALSE(state().bindings()[matrix::BUTTON].display(state().model()).value >= 0.5f) << "the button goes dark";
    ASSERT_TRUE(editor_->undo());
    EXPECT_EQ(value(0, MOD_SOURCE), static_cast<float>(src::SPREAD));
    EXPECT_EQ(value(0, MOD_DEPTH), 1.f);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(MatrixPanel, TogglesAndDepthDragsReachTheEngineAsGestures) {
    open();
    click(cell(4, ON_COL));
    EXPECT_EQ(value(4, MOD_ON), 1.f);
    const Point d = cell(4, DEPTH);
    editor_->handle(down(d.x, d.y, t_ += 30.0));
    for (int i = 1; i <= 5; ++i) editor_->handle(move(d.x + 10.f * static_cast<float>(i), d.y, t_ += 16.0));
    editor_->tick(t_ += 16.0);
    editor_->handle(up(d.x + 50.f, d.y, t_ += 16.0));
    const auto sent = drain();
    // One change from the On switch and one from each of the five moves. Neither the tick nor the
    // release adds another.
    EXPECT_EQ(changes(sent), 6u);
    EXPECT_TRUE(wrapped_in_gestures(sent));
    const float depth = value(4, MOD_DEPTH);
    // The drag covers 50 pixels, and 300 pixels span the whole normalized range, so depth moves by
    // 50 / 300, about 0.167. The position of depth 0 is subtracted because the drag starts there
    // and it need not be the low end of the range.
    EXPECT_NEAR(PARAMS[mod_param(4, MOD_DEPTH)].normalize(depth) - PARAMS[mod_param(4, MOD_DEPTH)].normalize(0.f),
                50.f / 300.f, 1e-4f);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));

    tapestrel::Modifiers command;
    command.command = command.control = true;
    // A click on the depth cell with these modifiers returns it to its default instead of starting
    // from the dragged value.
    click(cell(4, DEPTH), command);
    EXPECT_EQ(value(4, MOD_DEPTH), PARAMS[mod_param(4, MOD_DEPTH)].default_value);
}

TEST_F(MatrixPanel, EscapeDuringADepthDragClosesThePanelAndEndsTheGesture) {
    open();
    const Point d = cell(5, DEPTH);
    editor_->handle(down(d.x, d.y, t_ += 30.0));
    editor_->handle(move(d.x + 30.f, d.y, t_ += 16.0));
    // No release is ever sent, so Escape alone has to end the drag's gesture as well as close the
    // panel. A gesture left open would fail the checks below.
    key(tapestrel::Key::ESCAPE);
    EXPECT_EQ(editor_->view().panel_count(), 0u);
    EXPECT_FALSE(state().model().any_gesture_open());
    EXPECT_TRUE(wrapped_in_gestures(drain()));
    EXPECT_TRUE(editor_->undo()) << "undo works again";
}

TEST_F(MatrixPanel, EscapeClosesOnlyTheTopPanel) {
    open();
    click(cell(0, CURVE));
    ASSERT_EQ(editor_->view().panel_count(), 2u);
    key(tapestrel::Key::ESCAPE);
    EXPECT_EQ(editor_->view().panel_count(), 1u);
    key(tapestrel::Key::ESCAPE);
    EXPECT_EQ(editor_->view().panel_count(), 0u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(MatrixPanel, APressOutsideClosesItAndNeverReachesTheControlsBelow) {
    open();
    // Both values are read before any click, so the comparisons hold whatever the toggles'
    // defaults are.
    const float vibrato = state().model().value(P::VIBRATO);
    const float stop = state().model().value(P::STOP);
    // The vibrato toggle lies under the panel's header: the press is the panel's.
    click(centre_of("vibrato"));
    EXPECT_EQ(editor_->view().panel_count(), 1u);
    EXPECT_EQ(state().model().value(P::VIBRATO), vibrato);
    // The stop toggle is outside: the press closes the panel and goes no further.
    click(centre_of("stop"));
    EXPECT_EQ(editor_->view().panel_count(), 0u);
    EXPECT_EQ(state().model().value(P::STOP), stop);
    // Covers both presses: neither may send the engine a value or even an empty gesture.
    EXPECT_TRUE(drain().empty());
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

}  // namespace
}  // namespace bramlet
