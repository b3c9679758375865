// The curves, ranges and rules by which the engine plays the parameters, each written once.
// The engine calls them, and so do the display conversions (units.h): the number the editor
// shows is computed as the engine computes what it plays, to the bit (64-bit floats in the
// engine's order of operations, its exponentials those of engine/dsp/fast_math.h; the reverb's
// two curves are 32-bit, as the effect takes them). Positions are plain values 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/params/choices.h"

namespace bramlet {

/// The plain range of a continuous parameter.
struct Range {
    float min;
    float max;
    /// v held to [min, max] as std::clamp holds it (NaN passes through).
    constexpr float clamp(float v) const noexcept { return v < min ? min : (max < v ? max : v); }
};

namespace audio_taper {
/// (81^x - 1) / 80 with x clamped to 0..1 (not a number counts as 0): 0 -> 0, 0.5 -> 0.1, 1 -> 1.
double of(double x) noexcept;
/// The position whose taper is y, solving the taper written as 1 - K (1 - e^(-L (1 - x)))
/// (equal to (81^x - 1) / 80 up to rounding); not limited to 0..1.
double position_of(double y) noexcept;
}  // namespace audio_taper

/// Low Pass and High Pass: positions in octaves above 20 Hz.
namespace cutoff {
inline constexpr Range TRAVEL_OCT{0.f, 10.f};
inline constexpr double BASE_HZ = 20.0;
/// A position held to the travel (NaN as 0).
double clamp_to_travel(double x) noexcept;
/// 20 * 2^x Hz (x clamped to +-1000; NaN gives 20 Hz): 20 Hz to 20480 Hz over the travel.
double hertz(double x) noexcept;
/// The position of a frequency: log2(hz / 20).
double position(double hz) noexcept;
/// How far both cutoffs sweep at full Cutoff Vibrato (times the depth's taper and the LFO).
inline constexpr double VIBRATO_SWEEP_OCT = 4.0;
/// How far both cutoffs sweep at Env 1 with the envelope at full level.
inline constexpr double ENV_SWEEP_OCT = 4.0;
}  // namespace cutoff

/// Scale and Wave: what VCO 1 plays.
namespace vco1 {
/// VCO 1 runs at its base frequency divided by 2^(4 - scale) at footage choice `scale` (32' to
/// 2'): 2' at the base, each longer footage an octave lower.
double footage_divisor(uint32_t scale) noexcept;
/// The bank's chorus LFO under Chorus I and Chorus II: its rate, and its depth.
inline constexpr double CHORUS_I_HZ = 0.8;
inline constexpr double CHORUS_II_HZ = 5.0;
inline constexpr float CHORUS_I_DEPTH = 0.7f;
inline constexpr float CHORUS_II_DEPTH = 0.2f;
}  // namespace vco1

/// Attack, Decay, Sustain and Long. The attack charges toward ATTACK_TARGET and crosses full
/// level (1) after the attack time; decay (while the gate is held) and release fall
/// exponentially toward 0.
namespace envelope {
inline constexpr double ATTACK_TARGET = 1.5;
/// Long stretches the attack, the decay and the sustained release by this.
inline constexpr double LONG_SCALE = 11.0;
/// Below this a level is inaudible (-240 dB): the envelope sets it to exactly 0, so nothing
/// decays into subnormal numbers, and its voice goes quiet.
inline constexpr double LEVEL_FLOOR = 1e-12;

constexpr double time_scale(bool long_env) noexcept { return long_env ? LONG_SCALE : 1.0; }
/// Seconds from silence to full level with Long off: 2 ms * 500^min(a, 1), 2 ms below 0
/// (2 ms to 1 s).
double attack_seconds(double a) noexcept;
/// The position of an attack time (its inverse, unlimited).
double attack_position(double seconds) noexcept;
/// The time constant of the attack's charge: the attack time (times Long's scale) over ln 3.
double attack_tau_s(double a, bool long_env) noexcept;
/// The time constant of the decay, seconds: 0.15 / (1 - d)^3 times Long's scale, d clamped to
/// 0..1; infinite at 1 (the level holds while the gate is on).
double decay_tau_s(double d, bool long_env) noexcept;
/// The position of a decay time constant with Long off (its inverse).
double decay_position(double tau_s) noexcept;
/// The time constant of the release: 0.3 s times Long's scale with Sustain on; without
/// Sustain 10 ms, whatever Long says.
double release_tau_s(bool sustain, bool long_env) noexcept;
/// Seconds the release takes from full level down to `level` (0 < level <= 1).
double release_seconds(bool sustain, bool long_env, double level) noexcept;
}  // namespace envelope

/// Glide Time: the time constant of the glide in Hz of a single voice.
namespace glide {
inline constexpr double LONGEST_S = 2.0;
/// 2 s times the audio taper of x.
double seconds(double x) noexcept;
double position(double seconds) noexcept;
/// A voice in a stack of two or more glides with this fraction of a single voice's time
/// constant.
inline constexpr double STACK_SCALE = 0.15;
}  // namespace glide

/// Vibrato Speed, Vibrato Depth and Delay Vibrato.
namespace vibrato {
/// 2 * 7.5^clamp(speed, 0, 1) Hz (NaN as 0): 2 Hz to 15 Hz.
double rate_hz(double speed) noexcept;
double speed_position(double hz) noexcept;
/// The frequency deviation at depth 1; the depth's audio taper scales it (0 to +-27 Hz).
inline constexpr double DEPTH_HZ = 27.0;
/// 27 Hz times the audio taper of the depth.
double depth_hz(double depth) noexcept;
double depth_position(double hz) noexcept;
/// Delay Vibrato: the seconds the vibrato takes to fade in after a note starts.
inline constexpr double DELAY_RISE_S = 0.6;
}  // namespace vibrato

/// Bender: each note starts this far below its pitch and rises with this time constant.
namespace bender {
inline constexpr double DROP_HZ = -20.0;
inline constexpr double TIME_S = 0.08;
}  // namespace bender

/// Repeat Speed with Sync on: one row of the division table.
struct RateDivision {
    std::string_view label;
    double beats = 1.0;
    /// The row at floor(clamp(position, 0, 1) * 20), at most the last.
    static const RateDivision& for_position(double position) noexcept;
};

/// Repeat Speed: the repeat clock's rate.
namespace repeat_clock {
/// (tempo / 60) / beats of the division, held to 0.05..60 Hz.
double synced_hz(double position, double tempo_bpm) noexcept;
/// 2 * 12.5^clamp(speed, 0, 1) * 2^offset Hz (NaN as 0): 2 Hz to 25 Hz at offset 0.
double free_rate_hz(double speed, double offset_oct) noexcept;
/// The speed of a free rate at offset 0 (its inverse, unlimited).
double free_position(double hz) noexcept;
}  // namespace repeat_clock

/// VCO 2, the effect oscillator: VCO 2 (coarse ratio), Fine, Tuning, and what Select plays.
namespace effect_vco {
/// Fine's plain range and its cents at either end.
inline constexpr Range FINE_RANGE{-1.f, 1.f};
inline constexpr double FINE_CENTS = 50.0;
/// Ring Hi and Pitched Noise sound VCO 2 this many times higher.
inline constexpr double RING_HI_RATIO = 4.0;
/// The base of Ring Fix, independent of the key.
inline constexpr double RING_FIX_HZ = 110.0;

/// 1 + 3 x, x clamped to 0..1 (NaN as 0): a ratio of 1 to 4.
double coarse_ratio(double x) noexcept;
/// The position of a coarse interval in semitones (0 to 24).
double coarse_position(double semitones) noexcept;
/// The coarse ratio snapped by the tuning: Free as is, Equal to the nearest semitone, Just to
/// the nearest just interval of the two octaves (the earlier candidate wins a tie).
double coarse_ratio_tuned(Tuning tuning, double x) noexcept;
/// 50 x cents, x clamped to -1..1 (NaN as 0).
double fine_cents(double x) noexcept;
}  // namespace effect_vco

/// The master effects' ranges and curves.
namespace effects {
inline constexpr Range TRIM_DB{-24.f, 12.f};
inline constexpr Range CHORUS_RATE{0.5f, 1.5f};
inline constexpr Range DELAY_TIME_S{0.01f, 2.f};
inline constexpr Range DELAY_FEEDBACK{0.f, 0.95f};
/// Quarter notes per repeat of each Delay Division, "1/1" .. "1/32T": straight 4 / n, dotted
/// x 1.5, triplet x 2/3.
inline constexpr std::array<float, 18> DELAY_DIVISION_BEATS = {
    4.f, 6.f, 8.f / 3.f, 2.f, 3.f, 4.f / 3.f, 1.f, 1.5f, 2.f / 3.f,
    0.5f, 0.75f, 1.f / 3.f, 0.25f, 0.375f, 1.f / 6.f, 0.125f, 0.1875f, 1.f / 12.f};
/// The beats of a decoded Delay Division (held to the table).
inline float delay_division_beats(uint32_t division) noexcept {
    return DELAY_DIVISION_BEATS[division < DELAY_DIVISION_BEATS.size() ? division : DELAY_DIVISION_BEATS.size() - 1];
}
/// Reverb Decay: c = clamp(x, 0, 1); 0.2 * 10^(2c) s up to c = 0.5 (0.2 to 2 s), then
/// 2 * 5^(2c - 1) s (2 to 10 s). In 32-bit floats.
float reverb_decay_seconds(float x) noexcept;
/// Its inverse, the seconds held to 0.2..10 first.
float reverb_decay_position(float seconds) noexcept;
/// Reverb Low Cut: 20 * 50^clamp(x, 0, 1) Hz (20 to 1000 Hz). In 32-bit floats.
float reverb_low_cut_hz(float x) noexcept;
/// Its inverse, the frequency held to 20..1000 Hz first.
float reverb_low_cut_position(float hz) noexcept;
}  // namespace effects

}  // namespace bramlet
