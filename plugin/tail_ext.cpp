// "clap.tail" and the audio side's reports to the host.
#include "plugin/audio_report.h"
#include "plugin/call_checks.h"
#include "plugin/instance.h"

namespace tapestrel {

namespace {

uint32_t tail_get(const clap_plugin_t* plugin) {
    const Instance& inst = instance_of(plugin);
    if (!on_main_or_audio_thread(inst, "clap_plugin_tail.get")) return 0;
    if (!inst.shared) return 0;
    // Relaxed order is enough: the count is a lone number, and no other data is read on the
    // strength of it.
    return inst.shared->audio.tail_frames.load(std::memory_order_relaxed);
}

const clap_plugin_tail_t TAIL = {tail_get};

}  // namespace

const void* tail_extension() noexcept { return &TAIL; }

void report_tail(AudioReport& report, uint32_t frames) noexcept {
    // Called after every block and flush, so an unchanged count returns early: tails of 0, 4800,
    // 4800 notify the host once.
    if (report.tail_frames.load(std::memory_order_relaxed) == frames) return;
    // Stored before the host is told, so a tail_get made from inside changed() reads the new
    // count.
    report.tail_frames.store(frames, std::memory_order_relaxed);
    if (report.host_tail != nullptr) report.host_tail->changed(report.host);
}

void start_reports(Instance& inst) noexcept {
    if (!inst.shared || !inst.processor || !inst.main) return;
    AudioReport& report = inst.shared->audio;
    report.host = inst.host;
    const auto* tail = inst.main->host_ext<clap_host_tail_t>(CLAP_EXT_TAIL);
    // Kept only when changed can be called, so report_tail needs to test just this pointer.
    report.host_tail = tail != nullptr && tail->changed != nullptr ? tail : nullptr;
    report.asleep.store(false, std::memory_order_relaxed);
    // Sets the starting count without notifying; report_tail later speaks up only if the engine's
    // tail differs from it.
    report.tail_frames.store(inst.processor->engine->tail_frames(), std::memory_order_relaxed);
}

void post_program_change(AudioReport& report, uint32_t bank, uint32_t program) noexcept {
    // One slot: a newer program change overwrites one not yet picked up.
    report.program.store(program_code(bank, program), std::memory_order_release);
    const clap_host_t* host = report.host;
    if (host != nullptr && host->request_callback != nullptr) host->request_callback(host);
}

void wake_if_asleep(AudioReport& report) noexcept {
    const clap_host_t* host = report.host;
    // The exchange clears the flag, so repeated flushes during one sleep request a single process
    // call.
    if (!report.asleep.exchange(false, std::memory_order_relaxed) || host == nullptr) return;
    if (host->request_process != nullptr) host->request_process(host);
}

}  // namespace tapestrel
