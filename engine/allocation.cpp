/*
 * Decides which voices play which keys, and reports starts, restrikes and cuts as VoiceChange
 * records. A voice that is released or cut stays occupied until the caller lists it as finished,
 * and only then becomes free. Voices started together share a rising stack id, which serves both
 * to find the members and to compare ages. A new stack needs room first: old stacks are cut until
 * its width fits, then voices are picked. Solo mode keeps one stack and moves it between keys with
 * the help of the held-key list.
 */
#include "engine/allocation.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/avalanche_noise.h"

namespace bramlet {

bool HeldKeys::down(uint8_t k) noexcept {
    // Removing the key first keeps the list free of duplicates and moves a repeated key to the
    // end, so the order is that of the latest presses.
    up(k);
    // Read after the removal, so pressing the only held key again does not count as another key
    // being down.
    const bool other = count > 0;
    // A full list gives up its oldest key.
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
    std::copy(it + 1, end, it);
    --count;
    // Slot 0 still names the key that came up last, although the count is 0.
    if (count == 0) keys[0] = k;
}

void Allocation::reset() noexcept {
    *this = Allocation{NoReset{}};
    // The assignment above overwrites the generators, so they are seeded after it. The seeds are
    // fixed, so the same notes and settings draw the same random values after each reset.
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
        // Ids rise with each new stack, so the smallest id is the stack started first, whenever it
        // was released.
        if (!o.found || stack_id[v] < o.id) o = {true, stack_id[v]};
    }
    return o;
}

// Matches by id alone, whatever the state of the voice, so callers that care must check the state.
// Voices come in index order.
StackMembers Allocation::members(uint64_t id) const noexcept {
    StackMembers m;
    for (uint32_t v = 0; v < MAX_VOICES && m.count < MAX_STACK; ++v)
        if (stack_id[v] == id) m.voice[m.count++] = static_cast<uint8_t>(v);
    return m;
}

// ---------------------------------------------------------------------------------------------
// VoiceAllocator

void VoiceAllocator::set_width(uint32_t width) noexcept { settings_.width = std::clamp(width, 1u, MAX_STACK); }

void VoiceAllocator::set_distribution(uint32_t distribution) noexcept {
    // A value above 2 becomes 2, so 7 selects the random spread in start_stack().
    settings_.distribution = std::min(distribution, 2u);
}

// Each voice has its own generator, so a draw for one does not shift the sequence of another.
double VoiceAllocator::draw_sample_hold(uint32_t v) noexcept { return ostrel_dsp::xorshift_unit(alloc_.voice_rng[v]); }

void VoiceAllocator::free_finished(VoiceSet finished) noexcept {
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        const VoiceState s = alloc_.state[v];
        // A held voice is kept even when it is listed as finished, because its key still owns it.
        if ((s == VoiceState::Released || s == VoiceState::Cut) && finished.test(v)) alloc_.state[v] = VoiceState::Free;
    }
}

// Random generators, counters and the pedal position are left as they are; reset() is the one that
// reseeds.
void VoiceAllocator::silence() noexcept {
    alloc_.state.fill(VoiceState::Free);
    alloc_.retrigger = {};
    alloc_.held = {};
    alloc_.sustained.reset();
    alloc_.solo_active = false;
}

void VoiceAllocator::cut_stack(uint64_t id, VoiceChanges& out) noexcept {
    // Counted once per call, so the voices of one stack share a stamp and start_stack() sees them
    // as equally old.
    ++alloc_.cut_counter;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (alloc_.stack_id[v] != id) continue;
        if (alloc_.state[v] != VoiceState::Held && alloc_.state[v] != VoiceState::Released) continue;
        alloc_.state[v] = VoiceState::Cut;
        alloc_.cut_stamp[v] = alloc_.cut_counter;
        alloc_.retrigger[v] = false;
        out.push({.kind = VoiceChange::Kind::Cut, .voice = static_cast<uint8_t>(v)});
    }
    // Otherwise the next solo note would look for its stack among voices that are being cut.
    if (alloc_.solo_active && alloc_.solo_stack == id) alloc_.solo_active = false;
}

void VoiceAllocator::make_room(VoiceChanges& out) noexcept {
    // Cut voices do not count as sounding, so each pass lowers the total and the loop ends. With a
    // width of 4 it runs until at most MAX_STACK - 4 voices sound. Released stacks go before held
    // ones.
    while (settings_.width + alloc_.sounding() > MAX_STACK) {
        Allocation::Oldest o = alloc_.oldest(VoiceState::Released);
        if (!o.found) o = alloc_.oldest(VoiceState::Held);
        if (!o.found) return;
        cut_stack(o.id, out);
    }
}

