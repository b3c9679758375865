/*
 * Couples an editor and an engine through a bridge and steps both on a clock that moves only in
 * advance(). The constructor seeds the engine, hands the audio end to link_ and wraps the editor's
 * end in a link that shows sent events to the watcher. From then on advance() alternates audio
 * blocks and editor ticks. An edit made through input() waits in the bridge until the next audio
 * block starts, while notes and host changes go to the engine directly.
 */
#include "tools/script/headless_session.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "base/denormals.h"
#include "base/fatal.h"
#include "bridge/engine_link.h"
#include "plugin/processor.h"
#include "presets/dir_store.h"
#include "product/factory.h"
#include "product/faceplate/editor_setup.h"
#include "product/params.h"

namespace bramlet {

namespace {

/// The editor's end of the bridge, showing every event to a watcher before handing it on.
class WatchedLink final : public tapestrel::EngineLink {
public:
    WatchedLink(tapestrel::EditorEnd inner, BridgeWatcher watcher) : inner_(std::move(inner)), watcher_(std::move(watcher)) {}

    void send(const tapestrel::EngineEvent& event) override {
        // An empty std::function throws when called, so a session made without a watcher must skip
        // it.
        if (watcher_) watcher_(event);
        inner_.send(event);
    }
    void poll_host(const tapestrel::HostValueSink& sink) override { inner_.poll_host(sink); }
    void load(std::span<const float> values) override { inner_.load(values); }
    tapestrel::TelemetryReader& telemetry() override { return inner_.telemetry(); }

private:
    tapestrel::EditorEnd inner_;
    BridgeWatcher watcher_;
};

/// As deep as the plug-in's queue: a whole preset fits with room to spare.
constexpr uint32_t EVENT_QUEUE_CAPACITY = 1024;
/// The tempo a host without a transport gives.
constexpr double TEMPO_BPM = 120.0;

}  // namespace

// left_ must stay declared before right_, whose size is taken from it. The block length is raised
// to at least 1, since a zero-length block would keep render_audio_to() looping without progress.
HeadlessSession::HeadlessSession(HeadlessOptions options, BridgeWatcher watcher)
    : options_(options),
      engine_(PolyEngine::build(options.sample_rate_hz)),
      left_(std::max<uint32_t>(options.block_frames, 1)),
      right_(left_.size()) {
    // The negated test also refuses NaN. With a period of zero the loop in advance() would find a
    // tick due forever.
    if (!(options_.tick_ms > 0.0)) tapestrel::fatal("a headless session needs a positive tick period");
    std::vector<float> defaults;
    defaults.reserve(PARAMS.size());
    for (const tapestrel::ParamSpec& p : PARAMS) defaults.push_back(p.default_value);
    tapestrel::BridgeEnds ends = tapestrel::bridge_with_frame(defaults, PARAM_COUNT, EVENT_QUEUE_CAPACITY, 0);

    // The engine starts from what the bridge holds, as an activated instance does.
    ends.audio.seed_engine(*engine_);
    // Seeding has to come first, because ends.audio is moved from here.
    link_.emplace(std::move(ends.audio));
    auto link = std::make_unique<WatchedLink>(std::move(ends.editor), std::move(watcher));
    std::optional<tapestrel::DirStore> folder;
    if (options_.user_presets) folder = tapestrel::DirStore::default_for(FACTORY_AUTHOR, APP_VERSION.product);
    if (folder) {
        preset_folder_ = folder->root_path();
        editor_ = editor_with(std::move(link), std::make_unique<tapestrel::DirStore>(std::move(*folder)));
    } else {
        editor_ = bramlet::editor(std::move(link));
    }
    // Needs editor_ and creates frame_, which render_frame() dereferences, so it comes last.
    set_scale(options_.scale);
}

HeadlessSession::~HeadlessSession() = default;

// ---- time ----

void HeadlessSession::advance(double ms) {
    if (!std::isfinite(ms) || ms <= 0.0) return;
    const double end_ms = now_ms_ + ms;
    while (true) {
        // Multiplying a whole tick count avoids the rounding drift of repeated addition. With 16
        // ms ticks, advance(40) from 0 ticks at 16 and 32, then renders the audio up to 40; the
        // next tick is due at 48. A tick that falls exactly on end_ms still runs.
        const double tick_ms = static_cast<double>(ticks_ + 1) * options_.tick_ms;
        if (tick_ms > end_ms) break;
        render_audio_to(tick_ms);
        now_ms_ = tick_ms;
        ++ticks_;
        editor_->tick(now_ms_);
        if (options_.render_every_tick) render_frame();
    }
    render_audio_to(end_ms);
    now_ms_ = end_ms;
}

void HeadlessSession::render_audio_to(double t_ms) {
    // The target is counted from the session's start, so fractions of a frame are not lost: at
    // 44100 Hz, 16 ms gives 705 frames and 32 ms gives 1411, so the second tick renders 706.
    const auto target = static_cast<uint64_t>(std::floor(t_ms * options_.sample_rate_hz / 1000.0));
    // With no new frame due, queued edits stay in the bridge until a later call.
    if (target <= frames_rendered_) return;
    tapestrel::ScopedFlushDenormals no_denormals;
    float* channels[2] = {left_.data(), right_.data()};
    const float* published[2] = {left_.data(), right_.data()};
    while (frames_rendered_ < target) {
        const auto frames = static_cast<uint32_t>(std::min<uint64_t>(target - frames_rendered_, left_.size()));
        // The editor's edits first, at the start of the block, as the processor applies them.
        link_->forward_edits(PARAMS, nullptr, engine_.get());
        engine_->set_tempo(TEMPO_BPM);
        engine_->process(std::span<float* const>(channels, 2), frames);
        link_->end().telemetry().write_block(std::span<const float* const>(published, 2), frames, *engine_);
        frames_rendered_ += frames;
    }
}

// ---- input ----

void HeadlessSession::input(tapestrel::RawKind event) {
    editor_->handle(tapestrel::RawInput{std::move(event), now_ms_});
}

void HeadlessSession::note_on(uint8_t key, float velocity) {
    engine_->note(tapestrel::NoteEvent::note_on(0, key, std::clamp(velocity, 0.f, 1.f)));
}

void HeadlessSession::note_off(uint8_t key) { engine_->note(tapestrel::NoteEvent::note_off(0, key, 0.f)); }

void HeadlessSession::host_change(uint32_t index, float value) {
    if (index >= PARAM_COUNT || !std::isfinite(value)) return;
    const float plain = PARAMS[index].clamp(value);
    // Both sides get the same clamped value. It does not pass through the editor's send(), so the
    // watcher is not shown it.
    engine_->set_param(index, plain);
    link_->end().publish_host(index, plain);
}

bool HeadlessSession::undo() { return editor_->undo(); }

bool HeadlessSession::redo() { return editor_->redo(); }

// ---- the picture ----

void HeadlessSession::set_scale(float scale) {
    editor_->set_scale(scale);
    const auto [w, h] = editor_->frame_size();
    frame_ = tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (!frame_) tapestrel::fatal("cannot make a " + std::to_string(w) + " x " + std::to_string(h) + " frame");
}

void HeadlessSession::render_frame() { editor_->render(*frame_); }

const tapestrel::Surface& HeadlessSession::frame() {
    render_frame();
    return *frame_;
}

}  // namespace bramlet
