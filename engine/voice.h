// The control side of a voice (envelope, delayed vibrato, bender, glide, pan) and the two
// control-rate clocks all voices share (vibrato LFO and repeat clock). Everything here runs on
// the audio thread at control ticks (every CONTROL_PERIOD host samples); values are doubles.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/limits.h"
#include "engine/matrix.h"
#include "engine/params/curves.h"
#include "engine/voice_panel.h"

namespace bramlet {

class PathBank;

/// A linear ramp over one control period: aim(target) restarts from the previous target.
/// The per-sample value lives beside the ramp (the owner adds `step` each sample).
struct BlockRamp {
    double rate = 1.0 / CONTROL_PERIOD;
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    void aim(double target) noexcept {
        from = to;
        to = target;
        step = (to - from) * rate;
    }
};

/// RC-style envelope: the attack charges toward 1.5 and crosses 1 after the attack time; decay
/// and release fall exponentially toward 0. Positions 0..1 for attack and decay; the times
/// are envelope::'s.
struct RcEnvelope {
    enum class Stage : uint8_t { Attack, Decay, Release };
    double dt = 0.0;  // seconds per tick
    double level = 0.0;
    Stage stage = Stage::Release;

    void tick(bool gate, bool retrigger, double attack, double decay, bool sustain, bool long_env) noexcept;

private:
    /// The stage's factor per tick, exp(-dt / tau), recomputed only when its inputs change (a
    /// held note keeps them): the stage, its time input (attack, decay or sustain), the long
    /// switch and dt.
    double factor(Stage s, double input, bool long_env) noexcept;
    Stage factor_stage = Stage::Release;
    double factor_input = std::numeric_limits<double>::quiet_NaN(), factor_dt = 0.0;
    bool factor_long = false;
    double factor_value = 1.0;
};

/// Exponential glide in Hz toward the note frequency.
struct PortamentoGlide {
    double rate = 0.0;  // ticks per second
    double last_time = std::numeric_limits<double>::quiet_NaN();
    double coefficient = 1.0;
    double scale = 1.0;  // 1.0 single voice, 0.15 stacked
    double current_hz = 0.0;
    bool started = false;

    void set_scale(double s) noexcept;
    void tick(double target_hz, double glide_time, bool portamento) noexcept;
};

/// The shared vibrato LFO: a triangle at vibrato::rate_hz of its speed (2 Hz to 15 Hz).
struct VibratoLfo {
    double rate = 0.0;   // ticks per second
    double phase = 0.0;  // 0..1
    double triangle = 0.0;
    void tick(double speed) noexcept;

private:
    double cached_speed_ = std::numeric_limits<double>::quiet_NaN();
    double cached_hz_ = 2.0;

public:
    void reset() noexcept {
        phase = 0.0;
        triangle = 0.0;
    }
};

/// Repeat settings a tick needs (taken from the panel).
struct RepeatSettings {
    double speed = 0.5;
    double offset_oct = 0.0;
    double synced_hz = 0.0;
};

namespace repeat_clock {
/// The synced rate (times 2^offset) when positive, else the free rate.
double rate_hz(const RepeatSettings& s) noexcept;
}  // namespace repeat_clock

/// The repeat clock shared by all voices: restarts with the first note after all keys were up,
/// at most one cycle per 4 ticks, 50 % duty gate.
struct SharedRepeat {
    double rate = 0.0;  // ticks per second
    double phase = 0.0;
    bool gate = false;
    bool ticked = false;
    bool previous_any_gate = false;
    void tick(bool any_trigger, bool any_gate, const RepeatSettings& s) noexcept;

private:
    RepeatSettings cached_settings_{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    double cached_hz_ = 2.0;

public:
    void reset() noexcept {
        phase = 0.0;
        gate = false;
        ticked = false;
        previous_any_gate = false;
    }
};

class BramletVoice {
public:
    /// Ticks in a row with the amplitude at or below QUIET_AMP before a voice is idle.
    static constexpr uint32_t QUIET_TICKS = 4;

    BramletVoice() = default;
    BramletVoice(double sample_rate, bool can_idle) noexcept;

    /// Back to the freshly built state (keeping the rate constants).
    void reset() noexcept;

    /// Envelope, delayed-vibrato ramp, bender and glide for one control tick. `env_mod` carries
    /// the unsmoothed matrix results for the envelope times, or is null.
    void tick(bool repeat_gate, bool repeat_ticked, const VoicePanel& panel, const ModResults* env_mod,
              double base_pitch_oct) noexcept;
    /// Hands the bank lane its pitch, filter offsets and amplitude; aims the pan ramps.
    void apply(double lfo, const ModResults& m, bool snap, const VoicePanel& panel, PathBank& bank, uint32_t lane) noexcept;

    /// Starts the 5 ms cut fade from the current amplitude (no-op while a fade runs).
    void start_fade() noexcept;
    /// A reused cut voice continues from the level heard: folds a running fade into the level.
    void fold_fade() noexcept;

    /// Advances the pan ramps one sample.
    void step_pan() noexcept {
        left_gain += left_ramp.step;
        right_gain += right_ramp.step;
    }
    void step_pan(uint32_t samples) noexcept {
        left_gain += left_ramp.step * samples;
        right_gain += right_ramp.step * samples;
    }

    // State read and written by the engine and the allocator.
    BlockRamp left_ramp, right_ramp;
    double left_gain = 1.0;
    double right_gain = 1.0;
    RcEnvelope envelope;
    PortamentoGlide glide;
    double bender_coefficient = 0.0;
    double bender_offset_hz = 0.0;
    double delay_ramp = 0.0;
    double vibrato_hz = 0.0;
    double vibrato_gate = 0.0;
    double ctrl = 0.0;  // control rate, Hz
    double pitch_oct = 0.0;
    double amp = 0.0;
    double fade_gain = 1.0;
    double amp_at_cut = 0.0;
    uint32_t quiet_count = QUIET_TICKS - 1;
    bool gate = false;
    bool trigger = false;
    bool last_retrigger_request = false;
    bool retrigger = false;
    bool envelope_gate = false;
    bool repeat_latch = false;
    bool fading = false;
    bool can_idle = true;
    bool idle = true;
    bool bank_idle = true;
    bool woke = false;
    // The vibrato depth, the frequency and the pitch last put through the depth's taper, log2
    // and exp2, with the results: a held note with nothing moving recomputes none of them.
    double depth_input = std::numeric_limits<double>::quiet_NaN(), depth_taper = 0.0;
    double pitch_hz_input = std::numeric_limits<double>::quiet_NaN(), pitch_log2 = 0.0;
    double pitch_oct_input = std::numeric_limits<double>::quiet_NaN(), pitch_exp2 = 0.0;
};

}  // namespace bramlet
