// Where the host's preset browser finds a product's presets and how they open: the compiled-in
// factory bank (keys "Folder/Name") and preset files, above all those of the user preset folder.
// The preset-discovery factory and "clap.preset-load" share these, so every preset the indexer
// lists opens the same way when the host loads it. [any thread; no shared state]
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/place.h"
#include "plugin/tapestrel_plugin.h"
#include "presets/preset.h"
#include "presets/result.h"

namespace tapestrel {

/// "Folder/Name", the load key of a factory preset.
std::string factory_key(const FactoryPreset& preset);
/// The factory preset of a load key, or null.
const FactoryPreset* find_factory(std::span<const FactoryPreset> bank, std::string_view key);
/// The factory preset parsed and named as the editor names it.
Result<Preset> open_factory(const FactoryPreset& preset);

/// The folder of the product's user preset store, when it keeps its presets in one.
std::optional<std::filesystem::path> user_preset_root(const TapestrelPlugin& product);

/// A preset file read as the directory store reads it (a regular file of at most
/// MAX_PRESET_FILE_BYTES of UTF-8 text), parsed, checked against the product and version, and
/// named after the file as the editor lists it.
Result<Preset> open_preset_file(const std::filesystem::path& file, const AppVersion& app);

/// Where a preset file lies in the user folder: its folder (absent for the root); nothing when
/// the file is not directly in the root or one of its folders.
std::optional<Place> user_place(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace tapestrel
