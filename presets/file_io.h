// Whole-file reads and atomic replacement for preset files. [main thread]
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "presets/result.h"
#include "presets/store.h"

namespace tapestrel {

/// Largest preset file read (the stores' preset limit, 1 MiB) and largest library file (16 MiB).
inline constexpr size_t MAX_PRESET_FILE_BYTES = MAX_PRESET_BYTES;
inline constexpr size_t MAX_LIBRARY_FILE_BYTES = size_t{16} << 20;
/// What a temporary file's name adds after its prefix: ".{16 hex digits}.tmp".
inline constexpr size_t TEMP_SUFFIX_BYTES = 21;

/// The whole of a regular file (a link to one is followed) as UTF-8 text. Fails with
/// "{path}: {system error}", "{path} is not a file", "{path} is larger than {limit}" or
/// "{path} is not UTF-8 text". Never blocks on a device or pipe.
Result<std::string> read_text_file(const std::filesystem::path& path, size_t max_bytes);

/// The whole text of a file chosen or dropped for import: a regular file (a link to one is
/// followed) of UTF-8 text, at most 1 MiB unless it is a preset library (16 MiB). Fails with the
/// system's error text, "it is not a regular file", "the file is too large" or "the file is not
/// UTF-8 text". Never blocks on a device or pipe.
Result<std::string> read_import_file(const std::filesystem::path& path);

/// Replaces `target` with `contents` whole: writes a new, uniquely named hidden file in the
/// same directory (created exclusively, never through a link), flushes it to disk and renames
/// it over `target`. Readers see the old file or the new one, never a mix; on failure the old
/// file stays and the temporary file is removed. `temp_prefix` starts the temporary name (it
/// ends in ".tmp").
Status replace_file(const std::filesystem::path& target, std::string_view contents, std::string_view temp_prefix);

/// Writes `contents` to a new, uniquely named hidden file in `dir` ("{temp_prefix}.{16 hex
/// digits}.tmp", created exclusively, never through a link) and gives its path; flushed to disk
/// only when `flush` is set. On failure nothing is left and the message is
/// "{temporary path}: {system error}".
Result<std::filesystem::path> write_temp_file(const std::filesystem::path& dir, std::string_view contents,
                                              std::string_view temp_prefix, bool flush);

/// Flushes everything written to the file system that holds `path` (its data and its names) to
/// disk: one flush for many files. The message is "{path}: {system error}".
Status sync_file_system(const std::filesystem::path& path);
/// Flushes one file's data to disk.
Status sync_file(const std::filesystem::path& path);
/// Flushes a directory's entries (new, renamed and removed names) to disk.
Status sync_directory(const std::filesystem::path& dir);

/// "1 MiB", "16 MiB", "512 bytes".
std::string byte_size_text(size_t bytes);

}  // namespace tapestrel
