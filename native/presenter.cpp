/*
 * Copies rendered frames into a buffer and sends it to an X11 window. `create` checks that the
 * visual and byte order fit the buffer's pixel words, then makes a first buffer through `resize`.
 * Each `present` waits for the previous fence, converts the changed pixels, sends rectangles and,
 * with shared memory, leaves a new fence. `segment_` decides the route: non-zero means the server
 * reads the shared mapping, zero means pixels are copied from `own_` into requests. A resize
 * resets `age_`, which forces the next present to be full.
 */
#include "native/presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"

namespace tapestrel {

namespace {

// Frees an xcb reply, which the library allocates with malloc, on every way out of the scope. A
// null reply is fine. Copying an instance would free the reply twice.
template <typename T>
struct FreeReply {
    T* p;
    ~FreeReply() { std::free(p); }
};

// Searches every depth of every screen, because a visual does not carry its own depth. `depth` is
// written only on a match.
const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id, uint8_t& depth) {
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id) {
                    depth = d.data->depth;
                    return v.data;
                }
    return nullptr;
}

// Depth and storage size differ: 24-bit pixels are commonly stored in 32 bits. Returns 0 when the
// server lists no format for the depth, which fails the caller's test for 32.
uint8_t bits_per_pixel(const xcb_setup_t* setup, uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    return 0;
}

}  // namespace

void convert_rect(const Surface& surface, const IRect& rect, std::span<uint32_t> frame) noexcept {
    if (rect.empty()) return;
    const int32_t w = surface.width();
    // Checked before any pointer is formed, since a rectangle outside the frame would write past
    // the buffer, which may be shared with the server.
    if (rect.x < 0 || rect.y < 0 || rect.right() > w || rect.bottom() > surface.height() ||
        frame.size() < static_cast<size_t>(w) * static_cast<size_t>(surface.height()))
        fatal("a presented rectangle lies outside the frame");
    const uint8_t* bytes = surface.data();
    for (int32_t y = rect.y; y < rect.bottom(); ++y) {
        // Source and target share one pixel index. With a width of 100, a rectangle at x 10, y 2
        // starts at word 210, which is byte 840 of the surface.
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint8_t* src = bytes + (row + static_cast<size_t>(rect.x)) * 4;
        uint32_t* dst = frame.data() + row + static_cast<size_t>(rect.x);
        for (int32_t x = 0; x < rect.w; ++x) {
            // The surface holds native-endian 0xAARRGGBB words.
            uint32_t word;
            // Copying the four bytes avoids assumptions about the alignment of the byte pointer.
            std::memcpy(&word, src + static_cast<size_t>(x) * 4, 4);
            // Clears the top byte only: 0x80402010 becomes 0x00402010.
            dst[x] = word & 0x00ffffffu;
        }
    }
}

std::unique_ptr<Presenter> Presenter::create(xcb_connection_t* connection, xcb_window_t window, std::string& error) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const FreeReply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr)};
    if (!attributes.p) {
        error = "the presenter cannot read the window's visual";
        return nullptr;
    }
    uint8_t depth = 0;
    const xcb_visualtype_t* visual = find_visual(setup, attributes.p->visual, depth);
    // The masks must match exactly because `convert_rect` moves no channels, and 32 bits per pixel
    // because one word is written for each pixel.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || (depth != 24 && depth != 32) ||
        visual->red_mask != 0xff0000u || visual->green_mask != 0xff00u || visual->blue_mask != 0xffu ||
        bits_per_pixel(setup, depth) != 32) {
        error = "the window's visual is not 24- or 32-bit true colour with 8-bit red, green and blue";
        return nullptr;
    }
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        error = "the X server's images are big-endian";
        return nullptr;
    }
    std::unique_ptr<Presenter> p(new Presenter(connection, window, depth));
    // The extension being listed is not enough; its version query must be answered too. Whether
    // segments can really be attached is found out in `resize`.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm && shm->present) {
        const FreeReply<xcb_shm_query_version_reply_t> version{
            xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr)};
        p->shm_available_ = version.p != nullptr;
    }
    // From here on a failure destroys the presenter, which frees its graphics context and buffer.
    error = p->resize(1, 1, 1.0);
    if (!error.empty()) return nullptr;
    return p;
}

