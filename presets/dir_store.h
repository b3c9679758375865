// The user's presets on disk: one text file per preset ("<Name>.preset"), one sub-directory
// per folder, under <data dir>/<product>/presets where the data dir is $XDG_DATA_HOME (when
// absolute) or $HOME/.local/share (when absolute).
//
// Nothing is cached: every operation goes to the file system, so other programs and other
// instances sharing the folder are seen at the next `tree`/`read`. Writes replace a preset
// whole (unique temporary file + rename); batches of new presets are flushed together and
// never replace anything; moves never replace another preset; no operation
// follows a name or link out of the preset folder. [main thread]
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "presets/store.h"

namespace tapestrel {

inline constexpr std::string_view PRESET_EXTENSION = "preset";

class DirStore final : public PresetStore {
public:
    /// A store rooted at `root` (created lazily by the first operation that needs it).
    explicit DirStore(std::filesystem::path root) : root_(std::move(root)) {}

    /// The store for a product under the user's data directory; nothing when neither
    /// XDG_DATA_HOME nor HOME is an absolute path. The vendor plays no part on this platform.
    static std::optional<DirStore> default_for(std::string_view vendor, std::string_view product);

    const std::filesystem::path& root_path() const noexcept { return root_; }

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, std::string_view text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(std::string_view name) override;
    Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    /// Removes the folder with its presets (and stale temporary files of ours); when it holds
    /// anything else, removes nothing and says so.
    Status remove_folder(std::string_view name) override;
    Status rename(const PresetPath& path, std::string_view new_name) override;
    Status move_to(const PresetPath& path, const std::optional<std::string>& folder) override;
    /// New presets flushed to disk together at `commit` (one sync for the batch instead of one
    /// per file), each put in place whole and never over an existing file.
    std::unique_ptr<StoreBatch> batch() override;

private:
    class Batch;

    Result<std::filesystem::path> root() const;
    Status ensure_within(const std::filesystem::path& path) const;
    Result<std::filesystem::path> existing_folder(std::string_view name) const;
    std::filesystem::path dir_of(const PresetPath& path) const;
    std::filesystem::path file(const PresetPath& path) const;
    Status relocate(const PresetPath& from, const PresetPath& to);

    std::filesystem::path root_;
};

}  // namespace tapestrel
