/*
 * Packs a store's presets into one text and brings such a text back into a store. Parsing splits
 * the text into header values, folders and preset bodies; the bodies themselves are checked only
 * during the import. The import runs in steps, each putting a limited number of items into one
 * store batch and committing it. An index of the folders and lower-case names, built at the first
 * step and kept up to date afterwards, decides where a preset goes and what it is called. Presets
 * that lose their name to another writer wait in a retry list for a later step.
 */
#include "presets/library.h"

#include <algorithm>

#include "model/utf8.h"
#include "presets/text.h"

namespace tapestrel {

namespace {

std::string line_prefix(size_t n) { return "line " + std::to_string(n) + ": "; }

// "[...]" with at least two characters, no leading white space, after trimming the end.
std::optional<std::string_view> section_inner(std::string_view line) {
    const std::string_view t = utf8::trim_end(line);
    // The size test comes first because front and back are undefined on an empty view. "[]" passes
    // and gives an empty inner text.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return t.substr(1, t.size() - 2);
}

}  // namespace

// Only the first line that isn't blank decides, so blank lines may precede the header but other
// text may not.
bool is_library(std::string_view input) {
    for (std::string_view line : text::split_lines(input)) {
        const std::string_view t = utf8::trim(line);
        if (t.empty()) continue;
        return t == LIBRARY_HEADER;
    }
    return false;
}

Result<Library> parse_library(std::string_view input) {
    if (!is_library(input))
        return fail("not a preset library (its first line isn't \"" + std::string(LIBRARY_HEADER) + "\")");
    Library lib;
    bool have_version = false;
    std::optional<PresetPath> open;
    std::vector<std::string_view> open_lines;
    // Ends the open section, if there is one, and stores its body without blank lines at either
    // end and with exactly one final newline. The lines "", "a = 1", "", "" become "a = 1\n"; a
    // section without text becomes "\n".
    const auto close = [&] {
        if (!open) return;
        std::string body;
        for (size_t i = 0; i < open_lines.size(); ++i) {
            if (i > 0) body.push_back('\n');
            body.append(open_lines[i]);
        }
        const size_t first = body.find_first_not_of('\n');
        body = first == std::string::npos ? std::string() : body.substr(first);
        while (!body.empty() && body.back() == '\n') body.pop_back();
        body.push_back('\n');
        lib.presets.emplace_back(std::move(*open), std::move(body));
        // Moving the path out leaves the optional engaged, so without the reset the next call
        // would store a second, hollow preset.
        open.reset();
        open_lines.clear();
    };

    const auto lines = text::split_lines(input);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        if (const auto inner = section_inner(line)) {
            close();
            // The first slash splits folder from name: "Bass/Deep" is a preset in a folder,
            // "Bass/" a folder alone and "Deep" a preset at the root. After "Bass/" or an empty
            // "[]" no section is open, so the lines that follow are read as header lines again.
            const size_t slash = inner->find('/');
            if (slash == std::string_view::npos) {
                if (!inner->empty()) open = PresetPath::root(std::string(*inner));
            } else if (slash + 1 == inner->size()) {
                lib.folders.emplace_back(inner->substr(0, slash));
            } else {
                open = PresetPath::make(std::string(inner->substr(0, slash)), std::string(inner->substr(slash + 1)));
            }
            continue;
        }
        if (open) {
            // Body lines are kept as they are, comments included, since the cutting at '#' below
            // applies to header lines only.
            open_lines.push_back(line);
            continue;
        }
        // Without a '#', find gives npos and substr keeps the whole line.
        const std::string_view content = utf8::trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const size_t eq = content.find('=');
        const std::string_view key = eq == std::string_view::npos ? content : utf8::trim(content.substr(0, eq));
        if (eq == std::string_view::npos || (key != "library" && key != "product" && key != "version"))
            return fail(line_prefix(n + 1) + "expected `library = " + std::to_string(LIBRARY_FORMAT) +
                        "` or a `[folder/name]` section, found \"" + std::string(content) + "\"");
        const std::string_view value = utf8::trim(content.substr(eq + 1));
        if (key == "library") {
            const auto v = text::parse_u32(value);
            if (!v || *v != LIBRARY_FORMAT)
                return fail(line_prefix(n + 1) + "preset library version \"" + std::string(value) +
                            "\" is not supported (this build reads version " + std::to_string(LIBRARY_FORMAT) + ")");
            have_version = true;
        } else if (key == "product") {
            lib.product = std::string(value);
        } else {
            lib.version = std::string(value);
        }
    }
    // The last section has no following section line to end it.
    close();
    if (!have_version) return fail("no `library = ...` line");
    return lib;
}

// Parsing only records the product and version; whether the application takes them is decided
// here, so a caller can parse a library without this test.
Status check_library(const Library& library, const AppVersion& app) {
    return app.accepts(library.product, library.version);
}