Presenter::Presenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth)
    : connection_(connection), window_(window), depth_(depth) {
    gc_ = xcb_generate_id(connection_);
    const uint32_t no_exposures = 0;
    xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    // The setup gives the limit in units of four bytes: 65,535 units are 262,140 bytes.
    max_request_bytes_ = static_cast<uint32_t>(xcb_get_setup(connection_)->maximum_request_length) * 4u;
}

Presenter::~Presenter() {
    release_buffer();
    xcb_free_gc(connection_, gc_);
}

// The server handles a connection's requests in order, so the reply to the focus query proves that
// the images sent before it have been read. The focus itself is not used. A broken connection
// gives a null reply, which is freed harmlessly.
void Presenter::wait_for_server() noexcept {
    if (!fence_pending_) return;
    std::free(xcb_get_input_focus_reply(connection_, fence_, nullptr));
    fence_pending_ = false;
}

// Waits first, so that no image still being read loses its memory, then drops the server's
// attachment and our mapping. Repeated calls are harmless, as every handle is cleared.
void Presenter::release_buffer() noexcept {
    wait_for_server();
    if (segment_ != 0) {
        xcb_shm_detach(connection_, segment_);
        segment_ = 0;
    }
    if (shared_) {
        shmdt(shared_);
        shared_ = nullptr;
    }
    own_.clear();
    own_.shrink_to_fit();
}

std::string Presenter::resize(uint32_t width, uint32_t height, double /*scale*/) {
    if (!surface_size_ok(width, height))
        return "a frame buffer of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is empty or larger than a window can be";
    release_buffer();
    width_ = width;
    height_ = height;
    age_ = 0;
    // Widened before multiplying, so the count and the byte size below are computed in `size_t`.
    const size_t words = static_cast<size_t>(width) * height;
    if (shm_available_) {
        const int id = shmget(IPC_PRIVATE, words * 4, IPC_CREAT | 0600);
        // `shmat` reports failure as -1 cast to a pointer, not as null, so a failed `shmget` is
        // given the same value.
        void* mapped = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (mapped != reinterpret_cast<void*>(-1)) {
            const uint32_t segment = xcb_generate_id(connection_);
            // The checked attach waits for the server's verdict. It must be known before the
            // segment is marked for removal below, and before any image refers to it.
            xcb_generic_error_t* err =
                xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, static_cast<uint32_t>(id), 0));
            if (!err) {
                segment_ = segment;
                shared_ = static_cast<uint32_t*>(mapped);
            } else {
                std::free(err);
                shmdt(mapped);
            }
        }
        // Marked for removal at once: the segment goes when the server and we both detach.
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        // A server that cannot attach our segments (another machine) gets plain images from now.
        if (segment_ == 0) shm_available_ = false;
    }
    if (segment_ == 0) {
        try {
            // Also reached when shared memory was tried and failed just above, so the same resize
            // still ends with a usable buffer.
            own_.assign(words, 0u);
        } catch (const std::bad_alloc&) {
            // A width of 0 marks the missing buffer, and `present` answers it with an error text.
            width_ = height_ = 0;
            return "no memory for a frame buffer of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels";
        }
    }
    if (xcb_connection_has_error(connection_)) return "the X connection is broken";
    return {};
}

