/*
 * Converts one parameter's plain values to and from control positions and text. denormalize and
 * normalize are inverse curves chosen by the same tests, so a change to one needs the matching
 * change in the other. Both pass through clamp, which applies the range and rounds discrete kinds.
 * format and parse try labels first and fall back to numbers, with the optional display functions
 * converting between plain and shown units.
 */
#include "model/param_spec.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "model/decimal.h"
#include "model/utf8.h"

namespace tapestrel {

namespace {

constexpr float limit(float v, float lo, float hi) noexcept {
    // NaN compares false both ways and passes through unchanged.
    return v < lo ? lo : (v > hi ? hi : v);
}

// A proper logarithmic Exp range: positions map through two geometric halves.
bool proper_log_range(float lo, float hi, float m) noexcept { return hi > m && lo > 0.f && m > lo; }

// BipolarExp applies only where its curve is defined; elsewhere the taper is linear.
bool bipolar_exp_applies(float hi, float m) noexcept { return m < 0.5f * hi && hi > 0.f && m > 0.f; }

}  // namespace

float round_half_away(float v) noexcept { return std::round(v); }

std::string format_fixed(float v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // to_chars with a precision rounds the exact binary value (ties to even) and ignores the
    // C locale, so hosts that set a comma locale still get a decimal point.
    char buf[400];
    // The buffer fits the longest float, 39 integer digits, plus sign, point and the 255 decimals
    // a uint8_t can ask for.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed,
                                 decimals < 0 ? 0 : decimals);
    std::string out(buf, r.ptr);
    // The sign survives rounding to zero: -0.04 with one decimal reads "-0.0".
    if (std::signbit(v) && (out.empty() || out[0] != '-')) out.insert(out.begin(), '-');
    return out;
}

std::span<const std::string_view> ParamSpec::label_list() const noexcept {
    if (kind.tag == KindTag::Toggle && kind.labels.empty()) return TOGGLE_LABELS;
    return kind.labels;
}

float ParamSpec::clamp(float v) const noexcept {
    const float c = limit(v, min, max);
    return is_discrete() ? round_half_away(c) : c;
}

float ParamSpec::denormalize(float x) const noexcept {
    const float t = limit(x, 0.f, 1.f);
    // This linear value stands for Linear, Bipolar and a BipolarExp whose curve does not apply.
    float v = min + (max - min) * t;
    if (taper.tag == TaperTag::Exp) {
        const float m = taper.mid;
        if (proper_log_range(min, max, m)) {
            // Each half multiplies by a constant ratio. With min 1, mid 10 and max 1000, position
            // 0.25 gives about 3.16 and 0.75 gives 100.
            v = t <= 0.5f ? min * std::pow(m / min, 2.f * t) : m * std::pow(max / m, 2.f * t - 1.f);
        } else {
            // This curve starts at 0 and works without a positive min. With max 10 and mid 2, r is
            // 5 and k is 2/3, so position 0.5 gives 2/3 * (4 - 1) = 2 and position 1 gives 10.
            const float r = max / m;
            const float k = m / (r - 2.f);
            v = k * (std::pow(r - 1.f, 2.f * t) - 1.f);
        }
    } else if (taper.tag == TaperTag::BipolarExp && bipolar_exp_applies(max, taper.mid)) {
        const float m = taper.mid;
        const float r = max / m;
        const float k = m / (r - 2.f);
        // u is the distance from the centre, so both sides share one curve and differ only in
        // sign.
        const float u = std::fabs(2.f * t - 1.f);
        float h = k * (std::pow(r - 1.f, 2.f * u) - 1.f);
        // A tiny mid can make r infinite and k zero, and their product NaN; the end of the range
        // stands in for it.
        if (std::isnan(h) || h > max) h = max;
        v = t < 0.5f ? -h : h;
    }
    // Float error in pow can land just past an end of the range, and discrete kinds still need
    // rounding.
    return clamp(v);
}

