/*
 * Puts the host's thread rules to the test and turns breaches into log reports. The predicates ask
 * the thread check held in `inst.threads`; on a "no" they go through `host_called`, which builds
 * the sentence, to `host_misbehaving` and `log_message`. An instance without a thread check passes
 * them all.
 */
#include "plugin/call_checks.h"

#include <algorithm>
#include <cstring>

#include "plugin/host_log.h"
#include "plugin/instance.h"

namespace tapestrel {

void host_called(const Instance& inst, std::string_view call, std::string_view rest) noexcept {
    char line[256];
    size_t n = 0;
    auto put = [&](std::string_view s) {
        // Clips to the room left: once n reaches 256, k is 0 and later pieces add nothing. No NUL
        // is written, because the view carries the length.
        const size_t k = std::min(s.size(), sizeof line - n);
        std::memcpy(line + n, s.data(), k);
        n += k;
    };
    put("host called ");
    put(call);
    put(" ");
    put(rest);
    host_misbehaving(inst, std::string_view(line, n));
}

const clap_host_thread_check_t* host_thread_check(const clap_host_t* host) noexcept {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    const auto* ext = static_cast<const clap_host_thread_check_t*>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
    // An extension lacking either function counts as absent, so the predicates can call both
    // without testing them.
    if (ext == nullptr || ext->is_main_thread == nullptr || ext->is_audio_thread == nullptr) return nullptr;
    return ext;
}

void host_misbehaving(const Instance& inst, std::string_view text) noexcept {
    log_message(inst, CLAP_LOG_HOST_MISBEHAVING, text);
}

bool on_main_thread(const Instance& inst, std::string_view call) noexcept {
    const clap_host_thread_check_t* threads = inst.threads;
    if (threads == nullptr || threads->is_main_thread(inst.host)) return true;
    host_called(inst, call, "off the main thread");
    return false;
}

bool on_audio_thread(const Instance& inst, std::string_view call) noexcept {
    const clap_host_thread_check_t* threads = inst.threads;
    if (threads == nullptr || threads->is_audio_thread(inst.host)) return true;
    host_called(inst, call, "off the audio thread");
    return false;
}

bool on_main_or_audio_thread(const Instance& inst, std::string_view call) noexcept {
    const clap_host_thread_check_t* threads = inst.threads;
    // Being off the main thread is no breach yet, so the audio check decides before anything is
    // reported.
    if (threads == nullptr || threads->is_main_thread(inst.host) || threads->is_audio_thread(inst.host)) return true;
    host_called(inst, call, "neither on the main thread nor on the audio thread");
    return false;
}

}  // namespace tapestrel
