// A headless session: the product's editor driven against the real engine, without a window.
//
// The session owns a PolyEngine, both ends of the engine bridge and the editor. Time belongs to
// the caller: `advance` moves the session clock forward, rendering the engine's audio in blocks
// exactly up to the clock (applying the editor's queued edits at the start of every block and
// publishing the telemetry after it, as the plug-in's processor does) and ticking the editor on
// every multiple of the tick period it passes, each tick followed by a render of the frame as
// a window would do. Input events, notes and host automation take effect at the current time.
//
// The audio side runs on the calling thread; nothing here reads a clock. [main thread] only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/engine_event.h"
#include "editor/editor_view.h"
#include "engine/poly_engine.h"
#include "plugin/link.h"
#include "ui/input.h"
#include "ui/raster.h"

namespace bramlet {

/// Receives every event the editor sends on the bridge, as it is sent.
using BridgeWatcher = std::function<void(const tapestrel::EngineEvent&)>;

struct HeadlessOptions {
    double sample_rate_hz = 48000.0;
    /// The longest audio block; the last block before a tick or a pause may be shorter.
    uint32_t block_frames = 128;
    /// The editor's tick period.
    double tick_ms = 16.0;
    /// Zoom step times display scale.
    float scale = 1.f;
    /// Render the frame after every tick (as a window does); otherwise only when asked.
    bool render_every_tick = true;
    /// Keep user presets in the user's preset folder (under XDG_DATA_HOME or HOME), as the
    /// plug-in does; otherwise, or when there is no such folder, in memory.
    bool user_presets = false;
};

class HeadlessSession {
public:
    explicit HeadlessSession(HeadlessOptions options = {}, BridgeWatcher watcher = {});
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // ---- time ----

    /// The session clock (the editor's clock), milliseconds since the session began.
    double now_ms() const noexcept { return now_ms_; }
    /// Moves the clock `ms` forward (a negative or non-finite amount is no time): the audio up
    /// to every tick is rendered before that tick, and the audio up to the new time at the end.
    void advance(double ms);
    /// Audio frames rendered so far.
    uint64_t frames_rendered() const noexcept { return frames_rendered_; }

    // ---- what a window and a host hand in ----

    /// One raw input event, stamped with the current time.
    void input(tapestrel::RawKind event);
    /// A note on or off (MIDI key 0-127, velocity 0..1) reaching the engine at the current time.
    void note_on(uint8_t key, float velocity);
    void note_off(uint8_t key);
    /// A host automation change of parameter `index`: the audio side applies the plain value
    /// (limited to the parameter's range) and tells the editor, which shows it at its next tick.
    void host_change(uint32_t index, float value);
    /// The editor's undo and redo; whether anything changed.
    bool undo();
    bool redo();

    // ---- the editor and its picture ----

    /// Zoom step times display scale; the next frame is drawn afresh at the new size.
    void set_scale(float scale);
    /// The frame brought up to date with a render.
    const tapestrel::Surface& frame();
    tapestrel::Editor& editor() noexcept { return *editor_; }
    const tapestrel::EditorView& view() const noexcept { return editor_->view(); }
    /// The editor state for reading; none while it is in use.
    std::optional<tapestrel::SharedCell<tapestrel::EditorState>::Ref> state() const {
        return editor_->state().try_borrow();
    }
    const PolyEngine& engine() const noexcept { return *engine_; }
    /// The folder user presets are kept in; none when they are kept in memory.
    const std::optional<std::filesystem::path>& preset_folder() const noexcept { return preset_folder_; }

private:
    void render_audio_to(double t_ms);
    void render_frame();

    HeadlessOptions options_;
    std::unique_ptr<PolyEngine> engine_;
    std::optional<tapestrel::HostLink> link_;
    std::unique_ptr<tapestrel::Editor> editor_;
    std::optional<tapestrel::Surface> frame_;
    std::optional<std::filesystem::path> preset_folder_;
    std::vector<float> left_, right_;
    double now_ms_ = 0.0;
    uint64_t frames_rendered_ = 0;
    uint64_t ticks_ = 0;
};

}  // namespace bramlet
