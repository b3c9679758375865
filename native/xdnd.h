// Files dropped onto a window by drag and drop (the XDND protocol, version 5, target side).
//
// `DropTarget` marks its window as a drop target and answers the drag source's client
// messages: it accepts a drag (as a copy) only when the source offers "text/uri-list", asks for
// the list on the drop, and returns the local file paths it names together with the drop
// position in the window. Every protocol exchange is finished, also for drops that bring no
// local file. The window's event loop hands each event to `handle`.
// [main thread] only: the connection is the window's.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestrel::x11 {

/// The XDND protocol version this target speaks.
inline constexpr uint32_t XDND_VERSION = 5;

struct Dropped {
    /// Absolute local paths, in the order the source listed them.
    std::vector<std::string> paths;
    /// The drop position in pixels, relative to the target window.
    int32_t x = 0;
    int32_t y = 0;
};

/// The local file paths named by a "text/uri-list": lines end in CRLF or LF, lines starting
/// with '#' are comments; only "file://" URIs with an empty host or "localhost" count. Paths
/// are percent-decoded; a URI with a malformed escape or an escaped NUL is skipped, and so is
/// every other scheme. A query or fragment ends the path. The text ends at a NUL byte.
std::vector<std::string> file_paths_from_uri_list(std::string_view text);

class DropTarget {
public:
    /// Sets XdndAware on `window` (which must outlive this object).
    DropTarget(xcb_connection_t* connection, xcb_window_t window);

    /// Handles `event` when it belongs to a drag onto our window (`consumed` then true): client
    /// messages from the source and the answer to our request for the dropped list. Returns the
    /// drop once its list has arrived and names at least one local file.
    std::optional<Dropped> handle(const xcb_generic_event_t* event, bool& consumed);

private:
    struct Drag {
        xcb_window_t source = XCB_WINDOW_NONE;
        uint32_t version = 0;
        bool offers_uri_list = false;
        int32_t x = 0;
        int32_t y = 0;
        /// The list was requested; the answer is awaited.
        bool converting = false;
    };

    void on_enter(const xcb_client_message_event_t& m);
    void on_position(const xcb_client_message_event_t& m);
    void on_drop(const xcb_client_message_event_t& m);
    std::optional<Dropped> on_selection(const xcb_selection_notify_event_t& n);
    void send_to_source(xcb_window_t source, xcb_atom_t type, uint32_t d1, uint32_t d2, uint32_t d3,
                        uint32_t d4);
    void send_status(xcb_window_t source, bool accept);
    void send_finished(xcb_window_t source, uint32_t version, bool accepted);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t aware_ = XCB_ATOM_NONE;
    xcb_atom_t enter_ = XCB_ATOM_NONE;
    xcb_atom_t position_ = XCB_ATOM_NONE;
    xcb_atom_t status_ = XCB_ATOM_NONE;
    xcb_atom_t leave_ = XCB_ATOM_NONE;
    xcb_atom_t drop_ = XCB_ATOM_NONE;
    xcb_atom_t finished_ = XCB_ATOM_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t type_list_ = XCB_ATOM_NONE;
    xcb_atom_t action_copy_ = XCB_ATOM_NONE;
    xcb_atom_t uri_list_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    std::optional<Drag> drag_;
};

}  // namespace tapestrel::x11
