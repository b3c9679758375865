/*
 * Sets up and clears the limiter's delay rings, peak queue and gain, all sized from the sample
 * rate; the per-frame work is inline in the header.
 */
#include "engine/dsp/stereo_limiter.h"

namespace ostrel_dsp {

PeakWindow::PeakWindow(uint32_t capacity, uint32_t window)
    : queue_(capacity, Entry{0u, 0.f}), mask_(capacity - 1),
      window_(std::min(window, capacity)) {}

// Old entries can stay in the queue, since a count of 0 hides them.
void PeakWindow::clear() noexcept {
    k_ = 0;
    head_ = 0;
    count_ = 0;
}

namespace {
uint32_t lookahead_frames(double fs) noexcept {
    return static_cast<uint32_t>(std::floor(std::max(0.0, 0.002 * fs)));
}
uint32_t limiter_capacity(double fs) noexcept {
    return ring_capacity(std::floor(std::max(0.0, 0.05 * fs)) + 1.0);
}
}  // namespace

StereoLimiter::StereoLimiter(double sample_rate_hz)
    : core_(limiter_capacity(sample_rate_hz)),
      lookahead_(lookahead_frames(sample_rate_hz)),
      delay_(std::min(core_.capacity() - 2, std::max(1u, lookahead_))),
      window_(limiter_capacity(sample_rate_hz), lookahead_ + 1),
      attack_(static_cast<float>(glide_coeff(0.002, sample_rate_hz))),
      release_(static_cast<float>(glide_coeff(0.1, sample_rate_hz))),
      zero_run_(delay_ + 1) {}

void StereoLimiter::clear() noexcept {
    core_.clear();
    window_.clear();
    gain_ = 1.f;
    // The rings now hold only zeros, so silent() must be true at once.
    zero_run_ = delay_ + 1;
}

}  // namespace ostrel_dsp

