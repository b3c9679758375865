#include "presets/dir_store.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/quote.h"
#include "presets/file_io.h"
#include "model/utf8.h"
#include "presets/text.h"

namespace fs = std::filesystem;

namespace tapestrel {

namespace {

std::string failed(const fs::path& p, const std::error_code& ec) { return p.string() + ": " + ec.message(); }
std::string failed(const fs::path& p, int err) { return failed(p, std::error_code(err, std::generic_category())); }

// ".preset"
const std::string& extension_with_dot() {
    static const std::string e = [] {
        std::string dotted(1, '.');
        dotted.append(PRESET_EXTENSION);
        return dotted;
    }();
    return e;
}

// Every name the store takes fits a file name with the temporary file's name built around it.
static_assert(1 + MAX_NAME_BYTES + 1 + PRESET_EXTENSION.size() + TEMP_SUFFIX_BYTES <= NAME_MAX,
              "a preset's temporary file name must fit the file system");

// The hidden temporary file of a preset's write starts with this: ".<name>.preset".
std::string temp_prefix(std::string_view name) {
    std::string prefix(1, '.');
    prefix.append(name).append(extension_with_dot());
    return prefix;
}

// The name of the preset a directory entry holds, if it counts as one: a regular file (or a
// link to one) named "<stem>.preset" whose stem is a valid preset name as it is (UTF-8, not
// hidden, within the name rules, nothing to trim), so that whatever is listed can be read.
std::optional<std::string> preset_name_of(const fs::directory_entry& entry) {
    const fs::path& p = entry.path();
    if (p.extension() != extension_with_dot()) return std::nullopt;
    std::string stem = p.stem().string();
    const auto checked = valid_name(stem);
    if (!checked || checked.value() != stem) return std::nullopt;
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return std::nullopt;  // follows links
    return stem;
}

// A temporary file our writes leave behind when they fail: ".<name>.preset.<unique>.tmp".
bool is_our_temp_file(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    // Looks at the entry itself: a link with a matching name is not one of ours, so remove_folder
    // counts it as foreign.
    const auto st = entry.symlink_status(ec);
    if (ec || !fs::is_regular_file(st)) return false;
    const std::string infix = extension_with_dot() + ".";
    // Matches ".Bass.preset.7.tmp", for instance. The pattern must keep fitting the prefix that
    // write passes to replace_file, or leftovers would stop remove_folder from removing a folder.
    return name.size() > 5 && name.front() == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
           name.find(infix) != std::string::npos;
}

std::vector<std::string> presets_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code forms a missing or unreadable directory does not throw: the loop ends
    // and the list holds what was found until then.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (auto name = preset_name_of(*it)) names.push_back(std::move(*name));
    sort_names(names);
    return names;
}

// True when `p` is `root` or lies below it, comparing whole components.
bool starts_with_path(const fs::path& p, const fs::path& root) {
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // a trailing separator
        // Comparing plain text would take /data/presets2 for a path below /data/presets; here the
        // components presets2 and presets differ.
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Renames without replacing an existing target (atomically where the file system can).
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the file system or kernel lacks the flag. Any other error, such
    // as EEXIST for a taken target, is final and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (something_at(to)) return EEXIST;  // no atomic variant here: check, then rename
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<DirStore> DirStore::default_for(std::string_view /*vendor*/, std::string_view product) {
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty or relative XDG_DATA_HOME is passed over and HOME is tried next. With HOME=/home/u
    // and product Foo the store sits at /home/u/.local/share/Foo/presets.
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (home != nullptr && *home != '\0' && fs::path(home).is_absolute()) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return DirStore(base / std::string(product) / "presets");
}

// Creates the folder if needed and returns it with links resolved, the form ensure_within compares
// against. create_directories reports no error when the folder is already there, so repeated calls
// do no harm.
Result<fs::path> DirStore::root() const {
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) return fail(failed(root_, ec));
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return fail(failed(root_, ec));
    return canonical;
}

Status DirStore::ensure_within(const fs::path& path) const {
    auto canonical_root = root();
    if (!canonical_root) return Error{canonical_root.error()};
    std::error_code ec;
    // canonical resolves links and needs the path to exist, so callers pass a directory that is
    // already there. With both sides canonical, a root that is itself reached through a link still
    // matches.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(failed(path, ec));
    if (!starts_with_path(canonical, canonical_root.value()))
        return fail(path.string() + " is outside the preset folder " + canonical_root.value().string());
    return success();
}

Result<fs::path> DirStore::existing_folder(std::string_view name) const {
    // A name that fails the folder rules could only point elsewhere ("..", "a/b"); one that
    // passes names the directory as it is spelled.
    if (!valid_folder_name(name)) return fail("no folder " + plain_quoted(name));
    const fs::path p = root_ / std::string(name);
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return fail("no folder " + plain_quoted(name));
    if (!fs::is_directory(st)) return fail(plain_quoted(name) + " is not a folder");
    if (auto s = ensure_within(p); !s) return Error{s.error()};
    return p;
}

fs::path DirStore::dir_of(const PresetPath& path) const { return path.folder ? root_ / *path.folder : root_; }

fs::path DirStore::file(const PresetPath& path) const {
    // The extension is appended, not replaced: "Pad 1.5" becomes "Pad 1.5.preset", while
    // replace_extension would cut off the ".5".
    return dir_of(path) / (path.name + extension_with_dot());
}

std::vector<Folder> DirStore::tree() const {
    std::vector<Folder> out;
    out.push_back(Folder{std::nullopt, presets_in(root_)});
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code st_ec;
        if (!it->is_directory(st_ec) || it->is_symlink(st_ec)) continue;
        std::string name = it->path().filename().string();
        if (!utf8::is_valid(name) || !valid_folder_name(name)) continue;
        names.push_back(std::move(name));
    }
    sort_names(names);
    for (auto& name : names) {
        auto presets = presets_in(root_ / name);
        out.push_back(Folder{std::move(name), std::move(presets)});
    }
    return out;
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
    const auto checked = valid_path(path);
    if (!checked) return std::nullopt;
    const fs::path f = file(checked.value());
    // Only what lies inside the preset folder, and without creating it just to look.
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root_, ec);
    if (ec) return std::nullopt;
    // Resolves the file itself, not just its directory, so a preset that links to a file outside
    // the folder reads as missing.
    const fs::path canonical = fs::canonical(f, ec);
    if (ec || !starts_with_path(canonical, canonical_root)) return std::nullopt;
    auto data = read_text_file(f, MAX_PRESET_FILE_BYTES);
    if (!data) return std::nullopt;
    return std::move(data).value();
}

