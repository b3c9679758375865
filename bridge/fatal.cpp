/*
 * Writes by length, so the message needs no terminator, and flushes before aborting.
 */
#include "bridge/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tapestrel {

void fatal(std::string_view message) noexcept {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tapestrel
