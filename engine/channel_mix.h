// The MIDI channel's level and balance at the end of the engine: volume (controller 7) and
// expression (controller 11) as two gain factors, and balance (controller 10) between the two
// sides, as a host's MIDI track drives them.
//
// Gain of each factor: (value / 127)^2, so 127 is unity and 64 is -11.9 dB. Balance: 64 leaves
// both sides at unity; below it the right side falls on a quarter sine, sin(pi/2 x value / 64),
// to silence at 0, and above it the left side likewise, sin(pi/2 x (127 - value) / 63), to
// silence at 127; the other side stays at unity (the stereo image is kept, not re-panned).
// Every change reaches the per-side gains along a 20 ms straight line, frame by frame. These
// are the channel's controllers, not parameters: the engine's reset and controller 121 put
// them back to 127, 127 and 64. [audio thread], nothing allocates.
#pragma once

#include <cstdint>

#include "engine/dsp/gain_ramp.h"

namespace bramlet {

class ChannelMix {
public:
    static constexpr uint8_t DEFAULT_VOLUME = 127;
    static constexpr uint8_t DEFAULT_EXPRESSION = 127;
    static constexpr uint8_t DEFAULT_BALANCE = 64;
    static constexpr double RAMP_S = 0.02;

    ChannelMix() = default;
    /// [main thread] The ramp length for `sample_rate_hz`; the gains start at unity.
    explicit ChannelMix(double sample_rate_hz) noexcept;

    void set_volume(uint8_t value) noexcept;
    void set_expression(uint8_t value) noexcept;
    void set_balance(uint8_t value) noexcept;
    /// Volume, expression and balance back to their defaults, along the ramp.
    void reset_controllers() noexcept;
    /// The defaults at once (no ramp).
    void reset() noexcept;

    /// True while both sides sit at exactly 1 and nothing moves: the stage changes nothing and
    /// is skipped.
    bool unity() const noexcept {
        return left_.current == 1.0 && right_.current == 1.0 && !left_.moving() && !right_.moving();
    }
    /// Applies `n` frames of the gains in place: left and right by their side's gain, the mono
    /// sum by the mean of the two.
    void process(float* left, float* right, float* mono, uint32_t n) noexcept;

    double left_gain() const noexcept { return left_.current; }
    double right_gain() const noexcept { return right_.current; }
    uint8_t volume() const noexcept { return volume_; }
    uint8_t expression() const noexcept { return expression_; }
    uint8_t balance() const noexcept { return balance_; }

    /// (value / 127)^2, for values 0 to 127.
    static double level_gain(uint8_t value) noexcept;
    /// The balance's gain of each side for a value 0 to 127.
    struct SideGains {
        double left = 1.0;
        double right = 1.0;
    };
    static SideGains balance_gains(uint8_t value) noexcept;

private:
    void retarget() noexcept;

    ostrel_dsp::LinearRamp left_, right_;
    uint8_t volume_ = DEFAULT_VOLUME;
    uint8_t expression_ = DEFAULT_EXPRESSION;
    uint8_t balance_ = DEFAULT_BALANCE;
};

}  // namespace bramlet
