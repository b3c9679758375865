/*
 * Compares and prints events by switching on the kind, so fields that the kind does not use affect
 * neither result.
 */
#include "bridge/engine_event.h"

#include <bit>

namespace tapestrel {

bool operator==(const EngineEvent& a, const EngineEvent& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case EngineEvent::Kind::ParamChanged:
            // Comparing bits makes a NaN equal to the same NaN, while 0.0 and -0.0 differ.
            return a.index == b.index && std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value);
        case EngineEvent::Kind::GestureBegin:
        case EngineEvent::Kind::GestureEnd: return a.index == b.index;
        case EngineEvent::Kind::PageShown: return a.group == b.group && a.page == b.page;
        case EngineEvent::Kind::PresetLoaded: return true;
    }
    // Reached only when the kind holds none of the enumerators; such an event is unequal even to
    // itself.
    return false;
}

std::ostream& operator<<(std::ostream& os, ParamIndex i) { return os << "ParamIndex(" << i.value << ")"; }

std::ostream& operator<<(std::ostream& os, const EngineEvent& e) {
    switch (e.kind) {
        case EngineEvent::Kind::ParamChanged: return os << "ParamChanged(" << e.index << ", " << e.value << ")";
        case EngineEvent::Kind::GestureBegin: return os << "GestureBegin(" << e.index << ")";
        case EngineEvent::Kind::GestureEnd: return os << "GestureEnd(" << e.index << ")";
        case EngineEvent::Kind::PageShown: return os << "PageShown(" << e.group << ", " << e.page << ")";
        case EngineEvent::Kind::PresetLoaded: return os << "PresetLoaded";
    }
    // Same case as above: an out-of-range kind still prints something.
    return os << "EngineEvent(?)";
}

}  // namespace tapestrel
