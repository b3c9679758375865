/*
 * Adds a stereo chorus to two buffers in place. Parameter changes turn user values into phase
 * increments and delay scales; block processing then consults the fade, clears the lines on a
 * restart, and cuts the audio into pieces that fit the control arrays. Each piece first computes
 * delays, noise and gains for both sides, then runs the left and right lines from those arrays.
 * Oscillator phases and noise state carry over between pieces.
 */
#include "engine/dsp/stereo_chorus.h"

#include <cmath>

namespace ostrel_dsp {

namespace {
constexpr float CENTRE_DELAY_S = 0.003505f;
constexpr float HISS_SHAPE = 285.3067f;  // 1 / CENTRE_DELAY_S: hiss grows with sqrt(delay)
constexpr float WET_MAKEUP = 1.15f;
constexpr double TWO_POW_32 = 4294967296.0;

uint32_t phase_increment(double hz, double sample_rate_hz) noexcept {
    const double inc = std::clamp(hz / sample_rate_hz, 0.0, 0.5) * TWO_POW_32;
    return static_cast<uint32_t>(inc);
}
}  // namespace

StereoChorus::StereoChorus(double sample_rate_hz)
    : sample_rate_hz_(sample_rate_hz),
      line_l_(sample_rate_hz),
      line_r_(sample_rate_hz),
      fade_(sample_rate_hz, 0.03),
      ripple_increment_(phase_increment(100.0, sample_rate_hz)),
      hiss_scale_(static_cast<float>(std::sqrt(sample_rate_hz / 48000.0))) {}

void StereoChorus::set_params(const Params& p) noexcept {
    const double lfo_hz = p.free_rate ? static_cast<double>(p.free_rate_hz)
                                      : (p.mode ? 0.898 : 0.553) * std::clamp(static_cast<double>(p.rate), 0.5, 1.5);
    lfo_increment_ = phase_increment(lfo_hz, sample_rate_hz_);
    sweep_s_ = 0.001845f * std::clamp(p.depth, 0.f, 1.f);
    // Noise power spreads over a band that widens with the sample rate, so the square-root scale
    // keeps its density constant: 96 kHz gives about 1.414.
    hiss_ = 0.02f * std::clamp(p.hiss, 0.f, 1.f) * hiss_scale_;
    drift_ = 0.1f * std::clamp(p.drift, 0.f, 1.f);
    ripple_ = 0.005f * std::clamp(p.ripple, 0.f, 1.f);
    fade_.set(p.on, std::clamp(static_cast<double>(p.mix), 0.0, 1.0));
}

void StereoChorus::clear() noexcept {
    line_l_.clear();
    line_r_.clear();
}

// The LFO and ripple phases, the noise generator and the drift walks keep their place.
void StereoChorus::reset() noexcept {
    clear();
    fade_.reset();
}

void StereoChorus::process_block(float* left, float* right, uint32_t frames) noexcept {
    if (fade_.stop_if_faded_out()) return;
    if (fade_.begin_run()) clear();  // restart from silence, never from a stale line
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(CONTROL_BLOCK, frames - done);
        run(left + done, right + done, n);
        done += n;
    }
    fade_.stop_if_faded_out();  // faded out within this block: cleared at the next start
}

// The control arrays hold CONTROL_BLOCK entries, so frames must not exceed 32.
void StereoChorus::run(float* left, float* right, uint32_t frames) noexcept {
    // Modulation for the whole block first.
    for (uint32_t i = 0; i < frames; ++i) {
        // |p - nearest integer| for p = phase / 2^32, exactly: the distance to 0 or to 2^32.
        const uint32_t to_whole = lfo_phase_ <= 0x80000000u ? lfo_phase_ : 0u - lfo_phase_;
        const double dist = static_cast<double>(to_whole) * (1.0 / TWO_POW_32);
        // Phase 0 gives -1 and half a cycle +1. At full depth the left delay thus starts at 1.66
        // ms and the right at 5.35 ms.
        const float tri = std::clamp(static_cast<float>(4.0 * dist - 1.0), -1.f, 1.f) * sweep_s_;
        lfo_phase_ += lfo_increment_;
        float dl = CENTRE_DELAY_S + tri;
        float dr = CENTRE_DELAY_S - tri;
        if (ripple_ > 0.f) {
            const float rq = static_cast<float>(ripple_phase_) * (1.f / 4294967296.f);
            // Falls from 1 to -1 over the first 85% of the cycle, then climbs back to 1, so the
            // wrap has no jump.
            const float shape = rq < 0.85f ? 1.f - 2.352941f * rq : 13.333336f * (rq - 0.85f) - 1.f;
            ripple_phase_ += ripple_increment_;
            dl *= 1.f + ripple_ * shape;
            dr *= 1.f + ripple_ * shape;
        }
        float nl = 0.f, nr = 0.f;
        if (hiss_ > 0.f) {
            auto draw = [this]() noexcept {
                // Xorshift maps zero to zero, so the state must start nonzero.
                hiss_rng_ ^= hiss_rng_ << 13;
                hiss_rng_ ^= hiss_rng_ >> 7;
                hiss_rng_ ^= hiss_rng_ << 17;
                return static_cast<float>(static_cast<int64_t>(hiss_rng_)) * 1.0842022e-19f;  // 2^-63
            };
            const float ul = draw();
            const float ur = draw();
            // Uses the delay before drift is applied, so drift leaves the hiss level alone.
            nl = std::sqrt(HISS_SHAPE * dl) * ul * hiss_;
            nr = std::sqrt(HISS_SHAPE * dr) * ur * hiss_;
        }
        if (drift_ > 0.f) {
            dl *= 1.f + drift_ * drift_l_.next();
            dr *= 1.f + drift_ * drift_r_.next();
        }
        gains_.update(fade_.step());
        delay_l_[i] = dl;
        delay_r_[i] = dr;
        noise_l_[i] = nl;
        noise_r_[i] = nr;
        dry_[i] = gains_.dry;
        wet_gain_[i] = gains_.wet * WET_MAKEUP;
    }
    std::array<float, CONTROL_BLOCK> x{}, y{};
    // The noise goes into a copy, which keeps it out of the dry signal.
    for (uint32_t i = 0; i < frames; ++i) x[i] = left[i] + noise_l_[i];
    line_l_.process_block(x.data(), delay_l_.data(), y.data(), frames);
    for (uint32_t i = 0; i < frames; ++i) left[i] = left[i] * dry_[i] + y[i] * wet_gain_[i];
    for (uint32_t i = 0; i < frames; ++i) x[i] = right[i] + noise_r_[i];
    line_r_.process_block(x.data(), delay_r_.data(), y.data(), frames);
    for (uint32_t i = 0; i < frames; ++i) right[i] = right[i] * dry_[i] + y[i] * wet_gain_[i];
}

}  // namespace ostrel_dsp