std::pair<std::string, size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& app,
                                              std::vector<std::string>* left_out) {
    std::string out;
    out.append(LIBRARY_HEADER).append("\nlibrary = ").append(std::to_string(LIBRARY_FORMAT)).push_back('\n');
    if (app) {
        out.append("product = ").append(app->product).push_back('\n');
        out.append("version = ").append(app->version).push_back('\n');
    }
    size_t count = 0;
    for (const Folder& folder : store.tree()) {
        // A folder without presets needs a line of its own or it would be lost; the root has no
        // name and is simply passed over.
        if (folder.presets.empty()) {
            if (folder.name) out.append("\n[").append(*folder.name).append("/]\n");
            continue;
        }
        for (const std::string& name : folder.presets) {
            const PresetPath path{folder.name, name};
            const auto body = store.read(path);
            // A preset listed by tree can be gone or unreadable by now. It is reported through
            // left_out, when given, and the export goes on without it; the returned count covers
            // only the bodies written.
            if (!body) {
                if (left_out) left_out->push_back(path.display());
                continue;
            }
            out.append("\n[").append(path.display()).append("]\n");
            // The body's own trailing white space is replaced by one newline. The blank line put
            // before the next section is stripped again by parse_library.
            out.append(utf8::trim_end(*body)).push_back('\n');
            ++count;
        }
    }
    return {std::move(out), count};
}

// ---- import ----

namespace {

/// "{name} {k}", the name shortened (at a character's end, without trailing white space) so
/// that the whole stays within the name limit.
std::string numbered(const std::string& name, unsigned k) {
    std::string suffix(1, ' ');
    suffix.append(std::to_string(k));
    if (name.size() + suffix.size() <= MAX_NAME_BYTES) return name + suffix;
    // name[keep] is the first byte dropped. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back. If 8 bytes may stay and a two-byte character fills
    // bytes 7 and 8, name[8] is a continuation byte and keep becomes 7.
    size_t keep = MAX_NAME_BYTES - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return std::string(utf8::trim_end(std::string_view(name).substr(0, keep))) + suffix;
}

/// How often a preset may find its chosen name taken before it is skipped (each time by
/// another writer, between the choice and the write).
constexpr unsigned MAX_CLASHES = 64;

}  // namespace

FolderIndex FolderIndex::of(const PresetStore& store) {
    FolderIndex index;
    for (const Folder& f : store.tree()) {
        Entry e{f.name, {}, {}};
        e.lower_names.reserve(f.presets.size());
        for (const auto& n : f.presets) e.lower_names.insert(text::to_lower(n));
        index.add_entry(std::move(e));
    }
    // find_or_add dereferences root_ unchecked, so a root entry must exist even when the store
    // lists none.
    if (!index.root_) index.add_entry(Entry{});
    return index;
}

// Entries are only appended, so the returned position stays valid for presets that hold it across
// steps. The name is indexed before the entry is moved from.
size_t FolderIndex::add_entry(Entry entry) {
    const size_t at = entries_.size();
    if (!entry.name) {
        if (!root_) root_ = at;
    } else {
        by_lower_name_.try_emplace(text::to_lower(*entry.name), at);  // the first of equal names
    }
    entries_.push_back(std::move(entry));
    return at;
}

Result<size_t> FolderIndex::find_or_add(StoreBatch& batch, const std::optional<std::string>& folder) {
    if (!folder) return *root_;
    auto checked = valid_folder_name(*folder);
    if (!checked) return Error{checked.error()};
    // Folders match without regard to case, so a preset for "bass" lands in an existing "Bass".
    if (const auto found = by_lower_name_.find(text::to_lower(checked.value())); found != by_lower_name_.end())
        return found->second;
    // The index learns of the folder only after the batch accepted it; otherwise later presets
    // would be sent to a folder that was refused.
    if (auto s = batch.add_folder(checked.value()); !s) return Error{s.error()};
    return add_entry(Entry{std::move(checked).value(), {}, {}});
}

LibraryImporter::LibraryImporter(Library library, std::optional<AppVersion> app)
    : library_(std::move(library)), app_(std::move(app)) {}

// Records the reason and counts the item as finished, so it must be reached at most once per
// preset.
void LibraryImporter::skip(size_t item, const std::string& why) {
    result_.skipped.push_back("\u201c" + library_.presets[item].first.display() + "\u201d: " + why);
    ++items_done_;
}

// Picks a name that is free regardless of case and reserves it at once, so later presets of the
// same batch avoid it before anything is written. With "Pad" in the folder, a wanted "Pad" becomes
// "Pad 2"; a further "pad" shares the same counter, finds 2 taken and becomes "pad 3".
std::string LibraryImporter::choose_name(FolderIndex::Entry& folder, const std::string& wanted) {
    // Names are only ever added during an import, so the search for a name resumes where it
    // last stopped.
    const std::string wanted_lower = text::to_lower(wanted);
    std::string chosen = wanted;
    std::string chosen_lower = wanted_lower;
    if (folder.lower_names.count(wanted_lower) != 0) {
        unsigned& k = folder.next_number.try_emplace(wanted_lower, 2u).first->second;
        for (;; ++k) {
            chosen = numbered(wanted, k);
            chosen_lower = text::to_lower(chosen);
            if (folder.lower_names.count(chosen_lower) == 0) break;
        }
    }
    folder.lower_names.insert(std::move(chosen_lower));
    return chosen;
}

