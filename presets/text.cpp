/*
 * Converts between text and numbers, and does lower-casing, line splitting and replacement.
 * Lower-casing decodes UTF-8, maps each code point and encodes it again. The number parsers drop
 * an optional sign, then accept the whole remaining text or give nothing. split_lines returns
 * views into its input, so that text must outlive them; to_lower, format_float and replace_all
 * build new strings.
 */
#include "presets/text.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <system_error>

#include "model/decimal.h"
#include "model/utf8.h"

namespace tapestrel::text {

namespace {

// The process-independent UTF-8 character classes (never the global locale).
locale_t utf8_locale() noexcept {
    // Created on first use and kept for the life of the process. Two spellings of the name are
    // tried; if neither exists the handle is null, and lower_cp then leaves characters beyond
    // ASCII unchanged.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

char32_t lower_cp(char32_t c) noexcept {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const locale_t loc = utf8_locale();
    if (loc == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

}  // namespace

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = utf8::decode(s, i, cp);
        // A byte that doesn't decode is copied as it is and skipped singly, so bad input is kept
        // and the loop still advances.
        if (n == 0) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        utf8::append(out, lower_cp(cp));
        i += n;
    }
    return out;
}

namespace {

template <class U>
std::optional<U> parse_unsigned(std::string_view s) noexcept {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    U v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const U d = static_cast<U>(c - '0');
        // Tests before multiplying, so v can't wrap. For 32 bits with v = 429496729, the digit 5
        // passes because (4294967295 - 5) / 10 is 429496729; the digit 6 gives 429496728 and is
        // refused.
        if (v > (std::numeric_limits<U>::max() - d) / 10) return std::nullopt;
        v = static_cast<U>(v * 10 + d);
    }
    return v;
}

bool iequal_word(std::string_view s, std::string_view lower_word) noexcept {
    return ascii_iequal(s, lower_word);
}

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view s) noexcept { return parse_unsigned<uint32_t>(s); }
std::optional<uint64_t> parse_u64(std::string_view s) noexcept { return parse_unsigned<uint64_t>(s); }

std::optional<float> parse_float(std::string_view s) noexcept {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    if (iequal_word(s, "inf") || iequal_word(s, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (iequal_word(s, "nan"))
        return negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
    // Plain decimal only: digits, at most one ".", then an optional exponent with digits.
    const auto v = read_decimal(s, true);
    if (!v) return std::nullopt;
    // The sign is applied last, so "-0" keeps its negative zero.
    return negative ? -*v : *v;
}

std::string format_float(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits first, then written out positionally: "1e+30" becomes a 1
    // with thirty zeros, not the float's exact (longer) expansion.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    // The exponent text carries its sign, such as "+30" or "-02", which atoi accepts.
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    std::string out;
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // Value = 0.d1d2d3... * 10^(exponent + 1)
    const int point = exponent + 1;
    // The three cases place the point before, after or inside the digits. 0.05 is "5e-02", so
    // point is -1 and one zero follows "0."; 1500 is "1.5e+03", so point is 4 and "15" gains two
    // zeros; 1.25 has point 1 and splits after the "1". Zero has digit "0" and point 1, giving
    // "0".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A final line feed adds no empty line: "a\n" gives one line and "a\n\n" gives "a" and an
    // empty one. A carriage return is dropped only before a line feed.
    while (start < s.size()) {
        const size_t lf = s.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        std::string_view line = s.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    size_t i = 0;
    while (true) {
        const size_t j = s.find(from, i);
        if (j == std::string_view::npos) break;
        out.append(s.substr(i, j - i));
        out.append(to);
        // The search resumes after the match in s, so inserted text isn't searched again. from
        // must not be empty, or i would stay in place.
        i = j + from.size();
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace tapestrel::text