void Presenter::send(const IRect& r) {
    if (segment_ != 0) {
        // The request names the full buffer size and the part to copy. Source and target positions
        // are equal because buffer and window share one layout. No pixels travel in the request.
        xcb_shm_put_image(connection_, window_, gc_, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_),
                          static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.w),
                          static_cast<uint16_t>(r.h), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
        return;
    }
    // Plain image requests: as many whole rows as fit under the request limit (the request's
    // header is 24 bytes), or pieces of a row when not even one fits.
    const uint32_t payload_words = (max_request_bytes_ - 24u) / 4u;
    // With a limit of 262,140 bytes the payload is 65,529 words. A rectangle 800 wide keeps all
    // its columns and gets 81 rows per request, so 600 rows take eight requests, the last with 33.
    const int32_t cols = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(r.w), payload_words));
    // At least 1, so the loop below always advances.
    const int32_t rows = std::max<int32_t>(1, static_cast<int32_t>(payload_words / static_cast<uint32_t>(cols)));
    for (int32_t x0 = r.x; x0 < r.right(); x0 += cols) {
        const int32_t cw = std::min(cols, r.right() - x0);
        for (int32_t y0 = r.y; y0 < r.bottom(); y0 += rows) {
            const int32_t ch = std::min(rows, r.bottom() - y0);
            // The rows of a piece must lie back to back in the request, while in `own_` they are a
            // whole buffer width apart, so they are gathered here first.
            scratch_.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
            for (int32_t y = 0; y < ch; ++y)
                std::memcpy(scratch_.data() + static_cast<size_t>(y) * static_cast<size_t>(cw),
                            own_.data() + static_cast<size_t>(y0 + y) * width_ + static_cast<size_t>(x0),
                            static_cast<size_t>(cw) * 4);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(cw),
                          static_cast<uint16_t>(ch), static_cast<int16_t>(x0), static_cast<int16_t>(y0), 0, depth_,
                          static_cast<uint32_t>(scratch_.size() * 4),
                          reinterpret_cast<const uint8_t*>(scratch_.data()));
        }
    }
}

std::variant<PresentKind, std::string> Presenter::present(const Surface& surface, std::span<const IRect> rects,
                                                          bool everything, bool re_present_last) {
    if (xcb_connection_has_error(connection_)) return std::string("the X connection is broken");
    if (width_ == 0) return std::string("the presenter has no frame buffer");
    // The conversion uses the surface's width as row length, so a different size would scramble or
    // overrun the buffer.
    if (surface.width() != static_cast<int32_t>(width_) || surface.height() != static_cast<int32_t>(height_))
        fatal("the presented frame is not the presenter's size");
    // The server may still be reading the last images out of shared memory.
    wait_for_server();
    const std::span<uint32_t> frame(segment_ != 0 ? shared_ : own_.data(), static_cast<size_t>(width_) * height_);
    const IRect whole{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    damage_.clear();
    PresentKind kind = PresentKind::Full;
    // Partial work relies on the buffer still holding the previous frame, so a new buffer (`age_`
    // 0) is filled completely. An empty list of rectangles also means a full present.
    if (!everything && !rects.empty() && age_ != 0) {
        for (const IRect& r : rects) {
            convert_rect(surface, r, frame);
            if (!r.empty()) damage_.push_back(r);
        }
        // After an exposure the window has lost pixels that did not change. The buffer is complete
        // once the changes are converted, so all of it is sent although only the rectangles were
        // converted, and the kind stays partial.
        if (re_present_last) damage_.assign(1, whole);
        kind = PresentKind::Partial;
    } else {
        convert_rect(surface, whole, frame);
        damage_.assign(1, whole);
    }
    for (const IRect& r : damage_) send(r);
    if (segment_ != 0) {
        // Sent after the last image, so that its reply covers all of them. It is collected by the
        // next present or release, which lets this call return without waiting.
        fence_ = xcb_get_input_focus(connection_);
        fence_pending_ = true;
    }
    // xcb queues requests on our side; without the flush the frame could stay there.
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) return std::string("the X connection is broken");
    age_ = 1;
    return kind;
}

}  // namespace tapestrel
