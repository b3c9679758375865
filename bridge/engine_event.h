// Events from the editor to the audio side, copied by value through the bridge's queue.
#pragma once

#include <cstdint>
#include <ostream>
#include <type_traits>

#include "bridge/note_event.h"

namespace tapestrel {

/// Tagged event of fixed size: ParamChanged (index, plain value), GestureBegin (index),
/// GestureEnd (index), PageShown (page group, page), PresetLoaded.
struct EngineEvent {
    enum class Kind : uint8_t { ParamChanged = 0, GestureBegin = 1, GestureEnd = 2, PageShown = 3, PresetLoaded = 4 };

    Kind kind = Kind::PresetLoaded;
    uint16_t group = 0;  // PageShown
    uint16_t page = 0;   // PageShown
    ParamIndex index{};  // ParamChanged, GestureBegin, GestureEnd
    float value = 0.f;   // ParamChanged

    static constexpr EngineEvent param_changed(ParamIndex i, float v) noexcept {
        EngineEvent e;
        e.kind = Kind::ParamChanged;
        e.index = i;
        e.value = v;
        return e;
    }
    static constexpr EngineEvent gesture_begin(ParamIndex i) noexcept {
        EngineEvent e;
        e.kind = Kind::GestureBegin;
        e.index = i;
        return e;
    }
    static constexpr EngineEvent gesture_end(ParamIndex i) noexcept {
        EngineEvent e;
        e.kind = Kind::GestureEnd;
        e.index = i;
        return e;
    }
    static constexpr EngineEvent page_shown(uint16_t g, uint16_t p) noexcept {
        EngineEvent e;
        e.kind = Kind::PageShown;
        e.group = g;
        e.page = p;
        return e;
    }
    static constexpr EngineEvent preset_loaded() noexcept { return EngineEvent{}; }

    /// Field-wise equality of the fields the kind uses (values compared bit for bit).
    friend bool operator==(const EngineEvent& a, const EngineEvent& b) noexcept;
};

static_assert(std::is_trivially_copyable_v<EngineEvent>);
static_assert(sizeof(EngineEvent) <= 16);

std::ostream& operator<<(std::ostream& os, ParamIndex i);
std::ostream& operator<<(std::ostream& os, const EngineEvent& e);

}  // namespace tapestrel
