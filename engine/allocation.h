// Voice allocation state: which voices play which key in which stack, the held keys, the
// sustain pedal, and the engine's random generators (all seeded to fixed values, so the same
// notes give the same random values after every reset). The note handling that changes it
// lives in PolyEngine::note.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "engine/limits.h"

namespace bramlet {

enum class VoiceState : uint8_t { Free = 0, Held = 1, Released = 2, Cut = 3 };

/// Keys currently down, oldest first (at most HELD_KEY_CAPACITY).
struct HeldKeys {
    std::array<uint8_t, HELD_KEY_CAPACITY> keys{};
    uint32_t count = 0;

    /// Moves `key` to the newest place (dropping the oldest when full). Returns whether any
    /// other key was down.
    bool down(uint8_t key) noexcept;
    /// Removes `key`. When the list empties the key stays readable in the first slot.
    void up(uint8_t key) noexcept;
    /// The newest key down, or the last key released when none is down.
    uint8_t last() const noexcept { return count > 0 ? keys[count - 1] : keys[0]; }
};

/// Voices of one stack in ascending order.
struct StackMembers {
    std::array<uint8_t, MAX_VOICES> voice{};
    uint32_t count = 0;
};

struct Allocation {
    static constexpr uint64_t STACK_SEED_A = 0x5deece66d1ce4e5bULL;
    static constexpr uint64_t STACK_SEED_B = 0x2545f4914f6cdd1dULL;
    static constexpr uint64_t NOTE_SEED = 0x9e3779b97f4a7c15ULL;
    static constexpr uint64_t VOICE_SEED = 0x6fecc3ec50dd6918ULL;

    bool solo_active = false;
    uint64_t solo_stack = 0;
    std::array<uint64_t, MAX_VOICES> stack_id{};
    std::array<double, MAX_VOICES> position{};
    std::array<uint64_t, MAX_VOICES> cut_stamp{};
    std::bitset<KEY_COUNT> sustained{};
    std::array<uint64_t, MAX_VOICES> voice_rng{};
    uint64_t stack_counter = 0;
    uint64_t cut_counter = 0;
    HeldKeys held{};
    std::array<uint64_t, 2> stack_rng{};
    uint64_t note_rng = 0;
    std::array<VoiceState, MAX_VOICES> state{};
    std::array<uint8_t, MAX_VOICES> key{};
    bool pedal = false;

    Allocation() noexcept { reset(); }
    struct NoReset {};
    explicit Allocation(NoReset) noexcept {}
    /// All voices free, pedal up, no held keys, generators at their seeds.
    void reset() noexcept;

    /// Voices held or released.
    uint32_t sounding() const noexcept;
    /// The lowest stack id among voices in `s`; found is false when no voice is in `s`.
    struct Oldest {
        bool found = false;
        uint64_t id = 0;
    };
    Oldest oldest(VoiceState s) const noexcept;
    StackMembers members(uint64_t id) const noexcept;

    /// One draw of each stack generator lane: (lane A: start phase, lane B: random position).
    std::array<double, 2> draw_stack() noexcept;
    double draw_note() noexcept;
    double draw_voice(uint32_t v) noexcept;
};

}  // namespace bramlet
