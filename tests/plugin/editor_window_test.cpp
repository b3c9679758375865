// The editor in a host's window, through the built module under a private X server: the test
// is the DAW (its own top-level window, "clap.gui" calls, a main loop with timers and
// descriptor callbacks) and the user (XTest pointer input), and reads the window back with
// GetImage.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/engine_event.h"
#include "bridge/engine_link.h"
#include "plugin/gui.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "product/faceplate/preview.h"
#include "product/params.h"
#include "support/module_test.h"
#include "support/xvfb.h"
#include "ui/raster.h"
#include "ui/widget.h"

namespace {

using namespace tapestrel::host;

// Null outside the run of the tests: XServerEnv sets it before the first test and clears it after
// the last, and the fixture's SetUp checks it.
bramlet_test::Xvfb* server = nullptr;

// GoogleTest calls SetUp once before the tests and TearDown once after them, so one X server
// serves the whole binary. Pointer position and held buttons therefore carry over from one test to
// the next.
class XServerEnv : public ::testing::Environment {
public:
    void SetUp() override { server = new bramlet_test::Xvfb(); }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const ENV = ::testing::AddGlobalTestEnvironment(new XServerEnv);

/// The DAW's side of the X server: a top-level window and the user's pointer.
class Desk {
public:
    // A null display name makes xcb read DISPLAY, so the X server must be running before a fixture
    // is constructed. On a failed connection the constructor returns with parent_ still 0, which
    // ok() reports.
    Desk() {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        parent_ = xcb_generate_id(conn_);
        const uint32_t values[] = {screen_->black_pixel};
        // The window sits at the screen's origin without a border, so a point in it has the same
        // coordinates on the screen, and the tests can pass faceplate positions straight to
        // move_to. At 1800 by 1000 it holds the largest editor whose pixels are read back, 1684 by
        // 896; GetImage refuses a rectangle that its parent or the screen would cut off.
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, parent_, screen_->root, 0, 0, 1800, 1000, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(conn_, parent_);
        // Xcb buffers requests. Without the flush the server might not know the window yet when
        // its id is handed to the plug-in.
        xcb_flush(conn_);
    }
    ~Desk() {
        // A test may have destroyed the window already. The request then fails in the server, and
        // the error stays unread in this connection's event queue.
        if (parent_ != 0) xcb_destroy_window(conn_, parent_);
        // Needed after a failed connect too, since xcb_connect returns an object even then.
        xcb_disconnect(conn_);
    }
    bool ok() const { return conn_ != nullptr && !xcb_connection_has_error(conn_) && parent_ != 0; }
    uint32_t parent() const { return parent_; }
    xcb_connection_t* conn() const { return conn_; }

