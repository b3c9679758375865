/*
 * Accepts files dropped from other X11 programs by the XDND protocol. The constructor announces
 * support on the window; handle() then turns its messages into steps of one drag kept in drag_.
 * Enter records what the source offers, position stores the point and answers with a status, and
 * drop requests the URI list. The list arrives later as a selection event, whose handler parses
 * it, tells the source the drag is finished and returns the paths. Between drop and that event
 * `converting` is set, and further positions and drops are refused.
 */
#include "native/xdnd.h"

#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>

#include "model/utf8.h"
#include "native/clipboard_reader.h"

namespace tapestrel::x11 {
namespace {

// The -1 for other characters lets local_path() reject a broken escape: "c" gives 12, "g" gives
// -1.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The decoded path of a local "file://" URI; nothing for anything else or a bad escape.
std::optional<std::string> local_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.size() < SCHEME.size() || !utf8::ascii_iequal(uri.substr(0, SCHEME.size()), SCHEME)) return std::nullopt;
    uri.remove_prefix(SCHEME.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !utf8::ascii_iequal(host, "localhost")) return std::nullopt;
    std::string_view encoded = uri.substr(slash);
    // Cut before decoding, so an escaped "%3F" or "%23" stays in the file name while a bare "?" or
    // "#" ends the path.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));

    std::string path;
    path.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // Two characters must follow the percent sign: "%4" at the end is rejected, "%41"
            // passes.
            if (i + 2 >= encoded.size()) return std::nullopt;
            const int high = hex_digit(encoded[i + 1]);
            const int low = hex_digit(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%C3" gives 12 * 16 + 3 = 195, a single raw byte. The path is built from bytes and
            // need not be valid UTF-8.
            c = static_cast<char>(high * 16 + low);
            // A zero byte would end the path early in any call that takes a C string.
            if (c == '\0') return std::nullopt;
            i += 2;
        }
        path.push_back(c);
    }
    return path;
}

}  // namespace

std::vector<std::string> file_paths_from_uri_list(std::string_view text) {
    // Some sources end the list with a zero byte; it and what follows are not part of a URI.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> paths;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lines of a URI list end in CR LF; removing the CR here means a bare LF works too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // An entry that is not a local file is skipped without losing the others. Order and
        // duplicates are kept.
        if (auto path = local_path(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

DropTarget::DropTarget(xcb_connection_t* connection, xcb_window_t window) : connection_(connection), window_(window) {
    // Sent before the atoms are requested and collected after them, so the two waits overlap.
    const auto geometry_cookie = xcb_get_geometry(connection_, window_);
    const auto atoms = intern_atoms(connection_, {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                                                  "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                                                  "XdndActionCopy", "text/uri-list", "INCR", "TAPESTREL_XDND"});
    // Must stay in the order of the names above, as the loop pairs them by position. The assertion
    // checks only the number of fields, not their order.
    xcb_atom_t* const fields[] = {&aware_, &enter_, &position_, &status_, &leave_, &drop_, &finished_,
                                  &selection_, &type_list_, &action_copy_, &uri_list_, &incr_, &property_};
    static_assert(std::size(fields) == 13);
    for (size_t i = 0; i < atoms.size(); ++i) *fields[i] = atoms[i];

    xcb_generic_error_t* error = nullptr;
    if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, geometry_cookie, &error)) {
        // on_position() needs the root window, because drag positions arrive in root coordinates.
        root_ = geometry->root;
        std::free(geometry);
    }
    std::free(error);

    // The value of XdndAware is the protocol version, and its presence is what makes sources send
    // messages to this window.
    const uint32_t version = XDND_VERSION;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, aware_, XCB_ATOM_ATOM, 32, 1, &version);
    xcb_flush(connection_);
}

std::optional<Dropped> DropTarget::handle(const xcb_generic_event_t* event, bool& consumed) {
    consumed = false;
    // The top bit marks events made with SendEvent, which is how XDND messages arrive, so it is
    // masked off before comparing.
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE) {
        const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message.window != window_ || message.format != 32) return std::nullopt;
        if (message.type == enter_) {
            on_enter(message);
        } else if (message.type == position_) {
            on_position(message);
        } else if (message.type == leave_) {
            // A late leave from another source must not end the current drag.
            if (drag_ && drag_->source == message.data.data32[0]) drag_.reset();
        } else if (message.type == drop_) {
            on_drop(message);
        } else {
            return std::nullopt;
        }
        // Set for a recognised message even if its handler refused it, since no other handler has
        // a use for it.
        consumed = true;
        return std::nullopt;
    }
    if (kind == XCB_SELECTION_NOTIFY) {
        const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        // Answers for other selections are left unconsumed, so that other code sharing the event
        // stream can take them.
        if (notify.requestor != window_ || notify.selection != selection_) return std::nullopt;
        consumed = true;
        return on_selection(notify);
    }
    return std::nullopt;
}

