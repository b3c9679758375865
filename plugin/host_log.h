// Messages for the host's log: through "clap.log" when the host offers it, else one line on
// standard error.
#pragma once

#include <string_view>

#include "plugin/clap_abi.h"

namespace tapestrel {

struct Instance;

/// Hands `text` to the host's "clap.log" with `severity`; a host without it (or no host) gets
/// the line "<plugin_id>: <text>" on standard error instead. Never allocates; text past 1023
/// bytes is cut. [any thread: the host's log is thread-safe]
void log_message(const clap_host_t* host, const char* plugin_id, clap_log_severity severity,
                 std::string_view text) noexcept;
/// The same for an instance (its host and plug-in id).
void log_message(const Instance& inst, clap_log_severity severity, std::string_view text) noexcept;

}  // namespace tapestrel
