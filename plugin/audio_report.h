// What the audio side reports to the main thread and the host about its output: the tail
// ("clap.tail") and whether the host was told it may let the instance sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/clap_abi.h"

namespace tapestrel {

struct Instance;

struct AudioReport {
    const clap_host_t* host = nullptr;      // set at activation
    std::atomic<uint32_t> tail_frames{0};   // the engine's tail after the last block or flush
    std::atomic<bool> tail_changed{false};  // the host's "clap.tail" changed() is due
    std::atomic<bool> asleep{false};        // the last process returned CLAP_PROCESS_SLEEP
};

/// "clap.tail": the tail the audio side reported last (0 before the first activation).
/// [main thread, audio thread]
const void* tail_extension() noexcept;

/// Stores the engine's tail; when it changed, asks the host for a main-thread callback in
/// which the host is told. Never allocates, locks or waits. [audio thread; main thread while
/// the audio thread is idle]
void report_tail(AudioReport& report, uint32_t frames) noexcept;

/// At activation, after the processor was built: the report learns the host, and the new
/// engine's tail is reported. [main thread]
void start_reports(Instance& inst) noexcept;

/// The plug-in's on_main_thread: tells the host of a changed tail. [main thread]
void deliver_reports(Instance& inst) noexcept;

/// For work that leaves something for the audio side while the host may have stopped calling
/// `process` (a flush, edits queued by the editor, a loaded state): asks the host for a
/// process call when the last block let the instance sleep. Never allocates, locks or waits.
/// [any thread: request_process is thread-safe]
void wake_if_asleep(AudioReport& report) noexcept;

}  // namespace tapestrel
