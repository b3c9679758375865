// Stereo chorus: two modulated delay lines swept in opposite directions by one triangle LFO,
// with optional hiss, random drift and a 100 Hz ripple on the delay times.
//
// Delay per side: 3.505 ms +/- a sweep of up to 1.845 ms. Output per side:
// in * sqrt(1 - wet) + line * sqrt(wet) * 1.15, the wet level gliding to the mix (or to 0 when
// off) with a 30 ms time constant. Switched off, it keeps running until the wet level reaches
// 0, then stops; when it starts again its lines are cleared first. The modulation is computed
// for up to 32 frames at a time, then the two lines run over those frames.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/mod_delay_line.h"
#include "engine/dsp/wet_fade.h"

namespace ostrel_dsp {

class StereoChorus {
public:
    struct Params {
        bool free_rate = false;  ///< run the LFO at free_rate_hz instead of the mode's rate
        float free_rate_hz = 0.5f;
        float rate = 1.f;  ///< multiplier of the mode's LFO rate, 0.5..1.5
        float depth = 1.f;
        float mix = 0.5f;
        float hiss = 0.f;
        float drift = 0.f;
        float ripple = 0.f;
        bool on = false;
        bool mode = false;  ///< false: 0.553 Hz LFO, true: 0.898 Hz
    };

    static constexpr uint32_t CONTROL_BLOCK = 32;

    /// [main thread]
    explicit StereoChorus(double sample_rate_hz);

    void set_params(const Params& p) noexcept;
    void clear() noexcept;
    void reset() noexcept;
    void process_block(float* left, float* right, uint32_t frames) noexcept;

    /// Working: on, or still fading out.
    bool running() const noexcept { return fade_.running(); }
    /// Whether both lines hold exact zeros (never while hiss is fed in).
    bool silent() const noexcept { return line_l_.silent() && line_r_.silent(); }
    double wet_level() const noexcept { return fade_.level(); }

private:
    void run(float* left, float* right, uint32_t frames) noexcept;

    double sample_rate_hz_;
    ModDelayLine line_l_, line_r_;
    WetFade fade_;
    EqualPowerGains gains_;
    uint32_t lfo_phase_ = 0;
    uint32_t lfo_increment_ = 0;
    uint32_t ripple_phase_ = 0;
    uint32_t ripple_increment_;
    float sweep_s_ = 0.f;
    float hiss_ = 0.f;
    float drift_ = 0.f;
    float ripple_ = 0.f;
    float hiss_scale_;
    uint64_t hiss_rng_ = 24037u;
    RandomWalk drift_l_{465371137u};
    RandomWalk drift_r_{465371138u};
    // Control values of one block.
    std::array<float, CONTROL_BLOCK> delay_l_{}, delay_r_{}, noise_l_{}, noise_r_{}, dry_{}, wet_gain_{};
};
static_assert(FxKernel<StereoChorus>);

}  // namespace ostrel_dsp
