// Two clients of one private X server for the selection tests: `app` owns a top window and the
// target window inside it (at (130, 70) on the root), `peer` plays the other program (a drag
// source or a clipboard owner) with a window of its own. `pump` serves both until a condition
// holds or five seconds pass.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/xvfb.h"

namespace tapestrel::x11::testing {

inline constexpr int16_t TOP_X = 100, TOP_Y = 50, TARGET_X = 30, TARGET_Y = 20;

/// What a selection owner writes for one request: the property's type and bytes, or a refusal.
struct Answer {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
};

class XSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new bramlet_test::Xvfb(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
        app = xcb_connect(nullptr, nullptr);
        peer = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(app));
        ASSERT_FALSE(xcb_connection_has_error(peer));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(app)).data;
        top = create_window(app, screen->root, TOP_X, TOP_Y, 400, 300);
        target = create_window(app, top, TARGET_X, TARGET_Y, 200, 100);
        peer_window = create_window(peer, screen->root, 0, 0, 10, 10);
        sync(app);
        sync(peer);
    }
    void TearDown() override {
        if (peer) xcb_disconnect(peer);
        if (app) xcb_disconnect(app);
    }

    static xcb_window_t create_window(xcb_connection_t* c, xcb_window_t parent, int16_t x, int16_t y, uint16_t w,
                                      uint16_t h) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }

    /// A round trip: every request sent before it has been processed.
    static void sync(xcb_connection_t* c) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    static xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    /// The type of `property` on `window` (XCB_ATOM_NONE when it does not exist).
    xcb_atom_t property_type(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            peer, xcb_get_property(peer, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const xcb_atom_t type = reply ? reply->type : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return type;
    }

    /// Writes `answer` (or a refusal) into the requestor's property and tells it so.
    void answer_request(const xcb_selection_request_event_t& request, const std::optional<Answer>& answer) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_ATOM_NONE;
        if (answer) {
            xcb_change_property(peer, XCB_PROP_MODE_REPLACE, request.requestor, request.property, answer->type, 8,
                                static_cast<uint32_t>(answer->bytes.size()), answer->bytes.data());
            notify.property = request.property;
        }
        xcb_send_event(peer, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(peer);
    }

    /// Sends a 32-bit client message of `type` to `window` from the peer.
    void send_message(xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
        xcb_send_event(peer, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(peer);
    }

    using Handler = std::function<void(const xcb_generic_event_t&)>;

    /// Hands each event of `app` and `peer` to its handler until `done` holds; false after 5 s.
    bool pump(const Handler& on_app, const Handler& on_peer, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            bool any = false;
            for (auto [c, handler] : {std::pair{app, &on_app}, std::pair{peer, &on_peer}}) {
                xcb_flush(c);
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                    any = true;
                    (*handler)(*event);
                    std::free(event);
                }
            }
            if (any) continue;
            pollfd fds[2] = {{xcb_get_file_descriptor(app), POLLIN, 0}, {xcb_get_file_descriptor(peer), POLLIN, 0}};
            poll(fds, 2, 20);
        }
        return true;
    }

    /// Serves both clients until neither gets anything more (a negative check then holds).
    void settle(const Handler& on_app, const Handler& on_peer) {
        for (bool any = true; any;) {
            sync(app);
            sync(peer);
            sync(app);
            any = false;
            for (auto [c, handler] : {std::pair{app, &on_app}, std::pair{peer, &on_peer}}) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                    any = true;
                    (*handler)(*event);
                    std::free(event);
                }
            }
        }
    }

    xcb_connection_t* app = nullptr;
    xcb_connection_t* peer = nullptr;
    xcb_window_t top = XCB_WINDOW_NONE;
    xcb_window_t target = XCB_WINDOW_NONE;
    xcb_window_t peer_window = XCB_WINDOW_NONE;

private:
    static inline bramlet_test::Xvfb* server_ = nullptr;
};

}  // namespace tapestrel::x11::testing
