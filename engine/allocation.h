// Voice allocation: which voices play which key in which stack, the held keys, the sustain
// pedal, and the engine's random generators (all seeded to fixed values, so the same notes give
// the same random values after every reset).
//
// VoiceAllocator owns that state and the policy that changes it [audio thread]: a note on
// starts a stack of Width voices (stealing whole stacks, the oldest released one first, when
// more than MAX_STACK would sound) or re-strikes or re-pitches one; a note off, the pedal and
// All Notes Off release voices. The voices' gates and retrigger requests are read from it; the
// changes that touch what the engine keeps per voice (a cut's fade, a new note's random values,
// velocity and start phase) come back from note_on as a list for the engine to apply in order.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "engine/limits.h"

namespace bramlet {

enum class VoiceState : uint8_t { Free = 0, Held = 1, Released = 2, Cut = 3 };

/// A set of voices, bit v for voice v.
using VoiceSet = std::bitset<MAX_VOICES>;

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

/// The allocation state, as VoiceAllocator keeps it.
struct Allocation {
    static constexpr uint64_t STACK_SEED_A = 0x5deece66d1ce4e5bULL;
    static constexpr uint64_t STACK_SEED_B = 0x2545f4914f6cdd1dULL;
    static constexpr uint64_t NOTE_SEED = 0x9e3779b97f4a7c15ULL;
    static constexpr uint64_t VOICE_SEED = 0x6fecc3ec50dd6918ULL;

    bool solo_active = false;
    uint64_t solo_stack = 0;
    /// Ids grow with every stack started: a lower id is an older stack.
    std::array<uint64_t, MAX_VOICES> stack_id{};
    /// The voice's place in its stack, -1..1 (0 for a single voice).
    std::array<double, MAX_VOICES> position{};
    /// The cut counter when the voice was cut: a lower stamp was cut earlier.
    std::array<uint64_t, MAX_VOICES> cut_stamp{};
    /// Keys let go while the pedal was down.
    std::bitset<KEY_COUNT> sustained{};
    std::array<uint64_t, MAX_VOICES> voice_rng{};
    uint64_t stack_counter = 0;
    uint64_t cut_counter = 0;
    HeldKeys held{};
    /// Lane A gives start phases, lane B random positions; both advance on every draw.
    std::array<uint64_t, 2> stack_rng{};
    uint64_t note_rng = 0;
    std::array<VoiceState, MAX_VOICES> state{};
    std::array<uint8_t, MAX_VOICES> key{};
    /// One-shot requests to restart a held voice's envelope, taken at the next block.
    std::array<bool, MAX_VOICES> retrigger{};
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
};

/// One change the engine makes to a voice it keeps, after a note on.
struct VoiceChange {
    enum class Kind : uint8_t {
        /// Stolen or replaced: the voice's fade-out starts (from its current amplitude, unless
        /// a fade already runs).
        Cut,
        /// The voice starts a note in a new stack.
        Start,
        /// The voice plays a new note in the stack it is in (a re-strike of the key it holds,
        /// or a solo stack's new key).
        Restrike,
    };
    Kind kind = Kind::Cut;
    uint8_t voice = 0;
    /// Start: the Width setting the stack was started with (its gain and glide).
    uint8_t width = 0;
    /// Start: the voice was cut; if its fade still runs, it continues from the faded level.
    bool from_cut = false;
    /// Start: the voice was free (its smoothed modulation jumps instead of gliding).
    bool from_free = false;
    /// Start: both oscillator phases take start_phase (a free voice in a stack of two or
    /// more); otherwise the voice keeps its phases.
    bool sets_phase = false;
    /// Restrike: a released voice starts again as a new note (its envelope restarts at once,
    /// not by a retrigger request).
    bool restart = false;
    /// Start: 0..Phase, where sets_phase says.
    double start_phase = 0.0;
    /// Start and Restrike: the note's Note Random and S&H values and its velocity 0..1.
    double note_random = 0.0;
    double sample_hold = 0.0;
    double velocity = 0.0;
};

/// The changes of one note on, in the order they are to be applied (a voice's cut comes
/// before the start that takes it again).
struct VoiceChanges {
    /// A note on cuts each sounding voice at most once and starts at most MAX_STACK; a
    /// re-strike changes one stack and nothing else.
    static constexpr uint32_t CAPACITY = MAX_VOICES + MAX_STACK;
    std::array<VoiceChange, CAPACITY> items{};
    uint32_t count = 0;

