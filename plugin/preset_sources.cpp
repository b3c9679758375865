/*
 * Finds and opens presets from the factory bank or from files, and works out where a file lies in
 * the user folder. Both open functions parse the text into a Preset and then replace its name with
 * the one it is listed under. Failures come back as a Result whose message, once parsing has
 * begun, starts with the key or path concerned.
 */
#include "plugin/preset_sources.h"

#include <algorithm>

#include "presets/dir_store.h"
#include "presets/file_io.h"

namespace tapestrel {

std::string factory_key(const FactoryPreset& preset) {
    return std::string(preset.folder) + "/" + std::string(preset.name);
}

const FactoryPreset* find_factory(std::span<const FactoryPreset> bank, std::string_view key) {
    const auto found = std::find_if(bank.begin(), bank.end(), [&](const FactoryPreset& f) {
        // Compares in place, without building a key for each row. "Bass/Sub" has 8 characters, 4 +
        // 1 + 3, with the slash at index 4. The length test comes first: it keeps that index in
        // range and stops "Bass/x/Sub" from matching by its two ends.
        return key.size() == f.folder.size() + 1 + f.name.size() && key.starts_with(f.folder) &&
               key[f.folder.size()] == '/' && key.ends_with(f.name);
    });
    return found == bank.end() ? nullptr : &*found;
}

Result<Preset> open_factory(const FactoryPreset& preset) {
    Result<Preset> parsed = Preset::parse(preset.text);
    if (!parsed) return fail(factory_key(preset) + ": " + parsed.error());
    Preset p = std::move(parsed).value();
    p.name = std::string(preset.name);
    return p;
}

std::optional<std::filesystem::path> user_preset_root(const TapestrelPlugin& product) {
    const std::unique_ptr<PresetStore> store = product.preset_store();
    // The cast gives null for any other kind of store, or for none. The path is copied into the
    // result before the store is destroyed on return.
    if (const auto* dir = dynamic_cast<const DirStore*>(store.get())) return dir->root_path();
    return std::nullopt;
}

Result<Preset> open_preset_file(const std::filesystem::path& file, const AppVersion& app) {
    Result<std::string> text = read_text_file(file, MAX_PRESET_FILE_BYTES);
    if (!text) return fail(text.error());
    Result<Preset> parsed = Preset::parse(*text);
    if (!parsed) return fail(file.string() + ": " + parsed.error());
    Preset p = std::move(parsed).value();
    // The product and version come from the preset's own text, so this check can only follow the
    // parse.
    if (Status ok = app.accepts(p.product, p.version); !ok) return fail(file.string() + ": " + ok.error());
    p.name = file.stem().string();
    return p;
}

std::optional<Place> user_place(const std::filesystem::path& root, const std::filesystem::path& file) {
    std::error_code ec;
    // Both paths are resolved the same way, links and dots included, so that the comparison below
    // is between like forms. weakly_canonical also accepts a path whose last parts do not exist.
    const auto base = std::filesystem::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const auto full = std::filesystem::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
    const auto relative = full.lexically_relative(base);
    // A leading ".." means the file lies outside the root; an empty path means no relative path
    // exists, as between two drives.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    // Counts path components below the root: "a" gives 1 and means the root itself, "Bass/a" gives
    // 2 and yields the folder "Bass", and "A/B/c" gives 3 and has no place.
    const auto parts = std::distance(relative.begin(), relative.end());
    if (parts == 1) return Place::user(std::nullopt);
    if (parts == 2) return Place::user(relative.begin()->string());
    return std::nullopt;
}

}  // namespace tapestrel
