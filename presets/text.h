// Text helpers shared by the preset formats and stores: Unicode lower case, strict number
// readers and the shortest float notation (UTF-8 decoding and trimming are in model/utf8.h).
// All pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/utf8.h"

namespace tapestrel::text {

/// Unicode lower-case form (simple case mapping, code point by code point). Bytes that are not
/// valid UTF-8 are kept as they are.
std::string to_lower(std::string_view s);

/// Equal when ASCII letters are compared without regard to case (lengths must be equal).
using utf8::ascii_iequal;

/// One optional leading "+", then one or more ASCII digits; nothing on overflow.
std::optional<uint32_t> parse_u32(std::string_view s) noexcept;
std::optional<uint64_t> parse_u64(std::string_view s) noexcept;

/// A 32-bit float from decimal text (optional sign, fraction, exponent) or the words inf,
/// infinity and nan in any letter case; correctly rounded, out-of-range values become
/// infinity or zero. Nothing for anything else (including surrounding spaces).
std::optional<float> parse_float(std::string_view s) noexcept;

/// The shortest decimal text that reads back as the same float, positional notation without
/// exponent or trailing ".0" ("1", "0.5", "-0.1399523", "inf", "nan").
std::string format_float(float v);

/// Splits at LF, dropping one CR before each LF; a final piece after the last LF is a line
/// only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view s);

/// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace tapestrel::text
