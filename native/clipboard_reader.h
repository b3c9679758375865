// Reading the CLIPBOARD selection as UTF-8 text, without blocking: `request` asks the owner to
// write the text into a property of our window, and the answer arrives later as a
// SelectionNotify event that the window's event loop hands to `handle`. An owner that never
// answers is given up after `CLIPBOARD_TIMEOUT_MS` (`expire`, driven by the window's timer).
//
// Also the two selection helpers the drop target shares: interning atoms in one round trip and
// reading a property whole.
// [main thread] only: the connection is the window's.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestrel::x11 {

/// How long an answer to a clipboard request is waited for.
inline constexpr double CLIPBOARD_TIMEOUT_MS = 1000.0;

/// The atoms for `names`, in order, with all requests sent before the first reply is read
/// (XCB_ATOM_NONE for a name the server did not intern).
std::vector<xcb_atom_t> intern_atoms(xcb_connection_t* connection, std::initializer_list<std::string_view> names);

struct PropertyValue {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    /// The raw bytes of the value (format 32 values in the server's byte order as sent to us).
    std::string bytes;
};

/// The whole value of `property` on `window`, read in as many requests as its length takes;
/// nothing when the property does not exist or the window is gone. The property is left as it is.
std::optional<PropertyValue> read_property(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property);

class ClipboardReader {
public:
    /// Answers are written into a property of `window` (which must outlive this object).
    ClipboardReader(xcb_connection_t* connection, xcb_window_t window);

    /// Asks the CLIPBOARD owner for its text as UTF8_STRING. Does nothing while a request is
    /// pending. `server_time` is the X time of the user action that asked for the paste when the
    /// caller has one.
    void request(double now_ms, xcb_timestamp_t server_time = XCB_CURRENT_TIME);
    /// A request was sent and neither answered nor given up.
    bool pending() const noexcept { return pending_; }

    /// Nothing when `event` is not the answer to our request. Otherwise the pasted text, or an
    /// inner nothing when there is no owner, the owner refused, the text comes in increments
    /// (not supported) or is not UTF-8. A late answer to a request that was given up is
    /// cleaned up and reported as nothing.
    std::optional<std::optional<std::string>> handle(const xcb_generic_event_t* event);

    /// Gives up a request sent more than `CLIPBOARD_TIMEOUT_MS` before `now_ms`.
    void expire(double now_ms) noexcept;

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    bool pending_ = false;
    double requested_ms_ = 0.0;
};

}  // namespace tapestrel::x11
