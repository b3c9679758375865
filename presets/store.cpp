/*
 * Checks preset and folder names, sorts them, and implements the stores' shared operations on top
 * of a few virtual calls. Names go through the valid_ functions, which return a trimmed copy;
 * callers then use that copy instead of their input. Rename and move both end in `relocate`, which
 * works through read, write and remove. `MemoryStore` keeps the texts in nested maps, while
 * `SharedStore` forwards to a held store and aborts the program when a read and a change overlap.
 * Batches queue checked presets and write them at `commit`; a batch of a `SharedStore` holds the
 * write borrow for its whole life.
 */
#include "presets/store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/quote.h"
#include "model/utf8.h"
#include "presets/text.h"

namespace tapestrel {

namespace {

// Takes a decoded code point, not a byte: U+0080 to U+009F are two bytes each in UTF-8, so a
// bytewise test would also hit the tail bytes of ordinary letters.
bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }


}  // namespace

// Returns the name without surrounding blanks, so " Lead " gives "Lead". A name of blanks alone
// counts as empty.
Result<std::string> valid_name(std::string_view name) {
    const std::string_view t = utf8::trim(name);
    if (t.empty()) return fail("a preset needs a name");
    // Reading the first byte relies on the empty case having returned above.
    bool ok = t.front() != '.';
    for (size_t i = 0; ok && i < t.size();) {
        char32_t cp = 0;
        const size_t n = utf8::decode(t, i, cp);
        // A decoded length of 0 means malformed UTF-8. It clears `ok`, which also ends the loop;
        // otherwise `i` would stand still for ever.
        ok = n != 0 && cp != '/' && cp != '\\' && cp != ':' && !is_control(cp);
        i += n;
    }
    if (!ok) return fail(plain_quoted(t) + " can't be a preset name (no / \\ : or leading dot)");
    // The limit applies to the trimmed name and counts bytes, not characters: "é" in its usual
    // form uses two.
    if (t.size() > MAX_NAME_BYTES)
        return fail("a preset name can be at most " + std::to_string(MAX_NAME_BYTES) + " bytes long; this one is " +
                    std::to_string(t.size()));
    return std::string(t);
}

Status valid_preset_size(std::string_view text) {
    // The shift in the message drops any remainder: a limit of 1.5 MiB would be reported as 1. The
    // assertion keeps the printed number exact.
    static_assert(MAX_PRESET_BYTES % (size_t{1} << 20) == 0, "the message gives the limit in MiB");
    if (text.size() > MAX_PRESET_BYTES)
        return fail("the preset is larger than " + std::to_string(MAX_PRESET_BYTES >> 20) + " MiB");
    return success();
}

// Builds on `valid_name`, so folders obey the same rules as presets, and additionally refuses the
// root's display name in any ASCII letter case.
Result<std::string> valid_folder_name(std::string_view name) {
    auto checked = valid_name(name);
    if (!checked) return fail(text::replace_all(checked.error(), "preset", "folder"));
    if (text::ascii_iequal(checked.value(), ROOT_FOLDER_NAME))
        return fail(plain_quoted(checked.value()) + " is the root's name; choose another");
    return checked;
}

// Checks both parts and returns the trimmed path; an absent folder stays absent and means the
// root. The folder is checked first, so its error wins when both are bad.
Result<PresetPath> valid_path(const PresetPath& path) {
    std::optional<std::string> folder;
    if (path.folder) {
        auto f = valid_folder_name(*path.folder);
        if (!f) return Error{f.error()};
        folder = std::move(f).value();
    }
    auto n = valid_name(path.name);
    if (!n) return Error{n.error()};
    return PresetPath{std::move(folder), std::move(n).value()};
}

// Letter case decides only between names that are otherwise equal: "bass" sorts before "Lead", and
// "Bass" before "bass" because 'B' is 0x42 and 'b' is 0x62. Only identical names compare as equal,
// so the order doesn't depend on the input order.
bool name_less(std::string_view a, std::string_view b) {
    const std::string la = text::to_lower(a);
    const std::string lb = text::to_lower(b);
    if (la != lb) return la < lb;  // std::string compares bytes as unsigned char
    return a < b;
}

