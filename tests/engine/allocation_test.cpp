// Voice allocation: the policy on its own (VoiceAllocator: stacks, stealing order, solo and
// legato, the pedal, the changes the engine is handed), and through PolyEngine::note (what those
// changes do to the voices: levels carried over, envelopes restarted or not, phases, sources).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/allocation.h"
#include "engine/params/curves.h"
#include "engine_test_util.h"

namespace bramlet::test {
namespace {

using Kind = VoiceChange::Kind;

/// The voices of the changes of one kind, in the order given.
std::vector<uint32_t> voices_of(const VoiceChanges& changes, Kind kind) {
    std::vector<uint32_t> v;
    for (const VoiceChange& c : changes)
        if (c.kind == kind) v.push_back(c.voice);
    return v;
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

/// The allocator alone; `finished` stands for the voices the engine reports silent.
class Allocator : public ::testing::Test {
protected:
    VoiceAllocator va;
    const Allocation& a = va.allocation();
    VoiceSet finished;

    VoiceChanges on(uint8_t key, double velocity = 1.0) { return va.note_on(key, velocity, finished); }
    std::vector<uint32_t> in_state(VoiceState s) const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < MAX_VOICES; ++i)
            if (a.state[i] == s) v.push_back(i);
        return v;
    }
    std::vector<uint32_t> requested() const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < MAX_VOICES; ++i)
            if (va.retrigger_requested(i)) v.push_back(i);
        return v;
    }
};

TEST_F(Allocator, AStackTakesTheFirstFreeVoicesAndStartsThem) {
    va.set_width(3);
    const VoiceChanges first = on(60, 0.5);
    EXPECT_EQ(voices_of(first, Kind::Start), range(0, 3));
    EXPECT_TRUE(voices_of(first, Kind::Cut).empty());
    for (const VoiceChange& c : first) {
        EXPECT_EQ(c.width, 3);
        EXPECT_TRUE(c.from_free);
        EXPECT_FALSE(c.from_cut);
        EXPECT_TRUE(c.sets_phase);  // free voices of a stack of two or more
        EXPECT_EQ(c.velocity, 0.5);
        EXPECT_TRUE(va.gate(c.voice));
        EXPECT_EQ(va.key(c.voice), 60);
        EXPECT_EQ(a.stack_id[c.voice], a.stack_id[0]);
    }
    EXPECT_TRUE(requested().empty());  // a free voice's gate edge starts it
    const VoiceChanges second = on(64);
    EXPECT_EQ(voices_of(second, Kind::Start), range(3, 6));
    EXPECT_GT(a.stack_id[3], a.stack_id[0]);
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 6));

    // A single voice keeps its phase.
    va.set_width(1);
    const VoiceChanges single = on(67);
    ASSERT_EQ(single.count, 1u);
    EXPECT_FALSE(single.items[0].sets_phase);
    EXPECT_EQ(single.items[0].width, 1);
}

TEST_F(Allocator, StartPhasesArePhaseTimesTheDraw) {
    // The same draws after each reset: Phase scales them.
    std::vector<double> at_one;
    for (double phase : {1.0, 0.5, 0.0}) {
        va.reset();
        va.set_width(4);
        va.set_phase(phase);
        const VoiceChanges c = on(60);
        for (uint32_t i = 0; i < c.count; ++i) {
            if (phase == 1.0) {
                at_one.push_back(c.items[i].start_phase);
                EXPECT_GE(c.items[i].start_phase, 0.0);
                EXPECT_LT(c.items[i].start_phase, 1.0);
            } else {
                EXPECT_EQ(c.items[i].start_phase, at_one[i] * phase) << i;
            }
        }
    }
    EXPECT_NE(at_one[0], at_one[1]);
}

