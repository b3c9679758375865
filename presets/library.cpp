/*
 * Turns a collection of presets into one text and back, and merges such a text into a PresetStore.
 * parse_library splits the text into a Library without looking inside the preset bodies;
 * import_library then checks each body with Preset::parse and writes the accepted ones. During an
 * import a folder index mirrors the names in the store, so clashes are found without asking the
 * store again, and it must be updated with each successful write. check_library is a separate step
 * that compares only the library's own product and version.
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
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return t.substr(1, t.size() - 2);
}

}  // namespace

// The first non-blank line decides alone and must equal the header once trimmed; text with only
// blank lines is no library.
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
    // Ends the open section, if there is one, and stores its body. Newlines at both ends are
    // dropped and one is put back, so the blank line between sections does not become part of a
    // preset: the lines "", "name = A", "" become "name = A" and a newline.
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
        // Moving the path out leaves the optional engaged, so it has to be reset or the next close
        // would add another preset.
        open.reset();
        open_lines.clear();
    };

    const auto lines = text::split_lines(input);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        // Tested before the open section gets the line, so a line in brackets ends a preset
        // wherever it stands. The first slash divides folder from name: "Bass/Deep Sub" is a
        // preset in Bass, "Drafts/" has its slash last and declares a folder, and "Warm Pad" has
        // none and goes to the root.
        if (const auto inner = section_inner(line)) {
            close();
            const size_t slash = inner->find('/');
            if (slash == std::string_view::npos) {
                // An empty "[]" closes the previous section but opens none, so the lines after it
                // are read as header lines again.
                if (!inner->empty()) open = PresetPath::root(std::string(*inner));
            } else if (slash + 1 == inner->size()) {
                lib.folders.emplace_back(inner->substr(0, slash));
            } else {
                open = PresetPath::make(std::string(inner->substr(0, slash)), std::string(inner->substr(slash + 1)));
            }
            continue;
        }
        // Body lines are kept raw, comments included. Mistakes in them surface at import, where
        // they cost one preset and not the whole library.
        if (open) {
            open_lines.push_back(line);
            continue;
        }
        // The header line itself passes through here and vanishes as a comment.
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
    // The last section has no following header to close it.
    close();
    if (!have_version) return fail("no `library = ...` line");
    return lib;
}

Status check_library(const Library& library, const AppVersion& app) {
    return app.accepts(library.product, library.version);
}

std::pair<std::string, size_t> export_library(const PresetStore& store, const std::optional<AppVersion>& app) {
    std::string out;
    out.append(LIBRARY_HEADER).append("\nlibrary = ").append(std::to_string(LIBRARY_FORMAT)).push_back('\n');
    if (app) {
        out.append("product = ").append(app->product).push_back('\n');
        out.append("version = ").append(app->version).push_back('\n');
    }
    size_t count = 0;
    for (const Folder& folder : store.tree()) {
        // An empty folder needs its own "[name/]" line or it would be lost; an empty root has no
        // name and writes nothing.
        if (folder.presets.empty()) {
            if (folder.name) out.append("\n[").append(*folder.name).append("/]\n");
            continue;
        }
        for (const std::string& name : folder.presets) {
            const PresetPath path{folder.name, name};
            const auto body = store.read(path);
            // A preset that cannot be read is left out and not counted, so the returned count can
            // be lower than the number in the tree.
            if (!body) continue;
            out.append("\n[").append(path.display()).append("]\n");
            out.append(utf8::trim_end(*body)).push_back('\n');
            ++count;
        }
    }
    return {std::move(out), count};
}

// Returns a position, not a pointer, because adding a folder can move the entries. Inserting the
// root at the front also shifts the others, so a position holds only until the next call.
Result<size_t> folder_index(PresetStore& store, std::vector<FolderIndexEntry>& index,
                            const std::optional<std::string>& folder) {
    if (!folder) {
        for (size_t i = 0; i < index.size(); ++i)
            if (!index[i].name) return i;
        index.insert(index.begin(), FolderIndexEntry{});
        return size_t{0};
    }
    auto checked = valid_folder_name(*folder);
    if (!checked) return Error{checked.error()};
    const std::string lower = text::to_lower(checked.value());
    for (size_t i = 0; i < index.size(); ++i)
        if (index[i].name && text::to_lower(*index[i].name) == lower) return i;
    // The store comes first: if it refuses the folder, the index must not list it.
    if (auto s = store.add_folder(checked.value()); !s) return Error{s.error()};
    index.push_back(FolderIndexEntry{checked.value(), {}, {}});
    return index.size() - 1;
}

LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app) {
    std::vector<FolderIndexEntry> index;
    for (const Folder& f : store.tree()) {
        FolderIndexEntry e{f.name, {}, {}};
        for (const auto& n : f.presets) e.lower_names.insert(text::to_lower(n));
        index.push_back(std::move(e));
    }
    // With the root in place from the start, later lookups never insert at the front.
    if (std::none_of(index.begin(), index.end(), [](const auto& e) { return !e.name; }))
        index.insert(index.begin(), FolderIndexEntry{});

    LibraryImport result;
    for (const std::string& folder : library.folders) {
        auto at = folder_index(store, index, folder);
        if (!at) result.skipped.push_back("folder \u201c" + folder + "\u201d: " + at.error());
    }
    for (const auto& item : library.presets) {
        const PresetPath& path = item.first;
        const std::string& body = item.second;
        const auto skip = [&](const std::string& why) {
            result.skipped.push_back("\u201c" + path.display() + "\u201d: " + why);
        };
        // The name, text and version checks run before the folder lookup, which may create a
        // folder, so a preset refused by them leaves no new folder behind.
        auto name = valid_name(path.name);
        if (!name) {
            skip(name.error());
            continue;
        }
        // Parsed only as a check; what gets written is the body text itself.
        const auto parsed = Preset::parse(body);
        if (!parsed) {
            skip(parsed.error());
            continue;
        }
        if (app) {
            if (auto ok = app->accepts(parsed->product, parsed->version); !ok) {
                skip(ok.error());
                continue;
            }
        }
        auto at = folder_index(store, index, path.folder);
        if (!at) {
            skip(at.error());
            continue;
        }
        FolderIndexEntry& entry = index[at.value()];
        const std::string& wanted = name.value();
        // The first free of "Name", "Name 2", "Name 3", ...: names are only ever added during an
        // import, so the search for a name resumes where it last stopped.
        std::string chosen = wanted;
        const std::string wanted_lower = text::to_lower(wanted);
        if (entry.lower_names.count(wanted_lower) != 0) {
            // The number is kept per lower-case name. If the folder holds "Pad" and "Pad 2", a new
            // "pad" tries 2, finds it taken and becomes "pad 3"; the next "PAD" starts at 3, finds
            // that taken and becomes "PAD 4".
            unsigned& k = entry.next_number.try_emplace(wanted_lower, 2u).first->second;
            for (;; ++k) {
                chosen = wanted + " " + std::to_string(k);
                if (entry.lower_names.count(text::to_lower(chosen)) == 0) break;
            }
        }
        // Writes under the index entry's folder name, so a library's "bass" lands in an existing
        // "Bass".
        if (auto w = store.write(PresetPath{entry.name, chosen}, body); !w) {
            skip(w.error());
            continue;
        }
        ++result.imported;
        if (chosen != wanted) ++result.renamed;
        // Recorded only after the write succeeded, so a failed name stays free, while a second
        // preset of the same name in this library is seen as a clash.
        entry.lower_names.insert(text::to_lower(chosen));
    }
    return result;
}

std::string LibraryImport::summary() const {
    std::string out = "Imported " + std::to_string(imported) + " preset" + (imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (renamed > 0) parts.push_back(std::to_string(renamed) + " renamed");
    // Shows the first reason only. The count includes folders that could not be added as well as
    // presets.
    if (!skipped.empty()) parts.push_back(std::to_string(skipped.size()) + " skipped: " + skipped.front());
    if (!parts.empty()) {
        out += " (";
        for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
        out += ")";
    }
    return out;
}

}  // namespace tapestrel
