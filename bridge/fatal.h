// Programming errors: a broken contract stops the process with one line on stderr. This is the
// program's only `fatal`; every layer above the bridge (the UI core, the editor) uses it too.
#pragma once

#include <string_view>

namespace tapestrel {

/// Writes `message` and a newline to stderr, then aborts. For contract violations only (an
/// index outside a table, an impossible request); never for bad input from a host or user.
/// Never throws, so the audio thread may call it as well.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tapestrel
