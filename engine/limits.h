// Project-wide capacities of the sound engine. Everything the audio thread touches is sized
// from these at build time; nothing grows afterwards.
#pragma once

#include <cstdint>

#include "engine/params/choices.h"

namespace bramlet {

/// Voices of the engine; every note takes a stack of 1 to MAX_STACK of them.
inline constexpr uint32_t MAX_VOICES = 20;
/// Voices sounding at once (held or released) before whole stacks are stolen: the widest stack,
/// as many as the Width parameter has choices.
inline constexpr uint32_t MAX_STACK = static_cast<uint32_t>(WIDTH_LABELS.size());
/// Voices per path bank: one per lane of a 4-wide float vector.
inline constexpr uint32_t BANK_LANES = 4;
inline constexpr uint32_t BANK_COUNT = MAX_VOICES / BANK_LANES;
static_assert(BANK_COUNT * BANK_LANES == MAX_VOICES);

/// Host frames between control ticks (envelopes, glide, matrix).
inline constexpr uint32_t CONTROL_PERIOD = 32;
/// Bank samples (twice the host rate) per control period: the length of every bank ramp.
inline constexpr uint32_t BANK_RAMP_SAMPLES = 2 * CONTROL_PERIOD;
/// The engine mixes and runs the effects chain in chunks of at most this many frames.
inline constexpr uint32_t CHUNK_FRAMES = 64;

/// Number of MIDI keys.
inline constexpr uint32_t KEY_COUNT = 128;
/// Keys remembered in the held-key list (oldest first).
inline constexpr uint32_t HELD_KEY_CAPACITY = 16;

}  // namespace bramlet
