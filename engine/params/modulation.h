// The modulation vocabulary: the matrix's 16 sources, 17 destinations and 12 curves by index,
// their names, what a curve and a depth do to a value, and which routings can act. The
// engine's matrix, the parameter table and the random sounds all speak it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace bramlet {

namespace src {
enum : uint32_t {
    ENV = 0, LFO, VELOCITY, KEY, MOD_WHEEL, AFTERTOUCH, NOTE_RANDOM, SPREAD, STACK_POS, GATE,
    VOICE_INDEX, DELAY, PITCH_BEND, CHORUS_LFO, SAMPLE_HOLD, CONSTANT,
};
inline constexpr uint32_t COUNT = 16;
inline constexpr uint32_t NONE = 16;  // "no scale source"
}  // namespace src

namespace dest {
enum : uint32_t {
    PITCH = 0, VCO2_PITCH, BALANCE, LOW_PASS, HIGH_PASS, CUTOFF, RESO, AMP, PAN, ATTACK, DECAY,
    ENV_LENGTH, VIBRATO_DEPTH, FILTER_ENV, VCO1_PITCH, VIBRATO_SPEED, REPEAT_RATE,
};
inline constexpr uint32_t COUNT = 17;
}  // namespace dest

/// A curve is a polarity (applied first) and a shape: curve = 3 * polarity + shape.
namespace curve {
enum : uint32_t {
    LIN = 0, EXP, LOG, BIPOLAR, BIPOLAR_EXP, BIPOLAR_LOG, ABS, ABS_EXP, ABS_LOG, UNIPOLAR,
    UNIPOLAR_EXP, UNIPOLAR_LOG,
};
inline constexpr uint32_t COUNT = 12;
/// 0 as is, 1 bipolar (2c - 1), 2 abs, 3 unipolar ((c + 1) / 2).
constexpr uint32_t polarity(uint32_t c) noexcept { return c / 3; }
/// 0 linear, 1 exp, 2 log.
constexpr uint32_t shape(uint32_t c) noexcept { return c % 3; }

// Inline: the matrix applies these for every slot of every voice at every control tick.
/// A source value through a polarity: as is, bipolar (2c - 1), abs or unipolar ((c + 1) / 2).
inline double apply_polarity(double c, uint32_t polarity) noexcept {
    switch (polarity) {
        case 1: return 2.0 * c - 1.0;
        case 2: return std::fabs(c);
        case 3: return (c + 1.0) / 2.0;
        default: return c;
    }
}
/// A polarised value through a shape, keeping its sign: linear, exp (c |c|) or log (sqrt |c|).
inline double apply_shape(double c, uint32_t shape) noexcept {
    if (shape == 1) return c * std::fabs(c);
    if (shape == 2) return std::copysign(std::sqrt(std::fabs(c)), c);
    return c;
}
/// A scale amount, already held to 0..1, through a shape: linear, exp (c^2) or log (sqrt c).
inline double apply_scale_shape(double c, uint32_t shape) noexcept {
    if (shape == 1) return c * c;
    if (shape == 2) return std::sqrt(c);
    return c;
}
}  // namespace curve

inline constexpr std::array<std::string_view, src::COUNT> MOD_SOURCE_NAMES = {
    "Env", "LFO", "Velocity", "Key", "Mod Wheel", "Aftertouch", "Note Random", "Spread",
    "Stack Pos", "Gate", "Voice Index", "Delay", "Pitch Bend", "Chorus LFO", "S&H", "Constant",
};
/// Choices of a slot's scale source: "None", then the sources (choice n is source n - 1).
inline constexpr std::array<std::string_view, src::COUNT + 1> MOD_SCALE_BY_NAMES = [] {
    std::array<std::string_view, src::COUNT + 1> names{"None"};
    for (uint32_t s = 0; s < src::COUNT; ++s) names[s + 1] = MOD_SOURCE_NAMES[s];
    return names;
}();
/// The scale source of Scale By choice n: src::NONE for "None", else source n - 1.
constexpr uint32_t scale_source_of_choice(uint32_t n) noexcept { return n == 0 ? src::NONE : n - 1; }
inline constexpr std::array<std::string_view, dest::COUNT> MOD_DEST_NAMES = {
    "Pitch", "VCO 2 Pitch", "Balance", "Low Pass", "High Pass", "Cutoff", "Reso", "Amp", "Pan",
    "Attack", "Decay", "Env Length", "Vibrato Depth", "Filter Env", "VCO 1 Pitch", "Vibrato Speed",
    "Repeat Rate",
};
inline constexpr std::array<std::string_view, curve::COUNT> MOD_CURVE_NAMES = {
    "Lin", "Exp", "Log", "Bipolar", "Bipolar Exp", "Bipolar Log", "Abs", "Abs Exp", "Abs Log",
    "Unipolar", "Unipolar Exp", "Unipolar Log",
};

/// True for the sources that exist once for the whole engine: LFO, Mod Wheel, Pitch Bend, Constant.
constexpr bool source_is_shared(uint32_t s) noexcept {
    return s == src::LFO || s == src::MOD_WHEEL || s == src::PITCH_BEND || s == src::CONSTANT;
}
/// True for the sources whose natural range is -1..1.
constexpr bool source_is_bipolar(uint32_t s) noexcept {
    return s == src::LFO || s == src::KEY || s == src::SPREAD || s == src::STACK_POS || s == src::PITCH_BEND ||
           s == src::CHORUS_LFO;
}

// Inline: the matrix asks these of every slot for every voice at every control tick.
namespace Dest {
/// The pitch destinations: their depth acts cubed, and they take the fast smoothing.
inline constexpr std::array<uint32_t, 3> PITCHES = {dest::PITCH, dest::VCO2_PITCH, dest::VCO1_PITCH};
constexpr bool is_pitch(uint32_t d) noexcept { return d == PITCHES[0] || d == PITCHES[1] || d == PITCHES[2]; }
/// A slot's depth as it acts on `d`: cubed for the pitches (fine control near 0), as is else.
constexpr double depth_amount(uint32_t d, double depth) noexcept {
    return is_pitch(d) ? depth * depth * depth : depth;
}
/// Vibrato Speed and Repeat Rate act on the engine, not on a voice.
constexpr bool is_shared(uint32_t d) noexcept { return d == dest::VIBRATO_SPEED || d == dest::REPEAT_RATE; }
/// Whether a routing from `source` can act on `d` (per-voice destination or shared source).
constexpr bool takes(uint32_t d, uint32_t source) noexcept { return !is_shared(d) || source_is_shared(source); }
/// Range factor of a destination (12 semitones for the pitches, 4 octaves for the filters, 1 else).
constexpr double factor(uint32_t d) noexcept {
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
