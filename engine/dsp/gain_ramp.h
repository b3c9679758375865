// Gain ramps that land exactly: a straight line to a target, and a raised-cosine fade to
// silence. Both are stepped by their owner, one frame at a time, on the audio thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ostrel_dsp {

/// Linear gain ramp: a new target starts a straight line of `length` frames from the current
/// value that ends exactly on the target.
struct LinearRamp {
    double current = 1.0;
    double target = 1.0;
    double increment = 0.0;
    uint32_t frames_left = 0;
    uint32_t length = 1;

    /// Advances one frame and returns the gain for it.
    double step() noexcept {
        if (frames_left > 0) {
            --frames_left;
            current = frames_left == 0 ? target : current + increment;
        }
        return current;
    }
    /// A new target (the same one changes nothing).
    void retarget(double gain) noexcept {
        if (gain == target) return;
        target = gain;
        frames_left = length;
        increment = (target - current) / static_cast<double>(length);
    }
    /// Jumps to the target.
    void snap() noexcept {
        current = target;
        increment = 0.0;
        frames_left = 0;
    }
    bool moving() const noexcept { return frames_left > 0; }
};

/// A fade to silence over `length` frames on the raised-cosine curve: frame i (from 0) takes
/// the gain (1 + cos(pi (i + 1) / length)) / 2, so the last frame is exactly 0 and the gain's
/// largest change from one frame to the next is about pi / (2 length).
class CosineFadeOut {
public:
    void start(uint32_t length) noexcept {
        length_ = std::max(length, 1u);
        done_ = 0;
    }
    void cancel() noexcept { length_ = done_ = 0; }
    bool active() const noexcept { return done_ < length_; }
    uint32_t frames_left() const noexcept { return length_ - done_; }

    /// Fades the next `n` frames (at most frames_left() are taken) of each of the `count`
    /// buffers in place; the fade's last frame becomes exact zeros.
    void apply(float* const* buffers, uint32_t count, uint32_t n) noexcept {
        n = std::min(n, frames_left());
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = done_ + i + 1;
            const auto g = k >= length_
                               ? 0.f
                               : static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * k / length_));
            for (uint32_t c = 0; c < count; ++c) buffers[c][i] = g == 0.f ? 0.f : buffers[c][i] * g;
        }
        done_ += n;
    }

private:
    uint32_t length_ = 0;
    uint32_t done_ = 0;
};

}  // namespace ostrel_dsp
