// The editor window with a recording view: pointer, wheel, key and focus events from the X
// server (faked through XTest) reach the view in layout units with their buttons and
// modifiers; keys follow the view's wish for text; ticks are rate-limited; paints and zooms
// asked for from inside a view call wait for the next tick; bad parents fail cleanly; a parent
// the host destroyed first does no harm.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>
#include <limits>
#include <memory>

#include "native/embedded_window.h"
#include "tests/native/x_fixture.h"

namespace bramlet_test {
namespace {

// With the parent at root (10, 20), the root corner (0, 0) lies outside it, which is where tests
// park the pointer. Child pixel (30, 45) is root (40, 65), since the child sits at the parent's
// top left corner.
constexpr int16_t PARENT_X = 10, PARENT_Y = 20;
// Differs from the view's default colour 0x336699, so a screenshot can tell a window without its
// own pixels from a painted one.
constexpr uint32_t PARENT_BACKGROUND = 0x0000ff;

class WindowTest : public XTestConnection {
protected:
    void SetUp() override {
        XTestConnection::SetUp();
        parent_ = make_parent(PARENT_X, PARENT_Y, 800, 600, PARENT_BACKGROUND);
        pointer_to(0, 0);  // outside the parent
    }
    // The settings' clock is replaced, so time moves only when a test changes `now_ms_`. The clock
    // holds `this`: the window must close before the fixture goes. A failed open is only recorded
    // here and yields null, so callers assert the result before using it.
    std::unique_ptr<EmbeddedWindow> open(WindowSettings settings = {}) {
        settings.clock = [this] { return now_ms_; };
        std::string error;
        auto w = open_embedded(parent_, std::move(settings), std::make_unique<FakeView>(log_), error);
        EXPECT_TRUE(w) << error;
        return w;
    }
    /// Moves the pointer to (x, y) physical pixels of the child window.
    void pointer_at(int16_t x, int16_t y) { pointer_to(static_cast<int16_t>(PARENT_X + x), static_cast<int16_t>(PARENT_Y + y)); }
    /// Handles everything the server has sent the window so far.
    void deliver(EmbeddedWindow& w) {
        // Goes before `drain` so that input the server has already handled is there to be taken.
        w.sync();
        w.drain();
    }
    // The screenshot travels over the test's own connection, and X orders requests only within one
    // connection. Without the sync first, the picture could be taken before the window's last
    // paint.
    Pixels shown(EmbeddedWindow& w) {
        w.sync();
        return screenshot(w.window_id(), w.size().first, w.size().second);
    }
    // Drops the alpha byte, as `screenshot` does: 0xff336699 is compared as 0x336699.
    static Pixels filled(EmbeddedWindow& w, uint32_t argb) {
        return {w.size().first, w.size().second,
                std::vector<uint32_t>(static_cast<size_t>(w.size().first) * w.size().second, argb & 0xffffffu)};
    }
    /// The key changes the view saw, presses and releases.
    std::vector<raw::KeyChange> keys() const {
        std::vector<raw::KeyChange> out;
        for (const RawInput& e : log_->events)
            if (const auto* k = std::get_if<raw::KeyChange>(&e.kind)) out.push_back(*k);
        return out;
    }