    /// The child windows of the DAW's window.
    std::vector<xcb_window_t> children() const {
        std::vector<xcb_window_t> out;
        auto* reply = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, parent_), nullptr);
        // A failed query gives the same empty list as a window without children.
        if (reply == nullptr) return out;
        const xcb_window_t* c = xcb_query_tree_children(reply);
        // The ids lie inside the reply, so they are copied out before it is freed.
        out.assign(c, c + xcb_query_tree_children_length(reply));
        std::free(reply);
        return out;
    }
    std::pair<uint32_t, uint32_t> size_of(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        // A window that no longer exists gives {0, 0}, and pixels() then returns an empty list.
        if (g == nullptr) return {0, 0};
        const std::pair<uint32_t, uint32_t> s{g->width, g->height};
        std::free(g);
        return s;
    }
    bool viewable(xcb_window_t w) const {
        auto* a = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
        if (a == nullptr) return false;
        // Viewable means that the window and its ancestors are all mapped; a mapped child of an
        // unmapped parent does not count.
        const bool v = a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return v;
    }
    /// The window's pixels as 0xRRGGBB words, row by row.
    std::vector<uint32_t> pixels(xcb_window_t w) const {
        const auto [width, height] = size_of(w);
        std::vector<uint32_t> out;
        // In bands, so that no reply grows beyond what the server sends in one.
        for (uint32_t y = 0; y < height; y += 64) {
            // The last band takes what is left: a height of 672 makes ten bands of 64 rows and one
            // of 32.
            const uint32_t rows = std::min<uint32_t>(64, height - y);
            auto* img = xcb_get_image_reply(
                conn_,
                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<int16_t>(y),
                              static_cast<uint16_t>(width), static_cast<uint16_t>(rows), ~0u),
                nullptr);
            // One failed band drops the whole image, so same_words reports a difference in size
            // and not a half-filled picture.
            if (img == nullptr) return {};
            const auto* words = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
            // Reads one 32-bit word per pixel with no padding between rows, so a band holds width
            // * rows words. The mask drops the top byte, which carries no colour, as offline_frame
            // does on its side.
            for (uint32_t i = 0; i < width * rows; ++i) out.push_back(words[i] & 0xFFFFFFu);
            std::free(img);
        }
        return out;
    }
    void move_to(int x, int y) {
        // The coordinates are relative to the root window, not to the editor.
        xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        // After this the server has moved the pointer, but the plug-in reads the event when the
        // host's loop next runs. Hence the run_main calls after input in the tests.
        sync();
    }
    // Acts wherever the pointer is, so move_to comes first. Button 1 is the left one; X reports a
    // wheel notch up as a press and release of button 4.
    void button(uint8_t number, bool down) {
        xcb_test_fake_input(conn_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    /// Waits until the server has handled every request sent so far (the input included).
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t parent_ = 0;
};

/// The frame the product's editor draws offline at a zoom, as 0xRRGGBB words.
std::vector<uint32_t> offline_frame(float zoom, const std::string& badge) {
    const auto defaults = bramlet::default_values();
    const std::vector<float> values(defaults.begin(), defaults.end());
    // The editor gets one end of the bridge and the parameters' default values, so the frame
    // equals that of a fresh instance. The other end stays here unread.
    auto ends = tapestrel::bridge(values, bramlet::PARAM_COUNT, 4096);
    auto editor = bramlet::editor(std::make_unique<tapestrel::EditorEnd>(std::move(ends.editor)));
    editor->set_badge(badge);
    // The scale comes before frame_size because the size follows from it: 842 by 448 at zoom 1,
    // 1263 by 672 at 1.5.
    editor->set_scale(zoom);
    const auto [w, h] = editor->frame_size();
    auto frame = tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    editor->render(*frame);
    std::vector<uint32_t> out;
    // Rows outside and columns inside, the same order as Desk::pixels, because same_words compares
    // by index.
    for (int32_t y = 0; y < frame->height(); ++y)
        for (int32_t x = 0; x < frame->width(); ++x) out.push_back(frame->pixel(x, y) & 0xFFFFFFu);
    return out;
}

::testing::AssertionResult same_words(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                                      uint32_t width) {
    // Checked first, because the loop below indexes both lists by the length of one.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes differ: " << got.size() << " and " << want.size();
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && count++ == 0) first = i;
    if (count == 0) return ::testing::AssertionSuccess();
    // Turns the index back into a position: at width 842, index 2000 is x = 316, y = 2.
    return ::testing::AssertionFailure() << count << " pixels differ, the first at (" << first % width << ", "
                                         << first / width << "): " << std::hex << got[first] << " on screen, "
                                         << want[first] << " offline";
}

// Each test gets a fresh Desk, with its own connection and parent window, on the shared X server.
class EditorWindow : public test_support::ModuleTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so the tests may use the
        // desk without checking it again.
        ASSERT_TRUE(server != nullptr && server->ok()) << "Xvfb did not start";
        ASSERT_TRUE(desk.ok());
    }
    /// create, set_scale, set_size, set_parent and show, as a DAW opens an editor.
    const clap_plugin_gui_t* open(Plugin& p, uint32_t width = 842, uint32_t height = 448) {
        const auto* gui = p.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        EXPECT_NE(gui, nullptr);
        // A missing extension is the one case that returns null, which callers catch with
        // ASSERT_NE. A later step that fails is recorded, and the calls go on.
        if (gui == nullptr) return nullptr;
        // False asks for an embedded window, not a floating one, so set_parent must follow.
        EXPECT_TRUE(gui->create(p.clap(), "x11", false));
        EXPECT_TRUE(gui->set_scale(p.clap(), 1.0));
        // At scale 1 the size alone decides the zoom: the default 842 by 448 is zoom 1, and 1263
        // by 672 is 1.5.
        EXPECT_TRUE(gui->set_size(p.clap(), width, height));
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(p.clap(), &w, &h));
        clap_window_t window{};
        window.api = "x11";
        window.x11 = desk.parent();
        EXPECT_TRUE(gui->set_parent(p.clap(), &window));
        EXPECT_TRUE(gui->show(p.clap()));
        return gui;
    }
    xcb_window_t child() {
        const auto kids = desk.children();
        // The editor must have exactly one window directly under the DAW's. With none, 0 is
        // returned, which is no valid window id.
        EXPECT_EQ(kids.size(), 1u);
        return kids.empty() ? 0 : kids.front();
    }
    // The text must match what the module draws, or the pixel comparisons fail. It holds the
    // version that the descriptor reports, so both change together.
    std::string badge() const { return tapestrel::badge("0.1.7"); }

    Desk desk;
};

