// A small in-process CLAP host for tests and tools: loads a module with dlopen as a DAW does,
// offers a chosen set of host extensions, records every callback with the thread it came from,
// and drives one plug-in instance through its C ABI (processing with events, streams for state).
//
// Threads as the host sees them: the thread that made the `Host` is its main thread; a thread is
// one of its audio threads while an `AudioThread` scope is open on it (the `Plugin` wrapper opens
// one around start/stop_processing, reset, process and an active instance's flush). "clap.thread-check"
// answers from that, and every host function the plug-in calls is checked against the thread the
// ABI gives it: a call on a wrong thread is a fault (see `Host::fail_on_thread_fault`).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/clap_abi.h"

namespace tapestrel::host {

/// The built module next to the test binaries (env BRAMLET_MODULE overrides).
std::string default_module_path();

/// A loaded module: dlopen(RTLD_NOW), its `clap_entry`, entry init/deinit.
class Module {
public:
    /// Throws std::runtime_error on failure. With `keep_mapped` (the default) the library stays
    /// mapped after the last close (RTLD_NODELETE), as in hosts that never unload plug-ins:
    /// what the static initialisers of its libraries allocated stays reachable until the
    /// process ends (the pixel library under the 2D rasteriser allocates there and never frees,
    /// which leak checkers report after an unload).
    explicit Module(const std::string& path, bool keep_mapped = true);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t* factory() const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool inited_ = false;
};

/// Host extensions to offer; `none` makes every get_extension answer null.
struct HostExtensions {
    bool params = true;
    bool state = true;
    bool gui = true;
    bool timer_support = true;
    bool latency = true;
    bool preset_load = true;
    bool posix_fd = true;
    bool log = true;
    bool tail = true;
    bool thread_check = true;
    static HostExtensions none() { return {false, false, false, false, false, false, false, false, false, false}; }
};

/// Marks the calling thread as one of the host's audio threads while it lives (scopes nest).
class AudioThread {
public:
    AudioThread() noexcept;
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    /// Whether the calling thread is inside an audio scope.
    static bool here() noexcept;
};

/// The thread a host function belongs to, as the CLAP ABI gives it.
enum class ThreadRule : uint8_t {
    Main,          // the main thread only
    Audio,         // an audio thread only
    NotAudio,      // any thread but an audio thread
    Any,           // thread-safe
};

/// The rule for a recorded host call by its name in `HostCall::what`.
ThreadRule thread_rule(const std::string& what);

/// Every host callback the plug-in made, in order.
struct HostCall {
    std::string what;  // "rescan", "clear", "request_flush", "mark_dirty", "request_resize", "log", ...
    uint64_t a = 0;    // "log": the severity
    uint64_t b = 0;
    std::string text;  // "preset_loaded": location and load key; "preset_error": also the message;
                       // "log": the message
    std::thread::id thread;
    bool on_main = false;   // made on the host's main thread (outside an audio scope)
    bool on_audio = false;  // made inside an audio scope
};

class Host {
public:
    explicit Host(HostExtensions ext = {});
    const clap_host_t* clap() const { return &host_; }

    std::vector<HostCall> calls() const;
    size_t count(const std::string& what) const;
    void clear_calls();
    /// Extension ids the plug-in asked for.
    std::vector<std::string> asked() const;

    // Timers the plug-in registered (id -> period).
    std::vector<std::pair<clap_id, uint32_t>> timers() const;
    /// Descriptors the plug-in asked the host to watch (fd -> flags).
    std::vector<std::pair<int, uint32_t>> fds() const;

    /// The host's main loop for `ms` milliseconds, as a DAW runs it: waits on the watched
    /// descriptors (calling `on_fd` when one is readable), fires the registered timers at their
    /// periods (`on_timer`), and serves requested main-thread callbacks (`on_main_thread`).
    void run_main(const clap_plugin_t* plugin, double ms);
    /// CPU time the main thread spent inside the plug-in's `on_timer`, `on_fd` and
    /// `on_main_thread` during `run_main`, in seconds.
    double main_callback_cpu_s() const noexcept { return callback_cpu_s_; }

