// The note divisions of the repeat clock with Sync on: Repeat Speed (p23) picks one of 20 rows,
// longest first. The engine's clock runs at its length and the editor names it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace bramlet {

/// One row of the repeat division table.
struct RateDivision {
    std::string_view label;
    double beats = 1.0;
    /// The row at floor(clamp(position, 0, 1) * 20), at most the last (not a finite number
    /// counts as 0).
    static const RateDivision& for_position(double position) noexcept;
};

inline constexpr std::array<RateDivision, 20> RATE_DIVISIONS = {{
    {"4/1", 16.0},      {"2/1", 8.0},         {"1/1.", 6.0},   {"1/1", 4.0},        {"1/2.", 3.0},
    {"1/1T", 8.0 / 3},  {"1/2", 2.0},         {"1/4.", 1.5},   {"1/2T", 4.0 / 3},   {"1/4", 1.0},
    {"1/8.", 0.75},     {"1/4T", 2.0 / 3},    {"1/8", 0.5},    {"1/16.", 0.375},    {"1/8T", 1.0 / 3},
    {"1/16", 0.25},     {"1/32.", 0.1875},    {"1/16T", 1.0 / 6}, {"1/32", 0.125},  {"1/32T", 1.0 / 12},
}};

inline const RateDivision& RateDivision::for_position(double position) noexcept {
    const double x = std::clamp(std::isfinite(position) ? position : 0.0, 0.0, 1.0) * 20.0;
    return RATE_DIVISIONS[std::min(static_cast<size_t>(x), RATE_DIVISIONS.size() - 1)];
}

}  // namespace bramlet
