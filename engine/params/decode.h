// How the engine reads the plain value of a toggle or a choice: the one rule for each, used by
// every part of the engine that takes such a parameter.
#pragma once

#include <cmath>
#include <cstdint>

namespace bramlet {

/// A toggle is on from 0.5.
inline bool toggle_on(double value) noexcept { return value >= 0.5; }

/// A choice: the nearest integer (halves away from zero), negative and NaN taken as 0, at most
/// `highest`. Clamped in floating point before converting, so any float is safe.
inline uint32_t choice_index(double value, uint32_t highest) noexcept {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    return r >= static_cast<double>(highest) ? highest : static_cast<uint32_t>(r);
}

}  // namespace bramlet
