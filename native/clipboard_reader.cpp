/*
 * Fetches selection text over XCB in two steps. A conversion request goes out, and the
 * notification that answers it leads to the property being read, deleted and checked for being
 * plain UTF-8. A pending flag joins the two: a request sets it, a matching answer or the timeout
 * clears it, and an answer that finds it clear yields no result. Properties are read in chunks,
 * with each later chunk compared to the first to notice a value replaced midway.
 */
#include "native/clipboard_reader.h"

#include <cstdlib>
#include <memory>

#include "model/utf8.h"

namespace tapestrel::x11 {
namespace {

/// Words asked for per GetProperty request (64 KiB).
constexpr uint32_t PROPERTY_CHUNK_WORDS = 16384;

// XCB allocates replies with malloc and leaves them to the caller, so they need free rather than
// delete.
struct FreeReply {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

std::vector<xcb_atom_t> intern_atoms(xcb_connection_t* connection, std::initializer_list<std::string_view> names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const std::string_view name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, &error));
        // An error belongs to the caller just as a reply does; on success the pointer is null and
        // free does nothing.
        std::free(error);
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
    return atoms;
}

std::optional<PropertyValue> read_property(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property) {
    PropertyValue value;
    uint32_t offset_words = 0;
    for (;;) {
        // The 0 after the connection means "do not delete". Offsets count 4-byte words: a value of
        // 100000 bytes comes as 65536 bytes at offset 0, then 34464 at offset 16384.
        const auto cookie = xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                             offset_words, PROPERTY_CHUNK_WORDS);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
        std::free(error);
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        if (offset_words == 0) {
            value.type = reply->type;
            value.format = reply->format;
        } else if (reply->type != value.type || reply->format != value.format) {
            return std::nullopt;  // replaced while we were reading it
        }
        const int length = xcb_get_property_value_length(reply.get());
        value.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<size_t>(length));
        if (reply->bytes_after == 0) return value;
        // A part that is not whole words, or no progress, means the value changed under us.
        if (length <= 0 || length % 4 != 0) return std::nullopt;
        offset_words += static_cast<uint32_t>(length) / 4;
    }
}

ClipboardReader::ClipboardReader(xcb_connection_t* connection, xcb_window_t window)
    : connection_(connection), window_(window) {
    const auto atoms = intern_atoms(connection_, {"CLIPBOARD", "UTF8_STRING", "INCR", "TAPESTREL_CLIPBOARD"});
    clipboard_ = atoms[0];
    utf8_string_ = atoms[1];
    incr_ = atoms[2];
    property_ = atoms[3];
}

void ClipboardReader::request(double now_ms, xcb_timestamp_t server_time) {
    // Answers share one property, so a second request at the same time could overwrite the first
    // one's text.
    if (pending_) return;
    xcb_convert_selection(connection_, window_, clipboard_, utf8_string_, property_, server_time);
    // Without the flush the request could sit in XCB's output buffer while the timeout runs.
    xcb_flush(connection_);
    pending_ = true;
    requested_ms_ = now_ms;
}

std::optional<std::optional<std::string>> ClipboardReader::handle(const xcb_generic_event_t* event) {
    // The top bit marks events made with SendEvent, which is how selection owners deliver this
    // one, so it is masked off.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return std::nullopt;
    const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    if (notify.requestor != window_ || notify.selection != clipboard_) return std::nullopt;
    if (notify.property != XCB_ATOM_NONE && notify.property != property_) return std::nullopt;

    std::optional<PropertyValue> value;
    // The property is deleted even for a late answer, so that its text does not stay on the
    // window. A refusal carries no property, leaving `value` empty.
    if (notify.property == property_) {
        if (pending_) value = read_property(connection_, window_, property_);
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
    }
    if (!pending_) return std::nullopt;  // the answer to a request that was given up
    pending_ = false;

    // The INCR type announces a transfer in pieces instead of holding the text, and format 8 means
    // the value is a run of bytes.
    const bool is_text = value && value->type != incr_ && value->format == 8 && utf8::is_valid(value->bytes);
    // The outer optional is set and the inner one empty: the request was answered, but without
    // usable text.
    if (!is_text) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(value->bytes)};
}

void ClipboardReader::expire(double now_ms) noexcept {
    // The comparison is strict: a request sent at 5000 ms is still awaited at 6000 ms and dropped
    // at 6001 ms.
    if (pending_ && now_ms - requested_ms_ > CLIPBOARD_TIMEOUT_MS) pending_ = false;
}

}  // namespace tapestrel::x11
