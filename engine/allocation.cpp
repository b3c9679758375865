/*
 * Keeps held keys in press order, answers queries over the per-voice arrays and draws random
 * numbers. Each kind of draw has its own generator state, so drawing for one voice does not shift
 * the sequence of another.
 */
#include "engine/allocation.h"

#include <algorithm>

#include "engine/dsp/avalanche_noise.h"

namespace bramlet {

bool HeldKeys::down(uint8_t k) noexcept {
    up(k);
    // Read after up(k), so pressing the only held key again returns false.
    const bool other = count > 0;
    if (count == keys.size()) {
        std::copy(keys.begin() + 1, keys.end(), keys.begin());
        --count;
    }
    keys[count++] = k;
    return other;
}

void HeldKeys::up(uint8_t k) noexcept {
    const auto end = keys.begin() + count;
    const auto it = std::find(keys.begin(), end, k);
    if (it == end) return;
    // Closes the gap and keeps press order: 60, 64, 67 without 64 becomes 60, 67.
    std::copy(it + 1, end, it);
    --count;
    if (count == 0) keys[0] = k;
}

void Allocation::reset() noexcept {
    *this = Allocation{NoReset{}};
    // Seeding must follow the assignment above, which zeroes the generators.
    stack_rng = {STACK_SEED_A, STACK_SEED_B};
    note_rng = NOTE_SEED;
    for (uint32_t i = 0; i < MAX_VOICES; ++i) voice_rng[i] = VOICE_SEED + i * NOTE_SEED;
}

uint32_t Allocation::sounding() const noexcept {
    return static_cast<uint32_t>(std::count_if(state.begin(), state.end(), [](VoiceState s) {
        return s == VoiceState::Held || s == VoiceState::Released;
    }));
}

Allocation::Oldest Allocation::oldest(VoiceState s) const noexcept {
    Oldest o;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (state[v] != s) continue;
        // The first match is taken whatever its id; later ones must be lower.
        if (!o.found || stack_id[v] < o.id) o = {true, stack_id[v]};
    }
    return o;
}

StackMembers Allocation::members(uint64_t id) const noexcept {
    StackMembers m;
    // Stops at MAX_STACK members, and matches by id whatever the voice's state.
    for (uint32_t v = 0; v < MAX_VOICES && m.count < MAX_STACK; ++v)
        if (stack_id[v] == id) m.voice[m.count++] = static_cast<uint8_t>(v);
    return m;
}

std::array<double, 2> Allocation::draw_stack() noexcept {
    return {ostrel_dsp::xorshift_unit(stack_rng[0]), ostrel_dsp::xorshift_unit(stack_rng[1])};
}

double Allocation::draw_note() noexcept { return ostrel_dsp::xorshift_unit(note_rng); }

double Allocation::draw_voice(uint32_t v) noexcept { return ostrel_dsp::xorshift_unit(voice_rng[v]); }

}  // namespace bramlet