TEST_F(Allocator, StackPositionsByDistribution) {
    const double h = std::sqrt(0.5);
    struct Case {
        uint32_t dist, width;
        std::vector<double> positions;
    };
    for (const Case& c : {Case{0, 3, {-1, 0, 1}}, Case{0, 5, {-1, -0.5, 0, 0.5, 1}}, Case{1, 5, {-1, -h, 0, h, 1}},
                          Case{1, 1, {0}}, Case{2, 1, {0}}}) {
        va.reset();
        va.set_distribution(c.dist);
        va.set_width(c.width);
        on(60);
        for (uint32_t i = 0; i < c.width; ++i)
            EXPECT_NEAR(va.position(i), c.positions[i], 1e-12) << "dist " << c.dist << " width " << c.width << " voice " << i;
    }
    // Rnd: each voice somewhere in -1..1, not in step.
    va.reset();
    va.set_distribution(2);
    va.set_width(6);
    on(60);
    std::vector<double> p;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_GE(va.position(i), -1.0);
        EXPECT_LT(va.position(i), 1.0);
        p.push_back(va.position(i));
    }
    std::sort(p.begin(), p.end());
    EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end());
    // Out-of-range settings are held to the ranges the policy plays.
    va.set_width(0);
    EXPECT_EQ(va.settings().width, 1u);
    va.set_width(40);
    EXPECT_EQ(va.settings().width, MAX_STACK);
    va.set_distribution(9);
    EXPECT_EQ(va.settings().distribution, 2u);
}

TEST_F(Allocator, SeventeenthVoiceCutsTheOldestStackReleasedOnesFirst) {
    for (uint8_t k = 40; k < 56; ++k) on(k);  // voices 0..15
    va.clear_retrigger_requests();
    on(40);  // a re-strike asks voice 0 for a retrigger...
    EXPECT_TRUE(va.retrigger_requested(0));
    VoiceChanges c = on(56);  // ...but 17 > 16: the oldest stack (voice 0) goes, request and all
    EXPECT_FALSE(va.retrigger_requested(0));
    EXPECT_EQ(voices_of(c, Kind::Cut), std::vector<uint32_t>{0});
    EXPECT_EQ(voices_of(c, Kind::Start), std::vector<uint32_t>{16});  // free voices before cut ones
    EXPECT_EQ(c.items[0].kind, Kind::Cut);
    EXPECT_EQ(a.state[0], VoiceState::Cut);
    EXPECT_FALSE(va.gate(0));

    va.note_off(47);  // voice 7: released, though younger than voices 1..6
    c = on(57);
    EXPECT_EQ(voices_of(c, Kind::Cut), std::vector<uint32_t>{7});
    EXPECT_EQ(voices_of(c, Kind::Start), std::vector<uint32_t>{17});
    c = on(58);  // nothing released: the oldest held again
    EXPECT_EQ(voices_of(c, Kind::Cut), std::vector<uint32_t>{1});
}

TEST_F(Allocator, AWideStackTakesTheVoicesItCut) {
    va.set_width(16);
    on(60);
    va.clear_retrigger_requests();
    const VoiceChanges c = on(64);  // 16 + 16 > 16: the first stack is cut, its voices taken again
    ASSERT_EQ(c.count, 32u);
    EXPECT_EQ(voices_of(c, Kind::Cut), range(0, 16));
    EXPECT_EQ(voices_of(c, Kind::Start), range(0, 16));  // all cut together: in index order
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(c.items[i].kind, Kind::Cut) << "cuts come before the starts";
    for (uint32_t i = 16; i < 32; ++i) {
        const VoiceChange& s = c.items[i];
        EXPECT_TRUE(s.from_cut);
        EXPECT_FALSE(s.from_free);
        EXPECT_FALSE(s.sets_phase) << "a voice taken from its cut keeps its phase";
    }
    EXPECT_EQ(requested(), range(0, 16)) << "a held voice taken again restarts by a retrigger";
    EXPECT_EQ(in_state(VoiceState::Free), range(16, 20));
}