Status DirStore::write(const PresetPath& path, std::string_view contents) {
    const auto checked = valid_path(path);
    if (!checked) return Error{checked.error()};
    if (auto s = valid_preset_size(contents); !s) return s;
    if (auto r = root(); !r) return Error{r.error()};
    const fs::path dir = dir_of(checked.value());
    if (checked->folder && !something_at(dir)) {
        if (auto s = add_folder(*checked->folder); !s) return s;
    }
    if (auto s = ensure_within(dir); !s) return s;
    return replace_file(file(checked.value()), contents, temp_prefix(checked->name));
}

Status DirStore::remove(const PresetPath& path) {
    const auto checked = valid_path(path);
    if (!checked) return Error{checked.error()};
    const fs::path f = file(checked.value());
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) return fail("no preset " + plain_quoted(path.display()));
    if (auto s = ensure_within(dir_of(checked.value())); !s) return s;
    if (::unlink(f.c_str()) != 0) return fail(failed(f, errno));
    return success();
}

Status DirStore::add_folder(std::string_view name) {
    const auto checked = valid_folder_name(name);
    if (!checked) return Error{checked.error()};
    if (auto r = root(); !r) return Error{r.error()};
    const fs::path dir = root_ / checked.value();
    if (something_at(dir)) return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
    std::error_code ec;
    fs::create_directory(dir, ec);
    if (ec) return fail(failed(dir, ec));
    return success();
}

