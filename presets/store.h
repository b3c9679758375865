// Where user presets live: the abstract `PresetStore` (flat folders of named preset texts),
// preset and folder name rules, name order, the generic operations every store gets for free,
// the in-memory store and the shared handle the editor and its browsers use together.
// Also the platform's import/export service interface `PresetIo` and its events.
//
// Everything here is [main thread] only. Messages are shown to the user as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "presets/result.h"

namespace tapestrel {

/// The name shown for the root folder; no folder may take it.
inline constexpr std::string_view ROOT_FOLDER_NAME = "Uncategorised";

/// The longest preset or folder name, in bytes of UTF-8 (so 226 letters of ASCII, fewer of other
/// scripts). File systems hold names of at most 255 bytes, and the directory store's hidden
/// temporary file adds 29 bytes around a preset's name (".{name}.preset.{16 hex digits}.tmp");
/// every store keeps to it, so that any name one store takes every other can save too.
inline constexpr size_t MAX_NAME_BYTES = 226;
/// The largest preset text any store keeps (1 MiB; a preset of every parameter is a few KiB).
/// Stores refuse larger texts, and library imports skip them.
inline constexpr size_t MAX_PRESET_BYTES = size_t{1} << 20;

/// Where a user preset lives: a folder (absent: the root) and a name.
struct PresetPath {
    std::optional<std::string> folder;
    std::string name;

    static PresetPath root(std::string name) { return PresetPath{std::nullopt, std::move(name)}; }
    static PresetPath make(std::optional<std::string> folder, std::string name) {
        return PresetPath{std::move(folder), std::move(name)};
    }
    /// "name" in the root, "folder/name" otherwise.
    std::string display() const { return folder ? *folder + "/" + name : name; }

    friend bool operator==(const PresetPath&, const PresetPath&) = default;
};

/// One entry of a store listing: the folder (absent: the root) and its preset names in name
/// order.
struct Folder {
    std::optional<std::string> name;
    std::vector<std::string> presets;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// ---- names ----

/// The trimmed name, or why it can't name a preset (empty; "/", "\", ":", control characters,
/// a leading "."; bytes that are not UTF-8; longer than `MAX_NAME_BYTES`).
Result<std::string> valid_name(std::string_view name);
/// As `valid_name` (the messages say "folder"), and not the root's name in any ASCII case.
Result<std::string> valid_folder_name(std::string_view name);
/// The path with folder and name checked and trimmed.
Result<PresetPath> valid_path(const PresetPath& path);

/// Success for a text a store may keep as a preset; "the preset is larger than 1 MiB" for one
/// over `MAX_PRESET_BYTES`.
Status valid_preset_size(std::string_view text);

/// Name order: Unicode lower-case forms byte by byte, then the texts as they are.
bool name_less(std::string_view a, std::string_view b);
/// Stable sort in name order.
void sort_names(std::vector<std::string>& names);

// ---- the store interface ----

/// New presets and folders written together (a library import): the batch may put its presets
/// in place only at `commit`, and makes them durable there all at once instead of one by one.
/// An added preset never replaces one that is there by then. While a batch lives, nothing else
/// may use its store; one that is dropped uncommitted leaves nothing of its presets behind.
class StoreBatch {
public:
    virtual ~StoreBatch() = default;
    /// As the store's `add_folder`, except that a folder of that name there already (made
    /// meanwhile by another) is taken as it is.
    virtual Status add_folder(std::string_view name) = 0;
    /// A new preset at the checked path, its folder created when missing. Fails at once for a bad
    /// path, a text over `MAX_PRESET_BYTES` or a file error; a clash may show only at `commit`.
    virtual Status add(const PresetPath& path, std::string_view text) = 0;
    /// Puts the added presets in place: one result per successful `add`, in order; a preset
    /// that another took the path of meanwhile gives "a preset called \"{}\" already exists".
    virtual std::vector<Status> commit() = 0;
};

class PresetStore {
public:
    virtual ~PresetStore() = default;

