// Look-ahead peak limiter for the stereo pair, and the on/off cross-fading wrapper it runs in.
//
// The signal is delayed by La = floor(0.002 fs) frames while a sliding-window maximum watches
// the largest |sample| of either channel over the newest La + 1 frames; a common gain moves
// towards ceiling / peak (attack 2 ms, release 100 ms) so the delayed signal stays near the
// 0.931 ceiling (-0.62 dBFS), and a final clamp to +/-1 catches what the attack lets through.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/wet_fade.h"

namespace ostrel_dsp {

/// Maximum over the newest `window` values pushed, in amortised constant time: a queue of
/// (ring index, value) entries whose values never increase from head to tail. Each value
/// enters and leaves the queue once; the entry at the head is the window's maximum.
class PeakWindow {
public:
    /// [main thread] `capacity` is a power of two; the window is clamped to it.
    PeakWindow(uint32_t capacity, uint32_t window);
    void clear() noexcept;
    /// Pushes v and returns the maximum of the window ending with it.
    float push(float v) noexcept {
        k_ = (k_ + 1) & mask_;
        if (count_ > 0 && queue_[head_].index == ((k_ - window_) & mask_)) {
            head_ = (head_ + 1) & mask_;
            --count_;
        }
        while (count_ > 0 && queue_[(head_ + count_ - 1) & mask_].value <= v) --count_;
        queue_[(head_ + count_) & mask_] = {k_, v};
        ++count_;
        return queue_[head_].value;
    }
    uint32_t window() const noexcept { return window_; }

private:
    struct Entry {
        uint32_t index;
        float value;
    };
    std::vector<Entry> queue_;
    uint32_t mask_;
    uint32_t window_;
    uint32_t k_ = 0;
    uint32_t head_ = 0;
    uint32_t count_ = 0;
};

/// The limiter's signal delay: two power-of-two rings written together.
struct LimiterCore {
    std::vector<float> left, right;
    uint32_t mask;
    uint32_t pos = 0;

    explicit LimiterCore(uint32_t capacity) : left(capacity, 0.f), right(capacity, 0.f), mask(capacity - 1) {}
    void clear() noexcept {
        std::fill(left.begin(), left.end(), 0.f);
        std::fill(right.begin(), right.end(), 0.f);
        pos = 0;
    }
    void push(float l, float r) noexcept {
        pos = (pos + 1) & mask;
        left[pos] = l;
        right[pos] = r;
    }
    /// The frame written `age` frames before the newest.
    float left_at(uint32_t age) const noexcept { return left[(pos - age) & mask]; }
    float right_at(uint32_t age) const noexcept { return right[(pos - age) & mask]; }
    uint32_t capacity() const noexcept { return mask + 1; }
};

class StereoLimiter {
public:
    static constexpr float CEILING = 0.931f;

    /// [main thread]
    explicit StereoLimiter(double sample_rate_hz);

    void clear() noexcept;
    void reset() noexcept { clear(); }

    /// One frame in place.
    void process(float& left, float& right) noexcept {
        core_.push(left, right);
        if (left != 0.f || right != 0.f) zero_run_ = 0;
        else if (zero_run_ <= delay_) ++zero_run_;
        const float al = std::fabs(left), ar = std::fabs(right);
        float v = std::isnan(al) ? ar : std::max(al, ar);
        // Peaks at or below the ceiling all give the gain target 1, so they enter the window as
        // 0: the window's maximum above the ceiling is unchanged, and quiet (noise-like) input
        // no longer makes the queue's pops unpredictable. A frame of two NaNs counts as 0 too.
        if (!(v > CEILING)) v = 0.f;
        const float peak = window_.push(v);
        const float target = peak > CEILING ? std::clamp(CEILING / peak, 0.f, 1.f) : 1.f;
        gain_ += (target - gain_) * (gain_ > target ? attack_ : release_);
        left = std::clamp(gain_ * core_.left_at(delay_), -1.f, 1.f);
        right = std::clamp(gain_ * core_.right_at(delay_), -1.f, 1.f);
    }

    uint32_t lookahead() const noexcept { return lookahead_; }
    /// Whether every frame the output can still read is zero (it needs no erasing: the
    /// signal only passes through).
    bool silent() const noexcept { return zero_run_ > delay_; }
    float gain() const noexcept { return gain_; }

private:
    LimiterCore core_;
    uint32_t lookahead_;
    uint32_t delay_;
    PeakWindow window_;
    float gain_ = 1.f;
    float attack_, release_;
    uint32_t zero_run_;  // frames in a row that were exactly zero (counted up to delay_ + 1)
};

/// Cross-fades a per-frame kernel in and out: while on (or still fading out) each frame is
/// dry + (processed - dry) * wet, the wet level gliding to 1 or 0. Off and faded out, the
/// audio passes untouched and the kernel does not run; it is cleared when it starts again.
template <class Kernel>
class Bypassable {
public:
    /// [main thread] `fade_s`: time constant of the wet level.
    Bypassable(Kernel kernel, double sample_rate_hz, double fade_s)
        : kernel_(std::move(kernel)), fade_(sample_rate_hz, fade_s) {}

    void set_on(bool on) noexcept { fade_.set(on, 1.0); }
    void clear() noexcept { kernel_.clear(); }
    void reset() noexcept {
        kernel_.reset();
        fade_.reset();
    }
    bool active() const noexcept { return fade_.running(); }
    /// Off and faded out, or running with a silent kernel.
    bool silent() const noexcept { return !active() || kernel_.silent(); }
    double wet_level() const noexcept { return fade_.level(); }
    const Kernel& kernel() const noexcept { return kernel_; }

    void process_block(float* left, float* right, uint32_t frames) noexcept {
        if (!active()) return;
        if (fade_.on() && fade_.level() == 1.0 && fade_.target() == 1.0 && fade_.started()) {
            for (uint32_t i = 0; i < frames; ++i) kernel_.process(left[i], right[i]);  // fully in
            return;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            const auto wet = static_cast<float>(fade_.step());
            if (fade_.begin_run()) kernel_.clear();
            float l = left[i], r = right[i];
            kernel_.process(l, r);
            if (wet != 1.f) {
                l = left[i] + (l - left[i]) * wet;
                r = right[i] + (r - right[i]) * wet;
            }
            left[i] = l;
            right[i] = r;
            if (fade_.stop_if_faded_out()) return;  // the rest of the block passes untouched
        }
    }

private:
    Kernel kernel_;
    WetFade fade_;
};

/// The chain's output limiter: a StereoLimiter in a wrapper that fades over 10 ms.
inline Bypassable<StereoLimiter> master_limiter(double sample_rate_hz) {
    return Bypassable<StereoLimiter>(StereoLimiter(sample_rate_hz), sample_rate_hz, 0.01);
}

}  // namespace ostrel_dsp
