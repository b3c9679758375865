/*
 * Delays a signal by a time that may change on every sample, with a smoothing filter before and
 * after the ring and soft saturation on the way in. Each sample is filtered, saturated and
 * written, then read back through an allpass interpolator, the second smoother and a 9 kHz
 * lowpass. All these stages keep state between samples, so samples must come in order, and clear()
 * starts a new signal.
 */
#include "engine/fx/mod_delay_line.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "engine/fx/fx_kernel.h"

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
    // The older tap lies one sample beyond the integer delay; stopping at cap - 2 keeps it from
    // wrapping round to the newest sample.
    max_read_ = static_cast<float>(cap - 2);
    // One pole of each conjugate pair, coefficients rounded to float.
    const std::complex<float> p[2] = {{-30000.f, 20000.f}, {-50000.f, 30000.f}};
    const float t = 1.f / rate_hz_;
    for (int k = 0; k < 2; ++k) {
        const std::complex<float> a = std::exp(p[k] * t);
        // Exact step response for an input held over one sample. Each section then has a DC gain
        // of b / (1 - a) = -1/p, the sum SMOOTHER_GAIN inverts.
        const std::complex<float> b = (a - 1.f) / p[k];
        poles_[k] = {a.real(), a.imag(), b.real(), b.imag()};
    }
}

void ModDelayLine::clear() noexcept {
    std::fill(ring_.begin(), ring_.end(), 0.f);
    pos_ = 0;
    in_ = {};
    out_ = {};
    allpass_prev_ = 0.f;
    lowpass_ = 0.f;
}

void ModDelayLine::set_jitter_amount(float amount) noexcept {
    jitter_amount_ = std::clamp(amount, 0.f, 1.f);
}

inline float ModDelayLine::Smoother::step(const Pole (&p)[2], float x) noexcept {
    float sum = 0.f;
    for (int k = 0; k < 2; ++k) {
        const float re = p[k].ar * s[k].re - p[k].ai * s[k].im + p[k].br * x;
        // Uses the old real part, so neither half of the complex state may be stored before both
        // are computed.
        const float im = p[k].ar * s[k].im + p[k].ai * s[k].re + p[k].bi * x;
        s[k].re = re;
        s[k].im = im;
        sum += re;
    }
    return 2.f * SMOOTHER_GAIN * sum;  // each section stands for itself and its conjugate
}

[[gnu::always_inline]] inline float ModDelayLine::step(float x, float delay_s) noexcept {
    if (jitter_amount_ > 0.f) delay_s *= 1.f + jitter_amount_ * jitter_.next() * 0.03f;

    float v = in_.step(poles_, x);
    v = pade_tanh(DRIVE * v) * (1.f / DRIVE);
    pos_ = (pos_ + 1) & mask_;
    ring_[pos_] = v;

    const float d = std::clamp(delay_s * rate_hz_, 0.f, max_read_);
    const auto i = static_cast<uint32_t>(d);
    // A fraction of 0 would make eta 1 and put the allpass pole on the unit circle, where its
    // ringing never dies away. A delay of 100.5 samples gives i = 100, f = 0.5 and eta = 1/3.
    const float f = std::clamp(d - static_cast<float>(i), 0.001f, 0.999f);
    const float eta = (1.f - f) / (1.f + f);
    const float newer = ring_[(pos_ - i) & mask_];
    const float older = ring_[(pos_ - i - 1) & mask_];
    const float y = (newer - allpass_prev_) * eta + older;
    allpass_prev_ = y;

    const float w = out_.step(poles_, y);
    lowpass_ = flush_bad(lowpass_ + lowpass_coeff_ * (w - lowpass_));
    return lowpass_;
}

void ModDelayLine::process_block(const float* x, const float* delay_s, float* y, uint32_t n) noexcept {
    for (Smoother* f : {&in_, &out_})
        for (State& st : f->s) {
            settle(st.re);
            settle(st.im);
        }
    settle(allpass_prev_);
    settle(lowpass_);
    for (uint32_t i = 0; i < n; ++i) y[i] = step(x[i], delay_s[i]);
}

float ModDelayLine::process(float x, float delay_s) noexcept { return step(x, delay_s); }

}  // namespace ostrel_dsp
