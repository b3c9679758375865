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

class Link {
public:
    /// Takes the engine end; one gesture mark per parameter, all clear. [main thread]
    explicit Link(EngineEnd end);
    Link(Link&&) noexcept = default;
    Link& operator=(Link&&) noexcept = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// Forwards the editor's pending edits to the host's output events, and to `engine` when
    /// one is given (the audio variant). Never allocates or locks.
    void ui_to_host(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine) noexcept;

    EngineEnd& end() noexcept { return end_; }
    bool gesture_open(uint32_t index) const noexcept { return marks_[index] != 0; }

private:
    void push_value(const clap_output_events_t* out, uint32_t id, float value) noexcept;
    void push_gesture(const clap_output_events_t* out, uint32_t id, bool begin) noexcept;
    void change(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine, uint32_t index,
                float value) noexcept;

    EngineEnd end_;
    std::vector<uint8_t> marks_;
};

}  // namespace tapestrel
