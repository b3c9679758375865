// Reading decimal numbers as 32-bit floats, shared by parameter texts and preset files so both
// treat numbers past the float range alike. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace tapestrel {

/// The float nearest to unsigned decimal text, read whole: ASCII digits with at most one
/// point and at least one digit, then (only when `exponent` is allowed) "e" or "E", an optional
/// sign and digits. Correctly rounded; a value too large for a float gives infinity and a
/// non-zero value too small for one gives zero. Nothing for any other text.
std::optional<float> read_decimal(std::string_view s, bool exponent) noexcept;

}  // namespace tapestrel