TEST_F(EditorWindow, ShowsTheOfflineFrameAtEachZoom) {
    auto p = make();
    const auto* gui = open(*p, 1263, 672);
    ASSERT_NE(gui, nullptr);
    host.run_main(p->clap(), 200);
    const xcb_window_t w = child();
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(desk.viewable(w));
    ASSERT_EQ(desk.size_of(w), std::make_pair(1263u, 672u));
    EXPECT_TRUE(same_words(desk.pixels(w), offline_frame(1.5f, badge()), 1263));

    // The resize must keep the same window: the id taken before it is used for the rest of the
    // test. 1684 by 896 is twice 842 by 448.
    ASSERT_TRUE(gui->set_size(p->clap(), 1684, 896));
    host.run_main(p->clap(), 200);
    ASSERT_EQ(desk.size_of(w), std::make_pair(1684u, 896u));
    EXPECT_TRUE(same_words(desk.pixels(w), offline_frame(2.f, badge()), 1684));

    EXPECT_TRUE(gui->hide(p->clap()));
    host.run_main(p->clap(), 50);
    EXPECT_FALSE(desk.viewable(w));
    EXPECT_TRUE(gui->show(p->clap()));
    host.run_main(p->clap(), 50);
    EXPECT_TRUE(desk.viewable(w));

    gui->destroy(p->clap());
    host.run_main(p->clap(), 50);
    EXPECT_TRUE(desk.children().empty());
    // Counted over the whole test: resizing, hiding and showing must not register a second timer
    // or descriptor, and destroy gives back the one of each.
    EXPECT_EQ(host.count("register_timer"), 1u);
    EXPECT_EQ(host.count("unregister_timer"), 1u);
    EXPECT_EQ(host.count("register_fd"), 1u);
    EXPECT_EQ(host.count("unregister_fd"), 1u);
}

