// A short modulated delay line with a tape-like input and output stage, one per chorus side.
//
// Signal path per sample: four-pole input smoothing filter -> soft saturation (drive 1.2) ->
// ring -> first-order allpass fractional read -> second smoothing filter -> 9 kHz one-pole.
// The smoothing filter is the sum of four complex one-pole sections with poles at
// -30000 +/- 20000j and -50000 +/- 30000j rad/s, H(s) = K * sum_k 1/(s - p_k) with
// K = 1/sum_k(-1/p_k) = 13233.532 (unity gain at DC), each section discretised with the input
// held over the sample: z <- e^(pT) z + (e^(pT) - 1)/p x. The poles come in conjugate pairs, so
// with real input the states of a pair are conjugate and only one of each pair is computed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/simd.h"

namespace ostrel_dsp {

/// tanh(v) by its [7/6] Pade approximant, exactly +/-1 for |v| >= 4.373126.
inline float pade_tanh(float v) noexcept {
    if (v >= 4.373126f) return 1.f;
    if (v <= -4.373126f) return -1.f;
    const float v2 = v * v;
    return v * (10395.f + v2 * (1260.f + v2 * 21.f)) /
           (10395.f + v2 * (4725.f + v2 * (210.f + v2)));
}

/// The chorus's slow random walk: every 64 samples a new point w <- clamp(w + 0.03 u, -1, 1)
/// with u uniform in [-1, 1) from a 32-bit LCG; the value glides linearly between points.
struct RandomWalk {
    static constexpr uint32_t PERIOD = 64;
    static constexpr float STEP = 0.03f;

    uint32_t rng;
    float from = 0.f, to = 0.f;
    uint32_t count = 0;

    explicit RandomWalk(uint32_t seed) noexcept : rng(seed) {}
    float next() noexcept {
        if (count == 0) {
            rng = 1664525u * rng + 1013904223u;
            const float u = static_cast<float>(static_cast<int32_t>(rng)) * 4.656612873e-10f;
            from = to;
            to = std::clamp(to + STEP * u, -1.f, 1.f);
        }
        const float v = from + (to - from) * static_cast<float>(count) * (1.f / PERIOD);
        count = (count + 1) & (PERIOD - 1);
        return v;
    }
};

class ModDelayLine {
public:
    static constexpr double MAX_DELAY_S = 0.008;

    /// [main thread] Allocates a ring for MAX_DELAY_S plus two samples at `sample_rate_hz`.
    explicit ModDelayLine(double sample_rate_hz);

    /// Erases the ring and every filter state.
    void clear() noexcept;
    /// Amount of the slow random wander added to the delay, clamped to 0..1 (0: none).
    void set_jitter_amount(float amount) noexcept;

    /// One sample in, one out; `delay_s` is clamped to the ring.
    float process(float x, float delay_s) noexcept;
    /// Runs `n` samples: y[i] = process(x[i], delay_s[i]).
    void process_block(const float* x, const float* delay_s, float* y, uint32_t n) noexcept;

    uint32_t capacity() const noexcept { return mask_ + 1; }
    /// Whether the ring and every filter hold exact zeros; the line erases them once what it
    /// wrote, read and put out stayed below SILENCE_FLOOR for the ring's length.
    bool silent() const noexcept { return watch_.silent(); }

private:
    // Both sections of one filter in one register: (re0, im0, re1, im1). With s' the pairs
    // swapped, a z + b x is A s + AS s' + B x for A = (ar0, ar0, ar1, ar1),
    // AS = (-ai0, ai0, -ai1, ai1), B = (br0, bi0, br1, bi1).
    using V4 = simd::F32x4;
    struct Smoother {
        V4 s{};
        float step(const V4& a, const V4& as, const V4& b, float x) noexcept;
    };
    V4 coef_a_{}, coef_as_{}, coef_b_{};

    float step(float x, float delay_s) noexcept;

    std::vector<float> ring_;
    uint32_t mask_ = 0;
    uint32_t pos_ = 0;
    float rate_hz_;
    float max_read_;
    Smoother in_, out_;
    float allpass_prev_ = 0.f;
    float lowpass_ = 0.f;
    float lowpass_coeff_;
    float jitter_amount_ = 0.f;
    RandomWalk jitter_{465371137u};
    SilenceWatch watch_;
};

}  // namespace ostrel_dsp
