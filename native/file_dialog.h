// A file dialog as the desktop runs it for the editor: what to ask (`DialogRequest`) and how it
// ended (`DialogOutcome`). Dialogs run outside the editor; the editor polls them on its tick.
// [main thread] only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tapestrel {

struct DialogRequest {
    bool save = false;              // a save dialog (else an open dialog for one file)
    std::string title;
    std::string filter_name;        // e.g. "Preset"
    std::vector<std::string> extensions;  // without dots, e.g. {"preset"}
    std::string suggested_name;     // save dialogs only
    uint32_t parent_window = 0;     // the X11 window the dialog belongs to (0: none)
};

namespace dialog_outcome {
struct Cancelled {};
struct Chosen {
    std::string path;  // a local, absolute path
};
struct Failed {
    std::string error;  // why no file could be chosen
};
}  // namespace dialog_outcome
using DialogOutcome = std::variant<dialog_outcome::Cancelled, dialog_outcome::Chosen, dialog_outcome::Failed>;

/// How a dialog that answered with `path` ended: chosen when the path is absolute and holds no
/// NUL byte; otherwise failed, as a dialog that could give no usable file (a relative answer
/// would name a file in the host's working folder).
inline DialogOutcome chosen_path(std::string path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return dialog_outcome::Failed{"the file dialog gave no absolute path"};
    return dialog_outcome::Chosen{std::move(path)};
}

/// A running dialog.
class RunningDialog {
public:
    virtual ~RunningDialog() = default;
    /// Looks once, without blocking, whether the dialog has ended; nothing while it runs.
    virtual std::optional<DialogOutcome> poll() = 0;
};

}  // namespace tapestrel