TEST_F(EditorWindow, AHostScaleOutOfRangeIsRefusedAndTheEditorOpensAtTheLastGoodOne) {
    auto p = make();
    const auto* gui = p->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    const clap_plugin_t* c = p->clap();
    ASSERT_TRUE(gui->create(c, "x11", false));
    ASSERT_TRUE(gui->set_scale(c, 1.5));
    ASSERT_TRUE(gui->set_size(c, 1263, 672));  // zoom 1 at scale 1.5
    // 0.49 and 4.01 are near misses, while 1, 1.5 and 4 are accepted in this test. NaN needs its
    // own case because it compares false with both bounds, so a plain "too small or too large"
    // check would let it through.
    const double refused[] = {39.0, 1e9, 0.0, -1.0, std::nan(""), 0.49, 4.01, 24.0};
    for (double bad : refused) EXPECT_FALSE(gui->set_scale(c, bad)) << bad;
    clap_window_t window{};
    window.api = "x11";
    window.x11 = desk.parent();
    ASSERT_TRUE(gui->set_parent(c, &window));
    ASSERT_TRUE(gui->show(c));
    host.run_main(c, 150);
    const xcb_window_t w = child();
    ASSERT_NE(w, 0u);
    ASSERT_EQ(desk.size_of(w), std::make_pair(1263u, 672u));
    // A refused scale must leave 1.5 in force, so the frame is the offline one at 1.5, from zoom 1
    // times scale 1.5.
    EXPECT_TRUE(same_words(desk.pixels(w), offline_frame(1.5f, badge()), 1263));

    // While the editor is open too: nothing changes, and it keeps drawing.
    for (double bad : refused) EXPECT_FALSE(gui->set_scale(c, bad)) << bad;
    host.run_main(c, 50);
    EXPECT_EQ(desk.size_of(w), std::make_pair(1263u, 672u));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(c, &width, &height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1263u, 672u));

    // Scales in range still work: back to 1, then the largest, at the largest zoom step.
    ASSERT_TRUE(gui->set_scale(c, 1.0));
    host.run_main(c, 100);
    // No set_size was called: the zoom stays at 1 and the window follows the scale, from 1263 by
    // 672 down to 842 by 448.
    ASSERT_EQ(desk.size_of(w), std::make_pair(842u, 448u));
    EXPECT_TRUE(same_words(desk.pixels(w), offline_frame(1.f, badge()), 842));
    ASSERT_TRUE(gui->set_scale(c, 4.0));
    // Zoom 2 at scale 4 is eight times the base size: 842 * 8 = 6736 and 448 * 8 = 3584. That is
    // larger than the DAW's window, so the size is compared and the pixels are not.
    ASSERT_TRUE(gui->set_size(c, 6736, 3584));
    host.run_main(c, 50);
    EXPECT_EQ(desk.size_of(w), std::make_pair(6736u, 3584u));
    size_t warned = 0, others = 0;
    for (const HostCall& call : host.calls())
        if (call.what == "log") ++(call.a == CLAP_LOG_WARNING && call.text.starts_with("display scale ") ? warned : others);
    // The eight values are tried twice, before and after the window opens, which makes 16
    // warnings.
    EXPECT_EQ(warned, 2 * std::size(refused)) << "each refusal is in the host's log";
    EXPECT_EQ(others, 0u);
    gui->destroy(c);
    // The loop does not run after destroy here: the window is expected to be gone once the call
    // returns.
    EXPECT_TRUE(desk.children().empty());
}

/// The Attack fader's cap in window pixels at zoom 1.
std::pair<int, int> attack_cap() {
    const auto& attack = bramlet::PARAMS[bramlet::P::ATTACK];
    for (const auto& c : bramlet::LAYOUT.controls)
        if (c.name == "attack") {
            // The cap's place depends on the value, so this holds for an untouched parameter at
            // its default.
            const tapestrel::Rect cap =
                tapestrel::FaderGeometry::of(c.rect).cap_rect(attack.normalize(attack.default_value));
            return {static_cast<int>(cap.x + cap.w / 2.f), static_cast<int>(cap.y + cap.h / 2.f)};
        }
    // Does not stop the caller, which goes on with (0, 0).
    ADD_FAILURE() << "no attack fader";
    return {0, 0};
}

/// The parameter events for `id` that a main-thread flush hands the host, in order: 'b' begin,
/// 'v' value, 'e' end.
std::string flushed(Plugin& p, clap_id id) {
    EventList in;
    OutputEvents out;
    // Passes no input events, so what lands in `out` comes from the plug-in's own pending edits.
    p.flush(in, out);
    std::string seq;
    for (size_t i = 0; i < out.size(); ++i) {
        const clap_event_header_t* e = out.at(i);
        // The type is tested before the cast, because it decides which struct follows the header.
        // A drag reads as "bvvve", for example, and events of other parameters leave no letter.
        if (e->type == CLAP_EVENT_PARAM_VALUE && reinterpret_cast<const clap_event_param_value_t*>(e)->param_id == id)
            seq += 'v';
        if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN &&
            reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id == id)
            seq += 'b';
        if (e->type == CLAP_EVENT_PARAM_GESTURE_END &&
            reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id == id)
            seq += 'e';
    }
    return seq;
}

// The id the host sees, used with value() and flushed(). bramlet::P::ATTACK is the index into
// PARAMS, and the two must not be mixed.
constexpr clap_id ATTACK_ID = 14;

