// The engine bridge: the lock-free channel between the editor (main thread) and the audio side.
//
// Design note. One shared block per instance, owned jointly by the two ends:
//   * ui words   - f32 bits of each parameter as last set by the editor. Written by EditorEnd
//                  (release), read by AudioEnd (acquire). Stored before the ParamChanged event
//                  that announces it, so a lost event never leaves a stale snapshot.
//   * host words - f32 bits of each parameter as last set by the host. Written by AudioEnd
//                  (release) before it sets the parameter's dirty bit (seq_cst OR); EditorEnd swaps
//                  dirty words to 0 (seq_cst) before reading the host words they announce.
//   * overflow count, replay flag - bumped/set by EditorEnd when the queue is full; the replay flag
//                  tells the audio side to resend every parameter from the ui words.
//   * loaded flag - set by EditorEnd::load (after the ui words); AudioEnd swaps it to 0 before
//                  reading the words.
//   * event queue - bounded single-producer (EditorEnd) single-consumer (AudioEnd) FIFO.
// The editor end stays on the main thread. The audio end is consumed by exactly one thread at
// a time: the main thread while the instance is inactive, the audio thread while it is active;
// it moves between them inside the host link. Nothing allocates, locks or waits after creation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bridge/engine.h"
#include "bridge/engine_event.h"
#include "bridge/telemetry.h"

namespace tapestrel {

struct BridgeBlock;

/// Receives one (parameter index, plain value) per host-changed parameter.
using HostValueSink = std::function<void(uint32_t index, float value)>;

/// What the editor side programs against. [main thread]
class EngineLink {
public:
    virtual ~EngineLink() = default;
    /// Hands one event to the audio side; never blocks (a full queue drops and counts it).
    virtual void send(const EngineEvent& event) = 0;
    /// Reports every parameter the host changed since the last poll, in index order.
    virtual void poll_host(const HostValueSink& sink) = 0;
    /// Replaces the values of all parameters at once.
    virtual void load(std::span<const float> values) = 0;
    virtual TelemetryReader& telemetry() = 0;
};

/// The editor end of the bridge.
class EditorEnd final : public EngineLink {
public:
    EditorEnd(std::shared_ptr<BridgeBlock> block, TelemetryReader reader) noexcept;

    /// ParamChanged first stores its value into the ui word. When the queue is full the event is
    /// dropped, the overflow count grows by one and the replay flag is set.
    void send(const EngineEvent& event) override;
    /// Swaps each dirty word to 0 and reports its set bits, lowest first, with the host word.
    void poll_host(const HostValueSink& sink) override;
    /// Copies min(values, count) values into the ui words, then sets the loaded flag.
    void load(std::span<const float> values) override;
    TelemetryReader& telemetry() override { return telemetry_; }

    uint64_t overflow_count() const noexcept;
    uint32_t count() const noexcept;

private:
    std::shared_ptr<BridgeBlock> block_;
    TelemetryReader telemetry_;
};

/// Whatever can tell an engine where to start from.
class EngineSeed {
public:
    virtual ~EngineSeed() = default;
    virtual uint32_t count() const noexcept = 0;
    /// The value the engine should start from for parameter `index`.
    virtual float seed(uint32_t index) const noexcept = 0;
    /// set_param(i, seed(i)) for every index in order, then reset.
    void seed_engine(Engine& engine) const noexcept;
};

/// The audio end of the bridge. Used by one thread at a time (see the design note); every
/// operation is O(1), lock-free and allocation-free. Moves, never copies.
class AudioEnd final : public EngineSeed {
public:
    AudioEnd(std::shared_ptr<BridgeBlock> block, std::vector<float> cache, TelemetryTap tap) noexcept;
    AudioEnd(AudioEnd&&) noexcept = default;
    AudioEnd& operator=(AudioEnd&&) noexcept = default;
    AudioEnd(const AudioEnd&) = delete;
    AudioEnd& operator=(const AudioEnd&) = delete;

    uint32_t count() const noexcept override;

    /// The next queued event in order, or nothing when the queue is empty.
    std::optional<EngineEvent> take() noexcept;
    /// Reads and clears the loaded flag (swap with 0).
    bool take_loaded() noexcept;
    /// Reads and clears the replay flag (swap with 0).
    bool take_replay() noexcept;
    /// The editor's value of parameter `index` (the ui word).
    float ui_value(uint32_t index) const noexcept;
    /// The last value the audio side knows for parameter `index`.
    float cached(uint32_t index) const noexcept;
    void set_cached(uint32_t index, float value) noexcept;
    /// Records a host-set value: the cache, then the host word, then the dirty bit.
    void publish_host(uint32_t index, float value) noexcept;
    /// The ui word while a load is pending (loaded flag set, not cleared here), else the cache.
    float seed(uint32_t index) const noexcept override;
    uint64_t overflow_count() const noexcept;
    TelemetryTap& telemetry() noexcept { return telemetry_; }

private:
    void check(uint32_t index) const noexcept;

    std::shared_ptr<BridgeBlock> block_;
    std::vector<float> cache_;
    TelemetryTap telemetry_;
};

/// The bridge's two ends: the editor's (main thread) and the audio side's.
struct BridgeEnds {
    EditorEnd editor;
    AudioEnd audio;
};

/// Creates the bridge: the shared block with both word arrays holding the first `count`
/// initial values, a queue of `capacity` events, the audio end's cache and a telemetry block
/// with frames of `frame_words` words. `initial` must hold at least `count` values. [main thread]
BridgeEnds bridge_with_frame(std::span<const float> initial, uint32_t count, uint32_t capacity, uint32_t frame_words);
/// bridge_with_frame with frame size 0.
BridgeEnds bridge(std::span<const float> initial, uint32_t count, uint32_t capacity);

}  // namespace tapestrel
