/*
 * Turns three 7-bit controller values into one gain per stereo side and applies them to audio in
 * place. Each setter stores its clamped value and recomputes both targets; process() then moves
 * the two ramps towards them, one step per frame. The ramps carry their position from one block to
 * the next.
 */
#include "engine/channel_mix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bramlet {

ChannelMix::ChannelMix(double sample_rate_hz) noexcept {
    // At least one frame, however low the rate; 48000 Hz gives 960.
    const auto length = static_cast<uint32_t>(std::max(1.0, std::round(RAMP_S * sample_rate_hz)));
    left_.length = right_.length = length;
}

double ChannelMix::level_gain(uint8_t value) noexcept {
    const double x = std::min<uint8_t>(value, 127) / 127.0;
    return x * x;
}

ChannelMix::SideGains ChannelMix::balance_gains(uint8_t value) noexcept {
    value = std::min<uint8_t>(value, 127);
    constexpr double QUARTER = std::numbers::pi / 2.0;
    // The divisors differ because 64 steps lie below the centre and 63 above it. Value 32 gives
    // the right side sin(pi/4), about 0.707.
    if (value < DEFAULT_BALANCE) return {1.0, std::sin(QUARTER * value / 64.0)};
    if (value > DEFAULT_BALANCE) return {std::sin(QUARTER * (127 - value) / 63.0), 1.0};
    return {};
}

void ChannelMix::retarget() noexcept {
    // All three stored values enter every target, so changing one controller keeps the effect of
    // the others.
    const double level = level_gain(volume_) * level_gain(expression_);
    const SideGains side = balance_gains(balance_);
    left_.retarget(level * side.left);
    right_.retarget(level * side.right);
}

void ChannelMix::set_volume(uint8_t value) noexcept {
    volume_ = std::min<uint8_t>(value, 127);
    retarget();
}

void ChannelMix::set_expression(uint8_t value) noexcept {
    expression_ = std::min<uint8_t>(value, 127);
    retarget();
}

void ChannelMix::set_balance(uint8_t value) noexcept {
    balance_ = std::min<uint8_t>(value, 127);
    retarget();
}

void ChannelMix::reset_controllers() noexcept {
    volume_ = DEFAULT_VOLUME;
    expression_ = DEFAULT_EXPRESSION;
    balance_ = DEFAULT_BALANCE;
    retarget();
}

void ChannelMix::reset() noexcept {
    reset_controllers();
    // Snapping comes after the retarget, so the ramps land on the default gains.
    left_.snap();
    right_.snap();
}

void ChannelMix::process(float* left, float* right, float* mono, uint32_t n) noexcept {
    if (!left_.moving() && !right_.moving()) {
        const double gl = left_.current, gr = right_.current, gm = 0.5 * (gl + gr);
        for (uint32_t i = 0; i < n; ++i) {
            left[i] = static_cast<float>(left[i] * gl);
            right[i] = static_cast<float>(right[i] * gr);
            mono[i] = static_cast<float>(mono[i] * gm);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Both ramps step once per frame even if only one is moving, and the mono gain uses that
        // same frame's pair.
        const double gl = left_.step(), gr = right_.step();
        left[i] = static_cast<float>(left[i] * gl);
        right[i] = static_cast<float>(right[i] * gr);
        mono[i] = static_cast<float>(mono[i] * (0.5 * (gl + gr)));
    }
}

}  // namespace bramlet
