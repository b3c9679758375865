// The editor view: what exists only while a window shows the editor. It owns the compositor
// with one widget per control (it chooses them; the state only keeps a product's overrides),
// the gesture recogniser, the stack of open panels, the tooltip and the status message on show,
// and turns the editor state's changes into damage.
//
//   handle (raw input)  ->  panel on top, or the gesture recogniser  ->  dispatch  ->  sync
//   tick (now)          ->  dwell timer, dispatch, panels, status expiry, host pump, telemetry, sync
//   render (target)     ->  the damaged controls' display states, then the compositor's repaint
//
// Dispatch hands each control event to the state (the control's binding edits the model) and
// then serves the requests the bindings raised: pages, presets, panels, level matching. Sync
// damages exactly the controls whose parameters changed (through the state's
// parameter-to-controls map), whose hover, press or page changed, whose editor widget reports a
// change, and the panels and the tooltip that changed, so a render repaints only those.
//
// The view keeps no pointer to the state between calls except for the panels' overlays, which
// draw only inside `render`; every operation takes the state it works on. `Editor` bundles a
// shared state cell with a view and is what a window drives. Times are milliseconds given by
// the caller; nothing here reads a clock. [main thread] only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_state.h"
#include "editor/editor_widget.h"
#include "editor/panel.h"
#include "editor/shared_cell.h"
#include "editor/window_view.h"
#include "ui/compositor.h"
#include "ui/gestures.h"
#include "ui/image.h"
#include "ui/text.h"
#include "ui/theme.h"

namespace tapestrel {

/// How long a status message stays on show after the sync that first shows it.
inline constexpr double STATUS_MS = 1500.0;

class EditorView {
public:
    /// A view of `state` over the faceplate image `faceplate`: one widget per control (the
    /// editor widget the product registered for it in the state; else, for a meter, the scope,
    /// the preset field or a drop-down, the live editor widget of its kind; else the skinned
    /// widget of its kind), the shown pages, and the edits so far already seen.
    EditorView(EditorState& state, std::unique_ptr<RasterSource> faceplate, GestureSettings gestures = {});
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    /// Detaches from the state's edits; call before the view goes while the state stays.
    void close(EditorState& state);

    // ---- driving ----

    /// One raw input event: to the top panel, or through the gesture recogniser to the controls.
    void handle(EditorState& state, const RawInput& event);
    /// Brings the view up to `now_ms`.
    void tick(EditorState& state, double now_ms);
    /// Paints what changed into `target` (exactly `frame_size()`); the device rectangles painted.
    std::span<const IRect> render(EditorState& state, Surface& target);
    /// Brings the view in line with the state: damage for edits, pages, hover, widgets, panels,
    /// the status message and the tooltip.
    void sync(EditorState& state);
    /// Abandons any press or drag and dispatches what that causes.
    void cancel(EditorState& state);
    /// Damages the whole frame: the next render draws everything (a window that lost its
    /// contents, or a check of the incremental frame against a full one).
    void repaint_all() { compositor_.damage_all(); }

    // ---- window ----

    /// Zoom x display scale; everything is drawn again, and the tooltip goes.
    void set_scale(float scale);
    float scale() const noexcept { return compositor_.scale(); }
    std::pair<uint32_t, uint32_t> frame_size() const noexcept { return compositor_.frame_size(); }
    void set_badge(std::optional<std::string> text) { compositor_.set_badge(std::move(text)); }
    /// The mouse cursor for the pointer's position.
    Cursor cursor(const EditorState& state) const;
    /// True while the top panel wants keyboard text.
    bool takes_text() const;

    // ---- panels ----

    /// Opens `panel` on top; the first panel ends any gesture and the hover.
    void open_panel(EditorState& state, std::unique_ptr<Panel> panel);
    void push_panel(EditorState& state, std::unique_ptr<Panel> panel);
    void close_panel();
    /// The compositor's overlays become the panel stack.
    void show_panels(const EditorState& state);
    std::optional<Rect> top_panel_rect() const;
    /// Applies a panel's answer: repaint, close, open or replace.
    void apply_reply(EditorState& state, Reply reply);
    /// Opens the Save As dialog of the current sound, centred, min(window - 16, 520) x
    /// min(window - 16, 320); nothing without a preset store.
    void open_save_as(EditorState& state);
    /// Opens the preset browser over the faceplate; nothing without a preset store.
    void open_browser(EditorState& state);
    /// The tooltip on top of everything (or none).
    void show_tip();
    size_t panel_count() const noexcept { return panels_.size(); }
    /// The top panel, shared (none when no panel is open).
    std::optional<SharedPanel> top_panel() const;
    /// Every open panel, bottom first.
    std::span<const SharedPanel> panels() const noexcept { return panels_; }