TEST_F(Allocator, CutVoicesAreTakenEarliestCutFirstThenFreeOnes) {
    va.set_width(6);
    on(40);              // A: 0..5
    on(50);              // B: 6..11
    on(60);              // C: A is cut, C takes 12..17 (enough free voices)
    EXPECT_EQ(in_state(VoiceState::Cut), range(0, 6));
    VoiceChanges d = on(70);  // B is cut; 2 free voices: D takes the earlier cut, A's voices
    EXPECT_EQ(voices_of(d, Kind::Cut), range(6, 12));
    EXPECT_EQ(voices_of(d, Kind::Start), range(0, 6));
    VoiceChanges e = on(80);  // C is cut; E takes B's voices (cut before C's)
    EXPECT_EQ(voices_of(e, Kind::Start), range(6, 12));

    // Fewer cut voices than the stack needs: all of them, then free ones in index order.
    va.reset();
    va.set_width(6);
    on(40);                         // A: 0..5
    on(50);                         // B: 6..11
    on(60);                         // C: cuts A, takes 12..17
    va.note_off(50);                // B released
    for (uint32_t v : {6, 7, 8, 9}) finished.set(v);
    va.set_width(8);
    d = on(70);  // frees 6..9; 8 held or released + 8 fit; cut 0..5, then free 6, 7
    EXPECT_TRUE(voices_of(d, Kind::Cut).empty());
    EXPECT_EQ(voices_of(d, Kind::Start), range(0, 8));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(d.items[i].from_cut, i < 6) << i;
}

TEST_F(Allocator, FinishedVoicesAreFreedOnlyWhenReleasedOrCut) {
    on(60);
    on(62);
    va.note_off(60);
    finished.set(0);
    finished.set(1);  // a held voice reported silent stays held
    va.free_finished(finished);
    EXPECT_EQ(a.state[0], VoiceState::Free);
    EXPECT_EQ(a.state[1], VoiceState::Held);

    // A note on frees the finished voices first and takes them.
    va.note_off(62);
    finished.reset();
    finished.set(1);
    const VoiceChanges c = on(64);
    EXPECT_EQ(voices_of(c, Kind::Start), std::vector<uint32_t>{0});
    EXPECT_EQ(a.state[1], VoiceState::Free);
}

TEST_F(Allocator, SameKeyAgainRestrikesItsStack) {
    va.set_width(2);
    const VoiceChanges first = on(60, 0.3);
    va.clear_retrigger_requests();
    const VoiceChanges again = on(60, 0.9);
    EXPECT_EQ(voices_of(again, Kind::Restrike), range(0, 2));
    EXPECT_EQ(again.count, 2u);
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 2));
    EXPECT_EQ(requested(), range(0, 2));
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again.items[i].velocity, 0.9);
        EXPECT_FALSE(again.items[i].restart);
        EXPECT_NE(again.items[i].note_random, first.items[i].note_random) << "a new Note Random";
        EXPECT_NE(again.items[i].sample_hold, first.items[i].sample_hold) << "a new S&H draw";
    }
    // A released key struck again is a new stack.
    va.note_off(60);
    EXPECT_EQ(voices_of(on(60), Kind::Start), range(2, 4));
}

class SoloLegato : public Allocator, public ::testing::WithParamInterface<bool> {};

TEST_P(SoloLegato, ASecondKeyMovesTheStackAndItsReleaseMovesItBack) {
    const bool legato = GetParam();
    va.set_solo(true);
    va.set_legato(legato);
    va.set_width(2);
    on(60);
    const uint64_t stack = a.stack_id[0];
    va.clear_retrigger_requests();

    const VoiceChanges moved = on(67, 0.4);
    EXPECT_EQ(voices_of(moved, Kind::Restrike), range(0, 2));
    EXPECT_EQ(moved.count, 2u) << "no voice started or cut";
    EXPECT_EQ(va.key(0), 67);
    EXPECT_EQ(va.key(1), 67);
    EXPECT_EQ(a.stack_id[0], stack);
    EXPECT_EQ(requested(), legato ? std::vector<uint32_t>{} : range(0, 2));
    va.clear_retrigger_requests();

    va.note_off(67);  // back to the key still down, never retriggered
    EXPECT_EQ(va.key(0), 60);
    EXPECT_TRUE(va.gate(0));
    EXPECT_TRUE(requested().empty());

    va.note_off(60);  // the last key: released, still on it
    EXPECT_EQ(in_state(VoiceState::Released), range(0, 2));
    EXPECT_EQ(va.key(0), 60);

    // A new phrase on the released stack restarts it as a new note (no request needed).
    const VoiceChanges again = on(62);
    EXPECT_EQ(voices_of(again, Kind::Restrike), range(0, 2));
    for (const VoiceChange& c : again) EXPECT_TRUE(c.restart);
    EXPECT_TRUE(requested().empty());
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 2));
    EXPECT_EQ(va.key(1), 62);

    // Pressed again while held, with no other key down: a retrigger, legato or not.
    va.note_off(62);
    on(62);
    va.clear_retrigger_requests();
    on(62);
    EXPECT_EQ(requested(), range(0, 2));
}

