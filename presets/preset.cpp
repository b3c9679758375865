/*
 * Converts presets between text, the Preset record and one float per parameter, and decides
 * whether a preset fits the running program. Parsing checks syntax only: unknown ids, repeated ids
 * and out-of-range values stay in the record, and values_for settles them against the parameter
 * table. to_text writes what parse can read back, which check_factory tests for each bank entry
 * that parses. AppVersion::accepts works on the product and version fields alone and is not called
 * by parse, so callers have to apply it themselves.
 */
#include "presets/preset.h"

#include <cmath>

#include "model/utf8.h"
#include "presets/text.h"

namespace tapestrel {

namespace {

std::string line_prefix(size_t line) { return "line " + std::to_string(line) + ": "; }

// Returns the first match, or null for an id the table doesn't hold. The pointer refers into the
// caller's table.
const ParamSpec* find_spec(std::span<const ParamSpec> specs, uint32_t id) noexcept {
    for (const ParamSpec& s : specs)
        if (s.id == id) return &s;
    return nullptr;
}

// The value a loaded preset gives a parameter: limited to the range, whole for discrete kinds.
float load_value(const ParamSpec& spec, float v) noexcept {
    // Limits before rounding: in a stepped range of 0 to 3, 7.6 becomes 3 and 1.5 becomes 2.
    // Infinities end at a bound, but NaN fails both comparisons and passes through, so callers
    // have to deal with it.
    v = v < spec.min ? spec.min : (v > spec.max ? spec.max : v);
    if (spec.is_discrete()) v = round_half_away(v);
    return v;
}

// Leaves the line out for an absent field and also for one that folds to nothing, so a field read
// as empty text comes back absent after a round trip.
void write_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string folded = one_line(*value);
    if (folded.empty()) return;
    out.append(key).append(" = ").append(folded).push_back('\n');
}

}  // namespace

// A repeated text field keeps its last value, whereas parameter lines pile up in file order and
// values_for later takes the first. A missing `format` line is accepted, a missing `name` line is
// not.
Result<Preset> Preset::parse(std::string_view input) {
    Preset p;
    bool have_name = false;
    const auto lines = text::split_lines(input);
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t line_no = n + 1;
        const std::string_view line = lines[n];
        // Cutting at "#" first turns the header line into blank content and strips the parameter
        // names that to_text appends.
        const std::string_view content = utf8::trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return fail(line_prefix(line_no) + "expected `key = value`, found \"" + std::string(content) + "\"");
        const std::string_view key = utf8::trim(content.substr(0, eq));
        const std::string_view value = utf8::trim(content.substr(eq + 1));

        if (key == "format") {
            const auto f = text::parse_u32(value);
            if (!f || *f != PRESET_FORMAT)
                return fail(line_prefix(line_no) + "preset format \"" + std::string(value) +
                            "\" is not supported (this build reads format " + std::to_string(PRESET_FORMAT) + ")");
            continue;
        }
        std::optional<std::string>* field = nullptr;
        if (key == "product") field = &p.product;
        else if (key == "version") field = &p.version;
        else if (key == "category") field = &p.category;
        else if (key == "author") field = &p.author;
        else if (key == "comment") field = &p.comment;
        if (field != nullptr || key == "name") {
            // Text fields keep a "#": their value is the whole line after the first "=".
            const std::string whole(utf8::trim(line.substr(line.find('=') + 1)));
            if (field != nullptr) {
                *field = whole;
            } else {
                p.name = whole;
                have_name = true;
            }
            continue;
        }
        if (key.size() >= 2 && key[0] == 'p') {
            // A key whose rest is no number, such as "pan", falls through to the unknown key
            // error.
            if (const auto id = text::parse_u32(key.substr(1))) {
                const auto v = text::parse_float(value);
                if (!v) return fail(line_prefix(line_no) + "\"" + std::string(value) + "\" is not a number");
                p.values.emplace_back(*id, *v);
                continue;
            }
        }
        return fail(line_prefix(line_no) + "unknown key \"" + std::string(key) +
                    "\" (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or "
                    "`p<id>`)");
    }
    // The line has to be present, but its value may be empty.
    if (!have_name) return fail("no `name = ...` line");
    return p;
}

