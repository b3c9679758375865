// The on/off life of an effect that fades in and out, shared by the chorus, the delay, the
// reverb and the limiter's wrapper.
//
// The wet level glides to its target (the mix while on, 0 while off); the first set() after
// construction or reset() puts it there directly. The effect runs while it is on or its level is
// above 0; once off and faded out it passes audio untouched, and when it starts again its memory
// is cleared first, so it never replays a stale tail.
#pragma once

#include <cmath>

#include "engine/dsp/fx_kernel.h"

namespace ostrel_dsp {

class WetFade {
public:
    /// [main thread] `fade_s`: time constant of the level's glide.
    WetFade(double sample_rate_hz, double fade_s) noexcept { level_.coeff = glide_coeff(fade_s, sample_rate_hz); }

    /// Switches on (gliding to `level`) or off (gliding to 0).
    void set(bool on, double level) noexcept {
        on_ = on;
        level_.target = on ? level : 0.0;
        if (!initialised_) {
            level_.current = level_.target;
            initialised_ = true;
        }
    }
    /// Off at level 0; the next set() jumps, the next begin_run() asks for a clear.
    void reset() noexcept {
        level_.jump(0.0);
        on_ = false;
        initialised_ = false;
        started_ = false;
    }

    bool on() const noexcept { return on_; }
    double level() const noexcept { return level_.current; }
    double target() const noexcept { return level_.target; }
    bool running() const noexcept { return on_ || level_.current > 0.0; }
    /// Whether the effect has run since it last stopped.
    bool started() const noexcept { return started_; }

    /// One step of the level; returns the new level.
    double step() noexcept { return level_.step(); }
    /// Marks the effect as running. True when it was stopped (the first run after silence):
    /// the caller then clears its memory before running.
    bool begin_run() noexcept {
        if (started_) return false;
        started_ = true;
        return true;
    }
    /// When the effect is off and faded out, marks it as stopped and returns true; otherwise
    /// changes nothing and returns false.
    bool stop_if_faded_out() noexcept {
        if (running()) return false;
        started_ = false;
        return true;
    }

private:
    Glide level_;
    bool on_ = false;
    bool initialised_ = false;
    bool started_ = false;
};

/// Equal-power dry and wet gains, sqrt(1 - w) and sqrt(w), for a wet level w; recomputed only
/// when w changes.
struct EqualPowerGains {
    double level = 0.0;  // the wet level the gains are for
    float dry = 1.f;
    float wet = 0.f;

    void update(double w) noexcept {
        if (w == level) return;
        level = w;
        dry = static_cast<float>(std::sqrt(1.0 - w));
        wet = static_cast<float>(std::sqrt(w));
    }
};

}  // namespace ostrel_dsp
