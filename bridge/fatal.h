// Programming errors: a broken contract stops the process with one line on stderr.
#pragma once

#include <string_view>

namespace tapestrel {

/// Writes `message` and a newline to stderr, then aborts. For contract violations only (an
/// index outside a table, an impossible request); never for bad input from a host or user.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tapestrel
