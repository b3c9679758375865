#include "base/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tapestrel {

namespace {

// Straight to the descriptor: no stream buffer, no allocation, on any thread.
void write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void fatal(std::string_view message) noexcept {
    std::fflush(stderr);  // what was written through the stream comes first
    write_all(message);
    write_all("\n");
    std::abort();
}

}  // namespace tapestrel