INSTANTIATE_TEST_SUITE_P(Allocator, SoloLegato, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Legato" : "NoLegato"; });

TEST_F(Allocator, SoloTakesANewWidthOnlyForAFreshPhrase) {
    va.set_solo(true);
    on(60);
    va.set_width(3);
    VoiceChanges c = on(64);  // another key is down: the stack moves as it is
    EXPECT_EQ(voices_of(c, Kind::Restrike), std::vector<uint32_t>{0});
    va.note_off(64);
    va.note_off(60);
    c = on(62);  // a fresh phrase: the old solo stack is cut and a new one started at Width
    EXPECT_EQ(voices_of(c, Kind::Cut), std::vector<uint32_t>{0});
    EXPECT_EQ(voices_of(c, Kind::Start), range(1, 4));
    EXPECT_EQ(a.solo_stack, a.stack_id[1]);
    EXPECT_TRUE(a.solo_active);
    // Leaving solo: the solo stack is one stack among others; its key is not re-struck.
    va.set_solo(false);
    c = on(62);
    EXPECT_EQ(voices_of(c, Kind::Start), range(4, 7));
}

TEST_F(Allocator, PedalHoldsTheKeysLetGoUntilItIsLifted) {
    on(60);  // voice 0
    on(64);  // voice 1
    va.set_pedal(true);
    va.note_off(60);
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 2));
    EXPECT_TRUE(a.sustained.test(60));
    va.note_off(64);
    on(64);  // struck again under the pedal: held by its key now, not by the pedal
    EXPECT_FALSE(a.sustained.test(64));
    on(67);              // voice 2
    va.set_pedal(true);  // still down: nothing changes
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 3));
    va.set_pedal(false);
    EXPECT_EQ(in_state(VoiceState::Released), std::vector<uint32_t>{0});
    EXPECT_EQ(in_state(VoiceState::Held), range(1, 3));
    EXPECT_FALSE(a.sustained.any());
    va.note_off(64);  // the pedal is up: released at once
    EXPECT_EQ(a.state[1], VoiceState::Released);
}

TEST_F(Allocator, PedalHoldsASoloStackPastItsLastKey) {
    va.set_solo(true);
    on(60);  // solo stack: voice 0
    va.set_pedal(true);
    va.note_off(60);
    EXPECT_TRUE(va.gate(0));
    EXPECT_EQ(va.key(0), 60);
    on(64);  // a fresh phrase on the held stack: a retrigger on the new key
    EXPECT_EQ(va.key(0), 64);
    EXPECT_TRUE(va.retrigger_requested(0));
    va.note_off(64);
    va.set_pedal(false);  // no key down: the solo stack is released
    EXPECT_EQ(a.state[0], VoiceState::Released);
}

TEST_F(Allocator, AllNotesOffLetsEveryKeyGoAsNoteOffsWould) {
    on(60);
    on(64);
    va.set_pedal(true);
    on(67);
    va.note_off(67);  // sustained
    va.all_notes_off();
    EXPECT_EQ(in_state(VoiceState::Held), range(0, 3)) << "the pedal holds what it holds";
    va.set_pedal(false);
    EXPECT_EQ(in_state(VoiceState::Released), range(0, 3));

    // A solo stack ends on the key it sounds: the keys come up oldest first.
    va.reset();
    va.set_solo(true);
    on(60);
    on(64);
    va.all_notes_off();
    EXPECT_EQ(a.state[0], VoiceState::Released);
    EXPECT_EQ(va.key(0), 64);
    EXPECT_EQ(a.held.count, 0u);
}

TEST_F(Allocator, SilenceFreesEveryVoiceAndForgetsTheKeys) {
    va.set_solo(true);
    va.set_width(2);
    on(60);
    on(64);
    va.set_pedal(true);
    va.silence();
    EXPECT_EQ(in_state(VoiceState::Free).size(), MAX_VOICES);
    EXPECT_TRUE(requested().empty());
    EXPECT_EQ(a.held.count, 0u);
    EXPECT_FALSE(a.solo_active);
    EXPECT_TRUE(va.pedal()) << "the pedal is where the player's foot is";
    EXPECT_EQ(voices_of(on(62), Kind::Start), range(0, 2));  // a new stack, not a move
}

