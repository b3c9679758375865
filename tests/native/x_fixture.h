// What the window tests share: one private X server per test binary (started before the first
// test; without shared memory when the binary is built with BRAMLET_TEST_NO_SHM), a test
// connection that makes parent windows, fakes input through XTest and reads pixels back, and a
// fake editor view that records what the window hands it.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/window_view.h"
#include "support/xvfb.h"

namespace bramlet_test {

using namespace tapestrel;

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef BRAMLET_TEST_NO_SHM
        server_ = std::make_unique<Xvfb>(std::vector<std::string>{"-extension", "MIT-SHM"});
#else
        server_ = std::make_unique<Xvfb>();
#endif
        ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    }
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<Xvfb> server_;
};

inline const auto* const X_SERVER = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

/// 0x00RRGGBB words of a window's pixels, rows top to bottom.
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> words;
    uint32_t at(uint32_t x, uint32_t y) const { return words[static_cast<size_t>(y) * width + x]; }
};

/// The frame's pixels as the window should show them.
inline Pixels pixels_of(const Surface& s) {
    Pixels p{static_cast<uint32_t>(s.width()), static_cast<uint32_t>(s.height()), {}};
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x) p.words.push_back(s.pixel(x, y) & 0xffffffu);
    return p;
}

/// Two pictures of one size hold the same pixels; otherwise how many differ and the first.
inline ::testing::AssertionResult same_picture(const Pixels& shown, const Pixels& expected) {
    if (shown.width != expected.width || shown.height != expected.height)
        return ::testing::AssertionFailure() << "shown " << shown.width << "x" << shown.height << ", expected "
                                             << expected.width << "x" << expected.height;
    size_t count = 0, first = 0;
    for (size_t i = 0; i < shown.words.size(); ++i)
        if (shown.words[i] != expected.words[i] && count++ == 0) first = i;
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ; first at (" << first % shown.width << ", "
                                         << first / shown.width << "): shown " << std::hex << shown.words[first]
                                         << ", expected " << expected.words[first];
}

class XTestConnection : public ::testing::Test {
protected:
    XTestConnection() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~XTestConnection() override {
        for (xcb_window_t w : parents_) xcb_destroy_window(connection_, w);
        xcb_disconnect(connection_);
    }
    void SetUp() override { ASSERT_FALSE(xcb_connection_has_error(connection_)) << "no X connection"; }

    /// A mapped top-level window at (x, y) of w x h, painted `background`.
    xcb_window_t make_parent(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t background = 0x0000ff) {
        const xcb_window_t id = xcb_generate_id(connection_);
        const uint32_t values[] = {background};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection_, id);
        parents_.push_back(id);
        sync();
        return id;
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(connection_, w);
        std::erase(parents_, w);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    Pixels screenshot(xcb_window_t w, uint32_t width, uint32_t height) {
        Pixels p{width, height, {}};
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            nullptr);
        if (!reply) {
            ADD_FAILURE() << "the window's pixels cannot be read";
            return p;
        }
        const auto n = static_cast<size_t>(xcb_get_image_data_length(reply)) / 4;
        p.words.resize(n);
        std::memcpy(p.words.data(), xcb_get_image_data(reply), n * 4);
        for (uint32_t& word : p.words) word &= 0xffffffu;
        std::free(reply);
        return p;
    }
    std::pair<uint32_t, uint32_t> geometry(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr);
        if (!g) return {0, 0};
        const std::pair<uint32_t, uint32_t> size{g->width, g->height};
        std::free(g);
        return size;
    }
    xcb_window_t focus() {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t w = r ? r->focus : 0;
        std::free(r);
        return w;
    }

    // Fake input through XTest; each call waits until the server has handled it.
    void pointer_to(int16_t root_x, int16_t root_y) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, root_x, root_y, 0);
        sync();
    }
    void button(uint8_t number, bool press) {
        xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    void click(uint8_t number) {
        button(number, true);
        button(number, false);
    }
    void key(uint32_t keysym, bool press) {
        const uint8_t code = keycode(keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << std::hex << keysym;
        xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    void tap(uint32_t keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    /// The first key code whose first column gives `keysym`.
    uint8_t keycode(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const uint8_t first = setup->min_keycode;
        const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
        if (!map) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        uint8_t found = 0;
        for (int i = 0; i < count && !found; ++i)
            if (syms[i * map->keysyms_per_keycode] == keysym) found = static_cast<uint8_t>(first + i);
        std::free(map);
        return found;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> parents_;
};

/// Answers a selection request as the selection's owner: `text` of `type` in the requestor's
/// property, then the notification.
inline void answer_with_text(xcb_connection_t* owner, const xcb_selection_request_event_t& r, xcb_atom_t type,
                             const std::string& text) {
    xcb_change_property(owner, XCB_PROP_MODE_REPLACE, r.requestor, r.property, type, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = r.property;
    xcb_send_event(owner, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(owner);
}

/// What a fake view saw, kept apart from the view so that it outlives the window.
struct ViewLog {
    std::vector<RawInput> events;
    std::vector<double> ticks;
    std::vector<float> scales;
    int cancels = 0;
    std::vector<std::optional<std::string>> badges;
    // What the view does:
    bool takes_text = false;
    Cursor cursor = Cursor::Arrow;
    /// The ARGB word every render paints over the whole frame.
    uint32_t colour = 0xff336699u;
    /// The rectangles renders report after the first one at a scale (which reports the frame).
    std::vector<IRect> reported;
    /// Runs inside every `handle`, as a view that calls back into its owner would.
    std::function<void()> during_handle;
    /// Whether the window installed its file dialogs.
    bool preset_io_installed = false;
    /// The view's size in layout units.
    std::pair<float, float> logical{200.f, 100.f};
};

/// A view (of 200 x 100 logical units unless its log says otherwise) that paints one colour and
/// records every call.
class FakeView final : public WindowView {
public:
    explicit FakeView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {}

    std::pair<float, float> logical_size() const noexcept override { return log_->logical; }
    void set_scale(float scale) override {
        scale_ = scale;
        fresh_ = true;
        log_->scales.push_back(scale);
    }
    std::pair<uint32_t, uint32_t> frame_size() const noexcept override {
        return {static_cast<uint32_t>(std::lround(log_->logical.first * scale_)),
                static_cast<uint32_t>(std::lround(log_->logical.second * scale_))};
    }
    void handle(const RawInput& event) override {
        log_->events.push_back(event);
        if (log_->during_handle) log_->during_handle();
    }
    void tick(double now_ms) override { log_->ticks.push_back(now_ms); }
    std::span<const IRect> render(Surface& target) override {
        for (int32_t y = 0; y < target.height(); ++y)
            for (int32_t x = 0; x < target.width(); ++x)
                std::memcpy(target.data() + (static_cast<size_t>(y) * target.width() + x) * 4, &log_->colour, 4);
        target.mark_dirty();
        if (fresh_) {
            fresh_ = false;
            rects_.assign(1, IRect{0, 0, target.width(), target.height()});
        } else {
            rects_ = log_->reported;
        }
        return rects_;
    }
    Cursor cursor() const override { return log_->cursor; }
    bool takes_text() const override { return log_->takes_text; }
    void cancel() override { ++log_->cancels; }
    void set_badge(std::optional<std::string> text) override { log_->badges.push_back(std::move(text)); }
    void set_clipboard(std::unique_ptr<ClipboardSource>) override {}
    void set_preset_io(std::unique_ptr<PresetIo>) override { log_->preset_io_installed = true; }

private:
    std::shared_ptr<ViewLog> log_;
    float scale_ = 1.f;
    bool fresh_ = true;
    std::vector<IRect> rects_;
};

}  // namespace bramlet_test