TEST_F(EditorWindow, DraggingTheAttackFaderIsOneGestureForTheHost) {
    auto p = make();
    ASSERT_NE(open(*p), nullptr);
    host.run_main(p->clap(), 100);
    const double before = p->value(ATTACK_ID);
    const auto [x, y] = attack_cap();
    desk.move_to(x, y);
    host.run_main(p->clap(), 40);
    desk.button(1, true);
    host.run_main(p->clap(), 40);
    // Moves up 8 pixels at a time to 40 in all, running the loop after each move so that the
    // plug-in sees a drag and not one jump.
    for (int k = 1; k <= 5; ++k) {
        desk.move_to(x, y - 8 * k);
        host.run_main(p->clap(), 20);
    }
    desk.button(1, false);
    host.run_main(p->clap(), 60);
    EXPECT_GE(host.count("request_flush"), 1u) << "an inactive plug-in asks the host to flush its edits";
    const std::string seq = flushed(*p, ATTACK_ID);
    // Keeps the substr below valid: with fewer than two letters, size() - 2 would wrap round to a
    // huge number.
    ASSERT_GE(seq.size(), 3u) << seq;
    EXPECT_EQ(seq.front(), 'b') << seq;
    EXPECT_EQ(seq.back(), 'e') << seq;
    // Nothing but values between the first and last letter, so no second begin or end. How many
    // values arrive is left open.
    EXPECT_EQ(seq.substr(1, seq.size() - 2), std::string(seq.size() - 2, 'v')) << seq;
    EXPECT_GT(p->value(ATTACK_ID), before);

}

/// The centre of a faceplate control at zoom 1, in the DAW window's (and the screen's) pixels.
std::pair<int, int> centre_of(std::string_view name) {
    for (const auto& c : bramlet::LAYOUT.controls)
        if (c.name == name) return {static_cast<int>(c.rect.x + c.rect.w / 2.f), static_cast<int>(c.rect.y + c.rect.h / 2.f)};
    ADD_FAILURE() << "no control " << name;
    return {0, 0};
}

TEST_F(EditorWindow, AHiddenEditMarksTheStateDirtyOnceAndAPresetStepOrBrowserLoadAsksForOneRescan) {
    auto p = make();
    ASSERT_NE(open(*p), nullptr);
    host.run_main(p->clap(), 100);
    // Drops the calls made while opening, so the counts below belong to the clicks.
    host.clear_calls();
    // A click at (x, y) of the DAW's window, with the host's loop running around it.
    auto click = [&](int x, int y) {
        desk.move_to(x, y);
        host.run_main(p->clap(), 40);
        desk.button(1, true);
        // No loop runs between press and release, so both are waiting when the plug-in next reads
        // its input.
        desk.button(1, false);
        host.run_main(p->clap(), 100);
    };

    // Fix is hidden from the host: only a dirty mark tells it the project changed.
    const clap_id fix = test_support::param_named(*p, "Fix");
    const double before = p->value(fix);
    const auto [fx, fy] = centre_of("fix");
    click(fx, fy);
    EXPECT_NE(p->value(fix), before) << "the click reached the toggle";
    EXPECT_EQ(host.count("mark_dirty"), 1u);
    EXPECT_EQ(host.count("rescan"), 0u);

    // The preset field's right arrow loads the next preset: one rescan, one dirty mark.
    host.clear_calls();
    const auto [px, py] = centre_of("program");
    for (const auto& c : bramlet::LAYOUT.controls)
        if (c.name == "program") click(static_cast<int>(c.rect.x + c.rect.w - 4), py);
    // The click lands 4 pixels inside the field's right edge, where the arrow is.
    EXPECT_EQ(host.count("rescan"), 1u);
    EXPECT_EQ(host.count("mark_dirty"), 1u);

    // A load from the preset browser (the field's middle opens it; a click on a preset loads
    // it): one rescan, one dirty mark.
    click(px, py);
    host.clear_calls();
    click(380, 157);  // the fourth preset of the first factory folder, as the browser lists it
    EXPECT_EQ(host.count("rescan"), 1u);
    EXPECT_EQ(host.count("mark_dirty"), 1u);
    OutStream state;
    ASSERT_TRUE(p->save(state));
    // The saved state holds the preset's name as plain text, which shows which preset the click
    // loaded. Reordering the factory presets or moving the browser's rows breaks this pair of
    // position and name.
    EXPECT_NE(std::string(state.bytes.begin(), state.bytes.end()).find("Feral Griddle"), std::string::npos);

    // Nothing else happening: nothing more is told.
    host.clear_calls();
    host.run_main(p->clap(), 100);
    EXPECT_EQ(host.count("rescan"), 0u);
    EXPECT_EQ(host.count("mark_dirty"), 0u);

    // The host's own load of a saved state tells it nothing, though the sound and name change.
    auto other = make();
    OutStream saved;
    ASSERT_TRUE(other->save(saved));
    InStream in(saved.bytes);
    host.clear_calls();
    ASSERT_TRUE(p->load(in));
    host.run_main(p->clap(), 100);
    EXPECT_EQ(host.count("rescan"), 0u);
    EXPECT_EQ(host.count("mark_dirty"), 0u);
}