// Gives the order of `name_less`, but lower-cases each name once instead of at each comparison.
// The two must change together, since presets are sorted here and folders there.
void sort_names(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // `std::move` is only a cast, so `n` is still whole when `to_lower` reads it; its text is
    // taken when the pair is built.
    for (auto& n : names) keyed.emplace_back(text::to_lower(n), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first < y.first;
        return x.second < y.second;
    });
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

// ---- generic operations ----

Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to) {
    // Without this early return the preset would be found at its own target and reported as a
    // clash.
    if (from == to) return success();
    if (store.read(to)) return fail("a preset called " + plain_quoted(to.display()) + " already exists");
    const auto text = store.read(from);
    if (!text) return fail("no preset " + plain_quoted(from.display()));
    // Writing before removing means that a failed write leaves the original in place.
    if (auto w = store.write(to, *text); !w) return w;
    return store.remove(from);
}

Status PresetStore::rename(const PresetPath& path, std::string_view new_name) {
    auto n = valid_name(new_name);
    if (!n) return Error{n.error()};
    return relocate(*this, path, PresetPath{path.folder, std::move(n).value()});
}

// An absent `folder` moves the preset to the root. The preset keeps its name, so a preset of that
// name in the target makes the move fail.
Status PresetStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    std::optional<std::string> target;
    if (folder) {
        auto f = valid_folder_name(*folder);
        if (!f) return Error{f.error()};
        target = std::move(f).value();
    }
    return relocate(*this, path, PresetPath{std::move(target), path.name});
}

Result<std::string> PresetStore::create_folder() {
    std::set<std::string> taken;
    for (const Folder& f : tree())
        if (f.name) taken.insert(text::to_lower(*f.name));
    const std::string base = "New Folder";
    std::string candidate = base;
    // Compares in lower case: with "New Folder" and "new folder 2" present, k = 2 and k = 3 each
    // replace a taken candidate, and "New Folder 3" is returned.
    for (unsigned k = 2; taken.count(text::to_lower(candidate)) != 0; ++k)
        candidate = base + " " + std::to_string(k);
    if (auto s = add_folder(candidate); !s) return Error{s.error()};
    return candidate;
}

namespace {

/// The batch of a store that has none of its own: each preset is written at `commit` when
/// nothing is at its path by then.
class DirectBatch final : public StoreBatch {
public:
    // Keeps a reference, so the store must outlive the batch.
    explicit DirectBatch(PresetStore& store) : store_(store) {}

    // Acts on the store at once, without waiting for `commit`. A folder that already exists counts
    // as success; for other failures the first error is returned.
    Status add_folder(std::string_view name) override {
        Status added = store_.add_folder(name);
        // Renaming a folder to its own name succeeds exactly when it exists (and changes nothing).
        if (!added && store_.rename_folder(name, name)) return success();
        return added;
    }
    // Bad paths and oversized texts are refused here and not queued, so they get no entry in the
    // results of `commit`.
    Status add(const PresetPath& path, std::string_view text_in) override {
        auto checked = valid_path(path);
        if (!checked) return Error{checked.error()};
        if (auto fits = valid_preset_size(text_in); !fits) return fits;
        added_.emplace_back(std::move(checked).value(), std::string(text_in));
        return success();
    }
    // Returns one status per queued preset, in the order added, and a failure doesn't stop the
    // rest. If the same path was queued twice and the first write succeeds, the second finds it
    // there and fails.
    std::vector<Status> commit() override {
        std::vector<Status> results;
        results.reserve(added_.size());
        for (const auto& [path, body] : added_) {
            if (store_.exists(path))
                results.push_back(fail("a preset called " + plain_quoted(path.display()) + " already exists"));
            else
                results.push_back(store_.write(path, body));
        }
        // Leaves the batch empty, so a second `commit` doesn't repeat these writes.
        added_.clear();
        return results;
    }

private:
    PresetStore& store_;
    std::vector<std::pair<PresetPath, std::string>> added_;
};

}  // namespace

std::unique_ptr<StoreBatch> PresetStore::batch() { return std::make_unique<DirectBatch>(*this); }

// ---- MemoryStore ----

MemoryStore::MemoryStore() { folders_[std::nullopt]; }