float ParamSpec::normalize(float v) const noexcept {
    // A range of zero width would divide by zero below, so it maps to position 0.
    if (!(max - min > 0.f)) return 0.f;
    const float c = clamp(v);
    const float lin = limit((c - min) / (max - min), 0.f, 1.f);
    if (taper.tag == TaperTag::Exp) {
        const float m = taper.mid;
        if (proper_log_range(min, max, m)) {
            if (c <= m) return 0.5f * std::log(c / min) / std::log(m / min);
            return 0.5f * std::log(c / m) / std::log(max / m) + 0.5f;
        }
        const float r = max / m;
        const float k = m / (r - 2.f);
        // Solves the denormalize formula for t: with max 10 and mid 2, the value 2 gives log 4 /
        // (2 * log 4) = 0.5.
        return limit(std::log(c / k + 1.f) / (2.f * std::log(r - 1.f)), 0.f, 1.f);
    }
    if (taper.tag == TaperTag::BipolarExp && bipolar_exp_applies(max, taper.mid)) {
        const float m = taper.mid;
        const float r = max / m;
        const float k = m / (r - 2.f);
        const float u = limit(std::log(std::fabs(c) / k + 1.f) / (2.f * std::log(r - 1.f)), 0.f, 1.f);
        return c >= 0.f ? 0.5f + 0.5f * u : 0.5f - 0.5f * u;
    }
    return lin;
}

std::string ParamSpec::format(float v) const {
    float number = v;
    if (is_discrete()) {
        const auto labels = label_list();
        const float c = clamp(v);
        // Negative and NaN index as 0; the clamp keeps the value far inside u32 range.
        const uint32_t index = (std::isnan(c) || c < 0.f) ? 0u : static_cast<uint32_t>(c);
        // An index past the last label falls through to the numeric text.
        if (index < labels.size()) return std::string(labels[index]);
    }
    if (display) number = display->to_display(clamp(v));
    std::string out = format_fixed(number, decimals);
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

std::optional<float> ParamSpec::parse(std::string_view text) const {
    if (is_discrete()) {
        const std::string_view t = utf8::trim(text);
        const auto labels = label_list();
        // The first match wins when labels repeat. Text matching no label is tried as a number, so
        // "1" also works for a toggle.
        for (size_t i = 0; i < labels.size(); ++i)
            if (utf8::ascii_iequal(t, labels[i])) return static_cast<float>(i);
    }
    const std::string_view s = utf8::trim_start(text);
    size_t n = 0;
    // Stops at the first character that cannot belong to a number, so "12.5 ms" leaves "12.5" and
    // the unit is ignored. "1.2.3" is taken whole and then refused by read_decimal.
    while (n < s.size()) {
        const char c = s[n];
        if ((c >= '0' && c <= '9') || c == '.' || (n == 0 && (c == '-' || c == '+'))) {
            ++n;
        } else {
            break;
        }
    }
    const std::string_view prefix = s.substr(0, n);
    std::optional<float> number;
    {
        // A number too small for a float reads as zero (then limited to the range below); one
        // too large is infinite and, like other non-finite numbers, unreadable here.
        std::string_view digits = prefix;
        const bool negative = !digits.empty() && digits[0] == '-';
        // read_decimal takes unsigned text only, so the sign is removed here and put back on the
        // result.
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
        if (const auto f = read_decimal(digits, false); f && std::isfinite(*f)) number = negative ? -*f : *f;
    }
    if (!number) {
        // A display function may show a finite plain value as infinite, so "inf" is readable only
        // when there is one to convert it back.
        if (!display) return std::nullopt;
        const std::string_view rest = s.substr(n);
        if (rest.size() < 3 || !utf8::ascii_iequal(rest.substr(0, 3), "inf")) return std::nullopt;
        if (prefix.empty() || prefix == "+") {
            number = std::numeric_limits<float>::infinity();
        } else if (prefix == "-") {
            number = -std::numeric_limits<float>::infinity();
        } else {
            return std::nullopt;
        }
    }
    float v = *number;
    if (kind.tag == KindTag::Continuous && display) v = display->from_display(v);
    // Catches an infinity that was not converted to a finite value, which clamp would otherwise
    // turn into a range end.
    if (!std::isfinite(v)) return std::nullopt;
    return clamp(v);
}

}  // namespace tapestrel