/// The value one wheel notch at the Attack cap gives the product's editor offline, from the
/// defaults.
float offline_wheel_notch(float x, float y) {
    const auto defaults = bramlet::default_values();
    const std::vector<float> values(defaults.begin(), defaults.end());
    auto ends = tapestrel::bridge(values, bramlet::PARAM_COUNT, 4096);
    auto editor = bramlet::editor(std::make_unique<tapestrel::EditorEnd>(std::move(ends.editor)));
    // The pointer is put over the cap before the wheel turns, as the user's would be.
    editor->handle({tapestrel::raw::PointerMove{{}, {x, y}}, 0.0});
    editor->handle({tapestrel::raw::Wheel{{}, {x, y}, {0.f, 1.f}}, 10.0});
    editor->tick(20.0);
    // NaN stands for "no change arrived", since any ordinary number could be a real value. The
    // loop empties the queue and keeps the last value for Attack.
    float value = std::nanf("");
    while (auto e = ends.audio.take())
        if (e->kind == tapestrel::EngineEvent::Kind::ParamChanged && e->index.value == bramlet::P::ATTACK)
            value = e->value;
    return value;
}

TEST_F(EditorWindow, AWheelNotchMovesTheFaderOneStep) {
    auto p = make();
    ASSERT_NE(open(*p), nullptr);
    host.run_main(p->clap(), 100);
    const auto [x, y] = attack_cap();
    const float want = offline_wheel_notch(static_cast<float>(x), static_cast<float>(y));
    ASSERT_FALSE(std::isnan(want));
    // If the notch left the default unchanged, the comparison at the end would pass without
    // proving a move.
    ASSERT_NE(want, bramlet::PARAMS[bramlet::P::ATTACK].default_value);
    desk.move_to(x, y);
    host.run_main(p->clap(), 40);
    desk.button(4, true);  // one notch up
    desk.button(4, false);
    host.run_main(p->clap(), 60);
    EXPECT_EQ(flushed(*p, ATTACK_ID), "bve");
    // Exact equality is right here: widening a float to double loses nothing.
    EXPECT_EQ(p->value(ATTACK_ID), static_cast<double>(want));
}

TEST_F(EditorWindow, ClosingMidDragEndsTheGestureAndAsksForAFlush) {
    auto p = make();
    const auto* gui = open(*p);
    ASSERT_NE(gui, nullptr);
    host.run_main(p->clap(), 100);
    const auto [x, y] = attack_cap();
    desk.move_to(x, y);
    host.run_main(p->clap(), 40);
    desk.button(1, true);
    host.run_main(p->clap(), 40);
    desk.move_to(x, y - 30);
    host.run_main(p->clap(), 40);
    // Nothing flushed yet from the host's side: close the editor with the button still down.
    host.clear_calls();
    gui->destroy(p->clap());
    EXPECT_EQ(host.count("request_flush"), 1u);
    const std::string seq = flushed(*p, ATTACK_ID);
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.front(), 'b') << seq;
    // The button is still down, so this end comes from closing the editor and not from a release.
    EXPECT_EQ(seq.back(), 'e') << seq;
    // The X server outlives this test, and a button left down would spoil the next test's press.
    desk.button(1, false);
}

// The name says what the host lacks, so "timers" goes with timers = false. It also becomes the end
// of the test's name.
struct HostKind {
    const char* name;
    bool timers;
    bool fds;
};

class HostsWithout : public EditorWindow, public ::testing::WithParamInterface<HostKind> {};

