// The editor view over a small faceplate: the widgets it draws the controls with, damage from
// edits, the status message's life, the tooltip's dwell, panels taking input, and the pointer
// shape.
#include "editor/editor_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/live_widgets.h"
#include "editor/preset_field.h"
#include "small_faceplate.h"
#include "support/case_name.h"

namespace tapestrel {
namespace {

using namespace tapestrel::testing;

// The last argument of these helpers is the event's time in milliseconds, on the same clock as
// tick(). A move at 0 therefore starts a dwell that tick(500.0) completes.
RawInput down(float x, float y, double t) { return {raw::PointerDown{{}, {x, y}, PointerButton::primary()}, t}; }
RawInput up(float x, float y, double t) { return {raw::PointerUp{{}, {x, y}, PointerButton::primary()}, t}; }
RawInput move(float x, float y, double t) { return {raw::PointerMove{{}, {x, y}}, t}; }
RawInput wheel(float x, float y, float lines, double t) { return {raw::Wheel{{}, {x, y}, {0.f, lines}}, t}; }
RawInput key(Key k, double t) { return {raw::KeyChange{k, {}, true}, t}; }

/// A panel that records the input it gets and closes on a click in its bottom half.
struct RecordingPanel final : Panel {
    // The log is borrowed, and two panels may share one. input() writes to it directly, so it has
    // to be alive whenever the panel can receive input.
    explicit RecordingPanel(Rect r, std::vector<std::string>* log) : r_(r), log_(log) {}
    Rect rect() const override { return r_; }
    void draw(Surface& dst, const Transform& t, const EditorReader&) override {
        fill_rect(dst, r_, Paint::solid(ColorF{0.2f, 0.3f, 0.4f, 1.f}), t);
    }
    // A shape that none of the small faceplate's expected pointer cases use, so a test can tell
    // that the answer came from the panel.
    Cursor cursor(float, float) const override { return Cursor::Text; }
    // Presses and wheels are logged before the reply is chosen; moves, releases and keys leave no
    // trace.
    Reply input(const RawInput& e, EditorAccess&) override {
        if (const auto* d = std::get_if<raw::PointerDown>(&e.kind)) {
            log_->push_back("down");
            // The middle line belongs to the closing half. For the rectangle {100, 100, 80, 60}
            // the split is at y = 130, so a press at y = 150 closes and one at y = 120 is merely
            // handled.
            if (d->position.y >= r_.y + r_.h / 2.f) return Reply::close();
            return Reply::handled();
        }
        // A wheel is logged but still answered as ignored, which lets a test check whether an
        // ignored event travels on to whatever lies below.
        if (std::holds_alternative<raw::Wheel>(e.kind)) log_->push_back("wheel");
        return Reply::ignored();
    }
    Rect r_;
    std::vector<std::string>* log_;
};

class View : public ::testing::Test {
protected:
    View() {
        auto link = std::make_unique<RecordingLink>();
        // The pointer is taken before the link is moved into the state, because `link` is null
        // afterwards. The tests use it to read what was sent.
        link_ = link.get();
        state_ = std::make_unique<EditorState>(SMALL_LAYOUT, SMALL_TABLE, small_bindings(), std::move(link));
        view_ = std::make_unique<EditorView>(
            *state_, std::make_unique<EmbeddedRaster>(pngs_, ColorF{0.1f, 0.1f, 0.1f, 1.f}));
        frame_ = *Surface::create(240, 200);
        // The first render uses up the initial damage, so what a later render() returns comes from
        // the test's own changes.
        view_->render(*state_, frame_);
    }
    // The body runs before any member is destroyed, so the view and the state are both alive for
    // close(). The members then go in reverse order of declaration: view_ before state_, and pngs_
    // last.
    ~View() override { view_->close(*state_); }

