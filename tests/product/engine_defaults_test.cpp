// The engine's starting state and the parameter table's defaults are one state: a freshly built
// engine (what the engine's own tests use) matches one seeded with every table default (what
// the processor does at activation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bridge/note_event.h"
#include "engine/fx_chain.h"
#include "engine/poly_engine.h"
#include "product/params.h"

namespace bramlet {
namespace {

constexpr double RATE = 48000.0;

template <class Target>
void seed_table_defaults(Target& t, uint32_t first = 0, uint32_t last = PARAM_COUNT - 1) {
    for (uint32_t i = first; i <= last; ++i) t.set_param(i, PARAMS[i].default_value);
}

TEST(EngineDefaults, EffectChainStartsAtTheTableDefaults) {
    FxChain fresh(RATE), fed(RATE);
    seed_table_defaults(fed, P::TRIM, P::DELAY_COLOUR);
    const FxSettings& a = fresh.settings();
    const FxSettings& b = fed.settings();
    EXPECT_EQ(a.trim_db, b.trim_db);
    EXPECT_EQ(a.chorus_on, b.chorus_on);
    EXPECT_EQ(a.chorus_mode, b.chorus_mode);
    EXPECT_EQ(a.chorus_rate, b.chorus_rate);
    EXPECT_EQ(a.chorus_depth, b.chorus_depth);
    EXPECT_EQ(a.chorus_mix, b.chorus_mix);
    EXPECT_EQ(a.chorus_hiss, b.chorus_hiss);
    EXPECT_EQ(a.chorus_drift, b.chorus_drift);
    EXPECT_EQ(a.chorus_ripple, b.chorus_ripple);
    EXPECT_EQ(a.delay_on, b.delay_on);
    EXPECT_EQ(a.delay_time_s, b.delay_time_s);
    EXPECT_EQ(a.delay_sync, b.delay_sync);
    EXPECT_EQ(a.delay_division, b.delay_division);
    EXPECT_EQ(a.delay_feedback, b.delay_feedback);
    EXPECT_EQ(a.delay_mix, b.delay_mix);
    EXPECT_EQ(a.delay_ping_pong, b.delay_ping_pong);
    EXPECT_EQ(a.delay_colour, b.delay_colour);
    EXPECT_EQ(a.reverb_on, b.reverb_on);
    EXPECT_EQ(a.reverb_size, b.reverb_size);
    // The table's default position gives 2.5 s and 150 Hz up to 32-bit rounding.
    EXPECT_FLOAT_EQ(a.reverb_decay_s, b.reverb_decay_s);
    EXPECT_NEAR(b.reverb_decay_s, 2.5f, 1e-4f);
    EXPECT_EQ(a.reverb_damp, b.reverb_damp);
    EXPECT_EQ(a.reverb_mix, b.reverb_mix);
    EXPECT_FLOAT_EQ(a.reverb_low_cut_hz, b.reverb_low_cut_hz);
    EXPECT_NEAR(b.reverb_low_cut_hz, 150.f, 0.01f);
    EXPECT_EQ(a.limit, b.limit);
}

void render_into(PolyEngine& e, std::vector<float>& out, uint32_t blocks) {
    constexpr uint32_t BLOCK = 256;
    std::vector<float> l(BLOCK), r(BLOCK);
    for (uint32_t b = 0; b < blocks; ++b) {
        float* ch[2] = {l.data(), r.data()};
        e.process(std::span<float* const>(ch, 2), BLOCK);
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
}

std::vector<float> render_notes(PolyEngine& e) {
    std::vector<float> out;
    // Two notes of a four-voice stack, so that the stack's defaults (detune, spread, phase,
    // distribution), the voice mode and the gain shape the sound.
    e.set_param(P::WIDTH, 3.f);
    e.note(tapestrel::NoteEvent::note_on(0, 57, 0.8f));
    e.note(tapestrel::NoteEvent::note_on(0, 64, 0.6f));
    render_into(e, out, 24);
    e.note(tapestrel::NoteEvent::note_off(0, 57, 0.f));
    e.note(tapestrel::NoteEvent::note_off(0, 64, 0.f));
    render_into(e, out, 24);
    // Overlapping notes in solo mode with a decaying envelope, where the legato default decides
    // whether the envelope starts again.
    e.set_param(P::MODE, 1.f);
    e.set_param(P::DECAY, 0.4f);
    e.note(tapestrel::NoteEvent::note_on(0, 60, 0.8f));
    render_into(e, out, 16);
    e.note(tapestrel::NoteEvent::note_on(0, 62, 0.8f));
    render_into(e, out, 16);
    return out;
}

TEST(EngineDefaults, ABuiltEngineIsOneSeededWithTheTable) {
    auto fresh = PolyEngine::build(RATE, KernelIsa::Baseline);
    auto seeded = PolyEngine::build(RATE, KernelIsa::Baseline);
    seed_table_defaults(*seeded);
    seeded->reset();

    EXPECT_TRUE(fresh->panel() == seeded->panel());
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) EXPECT_TRUE(fresh->matrix().slot(s) == seeded->matrix().slot(s)) << s;
    EXPECT_EQ(fresh->width(), seeded->width());

    // What has no view (gain, stack and voice mode settings) shows in the sound.
    const auto a = render_notes(*fresh);
    const auto b = render_notes(*seeded);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    float loudest = 0.f;
    for (float x : a) loudest = std::max(loudest, std::fabs(x));
    EXPECT_GT(loudest, 0.01f) << "the notes must sound for the comparison to mean anything";
}

}  // namespace
}  // namespace bramlet
