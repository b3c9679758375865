// The host link: the audio end of the engine bridge plus the host's gesture marks. It turns the
// edits the editor queued on the bridge into CLAP output events for the host and, while the
// instance is active, into set_param calls on the engine.
//
// Owned by exactly one thread at a time: the main thread while the instance is inactive, the
// audio thread (inside the processor) while it is active. Moves, never copies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bridge/engine.h"
#include "bridge/engine_link.h"
#include "model/param_spec.h"
#include "plugin/clap_abi.h"

namespace tapestrel {

class HostLink {
public:
    /// Takes the audio end; one gesture mark per parameter, all clear. [main thread]
    explicit HostLink(AudioEnd end);
    HostLink(HostLink&&) noexcept = default;
    HostLink& operator=(HostLink&&) noexcept = default;
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    /// Forwards the editor's pending edits to the host's output events, and to `engine` when
    /// one is given (the audio variant). Never allocates or locks.
    void forward_edits(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine) noexcept;

    AudioEnd& end() noexcept { return end_; }
    bool gesture_open(uint32_t index) const noexcept { return marks_[index] != 0; }

private:
    void push_value(const clap_output_events_t* out, uint32_t id, float value) noexcept;
    void push_gesture(const clap_output_events_t* out, uint32_t id, bool begin) noexcept;
    void change(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine, uint32_t index,
                float value) noexcept;

    AudioEnd end_;
    std::vector<uint8_t> marks_;
};

}  // namespace tapestrel
