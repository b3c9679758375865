// The instrument's 117 parameters by table index, as the engine receives them (the host id is
// index + 1). The order is part of every saved project and preset: never change it.
#pragma once

#include <cstdint>

namespace bramlet {

inline constexpr uint32_t PARAM_COUNT = 117;

/// Table indices by name (not host ids: id = index + 1).
namespace P {
enum : uint32_t {
    SCALE = 0, WAVE, SELECT, BALANCE, VCO2, EFFECT, FINE, TUNING, HIGH_PASS, LOW_PASS,
    STOP, RESO, ENV, ATTACK, DECAY, SUSTAIN, LONG, VIBRATO_SPEED, VIBRATO_DEPTH, VIBRATO,
    DELAY_VIBRATO, CUTOFF_VIBRATO, REPEAT_SPEED, REPEAT, SYNC, GLIDE_TIME, PORTAMENTO, BENDER,
    GAIN, WIDTH, MODE, LEGATO, DETUNE, SPREAD, PHASE, DIST,
    MOD_FIRST = 36,  // slot s (0..7), field f (MOD_ON..MOD_DEPTH): MOD_FIRST + MOD_FIELDS*s + f
    TRIM = 92, CHORUS_ON, CHORUS_MODE, CHORUS_RATE, CHORUS_DEPTH, CHORUS_MIX, CHORUS_HISS,
    CHORUS_DRIFT, CHORUS_RIPPLE, DELAY_ON, DELAY_TIME, DELAY_SYNC, DELAY_DIVISION,
    DELAY_FEEDBACK, DELAY_MIX, DELAY_PING_PONG, REVERB_ON, REVERB_SIZE, REVERB_DECAY,
    REVERB_DAMP, REVERB_MIX, LIMIT, REVERB_LOW_CUT, DELAY_COLOUR, FIX,
};
static_assert(FIX == PARAM_COUNT - 1);
}  // namespace P

/// Fields of one modulation slot, in table order.
enum ModField : uint32_t {
    MOD_ON = 0, MOD_SOURCE = 1, MOD_DEST = 2, MOD_CURVE = 3, MOD_SCALE_BY = 4,
    MOD_SCALE_CURVE = 5, MOD_DEPTH = 6,
};
inline constexpr uint32_t MOD_FIELDS = 7;
inline constexpr uint32_t MOD_SLOTS = 8;
static_assert(P::MOD_FIRST + MOD_FIELDS * MOD_SLOTS == P::TRIM);

constexpr uint32_t mod_param(uint32_t slot, ModField f) noexcept { return P::MOD_FIRST + MOD_FIELDS * slot + f; }

}  // namespace bramlet
