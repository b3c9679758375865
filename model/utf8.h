// UTF-8 text: one strict decoder for the whole program, and the helpers built on it. Only
// shortest forms of the scalar values U+0000..U+10FFFF are accepted: overlong forms, UTF-16
// surrogates (U+D800..U+DFFF), values past U+10FFFF and cut-off sequences are not UTF-8.
// All pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tapestrel::utf8 {

/// Decodes the code point that starts at s[i] (i < s.size()); returns its length in bytes
/// (1 to 4), or 0 when the bytes there are not a valid sequence (cp is then unspecified).
size_t decode(std::string_view s, size_t i, char32_t& cp) noexcept;

/// Whether all of `s` is valid UTF-8.
bool is_valid(std::string_view s) noexcept;

/// Appends the encoding of a scalar value (not a surrogate, at most U+10FFFF).
void append(std::string& out, char32_t cp);

/// `s` with every byte that starts no valid sequence replaced by U+FFFD.
std::string lossy(std::string_view s);

/// The longest prefix of `s` of at most `max_bytes` bytes that does not end inside a
/// multi-byte sequence.
std::string_view cut(std::string_view s, size_t max_bytes) noexcept;

/// White space as Unicode defines it (the White_Space property).
bool is_space(char32_t c) noexcept;

/// `s` without leading, trailing or both leading and trailing white space.
std::string_view trim_start(std::string_view s) noexcept;
std::string_view trim_end(std::string_view s) noexcept;
std::string_view trim(std::string_view s) noexcept;

/// Equal when ASCII letters are compared without regard to case (A-Z fold to a-z; every other
/// byte must match, and so must the lengths in bytes).
bool ascii_iequal(std::string_view a, std::string_view b) noexcept;

}  // namespace tapestrel::utf8
