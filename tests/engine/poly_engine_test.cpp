// Audio tests of PolyEngine through the tapestrel::Engine interface: render real audio and
// measure it. Every case runs with each kernel build this CPU offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine_test_util.h"

namespace bramlet::test {
namespace {

constexpr double RATE = 48000.0;

class EngineAudio : public ::testing::TestWithParam<KernelIsa> {
protected:
    std::unique_ptr<PolyEngine> engine = make_engine(RATE, GetParam());
    PolyEngine& e = *engine;
    void set(uint32_t index, float value) { e.set_param(index, value); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, EngineAudio, ::testing::ValuesIn(runnable_isas()),
                         [](const ::testing::TestParamInfo<KernelIsa>& p) { return std::string(isa_name(p.param)); });

/// Peak |x| over consecutive windows of `w` samples.
std::vector<double> envelope_of(const std::vector<float>& x, size_t w) {
    std::vector<double> env;
    for (size_t i = 0; i + w <= x.size(); i += w) env.push_back(peak(x, i, i + w));
    return env;
}

// ---- Pitch from spectra ----------------------------------------------------------------------

struct PitchCase {
    uint8_t key;
    float scale;
    double expect_hz;
    const char* why;
};

TEST_P(EngineAudio, FootageAndKeySetThePitch) {
    const PitchCase cases[] = {
        {69, 2, 440.0, "key 69 at 8' is A4"},
        {69, 0, 110.0, "32' two octaves down"},
        {69, 1, 220.0, "16' one octave down"},
        {69, 3, 880.0, "4' one octave up"},
        {69, 4, 1760.0, "2' two octaves up"},
        {60, 2, 261.6255653005986, "key 60 at 8' is middle C"},
        {127, 3, 0.45 * 2 * RATE / 2, "4' at key 127: the 0.45 fs2 ceiling, then one footage halving"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        e.reset();
        set(P::SCALE, c.scale);
        note_on(e, c.key);
        const auto out = render(e, 40000);
        // Tolerance 0.05 % (under a cent): interpolated FFT peak with 1.5 Hz bins.
        EXPECT_NEAR(peak_hz(out.left, RATE, 4096, 1 << 15), c.expect_hz, c.expect_hz * 5e-4);
    }
}

TEST_P(EngineAudio, CeilingHoldsTheIncrementBeforeTheFootageDivision) {
    set(P::SCALE, 4);  // 2'
    note_on(e, 127);   // f1 = 261.6 * 2^(91/12) = 50.1 kHz > 0.45 fs2 = 43.2 kHz
    render(e, 64);
    EXPECT_EQ(e.bank(0).vco1_increment_target(0), static_cast<uint32_t>(std::llround(0.45 * 4294967296.0)));
    e.reset();
    set(P::SCALE, 2);
    note_on(e, 127);
    render(e, 64);
    EXPECT_EQ(e.bank(0).vco1_increment_target(0), static_cast<uint32_t>(std::llround(0.45 * 4294967296.0 / 4)));
}

TEST_P(EngineAudio, Vco2TuningJustAndEqual) {
    struct Case {
        float tuning;
        double hz;
    };
    for (const Case c : {Case{1, 654.0639132514966}, Case{2, 659.2551138257398}}) {
        SCOPED_TRACE(c.tuning);
        e.reset();
        set(P::BALANCE, 1.f);  // VCO 2 alone
        set(P::VCO2, 0.5f);
        set(P::TUNING, c.tuning);
        note_on(e, 60);
        const auto out = render(e, 40000);
        EXPECT_NEAR(peak_hz(out.left, RATE, 4096, 1 << 15), c.hz, 0.2);
    }
}

TEST_P(EngineAudio, RingFixIsTheSameOnEveryKey) {
    set(P::SELECT, 3);  // Ring Fix
    set(P::BALANCE, 1.f);
    note_on(e, 30);
    note_on(e, 90);
    render(e, 64);
    const uint32_t expect = static_cast<uint32_t>(std::llround(110.0 / (2 * RATE) * 4294967296.0));
    EXPECT_EQ(e.bank(0).vco2_increment_target(0), expect);
    EXPECT_EQ(e.bank(0).vco2_increment_target(1), expect);
    EXPECT_NE(e.bank(0).vco1_increment_target(0), e.bank(0).vco1_increment_target(1));
}

TEST_P(EngineAudio, PitchBendTakesEffectFromTheNextBlock) {
    note_on(e, 69);
    render(e, 4096);
    e.note(*tapestrel::NoteEvent::from_midi(0xE0, 0x7F, 0x7F));
    const auto out = render(e, 40000);
    EXPECT_NEAR(peak_hz(out.left, RATE, 4096, 1 << 15), 493.8833012561241, 0.25);
}

// ---- Envelope timings ------------------------------------------------------------------------

TEST_P(EngineAudio, AttackZeroReachesFullLevelInTwoMilliseconds) {
    struct Case {
        float long_env;
        double time_s;
    };
    for (const Case c : {Case{0, 0.002}, Case{1, 0.022}}) {
        SCOPED_TRACE(c.time_s);
        e.reset();
        set(P::LONG, c.long_env);
        note_on(e, 60);
        // Envelope at every control tick (the audio follows one ramp period later).
        int reached_tick = -1;
        for (int tick = 0; tick < 100 && reached_tick < 0; ++tick) {
            render(e, 32, 32);
            if (e.voice(0).envelope.level >= 1.0 - 1e-9) reached_tick = tick;
        }
        const double period_s = 32.0 / RATE;
        // Tick t computes the level at the end of t + 1 periods.
        EXPECT_NEAR((reached_tick + 1) * period_s, c.time_s, period_s);

        // The same in the audio: a triangle at 3520 Hz (13.6 samples per cycle) reaches 99 % of
        // its held level within one control period after the envelope, which the amplifier
        // ramp follows one period later (plus a few samples of FIR delay).
        e.reset();
        set(P::WAVE, 0);
        note_on(e, 105);
        const auto out = render(e, 9600);
        const auto env = envelope_of(out.left, 16);
        const double held = env[400];
        size_t first = 0;
        while (first < env.size() && env[first] < 0.99 * held) ++first;
        const double t = double(first + 1) * 16.0 / RATE;
        EXPECT_GE(t, c.time_s);
        EXPECT_LE(t, c.time_s + 2 * period_s + 0.0005);
        set(P::WAVE, 2);
    }
}

TEST_P(EngineAudio, ReleaseTimeConstantsAndDecayHold) {
    set(P::WAVE, 0);  // triangle: a smooth peak envelope
    struct Case {
        float sustain;
        double tau_s;
    };
    for (const Case c : {Case{0, 0.010}, Case{1, 0.3}}) {
        SCOPED_TRACE(c.tau_s);
        e.reset();
        set(P::SUSTAIN, c.sustain);
        note_on(e, 93);  // 1760 Hz: 27 samples per cycle
        const auto held = render(e, 24000);
        const auto env_held = envelope_of(held.left, 32);
        const double steady = env_held[200];
        // Decay 1 holds the level while the key is down (within 0.05 dB).
        for (size_t i = 100; i < env_held.size(); ++i) ASSERT_NEAR(db(env_held[i] / steady), 0.0, 0.05) << i;
        note_off(e, 93);
        const auto rel = render(e, 48000);
        const auto env = envelope_of(rel.left, 32);
        // Undo the amplifier's map (amp - 0.01) / 0.99, then fit the exponential between 0.7 and 0.2.
        auto amp_at = [&](size_t i) { return 0.99 * env[i] / steady + 0.01; };
        size_t i0 = 0, i1 = 0;
        while (i0 < env.size() && amp_at(i0) > 0.7) ++i0;
        i1 = i0;
        while (i1 < env.size() && amp_at(i1) > 0.2) ++i1;
        ASSERT_LT(i1, env.size());
        const double tau = double(i1 - i0) * 32.0 / RATE / std::log(amp_at(i0) / amp_at(i1));
        EXPECT_NEAR(tau, c.tau_s, c.tau_s * 0.06);  // 6 %: peak-hold windows of 0.67 ms
    }
}

TEST_P(EngineAudio, RepeatClockGatesAHeldNoteAtTheSyncedRate) {
    set(P::REPEAT, 1);
    set(P::SYNC, 1);
    set(P::REPEAT_SPEED, 0.47f);  // 1/4
    struct Case {
        double bpm;
        int onsets;  // in 2 s, counting the note's own start
    };
    for (const Case c : {Case{120.0, 4}, Case{240.0, 8}}) {
        SCOPED_TRACE(c.bpm);
        e.reset();
        e.set_tempo(c.bpm);
        note_on(e, 81);
        const auto out = render(e, 96000);
        const auto env = envelope_of(out.left, 240);  // 5 ms windows
        const double top = *std::max_element(env.begin(), env.end());
        int onsets = 0;
        size_t loud = 0;
        bool on = false;
        for (double v : env) {
            if (!on && v > 0.5 * top) {
                ++onsets;
                on = true;
            } else if (on && v < 0.1 * top) {
                on = false;
            }
            loud += v > 0.5 * top;
        }
        EXPECT_EQ(onsets, c.onsets);
        // The gate is open for half of each cycle (plus the 10 ms release tail).
        EXPECT_NEAR(double(loud) / double(env.size()), 0.5, 0.06);
    }
}

TEST_P(EngineAudio, StopKeepsTheLowPassAboveTheHighPass) {
    struct Case {
        float stop;
        double expect_lp;
    };
    for (const Case c : {Case{1, 5.0}, Case{0, 2.0}}) {
        e.reset();
        set(P::STOP, c.stop);
        set(P::HIGH_PASS, 5.f);
        set(P::LOW_PASS, 2.f);
        note_on(e, 60);
        const auto out = render(e, 9600);
        EXPECT_NEAR(e.bank(0).high_pass_position(0), 5.0, 1e-6);
        EXPECT_NEAR(e.bank(0).low_pass_position(0), c.expect_lp, 1e-6) << c.stop;
        // Crossed filters (Stop off) pass far less than filters meeting at 640 Hz.
        if (c.stop == 0) {
            EXPECT_LT(rms(out.left, 4800), 0.01);
        }
    }
}

// ---- The first note after activation ----------------------------------------------------------

/// Energy of x[0, n) above `cutoff_hz` (linear-phase windowed-sinc high-pass over the whole
/// signal, zeros before it), so an onset's transient is counted where it falls.
double energy_above(const std::vector<float>& x, double rate, double cutoff_hz, size_t n) {
    constexpr int HALF = 127;
    std::array<double, 2 * HALF + 1> h{};
    const double fc = cutoff_hz / rate;
    for (int k = -HALF; k <= HALF; ++k) {
        const double a = std::numbers::pi * k / HALF;
        const double w = 0.42 + 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
        const double low = k == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
        h[k + HALF] = ((k == 0 ? 1.0 : 0.0) - low) * w;
    }
    double e = 0;
    for (size_t i = 0; i < n && i < x.size(); ++i) {
        double y = 0;
        for (int k = -HALF; k <= HALF; ++k) {
            const long j = long(i) - k;
            if (j >= 0 && j < long(x.size())) y += h[k + HALF] * x[size_t(j)];
        }
        e += y * y;
    }
    return e;
}

/// A triangle at key 36, rendered in blocks of `block` from the control tick that starts it.
struct Onset {
    std::vector<float> left;  // from the note's first control tick on
    double phase = 0;         // VCO 1 phase (cycles) the note starts from
    double cycles_per_tick = 0;
};

std::unique_ptr<PolyEngine> triangle_engine(double rate, KernelIsa isa) {
    auto e = make_engine(rate, isa);
    e->set_param(P::WAVE, 0);
    return e;
}

Onset play_from(PolyEngine& e, uint32_t block) {
    Onset o;
    o.phase = e.bank(0).state().phase1[0] / 4294967296.0;
    const uint32_t wait = e.control_countdown();  // the note starts at the next control tick
    note_on(e, 36);
    o.left = render(e, wait + uint32_t(0.05 * e.sample_rate_hz()), block).left;
    o.left.erase(o.left.begin(), o.left.begin() + wait);
    o.cycles_per_tick = 2.0 * CONTROL_PERIOD * e.bank(0).vco1_increment_target(0) / 4294967296.0;
    return o;
}

/// The same note after one held for `held_ticks` control periods has fully died away.
Onset later_note(double rate, KernelIsa isa, uint32_t block, uint32_t held_ticks) {
    auto e = triangle_engine(rate, isa);
    note_on(*e, 36);
    render(*e, held_ticks * CONTROL_PERIOD, block);
    note_off(*e, 36);
    render(*e, uint32_t(0.5 * rate), block);
    EXPECT_EQ(e->allocation().state[0], VoiceState::Free);
    return play_from(*e, block);
}

TEST_P(EngineAudio, FirstNoteAfterActivationStartsLikeALaterOne) {
    // A note starts from the phase its voice stopped on, so the first note (phase 0 after
    // activation) is compared with a later note that starts on phase 0 too: the held time of
    // the note before it is chosen so that its oscillator stops there (within half a tick's
    // advance).
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (uint32_t block : {1u, 64u, 256u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            auto fresh = triangle_engine(rate, GetParam());
            const Onset first = play_from(*fresh, block);
            ASSERT_EQ(first.phase, 0.0);

            const auto held = uint32_t(0.2 * rate / CONTROL_PERIOD);
            const Onset probe = later_note(rate, GetParam(), block, held);
            const auto extra = uint32_t(std::lround((1.0 - probe.phase) / probe.cycles_per_tick));
            const Onset later = later_note(rate, GetParam(), block, held + extra);
            const double mismatch = std::fabs(later.phase - std::round(later.phase));
            ASSERT_LE(mismatch, 0.5 * later.cycles_per_tick + 1e-9);

            // The onset: 2 ms of attack, one control period of ramp and the filter's reach.
            const size_t span = size_t(0.002 * rate) + CONTROL_PERIOD + 128;
            const double hf_first = energy_above(first.left, rate, 8000.0, span);
            const double hf_later = energy_above(later.left, rate, 8000.0, span);
            EXPECT_NEAR(10.0 * std::log10(hf_first / hf_later), 0.0, 1.0);
            // No jump: over its first control period the first note is no louder than the later
            // one (20 % for the phases, up to half a tick's advance apart).
            EXPECT_LE(peak(first.left, 0, CONTROL_PERIOD), 1.2 * peak(later.left, 0, CONTROL_PERIOD));
            EXPECT_GT(peak(first.left, 0, CONTROL_PERIOD), 0.0);
        }
    }
}

// ---- Matrix through the audio ----------------------------------------------------------------

TEST_P(EngineAudio, DefaultMatrixSpreadsAWidthThreeStack) {
    set(P::WIDTH, 2);  // 3 voices
    set(P::SPREAD, 1.f);
    set(P::DETUNE, 50.f);  // -50, 0, +50 cents so each voice has its own spectral line
    note_on(e, 69);
    const auto out = render(e, 40000);
    const double f0 = 440.0, f_lo = 440.0 * std::exp2(-50.0 / 1200), f_hi = 440.0 * std::exp2(50.0 / 1200);
    const auto& l = out.left;
    const auto& r = out.right;
    auto at = [&](const std::vector<float>& x, double hz) { return tone_amplitude(x, 4096, 1 << 15, hz, RATE); };
    // Hard left: the low voice at +3 dB over centre on the left, absent on the right.
    EXPECT_NEAR(db(at(l, f_lo) / at(l, f0)), 3.01, 0.3);
    EXPECT_LT(db(at(r, f_lo) / at(r, f0)), -60.0);
    EXPECT_NEAR(db(at(r, f_hi) / at(r, f0)), 3.01, 0.3);
    EXPECT_LT(db(at(l, f_hi) / at(l, f0)), -60.0);
    EXPECT_NEAR(db(at(l, f0) / at(r, f0)), 0.0, 0.05);
}

TEST_P(EngineAudio, VelocityToAmpReplacesTheEnvelope) {
    set(P::WAVE, 0);
    // Reference: envelope with instant attack, velocity ignored.
    note_on(e, 93, 0.5f);
    const double ref = peak(render(e, 9600).left, 4800);
    e.reset();
    set(P::ATTACK, 1.f);  // a one-second attack: the envelope alone would be near silent at 0.1 s
    const uint32_t slot2 = 1;
    set(mod_param(slot2, MOD_ON), 1);
    set(mod_param(slot2, MOD_SOURCE), src::VELOCITY);
    set(mod_param(slot2, MOD_DEST), dest::AMP);
    set(mod_param(slot2, MOD_DEPTH), 1.f);
    note_on(e, 93, 0.5f);
    const double routed = peak(render(e, 9600).left, 4800);
    EXPECT_NEAR(routed / ref, (0.5 - 0.01) / 0.99, 0.01);
}

// ---- Silence, block sizes, channels ----------------------------------------------------------

TEST_P(EngineAudio, NoNotesGiveExactZero) {
    const auto out = render(e, 48000);
    EXPECT_EQ(peak(out.left), 0.0);
    EXPECT_EQ(peak(out.right), 0.0);
    // After a released note the banks go idle and the output returns to exactly zero.
    note_on(e, 60);
    render(e, 4800);
    note_off(e, 60);
    const auto tail = render(e, 48000);
    EXPECT_GT(peak(tail.left, 0, 100), 0.01);
    EXPECT_EQ(peak(tail.left, 24000), 0.0);
    EXPECT_EQ(e.allocation().state[0], VoiceState::Free);
}

TEST_P(EngineAudio, ControlTicksFollowTheCountdownAcrossBlocks) {
    const uint64_t t0 = e.control_ticks();
    float l[65], r[65];
    float* ch[2] = {l, r};
    e.process(std::span<float* const>(ch, 2), 65);  // ticks at frames 0, 32, 64
    EXPECT_EQ(e.control_ticks() - t0, 3u);
    EXPECT_EQ(e.control_countdown(), 31u);
    e.process(std::span<float* const>(ch, 2), 65);  // frames 65..129: ticks at 96 and 128
    EXPECT_EQ(e.control_ticks() - t0, 5u);
    e.process(std::span<float* const>(ch, 2), 0);  // nothing happens
    EXPECT_EQ(e.control_ticks() - t0, 5u);
}

TEST_P(EngineAudio, BlockSizeDoesNotChangeTheSound) {
    auto play = [&](uint32_t block) {
        auto eng = make_engine(RATE, GetParam());
        eng->set_param(P::WIDTH, 3);
        eng->set_param(P::SPREAD, 1.f);
        eng->set_param(P::ENV, 0.5f);
        eng->set_param(P::LOW_PASS, 5.f);
        note_on(*eng, 60);
        note_on(*eng, 67);
        auto a = render(*eng, 3000, block);
        note_off(*eng, 60);
        auto b = render(*eng, 3000, block);
        a.left.insert(a.left.end(), b.left.begin(), b.left.end());
        return a.left;
    };
    const auto ref = play(256);
    for (uint32_t block : {1u, 16u, 65u, 1024u}) {
        SCOPED_TRACE(block);
        // Only the note-off position differs with the block grid; it is at 3000 in every case.
        EXPECT_EQ(play(block), ref);
    }
}

TEST_P(EngineAudio, MonoAndThreeChannelOutput) {
    set(P::WIDTH, 2);
    set(P::SPREAD, 1.f);
    note_on(e, 60);
    std::vector<float> a(2048), b(2048), c(2048), mono(2048);
    {
        float* ch[3] = {a.data(), b.data(), c.data()};
        e.process(std::span<float* const>(ch, 3), 2048);
    }
    e.reset();
    note_on(e, 60);
    {
        float* ch[1] = {mono.data()};
        e.process(std::span<float* const>(ch, 1), 2048);
    }
    EXPECT_EQ(mono, c);
    EXPECT_GT(rms(c), 0.01);
    EXPECT_NE(a, c);  // the stack is panned: left differs from the mono mix
    EXPECT_NE(a, b);
}

TEST_P(EngineAudio, ResetReproducesTheSameSoundIncludingNoise) {
    set(P::SELECT, 5);  // White Noise
    set(P::BALANCE, 0.6f);
    set(P::WIDTH, 4);
    set(P::DIST, 2);  // Rnd positions
    set(P::SPREAD, 1.f);
    note_on(e, 48);
    note_on(e, 55);
    const auto first = render(e, 9000);
    e.reset();
    note_on(e, 48);
    note_on(e, 55);
    const auto second = render(e, 9000);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    // Another engine in the same process has its own noise.
    auto other = make_engine(RATE, GetParam());
    for (auto [i, v] : {std::pair{P::SELECT, 5.f}, {P::BALANCE, 0.6f}, {P::WIDTH, 4.f}, {P::DIST, 2.f}, {P::SPREAD, 1.f}})
        other->set_param(i, v);
    note_on(*other, 48);
    note_on(*other, 55);
    EXPECT_NE(render(*other, 9000).left, first.left);
}

TEST_P(EngineAudio, NonFiniteParameterValuesAreIgnored) {
    set(P::LOW_PASS, 6.f);
    set(P::LOW_PASS, std::nanf(""));
    set(P::WIDTH, INFINITY);
    set(P::MOD_FIRST + 2, -INFINITY);
    EXPECT_EQ(e.panel().low_pass, 6.0);
    EXPECT_EQ(e.width(), 1u);
    EXPECT_EQ(e.matrix().slot(0).dest, dest::PAN);
    set(P::WIDTH, 1e30f);  // huge but finite: clamped to 16 without overflow
    EXPECT_EQ(e.width(), 16u);
    set(P::FIX, 1.f);  // not the engine's
}

// Extreme settings must never drive any state to NaN, infinity or subnormal numbers.
TEST_P(EngineAudio, ExtremeSettingsStayFinite) {
    for (auto [i, v] : {std::pair{P::RESO, 1.f}, {P::ENV, 1.f}, {P::LOW_PASS, 10.f}, {P::HIGH_PASS, 0.f},
                        {P::SELECT, 4.f}, {P::BALANCE, 1.f}, {P::WIDTH, 15.f}, {P::SPREAD, 1.f}, {P::SCALE, 4.f}}) {
        set(i, v);
    }
    set(mod_param(1, MOD_ON), 1);
    set(mod_param(1, MOD_SOURCE), src::LFO);
    set(mod_param(1, MOD_DEST), dest::PITCH);
    set(mod_param(1, MOD_DEPTH), 1.f);
    note_on(e, 127, 1.f);
    note_on(e, 0, 1.f);
    const auto out = render(e, 24000);
    for (float x : out.left) ASSERT_TRUE(std::isfinite(x));
    note_off(e, 127);
    note_off(e, 0);
    const auto tail = render(e, 96000);
    for (float x : tail.left) ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(peak(tail.left, 48000), 0.0);
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        const BankState& s = e.bank(b).state();
        for (uint32_t l = 0; l < 4; ++l)
            for (float x : {s.lp.s1[l], s.lp.s2[l], s.hp.s1[l], s.hp.s2[l], s.lp.fb[l]}) {
                EXPECT_TRUE(std::isfinite(x));
                EXPECT_NE(std::fpclassify(x), FP_SUBNORMAL);
            }
    }
    for (uint32_t v = 0; v < MAX_VOICES; ++v) EXPECT_NE(std::fpclassify(e.voice(v).envelope.level), FP_SUBNORMAL);
}

// ---- The two kernel builds ---------------------------------------------------------------------

TEST(EngineKernels, BaselineAndAvx2SoundTheSameWithinRounding) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    using ostrel_dsp::AvalancheNoise;
    const std::array<AvalancheNoise, 4> seeds = {AvalancheNoise(11), AvalancheNoise(12), AvalancheNoise(13),
                                                 AvalancheNoise(14)};
    for (uint32_t variant = 0; variant < RENDER_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        VoicePanel panel;
        panel.wave = variant / 4 == 3 ? Wave::ChorusI : Wave(variant / 4);
        panel.select = std::array{Select::Duet, Select::RingLo, Select::PitchedNoise, Select::WhiteNoise}[variant % 4];
        panel.balance = 0.5;
        panel.reso = 0.7;
        panel.env_amount = 0.5;
        panel.low_pass = 7.0;
        std::vector<float> outs[2];
        for (KernelIsa isa : {KernelIsa::Baseline, KernelIsa::Avx2}) {
            PathBank bank(seeds, RATE, isa);
            std::vector<float> out(4 * 32 * 150);
            for (uint32_t tick = 0; tick < 150; ++tick) {
                for (uint32_t lane = 0; lane < 4; ++lane)
                    bank.control(lane, panel, 0.3 * lane + 0.001 * tick, 0.1, 0.0, 0.8, 0.9);
                bank.render(out.data() + 4 * 32 * tick, 32);
            }
            ASSERT_EQ(bank.variant(), variant);
            outs[isa == KernelIsa::Avx2] = out;
        }
        double max_diff = 0;
        for (size_t i = 0; i < outs[0].size(); ++i) max_diff = std::max(max_diff, double(std::fabs(outs[0][i] - outs[1][i])));
        EXPECT_GT(rms(outs[0]), 0.01);
        // Fused multiply-adds round differently; the outputs stay within -80 dB of full scale.
        EXPECT_LT(max_diff, 1e-4);
    }
}


/// A panel for one render variant with every stream of the path in use.
VoicePanel variant_panel(uint32_t variant) {
    VoicePanel panel;
    panel.wave = variant / 4 == 3 ? Wave::ChorusI : Wave(variant / 4);
    panel.select = std::array{Select::Duet, Select::RingLo, Select::PitchedNoise, Select::WhiteNoise}[variant % 4];
    panel.effect = true;
    panel.balance = 0.5;
    panel.reso = 0.7;
    panel.env_amount = 0.5;
    panel.low_pass = 7.0;
    return panel;
}

TEST(EngineKernels, BanksInOnePassSoundAsEachAlone) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    using ostrel_dsp::AvalancheNoise;
    auto seeds = [](uint64_t first) {
        return std::array<AvalancheNoise, 4>{AvalancheNoise(first), AvalancheNoise(first + 1), AvalancheNoise(first + 2),
                                             AvalancheNoise(first + 3)};
    };
    // Two banks in one pass (a pair) and three (a pair beside a single bank): every variant
    // with itself, and one mix of different variants (each bank alone, whatever the kernels
    // offer).
    struct Case {
        uint32_t banks;
        std::array<uint32_t, 3> variants;
    };
    std::vector<Case> cases;
    for (uint32_t banks : {2u, 3u}) {
        for (uint32_t v = 0; v < RENDER_VARIANTS; ++v) cases.push_back({banks, {v, v, v}});
        cases.push_back({banks, {2 * 4 + 1, 3 * 4 + 3, 2 * 4 + 1}});
    }
    cases.push_back({3, {3 * 4 + 1, 3 * 4 + 1, 2 * 4 + 1}});  // the pair alike, the third not
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.banks << " banks, variants " << c.variants[0] << " " << c.variants[1]
                                        << " " << c.variants[2]);
        constexpr uint32_t TICKS = 120;
        std::vector<float> alone[3], together[3];
        for (bool pass : {false, true}) {
            PathBank a(seeds(21), RATE, KernelIsa::Avx2);
            PathBank b(seeds(31), RATE, KernelIsa::Avx2);
            PathBank d(seeds(41), RATE, KernelIsa::Avx2);
            PathBank* bank[3] = {&a, &b, &d};
            std::vector<float>* out = pass ? together : alone;
            for (auto* o = out; o != out + 3; ++o) o->assign(4 * 32 * TICKS, 0.f);
            for (uint32_t tick = 0; tick < TICKS; ++tick) {
                // Different pitches, levels and settings in every lane of every bank; the last
                // lane of the second bank starts late, so one bank settles while the others run.
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    a.control(lane, variant_panel(c.variants[0]), 0.3 * lane + 0.002 * tick, 0.1, 0.0, 0.8, 0.9);
                    if (lane < 3 || tick >= 40) {
                        VoicePanel pb = variant_panel(c.variants[1]);
                        pb.reso = 0.2 * lane;
                        pb.balance = 0.25 * lane;
                        b.control(lane, pb, 1.1 - 0.4 * lane, -0.2, 0.05 * lane, 0.5, 0.3 + 0.2 * lane);
                    }
                    VoicePanel pd = variant_panel(c.variants[2]);
                    pd.low_pass = 5.0 + lane;
                    d.control(lane, pd, -0.7 + 0.5 * lane - 0.001 * tick, 0.3, 0.0, 0.7, 0.8);
                }
                float* o[3];
                for (int k = 0; k < 3; ++k) o[k] = out[k].data() + 4 * 32 * tick;
                if (pass) {
                    // Runs of uneven length, as the engine's blocks give them.
                    for (const auto& [from, frames] : {std::pair{0u, 13u}, std::pair{13u, 19u}}) {
                        if (c.banks == 2)
                            PathBank::render_pair(a, o[0] + 4 * from, b, o[1] + 4 * from, frames);
                        else
                            PathBank::render_triple(a, o[0] + 4 * from, b, o[1] + 4 * from, d, o[2] + 4 * from, frames);
                    }
                } else {
                    for (uint32_t k = 0; k < c.banks; ++k) bank[k]->render(o[k], 32);
                }
            }
        }
        for (uint32_t k = 0; k < c.banks; ++k) {
            EXPECT_GT(rms(alone[k]), 0.01);
            double max_diff = 0;
            for (size_t i = 0; i < alone[k].size(); ++i)
                max_diff = std::max(max_diff, double(std::fabs(alone[k][i] - together[k][i])));
            EXPECT_LT(max_diff, 1e-6) << "bank " << k;
        }
    }
}