TEST_F(Allocator, ResetRepeatsTheRandomValuesAndKeepsTheSettings) {
    va.set_width(3);
    va.set_distribution(2);
    auto play = [&] {
        std::vector<double> v;
        for (int k : {50, 62, 50}) {
            for (const VoiceChange& c : on(uint8_t(k))) {
                v.insert(v.end(), {double(c.voice), c.start_phase, c.note_random, c.sample_hold, va.position(c.voice)});
            }
        }
        for (uint32_t i = 0; i < 4; ++i) v.push_back(va.draw_sample_hold(i));
        return v;
    };
    const auto first = play();
    va.reset();
    EXPECT_EQ(in_state(VoiceState::Free).size(), MAX_VOICES);
    EXPECT_EQ(va.settings().width, 3u);
    EXPECT_EQ(play(), first);

    // Each voice draws its S&H values from a generator of its own: voice 3's first value is
    // the same however often voices 0..2 drew before it (the note generator moves on).
    va.reset();
    on(50);
    const VoiceChange once = on(62).items[0];
    va.reset();
    for (int i = 0; i < 3; ++i) on(50);
    const VoiceChange thrice = on(62).items[0];
    ASSERT_EQ(once.voice, 3);
    ASSERT_EQ(thrice.voice, 3);
    EXPECT_EQ(thrice.sample_hold, once.sample_hold);
    EXPECT_NE(thrice.note_random, once.note_random);
}

// ---- Through the engine -------------------------------------------------------------------

TEST(AllocationInEngine, TheEngineAppliesTheAllocatorsChanges) {
    // A twin allocator with the engine's settings makes the same decisions with the same
    // draws: the engine's voices must show each change.
    auto engine = make_engine();
    PolyEngine& e = *engine;
    VoiceAllocator twin;
    e.set_param(P::WIDTH, 3);  // four voices
    twin.set_width(4);
    e.set_param(P::PHASE, 0.5f);
    twin.set_phase(double(0.5f));
    const VoiceSet none;
    for (int k : {40, 45, 50, 55, 60}) {  // the fifth stack steals the first
        const VoiceChanges c = twin.note_on(uint8_t(k), 1.0, none);
        note_on(e, uint8_t(k));
        for (const VoiceChange& ch : c) {
            if (ch.kind != Kind::Start) continue;
            const uint32_t v = ch.voice;
            EXPECT_EQ(e.sources(v)[src::NOTE_RANDOM], ch.note_random) << v;
            EXPECT_EQ(e.sources(v)[src::SAMPLE_HOLD], ch.sample_hold) << v;
            EXPECT_EQ(e.stack_gain(v), 0.5);
            EXPECT_EQ(e.voice(v).glide.scale, glide::STACK_SCALE);
            if (ch.sets_phase) {
                EXPECT_EQ(e.bank(v / 4).state().phase1[v % 4], uint32_t(std::floor(ch.start_phase * 4294967296.0)));
            }
        }
    }
    for (uint32_t v = 0; v < MAX_VOICES; ++v) EXPECT_EQ(e.allocation().state[v], twin.state(v)) << v;
    // A single voice glides at a single voice's rate.
    e.set_param(P::WIDTH, 0);
    note_on(e, 70);
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (e.allocation().key[v] != 70) continue;
        EXPECT_EQ(e.voice(v).glide.scale, 1.0);
        EXPECT_EQ(e.stack_gain(v), 1.0);
    }
}

class Allocate : public ::testing::Test {
protected:
    std::unique_ptr<PolyEngine> engine = make_engine();
    PolyEngine& e = *engine;
    const Allocation& a = e.allocation();

    uint32_t count(VoiceState s) const {
        return uint32_t(std::count(a.state.begin(), a.state.end(), s));
    }
    void tick() { render(e, 32, 32); }
};

