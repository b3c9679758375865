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

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
/// of presets written. A listed preset that cannot be read is left out of the text; the display
/// texts of their paths go to `left_out` when it is given.
std::pair<std::string, size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& app,
                                              std::vector<std::string>* left_out = nullptr);
/// Writes each preset of the library into the store, never over an existing one (clashes get
/// "Name 2", "Name 3", ...); each item fails on its own. All at once: `LibraryImporter` run to its
/// end.
LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app);

/// The folders of a store as an import sees them, found by the Unicode lower-case form of their
/// names: each with its stored name and the lower-case forms of its presets' names.
class FolderIndex {
public:
    struct Entry {
        std::optional<std::string> name;
        std::unordered_set<std::string> lower_names;
        std::unordered_map<std::string, unsigned> next_number;  // per lower-case name: where "Name N" resumes
    };

    /// The store's folders as `tree` lists them, with a root even when the listing has none.
    static FolderIndex of(const PresetStore& store);
    /// The entry of `folder` (absent: the root), matching names without regard to Unicode case;
    /// a folder not yet there is checked (`valid_folder_name`) and added to the store through
    /// `batch` and to the index.
    Result<size_t> find_or_add(StoreBatch& batch, const std::optional<std::string>& folder);
    Entry& operator[](size_t i) { return entries_[i]; }
    size_t size() const noexcept { return entries_.size(); }

private:
    size_t add_entry(Entry entry);

    std::vector<Entry> entries_;
    std::optional<size_t> root_;
    std::unordered_map<std::string, size_t> by_lower_name_;
};

/// How much one step of an import may do: at most `max_items` items, and no new item once
/// `max_time` has passed since the step began (at least one item is always done).
struct ImportBudget {
    size_t max_items = std::numeric_limits<size_t>::max();
    std::chrono::steady_clock::duration max_time = std::chrono::steady_clock::duration::max();
};

/// A library import done in steps, so that a large library neither stalls its caller nor takes
/// one flush per preset: each step takes the next items (the declared folders, then the presets,
/// in file order) within its budget and writes them in one store batch (`PresetStore::batch`).
/// Time and work grow with the library's size: folders and names are found by hashed look-up.
/// The store is listed once, at the first step; every step must be given the same store, and
/// another may change it between steps (a preset that took a chosen name meanwhile makes the
/// import choose the next free one; a folder made meanwhile is taken, one removed meanwhile is
/// made again).
class LibraryImporter {
public:
    LibraryImporter(Library library, std::optional<AppVersion> app);

    /// Does the next items; true while some remain.
    bool step(PresetStore& store, const ImportBudget& budget = {});
    bool done() const noexcept {
        return next_folder_ == library_.folders.size() && next_preset_ == library_.presets.size() && retry_.empty();
    }
    /// Items finished (imported or skipped) and items in all: the library's folders and presets.
    size_t items_done() const noexcept { return items_done_; }
    size_t items_total() const noexcept { return library_.folders.size() + library_.presets.size(); }
    /// What the import did so far.
    const LibraryImport& result() const noexcept { return result_; }

private:
    /// A preset waiting for its write: where it goes, and under which of its names.
    struct Pending {
        size_t item;  // index into the library's presets
        size_t folder;
        std::string wanted, chosen;
        unsigned clashes = 0;
    };
    /// Checks one preset and chooses its name; nothing when it was skipped.
    std::optional<Pending> prepare(size_t item, StoreBatch& batch);
    /// The first free of "Name", "Name 2", "Name 3", ... in the folder (shortened to fit the name
    /// limit), taken at once.
    std::string choose_name(FolderIndex::Entry& folder, const std::string& wanted);
    void skip(size_t item, const std::string& why);

    Library library_;
    std::optional<AppVersion> app_;
    std::optional<FolderIndex> index_;
    size_t next_folder_ = 0, next_preset_ = 0, items_done_ = 0;
    std::vector<Pending> retry_;  // presets whose chosen name was taken before they were written
    LibraryImport result_;
};

}  // namespace tapestrel