    void handle(const RawInput& e) { view_->handle(*state_, e); }
    void tick(double t) { view_->tick(*state_, t); }
    // Paints into the same frame_ each time, so pixels outside the returned rectangles stay as
    // earlier renders left them. The rectangles are copied into a vector to be compared, sorted
    // and kept.
    std::vector<IRect> render() {
        auto painted = view_->render(*state_, frame_);
        return {painted.begin(), painted.end()};
    }
    // The enum value is the index into the table, so the table's rows must stand in enum order.
    // Scale 1 matches the 240 x 200 frame.
    IRect device(SmallControl c) const { return SMALL_CONTROLS[c].rect.to_physical(1.f); }

    EmbeddedPngs pngs_{};
    RecordingLink* link_ = nullptr;
    std::unique_ptr<EditorState> state_;
    std::unique_ptr<EditorView> view_;
    Surface frame_;
};

/// A product's own widget for a control: a filled box that counts its updates and has news when
/// told to.
struct CountingWidget final : EditorWidget {
    CountingWidget(int* updates, bool* news) : updates_(updates), news_(news) {}
    bool update(const EditorReader&) override {
        ++*updates_;
        // The exchange clears the flag as it is read, so setting it once gives news in one update
        // and not in those that follow.
        return std::exchange(*news_, false);
    }
    using EditorWidget::draw;
    // Overriding one overload of draw would hide the base's others, which is why the
    // using-declaration stands above. The solid red is what the pixel check looks for.
    void draw(Surface& dst, const Rect& rect, const Transform& t) override {
        fill_rect(dst, rect, Paint::solid(ColorF{1.f, 0.f, 0.f, 1.f}), t);
    }
    int* updates_;
    bool* news_;
};

// The casts tell which widget class the view chose. The first half has no factory registered for
// any control; the second registers one and needs a new view to see it.
TEST_F(View, DrawsLiveControlsWithItsOwnWidgetsUnlessTheProductRegistersOne) {
    Compositor& comp = const_cast<Compositor&>(view_->compositor());
    for (const Control& c : SMALL_CONTROLS) EXPECT_EQ(state_->editor_widget_factory(c.id), nullptr) << c.name;
    const auto* out = dynamic_cast<LiveMeter*>(&comp.widget({OUT_METER}));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->control(), ControlId{OUT_METER});
    EXPECT_NE(dynamic_cast<LiveMeter*>(&comp.widget({OSC_METER})), nullptr);
    EXPECT_NE(dynamic_cast<LiveScope*>(&comp.widget({SCOPE_VIEW})), nullptr);
    EXPECT_NE(dynamic_cast<PresetField*>(&comp.widget({PRESET_FIELD})), nullptr);
    // A knob does not get a widget of the EditorWidget kind, so this cast has to give null.
    EXPECT_EQ(dynamic_cast<EditorWidget*>(&comp.widget({GAIN_KNOB})), nullptr);