std::string Preset::to_text(std::span<const ParamSpec> specs) const {
    std::string out;
    out.append(PRESET_HEADER).push_back('\n');
    out.append("format = ").append(std::to_string(PRESET_FORMAT)).push_back('\n');
    write_field(out, "product", product);
    write_field(out, "version", version);
    // Written even when the name is empty, unlike the optional fields, because parse fails without
    // this line.
    out.append("name = ").append(one_line(name)).push_back('\n');
    write_field(out, "category", category);
    write_field(out, "author", author);
    write_field(out, "comment", comment);
    // Values go out as stored, neither limited nor sorted, so unknown and repeated ids survive. An
    // unknown id just gets no comment.
    for (const auto& [id, v] : values) {
        out.append("p").append(std::to_string(id)).append(" = ").append(text::format_float(v));
        if (const ParamSpec* spec = find_spec(specs, id)) {
            out.append("  # ").append(spec->name);
            if (spec->is_discrete()) out.append(": ").append(spec->format(v));
        }
        out.push_back('\n');
    }
    return out;
}

// The result has one entry per spec in table order, whatever the preset holds; ids missing from
// the table are ignored.
std::vector<float> Preset::values_for(std::span<const ParamSpec> specs) const {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& spec : specs) {
        float v = spec.default_value;
        for (const auto& [id, given] : values) {
            if (id != spec.id) continue;
            if (!std::isnan(given)) v = load_value(spec, given);
            // The first entry for the id settles it even when it is NaN: with p5 given as NaN and
            // then as 0.3, the result is the default, not 0.3.
            break;
        }
        out.push_back(v);
    }
    return out;
}

Preset Preset::capture(std::string name, std::span<const ParamSpec> specs, std::span<const float> current) {
    Preset p;
    p.name = std::move(name);
    p.values.reserve(specs.size());
    // Values are matched to specs by position, so `current` must be in table order. Where it is
    // too short the default stands in, and extra values are ignored.
    for (size_t i = 0; i < specs.size(); ++i)
        p.values.emplace_back(specs[i].id, i < current.size() ? current[i] : specs[i].default_value);
    return p;
}

