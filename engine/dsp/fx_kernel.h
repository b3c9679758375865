// Shared shape and small helpers of the effect kernels.
//
// Every kernel has the same life cycle: construct it at a sample rate (the only allocation),
// set_params(record) whenever settings change, process_block(left, right, n) in place, clear()
// to erase its audio memory, reset() to clear it and put its fades and glides back to rest so
// the next set_params() jumps instead of gliding. Only construction runs off the audio thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>

namespace ostrel_dsp {

template <class K>
concept FxKernel = requires(K k, const typename K::Params& p, float* l, float* r, uint32_t n) {
    { K(48000.0) };
    { k.set_params(p) } noexcept;
    { k.clear() } noexcept;
    { k.reset() } noexcept;
    { k.process_block(l, r, n) } noexcept;
};

/// Per-sample coefficient of a one-pole glide with time constant `time_s`:
/// 1 - exp(-1 / max(time_s * fs, 1)).
inline double glide_coeff(double time_s, double sample_rate_hz) noexcept {
    return 1.0 - std::exp(-1.0 / std::max(time_s * sample_rate_hz, 1.0));
}

/// The smallest power of two >= n (and >= 2).
inline uint32_t ring_capacity(double n) noexcept {
    uint32_t c = 2;
    while (static_cast<double>(c) < n) c <<= 1;
    return c;
}

/// Exponential glide towards a target that lands exactly on it once within 1e-6. Kept in double
/// so that it keeps moving right up to the snap (in float, a 30 ms glide towards 1 stalls about
/// 4e-5 short of it).
struct Glide {
    double current = 0.0;
    double target = 0.0;
    double coeff = 1.0;

    /// One step; returns the new value.
    double step() noexcept {
        if (current != target) {
            current += (target - current) * coeff;
            if (std::fabs(target - current) < 1e-6) current = target;
        }
        return current;
    }
    void jump(double v) noexcept { current = target = v; }
};

/// Sets a recursive filter state that has decayed below 1e-30 (about -600 dB) to exactly 0.
/// With flush-to-zero on, a state updated as x + (tiny term) stops decaying once the tiny term
/// underflows and would otherwise hang at ~1e-36 forever; kernels call this once per block.
inline void settle(float& x) noexcept {
    if (std::fabs(x) < 1e-30f) x = 0.f;
}

/// Level below which an effect's memory counts as spent: 10^(-150/20), -150 dBFS.
inline constexpr float SILENCE_FLOOR = 3.1622777e-8f;

/// Lets an effect whose feedback decays forever in floating point end in exact zeros. The
/// effect reports, frame by frame, the largest magnitude it wrote to or read from its memory;
/// once that stayed below SILENCE_FLOOR for as many frames as the memory reaches back (the
/// horizon), nothing above -150 dBFS is left anywhere in it and the effect erases it. Erasing
/// changes the output by less than that floor, and from then on silence in gives exact zeros
/// out. Frame-exact, so the moment of erasing never depends on how blocks are split.
class SilenceWatch {
public:
    /// One frame; true when the effect must erase its memory now (then call erased()).
    bool frame(float level, uint32_t horizon) noexcept {
        if (!(level < SILENCE_FLOOR)) {
            quiet_ = 0;
            silent_ = false;
            return false;
        }
        if (silent_) {
            if (level != 0.f) {  // a faint value enters an empty memory
                silent_ = false;
                quiet_ = 1;
            }
            return false;
        }
        return ++quiet_ >= horizon;
    }
    /// The memory was erased or cleared: it holds exact zeros.
    void erased() noexcept {
        silent_ = true;
        quiet_ = 0;
    }
    /// Whether the memory holds exact zeros (silence in then gives exact zeros out).
    bool silent() const noexcept { return silent_; }

private:
    uint32_t quiet_ = 0;  // frames in a row below the floor
    bool silent_ = true;
};

/// 0 for subnormal, infinite and not-a-number values, x otherwise.
inline float flush_bad(float x) noexcept {
    const float a = std::fabs(x);
    return (a >= 1.17549435e-38f && a <= 3.40282347e38f) ? x : 0.f;
}

}  // namespace ostrel_dsp
