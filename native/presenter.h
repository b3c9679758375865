// Puts rendered frames into an X11 window: a frame buffer of 0x00RRGGBB words in the window's
// size, filled from the premultiplied surface the editor renders into, and sent to the server
// with only the rectangles that changed while the buffer still holds the last frame.
//
// The buffer lives in a shared-memory segment the server reads from (MIT-SHM) when the server
// offers it; otherwise rectangles travel as plain image requests, split to stay under the
// server's request size. Before the buffer is written again, the presenter waits for the reply
// to a request sent after the last image, so the server never reads a half-written frame.
// Private to native/. [main thread]
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.h"
#include "ui/raster.h"

namespace tapestrel {

/// Writes the pixels of `rect` of `surface` into `frame` (one 0x00RRGGBB word per pixel, row
/// length = the surface's width): alpha dropped, premultiplied colours as they are. An empty
/// rectangle writes nothing. The rectangle must lie inside the surface and `frame` must hold
/// width x height words.
void convert_rect(const Surface& surface, const IRect& rect, std::span<uint32_t> frame) noexcept;

enum class PresentKind : uint8_t { Full, Partial };

class Presenter {
public:
    /// A presenter for `window` on `connection` (both outlive it), with a 1 x 1 buffer; null
    /// with the reason in `error` when the window's visual is not 24- or 32-bit true colour with
    /// 8 bits a channel in the order red, green, blue, or the server's images are big-endian.
    static std::unique_ptr<Presenter> create(xcb_connection_t* connection, xcb_window_t window,
                                             std::string& error);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    /// A new buffer of width x height pixels; its first present is full. The scale is not used.
    /// Returns an error text, empty on success. A size that is not `surface_size_ok` (empty,
    /// wider or taller than a window can be, or too many bytes) is refused before anything is
    /// released: the buffer and its size stay. When no memory is left for the new buffer the
    /// presenter has none, and presents fail until a resize succeeds.
    std::string resize(uint32_t width, uint32_t height, double scale);

    /// Presents `surface` (the buffer's size). Partial when `everything` is off, rectangles are
    /// given and the buffer holds the last frame: the rectangles are converted and sent (the
    /// whole buffer when `re_present_last` is set, the window having been exposed); otherwise
    /// the whole surface is converted and sent. An error text on failure.
    std::variant<PresentKind, std::string> present(const Surface& surface, std::span<const IRect> rects,
                                                   bool everything, bool re_present_last);

    /// True when images go through shared memory.
    bool uses_shared_memory() const noexcept { return segment_ != 0; }
    /// The rectangles the last present sent to the server.
    std::span<const IRect> sent() const noexcept { return damage_; }

private:
    Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth);
    void release_buffer() noexcept;
    /// Waits until the server has read every image sent before (only with shared memory).
    void wait_for_server() noexcept;
    void send(const IRect& r);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_;
    bool shm_available_ = false;
    uint32_t width_ = 0, height_ = 0;
    /// Whether the buffer holds the last presented frame (0: just created or resized).
    uint32_t age_ = 0;
    // Shared memory: the server's segment id (0: none), the mapping, and the fence request
    // whose reply says the server is done with the images sent before it.
    uint32_t segment_ = 0;
    uint32_t* shared_ = nullptr;
    bool fence_pending_ = false;
    xcb_get_input_focus_cookie_t fence_{};
    std::vector<uint32_t> own_;      // the buffer without shared memory
    std::vector<uint32_t> scratch_;  // one image request's rows without shared memory
    std::vector<IRect> damage_;
    uint32_t max_request_bytes_ = 0;
};

}  // namespace tapestrel
