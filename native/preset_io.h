// The editor window's preset import and export: `NativePresetIo` runs the desktop's save and
// open dialogs without blocking the editor (the file dialog portal on the session bus, or a
// dialog program when no portal answers), reads the chosen file or writes the exported text,
// and queues the outcome as events the editor takes on its tick. One dialog at a time; a
// request while one is open is ignored; a cancelled dialog leaves no event. A dialog still open
// when this goes is closed. [main thread] only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/file_dialog.h"
#include "presets/store.h"

namespace tapestrel {

/// What a save dialog offers as the file name: path separators and control characters
/// removed, no leading dots or spaces, at most 200 bytes (keeping the extension, never
/// splitting a character); "Preset" when nothing is left.
std::string clean_file_name(std::string_view name);

/// The dialog `export_file` opens for a suggested name and `import_file` opens.
DialogRequest export_request(std::string_view suggested_name, uint32_t window);
DialogRequest import_request(uint32_t window);

class NativePresetIo final : public PresetIo {
public:
    /// Dialogs are made children of X11 window `window` (0: none).
    explicit NativePresetIo(uint32_t window);
    ~NativePresetIo() override;
    NativePresetIo(const NativePresetIo&) = delete;
    NativePresetIo& operator=(const NativePresetIo&) = delete;

    void export_file(std::string_view suggested_name, std::string_view text) override;
    void import_file() override;
    /// Polls the open dialog once, then gives the oldest event.
    std::optional<IoEvent> take_event() override;

    /// True while a dialog is open.
    bool dialog_open() const noexcept { return pending_.has_value(); }

private:
    struct Pending {
        DialogRequest request;
        std::optional<std::string> export_text;  // none: an import
        std::unique_ptr<RunningDialog> dialog;
        bool from_portal = false;
    };
    void open(DialogRequest request, std::optional<std::string> export_text);
    /// Starts a dialog program for the pending request, or queues why none could start.
    void start_fallback(const std::string& portal_problem);
    void poll();
    void finish(const DialogOutcome& outcome);
    std::string failure(std::string_view error) const;

    uint32_t window_;
    std::optional<Pending> pending_;
    std::deque<IoEvent> events_;
};

}  // namespace tapestrel
