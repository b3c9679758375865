/*
 * Runs an external file chooser as a child process and turns what it prints into a dialog outcome.
 * `start` builds the command line and spawns the program with its standard output on a pipe.
 * `poll` is then called repeatedly: it empties the pipe without blocking and, once the child has
 * exited, maps the exit status and text to a result. A positive `pid_` means a child not yet
 * reaped, which the destructor kills.
 */
#include "native/dialog_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace tapestrel {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Extensions "wav" and "aif" with a space as separator give "*.wav *.aif"; no extensions give an
// empty string.
std::string glob_list(const DialogRequest& request, std::string_view separator) {
    std::string globs;
    for (const std::string& ext : request.extensions) {
        if (!globs.empty()) globs += separator;
        globs += "*." + ext;
    }
    return globs;
}

}  // namespace

// Programs form the outer loop, so an earlier entry of `DIALOG_PROGRAMS` wins even when a later
// one sits in an earlier directory.
std::optional<std::string> find_dialog_program(std::string_view path_list) {
    for (const char* program : DIALOG_PROGRAMS) {
        size_t start = 0;
        // For "/a:/b" `start` goes 0, 3, 6 and stops past the size of 5; an empty list makes one
        // pass and is skipped as an empty directory.
        while (start <= path_list.size()) {
            size_t end = path_list.find(':', start);
            if (end == std::string_view::npos) end = path_list.size();
            const std::string_view dir = path_list.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir.front() != '/') continue;  // only absolute directories
            const std::string candidate = std::string(dir) + "/" + program;
            // X_OK also succeeds on a searchable directory, hence the second test.
            if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::string dialog_folder() {
    const char* home = std::getenv("HOME");
    std::filesystem::path folder = home != nullptr && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path();
    if (folder.empty()) {
        // With the error code overload a failure yields an empty path instead of throwing; that is
        // not absolute, so "/" is used.
        std::error_code ignored;
        folder = std::filesystem::current_path(ignored);
        if (!folder.is_absolute()) folder = std::filesystem::path("/");
    }
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::vector<std::string> dialog_arguments(std::string_view program, const DialogRequest& request,
                                          std::string_view folder) {
    // The suggested name as a path in the folder: a name starting with '-' is never an option.
    std::string suggested(folder);
    // Avoids a double slash when the folder is "/" itself.
    if (suggested.empty() || suggested.back() != '/') suggested += '/';
    suggested += request.suggested_name;
    std::vector<std::string> args;
    if (program == "kdialog") {
        args = {"--title", request.title};
        if (request.parent_window != 0) {
            args.push_back("--attach");
            args.push_back(std::to_string(request.parent_window));
        }
        const std::string filter = request.filter_name + " (" + glob_list(request, " ") + ")";
        args.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
        args.push_back(request.save ? suggested : std::string("."));
        args.push_back(filter);
        return args;
    }
    // zenity and its look-alikes
    args.push_back(program == "yad" ? "--file" : "--file-selection");
    args.push_back("--title=" + request.title);
    if (request.save) {
        args.push_back("--save");
        args.push_back("--filename=" + suggested);
    }
    args.push_back("--file-filter=" + request.filter_name + " | " + glob_list(request, " "));
    return args;
}

std::unique_ptr<DialogProcess> DialogProcess::start(const std::string& program, const DialogRequest& request,
                                                    std::string& error) {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends; only the copy made on
    // descriptor 1 survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno_text(errno);
        return nullptr;
    }
    std::vector<std::string> args =
        dialog_arguments(std::filesystem::path(program).filename().native(), request, dialog_folder());
    // These pointers borrow from `program` and `args`, so neither may change before the spawn.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    // The error comes back as the return value, not through errno.
    const int r = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now on both paths; left open, it would keep the pipe
    // from ever reporting end of file.
    if (r != 0) {
        ::close(fds[0]);
        error = program + ": " + errno_text(r);
        return nullptr;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::unique_ptr<DialogProcess> d(new DialogProcess());
    d->pid_ = pid;
    d->out_fd_ = fds[0];
    return d;
}

DialogProcess::~DialogProcess() {
    // The guard matters: kill with -1 would signal every process it may reach. Waiting afterwards
    // leaves no zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

void DialogProcess::drain() {
    char buf[4096];
    while (out_fd_ >= 0) {
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n > 0) {
            // Beyond the cap, output is still read but dropped, so the child cannot stall on a
            // full pipe.
            if (output_.size() < 65536) output_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of file: -1 ends later drains and stops the destructor from closing the descriptor
        // twice.
        if (n == 0) {
            ::close(out_fd_);
            out_fd_ = -1;
        }
        break;  // EAGAIN: nothing more for now
    }
}

// Gives nothing while the child runs, then the outcome exactly once, since `pid_` is cleared
// before it is returned.
std::optional<DialogOutcome> DialogProcess::poll() {
    if (pid_ <= 0) return std::nullopt;
    drain();  // keep the pipe empty so the program never blocks writing its answer
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return std::nullopt;
    pid_ = -1;
    if (r < 0) return dialog_outcome::Failed{"the file dialog went away"};
    // Catches text written between the first drain and the exit.
    drain();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return dialog_outcome::Cancelled{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return dialog_outcome::Failed{"the file dialog program failed"};
    // The first line is the path; an empty or relative one is refused.
    while (!output_.empty() && (output_.back() == '\n' || output_.back() == '\r')) output_.pop_back();
    // Without a newline `find` gives npos and the whole text is taken.
    return chosen_path(output_.substr(0, output_.find('\n')));
}

}  // namespace tapestrel
