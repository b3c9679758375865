/*
 * Answers, from fixed lists of indices, which sources and destinations belong to the whole engine,
 * which sources swing both ways and how far a destination reaches at full depth.
 */
#include "engine/params/modulation.h"

namespace bramlet {

bool source_is_shared(uint32_t s) noexcept {
    return s == src::LFO || s == src::MOD_WHEEL || s == src::PITCH_BEND || s == src::CONSTANT;
}

bool source_is_bipolar(uint32_t s) noexcept {
    return s == src::LFO || s == src::KEY || s == src::SPREAD || s == src::STACK_POS || s == src::PITCH_BEND ||
           s == src::CHORUS_LFO;
}

namespace Dest {
bool is_shared(uint32_t d) noexcept { return d == dest::VIBRATO_SPEED || d == dest::REPEAT_RATE; }
// Looks at the main source alone; Slot::in_scope() also checks the scale source.
bool takes(uint32_t d, uint32_t source) noexcept { return !is_shared(d) || source_is_shared(source); }
double factor(uint32_t d) noexcept {
    switch (d) {
        case dest::PITCH:
        case dest::VCO2_PITCH:
        case dest::VCO1_PITCH: return 12.0;
        case dest::LOW_PASS:
        case dest::HIGH_PASS:
        case dest::CUTOFF: return 4.0;
        default: return 1.0;
    }
}
}  // namespace Dest

}  // namespace bramlet