Status DirStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    const auto checked = valid_folder_name(new_name);
    if (!checked) return Error{checked.error()};
    const auto old_dir = existing_folder(old_name);
    if (!old_dir) return Error{old_dir.error()};
    if (old_name == checked.value()) return success();
    const fs::path new_dir = root_ / checked.value();
    // A case-only rename is the same folder on a case-insensitive file system; on any other,
    // the other spelling is another folder, which must never be replaced.
    std::error_code ec;
    const bool same_folder = text::ascii_iequal(old_name, checked.value()) && fs::equivalent(old_dir.value(), new_dir, ec);
    if (something_at(new_dir) && !same_folder)
        return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
    const int err = same_folder ? (::rename(old_dir->c_str(), new_dir.c_str()) == 0 ? 0 : errno)
                                : rename_no_replace(old_dir.value(), new_dir);
    if (err == EEXIST || err == ENOTEMPTY)
        return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
    if (err != 0) return fail(failed(old_dir.value(), err));
    return success();
}

Status DirStore::remove_folder(std::string_view name) {
    const auto dir = existing_folder(name);
    if (!dir) return Error{dir.error()};
    size_t kept = 0;
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(dir.value(), ec), end; !ec && it != end; it.increment(ec)) {
        if (preset_name_of(*it) || is_our_temp_file(*it)) {
            doomed.push_back(it->path());
        } else {
            ++kept;
        }
    }
    if (ec) return fail(failed(dir.value(), ec));
    // Anything else in the folder is the user's: then nothing at all is deleted.
    if (kept > 0)
        return fail("the folder " + plain_quoted(name) + " was kept: it holds " + std::to_string(kept) +
                    (kept == 1 ? " file that isn't a preset" : " files that aren't presets"));
    // Unlinking removes a link itself, never what it points to.
    for (const fs::path& p : doomed)
        if (::unlink(p.c_str()) != 0) return fail(failed(p, errno));
    if (::rmdir(dir->c_str()) != 0) return fail(failed(dir.value(), errno));
    return success();
}

Status DirStore::rename(const PresetPath& path, std::string_view new_name) {
    const auto from = valid_path(path);
    if (!from) return Error{from.error()};
    const auto to = valid_path(PresetPath{from->folder, std::string(new_name)});
    if (!to) return Error{to.error()};
    return relocate(from.value(), to.value());
}

Status DirStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    const auto from = valid_path(path);
    if (!from) return Error{from.error()};
    const auto to = valid_path(PresetPath{folder, from->name});
    if (!to) return Error{to.error()};
    return relocate(from.value(), to.value());
}

// ---- batches ----