std::string one_line(std::string_view s) {
    std::string out;
    size_t start = 0;
    // The bound includes s.size() so that the last piece, possibly empty, is handled before start
    // moves past the end. In "A\r\n B" the empty piece between CR and LF is dropped, giving "A B".
    while (start <= s.size()) {
        size_t end = s.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view piece = utf8::trim(s.substr(start, end - start));
        if (!piece.empty()) {
            if (!out.empty()) out.push_back(' ');
            out.append(piece);
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::pair<uint64_t, uint64_t>> major_minor(std::string_view version) {
    std::string_view s = utf8::trim(version);
    uint64_t parts[3] = {};
    for (int k = 0; k < 3; ++k) {
        // For "0.1.7-beta" the pieces are 0, 1 and 7, and the rest is never looked at. "1.2" has
        // no separator after its second piece and is refused. The third piece must be a number
        // although it isn't returned.
        const size_t sep = s.find_first_of(".-+");
        if (sep == std::string_view::npos && k < 2) return std::nullopt;  // fewer than three pieces
        const auto n = text::parse_u64(s.substr(0, sep));
        if (!n) return std::nullopt;
        parts[k] = *n;
        s = sep == std::string_view::npos ? std::string_view{} : s.substr(sep + 1);
    }
    return std::pair{parts[0], parts[1]};
}

Status AppVersion::accepts(const std::optional<std::string>& preset_product,
                           const std::optional<std::string>& preset_version) const {
    // A preset that names no product is not refused for it; only its version counts.
    if (preset_product) {
        const std::string_view p = utf8::trim(*preset_product);
        if (!text::ascii_iequal(p, product))
            return fail("it is a " + std::string(p) + " preset, not " + std::string(product));
    }
    const std::string v(preset_version ? utf8::trim(*preset_version) : PRESET_DEFAULT_VERSION);
    const auto theirs = major_minor(v);
    if (!theirs) return fail("its version \u201c" + v + "\u201d isn't major.minor.patch");
    const auto ours = major_minor(version);
    // The patch number plays no part: under 0.1.7 a preset from 0.1.0 is accepted and one from
    // 0.2.0 is not. If the program's own version can't be split, no preset matches.
    if (ours && *ours == *theirs) return success();
    const auto [major, minor] = ours.value_or(std::pair<uint64_t, uint64_t>{0, 0});
    return fail("it was made by " + std::string(product) + " " + v + "; this is " + std::string(version) +
                ", which reads " + std::to_string(major) + "." + std::to_string(minor) + ".x");
}

std::vector<std::string> check_factory(std::span<const FactoryPreset> bank, std::span<const ParamSpec> specs) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < bank.size(); ++i) {
        const FactoryPreset& entry = bank[i];
        const std::string label =
            "factory preset " + std::string(entry.folder) + "/" + std::string(entry.name);
        // Looks only at earlier entries, so a clash is reported once, at the later preset. Folders
        // don't matter: the same name in two folders is still a clash.
        for (size_t j = 0; j < i; ++j) {
            if (text::ascii_iequal(bank[j].name, entry.name)) {
                problems.push_back(label + ": another preset has this name");
                break;
            }
        }
        const auto parsed = Preset::parse(entry.text);
        if (!parsed) {
            problems.push_back(label + ": " + parsed.error());
            // The checks below need the parsed record, so a preset that fails to parse gets only
            // this message.
            continue;
        }
        const Preset& p = parsed.value();
        if (p.name != entry.name)
            problems.push_back(label + ": its `name` is \"" + p.name + "\"; make it the file's name");
        // A missing category is accepted; one that is given must equal the folder exactly.
        if (p.category && *p.category != entry.folder)
            problems.push_back(label + ": its `category` is \"" + *p.category + "\" but it is in the \"" +
                               std::string(entry.folder) + "\" folder");
        for (const auto& [id, v] : p.values) {
            const ParamSpec* spec = find_spec(specs, id);
            if (spec == nullptr) {
                problems.push_back(label + ": p" + std::to_string(id) + " is not a param id");
                continue;
            }
            // Compares the value with what loading would make of it, so a fraction on a stepped
            // parameter is reported as well. Written as a negated equality so that NaN, which
            // equals nothing, is caught too.
            if (!(load_value(*spec, v) == v))
                problems.push_back(label + ": p" + std::to_string(id) + " (" + std::string(spec->name) +
                                   ") = " + text::format_float(v) + " is outside " + text::format_float(spec->min) +
                                   "..=" + text::format_float(spec->max));
        }
        const auto again = Preset::parse(p.to_text(specs));
        bool same = again.ok();
        if (same) {
            const Preset& q = again.value();
            same = q.product == p.product && q.version == p.version && q.name == p.name &&
                   q.category == p.category && q.author == p.author && q.comment == p.comment &&
                   q.values.size() == p.values.size();
            // Floats are compared exactly and in order, so the written digits must read back as
            // the very same number. The sizes were compared first, which keeps the index within
            // both lists.
            for (size_t k = 0; same && k < p.values.size(); ++k)
                same = q.values[k].first == p.values[k].first && q.values[k].second == p.values[k].second;
        }
        if (!same) problems.push_back(label + ": does not survive a round trip through text");
    }
    return problems;
}

}  // namespace tapestrel
