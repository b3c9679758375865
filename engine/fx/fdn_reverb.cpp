/*
 * Builds a reverb tail from eight delay lines that feed each other through a Hadamard matrix. Each
 * frame reads the lines at slowly modulated lengths, damps the taps, and uses them twice: for the
 * output, and mixed and scaled for the feedback written back with the low-cut input. set_params
 * sets the glide targets and recomputes the filter coefficients and loop gain. Starting again
 * after a stop clears the lines and filters first.
 */
#include "engine/fx/fdn_reverb.h"

#include <cmath>
#include <numbers>

namespace ostrel_dsp {

namespace {
constexpr float HADAMARD_SCALE = 0.35355339f;  // 1/sqrt(8): the matrix preserves energy
constexpr float SQRT2 = std::numbers::sqrt2_v<float>;

// Gives the gain per pass that makes the tail fall by 60 dB in decay_s, taking the average line
// length as one pass. With an average pass of 0.05 s and a decay of 2.5 s, 50 passes must reach
// 10^-3, so each has a gain of 10^-0.06, about 0.87. The cap of 0.999 keeps the loop decaying.
double feedback_gain_for(double size_factor, double mean_base, double decay_s, double fs) noexcept {
    const double g = std::pow(10.0, -3.0 * size_factor * mean_base / (std::max(decay_s, 0.1) * fs));
    return std::clamp(g, 0.0, 0.999);
}

// The cutoff falls exponentially from 20 kHz at damp 0 to 500 Hz at damp 1, passing about 3.2 kHz
// at 0.5. The result is the one-pole feedback coefficient, so a larger value sounds darker.
float damping_for(float damp, double fs) noexcept {
    const double fd = 20000.0 * std::pow(0.025, static_cast<double>(std::clamp(damp, 0.f, 1.f)));
    return static_cast<float>(std::exp(-2.0 * std::numbers::pi * fd / fs));
}

/// In-place 8-point Walsh-Hadamard transform, natural (Sylvester) order: three butterfly
/// stages with strides 1, 2 and 4.
inline void hadamard8(float* v) noexcept {
    const float a0 = v[0] + v[1], a1 = v[0] - v[1], a2 = v[2] + v[3], a3 = v[2] - v[3];
    const float a4 = v[4] + v[5], a5 = v[4] - v[5], a6 = v[6] + v[7], a7 = v[6] - v[7];
    const float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
    const float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
    v[0] = b0 + b4, v[1] = b1 + b5, v[2] = b2 + b6, v[3] = b3 + b7;
    v[4] = b0 - b4, v[5] = b1 - b5, v[6] = b2 - b6, v[7] = b3 - b7;
}
}  // namespace

// The factor 2.0 matches the largest size factor set_params can produce. max_read_ stops 2 short
// of the capacity because interpolation also reads frame k + 1.
FdnReverb::FdnReverb(double sample_rate_hz)
    : fs_(sample_rate_hz),
      ring_(ring_capacity(std::ceil(2.0 * 0.0793 * sample_rate_hz + 6.0))),
      max_read_(std::max(ring_.capacity() - 2, 2u)),
      phase_increment_(static_cast<float>(0.5 / sample_rate_hz)),
      damp_(damping_for(0.4f, sample_rate_hz)) {
    double sum = 0.0;
    for (uint32_t m = 0; m < LINES; ++m) {
        base_[m] = static_cast<float>(sample_rate_hz * static_cast<double>(BASE_LENGTH_S[m]));
        sum += static_cast<double>(base_[m]);
    }
    mean_base_ = static_cast<float>(sum * 0.125);
    size_.coeff = glide_coeff(0.5, fs_);
    size_.jump(1.1);
    wet_.coeff = glide_coeff(0.03, fs_);
    gain_ = static_cast<float>(feedback_gain_for(1.1, mean_base_, 2.5, fs_));
    set_low_cut(150.f);
    clear();
}

void FdnReverb::set_low_cut(float hz) noexcept {
    // The cutoff stays below half the sample rate, where the tangent would grow without bound.
    const double fc = std::min(0.45 * fs_, std::max(static_cast<double>(hz), 1.0));
    const double g = std::tan(std::numbers::pi * fc / fs_);
    const double a1 = 1.0 / (1.0 + g * (g + std::numbers::sqrt2));
    a1_ = static_cast<float>(a1);
    a2_ = static_cast<float>(g * a1);
    a3_ = static_cast<float>(g * g * a1);
}

void FdnReverb::set_params(const Params& p) noexcept {
    on_ = p.on;
    wet_.target = on_ ? std::clamp(static_cast<double>(p.mix), 0.0, 1.0) : 0.0;
    if (!wet_initialised_) {
        wet_.current = wet_.target;
        wet_initialised_ = true;
    }
    size_.target = 0.2 + 1.8 * std::clamp(static_cast<double>(p.size), 0.0, 1.0);
    if (!size_initialised_) {
        size_.current = size_.target;
        size_initialised_ = true;
    }
    damp_ = damping_for(p.damp, fs_);
    set_low_cut(p.low_cut_hz);
    // Uses the target size, not the gliding one, so the gain takes its final value while the line
    // lengths are still moving.
    gain_ = static_cast<float>(feedback_gain_for(size_.target, mean_base_, p.decay_s, fs_));
}

void FdnReverb::clear() noexcept {
    ring_.clear();
    damp_state_.fill(0.f);
    // The phases are spread an eighth of a cycle apart, so the lines do not all stretch and shrink
    // together.
    for (uint32_t m = 0; m < LINES; ++m) phase_[m] = 0.125f * static_cast<float>(m);
    cut_l_ = {};
    cut_r_ = {};
}

void FdnReverb::reset() noexcept {
    clear();
    wet_.jump(0.0);
    on_ = false;
    wet_initialised_ = false;
    was_running_ = false;
    size_initialised_ = false;
}

void FdnReverb::process_block(float* left, float* right, uint32_t frames) noexcept {
    for (float* x : {&cut_l_.ic1, &cut_l_.ic2, &cut_r_.ic1, &cut_r_.ic2}) settle(*x);
    for (float& x : damp_state_) settle(x);
    const auto max_read = static_cast<float>(max_read_);
    for (uint32_t i = 0; i < frames; ++i) {
        if (!running()) {
            was_running_ = false;
            return;  // off and faded out: the rest of the block passes unchanged
        }
        const double wet = wet_.step();
        // Must come before the taps are read, or the tail left from the previous run would be
        // heard.
        if (!was_running_) {
            clear();
            was_running_ = true;
        }
        const auto sf = static_cast<float>(size_.step());

        // Modulated line lengths (the LFOs are about sin 2 pi phase, +/-2 samples).
        std::array<float, LINES> d;
        for (uint32_t m = 0; m < LINES; ++m) {
            const float x = phase_[m] - 0.5f;
            // A parabola approximates the sine and the next line corrects it: phase 0.25 gives
            // exactly 1, and phase 0.125 gives 0.75, corrected to about 0.708.
            float b = 16.f * x * (std::fabs(x) - 0.5f);
            b += 0.225f * b * (std::fabs(b) - 1.f);
            d[m] = std::clamp(2.f * b + base_[m] * sf, 1.f, max_read);
            const float ph = phase_[m] + phase_increment_;
            phase_[m] = ph >= 1.f ? ph - 1.f : ph;
        }
        // Taps, linearly interpolated, then damped.
        std::array<float, LINES> s;
        for (uint32_t m = 0; m < LINES; ++m) {
            const auto k = static_cast<uint32_t>(static_cast<int32_t>(d[m]));  // d >= 1
            const float f = d[m] - static_cast<float>(k);
            const float a = ring_.frame(k)[m];
            const float c = ring_.frame(k + 1)[m];
            s[m] = a + (c - a) * f;
        }
        for (uint32_t m = 0; m < LINES; ++m) {
            damp_state_[m] = damp_ * damp_state_[m] + (1.f - damp_) * s[m];
            // The damped value replaces the tap, so the output and the feedback both use it.
            s[m] = damp_state_[m];
        }

        // Low cut on the inputs.
        const float l = left[i], r = right[i];
        auto high_pass = [this](LowCut& st, float x) noexcept {
            const float e = x - st.ic2;
            const float band = a1_ * st.ic1 + a2_ * e;
            const float low = st.ic2 + a2_ * st.ic1 + a3_ * e;
            st.ic1 = 2.f * band - st.ic1;
            st.ic2 = 2.f * low - st.ic2;
            return x - SQRT2 * band - low;
        };
        const float hl = high_pass(cut_l_, l);
        const float hr = high_pass(cut_r_, r);

        // Mix, feed back, inject.
        std::array<float, LINES> fb = s;
        hadamard8(fb.data());
        const float g = gain_ * HADAMARD_SCALE;
        const std::array<float, LINES> inject = {hl, -hl, hl, hl, -hr, hr, -hr, -hr};
        float* out = ring_.advance();
        for (uint32_t m = 0; m < LINES; ++m) out[m] = g * fb[m] + inject[m];

        // The square roots are recomputed only while the wet level is moving.
        if (wet != mixed_wet_) {
            mixed_wet_ = wet;
            dry_gain_ = static_cast<float>(std::sqrt(1.0 - wet));
            wet_gain_ = static_cast<float>(std::sqrt(wet));
        }
        const float wl = 0.5f * (s[0] + s[1] + s[2] + s[3]);
        const float wr = 0.5f * (s[4] + s[5] + s[6] + s[7]);
        left[i] = l * dry_gain_ + wl * wet_gain_;
        right[i] = r * dry_gain_ + wr * wet_gain_;
    }
}

}  // namespace ostrel_dsp
