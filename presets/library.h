// Preset libraries: one text file carrying many user presets with their folders, for
// exporting and importing a whole collection.
//
//     # tapestrel preset library
//     library = 1
//     product = Poly-Bramlet
//     version = 0.1.7
//
//     [Warm Pad]            a preset in the root; its preset text follows
//     [Bass/Deep Sub]       a preset in folder Bass
//     [Drafts/]             an empty folder
//
// Each preset section carries a preset text unchanged. [main thread]
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "presets/preset.h"
#include "presets/result.h"
#include "presets/store.h"

namespace tapestrel {

inline constexpr std::string_view LIBRARY_HEADER = "# tapestrel preset library";
inline constexpr uint32_t LIBRARY_FORMAT = 1;

struct Library {
    std::vector<std::string> folders;                         // declared empty, file order
    std::vector<std::pair<PresetPath, std::string>> presets;  // file order
    std::optional<std::string> product;
    std::optional<std::string> version;
};

/// What an import did.
struct LibraryImport {
    std::vector<std::string> skipped;  // one message per item that failed, in order met
    size_t imported = 0;
    size_t renamed = 0;  // imported under a name other than their own

    /// "Imported 10 presets (2 renamed, 1 skipped: {first reason})".
    std::string summary() const;
};

/// True when the first non-blank line is the library header.
bool is_library(std::string_view text);
Result<Library> parse_library(std::string_view text);
/// The library's origin against the app: `AppVersion::accepts` of its product and version.
Status check_library(const Library& library, const AppVersion& app);
/// Every preset of the store (folders in tree order, empty folders declared) and the number
/// of presets written.
std::pair<std::string, size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& app);
/// Writes each preset of the library into the store, never over an existing one (clashes get
/// "Name 2", "Name 3", ...); each item fails on its own.
LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app);

/// One folder of an import's index: its stored name and the lower-case forms of its presets.
struct FolderIndexEntry {
    std::optional<std::string> name;
    std::set<std::string> lower_names;
    std::map<std::string, unsigned> next_number;  // per lower-case name: where "Name N" search resumes
};
/// The entry for `folder` (absent: root) in the index, matching names without regard to
/// Unicode case; a folder not yet there is added to the store and the index.
Result<size_t> folder_index(PresetStore& store, std::vector<FolderIndexEntry>& index,
                            const std::optional<std::string>& folder);

}  // namespace tapestrel
