// The instrument's 117 parameters. Index = position in PARAMS (0..116), host id = index + 1.
// The order and the ids are part of every saved project and preset: never change them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/param_spec.h"

namespace bramlet {

inline constexpr uint32_t PARAM_COUNT = 117;

/// Table indices by name (not host ids: id = index + 1).
namespace P {
enum : uint32_t {
    SCALE = 0, WAVE, SELECT, BALANCE, VCO2, EFFECT, FINE, TUNING, HIGH_PASS, LOW_PASS,
    STOP, RESO, ENV, ATTACK, DECAY, SUSTAIN, LONG, VIBRATO_SPEED, VIBRATO_DEPTH, VIBRATO,
    DELAY_VIBRATO, CUTOFF_VIBRATO, REPEAT_SPEED, REPEAT, SYNC, GLIDE_TIME, PORTAMENTO, BENDER,
    GAIN, WIDTH, MODE, LEGATO, DETUNE, SPREAD, PHASE, DIST,
    MOD_FIRST = 36,  // slot s (0..7), field f (MOD_ON..MOD_DEPTH): MOD_FIRST + 7*s + f
    TRIM = 92, CHORUS_ON, CHORUS_MODE, CHORUS_RATE, CHORUS_DEPTH, CHORUS_MIX, CHORUS_HISS,
    CHORUS_DRIFT, CHORUS_RIPPLE, DELAY_ON, DELAY_TIME, DELAY_SYNC, DELAY_DIVISION,
    DELAY_FEEDBACK, DELAY_MIX, DELAY_PING_PONG, REVERB_ON, REVERB_SIZE, REVERB_DECAY,
    REVERB_DAMP, REVERB_MIX, LIMIT, REVERB_LOW_CUT, DELAY_COLOUR, FIX,
};
static_assert(FIX == 116);
}  // namespace P

/// Fields of one modulation slot, in table order.
enum ModField : uint32_t {
    MOD_ON = 0, MOD_SOURCE = 1, MOD_DEST = 2, MOD_CURVE = 3, MOD_SCALE_BY = 4,
    MOD_SCALE_CURVE = 5, MOD_DEPTH = 6,
};
inline constexpr uint32_t MOD_SLOTS = 8;
constexpr uint32_t mod_param(uint32_t slot, ModField f) noexcept { return P::MOD_FIRST + 7 * slot + f; }

/// Modulation vocabulary (what each does: the modulation matrix in engine/).
inline constexpr uint32_t MOD_SOURCE_COUNT = 16;
inline constexpr uint32_t MOD_DEST_COUNT = 17;
inline constexpr uint32_t MOD_CURVE_COUNT = 12;
extern const std::array<std::string_view, MOD_SOURCE_COUNT> MOD_SOURCE_NAMES;
extern const std::array<std::string_view, MOD_DEST_COUNT> MOD_DEST_NAMES;
extern const std::array<std::string_view, MOD_CURVE_COUNT> MOD_CURVE_NAMES;

extern const std::array<tapestrel::ParamSpec, PARAM_COUNT> PARAMS;

/// Display conversions shared by the table, the engine and the flavours. Each maps a plain value
/// to the number shown (and used by the engine), and back.
namespace display {
float percent(float x);
float from_percent(float d);
float fine_cents(float x);
float fine_position(float d);
float coarse_semitones(float x);
float coarse_position(float d);
float cutoff_hz(float x);
float cutoff_marks(float d);
float attack_seconds(float x);
float attack_position(float d);
float decay_seconds(float x);
float decay_position(float d);
float vibrato_hz(float x);
float vibrato_position(float d);
float vibrato_depth_hz(float x);
float vibrato_depth_position(float d);
float repeat_hz(float x);
float repeat_position(float d);
float glide_seconds(float x);
float glide_position(float d);
float gain_db(float x);
float gain_linear(float d);
float reverb_decay_seconds(float x);
float reverb_decay_position(float d);
float reverb_low_cut_hz(float x);
float reverb_low_cut_position(float d);
/// The audio taper A(x) shared with the engine: ~0 at 0, 0.1 at 0.5, 1 at 1.
double audio_taper(double x);
}  // namespace display

}  // namespace bramlet
