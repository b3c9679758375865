/*
 * Runs the reverb in place, one frame at a time: eight modulated taps are read from the shared
 * ring, damped, mixed and written back together with the low-cut input. Parameter calls turn
 * settings into coefficients that the frame loop reads as members; the size factor is stepped per
 * frame instead, so line lengths glide. The constructor fixes the ring's capacity, and the tap
 * clamp depends on it. The level of what each frame reads and writes decides when the memory is
 * zeroed.
 */
#include "engine/dsp/fdn_reverb.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace ostrel_dsp {

namespace {
using V4 = simd::F32x4;
using V4i = simd::I32x4;
constexpr float HADAMARD_SCALE = 0.35355339f;  // 1/sqrt(8): the matrix preserves energy
constexpr float SQRT2 = std::numbers::sqrt2_v<float>;

double feedback_gain_for(double size_factor, double mean_base, double decay_s, double fs) noexcept {
    const double g = std::pow(10.0, -3.0 * size_factor * mean_base / (std::max(decay_s, 0.1) * fs));
    return std::clamp(g, 0.0, 0.999);
}

// The cutoff falls exponentially with damp: 0.4 gives about 4573 Hz, which at 48 kHz is a pole of
// about 0.55.
float damping_for(float damp, double fs) noexcept {
    const double fd = 20000.0 * std::pow(0.025, static_cast<double>(std::clamp(damp, 0.f, 1.f)));
    return static_cast<float>(std::exp(-2.0 * std::numbers::pi * fd / fs));
}

/// In-place 8-point Walsh-Hadamard transform, natural (Sylvester) order, of lines 0..3 in v[0]
/// and 4..7 in v[1]: butterflies with strides 1 and 2 inside each register, then 4 across them.
inline void hadamard8(V4* v) noexcept {
    for (int h = 0; h < 2; ++h) {
        const V4 p = __builtin_shufflevector(v[h], v[h], 1, 0, 3, 2);
        // Lanes a b c d become a+b, a-b, c+d, c-d here; the next two lines combine those pairs at
        // stride 2.
        const V4 a = __builtin_shufflevector(v[h] + p, p - v[h], 0, 5, 2, 7);
        const V4 q = __builtin_shufflevector(a, a, 2, 3, 0, 1);
        v[h] = __builtin_shufflevector(a + q, q - a, 0, 1, 6, 7);
    }
    const V4 lo = v[0] + v[1], hi = v[0] - v[1];
    v[0] = lo;
    v[1] = hi;
}

inline V4 abs4(V4 x) noexcept { return x < 0.f ? -x : x; }
inline V4 max4(V4 a, V4 b) noexcept { return a > b ? a : b; }
}  // namespace

FdnReverb::FdnReverb(double sample_rate_hz)
    : fs_(sample_rate_hz),
      ring_(ring_capacity(std::ceil(2.0 * 0.0793 * sample_rate_hz + 6.0))),
      max_read_(std::max(ring_.capacity() - 2, 2u)),
      phase_increment_(static_cast<float>(0.5 / sample_rate_hz)),
      fade_(sample_rate_hz, 0.03),
      damp_(damping_for(0.4f, sample_rate_hz)) {
    double sum = 0.0;
    for (uint32_t m = 0; m < LINES; ++m) {
        base_[m] = static_cast<float>(sample_rate_hz * static_cast<double>(BASE_LENGTH_S[m]));
        sum += static_cast<double>(base_[m]);
    }
    mean_base_ = static_cast<float>(sum * 0.125);
    for (uint32_t m = 0; m < LINES; ++m) base4_[m / 4][m % 4] = base_[m];
    size_.coeff = glide_coeff(0.5, fs_);
    // 1.1 is size 0.5 through 0.2 + 1.8 * size. As size_initialised_ starts true, the first
    // set_params() glides from here unless reset() ran before it.
    size_.jump(1.1);
    gain_ = static_cast<float>(feedback_gain_for(1.1, mean_base_, 2.5, fs_));
    set_low_cut(150.f);
    clear();
}

void FdnReverb::set_low_cut(float hz) noexcept {
    // Holding the cutoff below fs / 2 keeps the tangent finite and positive.
    const double fc = std::min(0.45 * fs_, std::max(static_cast<double>(hz), 1.0));
    const double g = std::tan(std::numbers::pi * fc / fs_);
    const double a1 = 1.0 / (1.0 + g * (g + std::numbers::sqrt2));
    a1_ = static_cast<float>(a1);
    a2_ = static_cast<float>(g * a1);
    a3_ = static_cast<float>(g * g * a1);
}

void FdnReverb::set_params(const Params& p) noexcept {
    fade_.set(p.on, std::clamp(static_cast<double>(p.mix), 0.0, 1.0));
    size_.target = 0.2 + 1.8 * std::clamp(static_cast<double>(p.size), 0.0, 1.0);
    if (!size_initialised_) {
        size_.current = size_.target;
        size_initialised_ = true;
    }
    damp_ = damping_for(p.damp, fs_);
    set_low_cut(p.low_cut_hz);
    // Uses the target size, so during a glide the gain already fits the final line lengths.
    gain_ = static_cast<float>(feedback_gain_for(size_.target, mean_base_, p.decay_s, fs_));
}

