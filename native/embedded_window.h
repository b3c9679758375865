// The editor as an embedded child of the host's X11 window.
//
// `open_embedded` connects to the X server, creates and maps a child window of the host's
// window, and shows a `WindowView` in it: pointer, wheel, keyboard, focus, drag-and-drop and
// clipboard events become raw input for the view, every tick renders what changed and sends
// only those pixels to the server (shared-memory images, or plain image requests when the
// server offers no shared memory).
//
// No thread of ours touches X: the owner calls `drain` when the connection's descriptor is
// readable and `tick` every 16 ms, both on the host's main thread; `tick` drains as well, so a
// host that only offers timers is served. X errors of the connection (a parent the host
// destroyed first) are read and dropped, never fatal. Nothing here includes an X11 header.
// [main thread] only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "editor/window_view.h"

namespace tapestrel {

struct WindowSettings {
    std::string title = "Editor";
    /// A zoom step (`ZOOM_STEPS`).
    float zoom = 1.0f;
    /// The display scale the host reports; the window is logical size x zoom x this.
    double system_scale = 1.0;
    /// Digits 1 to 5 pick the zoom steps (off for embedded editors).
    bool zoom_keys = false;
    /// Keys reach the editor only while it takes text; otherwise they stay with the host.
    bool keys_only_for_text = true;
    /// Milliseconds on the editor clock; the default counts from the first use of a steady clock.
    std::function<double()> clock;
};

class EmbeddedWindow {
public:
    virtual ~EmbeddedWindow() = default;

    /// Map and unmap the window (errors ignored).
    virtual void show() = 0;
    virtual void hide() = 0;
    /// The X connection's file descriptor, for the host's descriptor watch.
    virtual int fd() const noexcept = 0;
    /// Handles every event queued on the connection (input, expose, drops, clipboard answers).
    virtual void drain() = 0;
    /// Drains, brings the editor up to now (at most once per 8 ms however often it is called),
    /// renders what changed and presents it.
    virtual void tick() = 0;
    /// Changes the zoom step: the window takes logical size x zoom x system scale and everything
    /// is drawn again. False, with nothing changed, when the window would be wider or taller
    /// than 32,767 pixels or its frame more than `MAX_SURFACE_BYTES`, or when no frame could be
    /// allocated at the new size.
    virtual bool set_zoom(float zoom) = 0;
    virtual float zoom() const noexcept = 0;
    /// The host's display scale changed. False, with nothing changed, for a scale that is not
    /// finite and positive and where `set_zoom` would refuse the size.
    virtual bool set_system_scale(double scale) = 0;
    /// The window's size in physical pixels.
    virtual std::pair<uint32_t, uint32_t> size() const noexcept = 0;
    virtual void set_badge(std::optional<std::string> text) = 0;
    /// The X window id of the child window.
    virtual uint32_t window_id() const noexcept = 0;
    /// Waits until the X server has handled every request sent so far; the events it had for
    /// the window by then are queued for the next `drain`.
    virtual void sync() = 0;
};

/// Opens the editor window as a child of X11 window `parent` and maps it. On failure returns
/// null with the reason in `error`: "Invalid parent window handle: {}" for an id that is 0 or does
/// not fit 32 bits; otherwise what failed (the X server, a window size too large for X11 or
/// memory, the window, the presenter).
std::unique_ptr<EmbeddedWindow> open_embedded(uint64_t parent, WindowSettings settings,
                                              std::unique_ptr<WindowView> view, std::string& error);

}  // namespace tapestrel