/// Each added preset goes to a hidden temporary file in its folder, not flushed; `commit` then
/// flushes them all with one sync of the file system (a flush of each file where that fails),
/// renames each into place without replacing anything and syncs once more for the new names
/// (flushing each directory where that fails). A crash before a rename leaves only hidden
/// temporary files, never listed; a name that is there after a crash holds its whole text. A
/// failed flush of the names is not reported: the presets are whole and in place, and a single
/// write never flushes its directory at all.
class DirStore::Batch final : public StoreBatch {
public:
    explicit Batch(DirStore& store) : store_(store), root_(store.root()) {}
    ~Batch() override {
        for (const Staged& s : staged_) ::unlink(s.temp.c_str());
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    Status add_folder(std::string_view name) override {
        const auto checked = valid_folder_name(name);
        if (!checked) return Error{checked.error()};
        if (!root_) return Error{root_.error()};
        const fs::path dir = store_.root_ / checked.value();
        if (::mkdir(dir.c_str(), 0777) != 0) {
            const int err = errno;
            struct stat st {};
            if (err == EEXIST && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return success();
            if (err == EEXIST) return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
            return fail(failed(dir, err));
        }
        new_folders_ = true;
        return success();
    }

    Status add(const PresetPath& path, std::string_view contents) override {
        const auto checked = valid_path(path);
        if (!checked) return Error{checked.error()};
        if (auto s = valid_preset_size(contents); !s) return s;
        if (!root_) return Error{root_.error()};
        const fs::path dir = store_.dir_of(checked.value());
        if (auto s = usable(checked->folder, dir); !s) return s;
        Result<fs::path> temp = write_temp_file(dir, contents, temp_prefix(checked->name), false);
        if (!temp) return Error{temp.error()};
        staged_.push_back(Staged{std::move(temp).value(), store_.file(checked.value()), checked->display(), dir});
        return success();
    }

    std::vector<Status> commit() override {
        std::vector<Staged> staged = std::exchange(staged_, {});
        std::vector<Status> results;
        results.reserve(staged.size());
        // 1. the texts on disk: one sync of the file system, else a flush of each file
        std::vector<std::optional<std::string>> unsynced(staged.size());
        const bool whole = staged.empty() || sync_file_system(root_.value());
        if (!whole) {
            for (size_t i = 0; i < staged.size(); ++i)
                if (auto s = sync_file(staged[i].temp); !s) unsynced[i] = s.error();
        }
        // 2. each into place, never over anything
        std::set<fs::path> renamed_in;
        for (size_t i = 0; i < staged.size(); ++i) {
            const Staged& s = staged[i];
            const int err = unsynced[i] ? 0 : rename_no_replace(s.temp, s.target);
            if (!unsynced[i] && err == 0) {
                results.push_back(success());
                renamed_in.insert(s.dir);
                continue;
            }
            ::unlink(s.temp.c_str());
            if (unsynced[i])
                results.push_back(fail(*unsynced[i]));
            else if (err == EEXIST)
                results.push_back(fail("a preset called " + plain_quoted(s.display) + " already exists"));
            else
                results.push_back(fail(failed(s.target, err)));
        }
        // 3. the new names on disk: one more sync, else a flush of each directory (and of the
        // root, which holds the new folders)
        if (!renamed_in.empty() && !(whole && sync_file_system(root_.value()))) {
            if (new_folders_) renamed_in.insert(store_.root_);
            for (const fs::path& dir : renamed_in) (void)sync_directory(dir);
        }
        new_folders_ = false;
        return results;
    }

private:
    struct Staged {
        fs::path temp, target;
        std::string display;  // the path's display text
        fs::path dir;
    };

    /// Whether presets can go into the directory of `folder` (created when missing) inside the
    /// preset folder; checked once per folder in a batch. A folder name holds no separator and is
    /// never "." or "..", so a folder that is a directory itself, not a link, lies in the root.
    Status usable(const std::optional<std::string>& folder, const fs::path& dir) {
        if (auto known = dirs_.find(folder); known != dirs_.end()) return known->second;
        Status s = success();
        struct stat st {};
        const bool there = ::lstat(dir.c_str(), &st) == 0;
        if (folder && !there) s = add_folder(*folder);
        if (s && !(folder && there && S_ISDIR(st.st_mode))) {
            std::error_code ec;
            const fs::path canonical = fs::canonical(dir, ec);
            if (ec)
                s = fail(failed(dir, ec));
            else if (!starts_with_path(canonical, root_.value()))
                s = fail(dir.string() + " is outside the preset folder " + root_.value().string());
        }
        return dirs_.emplace(folder, s).first->second;
    }

    DirStore& store_;
    Result<fs::path> root_;  // canonical
    std::map<std::optional<std::string>, Status> dirs_;
    std::vector<Staged> staged_;
    bool new_folders_ = false;
};

std::unique_ptr<StoreBatch> DirStore::batch() { return std::make_unique<Batch>(*this); }

Status DirStore::relocate(const PresetPath& from, const PresetPath& to) {
    if (from == to) return success();
    const fs::path src = file(from);
    const fs::path dst = file(to);
    std::error_code ec;
    if (!fs::is_regular_file(src, ec)) return fail("no preset " + plain_quoted(from.display()));
    const std::string clash = "a preset called " + plain_quoted(to.display()) + " already exists";
    // Letter case alone may differ only where both spellings are the same file.
    const bool same_file =
        from.folder == to.folder && text::ascii_iequal(from.name, to.name) && fs::equivalent(src, dst, ec);
    if (fs::exists(dst, ec) && !same_file) return fail(clash);
    if (to.folder) {
        if (auto f = existing_folder(*to.folder); !f) return Error{f.error()};
    }
    if (auto s = ensure_within(dir_of(from)); !s) return s;
    if (auto s = ensure_within(dir_of(to)); !s) return s;
    const int err = same_file ? (::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno) : rename_no_replace(src, dst);
    if (err == EEXIST) return fail(clash);
    if (err != 0) return fail(failed(src, err));
    return success();
}

}  // namespace tapestrel