double FdnReverb::tail_seconds(float decay_s, float size) const noexcept {
    const double factor = 0.2 + 1.8 * std::clamp(static_cast<double>(size), 0.0, 1.0);
    // Relies on BASE_LENGTH_S ending with its longest entry.
    const double longest = static_cast<double>(base_[LINES - 1]) * factor + 2.0;  // + the wobble
    const double t60 = std::max(static_cast<double>(decay_s), 0.1) * longest / (static_cast<double>(mean_base_) * factor);
    return t60 + longest / fs_;
}

void FdnReverb::clear() noexcept {
    ring_.pos = 0;
    // Spreads the eight LFOs evenly over one cycle, so the lines don't wobble in step.
    for (uint32_t m = 0; m < LINES; ++m) phase_[m] = 0.125f * static_cast<float>(m);
    erase();
}

// Leaves phase_ and the ring position alone, so process_block() can call it mid-stream without a
// jump in the modulation.
void FdnReverb::erase() noexcept {
    std::fill(ring_.data.begin(), ring_.data.end(), 0.f);
    damp4_[0] = damp4_[1] = V4{};
    cut_l_ = {};
    cut_r_ = {};
    watch_.erased();
}

void FdnReverb::reset() noexcept {
    clear();
    fade_.reset();
    size_initialised_ = false;
}

void FdnReverb::process_block(float* left, float* right, uint32_t frames) noexcept {
    for (float* x : {&cut_l_.ic1, &cut_l_.ic2, &cut_r_.ic1, &cut_r_.ic2}) settle(*x);
    for (V4& v : damp4_)
        for (int j = 0; j < 4; ++j) v[j] = std::fabs(v[j]) < 1e-30f ? 0.f : v[j];
    const auto max_read = static_cast<float>(max_read_);
    for (uint32_t i = 0; i < frames; ++i) {
        if (fade_.stop_if_faded_out()) return;  // off and faded out: the rest of the block passes unchanged
        gains_.update(fade_.step());
        // Clearing before the taps are read keeps an old tail from sounding in the new run.
        if (fade_.begin_run()) clear();
        const auto sf = static_cast<float>(size_.step());

        // Lines 0..3 and 4..7 each in one vector register.
        V4 phase[2], d[2], s[2];
        std::memcpy(phase, phase_.data(), sizeof phase);
        for (int h = 0; h < 2; ++h) {
            // Modulated line length: the LFO is about sin 2 pi phase, +/-2 samples.
            const V4 x = phase[h] - 0.5f;
            // A parabola stands in for the sine and the next line bends it closer: phase 0.125
            // gives 0.75, then 0.708, against a true 0.7071.
            V4 b = 16.f * x * (abs4(x) - 0.5f);
            b += 0.225f * b * (abs4(b) - 1.f);
            V4 dd = 2.f * b + base4_[h] * sf;
            dd = dd < 1.f ? V4{} + 1.f : dd;
            d[h] = dd > max_read ? V4{} + max_read : dd;
            const V4 ph = phase[h] + phase_increment_;
            phase[h] = ph >= 1.f ? ph - 1.f : ph;
        }
        std::memcpy(phase_.data(), phase, sizeof phase);
        // Taps, linearly interpolated, then damped.
        for (int h = 0; h < 2; ++h) {
            const V4i k = __builtin_convertvector(d[h], V4i);  // d >= 1
            const V4 f = d[h] - __builtin_convertvector(k, V4);
            V4 a, c;
            for (int j = 0; j < 4; ++j) {
                const auto kj = static_cast<uint32_t>(k[j]);
                // Each line has its own age, so lanes are gathered one by one; slot 4 * h + j is
                // the line's place in a frame.
                a[j] = ring_.frame(kj)[4 * h + j];
                c[j] = ring_.frame(kj + 1)[4 * h + j];
            }
            damp4_[h] = damp_ * damp4_[h] + (1.f - damp_) * (a + (c - a) * f);
            s[h] = damp4_[h];
        }

        // Low cut on the inputs.
        const float l = left[i], r = right[i];
        // Both outputs come from the old state, which is then advanced; the high-pass is what
        // remains of x after removing the damped band and the low part.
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
        V4 fb[2] = {s[0], s[1]};
        hadamard8(fb);
        const float g = gain_ * HADAMARD_SCALE;
        // The right side's signs are the exact inverse of the left's.
        const V4 out_lo = g * fb[0] + V4{hl, -hl, hl, hl};
        const V4 out_hi = g * fb[1] + V4{-hr, hr, -hr, -hr};
        // Advancing after the reads means age 0 above was the previous sample's frame.
        float* out = ring_.advance();
        std::memcpy(out, &out_lo, sizeof out_lo);
        std::memcpy(out + 4, &out_hi, sizeof out_hi);

        const float wl = 0.5f * (s[0][0] + s[0][1] + s[0][2] + s[0][3]);
        const float wr = 0.5f * (s[1][0] + s[1][1] + s[1][2] + s[1][3]);
        left[i] = l * gains_.dry + wl * gains_.wet;
        right[i] = r * gains_.dry + wr * gains_.wet;

        // What the frame wrote and the damped taps it read; the reads reach the whole ring.
        V4 m = max4(abs4(out_lo), abs4(out_hi));
        m = max4(m, max4(abs4(s[0]), abs4(s[1])));
        const float level = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
        // The horizon is the full capacity, so every frame still in the ring was written below the
        // floor before it is erased.
        if (watch_.frame(level, ring_.capacity())) erase();
    }
}

}  // namespace ostrel_dsp