    xcb_window_t parent_ = 0;
    double now_ms_ = 1000.0;
    // Shared with each view the fixture opens, so it can still be read after a window has closed,
    // and it gathers entries across several windows in one test.
    std::shared_ptr<ViewLog> log_ = std::make_shared<ViewLog>();
};

TEST_F(WindowTest, AnOpenedWindowGivesItsViewItsPresetFileDialogs) {
    // Checked before opening as well, so that the flag can only have been set by the opening.
    EXPECT_FALSE(log_->preset_io_installed);
    auto w = open();
    EXPECT_TRUE(log_->preset_io_installed);
}

TEST_F(WindowTest, APressDragAndReleaseArriveInLayoutUnitsWithTheirModifiers) {
    // A layout point is the physical one divided by zoom times display scale: 30 / (1.5 * 1.0) =
    // 20 and 125 / (2.0 * 1.25) = 50. The cases come out as whole numbers, so the points can be
    // compared exactly.
    struct Case {
        float zoom;
        double system_scale;
        int16_t x0, y0, x1, y1;  // physical pixels of two points
        Point p0, p1;            // the same in layout units
    };
    const Case cases[] = {
        {1.5f, 1.0, 30, 45, 60, 90, {20.f, 30.f}, {40.f, 60.f}},
        {1.0f, 2.0, 40, 20, 100, 60, {20.f, 10.f}, {50.f, 30.f}},
        {2.0f, 1.25, 50, 25, 125, 75, {20.f, 10.f}, {50.f, 30.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", display scale " << c.system_scale);
        log_->events.clear();
        WindowSettings settings;
        settings.zoom = c.zoom;
        settings.system_scale = c.system_scale;
        auto w = open(settings);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->size(), (std::pair<uint32_t, uint32_t>(std::lround(200 * c.zoom * c.system_scale),
                                                            std::lround(100 * c.zoom * c.system_scale))));
        ASSERT_FALSE(log_->scales.empty());
        // Scales are not cleared between rounds, so the last entry is the one this window set.
        EXPECT_FLOAT_EQ(log_->scales.back(), static_cast<float>(c.zoom * c.system_scale));
        // The pointer enters and those events are thrown away, so that the log below begins with
        // the press.
        pointer_at(c.x0, c.y0);
        deliver(*w);
        log_->events.clear();

        // An X button event carries the modifiers held just before it. Shift must therefore go
        // down before the press and come up after the release to be seen in all three events. The
        // view takes no text, so the shift key adds no event of its own.
        key(XKB_KEY_Shift_L, true);
        button(1, true);
        pointer_at(c.x1, c.y1);
        button(1, false);
        key(XKB_KEY_Shift_L, false);
        deliver(*w);
        const Modifiers shift{.shift = true};
        EXPECT_EQ(log_->events, (std::vector<RawInput>{
                                    {raw::PointerDown{shift, c.p0, PointerButton::primary()}, now_ms_},
                                    {raw::PointerMove{shift, c.p1}, now_ms_},
                                    {raw::PointerUp{shift, c.p1, PointerButton::primary()}, now_ms_},
                                }));
        // Takes the pointer away before the next round opens a window in the same place.
        pointer_to(0, 0);
    }
}

TEST_F(WindowTest, EachButtonAndWheelDirectionReachesTheViewAsItsOwnEvent) {
    auto w = open();
    ASSERT_TRUE(w);
    pointer_at(50, 40);
    deliver(*w);
    const Point at{50.f, 40.f};
    // X sends a wheel notch as a press and release of button 4 to 7, yet the expected list holds a
    // single Wheel: the release must add nothing. Buttons 8 and 9 arrive as `other(3)` and
    // `other(4)`.
    struct Case {
        uint8_t x_button;
        std::vector<RawKind> expected;
    };
    auto press = [&](PointerButton b) {
        return std::vector<RawKind>{raw::PointerDown{{}, at, b}, raw::PointerUp{{}, at, b}};
    };
    const Case cases[] = {
        {2, press(PointerButton::middle())},
        {3, press(PointerButton::secondary())},
        {8, press(PointerButton::other(3))},
        {9, press(PointerButton::other(4))},
        {4, {raw::Wheel{{}, at, {0.f, 1.f}}}},
        {5, {raw::Wheel{{}, at, {0.f, -1.f}}}},
        {6, {raw::Wheel{{}, at, {1.f, 0.f}}}},
        {7, {raw::Wheel{{}, at, {-1.f, 0.f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "button " << int(c.x_button));
        log_->events.clear();
        click(c.x_button);
        deliver(*w);
        // Only the kinds are compared; the times are left out.
        std::vector<RawKind> seen;
        for (const RawInput& e : log_->events) seen.push_back(e.kind);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(WindowTest, ControlAndAltAreSeenAsControlCommandAndAlt) {
    auto w = open();
    ASSERT_TRUE(w);
    pointer_at(20, 20);
    deliver(*w);
    log_->events.clear();
    key(XKB_KEY_Control_L, true);
    key(XKB_KEY_Alt_L, true);
    click(1);
    key(XKB_KEY_Alt_L, false);
    key(XKB_KEY_Control_L, false);
    deliver(*w);
    ASSERT_FALSE(log_->events.empty());
    // The press has to be the first event, so this also fails if Control or Alt reaches the view
    // as a key.
    const auto* down = std::get_if<raw::PointerDown>(&log_->events.front().kind);
    ASSERT_TRUE(down);
    // Holding Control sets both `control` and `command`.
    EXPECT_EQ(down->modifiers, (Modifiers{.shift = false, .alt = true, .control = true, .command = true}));
}

TEST_F(WindowTest, ThePointerLeavingIsALeave) {
    auto w = open();
    ASSERT_TRUE(w);
    pointer_at(20, 20);
    deliver(*w);
    log_->events.clear();
    // The child is 200 pixels wide and the parent 800, so x = 500 is past the one and within the
    // other.
    pointer_at(500, 20);  // inside the parent, outside the child
    deliver(*w);
    ASSERT_EQ(log_->events.size(), 1u);
    EXPECT_EQ(log_->events[0].kind, RawKind(raw::PointerLeave{}));
}

TEST_F(WindowTest, KeysReachTheViewOnlyWhileItTakesTextAndTheFocusGoesBackAfterwards) {
    auto w = open();
    ASSERT_TRUE(w);
    pointer_at(20, 20);
    deliver(*w);
    tap(XKB_KEY_a);
    deliver(*w);
    EXPECT_TRUE(keys().empty()) << "keys belong to the host while no text is wanted";

    // A click that opens a text field: the window takes the keyboard.
    log_->takes_text = true;
    // The flag is already set when the click is handled, as if the click itself had opened the
    // field.
    click(1);
    deliver(*w);
    EXPECT_EQ(focus(), w->window_id());
    pointer_at(500, 20);  // keys follow the focus, not the pointer
    deliver(*w);

    log_->events.clear();
    tap(XKB_KEY_a);
    key(XKB_KEY_Shift_L, true);
    tap(XKB_KEY_a);
    key(XKB_KEY_Shift_L, false);
    for (uint32_t sym : {XKB_KEY_Return, XKB_KEY_BackSpace, XKB_KEY_Left, XKB_KEY_Prior, XKB_KEY_Escape}) tap(sym);
    deliver(*w);
    const Modifiers shift{.shift = true};
    // Each tap gives a press and a release. Shift changes both the key and the modifiers: 'a'
    // becomes 'A' with `shift` set.
    EXPECT_EQ(keys(), (std::vector<raw::KeyChange>{
                          {Key{'a'}, {}, true},         {Key{'a'}, {}, false},
                          {Key{'A'}, shift, true},      {Key{'A'}, shift, false},
                          {Key::ENTER, {}, true},       {Key::ENTER, {}, false},
                          {Key::BACKSPACE, {}, true},   {Key::BACKSPACE, {}, false},
                          {Key::ARROW_LEFT, {}, true},  {Key::ARROW_LEFT, {}, false},
                          {Key::PAGE_UP, {}, true},     {Key::PAGE_UP, {}, false},
                          {Key::ESCAPE, {}, true},      {Key::ESCAPE, {}, false},
                      }))
        << "the shift key itself is dropped";

    // The text field closed: the host gets its keyboard back.
    log_->takes_text = false;
    // No event announces that the field closed, so the tick has to notice it. The step of 16 ms is
    // clear of the 8 ms tick limit.
    now_ms_ += 16.0;
    w->tick();
    w->sync();
    EXPECT_EQ(focus(), parent_);
}

TEST_F(WindowTest, LosingTheKeyboardFocusIsAFocusLost) {
    auto w = open();
    ASSERT_TRUE(w);
    log_->takes_text = true;
    pointer_at(20, 20);
    click(1);
    deliver(*w);
    ASSERT_EQ(focus(), w->window_id());
    log_->events.clear();
    // The test's connection moves the focus, as a host would. `XCB_INPUT_FOCUS_PARENT` only says
    // where the focus reverts if `parent_` stops being viewable; the target is `parent_` itself.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, parent_, XCB_CURRENT_TIME);
    sync();
    deliver(*w);
    // Exactly one event: the loss must not be reported twice or come with a key or pointer event.
    ASSERT_EQ(log_->events.size(), 1u);
    EXPECT_EQ(log_->events[0].kind, RawKind(raw::FocusLost{}));
}

TEST_F(WindowTest, DigitKeysPickTheZoomStepsOnlyWhenZoomKeysAreOn) {
    for (const bool zoom_keys : {true, false}) {
        SCOPED_TRACE(zoom_keys ? "zoom keys on" : "zoom keys off");
        WindowSettings settings;
        settings.zoom_keys = zoom_keys;
        auto w = open(settings);
        ASSERT_TRUE(w);
        pointer_at(20, 20);
        deliver(*w);
        tap(XKB_KEY_5);
        deliver(*w);
        // Key 5 picks zoom 2, which turns 200 x 100 into 400 x 200; key 1 below picks 0.75. With
        // zoom keys off both leave the zoom at 1.
        EXPECT_EQ(w->zoom(), zoom_keys ? 2.f : 1.f);
        using Size = std::pair<uint32_t, uint32_t>;
        EXPECT_EQ(w->size(), (zoom_keys ? Size{400, 200} : Size{200, 100}));
        tap(XKB_KEY_1);
        deliver(*w);
        EXPECT_EQ(w->zoom(), zoom_keys ? 0.75f : 1.f);
        // The digits stay hidden from the view in both rounds, because it takes no text.
        EXPECT_TRUE(keys().empty());
        pointer_to(0, 0);
    }
}

TEST_F(WindowTest, TicksCloserThanEightMillisecondsTickTheViewOnce) {
    auto w = open();
    ASSERT_TRUE(w);
    now_ms_ = 100.0;
    w->tick();
    now_ms_ = 103.0;
    w->tick();
    w->drain();
    EXPECT_EQ(log_->ticks, (std::vector<double>{100.0}));
    // Exactly 8 ms after the last tick the view got is enough. The dropped tick at 103 does not
    // restart the wait, or 108 would come only 5 ms after it and be dropped too.
    now_ms_ = 108.0;
    w->tick();
    EXPECT_EQ(log_->ticks, (std::vector<double>{100.0, 108.0}));
}

TEST_F(WindowTest, APaintAskedForInsideAViewCallIsPresentedWholeAtTheNextTick) {
    auto w = open();
    ASSERT_TRUE(w);
    // The fake view reports the whole frame on its first render at a scale, so this tick fills the
    // window. Later renders report `reported`, which is empty here.
    w->tick();
    const uint32_t first = log_->colour;
    EXPECT_TRUE(same_picture(shown(*w), filled(*w, first)));

    // From now on the view paints a new colour but reports no rectangles, and it calls back
    // into the window while it handles an event, as a host timer firing inside it would.
    log_->colour = 0xff20c040u;
    const size_t ticks = log_->ticks.size();
    // Runs inside the view's `handle`, so this tick enters the window while it is already in a
    // view call.
    log_->during_handle = [&] { w->tick(); };
    pointer_at(20, 20);
    deliver(*w);
    log_->during_handle = nullptr;
    EXPECT_EQ(log_->ticks.size(), ticks) << "the re-entering tick does nothing";
    EXPECT_TRUE(same_picture(shown(*w), filled(*w, first))) << "nothing reported, nothing presented";

    now_ms_ += 16.0;
    w->tick();
    // The view still reports no rectangles, so the new colour can show only if the delayed paint
    // presents the whole frame.
    EXPECT_TRUE(same_picture(shown(*w), filled(*w, log_->colour)));
}

TEST_F(WindowTest, AZoomAskedForInsideAViewCallWaitsForTheNextTick) {
    auto w = open();
    ASSERT_TRUE(w);
    // The hook holds `w` by reference and runs on every event, so it is cleared once the events
    // are delivered.
    log_->during_handle = [&] { w->set_zoom(2.f); };
    pointer_at(20, 20);
    deliver(*w);
    log_->during_handle = nullptr;
    EXPECT_EQ(w->zoom(), 1.f);
    EXPECT_EQ(log_->scales.back(), 1.f);
    // The clock need not move: this is the first tick of the test, so the rate limit has nothing
    // to measure from.
    w->tick();
    EXPECT_EQ(w->zoom(), 2.f);
    EXPECT_EQ(log_->scales.back(), 2.f);
    // Asks the server, so the real window must have been resized, not just the stored size.
    EXPECT_EQ(geometry(w->window_id()), (std::pair<uint32_t, uint32_t>{400, 200}));
}

TEST_F(WindowTest, AnExposedWindowShowsTheLastFrameAgain) {
    auto w = open();
    ASSERT_TRUE(w);
    w->tick();
    w->hide();
    w->show();
    // `shown` syncs but does not drain, so the exposure is still unhandled and the parent's colour
    // stands where the child is.
    EXPECT_TRUE(same_picture(shown(*w), filled(*w, PARENT_BACKGROUND))) << "the server kept no pixels";
    w->sync();
    // The clock has not moved since the first tick and the view reports no rectangles, so the
    // frame must return because of the exposure alone.
    w->tick();
    EXPECT_TRUE(same_picture(shown(*w), filled(*w, log_->colour)));
}

TEST_F(WindowTest, AnUnusableParentFailsWithTheReason) {
    // The second id would become 0 if cut to 32 bits, so its own message shows that the range is
    // checked before narrowing. The third fits 32 bits but names no window.
    struct Case {
        uint64_t parent;
        const char* error;
    };
    const Case cases[] = {
        {0, "Invalid parent window handle: the window id is 0"},
        {uint64_t{1} << 32, "Invalid parent window handle: 0x100000000 does not fit 32 bits"},
        {0x3fffff1, "Invalid parent window handle: no window 0x3fffff1 on the X server"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(open_embedded(c.parent, {}, std::make_unique<FakeView>(log_), error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(WindowTest, AWindowTooLargeForX11OrMemoryDoesNotOpen) {
    // The side limit stops 200 * 164 = 32800. The memory limit stops 11600 * 5800 * 4 =
    // 269,120,000 bytes, as 256 MiB is 268,435,456. The last two cases have sides beyond any
    // 32-bit integer, and 1e300 does not even fit a float.
    struct Case {
        float zoom;
        double system_scale;
        const char* error;
    };
    const Case cases[] = {
        {1.f, 164.0,
         "the editor would be 32800 x 16400 pixels at zoom 1 and display scale 164, more than a window can be "
         "(at most 32767 pixels a side and 256 MiB)"},
        {2.f, 29.0,  // 11600 x 5800: under the side limit, 269 MB
         "the editor would be 11600 x 5800 pixels at zoom 2 and display scale 29, more than a window can be "
         "(at most 32767 pixels a side and 256 MiB)"},
        {0.75f, 1e9, nullptr},
        {2.f, 1e300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", display scale " << c.system_scale);
        WindowSettings settings;
        settings.zoom = c.zoom;
        settings.system_scale = c.system_scale;
        std::string error;
        EXPECT_EQ(open_embedded(parent_, settings, std::make_unique<FakeView>(log_), error), nullptr);
        // A null `error` marks sizes whose printed digits are not pinned down; only the start of
        // the message is compared.
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(error.rfind("the editor would be ", 0), 0u) << error;
    }
    EXPECT_TRUE(log_->scales.empty()) << "no view was scaled, no frame made";
    // The reply is allocated by xcb and freed by the caller. No children means the refused
    // openings left no window behind.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent_), nullptr);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->children_len, 0);
    std::free(tree);
}

TEST_F(WindowTest, AZoomOrScaleTheWindowCannotTakeIsRefusedAndChangesNothing) {
    log_->logical = {20000.f, 10.f};  // a strip: zoom 2 would be wider than X11 allows
    auto w = open();
    ASSERT_TRUE(w);
    w->tick();
    // Compares the window's own size with the server's, then zoom and scale. The scales must hold
    // the single entry from opening, so a refused call may not scale the view even briefly and set
    // it back.
    const auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(w->size(), (std::pair<uint32_t, uint32_t>{20000, 10}));
        EXPECT_EQ(geometry(w->window_id()), (std::pair<uint32_t, uint32_t>{20000, 10}));
        EXPECT_EQ(w->zoom(), 1.f);
        EXPECT_EQ(log_->scales, std::vector<float>{1.f}) << "the view kept its scale";
    };
    EXPECT_FALSE(w->set_zoom(2.f));
    unchanged("zoom 2");
    // 1.7 would make the strip 34000 pixels wide, over the limit of 32767. Zero, negative, NaN and
    // infinite scales give no usable size at all.
    for (double bad : {1.7, 1e9, 0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(w->set_system_scale(bad)) << bad;
    unchanged("the scales");
    // Asked for from inside a view call the answer is the same, and nothing waits for the tick.
    bool zoom_taken = true, scale_taken = true;
    // The flags start as true, so the checks fail if the hook never runs.
    log_->during_handle = [&] {
        zoom_taken = w->set_zoom(2.f);
        scale_taken = w->set_system_scale(1.7);
    };
    pointer_at(5, 5);
    deliver(*w);
    log_->during_handle = nullptr;
    EXPECT_FALSE(zoom_taken);
    EXPECT_FALSE(scale_taken);
    // Moves past the tick limit, so that a wrongly stored request would be carried out and seen.
    now_ms_ += 16.0;
    w->tick();
    unchanged("inside a view call");

    // 20000 * 1.5 = 30000 still fits, which shows that the earlier refusals did not block later
    // changes.
    EXPECT_TRUE(w->set_system_scale(1.5));
    EXPECT_EQ(geometry(w->window_id()), (std::pair<uint32_t, uint32_t>{30000, 15}));
    // No tick is needed before reading the pixels: outside a view call the new scale is applied
    // and painted at once.
    w->sync();
    // The part inside the parent (the rest is off the screen and cannot be read back).
    EXPECT_TRUE(same_picture(screenshot(w->window_id(), 100, 15),
                             Pixels{100, 15, std::vector<uint32_t>(1500, log_->colour & 0xffffffu)}));
}

TEST_F(WindowTest, AParentDestroyedBeforeTheWindowClosesDoesNoHarm) {
    ::testing::internal::CaptureStderr();
    {
        // Lives in an inner block so that closing, too, happens before the captured output and the
        // cancels are checked.
        auto w = open();
        ASSERT_TRUE(w);
        w->tick();
        // The server destroys the child along with its parent, so every later call works on a
        // window that no longer exists.
        destroy(parent_);
        now_ms_ += 16.0;
        w->tick();
        w->set_zoom(2.f);
        w->hide();
        w->show();
        w->sync();
        w->drain();
    }
    // Empty output means that no X error was printed, neither by these calls nor on closing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log_->cancels, 1) << "closing ends the view's gestures";
}

TEST_F(WindowTest, OpeningAndClosingAgainLeavesTheParentEmpty) {
    for (int i = 0; i < 50; ++i) {
        auto w = open();
        ASSERT_TRUE(w) << "round " << i;
        w->tick();
        w.reset();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent_), nullptr);
        ASSERT_TRUE(tree);
        // Copied out so that the reply is freed before the assertion, which returns from the test
        // when it fails.
        const int children = tree->children_len;
        std::free(tree);
        ASSERT_EQ(children, 0) << "round " << i;
    }
    // One cancel for each window closed, just as in the case of a destroyed parent.
    EXPECT_EQ(log_->cancels, 50);
}

}  // namespace
}  // namespace bramlet_test
