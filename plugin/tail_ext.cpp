// "clap.tail" and the main-thread delivery of what the audio side reports.
#include "plugin/audio_report.h"
#include "plugin/instance.h"

namespace tapestrel {

namespace {

uint32_t tail_get(const clap_plugin_t* plugin) {
    const Instance& inst = instance_of(plugin);
    if (!inst.shared) return 0;
    return inst.shared->audio.tail_frames.load(std::memory_order_relaxed);
}

const clap_plugin_tail_t TAIL = {tail_get};

}  // namespace

const void* tail_extension() noexcept { return &TAIL; }

// tail_frames is stored before tail_changed is raised, so whoever takes the flag in
// deliver_reports sees this value or a later one. While the flag is still up, further changes only
// update the number, and one callback covers them all.
void report_tail(AudioReport& report, uint32_t frames) noexcept {
    if (report.tail_frames.load(std::memory_order_relaxed) == frames) return;
    report.tail_frames.store(frames, std::memory_order_relaxed);
    if (report.tail_changed.exchange(true, std::memory_order_acq_rel)) return;  // a callback is pending
    const clap_host_t* host = report.host;
    if (host != nullptr && host->request_callback != nullptr) host->request_callback(host);
}

void start_reports(Instance& inst) noexcept {
    if (!inst.shared || !inst.processor) return;
    // Set before report_tail runs, which needs the host pointer to request a callback.
    inst.shared->audio.host = inst.host;
    inst.shared->audio.asleep.store(false, std::memory_order_relaxed);
    report_tail(inst.shared->audio, inst.processor->engine->tail_frames());
}

void wake_if_asleep(AudioReport& report) noexcept {
    const clap_host_t* host = report.host;
    // The exchange clears the flag as it tests it, so one sleep leads to at most one
    // request_process.
    if (!report.asleep.exchange(false, std::memory_order_relaxed) || host == nullptr) return;
    if (host->request_process != nullptr) host->request_process(host);
}

void deliver_reports(Instance& inst) noexcept {
    // Lowers the flag before telling the host, so a change arriving during the call raises it
    // again and requests another callback.
    if (!inst.shared || !inst.shared->audio.tail_changed.exchange(false, std::memory_order_acq_rel)) return;
    if (inst.main == nullptr) return;
    if (const auto* tail = inst.main->host_ext<clap_host_tail_t>(CLAP_EXT_TAIL); tail != nullptr && tail->changed)
        tail->changed(inst.host);
}

}  // namespace tapestrel
