// Presets as text: the `Preset` record, its line-oriented reader and writer, how a preset
// becomes one value per parameter, the import check against the running product's version,
// and the consistency check of a compiled-in factory bank.
//
// Format (UTF-8, one `key = value` per line, "#" starts a comment):
//     # tapestrel preset
//     format = 1
//     name = Eerie Muffin
//     category = Bass
//     p1 = 1  # Scale: 16'
// Parameters are named by id ("p" + id). Everything here is pure; [any thread], used on the
// main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/param_spec.h"
#include "presets/result.h"

namespace tapestrel {

inline constexpr uint32_t PRESET_FORMAT = 1;
inline constexpr std::string_view PRESET_HEADER = "# tapestrel preset";
/// The version of a preset without a `version` line.
inline constexpr std::string_view PRESET_DEFAULT_VERSION = "0.1.0";

struct Preset {
    std::string name;
    /// (parameter id, value) in the order read or captured; may hold unknown or repeated ids.
    std::vector<std::pair<uint32_t, float>> values;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    /// Reads a preset text; stops at the first problem with a message naming its line.
    static Result<Preset> parse(std::string_view text);
    /// The preset's text: header, format, fields, then one line per value with a comment
    /// naming the parameter (and its label for stepped and toggle parameters).
    std::string to_text(std::span<const ParamSpec> specs) const;
    /// One value per parameter, in table order: the first value given for its id, limited to
    /// its range (and rounded for stepped and toggles), else the default. A value that reads as
    /// NaN counts as not given.
    std::vector<float> values_for(std::span<const ParamSpec> specs) const;
    /// The current sound as a preset: (id, value) for every spec in table order.
    static Preset capture(std::string name, std::span<const ParamSpec> specs, std::span<const float> current);

    friend bool operator==(const Preset&, const Preset&) = default;
};

/// A preset compiled into the program. Texts live for the whole program.
struct FactoryPreset {
    std::string_view folder;  // also its category
    std::string_view name;
    std::string_view text;
};

/// The running program's identity, used to check imported presets.
struct AppVersion {
    std::string_view product;
    std::string_view version;

    /// Success when a preset of `preset_product` (if given) and `preset_version` (absent:
    /// 0.1.0) belongs to this product (letter case aside) with the same major.minor version.
    Status accepts(const std::optional<std::string>& preset_product,
                   const std::optional<std::string>& preset_version) const;
};

/// The text folded onto one line: pieces between CR/LF trimmed, empty ones dropped, joined by
/// single spaces.
std::string one_line(std::string_view text);

/// (major, minor) of a "major.minor.patch[...]" version text; the first three pieces (split at
/// ".", "-", "+") must be unsigned numbers.
std::optional<std::pair<uint64_t, uint64_t>> major_minor(std::string_view version);

/// Problems of a factory bank (names, categories, ranges, round trip), in bank order; empty
/// when the bank is sound.
std::vector<std::string> check_factory(std::span<const FactoryPreset> bank, std::span<const ParamSpec> specs);

}  // namespace tapestrel