    // The product's widget replaces the view's choice in the next view; it is updated when the
    // view is made and at every sync, and its news repaints only its control.
    int updates = 0;
    bool news = false;
    state_->set_editor_widget({OSC_METER},
                              [&](const EditorReader&) { return std::make_unique<CountingWidget>(&updates, &news); });
    // The new view is built before the assignment destroys the old one. Without this call the old
    // view would still be open on the state while its successor is made.
    view_->close(*state_);
    view_ = std::make_unique<EditorView>(
        *state_, std::make_unique<EmbeddedRaster>(pngs_, ColorF{0.1f, 0.1f, 0.1f, 1.f}));
    Compositor& next = const_cast<Compositor&>(view_->compositor());
    EXPECT_NE(dynamic_cast<CountingWidget*>(&next.widget({OSC_METER})), nullptr);
    EXPECT_NE(dynamic_cast<LiveMeter*>(&next.widget({OUT_METER})), nullptr);
    EXPECT_EQ(updates, 1);
    render();
    // Taken after the first render, so updates made up to then do not count. The check below asks
    // for more updates, not for an exact number.
    const int before = updates;
    news = true;
    tick(16.0);
    EXPECT_GT(updates, before);
    EXPECT_EQ(render(), (std::vector<IRect>{device(OSC_METER)}));
    EXPECT_EQ(frame_.rgba_at(112, 50), (Color{255, 0, 0, 255}));
}

TEST_F(View, AnEditOfAParameterOnTwoControlsRepaintsBothControlsOnceAndNothingElse) {
    EXPECT_TRUE(render().empty());  // nothing changed since the first frame
    state_->edit([](Edit& e) {
        e.begin(ATTACK);
        e.set(ATTACK, 3.f);
        e.end(ATTACK);
    });
    // The order in which render() reports rectangles is left open. Sorting by top edge lets the
    // expected lists be written from top to bottom.
    auto by_top = [](std::vector<IRect> r) {
        std::sort(r.begin(), r.end(), [](const IRect& a, const IRect& b) { return a.y < b.y; });
        return r;
    };
    // The first edit also marks the sound modified, which the preset field shows.
    EXPECT_EQ(by_top(render()), (std::vector<IRect>{device(ATTACK_KNOB), device(ATTACK_FADER), device(PRESET_FIELD)}));
    EXPECT_TRUE(render().empty());
    state_->edit([](Edit& e) {
        e.begin(ATTACK);
        e.set(ATTACK, 4.f);
        e.end(ATTACK);
    });
    EXPECT_EQ(by_top(render()), (std::vector<IRect>{device(ATTACK_KNOB), device(ATTACK_FADER)}));
}

// The clock starts at the tick that first sees the message, not at set_status(). That tick is
// 1016, so the message is due to go at 1016 + 1500 = 2516 and is still there at 2515.
TEST_F(View, AStatusMessageGoesAtTheFirstTickAtLeast1500MsAfterTheTickThatShowedIt) {
    tick(1000.0);
    state_->set_status("Saved “Pad”");
    tick(1016.0);
    EXPECT_EQ(view_->status(), "Saved “Pad”");
    tick(2515.0);
    EXPECT_EQ(view_->status(), "Saved “Pad”");
    EXPECT_EQ(state_->session().status, "Saved “Pad”");
    tick(2516.0);
    EXPECT_EQ(view_->status(), std::nullopt);
    // Expiry clears the session's message as well as the view's, so the two stay in step.
    EXPECT_EQ(state_->session().status, std::nullopt);
}

TEST_F(View, ATooltipAppearsAfterTheDwellFollowsTheValueAndGoesOnAPress) {
    const Rect fader = SMALL_CONTROLS[ATTACK_FADER].rect;
    const float x = fader.x + fader.w / 2.f, y = fader.y + 10.f;
    handle(move(x, y, 0.0));
    // Clears any damage the move caused, so the empty pending list after tick 499 speaks for the
    // waiting time alone.
    render();
    tick(499.0);
    EXPECT_EQ(view_->tooltip(), std::nullopt);
    EXPECT_TRUE(view_->compositor().pending().empty());
    tick(500.0);
    EXPECT_EQ(view_->tooltip(), "Attack  " + SMALL_TABLE[ATTACK].format(0.5f));
    EXPECT_EQ(view_->compositor().pending().size(), 1u);  // the tip's box
    state_->edit([](Edit& e) {
        e.begin(ATTACK);
        e.set(ATTACK, 2.25f);
        e.end(ATTACK);
    });
    // An open tooltip takes up the new value at the next tick, without a second dwell.
    tick(516.0);
    EXPECT_EQ(view_->tooltip(), "Attack  2.25 s");
    handle(down(x, y, 520.0));
    EXPECT_EQ(view_->tooltip(), std::nullopt);
}

TEST_F(View, APanelTakesInputAPressOutsideClosesItUnseenByTheControlsAndEscapeClosesOnlyTheTop) {
    std::vector<std::string> log;
    view_->open_panel(*state_, std::make_unique<RecordingPanel>(Rect{100, 100, 80, 60}, &log));
    view_->open_panel(*state_, std::make_unique<RecordingPanel>(Rect{110, 110, 40, 40}, &log));
    ASSERT_EQ(view_->panel_count(), 2u);

    handle(wheel(10.f, 10.f, 1.f, 0.0));  // outside the top panel: dropped
    // This point lies in both panels, and they share the log. A single entry shows that the top
    // panel got the wheel and that its ignored reply did not pass the event down.
    handle(wheel(120.f, 120.f, 1.f, 1.0));
    EXPECT_EQ(log, (std::vector<std::string>{"wheel"}));
    EXPECT_FLOAT_EQ(state_->model().value(ATTACK), 0.5f);

    handle(key(Key::ESCAPE, 2.0));
    EXPECT_EQ(view_->panel_count(), 1u);
    EXPECT_EQ(view_->top_panel_rect(), (Rect{100, 100, 80, 60}));

    // A press on the attack knob closes the panel; the knob does not see it.
    link_->sent.clear();
    // The press closes the panel, and the move and release that follow must not turn into a drag
    // of the knob: the value stays at 0.5 and nothing is sent.
    handle(down(20.f, 20.f, 3.0));
    handle(move(20.f, 80.f, 4.0));
    handle(up(20.f, 80.f, 5.0));
    EXPECT_EQ(view_->panel_count(), 0u);
    EXPECT_FLOAT_EQ(state_->model().value(ATTACK), 0.5f);
    EXPECT_TRUE(link_->sent.empty());
}

TEST_F(View, APanelsAnswerClosesItAndItsRectangleIsRepainted) {
    std::vector<std::string> log;
    view_->open_panel(*state_, std::make_unique<RecordingPanel>(Rect{100, 100, 80, 60}, &log));
    // Paints the open panel first, so the next render holds only the damage of closing it.
    render();
    handle(down(120.f, 150.f, 0.0));  // bottom half: the panel answers Close
    EXPECT_EQ(log, (std::vector<std::string>{"down"}));
    EXPECT_EQ(view_->panel_count(), 0u);
    const auto painted = render();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (Rect{100, 100, 80, 60}.to_physical(1.f)));
}

