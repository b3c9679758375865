// Whole-file reads and atomic replacement for preset files. [main thread]
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "presets/result.h"

namespace tapestrel {

/// Largest preset file read (1 MiB) and largest library file (16 MiB).
inline constexpr size_t MAX_PRESET_FILE_BYTES = size_t{1} << 20;
inline constexpr size_t MAX_LIBRARY_FILE_BYTES = size_t{16} << 20;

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

/// "1 MiB", "16 MiB", "512 bytes".
std::string byte_size_text(size_t bytes);

}  // namespace tapestrel
