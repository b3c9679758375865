// The editor state's preset import pipeline (file dialogs and drops both feed it) and the events
// of the platform's import and export service.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/quote.h"
#include "editor/editor_state.h"
#include "model/utf8.h"
#include "presets/file_io.h"
#include "presets/library.h"

namespace tapestrel {

bool EditorState::import_drop(const DropPayload& payload) {
    // A payload of ids goes to the import service, whose results come back later as events in
    // take_preset_io_events. Paths are read right here.
    if (const auto* ids = payload.ids()) return preset_io_ && preset_io_->import_dropped(*ids);
    const auto* paths = payload.file_paths();
    if (!paths) return false;
    size_t taken = 0;
    for (const std::string& path : *paths) {
        // The limit counts files that pass is_import_file, so other files in the drop use up none
        // of it.
        if (taken == MAX_DROPPED_FILES) break;
        const std::string name = utf8::lossy(std::filesystem::path(path).filename().native());
        if (!is_import_file(name)) continue;
        ++taken;
        Result<std::string> text = read_import_file(path);
        if (!text)
            set_status(import_failed(text.error()));
        else
            import_and_flash(*text);
    }
    // True means that at least one file was of an importable kind, even if reading or importing it
    // failed; the status tells how that went.
    return taken > 0;
}

// Takes the text of a single preset or of a whole library. A preset is loaded at once and becomes
// the current sound. A library is parsed, checked and queued, and its items reach the user store
// in slices through advance_import, leaving the current sound alone.
void EditorState::import_and_flash(std::string_view text) {
    if (!is_library(text)) {
        Result<std::string> name = import_preset_text(text);
        set_status(name ? "Imported " + curly_quoted(*name) : import_failed(name.error()));
        return;
    }
    Result<Library> library = parse_library(text);
    if (!library) return set_status(import_failed(library.error()));
    const AppVersion app = app_version();
    if (!app.product.empty()) {
        // The check covers the library before it is queued, so one that does not fit writes
        // nothing to the store.
        if (Status fits = check_library(*library, app); !fits) return set_status(import_failed(fits.error()));
    }
    if (!store()) return set_status(import_failed("this editor keeps no user presets"));
    const std::optional<AppVersion> identity = app.product.empty() ? std::nullopt : std::optional(app);
    imports_.emplace_back(std::move(library).value(), identity);
    // Runs the first slice straight away when the queue was empty. Otherwise the import waits
    // behind the one at the front.
    if (imports_.size() == 1) advance_import();
}

// Gives the front import one slice of work. Whoever drives the editor must keep calling this while
// imports are queued, since one call may not finish even one library.
void EditorState::advance_import() {
    PresetStore* user = store();
    if (imports_.empty() || !user) return;
    LibraryImporter& running = imports_.front();
    // A true result means there is more to do. With 37 of 150 items done the status shows 3700 /
    // 150 = 24%.
    if (running.step(*user, import_slice_)) {
        // The status changes only with the percentage, so that what shows it is not redrawn (and
        // an open browser does not list the store again) at every slice.
        const size_t percent = running.items_done() * 100 / std::max<size_t>(running.items_total(), 1);
        if (import_percent_ != percent) set_status("Importing… " + std::to_string(percent) + "%");
        import_percent_ = percent;
        return;
    }
    // The summary is read before the pop, because `running` refers to the queue's front element.
    set_status(running.result().summary());
    imports_.pop_front();
    // Cleared so that the next import shows its first percentage even if it equals the last one
    // shown here.
    import_percent_.reset();
}

// Parsing and the version check come before load_preset, so a text that fails either leaves the
// current sound as it was.
Result<std::string> EditorState::import_preset_text(std::string_view text) {
    Result<Preset> parsed = Preset::parse(text);
    if (!parsed) return fail(parsed.error());
    const AppVersion app = app_version();
    if (!app.product.empty()) {
        if (Status fits = app.accepts(parsed->product, parsed->version); !fits) return fail(fits.error());
    }
    load_preset(*parsed);
    // load_preset keeps the old place, which would wrongly tie the imported sound to a listed
    // preset and let save in place write there.
    set_preset_place(std::nullopt);
    return parsed->name;
}

std::pair<std::string, size_t> EditorState::export_library_text() const {
    const AppVersion app = app_version();
    const std::optional<AppVersion> identity = app.product.empty() ? std::nullopt : std::optional(app);
    if (!session_.store) return export_library(MemoryStore(), identity);
    return export_library(*session_.store, identity);
}

namespace {

/// What an export of every user preset says of the listed presets it could not read.
std::string left_out_text(const std::vector<std::string>& left_out) {
    if (left_out.size() == 1) return curly_quoted(left_out.front()) + " can't be read and is left out";
    return std::to_string(left_out.size()) + " presets can't be read and are left out, the first " +
           curly_quoted(left_out.front());
}

}  // namespace

std::optional<std::string> EditorState::export_user_presets(PresetIo& io) {
    export_note_.reset();
    const AppVersion app = app_version();
    const std::optional<AppVersion> identity = app.product.empty() ? std::nullopt : std::optional(app);
    std::vector<std::string> left_out;
    // The unreadable presets are collected by name, which tells an empty store from one where
    // nothing could be read.
    const auto [text, count] = session_.store ? export_library(*session_.store, identity, &left_out)
                                              : export_library(MemoryStore(), identity);
    if (count == 0 && left_out.empty()) return std::string("No user presets to export");
    if (count == 0) {
        return export_failed(left_out.size() == 1 ? curly_quoted(left_out.front()) + " can't be read"
                                                  : "none of the " + std::to_string(left_out.size()) +
                                                        " user presets can be read");
    }
    io.export_file("User presets.presetbank", text);
    if (left_out.empty()) return std::nullopt;
    // The note is returned now and also kept, so that the later Exported event can repeat it in
    // its message.
    export_note_ = left_out_text(left_out);
    return export_note_;
}

void EditorState::export_current_preset(PresetIo& io) {
    // A note left from an earlier library export must not be added to this preset's message.
    export_note_.reset();
    const PresetText current = current_preset_text();
    io.export_file(current.name + ".preset", current.text);
}

// Drains the service's waiting events, then gives a running import its next slice.
void EditorState::take_preset_io_events() {
    const bool was_importing = importing();
    while (std::optional<IoEvent> event = preset_io_ ? preset_io_->take_event() : std::nullopt) {
        if (auto* imported = std::get_if<io_event::Imported>(&*event)) {
            import_and_flash(imported->text);
        } else if (auto* exported = std::get_if<io_event::Exported>(&*event)) {
            std::string message = "Exported " + curly_quoted(exported->file_name);
            // The exchange empties the note, so it appears in one export message and not in the
            // next.
            if (export_note_) message += "; " + *std::exchange(export_note_, std::nullopt);
            set_status(std::move(message));
        } else {
            export_note_.reset();
            set_status(std::get<io_event::Failed>(*event).message);
        }
    }
    // An import that began with these events has had its first slice already.
    if (was_importing) advance_import();
}

}  // namespace tapestrel
