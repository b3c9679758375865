// The editor state's preset import pipeline (file dialogs and drops both feed it) and the events
// of the platform's import and export service.
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "editor/editor_state.h"
#include "model/utf8.h"
#include "presets/file_io.h"
#include "presets/library.h"

namespace tapestrel {

namespace {

std::string in_quotes(std::string_view name) { return "“" + std::string(name) + "”"; }

}  // namespace

// Ids go to the platform service alone, so without one such a drop is refused. File paths are read
// here, and the result is whether any file name passed is_import_file, even if that file could
// then not be read or parsed.
bool EditorState::import_drop(const DropPayload& payload) {
    if (const auto* ids = payload.ids()) return preset_io_ && preset_io_->import_dropped(*ids);
    const auto* paths = payload.file_paths();
    if (!paths) return false;
    size_t taken = 0;
    for (const std::string& path : *paths) {
        // The limit counts accepted names, so unrelated files in the same drop do not use it up.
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
    return taken > 0;
}

void EditorState::import_and_flash(std::string_view text) {
    // The content decides between a library and a single preset; the file's name plays no part.
    if (!is_library(text)) {
        Result<std::string> name = import_preset_text(text);
        set_status(name ? "Imported " + in_quotes(*name) : import_failed(name.error()));
        return;
    }
    // Parsing and the product check come before the store is touched, so a refused library leaves
    // the user's presets as they were.
    Result<Library> library = parse_library(text);
    if (!library) return set_status(import_failed(library.error()));
    const AppVersion app = app_version();
    if (!app.product.empty()) {
        if (Status fits = check_library(*library, app); !fits) return set_status(import_failed(fits.error()));
    }
    PresetStore* user = store();
    if (!user) return set_status(import_failed("this editor keeps no user presets"));
    const std::optional<AppVersion> identity = app.product.empty() ? std::nullopt : std::optional(app);
    set_status(import_library(*user, *library, identity).summary());
}

// Nothing is loaded until the text has parsed and its product and version are accepted, so a
// failure leaves the current sound in place.
Result<std::string> EditorState::import_preset_text(std::string_view text) {
    Result<Preset> parsed = Preset::parse(text);
    if (!parsed) return fail(parsed.error());
    const AppVersion app = app_version();
    if (!app.product.empty()) {
        if (Status fits = app.accepts(parsed->product, parsed->version); !fits) return fail(fits.error());
    }
    load_preset(*parsed);
    // load_preset leaves the place alone. Without this line the imported sound would keep the
    // previous preset's folder, and save_preset_in_place would write it there under its own name.
    set_preset_place(std::nullopt);
    return parsed->name;
}

std::pair<std::string, size_t> EditorState::export_library_text() const {
    const AppVersion app = app_version();
    const std::optional<AppVersion> identity = app.product.empty() ? std::nullopt : std::optional(app);
    // Without a store, a fresh MemoryStore stands in, so the caller still gets a library text and
    // a count.
    if (!session_.store) return export_library(MemoryStore(), identity);
    return export_library(*session_.store, identity);
}

void EditorState::take_preset_io_events() {
    if (!preset_io_) return;
    while (std::optional<IoEvent> event = preset_io_->take_event()) {
        // An imported text takes the same path as a dropped file. The last branch treats whatever
        // remains as Failed, so a new event kind needs a branch before it or std::get throws.
        if (auto* imported = std::get_if<io_event::Imported>(&*event))
            import_and_flash(imported->text);
        else if (auto* exported = std::get_if<io_event::Exported>(&*event))
            set_status("Exported " + in_quotes(exported->file_name));
        else
            set_status(std::get<io_event::Failed>(*event).message);
    }
}

}  // namespace tapestrel
