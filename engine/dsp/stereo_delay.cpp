/*
 * Plays the input back after a gliding, fractional delay and feeds a filtered copy into the rings
 * again, so a sound repeats. set_params() sets targets for time, tilt and wet level, which
 * process_block() approaches frame by frame. In each frame the taps are read before the new input
 * is pushed, and colour() filters only what goes back into the rings.
 */
#include "engine/dsp/stereo_delay.h"

#include <cmath>

namespace ostrel_dsp {

namespace {
constexpr float SMOOTHING = 0.3f;
}

// Blends ages i - 1 to i + 2 around the read point: 10.25 gives i = 10 and t = 0.25, so ages 9 to
// 12. The delay must be at least 1, since below that i - 1 wraps round to the oldest sample.
float Ring::read_cubic(double delay) const noexcept {
    const auto i = static_cast<uint32_t>(delay);
    const auto t = static_cast<float>(delay - static_cast<double>(i));
    const float xm1 = at(i - 1);  // one sample newer
    const float x0 = at(i);
    const float x1 = at(i + 1);
    const float x2 = at(i + 2);
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (xm1 * (-t3 + 2.f * t2 - t) + x0 * (3.f * t3 - 5.f * t2 + 2.f) +
                   x1 * (-3.f * t3 + 4.f * t2 + t) + x2 * (t3 - t2));
}

std::pair<float, float> tilt_gains(float colour) noexcept {
    const float c = std::clamp(colour, -1.f, 1.f);
    // Colour -0.5 gives 10^-0.3, about 0.5, for the highs and leaves the lows at 1.
    const float a = std::pow(10.f, -12.f * std::fabs(c) / 20.f);
    return c < 0.f ? std::pair{1.f, a} : std::pair{a, 1.f};
}

float delay_time_seconds(bool sync, float beats, float tempo_bpm, float free_time_s) noexcept {
    if (!sync) return std::clamp(free_time_s, 0.01f, 2.f);
    // Half a beat at 120 bpm is 0.5 / 2 = 0.25 s.
    const float beats_per_s = (std::isfinite(tempo_bpm) && tempo_bpm > 0.f) ? tempo_bpm / 60.f : 2.f;
    return std::min(beats / beats_per_s, static_cast<float>(StereoDelay::MAX_TIME_S));
}

// The limit of capacity - 4 keeps the read at i + 2 inside the ring. It is taken from left_.mask,
// so left_ must stay declared before max_delay_.
StereoDelay::StereoDelay(double sample_rate_hz)
    : fs_(sample_rate_hz),
      left_(ring_capacity(std::ceil(MAX_TIME_S * sample_rate_hz))),
      right_(ring_capacity(std::ceil(MAX_TIME_S * sample_rate_hz))),
      max_delay_(std::max(static_cast<double>(left_.mask + 1) - 4.0, 1.0)),
      dc_r_(static_cast<float>(1.0 - 62.831856 / sample_rate_hz)),
      tilt_coeff_(static_cast<float>(1.0 - std::exp(-6283.1855 / sample_rate_hz))),
      fade_(sample_rate_hz, 0.03) {
    time_.coeff = glide_coeff(0.1, fs_);
    time_.jump(std::min(max_delay_, std::max(1.0, 0.375 * fs_)));
    low_.coeff = high_.coeff = glide_coeff(0.02, fs_);
    low_.jump(1.0);
    high_.jump(1.0);
}

void StereoDelay::set_params(const Params& p) noexcept {
    fade_.set(p.on, std::clamp(static_cast<double>(p.mix), 0.0, 1.0));
    ping_pong_ = p.ping_pong;
    feedback_ = std::clamp(p.feedback, -1.f, 0.95f);
    const auto [lo, hi] = tilt_gains(p.colour);
    low_.target = lo;
    high_.target = hi;
    const double t = delay_time_seconds(p.sync, p.division_beats, p.tempo_bpm, p.time_s);
    time_.target = std::clamp(t * fs_, 1.0, max_delay_);
    // After reset() the first time lands at once; after construction the flag is already true, so
    // the time glides from 0.375 s.
    if (!time_initialised_) {
        time_.current = time_.target;
        time_initialised_ = true;
    }
}

void StereoDelay::clear() noexcept {
    left_.clear();
    right_.clear();
    side_l_ = {};
    side_r_ = {};
    watch_.erased();
}

void StereoDelay::reset() noexcept {
    clear();
    fade_.reset();
    time_initialised_ = false;
}

inline float StereoDelay::colour(Side& s, float tap, float low, float high, bool tilt) const noexcept {
    const float y = tap - s.dc_x1 + dc_r_ * s.dc_y1;
    s.dc_x1 = tap;
    s.dc_y1 = y;
    s.smooth += (1.f - SMOOTHING) * (y - s.smooth);
    float w = s.smooth;
    // With both gains at 1 the low and high parts add up to w again, so the split is skipped.
    if (tilt) {
        s.tilt_lp += tilt_coeff_ * (w - s.tilt_lp);
        w = low * s.tilt_lp + high * (w - s.tilt_lp);
    }
    return w;
}

void StereoDelay::process_block(float* left, float* right, uint32_t frames) noexcept {
    for (Side* s : {&side_l_, &side_r_})
        for (float* x : {&s->dc_x1, &s->dc_y1, &s->smooth, &s->tilt_lp}) settle(*x);
    for (uint32_t i = 0; i < frames; ++i) {
        if (fade_.stop_if_faded_out()) return;  // off and faded out: the rest of the block passes unchanged
        gains_.update(fade_.step());
        if (fade_.begin_run()) clear();
        const double d = time_.step();
        const float tl = left_.read_cubic(d);
        const float tr = right_.read_cubic(d);
        const auto lo = static_cast<float>(low_.step());
        const auto hi = static_cast<float>(high_.step());
        const bool tilt = lo != 1.f || hi != 1.f;
        const float wl = colour(side_l_, tl, lo, hi, tilt);
        const float wr = colour(side_r_, tr, lo, hi, tilt);
        const float l = left[i], r = right[i];
        if (ping_pong_) {
            // Inputs and feedback cross over: a click on the left enters the right ring, echoes on
            // the right, and its filtered tap then goes into the left ring.
            left_.push(r + feedback_ * wr);
            right_.push(l + feedback_ * wl);
        } else {
            left_.push(l + feedback_ * wl);
            right_.push(r + feedback_ * wr);
        }
        left[i] = l * gains_.dry + tl * gains_.wet;
        right[i] = r * gains_.dry + tr * gains_.wet;
        // The reads reach floor(d) + 2 frames back.
        const float level = std::max(std::max(std::fabs(tl), std::fabs(tr)),
                                     std::max(std::fabs(left_.at(0)), std::fabs(right_.at(0))));
        // The level includes the samples just written, so a sound that has not reached a tap yet
        // also holds off the erasing.
        if (watch_.frame(level, static_cast<uint32_t>(d) + 4)) clear();
    }
}

}  // namespace ostrel_dsp