// The sort of the folders skips the first element, so the root must always be in the map. The
// constructor adds it, and removing or renaming needs a named folder.
std::vector<Folder> MemoryStore::tree() const {
    std::vector<Folder> out;
    for (const auto& [name, presets] : folders_) {
        Folder f{name, {}};
        for (const auto& entry : presets) f.presets.push_back(entry.first);
        sort_names(f.presets);
        out.push_back(std::move(f));
    }
    // The map puts the root (no name) first; the named folders follow in name order.
    std::stable_sort(out.begin() + 1, out.end(),
                     [](const Folder& a, const Folder& b) { return name_less(*a.name, *b.name); });
    return out;
}

// Looks the path up exactly as given, with no trimming or case folding, and returns a copy of the
// text.
std::optional<std::string> MemoryStore::read(const PresetPath& path) const {
    const auto f = folders_.find(path.folder);
    if (f == folders_.end()) return std::nullopt;
    const auto p = f->second.find(path.name);
    if (p == f->second.end()) return std::nullopt;
    return p->second;
}

Status MemoryStore::write(const PresetPath& path, std::string_view text_in) {
    auto checked = valid_path(path);
    if (!checked) return Error{checked.error()};
    if (auto fits = valid_preset_size(text_in); !fits) return fits;
    // Replaces a preset already at this path and creates the folder if it is missing. Both checks
    // come first, so refused input changes nothing.
    folders_[checked->folder][checked->name] = std::string(text_in);
    return success();
}

Status MemoryStore::remove(const PresetPath& path) {
    const auto f = folders_.find(path.folder);
    // `erase` reports how many entries it removed, so 0 means there was no such preset. The folder
    // stays even when its last preset goes.
    if (f == folders_.end() || f->second.erase(path.name) == 0)
        return fail("no preset " + plain_quoted(path.display()));
    return success();
}

Status MemoryStore::add_folder(std::string_view name) {
    auto checked = valid_folder_name(name);
    if (!checked) return Error{checked.error()};
    if (folders_.count(checked.value()) != 0)
        return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
    folders_[checked.value()];
    return success();
}

Status MemoryStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto checked = valid_folder_name(new_name);
    if (!checked) return Error{checked.error()};
    const auto old_it = folders_.find(std::string(old_name));
    if (old_it == folders_.end()) return fail("no folder " + plain_quoted(old_name));
    // The place of this test matters to `DirectBatch::add_folder`, which renames a folder to its
    // own name to learn whether it exists: after the look-up, so a missing folder fails, and
    // before the clash test, which would find the folder itself.
    if (old_name == checked.value()) return success();
    if (folders_.count(checked.value()) != 0)
        return fail("a folder called " + plain_quoted(checked.value()) + " already exists");
    // The presets are moved out before the erase, which destroys the old entry and invalidates
    // `old_it`.
    auto presets = std::move(old_it->second);
    folders_.erase(old_it);
    folders_[checked.value()] = std::move(presets);
    return success();
}

Status MemoryStore::remove_folder(std::string_view name) {
    const auto it = folders_.find(std::string(name));
    if (it == folders_.end()) return fail("no folder " + plain_quoted(name));
    // Drops the folder together with the presets in it.
    folders_.erase(it);
    return success();
}

// ---- SharedStore ----

// Borrow checks: any number of readers, or one writer. Breaking this is a programming error.
class SharedStore::ReadBorrow {
public:
    explicit ReadBorrow(Cell& c) : c_(c) {
        if (c_.writing) {
            std::fputs("tapestrel: preset store read while it is being changed\n", stderr);
            std::abort();
        }
        // Counted only after the check, and given back by the destructor on every way out of the
        // calling method. Copying is disabled because a copy would give the same borrow back
        // twice.
        ++c_.readers;
    }
    ~ReadBorrow() { --c_.readers; }
    ReadBorrow(const ReadBorrow&) = delete;
    ReadBorrow& operator=(const ReadBorrow&) = delete;

private:
    Cell& c_;
};