    /// The root first, then the named folders in name order.
    virtual std::vector<Folder> tree() const = 0;
    /// The preset's text; nothing when there is no such preset or it cannot be read.
    virtual std::optional<std::string> read(const PresetPath& path) const = 0;
    /// Stores the text under the checked path, replacing a preset of the same name.
    virtual Status write(const PresetPath& path, std::string_view text) = 0;
    virtual Status remove(const PresetPath& path) = 0;
    virtual Status add_folder(std::string_view name) = 0;
    virtual Status rename_folder(std::string_view old_name, std::string_view new_name) = 0;
    virtual Status remove_folder(std::string_view name) = 0;

    /// Why the store cannot be used at all, if so.
    virtual std::optional<std::string> problem() const { return std::nullopt; }
    virtual bool exists(const PresetPath& path) const { return read(path).has_value(); }
    /// Same folder, new (checked) name; never replaces another preset.
    virtual Status rename(const PresetPath& path, std::string_view new_name);
    /// Same name, another folder (absent: the root); never replaces another preset.
    virtual Status move_to(const PresetPath& path, const std::optional<std::string>& folder);
    /// Adds "New Folder" (or "New Folder 2", 3, ... whichever is free) and gives its name.
    virtual Result<std::string> create_folder();
    /// A batch of new presets; by default each is written at `commit` when its path is free.
    virtual std::unique_ptr<StoreBatch> batch();
};

/// Moves a preset by write-then-remove. Refuses to replace an existing preset at `to`.
Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to);

// ---- the in-memory store ----

/// Presets kept in memory (used when there is no preset folder). Starts with an empty root.
class MemoryStore final : public PresetStore {
public:
    MemoryStore();

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status remove_folder(std::string_view name) override;

private:
    std::map<std::optional<std::string>, std::map<std::string, std::string>> folders_;
};

// ---- the shared handle ----

/// A reference-counted handle to one store; copies share it. A changing operation must not be
/// called from inside another operation on the same store: that ends the program.
class SharedStore final : public PresetStore {
public:
    explicit SharedStore(std::unique_ptr<PresetStore> store);

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    Status remove_folder(std::string_view name) override;
    std::optional<std::string> problem() const override;
    bool exists(const PresetPath& path) const override;
    Status rename(const PresetPath& path, std::string_view new_name) override;
    Status move_to(const PresetPath& path, const std::optional<std::string>& folder) override;
    Result<std::string> create_folder() override;
    /// The held store's batch; the store counts as being changed for as long as the batch lives.
    std::unique_ptr<StoreBatch> batch() override;

    /// How many handles share the store.
    long use_count() const noexcept { return cell_.use_count(); }

private:
    struct Cell {
        std::unique_ptr<PresetStore> store;
        int readers = 0;
        bool writing = false;
    };
    class ReadBorrow;
    class WriteBorrow;
    class BorrowedBatch;
    std::shared_ptr<Cell> cell_;
};

// ---- import and export service ----

namespace io_event {
struct Imported {
    std::string text;  // the whole text of the chosen file
    friend bool operator==(const Imported&, const Imported&) = default;
};
struct Exported {
    std::string file_name;  // last path component of the written file
    friend bool operator==(const Exported&, const Exported&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace io_event
using IoEvent = std::variant<io_event::Imported, io_event::Exported, io_event::Failed>;

/// The platform's file dialogs, sharing and drops for presets. Actions report later through
/// events that the editor polls with `take_event`.
class PresetIo {
public:
    virtual ~PresetIo() = default;
    /// Saves `text` through a save dialog; a name ending in ".presetbank" exports a library.
    virtual void export_file(std::string_view suggested_name, std::string_view text) = 0;
    /// Lets the user choose a preset or library file to import.
    virtual void import_file() = 0;
    /// A drop that carries identifiers instead of file paths; true if the platform took it.
    virtual bool import_dropped(std::span<const uint32_t> ids) {
        (void)ids;
        return false;
    }
    virtual bool can_share() const { return false; }
    /// Shares a preset text; a message when it could not.
    virtual std::optional<std::string> share(std::string_view text) {
        (void)text;
        return std::string("sharing isn't available here");
    }
    /// The oldest event not yet taken.
    virtual std::optional<IoEvent> take_event() = 0;
};

/// "Couldn't import: {}" / "Couldn't export: {}".
std::string import_failed(std::string_view error);
std::string export_failed(std::string_view error);
/// True for names ending (in any case) in ".preset" or ".presetbank".
bool is_import_file(std::string_view file_name);

}  // namespace tapestrel
