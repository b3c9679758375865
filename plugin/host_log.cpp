#include "plugin/host_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugin/instance.h"

namespace tapestrel {

namespace {

/// Hands the text, cut to one line buffer on the stack, to `log`, or to standard error.
void write_line(const clap_host_t* host, const clap_host_log_t* log, const char* plugin_id,
                clap_log_severity severity, std::string_view text) noexcept {
    char line[1024];
    const size_t n = std::min(text.size(), sizeof line - 1);
    std::memcpy(line, text.data(), n);
    line[n] = '\0';
    if (log != nullptr && log->log != nullptr) {
        log->log(host, severity, line);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", plugin_id != nullptr ? plugin_id : "(plug-in)", line);
}

}  // namespace

void log_message(const clap_host_t* host, const char* plugin_id, clap_log_severity severity,
                 std::string_view text) noexcept {
    const clap_host_log_t* log = nullptr;
    if (host != nullptr && host->get_extension != nullptr)
        log = static_cast<const clap_host_log_t*>(host->get_extension(host, CLAP_EXT_LOG));
    write_line(host, log, plugin_id, severity, text);
}

void log_message(const Instance& inst, clap_log_severity severity, std::string_view text) noexcept {
    // The host's log as init found it: no extension lookup on the audio thread.
    if (inst.log != nullptr) write_line(inst.host, inst.log, inst.id(), severity, text);
    else log_message(inst.host, inst.id(), severity, text);
}

}  // namespace tapestrel
