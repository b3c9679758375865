// Checks the host's calls into an instance against the thread and the life-cycle state the CLAP
// ABI gives each of them. A host that offers "clap.thread-check" is asked which thread a call
// came from; one that does not is taken at its word. Every wrong call is reported to the host's
// "clap.log" (or standard error) as the host misbehaving; the entry point then refuses it where
// the ABI lets it return a refusal, and leaves the instance's audio state alone.
#pragma once

#include <string_view>

#include "plugin/clap_abi.h"

namespace tapestrel {

struct Instance;

/// The host's "clap.thread-check", looked up in `init`; null when the host has none.
const clap_host_thread_check_t* host_thread_check(const clap_host_t* host) noexcept;

/// Reports `text` as the host misbehaving. Never allocates. [any thread]
void host_misbehaving(const Instance& inst, std::string_view text) noexcept;
/// Reports "host called <call> <what>" as the host misbehaving. Never allocates. [any thread]
void host_called(const Instance& inst, std::string_view call, std::string_view what) noexcept;

/// Whether `call` (for example "clap_plugin.activate") came on the host's main thread; when the
/// host says it did not, the call is reported. Never allocates. [any thread]
bool on_main_thread(const Instance& inst, std::string_view call) noexcept;
/// The same for an audio thread.
bool on_audio_thread(const Instance& inst, std::string_view call) noexcept;
/// The same for a call the ABI allows on either (the main thread or an audio thread).
bool on_main_or_audio_thread(const Instance& inst, std::string_view call) noexcept;

}  // namespace tapestrel