TEST_P(HostsWithout, TheEditorStillRepaintsAndAnswersInput) {
    // Declared before the plug-in so that it outlives it. The extensions are switched off before
    // make, so the instance never meets the full host.
    Host limited;
    limited.ext.timer_support = GetParam().timers;
    limited.ext.posix_fd = GetParam().fds;
    auto p = make(limited);
    ASSERT_NE(open(*p), nullptr);
    limited.run_main(p->clap(), 150);
    const xcb_window_t w = child();
    ASSERT_NE(w, 0u);
    // The first frame must appear even when the host offers neither timers nor descriptor
    // callbacks.
    EXPECT_TRUE(same_words(desk.pixels(w), offline_frame(1.f, badge()), 842));
    const auto [x, y] = attack_cap();
    desk.move_to(x, y);
    limited.run_main(p->clap(), 40);
    desk.button(1, true);
    limited.run_main(p->clap(), 40);
    desk.move_to(x, y - 40);
    limited.run_main(p->clap(), 40);
    desk.button(1, false);
    limited.run_main(p->clap(), 80);
    const std::string seq = flushed(*p, ATTACK_ID);
    EXPECT_FALSE(seq.empty());
    // The frame follows: the cap moved, so the window no longer shows the default frame.
    EXPECT_FALSE(same_words(desk.pixels(w), offline_frame(1.f, badge()), 842));
    p->ext<clap_plugin_gui_t>(CLAP_EXT_GUI)->destroy(p->clap());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostsWithout,
                         ::testing::Values(HostKind{"timers", false, true}, HostKind{"fds", true, false},
                                           HostKind{"both", false, false}),
                         [](const auto& kind) { return std::string(kind.param.name); });

TEST_F(EditorWindow, OpeningAndClosingFiftyTimesLeavesNothingBehind) {
    auto p = make();
    const auto* gui = p->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(open(*p), nullptr);
        // Runs the loop just briefly, so the editor is closed again soon after it opens.
        host.run_main(p->clap(), 2);
        gui->destroy(p->clap());
    }
    EXPECT_TRUE(desk.children().empty());
    // The standard error and the host's log are both checked, as a message could go to either.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host.count("log"), 0u);
    EXPECT_TRUE(host.fds().empty());
    EXPECT_TRUE(host.timers().empty());
}

TEST_F(EditorWindow, ABadParentFailsAndTheHostGoesOn) {
    auto p = make();
    const auto* gui = p->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(p->clap(), "x11", false));
    // The first is an id that names no window. The second does not fit X's 32-bit ids: its low 32
    // bits are 0, so cutting it down would yield 0.
    for (uint64_t bad : {uint64_t{0x3fffff1}, uint64_t{1} << 40}) {
        clap_window_t window{};
        window.api = "x11";
        window.x11 = static_cast<clap_xwnd>(bad);
        // Cleared for each attempt, so the log line found below belongs to this parent and not to
        // the previous one.
        host.clear_calls();
        EXPECT_FALSE(gui->set_parent(p->clap(), &window)) << bad;
        const auto calls = host.calls();
        const bool logged = std::any_of(calls.begin(), calls.end(), [](const HostCall& c) {
            return c.what == "log" && c.a == CLAP_LOG_ERROR && c.text.starts_with("could not open the editor: ");
        });
        EXPECT_TRUE(logged) << "the reason goes to the host's log";
    }
    EXPECT_TRUE(desk.children().empty());
    // create succeeded even though set_parent did not, so it still needs its destroy before open()
    // calls create again.
    gui->destroy(p->clap());
    // The instance still works and opens its editor in a good window.
    ASSERT_NE(open(*p), nullptr);
    host.run_main(p->clap(), 50);
    EXPECT_EQ(desk.children().size(), 1u);
    gui->destroy(p->clap());
}

TEST_F(EditorWindow, AParentDestroyedBeforeTheEditorIsNoError) {
    auto p = make();
    Desk own;  // a window of its own that the "host" destroys first
    const auto* gui = p->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(p->clap(), "x11", false));
    clap_window_t window{};
    window.api = "x11";
    window.x11 = own.parent();
    ASSERT_TRUE(gui->set_parent(p->clap(), &window));
    host.run_main(p->clap(), 50);
    // The server destroys a window's children with it, so the editor's window vanishes while the
    // plug-in still holds its id.
    xcb_destroy_window(own.conn(), own.parent());
    xcb_flush(own.conn());
    testing::internal::CaptureStderr();
    // Lets the plug-in run into the loss before destroy is called, so both the loop and the
    // closing are covered by the captured output.
    host.run_main(p->clap(), 50);
    gui->destroy(p->clap());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host.count("log"), 0u);
}

}  // namespace
