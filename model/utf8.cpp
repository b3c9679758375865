/*
 * Strict UTF-8 work on plain byte strings. Validating, repairing and trimming all step through the
 * text with one decoder, moving on by the length it returns and taking 0 to mean a malformed
 * sequence. Trimming at the end first looks back for the byte that starts the last sequence, then
 * decodes forward from it. Cutting and trimming return views into the caller's bytes, so those
 * bytes must outlive the result.
 */
#include "model/utf8.h"

namespace tapestrel::utf8 {

size_t decode(std::string_view s, size_t i, char32_t& cp) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t min = 0;  // the smallest value each length may carry: anything less is overlong
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1Fu;
        len = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0Fu;
        len = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07u;
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Subtracting cannot wrap because i < s.size(). The check comes before the loop, so s[i + k]
    // stays inside the view.
    if (len > s.size() - i) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // C0 80 decodes to 0, below the minimum 0x80 for two bytes, and is refused. ED A0 80 decodes
    // to 0xD800, a surrogate, and is refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_valid(std::string_view s) noexcept {
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = decode(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The value range is the caller's duty; nothing is checked here. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string lossy(std::string_view s) {
    std::string out;
    // A first estimate: a bad byte turns into three, so the result can outgrow the input.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = decode(s, i, cp);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Moving one byte, not a whole assumed sequence, keeps what follows a broken lead
            // byte: E2 41 becomes U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

std::string_view cut(std::string_view s, size_t max_bytes) noexcept {
    if (s.size() <= max_bytes) return s;
    // s[n] is the first byte left out: back up while it continues the character before it.
    size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    // With C3 A9 and a limit of 1, s[1] is a continuation byte, so n drops to 0 and the result is
    // empty.
    return s.substr(0, n);
}

bool is_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Length of the white-space code point that ends at s[end-1], or 0.
size_t space_before(std::string_view s, size_t end) noexcept {
    // No sequence is longer than four bytes, and len <= end keeps the index from falling below
    // zero.
    for (size_t len = 1; len <= 4 && len <= end; ++len) {
        const auto b = static_cast<unsigned char>(s[end - len]);
        if (len < 4 && (b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        char32_t cp = 0;
        // The sequence must end exactly at `end`. For 20 80 the space decodes with length 1 where
        // 2 is needed, so the stray byte counts as text.
        if (decode(s, end - len, cp) == len && is_space(cp)) return len;
        return 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_start(std::string_view s) noexcept {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        const size_t n = decode(s, i, cp);
        // A malformed byte counts as text and stops the trimming.
        if (n == 0 || !is_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) noexcept {
    size_t end = s.size();
    while (end > 0) {
        const size_t n = space_before(s, end);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) noexcept { return trim_end(trim_start(s)); }

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace tapestrel::utf8
