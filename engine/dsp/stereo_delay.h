// Tape-like stereo echo with tempo sync, feedback colour and ping-pong.
//
// The delay time glides (100 ms time constant), so the repeats bend in pitch while it moves.
// Each repeat fed back passes a 10 Hz DC blocker, a gentle one-pole smoother and a 1 kHz tilt
// equaliser ("colour"); the output taps themselves are not filtered. Dry and wet mix with
// equal-power gains sqrt(1 - wet) and sqrt(wet), the wet level gliding to the mix (30 ms).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/wet_fade.h"

namespace ostrel_dsp {

/// Power-of-two ring of floats; `pos` indexes the newest sample.
struct Ring {
    std::vector<float> data;
    uint32_t mask = 0;
    uint32_t pos = 0;

    explicit Ring(uint32_t capacity) : data(capacity, 0.f), mask(capacity - 1) {}
    void clear() noexcept {
        std::fill(data.begin(), data.end(), 0.f);
        pos = 0;
    }
    void push(float x) noexcept {
        pos = (pos + 1) & mask;
        data[pos] = x;
    }
    float at(uint32_t age) const noexcept { return data[(pos - age) & mask]; }
    /// The sample `delay` samples before the newest one, Catmull-Rom interpolated.
    float read_cubic(double delay) const noexcept;
};

/// Tilt equaliser gains (low, high) for colour -1..1: below 0 the highs above 1 kHz are cut by
/// up to 12 dB, above 0 the lows; 0 gives (1, 1).
std::pair<float, float> tilt_gains(float colour) noexcept;

/// Delay time in seconds for the given settings: a tempo subdivision of `beats` quarter notes
/// (limited to 4 s; a tempo that is not a positive number counts as 120 bpm) or the free time
/// limited to 0.01..2 s.
float delay_time_seconds(bool sync, float beats, float tempo_bpm, float free_time_s) noexcept;

class StereoDelay {
public:
    struct Params {
        float division_beats = 0.5f;  ///< quarter notes per repeat when synced
        float time_s = 0.375f;
        float tempo_bpm = 120.f;
        float feedback = 0.45f;  ///< used clamped to -1..0.95
        float mix = 0.25f;
        float colour = 0.f;
        bool on = false;
        bool sync = false;
        bool ping_pong = true;
    };

    static constexpr double MAX_TIME_S = 4.0;

    /// [main thread] Allocates two rings of 4 s (rounded up to a power of two).
    explicit StereoDelay(double sample_rate_hz);

    void set_params(const Params& p) noexcept;
    /// Puts the delay time on its target at once instead of gliding there.
    void land_time() noexcept { time_.current = time_.target; }
    void clear() noexcept;
    void reset() noexcept;
    void process_block(float* left, float* right, uint32_t frames) noexcept;

    bool running() const noexcept { return fade_.running(); }
    /// Whether the rings and filters hold exact zeros. Once the echoes have stayed below
    /// SILENCE_FLOOR for as long as the current delay reaches back, both rings are erased
    /// whole (older, unreachable samples included).
    bool silent() const noexcept { return watch_.silent(); }
    double wet_level() const noexcept { return fade_.level(); }
    double delay_samples() const noexcept { return time_.current; }
    double target_delay_samples() const noexcept { return time_.target; }
    double max_delay_samples() const noexcept { return max_delay_; }
    std::pair<double, double> tilt_gain_targets() const noexcept { return {low_.target, high_.target}; }
    float feedback() const noexcept { return feedback_; }

private:
    struct Side {  // feedback filters of one side
        float dc_x1 = 0.f, dc_y1 = 0.f, smooth = 0.f, tilt_lp = 0.f;
    };
    float colour(Side& s, float tap, float low, float high, bool tilt) const noexcept;

    double fs_;
    Ring left_, right_;
    double max_delay_;
    float dc_r_;
    float tilt_coeff_;
    Glide time_, low_, high_;
    WetFade fade_;
    EqualPowerGains gains_;
    Side side_l_, side_r_;
    SilenceWatch watch_;
    float feedback_ = 0.45f;
    bool time_initialised_ = true;
    bool ping_pong_ = true;
};
static_assert(FxKernel<StereoDelay>);

}  // namespace ostrel_dsp