// Runs the checks on the preset itself before touching the folder index, so a preset refused by
// them neither creates a folder nor uses up a name.
std::optional<LibraryImporter::Pending> LibraryImporter::prepare(size_t item, StoreBatch& batch) {
    const auto& [path, body] = library_.presets[item];
    auto name = valid_name(path.name);
    if (!name) return skip(item, name.error()), std::nullopt;
    if (auto fits = valid_preset_size(body); !fits) return skip(item, fits.error()), std::nullopt;
    const auto parsed = Preset::parse(body);
    if (!parsed) return skip(item, parsed.error()), std::nullopt;
    if (app_) {
        if (auto ok = app_->accepts(parsed->product, parsed->version); !ok) return skip(item, ok.error()), std::nullopt;
    }
    auto folder = index_->find_or_add(batch, path.folder);
    if (!folder) return skip(item, folder.error()), std::nullopt;
    Pending pending{item, folder.value(), std::move(name).value(), {}};
    pending.chosen = choose_name((*index_)[pending.folder], pending.wanted);
    return pending;
}

bool LibraryImporter::step(PresetStore& store, const ImportBudget& budget) {
    if (done()) return false;
    const auto start = std::chrono::steady_clock::now();
    // Built before the batch is opened and kept for all steps. Names that other programs add later
    // are noticed only when a write fails.
    if (!index_) index_ = FolderIndex::of(store);

    std::unique_ptr<StoreBatch> batch = store.batch();
    std::vector<Pending> added;
    size_t taken = 0;
    const auto more = [&] {
        // The first item passes whatever the budget says, so each step makes progress even with
        // max_items of 0 or no time left.
        if (taken == 0) return true;
        if (taken >= budget.max_items) return false;
        return budget.max_time == std::chrono::steady_clock::duration::max() ||
               std::chrono::steady_clock::now() - start < budget.max_time;
    };
    // Only accepted presets join added, in the order the batch received them, because the commit
    // results are matched to it by position.
    const auto add = [&](Pending pending) {
        const PresetPath path{(*index_)[pending.folder].name, pending.chosen};
        if (Status s = batch->add(path, library_.presets[pending.item].second); !s)
            skip(pending.item, s.error());
        else
            added.push_back(std::move(pending));
    };

    // retry_ is emptied first, so presets that clash again can be appended below. Those the budget
    // doesn't reach go back ahead of them.
    std::vector<Pending> retry = std::exchange(retry_, {});
    size_t r = 0;
    for (; r < retry.size() && more(); ++r, ++taken) add(std::move(retry[r]));
    retry_.insert(retry_.end(), std::make_move_iterator(retry.begin() + static_cast<std::ptrdiff_t>(r)),
                  std::make_move_iterator(retry.end()));
    for (; next_folder_ < library_.folders.size() && more(); ++next_folder_, ++taken) {
        const std::string& folder = library_.folders[next_folder_];
        if (auto at = index_->find_or_add(*batch, folder); !at)
            result_.skipped.push_back("folder \u201c" + folder + "\u201d: " + at.error());
        ++items_done_;
    }
    // The position advances even when prepare refuses the preset, so each one is prepared once,
    // and refused ones count against the budget too.
    for (; next_preset_ < library_.presets.size() && more(); ++taken)
        if (auto pending = prepare(next_preset_++, *batch)) add(std::move(*pending));

    const std::vector<Status> results = batch->commit();
    batch.reset();  // the store is free again
    for (size_t i = 0; i < added.size(); ++i) {
        Pending& p = added[i];
        if (i < results.size() && results[i]) {
            ++result_.imported;
            if (p.chosen != p.wanted) ++result_.renamed;
            ++items_done_;
            continue;
        }
        const std::string why = i < results.size() ? results[i].error() : std::string("it was not written");
        // Another writer took the name since it was chosen: the next free one, in a later step.
        const bool taken_meanwhile = store.exists(PresetPath{(*index_)[p.folder].name, p.chosen});
        // Only a taken name is worth another try; other failures are final. The count rises with
        // each clash, and the 64th skips the preset.
        if (taken_meanwhile && ++p.clashes < MAX_CLASHES) {
            // The lost name is still reserved in the index, so the search moves on: a clash on
            // "Pad" leads to "Pad 2" if that is free.
            p.chosen = choose_name((*index_)[p.folder], p.wanted);
            retry_.push_back(std::move(p));
        } else {
            skip(p.item, why);
        }
    }
    return !done();
}

LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app) {
    LibraryImporter importer(library, app);
    while (importer.step(store)) {
    }
    return importer.result();
}

// Renamed presets are also part of the imported number, and only the first skip reason is shown.
// Three imported, one of them renamed, and two skipped give "Imported 3 presets (1 renamed, 2
// skipped: ...)", ending in that reason.
std::string LibraryImport::summary() const {
    std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (renamed > 0) parts.push_back(std::to_string(renamed) + " renamed");
    if (!skipped.empty()) parts.push_back(std::to_string(skipped.size()) + " skipped: " + skipped.front());
    if (!parts.empty()) {
        out += " (";
        for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
        out += ")";
    }
    return out;
}

}  // namespace tapestrel
