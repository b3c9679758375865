// Voice allocation through PolyEngine::note: stacks, stealing, solo and legato, the pedal,
// stack positions and reproducible random values.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_util.h"

namespace bramlet::test {
namespace {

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
    e.set_param(P::MODE, 1);
    e.set_param(P::DECAY, 0.2f);
    note_on(e, 60);
    for (int i = 0; i < 100; ++i) tick();
    const double decayed = e.voice(0).envelope.level;
    EXPECT_LT(decayed, 0.9);
    note_on(e, 67);
    tick();
    EXPECT_EQ(e.voice(0).envelope.stage, RcEnvelope::Stage::Decay);  // attack 0 reached 1 again...
    EXPECT_GT(e.voice(0).envelope.level, decayed);                  // ...from the decayed level
    EXPECT_EQ(count(VoiceState::Held), 1u);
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