    void push(const VoiceChange& c) noexcept {
        if (count < CAPACITY) items[count++] = c;
    }
    const VoiceChange* begin() const noexcept { return items.data(); }
    const VoiceChange* end() const noexcept { return items.data() + count; }
};

class VoiceAllocator {
public:
    /// The settings the policy plays by; they survive reset().
    struct Settings {
        /// Voices per note, 1..MAX_STACK.
        uint32_t width = 1;
        /// How a stack spreads its positions: 0 Lin, 1 Geo, 2 Rnd.
        uint32_t distribution = 0;
        /// The largest random start phase of a stack's voices (fraction of a cycle).
        double phase = 1.0;
        /// One stack at a time, re-pitched by every key (last-note priority).
        bool solo = false;
        /// In solo, a key pressed while another is down moves the stack without restarting it.
        bool legato = false;
    };

    const Settings& settings() const noexcept { return settings_; }
    /// Clamped to 1..MAX_STACK.
    void set_width(uint32_t width) noexcept;
    /// Clamped to 0..2.
    void set_distribution(uint32_t distribution) noexcept;
    void set_phase(double phase) noexcept { settings_.phase = phase; }
    void set_solo(bool on) noexcept { settings_.solo = on; }
    void set_legato(bool on) noexcept { settings_.legato = on; }

    const Allocation& allocation() const noexcept { return alloc_; }
    VoiceState state(uint32_t v) const noexcept { return alloc_.state[v]; }
    uint8_t key(uint32_t v) const noexcept { return alloc_.key[v]; }
    double position(uint32_t v) const noexcept { return alloc_.position[v]; }
    /// The voice's gate: on while a key or the pedal holds it.
    bool gate(uint32_t v) const noexcept { return alloc_.state[v] == VoiceState::Held; }
    /// Whether voice v is held on key `k`.
    bool holds_key(uint32_t v, uint8_t k) const noexcept {
        return alloc_.state[v] == VoiceState::Held && alloc_.key[v] == k;
    }
    bool retrigger_requested(uint32_t v) const noexcept { return alloc_.retrigger[v]; }
    bool pedal() const noexcept { return alloc_.pedal; }

    /// Frees the voices in `finished` (their bank is idle and no fade runs) that are released
    /// or cut, then plays `key` at `velocity` (0..1): in solo mode on the solo stack where it
    /// can, otherwise as a re-strike of a stack already held on the key, otherwise in a new
    /// stack, cutting the oldest stacks (released ones first) until it fits.
    VoiceChanges note_on(uint8_t key, double velocity, VoiceSet finished) noexcept;
    /// Releases the voices held on `key`, unless the pedal is down; a solo stack takes the
    /// newest key still down, or is released when none is (and the pedal is up).
    void note_off(uint8_t key) noexcept;
    /// Lifting the pedal releases the voices whose keys were let go while it was down.
    void set_pedal(bool down) noexcept;
    /// Every key down is let go (the pedal still holds what it holds).
    void all_notes_off() noexcept;
    /// Frees the released or cut voices in `finished`.
    void free_finished(VoiceSet finished) noexcept;
    /// The retrigger requests have been taken.
    void clear_retrigger_requests() noexcept { alloc_.retrigger = {}; }
    /// Every voice free, no key down or sustained, no solo stack; the pedal stays as it is.
    void silence() noexcept;
    /// All voices free, pedal up, no held keys, generators at their seeds; settings kept.
    void reset() noexcept { alloc_.reset(); }

    /// A new S&H value for voice v from its own generator.
    double draw_sample_hold(uint32_t v) noexcept;

private:
    void release(uint32_t v) noexcept { alloc_.state[v] = VoiceState::Released; }
    void pedal_up() noexcept;
    void cut_stack(uint64_t id, VoiceChanges& out) noexcept;
    void make_room(VoiceChanges& out) noexcept;
    uint64_t start_stack(uint8_t key, double velocity, VoiceChanges& out) noexcept;
    /// A new note on voice v in its stack: new random values and velocity.
    VoiceChange restrike(uint32_t v, double velocity, bool restart) noexcept;

    Settings settings_;
    Allocation alloc_;
};

}  // namespace bramlet
