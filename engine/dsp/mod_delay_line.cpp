/*
 * Delays one channel by a time that may change on every sample, with filtering and saturation
 * ahead of the ring and more filtering behind it. The constructor sizes the ring and derives the
 * filter coefficients. process() and process_block() both run step() on the same ring, filter
 * states and silence watch, so samples must arrive in stream order. After lasting silence step()
 * calls clear() itself.
 */
#include "engine/dsp/mod_delay_line.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "engine/dsp/fx_kernel.h"

namespace ostrel_dsp {

namespace {
constexpr float SMOOTHER_GAIN = 13233.532f;  // 1 / sum(-1/p): unity gain at DC
constexpr float DRIVE = 1.2f;
}  // namespace

ModDelayLine::ModDelayLine(double sample_rate_hz)
    : rate_hz_(static_cast<float>(sample_rate_hz)),
      lowpass_coeff_(static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 9000.0 / sample_rate_hz))) {
    const uint32_t cap = ring_capacity(std::ceil((MAX_DELAY_S + 2.0 / sample_rate_hz) * sample_rate_hz));
    ring_.assign(cap, 0.f);
    mask_ = cap - 1;
    // The read takes taps i and i + 1 samples back, so i stops at cap - 2; one more would wrap the
    // older tap onto the sample just written. At 48 kHz cap is 512 and the limit 510.
    max_read_ = static_cast<float>(cap - 2);
    // One pole of each conjugate pair, coefficients rounded to float.
    const std::complex<float> p[2] = {{-30000.f, 20000.f}, {-50000.f, 30000.f}};
    const float t = 1.f / rate_hz_;
    std::complex<float> a[2], b[2];
    for (int k = 0; k < 2; ++k) {
        a[k] = std::exp(p[k] * t);
        b[k] = (a[k] - 1.f) / p[k];
    }
    coef_a_ = V4{a[0].real(), a[0].real(), a[1].real(), a[1].real()};
    coef_as_ = V4{-a[0].imag(), a[0].imag(), -a[1].imag(), a[1].imag()};
    coef_b_ = V4{b[0].real(), b[0].imag(), b[1].real(), b[1].imag()};
}

void ModDelayLine::clear() noexcept {
    std::fill(ring_.begin(), ring_.end(), 0.f);
    pos_ = 0;
    in_ = {};
    out_ = {};
    allpass_prev_ = 0.f;
    lowpass_ = 0.f;
    watch_.erased();
}

void ModDelayLine::set_jitter_amount(float amount) noexcept {
    jitter_amount_ = std::clamp(amount, 0.f, 1.f);
}

inline float ModDelayLine::Smoother::step(const V4& a, const V4& as, const V4& b, float x) noexcept {
    const V4 swapped = __builtin_shufflevector(s, s, 1, 0, 3, 2);
    s = a * s + as * swapped + b * x;
    return 2.f * SMOOTHER_GAIN * (s[0] + s[2]);  // each section stands for itself and its conjugate
}

[[gnu::always_inline]] inline float ModDelayLine::step(float x, float delay_s) noexcept {
    if (jitter_amount_ > 0.f) delay_s *= 1.f + jitter_amount_ * jitter_.next() * 0.03f;

    float v = in_.step(coef_a_, coef_as_, coef_b_, x);
    // Dividing by the drive again keeps quiet signals near unity gain, while loud ones level off
    // at 1 / 1.2, about 0.83.
    v = pade_tanh(DRIVE * v) * (1.f / DRIVE);
    pos_ = (pos_ + 1) & mask_;
    ring_[pos_] = v;

    const float d = std::clamp(delay_s * rate_hz_, 0.f, max_read_);
    const auto i = static_cast<uint32_t>(d);
    // With f = 0, eta would be 1 and the recursion through allpass_prev_ would ring without decay.
    // A delay of 168.24 samples gives i = 168, f = 0.24 and eta of about 0.61.
    const float f = std::clamp(d - static_cast<float>(i), 0.001f, 0.999f);
    const float eta = (1.f - f) / (1.f + f);
    const float newer = ring_[(pos_ - i) & mask_];
    const float older = ring_[(pos_ - i - 1) & mask_];
    const float y = (newer - allpass_prev_) * eta + older;
    allpass_prev_ = y;

    const float w = out_.step(coef_a_, coef_as_, coef_b_, y);
    lowpass_ = flush_bad(lowpass_ + lowpass_coeff_ * (w - lowpass_));
    const float out = lowpass_;
    const float level = std::max(std::max(std::fabs(v), std::fabs(y)), std::fabs(out));
    if (watch_.frame(level, mask_ + 1)) clear();
    return out;
}

void ModDelayLine::process_block(const float* x, const float* delay_s, float* y, uint32_t n) noexcept {
    for (Smoother* f : {&in_, &out_})
        for (int k = 0; k < 4; ++k) {
            // A vector lane cannot bind to the float reference settle() takes, hence the copy out
            // and back.
            float v = f->s[k];
            settle(v);
            f->s[k] = v;
        }
    settle(allpass_prev_);
    settle(lowpass_);
    for (uint32_t i = 0; i < n; ++i) y[i] = step(x[i], delay_s[i]);
}

float ModDelayLine::process(float x, float delay_s) noexcept { return step(x, delay_s); }

}  // namespace ostrel_dsp
