/*
 * Checks the whole text against a small decimal grammar by hand, then lets std::from_chars do the
 * rounding. When from_chars reports a number outside the float range, a second scan of the same
 * text decides between infinity and zero.
 */
#include "model/decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tapestrel {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// For checked decimal text with a non-zero digit: true when its value is at least 1.
bool order_positive(std::string_view s) noexcept {
    // With value = 0.ddd times ten to the order, 123 has order 3 and 0.05 has order -1. Adding the
    // exponent gives a positive sum exactly when the value is at least 1.
    int64_t order = 0;  // decimal position of the first non-zero digit, 1 = units
    bool seen_point = false;
    bool found = false;
    int64_t int_digits = 0;
    int64_t lead_zeros_after_point = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        const char c = s[i];
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!found && c != '0') {
            found = true;
            order = seen_point ? -lead_zeros_after_point : 0;
        }
        if (!seen_point && found) ++int_digits;
        if (seen_point && !found) ++lead_zeros_after_point;
    }
    if (!found) return false;
    if (order == 0) order = int_digits;  // digits before the point, counted from the first non-zero
    int64_t exp = 0;
    bool exp_negative = false;
    if (i < s.size()) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        // The cap keeps a long run of exponent digits from overflowing the 64-bit integer.
        for (; i < s.size(); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 1'000'000'000);
    }
    return order + (exp_negative ? -exp : exp) > 0;
}

}  // namespace

std::optional<float> read_decimal(std::string_view s, bool exponent) noexcept {
    // The scan comes first because from_chars alone would also accept a minus sign, "inf" and
    // "nan", or stop early at trailing text.
    size_t i = 0;
    size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    float v = 0.f;
    const auto format = exponent ? std::chars_format::general : std::chars_format::fixed;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, format);
    if (ptr != s.data() + s.size()) return std::nullopt;
    // from_chars reports too large and too small with the same code and leaves v untouched. 1e50
    // has order 51 and gives infinity, 1e-50 has order -49 and gives zero.
    if (ec == std::errc::result_out_of_range) return order_positive(s) ? std::numeric_limits<float>::infinity() : 0.f;
    if (ec != std::errc{}) return std::nullopt;
    return v;
}

}  // namespace tapestrel
