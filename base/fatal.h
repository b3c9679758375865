// Programming errors: a broken contract stops the process with one line on stderr. This is the
// program's only `fatal`; every library (the bridge, the engine, the UI core, the editor and
// above) uses it.
#pragma once

#include <string_view>

namespace tapestrel {

/// Writes `message` and a newline to stderr, then aborts. For contract violations only (an
/// index outside a table, an impossible request); never for bad input from a host or user.
/// Never throws and allocates nothing, so the audio thread may call it as well. [any thread]
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tapestrel
