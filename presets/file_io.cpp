/*
 * Reads whole text files and writes new ones through plain POSIX descriptors. Both readers go
 * through one routine that reports a problem as a code, and each reader turns that code into its
 * own message. Writing creates a fresh temporary file beside the destination, which is then
 * flushed and renamed over the target. The sync functions share a helper that opens a path and
 * hands its descriptor to the chosen system call. Nothing is kept between calls except the random
 * stream and counter behind the temporary names.
 */
#include "presets/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "model/utf8.h"
#include "presets/library.h"

namespace tapestrel {

namespace {

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string failed(const std::filesystem::path& p, int err) { return p.string() + ": " + system_error_text(err); }

// Owns one descriptor and closes it on the way out of a scope, which the early returns below rely
// on. Copying is deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const noexcept { return fd_; }
    /// Closes now and reports the error, if any.
    int close() noexcept {
        const int r = ::close(fd_);
        // Cleared even when the close failed, so the destructor doesn't close the number again; by
        // then the system may have given it to another open file.
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 16 hex digits that no other writer (this process or another) picks at the same time: a
// random stream per thread, mixed with a counter shared by the process. The temporary file is
// created exclusively, so a collision only costs another attempt.
std::string unique_suffix() {
    thread_local std::mt19937_64 gen{std::random_device{}() ^
                                     static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                     (static_cast<uint64_t>(::getpid()) << 40)};
    static std::atomic<uint64_t> counter{0};
    const uint64_t r = gen() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(r));
    return buf;
}

}  // namespace

// Uses the largest unit that divides the size exactly, so nothing is rounded: 1048576 gives "1
// MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string byte_size_text(size_t bytes) {
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

enum class ReadProblem : uint8_t { None, System, NotFile, TooLarge, NotUtf8 };

/// Reads the whole of a regular file (at most `max_bytes`) into `data` without ever blocking on
/// a device or pipe; `err` carries the system error of a `System` problem.
ReadProblem read_regular(const std::filesystem::path& path, size_t max_bytes, std::string& data, int& err) {
    // O_NONBLOCK: opening a pipe or device must not hang the editor; regular files ignore it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return err = errno, ReadProblem::System;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return err = errno, ReadProblem::System;
    // The type comes from the open descriptor, not the path, so the object checked is the one that
    // gets read even if the name is replaced in between.
    if (!S_ISREG(st.st_mode)) return ReadProblem::NotFile;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) return ReadProblem::TooLarge;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (true) {
        if (got == data.size()) {
            // The file may have grown since fstat; read on up to the limit.
            if (data.size() > max_bytes) return ReadProblem::TooLarge;
            // Each read needs free room, since a read of zero bytes returns 0 and would pass for
            // the end of the file. The cap of max_bytes + 1 leaves space for one byte too many,
            // which is how an overlong file is noticed. With a large enough limit, a 10-byte file
            // fills 10 bytes, the buffer grows to 4106, the next read returns 0 and the data is
            // cut back to 10.
            data.resize(std::min(max_bytes + 1, data.size() + 4096));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err = errno, ReadProblem::System;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    if (data.size() > max_bytes) return ReadProblem::TooLarge;
    if (!utf8::is_valid(data)) return ReadProblem::NotUtf8;
    return ReadProblem::None;
}

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path, size_t max_bytes) {
    std::string data;
    int err = 0;
    switch (read_regular(path, max_bytes, data, err)) {
        case ReadProblem::None: return data;
        case ReadProblem::System: return fail(failed(path, err));
        case ReadProblem::NotFile: return fail(path.string() + " is not a file");
        case ReadProblem::TooLarge: return fail(path.string() + " is larger than " + byte_size_text(max_bytes));
        case ReadProblem::NotUtf8: break;
    }
    return fail(path.string() + " is not UTF-8 text");
}

Result<std::string> read_import_file(const std::filesystem::path& path) {
    std::string data;
    int err = 0;
    switch (read_regular(path, MAX_LIBRARY_FILE_BYTES, data, err)) {
        case ReadProblem::None:
            // The read above allows the library limit because only the text tells which kind of
            // file this is. A 2 MiB file without the library header is therefore read whole and
            // refused here.
            if (data.size() > MAX_PRESET_FILE_BYTES && !is_library(data)) return fail("the file is too large");
            return data;
        case ReadProblem::System: return fail(system_error_text(err));
        case ReadProblem::NotFile: return fail("it is not a regular file");
        case ReadProblem::TooLarge: return fail("the file is too large");
        case ReadProblem::NotUtf8: break;
    }
    return fail("the file is not UTF-8 text");
}

Result<std::filesystem::path> write_temp_file(const std::filesystem::path& dir, std::string_view contents,
                                              std::string_view temp_prefix, bool flush) {
    std::filesystem::path temp;
    int fd_raw = -1;
    for (int attempt = 0; attempt < 8 && fd_raw < 0; ++attempt) {
        temp = dir / (std::string(temp_prefix) + "." + unique_suffix() + ".tmp");
        fd_raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name that already exists is worth another suffix; an error such as a missing
        // directory would come back on each attempt.
        if (fd_raw < 0 && errno != EEXIST) return fail(failed(temp, errno));
    }
    if (fd_raw < 0) return fail(failed(temp, EEXIST));
    Fd fd(fd_raw);
    // Takes the error by value because unlink may overwrite errno before the message is built.
    const auto give_up = [&](int err) {
        ::unlink(temp.c_str());
        return fail(failed(temp, err));
    };
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        // write may accept fewer bytes than offered, so the loop goes on from the first byte not
        // yet written.
        done += static_cast<size_t>(n);
    }
    if (flush && ::fsync(fd.get()) != 0) return give_up(errno);
    // Closed by hand because some file systems report a failed write only at this point. The
    // destructor drops that error, and replace_file would then rename an incomplete file into
    // place.
    if (const int err = fd.close(); err != 0) return give_up(err);
    return temp;
}

Status replace_file(const std::filesystem::path& target, std::string_view contents, std::string_view temp_prefix) {
    Result<std::filesystem::path> temp = write_temp_file(target.parent_path(), contents, temp_prefix, true);
    if (!temp) return Error{temp.error()};
    // The temporary file lies in the target's own directory, so the rename can swap the name in
    // one step. The contents were flushed before this, so they reach the disk ahead of the new
    // name.
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp->c_str());
        return fail(failed(target, err));
    }
    return success();
}

namespace {

/// Opens `path` read-only (a directory too) and runs `sync` on the descriptor.
Status synced(const std::filesystem::path& path, int flags, int (*sync)(int)) {
    // Read-only access is enough for syncfs and fsync. O_DIRECTORY, when passed in flags, makes
    // the open fail for a path that isn't a directory.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (fd.get() < 0) return fail(failed(path, errno));
    if (sync(fd.get()) != 0) return fail(failed(path, errno));
    return success();
}

}  // namespace

Status sync_file_system(const std::filesystem::path& path) { return synced(path, 0, ::syncfs); }

Status sync_file(const std::filesystem::path& path) { return synced(path, 0, ::fsync); }

Status sync_directory(const std::filesystem::path& dir) { return synced(dir, O_DIRECTORY, ::fsync); }

}  // namespace tapestrel