TEST(EngineKernels, BaselineAndAvx2EnginesSoundTheSameWithEveryBankPlaying) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    // 17 notes wake all five banks (two pairs and one alone on AVX2); releasing a few midway
    // lets banks fall idle and the pairs regroup.
    Stereo outs[2];
    for (KernelIsa isa : {KernelIsa::Baseline, KernelIsa::Avx2}) {
        auto e = make_engine(RATE, isa);
        e->set_param(P::WAVE, 3);
        e->set_param(P::SELECT, 1);
        e->set_param(P::EFFECT, 1);
        e->set_param(P::BALANCE, 0.5f);
        e->set_param(P::RESO, 0.6f);
        for (uint8_t k = 0; k < 17; ++k) e->note(tapestrel::NoteEvent::note_on(0, uint8_t(40 + 2 * k), 0.8f));
        Stereo first = render(*e, 9000, 200);
        for (uint8_t k = 0; k < 8; ++k) e->note(tapestrel::NoteEvent::note_off(0, uint8_t(40 + 2 * k), 0.f));
        Stereo second = render(*e, 24000, 256);
        first.left.insert(first.left.end(), second.left.begin(), second.left.end());
        outs[isa == KernelIsa::Avx2] = first;
    }
    EXPECT_GT(rms(outs[0].left), 0.01);
    double max_diff = 0;
    for (size_t i = 0; i < outs[0].left.size(); ++i)
        max_diff = std::max(max_diff, double(std::fabs(outs[0].left[i] - outs[1].left[i])));
    EXPECT_LT(max_diff, 1e-4);
}

}  // namespace
}  // namespace bramlet::test

namespace bramlet::test {
namespace {

TEST(EngineBuildDeathTest, NonPositiveSampleRateIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(PolyEngine::build(0.0), "sample rate must be positive, not 0");
    EXPECT_DEATH(PolyEngine::build(-44100.0), "sample rate must be positive, not -44100");
    EXPECT_DEATH(PolyEngine::build(std::nan("")), "sample rate must be positive, not nan");
}

}  // namespace
}  // namespace bramlet::test
