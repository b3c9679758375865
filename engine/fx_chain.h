// The master effects chain: trim on the dry voice mix, then chorus, delay, reverb and the
// look-ahead limiter on the stereo pair, then the output gain, plus the two meters.
//
// The engine owns one FxChain per activation and drives it on the audio thread:
//   - set_param() for table indices P::TRIM .. P::DELAY_COLOUR (others are refused),
//   - set_tempo() with the host tempo whenever it is given (update() pushes changed settings),
//   - step_trim() once per frame to advance the 20 ms trim ramp (the engine multiplies its dry
//     sums by the returned gain),
//   - process() once per chunk of at most MAX_CHUNK frames,
//   - take_peak() (meter 0) and output_level() (meter 1) from the engine's meters().
// Everything is allocated in the constructor; no other member allocates, locks or waits.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dsp/gain_ramp.h"

namespace bramlet {

/// The chain's effect settings, in engine units, converted from the parameters by set_param.
struct FxSettings {
    float trim_db = 0.f;  ///< effects::TRIM_DB
    bool chorus_on = false;
    bool chorus_mode = false;  ///< false: mode I, true: mode II
    float chorus_rate = 1.f;   ///< effects::CHORUS_RATE
    float chorus_depth = 1.f;
    float chorus_mix = 0.5f;
    float chorus_hiss = 0.f;
    float chorus_drift = 0.f;
    float chorus_ripple = 0.f;
    bool delay_on = false;
    float delay_time_s = 0.375f;
    bool delay_sync = false;
    uint32_t delay_division = 10;  ///< index of DELAY_DIVISION_LABELS (10 = "1/8.")
    float delay_feedback = 0.45f;  ///< effects::DELAY_FEEDBACK
    float delay_mix = 0.25f;
    bool delay_ping_pong = true;
    float delay_colour = 0.f;  ///< -1..1
    bool reverb_on = false;
    float reverb_size = 0.5f;
    float reverb_decay_s = 2.5f;
    float reverb_damp = 0.4f;
    float reverb_mix = 0.3f;
    float reverb_low_cut_hz = 150.f;
    bool limit = false;
};

/// Meter 0: the largest absolute dry input sample per side since the last take_peak().
struct StereoPeak {
    float left = 0.f;
    float right = 0.f;
};

class FxChain {
public:
    /// Frames per process() call the engine uses; longer calls are split into chunks this size.
    static constexpr uint32_t MAX_CHUNK = 64;

    /// [main thread] Builds every kernel and ring for `sample_rate_hz` (> 0) with the default
    /// settings. The only place the chain allocates.
    explicit FxChain(double sample_rate_hz);
    ~FxChain();
    FxChain(const FxChain&) = delete;
    FxChain& operator=(const FxChain&) = delete;
    FxChain(FxChain&&) noexcept;
    FxChain& operator=(FxChain&&) noexcept;

    /// [audio thread] Takes a plain parameter value for table index P::TRIM .. P::DELAY_COLOUR
    /// and returns true; returns false (and changes nothing) for any other index. The value
    /// reaches the effects at the next update(). An effect switched on fades in over 30 ms
    /// (the limiter 10 ms); after reset() the first push sets every fade directly instead.
    bool set_param(uint32_t index, float value) noexcept;

    /// [audio thread] The host tempo in beats per minute. Kept as a 32-bit float; a change marks
    /// the settings changed only while Delay Sync is on. Until a tempo is given the chain
    /// assumes 120 bpm (or keeps the one it had before reset()); the first tempo given after
    /// construction or reset() puts a synced delay time on it at once, later changes glide.
    void set_tempo(double bpm) noexcept;
    float tempo_bpm() const noexcept;

    /// [audio thread] Pushes the settings into the effects if any changed since the last push.
    /// process() calls it too, so calling it is only needed to apply settings early.
    void update() noexcept;

    /// [audio thread] Back to silence: clears every effect's memory and fade state, jumps the
    /// trim gain to its target and the chorus depth to its setting, clears both meters.
    /// Settings and tempo are kept; the next set_tempo() counts as the first.
    void reset() noexcept;

    /// [audio thread] Erases what the effects hold (the chorus lines, the delay's echoes, the
    /// reverb's tail, the limiter's look-ahead) and the output level follower, keeping every
    /// setting, fade and ramp: silence in gives exact zeros out from here on (a chorus with
    /// hiss goes on hissing).
    void clear_tails() noexcept;

    /// [audio thread] Advances the trim ramp by one frame and returns the linear trim gain for
    /// that frame.
    double step_trim() noexcept { return trim_.step(); }
    /// The current linear trim gain (without advancing).
    double trim_gain() const noexcept { return trim_.current; }

    /// [audio thread] Runs one chunk: `left`, `right` and `mono` are the trimmed dry sums of
    /// `frames` frames; `gain` is the linear output gain (p29 Gain). Writes `frames` samples to
    /// each output. With every effect and the limiter off, out = in x gain for all three;
    /// otherwise mono out = (left out + right out) / 2. A sample that is not a finite number
    /// enters the effects as 0. Inputs and outputs must not overlap. With `silent` the caller
    /// vouches that every input sample is exactly zero: the same result, without reading the
    /// inputs where no effect runs.
    void process(const double* left, const double* right, const double* mono, uint32_t frames,
                 double gain, float* out_left, float* out_right, float* out_mono, bool silent = false) noexcept;

    /// [audio thread] Meter 0: the input peak pair since the last call, then cleared.
    StereoPeak take_peak() noexcept;
    /// [audio thread] Meter 1: the output level follower (peak with a 3 s decay), before gain.
    float output_level() const noexcept;

    /// Whether an effect still holds a tail that is not exact zeros. Effects that are off and
    /// faded out count as silent (they are cleared before they run again). With silence in
    /// and no ringing, every output sample is exactly zero.
    bool ringing() const noexcept;
    /// Seconds the effects can go on sounding after their input ends, with the current
    /// settings: each effect that is on adds the time its tail takes to fall by 60 dB (an
    /// upper bound: the delay's repeats counted at the bare feedback gain, the reverb decaying
    /// at the rate of its longest line). Infinite when the feedback cannot decay.
    double tail_seconds() const noexcept;

    const FxSettings& settings() const noexcept;
    double sample_rate_hz() const noexcept;

private:
    void fan() noexcept;
    void process_chunk(const double* left, const double* right, const double* mono, uint32_t n,
                       double gain, float* out_left, float* out_right, float* out_mono, bool silent) noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    ostrel_dsp::LinearRamp trim_;  // the trim gain, 20 ms per change
};

}  // namespace bramlet