TEST_F(Allocate, WidthSixteenSecondNoteReusesTheCutVoices) {
    e.set_param(P::WIDTH, 15);
    note_on(e, 60);
    render(e, 4800);
    EXPECT_EQ(count(VoiceState::Held), 16u);
    const double level = e.voice(0).envelope.level;
    note_on(e, 64);  // 16 + 16 > 16: the first stack is cut and its 16 voices are taken again
    EXPECT_EQ(count(VoiceState::Held), 16u);
    EXPECT_EQ(count(VoiceState::Free), 4u);
    for (uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(a.key[v], 64) << v;
        EXPECT_EQ(a.stack_id[v], 2u);
    }
    for (uint32_t v = 16; v < 20; ++v) EXPECT_EQ(a.state[v], VoiceState::Free);
    // Each reused voice continues from the level actually heard (fade not yet advanced: 1).
    EXPECT_EQ(e.voice(0).envelope.level, level);
    EXPECT_FALSE(e.voice(0).fading);
    EXPECT_NEAR(e.stack_gain(0), 0.25, 1e-12);
}

TEST_F(Allocate, SeventeenthNoteAtWidthOneCutsTheOldestReleasedFirst) {
    for (uint8_t k = 40; k < 56; ++k) note_on(e, k);
    EXPECT_EQ(count(VoiceState::Held), 16u);
    note_on(e, 56);  // the 17th: cuts the oldest held (key 40)
    EXPECT_EQ(count(VoiceState::Cut), 1u);
    EXPECT_EQ(a.key[0], 40);
    EXPECT_EQ(a.state[0], VoiceState::Cut);
    EXPECT_EQ(a.key[16], 56);
    note_off(e, 47);  // now one released note among the held ones
    note_on(e, 57);
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (a.key[v] == 47) {
            EXPECT_EQ(a.state[v], VoiceState::Cut) << "the released note is cut first";
        }
    }
}

TEST_F(Allocate, SameKeyTwiceRetriggersWithoutNewVoices) {
    e.set_param(P::WIDTH, 1);  // two voices
    note_on(e, 60, 0.3f);
    tick();
    const uint64_t id = a.stack_id[0];
    note_on(e, 60, 0.9f);
    EXPECT_EQ(count(VoiceState::Held), 2u);
    EXPECT_EQ(a.stack_id[0], id);
    EXPECT_DOUBLE_EQ(e.sources(0)[src::VELOCITY], double(0.9f));
    EXPECT_DOUBLE_EQ(e.sources(1)[src::VELOCITY], double(0.9f));
}

TEST_F(Allocate, SoloLegatoGlidesWithoutRestart) {
    e.set_param(P::MODE, 1);
    e.set_param(P::LEGATO, 1);
    note_on(e, 60);
    for (int i = 0; i < 20; ++i) tick();
    const double level = e.voice(0).envelope.level;
    EXPECT_EQ(level, 1.0);
    e.set_param(P::DECAY, 0.5f);  // so a restart would show as a rise back to 1
    tick();
    note_on(e, 67);
    EXPECT_EQ(count(VoiceState::Held), 1u);
    EXPECT_EQ(a.key[0], 67);
    const double before = e.voice(0).envelope.level;
    tick();
    EXPECT_LT(e.voice(0).envelope.level, before);  // still decaying: no new attack
    note_off(e, 67);  // back to the first key, no restart
    EXPECT_EQ(a.key[0], 60);
    EXPECT_EQ(a.state[0], VoiceState::Held);
    tick();
    EXPECT_EQ(e.voice(0).envelope.stage, RcEnvelope::Stage::Decay);
    note_off(e, 60);
    EXPECT_EQ(a.state[0], VoiceState::Released);
}

TEST_F(Allocate, SoloWithoutLegatoRestartsTheEnvelope) {
    // A key pressed while another is down retriggers the stack; a key after the last one was
    // let go restarts it, even within one block, where the voice's gate never falls.
    e.set_param(P::MODE, 1);
    e.set_param(P::DECAY, 0.2f);
    for (bool released_first : {false, true}) {
        e.reset();
        note_on(e, 60);
        for (int i = 0; i < 100; ++i) tick();
        const double decayed = e.voice(0).envelope.level;
        ASSERT_LT(decayed, 0.9);
        if (released_first) note_off(e, 60);
        note_on(e, 67);
        tick();
        EXPECT_EQ(e.voice(0).envelope.stage, RcEnvelope::Stage::Decay) << released_first;  // attack 0 reached 1 again...
        EXPECT_GT(e.voice(0).envelope.level, decayed) << released_first;  // ...from the decayed level
        EXPECT_EQ(count(VoiceState::Held), 1u);
        EXPECT_EQ(a.key[0], 67);
    }
}