uint64_t VoiceAllocator::start_stack(uint8_t key, double velocity, VoiceChanges& out) noexcept {
    const uint32_t width = settings_.width;
    // Free voices in index order when there are enough; otherwise the cut voices first, the
    // earliest cut first (ties in index order), then free ones.
    std::array<uint8_t, MAX_VOICES> chosen{};
    std::array<bool, MAX_VOICES> taken{};
    uint32_t n = 0;
    const auto free_count = static_cast<uint32_t>(std::count(alloc_.state.begin(), alloc_.state.end(), VoiceState::Free));
    // With width 4, three cut voices and two free ones, the three cut voices are taken and then
    // the lower-numbered free one. With four or more free, no cut voice is touched.
    if (free_count < width) {
        while (n < width) {
            int best = -1;
            for (uint32_t v = 0; v < MAX_VOICES; ++v) {
                if (taken[v] || alloc_.state[v] != VoiceState::Cut) continue;
                if (best < 0 || alloc_.cut_stamp[v] < alloc_.cut_stamp[static_cast<uint32_t>(best)])
                    best = static_cast<int>(v);
            }
            // No cut voices are left; the loop below fills the rest from free ones.
            if (best < 0) break;
            taken[static_cast<uint32_t>(best)] = true;
            chosen[n++] = static_cast<uint8_t>(best);
        }
    }
    for (uint32_t v = 0; v < MAX_VOICES && n < width; ++v) {
        if (alloc_.state[v] != VoiceState::Free) continue;
        taken[v] = true;
        chosen[n++] = static_cast<uint8_t>(v);
    }

    const uint64_t id = ++alloc_.stack_counter;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = chosen[i];
        // Both stack generators advance for each voice, whether or not the values are used, so
        // changing the distribution or width 1 does not shift later draws between the two
        // sequences.
        const double u_a = ostrel_dsp::xorshift_unit(alloc_.stack_rng[0]);
        const double u_b = ostrel_dsp::xorshift_unit(alloc_.stack_rng[1]);
        double position = 0.0;
        if (width > 1) {
            // Spreads the voices evenly from -1 to 1: width 5 gives -1, -0.5, 0, 0.5, 1. The width
            // test above avoids a division by zero.
            const double lin = 2.0 * i / (width - 1.0) - 1.0;
            switch (settings_.distribution) {
                // The square root pushes voices outward and keeps their sign: -0.5 becomes about
                // -0.71, while 0 and the ends stay put.
                case 1: position = std::copysign(std::sqrt(std::fabs(lin)), lin); break;
                case 2: position = 2.0 * u_b - 1.0; break;
                default: position = lin; break;
            }
        }
        // Both flags must be read before the state becomes Held further down.
        const bool was_cut = alloc_.state[v] == VoiceState::Cut;
        const bool was_free = alloc_.state[v] == VoiceState::Free;
        VoiceChange c{.kind = VoiceChange::Kind::Start, .voice = static_cast<uint8_t>(v)};
        c.width = static_cast<uint8_t>(width);
        c.from_cut = was_cut;
        c.from_free = was_free;
        // A single voice, or a voice taken again from its cut, keeps its phases.
        c.sets_phase = width >= 2 && was_free;
        c.start_phase = u_a * settings_.phase;
        c.note_random = ostrel_dsp::xorshift_unit(alloc_.note_rng);
        c.sample_hold = draw_sample_hold(v);
        c.velocity = velocity;
        alloc_.state[v] = VoiceState::Held;
        alloc_.key[v] = key;
        alloc_.stack_id[v] = id;
        alloc_.position[v] = position;
        alloc_.retrigger[v] = was_cut;
        out.push(c);
    }
    return id;
}

// Builds the record and advances the random generators; state, key and retrigger flag are left to
// the caller.
VoiceChange VoiceAllocator::restrike(uint32_t v, double velocity, bool restart) noexcept {
    VoiceChange c{.kind = VoiceChange::Kind::Restrike, .voice = static_cast<uint8_t>(v)};
    c.restart = restart;
    c.note_random = ostrel_dsp::xorshift_unit(alloc_.note_rng);
    c.sample_hold = draw_sample_hold(v);
    c.velocity = velocity;
    return c;
}

