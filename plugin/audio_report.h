// What the audio side reports to the host about its output: the tail ("clap.tail") and whether
// the host was told it may let the instance sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/clap_abi.h"

namespace tapestrel {

struct Instance;

struct AudioReport {
    const clap_host_t* host = nullptr;             // set at activation
    const clap_host_tail_t* host_tail = nullptr;   // the host's "clap.tail", looked up at activation
    std::atomic<uint32_t> tail_frames{0};          // the engine's tail after the last block or flush
    std::atomic<bool> asleep{false};               // the last process returned CLAP_PROCESS_SLEEP
    std::atomic<uint32_t> program{0};              // a Program Change for the main thread (program_code)
};

/// A Program Change as the audio side hands it to the main thread: bank (14 bits, Bank Select
/// MSB * 128 + LSB) and program (7 bits), with a mark so that 0 means none.
constexpr uint32_t program_code(uint32_t bank, uint32_t program) noexcept {
    return 0x80000000u | ((bank & 0x3FFFu) << 7) | (program & 0x7Fu);
}

/// Leaves a Program Change for the main thread (a later one replaces it) and asks the host for a
/// main-thread callback. Never allocates, locks or waits. [audio thread]
void post_program_change(AudioReport& report, uint32_t bank, uint32_t program) noexcept;

/// "clap.tail": the tail the audio side reported last (0 before the first activation).
/// [main thread, audio thread]
const void* tail_extension() noexcept;

/// Stores the engine's tail; when it changed, tells the host's "clap.tail" at once (the ABI
/// gives changed() to the audio thread). Never allocates, locks or waits. [audio thread]
void report_tail(AudioReport& report, uint32_t frames) noexcept;

/// At activation, after the processor was built: the report learns the host and the new
/// engine's tail, which the host reads itself after activating (nothing is told). [main thread]
void start_reports(Instance& inst) noexcept;

/// For work that leaves something for the audio side while the host may have stopped calling
/// `process` (a flush, edits queued by the editor, a loaded state): asks the host for a
/// process call when the last block let the instance sleep. Never allocates, locks or waits.
/// [any thread: request_process is thread-safe]
void wake_if_asleep(AudioReport& report) noexcept;

}  // namespace tapestrel
