// What a native window needs of the editor view it shows. The plug-in frame asks the product for
// one (`TapestrelPlugin::editor_view`) over the instance's shared editor state and hands it to
// the window, which feeds it input and ticks, renders it into its frame and asks it for the
// cursor; neither the frame nor the window knows the product behind it.
//
// Times are milliseconds on the editor clock; positions are logical units; the frame is in
// device pixels (logical size x scale). A view borrows the shared editor state for the length
// of each call and skips the work (or keeps it for the next tick) when the state is in use.
// [main thread] only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "editor/clipboard.h"
#include "presets/store.h"

#include "ui/cursor.h"
#include "ui/geometry.h"
#include "ui/input.h"
#include "ui/raster.h"

namespace tapestrel {

class WindowView {
public:
    virtual ~WindowView() = default;

    /// The layout's width and height in logical units: the window's size at scale 1.
    virtual std::pair<float, float> logical_size() const noexcept = 0;
    /// Zoom x display scale. Everything is drawn again at the next render.
    virtual void set_scale(float scale) = 0;
    /// The width and height in device pixels that a render target must have at this scale.
    virtual std::pair<uint32_t, uint32_t> frame_size() const noexcept = 0;

    /// One raw input event.
    virtual void handle(const RawInput& event) = 0;
    /// Brings the editor up to `now_ms`: timers, host changes, telemetry, panels.
    virtual void tick(double now_ms) = 0;
    /// Paints what changed into `target` (exactly `frame_size()`); returns the device rectangles
    /// painted, valid until the next call.
    virtual std::span<const IRect> render(Surface& target) = 0;

    /// The mouse cursor for the pointer's position.
    virtual Cursor cursor() const = 0;
    /// True while the editor wants keyboard text (a text field is open); otherwise the window
    /// leaves keys to the host.
    virtual bool takes_text() const = 0;

    /// Abandons any press or drag: the window closes with a gesture open, or loses the
    /// pointer's grab. Open parameter gestures end.
    virtual void cancel() = 0;
    /// The version badge text (none: no badge).
    virtual void set_badge(std::optional<std::string> text) = 0;
    /// The clipboard the editor pastes from (the window's own reader of the system clipboard).
    virtual void set_clipboard(std::unique_ptr<ClipboardSource> source) = 0;
    /// The window's file dialogs for importing and exporting presets.
    virtual void set_preset_io(std::unique_ptr<PresetIo> io) = 0;
};

}  // namespace tapestrel
