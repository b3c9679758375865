/*
 * Runs a preset import or export through a file dialog, advanced only by take_event(), so the
 * editor must keep calling that while a dialog is open. open() fills pending_ and tries the
 * portal; start_fallback() replaces it with a dialog program, either at once or later when poll()
 * finds the portal unavailable. When an outcome arrives, finish() reads or writes the file within
 * that call and queues the result in events_. pending_ holds the request and export text until
 * then, and its presence is what blocks a second dialog.
 */
#include "native/preset_io.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "model/utf8.h"
#include "native/dialog_process.h"
#include "native/portal.h"
#include "presets/file_io.h"

namespace tapestrel {

namespace {

// Stays below the 255-byte file name limit common on Linux file systems.
constexpr size_t MAX_FILE_NAME_BYTES = 200;
constexpr std::string_view LIBRARY_EXTENSION = "presetbank";
constexpr std::string_view PRESET_EXTENSION = "preset";

/// What the user needs for file dialogs here.
constexpr std::string_view NO_DIALOG =
    "no file dialog is available (install xdg-desktop-portal with a back end such as "
    "xdg-desktop-portal-gtk, or zenity)";

// The dot is not included: "a.preset" gives "preset", while "a" and "a." both give an empty view.
// The result points into `name`, which must outlive it.
std::string_view extension_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

std::string clean_file_name(std::string_view name) {
    const std::string text = utf8::lossy(name);
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = utf8::decode(text, i, cp);
        // Tested on code points, not bytes: U+0080 to U+009F are controls, but the same byte
        // values occur inside ordinary UTF-8 characters and must stay.
        const bool control = cp < 0x20 || (cp >= 0x7f && cp < 0xa0);
        if (!control && cp != '/' && cp != '\\') kept.append(text, i, n);
        i += n;
    }
    // Trimming follows the removal of separators because that can bring dots to the front: "../a"
    // becomes "..a" and then "a".
    size_t start = 0;
    while (start < kept.size() && (kept[start] == '.' || kept[start] == ' ')) ++start;
    kept.erase(0, start);
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    if (kept.size() > MAX_FILE_NAME_BYTES) {
        const std::string_view ext = extension_of(kept);
        // For a 300-byte stem with ".preset", the suffix takes 7 bytes and the stem is cut to 193,
        // giving 200. An extension longer than 16 bytes counts as part of the stem and may be cut.
        // The suffix is a copy, and the new name is complete before `kept`, which `stem` points
        // into, is overwritten.
        const std::string suffix = !ext.empty() && ext.size() <= 16 ? "." + std::string(ext) : std::string();
        const std::string_view stem = std::string_view(kept).substr(0, kept.size() - suffix.size());
        kept = std::string(utf8::cut(stem, MAX_FILE_NAME_BYTES - suffix.size())) + suffix;
    }
    return kept.empty() ? std::string("Preset") : kept;
}

DialogRequest export_request(std::string_view suggested_name, uint32_t window) {
    DialogRequest r;
    r.save = true;
    // The kind is read from the name as given, before cleaning, and sets the title, filter and
    // extension together.
    const bool library = extension_of(suggested_name) == LIBRARY_EXTENSION;  // exact: PRESETBANK is a preset
    r.title = library ? "Export User Presets" : "Export Preset";
    r.filter_name = library ? "Preset library" : "Preset";
    r.extensions = {std::string(library ? LIBRARY_EXTENSION : PRESET_EXTENSION)};
    r.suggested_name = clean_file_name(suggested_name);
    r.parent_window = window;
    return r;
}

DialogRequest import_request(uint32_t window) {
    DialogRequest r;
    r.title = "Import Presets";
    r.filter_name = "Preset or library";
    r.extensions = {std::string(PRESET_EXTENSION), std::string(LIBRARY_EXTENSION)};
    r.parent_window = window;
    return r;
}

NativePresetIo::NativePresetIo(uint32_t window) : window_(window) {}

NativePresetIo::~NativePresetIo() = default;  // the dialog closes (a program is killed and reaped)

// The text is copied because it is written only after the user has chosen a file, long after the
// caller's view may have ended.
void NativePresetIo::export_file(std::string_view suggested_name, std::string_view text) {
    open(export_request(suggested_name, window_), std::string(text));
}

void NativePresetIo::import_file() { open(import_request(window_), std::nullopt); }

void NativePresetIo::open(DialogRequest request, std::optional<std::string> export_text) {
    if (pending_) return;  // one dialog at a time
    // Stored before a dialog starts, because start_fallback() and failure() read the request and
    // the export text from here.
    pending_.emplace(Pending{std::move(request), std::move(export_text), nullptr, true});
    std::string problem;
    pending_->dialog = PortalDialog::start(pending_->request, problem);
    if (!pending_->dialog) start_fallback(problem);
}

// On return pending_ may be empty, so a caller must not touch it afterwards; open() and poll()
// both end right after the call.
void NativePresetIo::start_fallback(const std::string& portal_problem) {
    (void)portal_problem;  // the user is told what to install, not how the bus failed
    // Cleared before a program starts, since poll() casts the dialog to PortalDialog while this is
    // set.
    pending_->from_portal = false;
    pending_->dialog.reset();
    const char* path = std::getenv("PATH");
    std::string problem(NO_DIALOG);
    if (std::optional<std::string> program = find_dialog_program(path ? path : "")) {
        pending_->dialog = DialogProcess::start(*program, pending_->request, problem);
        if (pending_->dialog) return;
    }
    // Queued before the reset: failure() looks at pending_ to tell an export from an import.
    events_.push_back(io_event::Failed{failure(problem)});
    pending_.reset();
}

std::string NativePresetIo::failure(std::string_view error) const {
    return pending_ && pending_->export_text ? export_failed(error) : import_failed(error);
}

void NativePresetIo::poll() {
    if (!pending_) return;
    // The dialog is never null here: open() leaves pending_ set only when the portal or a program
    // has started.
    std::optional<DialogOutcome> outcome = pending_->dialog->poll();
    if (!outcome) return;
    if (pending_->from_portal && static_cast<PortalDialog&>(*pending_->dialog).unavailable()) {
        start_fallback(std::get<dialog_outcome::Failed>(*outcome).error);
        return;
    }
    // finish() still needs the export text, so pending_ goes afterwards. Clearing it also allows
    // the next dialog after a cancel, which queues nothing.
    finish(*outcome);
    pending_.reset();
}

void NativePresetIo::finish(const DialogOutcome& outcome) {
    if (const auto* failed = std::get_if<dialog_outcome::Failed>(&outcome)) {
        events_.push_back(io_event::Failed{failure(failed->error)});
        return;
    }
    const auto* chosen = std::get_if<dialog_outcome::Chosen>(&outcome);
    if (!chosen) return;  // cancelled: nothing to say
    const std::filesystem::path path(chosen->path);
    if (!pending_->export_text) {
        Result<std::string> text = read_import_file(path);
        if (text)
            events_.push_back(io_event::Imported{std::move(text).value()});
        else
            events_.push_back(io_event::Failed{import_failed(text.error())});
        return;
    }
    const std::string file_name = path.filename().native();
    // The leading dot makes the temporary file hidden, and the cut at 100 bytes leaves room for
    // what is added to the prefix.
    const std::string temp_prefix = "." + std::string(utf8::cut(file_name.empty() ? "export" : file_name, 100));
    if (Status written = replace_file(path, *pending_->export_text, temp_prefix);
        !written) {
        events_.push_back(io_event::Failed{export_failed(written.error())});
        return;
    }
    // Linux file names may hold bytes that are not UTF-8. Only the name shown to the user is
    // converted; the file was written under the exact path.
    events_.push_back(io_event::Exported{utf8::lossy(file_name.empty() ? path.native() : file_name)});
}

// Polling first lets a dialog that has just finished deliver its event in the same call. Further
// events wait for later calls.
std::optional<IoEvent> NativePresetIo::take_event() {
    poll();
    if (events_.empty()) return std::nullopt;
    IoEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
}

}  // namespace tapestrel
