// File dialogs from a helper program when the desktop offers no portal: the first of zenity,
// kdialog, yad and qarma found on PATH, started with posix_spawn (never through a shell) and
// polled with waitpid(WNOHANG). The chosen path is read from the program's standard output
// (its first line, taken only when absolute).
// A dialog still running when this goes is killed and reaped. [main thread] only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/file_dialog.h"

namespace tapestrel {

/// The programs tried, in order.
inline constexpr const char* DIALOG_PROGRAMS[] = {"zenity", "kdialog", "yad", "qarma"};

/// The full path of the first dialog program on `path_list` (a PATH value), if any.
std::optional<std::string> find_dialog_program(std::string_view path_list);

/// The folder save dialogs start in: $HOME when it is absolute, else the working folder (or
/// "/"), without a trailing '/'.
std::string dialog_folder();

/// The arguments (after the program's path) that ask `program` (by its file name) for `request`.
/// A save dialog's suggested name is given as a path in `folder` (absolute), so that no name
/// can be taken for an option: zenity, yad and qarma get "--filename=FOLDER/NAME", kdialog the
/// path as the start of its "--getsavefilename".
std::vector<std::string> dialog_arguments(std::string_view program, const DialogRequest& request,
                                          std::string_view folder);

class DialogProcess final : public RunningDialog {
public:
    /// Starts `program` for the request; null with the reason in `error` when it cannot start.
    static std::unique_ptr<DialogProcess> start(const std::string& program, const DialogRequest& request,
                                                std::string& error);
    ~DialogProcess() override;
    DialogProcess(const DialogProcess&) = delete;
    DialogProcess& operator=(const DialogProcess&) = delete;

    std::optional<DialogOutcome> poll() override;
    pid_t pid() const noexcept { return pid_; }

private:
    DialogProcess() = default;
    void drain();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
};

}  // namespace tapestrel