VoiceChanges VoiceAllocator::note_on(uint8_t key, double velocity, VoiceSet finished) noexcept {
    VoiceChanges out;
    // Comes first so that finished voices can be picked as free ones for this note.
    free_finished(finished);
    // A key struck again under the pedal is held by hand once more, so raising the pedal must not
    // release it. The key must be below KEY_COUNT.
    alloc_.sustained.reset(key);
    if (settings_.solo) {
        const bool other = alloc_.held.down(key);
        if (alloc_.solo_active) {
            const StackMembers m = alloc_.members(alloc_.solo_stack);
            bool any_cut = false;
            // One cut voice is enough to give up the whole stack, since the others would move to
            // the new key without it.
            for (uint32_t i = 0; i < m.count; ++i) any_cut |= alloc_.state[m.voice[i]] == VoiceState::Cut;
            if (any_cut || (m.count != settings_.width && !other)) {
                // A stack cut under it, or a new Width for a fresh phrase: a new solo stack.
                cut_stack(alloc_.solo_stack, out);
            } else {
                // The stack moves to the new key. While another key is down that is legato
                // (or a retrigger without Legato); a fresh phrase retriggers held voices and
                // restarts released ones. Width is not re-applied.
                for (uint32_t i = 0; i < m.count; ++i) {
                    const uint32_t v = m.voice[i];
                    bool restart = false;
                    if (other) {
                        // With 60 held and 64 struck, legato moves the stack to 64 without a
                        // retrigger.
                        alloc_.retrigger[v] = !settings_.legato;
                    } else if (alloc_.state[v] == VoiceState::Held) {
                        alloc_.retrigger[v] = true;
                    } else if (alloc_.state[v] == VoiceState::Released) {
                        restart = true;
                    }
                    alloc_.key[v] = key;
                    alloc_.state[v] = VoiceState::Held;
                    out.push(restrike(v, velocity, restart));
                }
                return out;
            }
        }
        // Cutting comes before picking, because start_stack() may reuse the voices cut here.
        make_room(out);
        alloc_.solo_stack = start_stack(key, velocity, out);
        alloc_.solo_active = true;
        return out;
    }
    // A key struck again while its stack is held retriggers that stack (outside a solo stack
    // left from solo mode).
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (alloc_.state[v] != VoiceState::Held || alloc_.key[v] != key) continue;
        if (alloc_.solo_active && alloc_.stack_id[v] == alloc_.solo_stack) continue;
        // The first matching voice leads to the whole stack, which is restruck on the voices it
        // has; no new stack starts and none is cut.
        const StackMembers m = alloc_.members(alloc_.stack_id[v]);
        for (uint32_t i = 0; i < m.count; ++i) {
            alloc_.retrigger[m.voice[i]] = true;
            out.push(restrike(m.voice[i], velocity, false));
        }
        return out;
    }
    make_room(out);
    start_stack(key, velocity, out);
    return out;
}

void VoiceAllocator::note_off(uint8_t key) noexcept {
    if (alloc_.pedal) {
        alloc_.sustained.set(key);
        alloc_.held.up(key);
        // With the pedal down and no solo stack, the voices keep sounding and the key is only
        // noted for pedal_up().
        if (!alloc_.solo_active) return;
    } else if (!alloc_.solo_active) {
        for (uint32_t v = 0; v < MAX_VOICES; ++v)
            if (holds_key(v, key)) release(v);
        alloc_.held.up(key);
        return;
    }
    // A solo stack is active.
    for (uint32_t v = 0; v < MAX_VOICES; ++v)
        if (holds_key(v, key) && alloc_.stack_id[v] != alloc_.solo_stack) release(v);
    alloc_.held.up(key);
    const StackMembers m = alloc_.members(alloc_.solo_stack);
    // Counted after the key has left the list, so it tells whether another key still holds the
    // solo stack.
    const bool keys_down = alloc_.held.count > 0;
    for (uint32_t i = 0; i < m.count; ++i) {
        const uint32_t v = m.voice[i];
        if (alloc_.state[v] != VoiceState::Held) continue;
        // With 60 and 64 down, lifting 64 moves the solo stack's voices to the key that the list
        // now gives as last. The voices are released only when no key is down and the pedal is up.
        alloc_.key[v] = alloc_.held.last();
        if (!keys_down && !alloc_.pedal) release(v);
    }
}

void VoiceAllocator::set_pedal(bool down) noexcept {
    const bool was_down = alloc_.pedal;
    alloc_.pedal = down;
    // Acts only on the change from down to up, so repeated messages with the same position release
    // nothing.
    if (was_down && !down) pedal_up();
}

void VoiceAllocator::pedal_up() noexcept {
    // Works from a copy, so the stored set is already empty for the next use of the pedal.
    const std::bitset<KEY_COUNT> keys = alloc_.sustained;
    alloc_.sustained.reset();
    const bool keys_down = alloc_.held.count > 0;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (alloc_.state[v] != VoiceState::Held) continue;
        const bool in_solo = alloc_.solo_active && alloc_.stack_id[v] == alloc_.solo_stack;
        const bool sustained = keys.test(alloc_.key[v]);
        if (!alloc_.solo_active) {
            if (sustained) release(v);
        } else if (keys_down) {
            if (!in_solo && sustained) release(v);
        } else if (in_solo || sustained) {
            release(v);
        }
    }
}

void VoiceAllocator::all_notes_off() noexcept {
    // Oldest first, as the keys would come up, so a solo stack ends on the key it sounds.
    while (alloc_.held.count > 0) note_off(alloc_.held.keys[0]);
    // Voices whose keys the list does not hold (only solo mode keeps it).
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (alloc_.state[v] != VoiceState::Held) continue;
        // Voices kept by the pedal wait for pedal_up().
        if (alloc_.pedal && alloc_.sustained.test(alloc_.key[v])) continue;
        // One call can release several voices of the same key; the state test above then skips
        // them.
        note_off(alloc_.key[v]);
    }
}

}  // namespace bramlet
