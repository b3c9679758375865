// One parameter's description: kind, plain range, default, taper, text conversion, host id.
//
// Values travel everywhere as 32-bit floats in the parameter's own units ("plain" values:
// seconds, semitones, a label index, 0/1). Positions 0..1 exist only in the editor's controls
// and the editing model. All operations are pure; normalize, denormalize and clamp are used on
// the audio thread and never allocate.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tapestrel {

enum class TaperTag : uint32_t { Linear = 0, Bipolar = 1, Exp = 2, BipolarExp = 3 };

/// Mapping between 0..1 positions and plain values. `mid` is used by Exp (plain value at 0.5)
/// and BipolarExp (magnitude at 0.75 and, negated, at 0.25).
struct Taper {
    TaperTag tag = TaperTag::Linear;
    float mid = 0.f;

    static constexpr Taper linear() noexcept { return {TaperTag::Linear, 0.f}; }
    static constexpr Taper bipolar() noexcept { return {TaperTag::Bipolar, 0.f}; }
    static constexpr Taper exp(float m) noexcept { return {TaperTag::Exp, m}; }
    static constexpr Taper bipolar_exp(float m) noexcept { return {TaperTag::BipolarExp, m}; }
};

enum class KindTag : uint32_t { Continuous = 0, Stepped = 1, Toggle = 2 };

/// Continuous, stepped (one label per integer step from 0) or toggle (optional pair of labels,
/// "Off"/"On" when absent).
struct ParamKind {
    KindTag tag = KindTag::Continuous;
    std::span<const std::string_view> labels{};  // empty for continuous and label-less toggles
};

/// Conversion between plain values and the numbers shown to the user.
struct Display {
    float (*to_display)(float) = nullptr;
    float (*from_display)(float) = nullptr;
};

inline constexpr uint32_t NO_ID = std::numeric_limits<uint32_t>::max();

inline constexpr std::string_view TOGGLE_LABELS[2] = {"Off", "On"};

struct ParamSpec {
    std::string_view name;
    float min = 0.f;
    float max = 1.f;
    float default_value = 0.f;
    Taper taper{};
    ParamKind kind{};
    std::string_view unit;
    uint8_t decimals = 0;
    std::optional<Display> display{};
    uint32_t id = NO_ID;
    bool automatable = true;

    // ---- builders (constexpr: a rule broken in a static table stops compilation) ----

    /// A continuous parameter over [min, max] with a linear taper.
    static constexpr ParamSpec continuous(std::string_view n, float lo, float hi, float def) {
        ParamSpec p;
        p.name = n;
        p.min = lo;
        p.max = hi;
        p.default_value = def;
        if (!(lo <= hi)) throw std::logic_error("min must not exceed max");
        return p;
    }
    /// A stepped parameter with one label per step; range 0 .. labels-1.
    static constexpr ParamSpec stepped(std::string_view n, std::span<const std::string_view> labels,
                                       uint32_t default_position) {
        if (labels.empty()) throw std::logic_error("a stepped param needs at least one label");
        if (default_position >= labels.size()) throw std::logic_error("default position out of range");
        ParamSpec p;
        p.name = n;
        p.min = 0.f;
        p.max = static_cast<float>(labels.size() - 1);
        p.default_value = static_cast<float>(default_position);
        p.kind = ParamKind{KindTag::Stepped, labels};
        return p;
    }
    /// A 0/1 toggle.
    static constexpr ParamSpec toggle(std::string_view n, bool def) {
        ParamSpec p;
        p.name = n;
        p.min = 0.f;
        p.max = 1.f;
        p.default_value = def ? 1.f : 0.f;
        p.kind = ParamKind{KindTag::Toggle, {}};
        return p;
    }
    /// Labels for a toggle (exactly two: off, on).
    constexpr ParamSpec with_labels(std::span<const std::string_view> l) const {
        if (kind.tag != KindTag::Toggle)
            throw std::logic_error("labels() is for toggles; stepped params take labels in `stepped`");
        if (l.size() != 2) throw std::logic_error("a toggle takes two labels");
        ParamSpec p = *this;
        p.kind.labels = l;
        return p;
    }
    constexpr ParamSpec with_taper(Taper t) const {
        // Outside a proper logarithmic range the Exp curve divides by (max/mid - 2).
        const bool proper_log = max > t.mid && min > 0.f && t.mid > min;
        if (t.tag == TaperTag::Exp && !proper_log && (t.mid == 0.f || max == 2.f * t.mid))
            throw std::logic_error("this Exp taper would divide by zero");
        ParamSpec p = *this;
        p.taper = t;
        return p;
    }
    constexpr ParamSpec with_unit(std::string_view u, uint8_t d) const {
        ParamSpec p = *this;
        p.unit = u;
        p.decimals = d;
        return p;
    }
    constexpr ParamSpec with_decimals(uint8_t d) const {
        ParamSpec p = *this;
        p.decimals = d;
        return p;
    }
    constexpr ParamSpec with_display(float (*to)(float), float (*from)(float)) const {
        ParamSpec p = *this;
        p.display = Display{to, from};
        return p;
    }
    constexpr ParamSpec with_id(uint32_t i) const {
        ParamSpec p = *this;
        p.id = i;
        return p;
    }
    constexpr ParamSpec hidden() const {
        ParamSpec p = *this;
        p.automatable = false;
        return p;
    }

    // ---- the five operations ----

    constexpr bool is_discrete() const noexcept { return kind.tag != KindTag::Continuous; }
    /// Labels of a discrete parameter ("Off"/"On" for a toggle without its own labels).
    std::span<const std::string_view> label_list() const noexcept;

    /// v limited to [min, max], rounded (halves away from zero) when discrete. NaN stays NaN.
    float clamp(float v) const noexcept;
    /// Plain value to position in [0, 1].
    float normalize(float v) const noexcept;
    /// Position to plain value in [min, max].
    float denormalize(float x) const noexcept;
    /// Display text of a plain value: a label, or number + " " + unit.
    std::string format(float v) const;
    /// Plain value from text typed by the user or sent by the host; nullopt when unreadable.
    std::optional<float> parse(std::string_view text) const;
};

/// Round to nearest integer, halves away from zero, in float (NaN stays NaN).
float round_half_away(float v) noexcept;

/// The text of `v` in fixed notation with `decimals` digits, rounded from the exact float value
/// (ties to even); "inf", "-inf", "NaN".
std::string format_fixed(float v, int decimals);

}  // namespace tapestrel