    // ---- what is on show ----

    /// The tooltip text on show.
    std::optional<std::string> tooltip() const;
    /// The status message on show.
    const std::optional<std::string>& status() const noexcept { return status_; }
    bool synced() const noexcept { return synced_; }
    const Compositor& compositor() const noexcept { return compositor_; }
    const GestureRecognizer& gestures() const noexcept { return gestures_; }
    /// Whether the pointer is inside the window, and where it was last (logical units).
    bool pointer_inside() const noexcept { return pointer_inside_; }
    Point pointer() const noexcept { return pointer_; }
    /// The display states used by the last render (only the controls it drew are current).
    std::span<const WidgetState> states() const noexcept { return states_; }

private:
    struct ShownTip {
        std::string text;
        ControlId control;
        float scale = 1.f;
    };

    void dispatch(EditorState& state);
    void serve(EditorState& state, const Request& request);
    void damage_rect(const Rect& r);
    void forget_tip();
    void refresh_hover_damage();
    /// Ends the gestures a closed panel left open (a drag cut short by Escape or a press
    /// outside), so that the host sees them end and undo works again.
    void end_panel_gestures(EditorState& state);

    // Filled while the compositor's widgets are made, so it is built before the compositor.
    std::vector<std::pair<ControlId, EditorWidget*>> editor_widgets_;
    Compositor compositor_;
    std::unique_ptr<RasterSource> faceplate_;
    std::vector<WidgetState> states_;
    GestureRecognizer gestures_;
    std::vector<AddressedEvent> pending_;
    std::vector<Request> requests_;
    std::vector<SharedPanel> panels_;
    Lettering lettering_;

    std::optional<std::string> status_;
    double status_expiry_ms_ = 0.0;
    std::optional<ShownTip> tip_;
    std::optional<ControlId> tip_request_;
    std::optional<Rect> panel_before_;  // the top panel's rectangle before its last input or poll
    std::optional<ControlId> drawn_hover_, drawn_active_, drawn_held_;
    Theme theme_;
    double last_tick_ms_ = 0.0;
    bool ticked_ = false;
    bool synced_ = false;
    bool pointer_inside_ = false;
    Point pointer_{};
};

/// A view and the shared state it shows, driven as one: what a window holds. Each call borrows
/// the state for its length and does nothing when the state is already in use elsewhere.
class Editor final : public WindowView {
public:
    Editor(SharedCell<EditorState> state, std::unique_ptr<RasterSource> faceplate, GestureSettings gestures = {});
    ~Editor() override;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    const SharedCell<EditorState>& state() const noexcept { return state_; }
    EditorView& view() noexcept { return *view_; }
    const EditorView& view() const noexcept { return *view_; }

    std::pair<float, float> logical_size() const noexcept override;
    void set_scale(float scale) override { view_->set_scale(scale); }
    std::pair<uint32_t, uint32_t> frame_size() const noexcept override { return view_->frame_size(); }
    void handle(const RawInput& event) override;
    void tick(double now_ms) override;
    std::span<const IRect> render(Surface& target) override;
    Cursor cursor() const override;
    bool takes_text() const override { return view_->takes_text(); }

    void cancel() override;
    void set_badge(std::optional<std::string> text) override { view_->set_badge(std::move(text)); }
    void set_clipboard(std::unique_ptr<ClipboardSource> source) override;
    /// Installs the window's file dialogs into the state; they go when the editor goes.
    void set_preset_io(std::unique_ptr<PresetIo> io) override;
    bool undo();
    bool redo();

private:
    SharedCell<EditorState> state_;
    std::unique_ptr<EditorView> view_;
    std::optional<uint64_t> installed_io_;  // the state's install count after this editor's install
};

}  // namespace tapestrel
