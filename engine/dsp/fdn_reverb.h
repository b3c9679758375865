// Eight-line feedback delay network reverb.
//
// The eight lines share one interleaved ring (a frame holds one sample per line). Each line's
// length is its base length times a size factor (0.2..2.0), slowly wobbled by +/-2 samples by
// its own 0.5 Hz LFO; the taps are damped by a one-pole low-pass (20 kHz at damp 0 down to
// 500 Hz at damp 1), mixed by the 8x8 Hadamard matrix scaled to be orthonormal, multiplied by
// the feedback gain and written back together with the input. The feedback gain makes one pass
// through a line of mean length lose 60 dB times (that length / decay time). The input first
// passes a Butterworth high-pass (the low cut, a trapezoidal state-variable filter).
// Left feeds lines 0..3, right lines 4..7, with alternating signs; the taps of lines 0..3 form
// the wet left, 4..7 the wet right. Dry and wet mix with equal-power gains.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/simd.h"
#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/wet_fade.h"

namespace ostrel_dsp {

/// A power-of-two ring of frames of LINES floats; `pos` indexes the newest frame.
struct InterleavedRing {
    static constexpr uint32_t LINES = 8;
    std::vector<float> data;
    uint32_t mask = 0;
    uint32_t pos = 0;

    explicit InterleavedRing(uint32_t frames) : data(static_cast<size_t>(frames) * LINES, 0.f), mask(frames - 1) {}
    void clear() noexcept {
        std::fill(data.begin(), data.end(), 0.f);
        pos = 0;
    }
    const float* frame(uint32_t age) const noexcept { return &data[static_cast<size_t>((pos - age) & mask) * LINES]; }
    float* advance() noexcept {
        pos = (pos + 1) & mask;
        return &data[static_cast<size_t>(pos) * LINES];
    }
    uint32_t capacity() const noexcept { return mask + 1; }
};

class FdnReverb {
public:
    struct Params {
        float size = 0.5f;
        float decay_s = 2.5f;  ///< time to -60 dB; at least 0.1 is used
        float damp = 0.4f;
        float mix = 0.3f;
        float low_cut_hz = 150.f;
        bool on = false;
    };
    static constexpr uint32_t LINES = InterleavedRing::LINES;
    static constexpr std::array<float, LINES> BASE_LENGTH_S = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                                               0.0533f, 0.0597f, 0.0671f, 0.0793f};

    /// [main thread] Allocates the ring for twice the longest line.
    explicit FdnReverb(double sample_rate_hz);

    void set_params(const Params& p) noexcept;
    void clear() noexcept;
    void reset() noexcept;
    void process_block(float* left, float* right, uint32_t frames) noexcept;

    bool running() const noexcept { return fade_.running(); }
    /// Whether the ring and every filter hold exact zeros. Once the whole ring and the damped
    /// taps have stayed below SILENCE_FLOOR for the ring's length, they are erased (the line
    /// modulation runs on undisturbed).
    bool silent() const noexcept { return watch_.silent(); }
    double wet_level() const noexcept { return fade_.level(); }
    /// Seconds for a tail to fall by 60 dB with `decay_s` and `size` (the parameter record's
    /// fields), at most: the feedback gain is set for the mean line length, but a tail can
    /// decay as slowly as one pass through the longest line per that gain; plus one pass
    /// through that line. (While the size glides down to a new setting, for about a second,
    /// the lines are longer than that and the tail a little slower.)
    double tail_seconds(float decay_s, float size) const noexcept;
    double size_factor() const noexcept { return size_.current; }
    double target_size_factor() const noexcept { return size_.target; }
    float feedback_gain() const noexcept { return gain_; }
    float damping_coeff() const noexcept { return damp_; }
    uint32_t max_read_delay() const noexcept { return max_read_; }
    uint32_t ring_frames() const noexcept { return ring_.capacity(); }

private:
    void set_low_cut(float hz) noexcept;
    /// Zeros the ring, the damping and the low-cut states.
    void erase() noexcept;

    struct LowCut {  // trapezoidal SVF state of one side
        float ic1 = 0.f, ic2 = 0.f;
    };

    double fs_;
    InterleavedRing ring_;
    uint32_t max_read_;
    std::array<float, LINES> base_{};
    alignas(16) std::array<float, LINES> phase_{};
    simd::F32x4 damp4_[2]{};  // damping states of lines 0..3 and 4..7
    simd::F32x4 base4_[2]{};
    float phase_increment_;
    float mean_base_;
    float a1_ = 0.f, a2_ = 0.f, a3_ = 0.f;
    LowCut cut_l_, cut_r_;
    Glide size_;
    WetFade fade_;
    EqualPowerGains gains_;
    SilenceWatch watch_;
    float damp_;
    float gain_;
    bool size_initialised_ = true;
};
static_assert(FxKernel<FdnReverb>);

}  // namespace ostrel_dsp
