// A private X server for the window tests: starts Xvfb on a free display (the server picks it
// and writes it to a pipe, `-displayfd`), points DISPLAY at it for this process, and stops it
// when the object goes. Extra arguments go to the server (for example "-extension", "MIT-SHM"
// to run without shared memory).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <vector>

extern char** environ;

namespace bramlet_test {

class Xvfb {
public:
    explicit Xvfb(std::vector<std::string> extra = {}, std::string screen = "1920x1200x24") {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                                         screen, "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end stays open in the child (no close-on-exec there); its output goes away.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], pipe_fds[1] + 100);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        args[2] = std::to_string(pipe_fds[1] + 100);
        argv[2] = args[2].data();
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(pipe_fds[0]);
            return;
        }
        std::string number;
        pollfd p{pipe_fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            const ssize_t n = read(pipe_fds[0], &c, 1);
            if (n <= 0 || c == '\n') break;
            number.push_back(c);
        }
        close(pipe_fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    /// True when the server is up; DISPLAY then names it.
    bool ok() const noexcept { return !display_.empty(); }
    const std::string& display() const noexcept { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace bramlet_test
