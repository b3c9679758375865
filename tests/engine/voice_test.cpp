// Voice control: envelope, glide, clocks, pan and quiet detection.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/path_bank.h"
#include "engine/voice.h"

namespace bramlet {
namespace {

constexpr double CTRL = 48000.0 / 32.0;

/// Ticks until the envelope first reaches 1 from 0 with the gate on.
int attack_ticks(double attack, bool long_env) {
    RcEnvelope env;
    env.dt = 1.0 / CTRL;
    env.tick(true, true, attack, 1.0, false, long_env);
    for (int t = 1; t < 100000; ++t) {
        if (env.level >= 1.0) return t;
        env.tick(true, false, attack, 1.0, false, long_env);
    }
    return -1;
}

TEST(RcEnvelope, AttackTimes) {
    struct Case {
        double attack;
        bool long_env;
        double seconds;
    };
    for (const Case c : {Case{0.0, false, 0.002}, Case{0.0, true, 0.022}, Case{1.0, false, 1.0},
                         Case{0.5, false, 0.002 * std::sqrt(500.0)}, Case{-1.0, false, 0.002}, Case{3.0, false, 1.0}}) {
        SCOPED_TRACE(c.seconds);
        // Reached within one control period after the nominal time.
        const double t = attack_ticks(c.attack, c.long_env) / CTRL;
        EXPECT_GE(t, c.seconds - 1e-9 - 1.0 / CTRL);
        EXPECT_LE(t, c.seconds + 1.0 / CTRL);
    }
}

TEST(RcEnvelope, DecayReleaseAndRetrigger) {
    RcEnvelope env;
    env.dt = 1.0 / CTRL;
    env.level = 1.0;
    env.stage = RcEnvelope::Stage::Decay;
    env.tick(true, false, 0.0, 1.0, false, true);
    EXPECT_EQ(env.level, 1.0);  // decay 1 holds
    env.tick(true, false, 0.0, 0.0, false, false);
    EXPECT_NEAR(env.level, std::exp(-1.0 / (CTRL * 0.15)), 1e-12);  // decay 0: 0.15 s
    // Release with Sustain off is 10 ms even with Long on.
    env.level = 1.0;
    env.tick(false, false, 0.0, 1.0, false, true);
    EXPECT_NEAR(env.level, std::exp(-1.0 / (CTRL * 0.01)), 1e-12);
    env.level = 1.0;
    env.tick(false, false, 0.0, 1.0, true, true);
    EXPECT_NEAR(env.level, std::exp(-1.0 / (CTRL * 3.3)), 1e-12);  // 0.3 s x 11
    // A retrigger restarts the attack from the current level.
    env.level = 0.5;
    env.tick(true, true, 1.0, 1.0, false, false);
    EXPECT_EQ(env.stage, RcEnvelope::Stage::Attack);
    EXPECT_GT(env.level, 0.5);
    EXPECT_LT(env.level, 0.51);
    // The level decays to exactly 0, never into subnormal numbers.
    for (int i = 0; i < 20000; ++i) env.tick(false, false, 0, 1, false, false);
    EXPECT_EQ(env.level, 0.0);
}

TEST(RcEnvelope, EveryStepFollowsAChangedInput) {
    // The envelope keeps its stage's factor while the inputs stay; after each change it must
    // step as an envelope that only ever saw the new inputs. The cases tick on in one stage
    // (gate held, no retrigger), so a stale factor would show.
    struct Inputs {
        bool gate = true;
        double attack = 0.4, decay = 0.3;
        bool sustain = true, long_env = false;
        double dt = 1.0 / CTRL;
    };
    struct Case {
        const char* name;
        RcEnvelope::Stage stage;
        Inputs before, after;
    };
    const Inputs held{};
    Inputs attack = held, decay = held, long_env = held, rate = held, released = held, sustain_off = held;
    attack.attack = 0.7;
    decay.decay = 0.6;
    long_env.long_env = true;
    rate.dt = 1.0 / (44100.0 / 32.0);
    released.gate = false;
    sustain_off = released;
    sustain_off.sustain = false;
    const Case cases[] = {
        {"attack", RcEnvelope::Stage::Attack, held, attack},
        {"long in the attack", RcEnvelope::Stage::Attack, held, long_env},
        {"sample rate in the attack", RcEnvelope::Stage::Attack, held, rate},
        {"decay", RcEnvelope::Stage::Decay, held, decay},
        {"long in the decay", RcEnvelope::Stage::Decay, held, long_env},
        {"sample rate in the decay", RcEnvelope::Stage::Decay, held, rate},
        {"sustain", RcEnvelope::Stage::Release, released, sustain_off},
        {"long in the release", RcEnvelope::Stage::Release, released, [&] { Inputs i = released; i.long_env = true; return i; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tick = [](RcEnvelope& env, const Inputs& in) {
            env.dt = in.dt;
            env.tick(in.gate, false, in.attack, in.decay, in.sustain, in.long_env);
        };
        RcEnvelope env;
        env.level = c.stage == RcEnvelope::Stage::Attack ? 0.01 : 0.9;
        env.stage = c.stage;
        for (int t = 0; t < 3; ++t) tick(env, c.before);
        ASSERT_EQ(env.stage, c.stage);
        RcEnvelope fresh;
        fresh.level = env.level;
        fresh.stage = env.stage;
        for (int t = 0; t < 3; ++t) {
            tick(env, c.after);
            tick(fresh, c.after);
            ASSERT_EQ(env.stage, c.stage);
            ASSERT_EQ(env.level, fresh.level) << "tick " << t;
        }
    }
}

TEST(PortamentoGlide, JumpsGlidesAndRestarts) {
    PortamentoGlide g;
    g.rate = CTRL;
    g.tick(100.0, 0.5, true);
    EXPECT_EQ(g.current_hz, 100.0);  // first tick after reset never glides
    g.tick(200.0, 0.5, true);
    // Time constant taper(0.5) * 2 s = 0.2 s: one tick moves 1 - exp(-1/300) of the way.
    EXPECT_NEAR(g.current_hz, 100.0 + 100.0 * (1 - std::exp(-1.0 / (0.2 * CTRL))), 1e-9);
    g.set_scale(0.15);  // stacked: 0.03 s
    g.tick(200.0, 0.5, true);
    const double before = g.current_hz;
    EXPECT_GT(before, 100.6);
    g.tick(300.0, 0.5, false);  // portamento off jumps
    EXPECT_EQ(g.current_hz, 300.0);
    g.tick(300.0 + 1e-7, 0.5, true);
    EXPECT_EQ(g.current_hz, 300.0 + 1e-7);  // snaps within 1e-6 Hz
}

TEST(VibratoLfo, TriangleAndRate) {
    VibratoLfo lfo;
    lfo.rate = CTRL;
    // Speed 0: 2 Hz, i.e. 750 ticks per cycle; the triangle peaks at a quarter cycle.
    double hi = -2, lo = 2;
    std::vector<int> crossings;
    double prev = 0;
    for (int t = 0; t < 8000; ++t) {
        lfo.tick(0.0);
        hi = std::max(hi, lfo.triangle);
        lo = std::min(lo, lfo.triangle);
        if (prev < 0 && lfo.triangle >= 0) crossings.push_back(t);
        prev = lfo.triangle;
    }
    EXPECT_NEAR(hi, 1.0, 0.01);
    EXPECT_NEAR(lo, -1.0, 0.01);
    ASSERT_GE(crossings.size(), 10u);
    EXPECT_NEAR(crossings[9] - crossings[0], 9 * 750, 1);  // 2 Hz
}

TEST(RepeatClock, RatesAndDivisions) {
    EXPECT_EQ(RateDivision::for_position(0.0).label, "4/1");
    EXPECT_EQ(RateDivision::for_position(0.47).label, "1/4");
    EXPECT_EQ(RateDivision::for_position(1.0).label, "1/32T");
    EXPECT_NEAR(repeat_clock::synced_hz(0.47, 120.0), 2.0, 1e-12);  // quarter notes at 120 bpm
    EXPECT_EQ(repeat_clock::synced_hz(0.0, 1.0), 0.05);               // clamped
    EXPECT_EQ(repeat_clock::synced_hz(1.0, 400.0), 60.0);
    EXPECT_NEAR(repeat_clock::free_rate_hz(0.0, 0.0), 2.0, 1e-12);
    EXPECT_NEAR(repeat_clock::free_rate_hz(1.0, 0.0), 25.0, 1e-12);
    EXPECT_NEAR(repeat_clock::rate_hz({0.5, 1.0, 3.0}), 6.0, 1e-12);  // synced wins, times 2^offset
}

TEST(RepeatClock, RestartsOnFirstNoteAndRunsAtMostAQuarterCyclePerTick) {
    SharedRepeat r;
    r.rate = CTRL;
    const RepeatSettings slow{0.0, 0.0, 0.0};  // 2 Hz: 750 ticks per cycle
    r.tick(true, true, slow);
    EXPECT_TRUE(r.ticked);
    EXPECT_TRUE(r.gate);
    int ticks = 0, gate_ticks = 0;
    for (int t = 0; t < 7510; ++t) {
        r.tick(false, true, slow);
        ticks += r.ticked;
        gate_ticks += r.gate;
    }
    EXPECT_EQ(ticks, 10);
    EXPECT_NEAR(gate_ticks / 7510.0, 0.5, 0.01);
    // A new trigger while keys are down does not restart it.
    r.phase = 0.3;
    r.tick(true, true, slow);
    EXPECT_FALSE(r.ticked);
    EXPECT_GT(r.phase, 0.3);
    // Very fast rates are limited to one cycle per four ticks.
    const RepeatSettings fast{0.0, 0.0, 1000.0};
    ticks = 0;
    for (int t = 0; t < 400; ++t) {
        r.tick(false, true, fast);
        ticks += r.ticked;
    }
    EXPECT_EQ(ticks, 100);
}

/// A voice driving lane 0 of a bank, and the panel and modulation it ticks with.
struct VoiceLane {
    std::array<ostrel_dsp::AvalancheNoise, 4> noise{ostrel_dsp::AvalancheNoise(1), ostrel_dsp::AvalancheNoise(2),
                                                    ostrel_dsp::AvalancheNoise(3), ostrel_dsp::AvalancheNoise(4)};
    PathBank bank{noise, 48000.0};
    BramletVoice voice{48000.0, true};
    VoicePanel panel;
    ModResults m{};
};

class VoiceApply : public ::testing::Test, protected VoiceLane {};

TEST_F(VoiceApply, PanGains) {
    struct Case {
        double pan, left, right;
    };
    for (const Case c : {Case{0.0, 1.0, 1.0}, Case{-1.0, std::numbers::sqrt2, 0.0}, Case{1.0, 0.0, std::numbers::sqrt2},
                         Case{-7.0, std::numbers::sqrt2, 0.0}}) {
        m[dest::PAN] = c.pan;
        voice.apply(0.0, m, true, panel, bank, 0);
        EXPECT_NEAR(voice.left_gain, c.left, 1e-12) << c.pan;
        EXPECT_NEAR(voice.right_gain, c.right, 1e-12) << c.pan;
    }
    // Without snap the ramp reaches the new gain after one control period of samples.
    m[dest::PAN] = 0.0;
    voice.apply(0.0, m, false, panel, bank, 0);
    for (int i = 0; i < 32; ++i) voice.step_pan();
    EXPECT_NEAR(voice.left_gain, 1.0, 1e-12);
    EXPECT_NEAR(voice.right_gain, 1.0, 1e-12);
}

TEST_F(VoiceApply, QuietForFourTicksMeansIdle) {
    voice.gate = true;
    m[dest::AMP] = 0.5;
    voice.apply(0.0, m, false, panel, bank, 0);
    EXPECT_FALSE(voice.idle);
    m[dest::AMP] = 0.01;
    for (int t = 1; t <= 4; ++t) {
        voice.apply(0.0, m, false, panel, bank, 0);
        EXPECT_EQ(voice.idle, t == 4) << t;
    }
}

TEST_F(VoiceApply, CutFadeTakesFiveMilliseconds) {
    voice.gate = true;
    m[dest::AMP] = 0.8;
    voice.apply(0.0, m, false, panel, bank, 0);
    voice.gate = false;
    voice.envelope.level = 0.8;
    voice.start_fade();
    int ticks = 0;
    while (voice.fading && ticks < 100) {
        voice.apply(0.0, m, false, panel, bank, 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, int(std::ceil(0.005 * CTRL - 1e-9)));  // 7.5 ticks at 48 kHz -> 8
    EXPECT_EQ(voice.envelope.level, 0.0);
    EXPECT_EQ(voice.amp, 0.0);
}

/// A voice lane ticking with a vibrato LFO value.
struct ControlRig : VoiceLane {
    double lfo = 0.0;

    ControlRig() {
        voice.gate = true;
        voice.glide.current_hz = 220.0;
        m[dest::AMP] = 0.5;
    }
    /// Enough ticks for the filter positions to come to rest.
    void ticks(int n = 3000) {
        for (int t = 0; t < n; ++t) voice.apply(lfo, m, false, panel, bank, 0);
    }
    struct Targets {
        uint32_t inc1, inc2;
        float hp_g, lp_g, hp_step, lp_step;
        bool operator==(const Targets&) const = default;
    };
    Targets targets() const {
        const BankState& s = bank.state();
        return {bank.vco1_increment_target(0), bank.vco2_increment_target(0), s.hp_g[0], s.lp_g[0],
                s.hp_g_step[0], s.lp_g_step[0]};
    }
};

TEST(VoiceControl, IncrementsAndFilterGainsFollowEveryInput) {
    // A bank whose inputs changed after it had come to rest must land where a bank that only
    // ever saw the new inputs does: nothing it remembers from the old inputs may stick.
    using Change = void (*)(ControlRig&);
    const std::pair<const char*, Change> changes[] = {
        {"glide frequency", [](ControlRig& r) { r.voice.glide.current_hz = 330.0; }},
        {"pitch modulation", [](ControlRig& r) { r.m[dest::PITCH] = 0.5; }},
        {"VCO 1 pitch", [](ControlRig& r) { r.m[dest::VCO1_PITCH] = 3.0; }},
        {"scale", [](ControlRig& r) { r.panel.scale = 4; }},
        {"VCO 2 pitch", [](ControlRig& r) { r.m[dest::VCO2_PITCH] = -2.0; }},
        {"VCO 2 ratio, equal tuning",
         [](ControlRig& r) {
             r.panel.vco2 = 0.6;
             r.panel.tuning = Tuning::Equal;
         }},
        {"fine", [](ControlRig& r) { r.panel.fine = 0.3; }},
        {"select", [](ControlRig& r) { r.panel.select = Select::RingHi; }},
        {"low-pass", [](ControlRig& r) { r.panel.low_pass = 4.0; }},
        {"high-pass", [](ControlRig& r) { r.panel.high_pass = 3.0; }},
        {"cutoff modulation", [](ControlRig& r) { r.m[dest::CUTOFF] = 1.5; }},
        {"envelope sweep",
         [](ControlRig& r) {
             r.panel.env_amount = 1.0;
             r.voice.envelope.level = 0.5;
         }},
        {"vibrato",
         [](ControlRig& r) {
             r.panel.vibrato_depth = 0.7;
             r.panel.cutoff_vibrato = true;
             r.voice.vibrato_gate = 1.0;
             r.lfo = 0.5;
         }},
        {"vibrato depth modulation",
         [](ControlRig& r) {
             r.panel.cutoff_vibrato = true;
             r.m[dest::VIBRATO_DEPTH] = 0.4;
             r.lfo = -0.25;
         }},
        {"sample rate", [](ControlRig& r) { r.bank.set_sample_rate(96000.0); }},
    };
    for (const auto& [name, change] : changes) {
        ControlRig moved;
        moved.ticks();
        const ControlRig::Targets before = moved.targets();
        change(moved);
        moved.ticks();
        ControlRig fresh;
        change(fresh);
        fresh.ticks();
        EXPECT_EQ(moved.targets(), fresh.targets()) << name;
        EXPECT_NE(moved.targets(), before) << name << " changed nothing: the case tests nothing";
    }
}

}  // namespace
}  // namespace bramlet