TEST_F(Allocate, NewNotesStartWithoutTheLastPolyPressure) {
    note_on(e, 60);
    midi(e, 0xA0, 60, 100);
    EXPECT_GT(e.poly_pressure(0), 0.0);
    note_on(e, 60);  // a re-strike
    EXPECT_EQ(e.poly_pressure(0), 0.0);
    midi(e, 0xA0, 60, 100);
    note_off(e, 60);
    render(e, 9600);
    ASSERT_EQ(a.state[0], VoiceState::Free);
    note_on(e, 64);  // a new stack on the same voice
    EXPECT_EQ(a.key[0], 64);
    EXPECT_EQ(e.poly_pressure(0), 0.0);
}

TEST_F(Allocate, SustainPedalReleasesExactlyTheKeysLetGo) {
    note_on(e, 60);
    note_on(e, 64);
    midi(e, 0xB0, 64, 127);
    note_off(e, 60);
    EXPECT_EQ(count(VoiceState::Held), 2u);
    note_on(e, 67);
    midi(e, 0xB0, 64, 0);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(a.state[v], a.key[v] == 60 ? VoiceState::Released : VoiceState::Held) << int(a.key[v]);
}

TEST_F(Allocate, StackPositions) {
    struct Case {
        float dist;
        float width;
        std::vector<double> positions;
    };
    const double h = std::sqrt(0.5);
    for (const Case& c : {Case{0, 2, {-1, 0, 1}}, Case{1, 4, {-1, -h, 0, h, 1}}, Case{0, 0, {0}}}) {
        e.reset();
        e.set_param(P::DIST, c.dist);
        e.set_param(P::WIDTH, c.width);
        note_on(e, 60);
        for (size_t i = 0; i < c.positions.size(); ++i) EXPECT_NEAR(a.position[i], c.positions[i], 1e-12) << i;
    }
}

TEST_F(Allocate, ResetRepeatsTheRandomValues) {
    e.set_param(P::WIDTH, 3);
    e.set_param(P::DIST, 2);
    auto play = [&] {
        e.reset();
        note_on(e, 50);
        note_on(e, 62);
        std::vector<double> v;
        for (uint32_t i = 0; i < 8; ++i) {
            v.push_back(a.position[i]);
            v.push_back(e.sources(i)[src::NOTE_RANDOM]);
            v.push_back(e.sources(i)[src::SAMPLE_HOLD]);
            v.push_back(double(e.bank(i / 4).state().phase1[i % 4]));
        }
        return v;
    };
    const auto first = play();
    EXPECT_EQ(play(), first);
    // The values do vary between voices (the generators are live).
    EXPECT_NE(first[1], first[5]);
    EXPECT_NE(first[0], first[4]);
}

TEST_F(Allocate, HeldKeysList) {
    HeldKeys h;
    EXPECT_FALSE(h.down(1));
    EXPECT_TRUE(h.down(2));
    EXPECT_TRUE(h.down(1));  // moves to newest
    EXPECT_EQ(h.count, 2u);
    EXPECT_EQ(h.last(), 1);
    h.up(1);
    h.up(2);
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.last(), 2);  // the last released key stays readable
    for (uint8_t k = 0; k < 17; ++k) h.down(k);
    EXPECT_EQ(h.count, 16u);
    EXPECT_EQ(h.keys[0], 1);  // the oldest (0) was dropped
}

TEST_F(Allocate, ReleasedVoicesBecomeFreeWhenTheirBankIsIdle) {
    note_on(e, 60);
    render(e, 4800);
    note_off(e, 60);
    EXPECT_EQ(a.state[0], VoiceState::Released);
    render(e, 9600);  // 10 ms release: quiet after a few ticks
    EXPECT_EQ(a.state[0], VoiceState::Free);
    EXPECT_TRUE(e.voice(0).bank_idle);
}

}  // namespace
}  // namespace bramlet::test