struct CursorCase {
    const char* why;
    float x, y;
    Cursor expected;
};

class PointerShape : public View, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(PointerShape, FollowsTheControlUnderThePointer) {
    handle(move(GetParam().x, GetParam().y, 0.0));
    EXPECT_EQ(view_->cursor(*state_), GetParam().expected);
}

// The last argument supplies the test names. GoogleTest needs them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    View, PointerShape,
    ::testing::Values(CursorCase{"knob", 20.f, 20.f, Cursor::VerticalArrows},
                      CursorCase{"fader", 10.f, 100.f, Cursor::VerticalArrows},
                      CursorCase{"preset_field", 70.f, 190.f, Cursor::PointingHand},
                      CursorCase{"level_action", 130.f, 70.f, Cursor::PointingHand},
                      CursorCase{"scope_is_not_interactive", 170.f, 25.f, Cursor::Arrow},
                      CursorCase{"empty_space", 230.f, 150.f, Cursor::Arrow}),
    test_support::case_name<CursorCase>);

TEST_F(View, DuringADragThePointerShapeIsTheDraggedControlsWhereverThePointerIs) {
    handle(move(20.f, 20.f, 0.0));
    handle(down(20.f, 20.f, 1.0));
    // This is the empty-space point of the pointer cases, which gives an arrow when no drag is on.
    // The vertical arrows can only come from the knob being dragged.
    handle(move(230.f, 150.f, 2.0));
    EXPECT_EQ(view_->cursor(*state_), Cursor::VerticalArrows);
    std::vector<std::string> log;
    handle(up(230.f, 150.f, 3.0));
    // The panel opens around the point of the release, (230, 150), so its shape applies without
    // another move.
    view_->open_panel(*state_, std::make_unique<RecordingPanel>(Rect{200, 100, 40, 80}, &log));
    EXPECT_EQ(view_->cursor(*state_), Cursor::Text);  // inside the panel: the panel's own
}

// One changed colour is enough to damage the full 240 x 200 frame, reported as a single rectangle.
TEST_F(View, ANewThemeRepaintsTheWholeFrame) {
    Theme t = Theme::defaults();
    t.text = Color{255, 0, 0, 255};
    state_->set_theme(t);
    const auto painted = render();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (IRect{0, 0, 240, 200}));
}

}  // namespace
}  // namespace tapestrel