class SharedStore::WriteBorrow {
public:
    explicit WriteBorrow(Cell& c) : c_(c) {
        // Refuses a second writer as well as readers, so a change started from inside another
        // change through the same cell aborts too.
        if (c_.writing || c_.readers > 0) {
            std::fputs("tapestrel: preset store changed while it is in use\n", stderr);
            std::abort();
        }
        c_.writing = true;
    }
    ~WriteBorrow() { c_.writing = false; }
    WriteBorrow(const WriteBorrow&) = delete;
    WriteBorrow& operator=(const WriteBorrow&) = delete;

private:
    Cell& c_;
};

SharedStore::SharedStore(std::unique_ptr<PresetStore> store) : cell_(std::make_shared<Cell>()) {
    cell_->store = std::move(store);
}

std::vector<Folder> SharedStore::tree() const {
    ReadBorrow b(*cell_);
    return cell_->store->tree();
}
std::optional<std::string> SharedStore::read(const PresetPath& path) const {
    ReadBorrow b(*cell_);
    return cell_->store->read(path);
}
Status SharedStore::write(const PresetPath& path, std::string_view text_in) {
    WriteBorrow b(*cell_);
    return cell_->store->write(path, text_in);
}
Status SharedStore::remove(const PresetPath& path) {
    WriteBorrow b(*cell_);
    return cell_->store->remove(path);
}
Status SharedStore::add_folder(std::string_view name) {
    WriteBorrow b(*cell_);
    return cell_->store->add_folder(name);
}
Status SharedStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    WriteBorrow b(*cell_);
    return cell_->store->rename_folder(old_name, new_name);
}
Status SharedStore::remove_folder(std::string_view name) {
    WriteBorrow b(*cell_);
    return cell_->store->remove_folder(name);
}
std::optional<std::string> SharedStore::problem() const {
    ReadBorrow b(*cell_);
    return cell_->store->problem();
}
bool SharedStore::exists(const PresetPath& path) const {
    ReadBorrow b(*cell_);
    return cell_->store->exists(path);
}
// Forwarded whole, like `move_to` and `create_folder`, so one borrow covers all the reads and
// writes involved. These run on the held store directly and so don't borrow again.
Status SharedStore::rename(const PresetPath& path, std::string_view new_name) {
    WriteBorrow b(*cell_);
    return cell_->store->rename(path, new_name);
}
Status SharedStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    WriteBorrow b(*cell_);
    return cell_->store->move_to(path, folder);
}
Result<std::string> SharedStore::create_folder() {
    WriteBorrow b(*cell_);
    return cell_->store->create_folder();
}

/// The held store's batch, with the store borrowed for changing from its start to its end.
class SharedStore::BorrowedBatch final : public StoreBatch {
public:
    // The members are initialised in the order declared, so the borrow is taken before the held
    // store is asked for its batch. Until this object is destroyed, even after `commit`, any other
    // use of the store through the `SharedStore` aborts; end the batch first.
    explicit BorrowedBatch(std::shared_ptr<Cell> cell)
        : cell_(std::move(cell)), borrow_(*cell_), inner_(cell_->store->batch()) {}

    Status add_folder(std::string_view name) override { return inner_->add_folder(name); }
    Status add(const PresetPath& path, std::string_view text_in) override { return inner_->add(path, text_in); }
    std::vector<Status> commit() override { return inner_->commit(); }

private:
    std::shared_ptr<Cell> cell_;  // declared first: the borrow and the inner batch end before it
    WriteBorrow borrow_;
    std::unique_ptr<StoreBatch> inner_;
};

// The batch gets its own share of the cell, so the held store lives at least as long as the batch.
std::unique_ptr<StoreBatch> SharedStore::batch() { return std::make_unique<BorrowedBatch>(cell_); }

// ---- import and export messages ----

std::string import_failed(std::string_view error) { return "Couldn't import: " + std::string(error); }
std::string export_failed(std::string_view error) { return "Couldn't export: " + std::string(error); }

bool is_import_file(std::string_view file_name) {
    const std::string lower = text::to_lower(file_name);
    const auto ends_with = [&](std::string_view suffix) {
        // The size test comes first because the subtraction would wrap for a shorter name.
        // "Bass.PRESET" has 11 bytes and the suffix 7, so the comparison starts at 4 and matches.
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // Judges by the name alone. Both endings are needed, as a name in ".presetbank" doesn't end in
    // ".preset".
    return ends_with(".preset") || ends_with(".presetbank");
}

}  // namespace tapestrel