    /// request_callback and request_process may come from the audio thread, so they are only
    /// counted (no lock, no allocation), not recorded as calls.
    uint32_t callback_requests() const { return callback_requests_.load(); }
    uint32_t process_requests() const { return process_requests_.load(); }
    /// "clap.tail" changed() comes from the audio thread: counted (and its thread checked), not
    /// recorded as a call.
    uint32_t tail_changes() const { return tail_changes_.load(); }
    /// What a host's main loop does for a requested callback: when one is pending, calls the
    /// plug-in's on_main_thread once (on this thread) and returns true.
    bool run_callback(const clap_plugin_t* plugin);

    void record(const std::string& what, uint64_t a = 0, uint64_t b = 0, std::string text = {});
    HostExtensions ext;

    /// "clap.thread-check" as this host answers it.
    bool is_main_thread() const noexcept;
    bool is_audio_thread() const noexcept { return AudioThread::here(); }
    /// Makes the calling thread the host's main thread (a test that runs its host loop elsewhere).
    void adopt_main_thread() noexcept { main_thread_ = std::this_thread::get_id(); }

    /// Host calls made on a wrong thread, each as "<call> from <thread>, expected <thread>".
    std::vector<std::string> thread_faults() const;
    /// When set (the default), a call on a wrong thread is printed and aborts the process at once,
    /// so no test passes over one; tests of the recorder itself clear it and read `thread_faults`.
    bool fail_on_thread_fault = true;

private:
    /// Checks one call against its rule; true (and a fault) when it came on a wrong thread.
    bool thread_fault(ThreadRule rule, const char* what, bool on_main, bool on_audio);

    clap_host_t host_{};
    std::thread::id main_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    mutable std::mutex faults_mutex_;
    std::vector<std::string> faults_;
    std::atomic<uint32_t> tail_changes_{0};
    std::vector<std::string> asked_;
    std::vector<std::pair<clap_id, uint32_t>> timers_;
    std::vector<std::pair<int, uint32_t>> fds_;
    clap_id next_timer_ = 1;
    std::atomic<uint32_t> callback_requests_{0};
    std::atomic<uint32_t> process_requests_{0};
    std::atomic<bool> callback_requested_{false};
    double callback_cpu_s_ = 0.0;

    friend struct HostCallbacks;
};

/// An input event list built from typed events; keeps each event's bytes intact.
class EventList {
public:
    EventList();
    void note_on(uint32_t time, int16_t key, double velocity = 0.8, int16_t channel = 0, int16_t port = 0,
                 int32_t note_id = -1);
    void note_off(uint32_t time, int16_t key, double velocity = 0.0, int16_t channel = 0, int16_t port = 0);
    void note_choke(uint32_t time, int16_t key, int16_t channel = 0, int16_t port = 0);
    void midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2, uint16_t port = 0);
    void param(uint32_t time, clap_id id, double value, void* cookie = nullptr, uint16_t space = 0);
    void gesture(uint32_t time, clap_id id, bool begin);
    void transport(uint32_t time, const clap_event_transport_t& t);
    void raw(const void* event, uint32_t size);
    void clear();
    size_t size() const { return offsets_.size(); }
    /// The list as the plug-in sees it (pointing at this object, so lists may be moved).
    const clap_input_events_t* clap() const {
        list_.ctx = const_cast<EventList*>(this);
        return &list_;
    }
    const clap_event_header_t* at(size_t i) const;

private:
    void note(uint16_t type, uint32_t time, int16_t key, double velocity, int16_t channel, int16_t port,
              int32_t note_id);

    std::vector<std::unique_ptr<uint64_t[]>> storage_;
    std::vector<size_t> offsets_;
    mutable clap_input_events_t list_{};
};

/// Records the plug-in's output events (copies of their bytes).
class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* clap() const { return &list_; }
    size_t size() const { return events_.size(); }
    const clap_event_header_t* at(size_t i) const {
        return reinterpret_cast<const clap_event_header_t*>(events_[i].data());
    }
    void clear() { events_.clear(); }
    bool refuse = false;  // answer try_push with false

