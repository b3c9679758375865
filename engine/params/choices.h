// The labels of the stepped parameters and of the toggles that name their two states, one list
// per parameter. A list's length is the parameter's number of choices: the parameter table
// shows them, and the engine decodes a plain value up to the last one (decode.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace bramlet {

/// The choices the engine plays by name (their order is their labels').
enum class Wave : uint8_t { Triangle = 0, Square = 1, Sawtooth = 2, ChorusI = 3, ChorusII = 4 };
enum class Select : uint8_t { Duet = 0, RingLo = 1, RingHi = 2, RingFix = 3, PitchedNoise = 4, WhiteNoise = 5 };
enum class Tuning : uint8_t { Free = 0, Just = 1, Equal = 2 };

/// VCO 1's footage, 32' to 2'.
inline constexpr auto SCALE_LABELS = std::to_array<std::string_view>({"32'", "16'", "8'", "4'", "2'"});
inline constexpr auto WAVE_LABELS =
    std::to_array<std::string_view>({"Triangle", "Square", "Sawtooth", "Chorus I", "Chorus II"});
inline constexpr auto SELECT_LABELS =
    std::to_array<std::string_view>({"Duet", "Ring Lo", "Ring Hi", "Ring Fix", "Pitched Noise", "White Noise"});
inline constexpr auto TUNING_LABELS = std::to_array<std::string_view>({"Free", "Just", "Equal"});
/// Voices per stack, 1 to 16.
inline constexpr auto WIDTH_LABELS = std::to_array<std::string_view>(
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"});
inline constexpr auto MODE_LABELS = std::to_array<std::string_view>({"Poly", "Solo"});
/// How a stack spreads its voices: linear, geometric or random positions.
inline constexpr auto DIST_LABELS = std::to_array<std::string_view>({"Lin", "Geo", "Rnd"});
inline constexpr auto CHORUS_MODE_LABELS = std::to_array<std::string_view>({"I", "II"});
/// The delay's tempo subdivisions (plain, dotted, triplet of each).
inline constexpr auto DELAY_DIVISION_LABELS = std::to_array<std::string_view>({
    "1/1",  "1/1.",  "1/1T",  "1/2",  "1/2.",  "1/2T",  "1/4",  "1/4.",  "1/4T",
    "1/8",  "1/8.",  "1/8T",  "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"});
/// A modulation slot's switch.
inline constexpr auto ON_OFF_LABELS = std::to_array<std::string_view>({"Off", "On"});

static_assert(static_cast<size_t>(Wave::ChorusII) + 1 == WAVE_LABELS.size());
static_assert(static_cast<size_t>(Select::WhiteNoise) + 1 == SELECT_LABELS.size());
static_assert(static_cast<size_t>(Tuning::Equal) + 1 == TUNING_LABELS.size());

/// The index of a list's last choice.
template <size_t N>
constexpr uint32_t last_choice(const std::array<std::string_view, N>&) noexcept {
    static_assert(N > 0);
    return static_cast<uint32_t>(N - 1);
}

}  // namespace bramlet