void DropTarget::on_enter(const xcb_client_message_event_t& m) {
    const uint32_t* data = m.data.data32;
    // A new enter replaces the old drag even when it is then rejected, as a source may vanish
    // without sending leave.
    drag_.reset();
    Drag drag;
    drag.source = data[0];
    // The version is the top byte and bit 0 says that more than three types are offered:
    // 0x05000001 means version 5 with the types in a property on the source window. Otherwise up
    // to three types are in the message itself.
    drag.version = data[1] >> 24;
    // A source newer than this target is ignored, as the protocol asks.
    if (drag.version > XDND_VERSION) return;
    if (data[1] & 1u) {
        if (const auto list = read_property(connection_, drag.source, type_list_); list && list->format == 32) {
            // Reads whole 4-byte atoms only and ignores a shorter tail; memcpy avoids assuming
            // alignment.
            for (size_t at = 0; at + 4 <= list->bytes.size(); at += 4) {
                xcb_atom_t type;
                std::memcpy(&type, list->bytes.data() + at, 4);
                drag.offers_uri_list = drag.offers_uri_list || type == uri_list_;
            }
        }
    } else {
        for (int slot = 2; slot <= 4; ++slot) drag.offers_uri_list = drag.offers_uri_list || data[slot] == uri_list_;
    }
    drag_ = drag;
}

void DropTarget::on_position(const xcb_client_message_event_t& m) {
    const uint32_t* data = m.data.data32;
    const xcb_window_t source = data[0];
    // A refusal is still answered, because the source waits for a status before it sends its next
    // position.
    if (!drag_ || drag_->source != source || drag_->converting) {
        send_status(source, false);
        return;
    }
    // Both coordinates share one word: 0x00640032 is x = 100, y = 50. The signed type keeps
    // positions left of or above the origin negative.
    const auto root_x = static_cast<int16_t>(data[2] >> 16);
    const auto root_y = static_cast<int16_t>(data[2] & 0xffff);
    const auto cookie = xcb_translate_coordinates(connection_, root_, window_, root_x, root_y);
    xcb_generic_error_t* error = nullptr;
    // If translation fails the last known point stays. Acceptance below depends only on the
    // offered type, not on where the pointer is.
    if (xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(connection_, cookie, &error)) {
        drag_->x = reply->dst_x;
        drag_->y = reply->dst_y;
        std::free(reply);
    }
    std::free(error);
    send_status(source, drag_->offers_uri_list);
}

void DropTarget::on_drop(const xcb_client_message_event_t& m) {
    const uint32_t* data = m.data.data32;
    const xcb_window_t source = data[0];
    const bool ours = drag_ && drag_->source == source && !drag_->converting;
    // A refused drop is answered with finished too, so the source can end its drag. A drag that is
    // already converting is left alone.
    if (!ours || !drag_->offers_uri_list) {
        send_finished(source, ours ? drag_->version : XDND_VERSION, false);
        if (ours) drag_.reset();
        return;
    }
    // The drop's own timestamp ties the request to the source that owned the selection at that
    // moment.
    const xcb_timestamp_t time = data[2];
    xcb_convert_selection(connection_, window_, selection_, uri_list_, property_, time);
    xcb_flush(connection_);
    // The drag stays alive until the selection event, which on_selection() recognises by this
    // flag.
    drag_->converting = true;
}

std::optional<Dropped> DropTarget::on_selection(const xcb_selection_notify_event_t& n) {
    std::optional<PropertyValue> value;
    const bool awaited = drag_ && drag_->converting;
    // A source that cannot convert answers with no property; `value` then stays empty and the drop
    // is reported as failed. The property is deleted even for an unexpected answer, so old data
    // does not linger on the window.
    if (n.property == property_) {
        if (awaited) value = read_property(connection_, window_, property_);
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
    }
    if (!awaited) return std::nullopt;
    const Drag drag = *drag_;
    drag_.reset();

    std::vector<std::string> paths;
    // An INCR value announces a transfer in pieces, not the data, so it counts as no files; text
    // comes in format 8.
    if (value && value->type != incr_ && value->format == 8) paths = file_paths_from_uri_list(value->bytes);
    // Sent after the data has been read, since the source may discard it once told that the drag
    // is finished.
    send_finished(drag.source, drag.version, !paths.empty());
    if (paths.empty()) return std::nullopt;
    return Dropped{std::move(paths), drag.x, drag.y};
}

// Both replies name this window in their first field, which is how the source knows the sender. An
// empty event mask delivers the message to the client that created the source window.
void DropTarget::send_to_source(xcb_window_t source, xcb_atom_t type, uint32_t d1, uint32_t d2, uint32_t d3,
                                uint32_t d4) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = source;
    message.type = type;
    message.data.data32[0] = window_;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    xcb_send_event(connection_, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

// Accepting sends flags 3 and the copy action, refusing sends flags 2 and no action.
void DropTarget::send_status(xcb_window_t source, bool accept) {
    // Bit 1 and an empty rectangle: send a position for every pointer move.
    send_to_source(source, status_, (accept ? 1u : 0u) | 2u, 0, 0, accept ? action_copy_ : xcb_atom_t{XCB_ATOM_NONE});
}

// Success with version 5 sends 1 and the copy action; version 4, or a failure, sends zeros. For a
// failure the version passed in therefore makes no difference.
void DropTarget::send_finished(xcb_window_t source, uint32_t version, bool accepted) {
    // The result and the action performed are fields of version 5.
    const bool report = accepted && version >= 5;
    send_to_source(source, finished_, report ? 1u : 0u, report ? action_copy_ : xcb_atom_t{XCB_ATOM_NONE}, 0, 0);
}

}  // namespace tapestrel::x11