private:
    std::vector<std::vector<uint64_t>> events_;
    clap_output_events_t list_{};
};

/// Memory stream for state: writes take at most `max_chunk` bytes per call.
struct OutStream {
    explicit OutStream(uint64_t max_chunk = UINT64_MAX);
    std::vector<uint8_t> bytes;
    uint64_t max_chunk;
    uint64_t calls = 0;
    bool fail = false;
    const clap_ostream_t* clap() const { return &stream_; }

private:
    clap_ostream_t stream_{};
};

/// Memory stream for state: reads give at most `max_chunk` bytes per call.
struct InStream {
    explicit InStream(std::vector<uint8_t> data, uint64_t max_chunk = UINT64_MAX);
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    uint64_t max_chunk;
    uint64_t calls = 0;
    const clap_istream_t* clap() const { return &stream_; }

private:
    clap_istream_t stream_{};
};

/// The record of one `process` call: the block, its transport, one output bus, the event
/// lists, and no audio inputs.
clap_process_t process_call(uint32_t frames, int64_t steady_time, const clap_event_transport_t* transport,
                            clap_audio_buffer_t* output, const EventList& in, OutputEvents& out);

/// One plug-in instance created through the factory.
class Plugin {
public:
    Plugin(const Module& module, Host& host, const char* id = nullptr);  // throws when creation fails
    /// Through a factory reached without dlopen (a frame linked into the test).
    Plugin(const clap_plugin_factory_t* factory, Host& host, const char* id = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* clap() const { return plugin_; }
    bool init();
    bool activate(double rate, uint32_t min_frames = 1, uint32_t max_frames = 4096);
    void deactivate();
    bool start_processing();
    void stop_processing();
    void reset();
    /// What a host does before the first block: `init` (unless done), `activate` and
    /// `start_processing`. False as soon as a step fails; the destructor undoes what was done.
    bool start(double rate, uint32_t min_frames = 1, uint32_t max_frames = 4096);

    template <class T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }
    const clap_plugin_params_t* params() const { return ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return ext<clap_plugin_state_t>(CLAP_EXT_STATE); }
    const clap_plugin_preset_load_t* preset_load() const {
        return ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    }

    /// "clap.params" flush, from an audio scope when the instance is active (as the ABI asks).
    void flush(const EventList& in, OutputEvents& out) const;

    // Convenience over "clap.params".
    double value(clap_id id) const;
    std::string text(clap_id id, double value, uint32_t capacity = 256) const;

    /// Renders `frames` frames of stereo (or `channels`) output with the given input events.
    clap_process_status process(uint32_t frames, const EventList& in, OutputEvents& out,
                                const clap_event_transport_t* transport = nullptr, uint32_t channels = 2);
    /// The same with buffers the caller owns (`channels` pointers of at least `frames` floats).
    clap_process_status process_into(uint32_t frames, float** channels, uint32_t channel_count, const EventList& in,
                                     OutputEvents& out, const clap_event_transport_t* transport = nullptr);
    /// Output buffers of the last `process` call, one vector per channel.
    const std::vector<std::vector<float>>& output() const { return out_; }
    /// The constant mask the plug-in left in the output buffer of the last `process` call
    /// (the host puts all ones there before the call).
    uint64_t constant_mask() const { return constant_mask_; }
    /// "clap.tail" get, or nullopt when the plug-in does not offer it.
    std::optional<uint32_t> tail() const;
    /// What the wrapper has made of the instance so far.
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    bool save(OutStream& s) const;
    bool load(InStream& s) const;

private:
    const clap_plugin_t* plugin_ = nullptr;
    bool inited_ = false;
    bool active_ = false;
    bool processing_ = false;
    std::vector<std::vector<float>> out_;
    std::vector<float*> ptrs_;
    int64_t steady_ = 0;
    uint64_t constant_mask_ = 0;
};

}  // namespace tapestrel::host
