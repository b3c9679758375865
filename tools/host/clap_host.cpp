/*
 * Loads a CLAP module with dlopen and plays the host for the plug-ins in it, logging what they
 * call back and on which thread. A Module yields the factory, a Plugin built from it drives one
 * instance, and the Host hands that instance a clap_host_t whose function pointers lead through
 * HostCallbacks into Host::record. Audio threads are a role: an AudioThread guard marks the
 * calling thread, so a single thread can play both sides. Host::run_main stands in for an event
 * loop, while the event lists and streams are C structs whose ctx points back at their C++ owner.
 * The Module and Host must outlive the Plugins that use them.
 */
#include "tools/host/clap_host.h"

#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <chrono>
#include <map>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "plugin/clap_events.h"

namespace tapestrel::host {

// BRAMLET_MODULE wins as a full path, then BRAMLET_BINARY_DIR as a prefix. With neither set the
// path is relative, so it depends on the working directory.
std::string default_module_path() {
    if (const char* p = std::getenv("BRAMLET_MODULE")) return p;
    if (const char* b = std::getenv("BRAMLET_BINARY_DIR")) return std::string(b) + "/plugin/PolyBramlet.clap";
    return "plugin/PolyBramlet.clap";
}

// ---------------------------------------------------------------------------------------------
// Module

Module::Module(const std::string& path, bool keep_mapped) : path_(path) {
    // RTLD_NOW resolves function symbols here, so a missing one fails the load and not a later
    // call. With RTLD_NODELETE the code stays mapped after dlclose.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keep_mapped ? RTLD_NODELETE : 0));
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (entry_ == nullptr) throw std::runtime_error("no clap_entry in " + path);
    if (!entry_->init(path.c_str())) throw std::runtime_error("clap_entry.init failed");
    // Set once init has succeeded, because deinit must be paired with a successful init.
    inited_ = true;
}

// deinit runs before dlclose because entry_ points into the library that dlclose may unmap.
Module::~Module() {
    if (inited_) entry_->deinit();
    if (handle_ != nullptr) dlclose(handle_);
}

// The result may be null if the module has no such factory; the Plugin constructor checks for
// that.
const clap_plugin_factory_t* Module::factory() const {
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---------------------------------------------------------------------------------------------
// Threads

namespace {
// A depth and not a flag, so guards can nest: with two alive the count goes 2, 1, 0, and the
// thread stays an audio thread until the outer one ends. Being thread_local, it leaves other
// threads' roles alone.
thread_local int audio_depth = 0;
}  // namespace

AudioThread::AudioThread() noexcept { ++audio_depth; }
AudioThread::~AudioThread() { --audio_depth; }
bool AudioThread::here() noexcept { return audio_depth > 0; }

// The names must match the strings passed to Host::record exactly, since a name absent from the
// table falls back to ThreadRule::Any and is then not checked.
ThreadRule thread_rule(const std::string& what) {
    // The ABI's thread for each host function this host offers.
    static const std::map<std::string, ThreadRule> RULES = {
        {"request_restart", ThreadRule::Any},
        {"log", ThreadRule::Any},
        {"tail_changed", ThreadRule::Audio},  // counted (tail_changes), not recorded
        {"rescan", ThreadRule::Main},
        {"clear", ThreadRule::Main},
        {"request_flush", ThreadRule::NotAudio},
        {"mark_dirty", ThreadRule::Main},
        {"resize_hints_changed", ThreadRule::Any},
        {"request_resize", ThreadRule::Any},
        {"request_show", ThreadRule::Any},
        {"request_hide", ThreadRule::Any},
        {"closed", ThreadRule::Any},
        {"latency_changed", ThreadRule::Main},
        {"preset_error", ThreadRule::Main},
        {"preset_loaded", ThreadRule::Main},
        {"register_timer", ThreadRule::Main},
        {"unregister_timer", ThreadRule::Main},
        {"register_fd", ThreadRule::Main},
        {"modify_fd", ThreadRule::Main},
        {"unregister_fd", ThreadRule::Main},
    };
    const auto it = RULES.find(what);
    return it == RULES.end() ? ThreadRule::Any : it->second;
}

// The roles exclude each other: the main thread stops counting as main while it holds an
// AudioThread guard, for example inside Plugin::process.
bool Host::is_main_thread() const noexcept {
    return std::this_thread::get_id() == main_thread_ && !AudioThread::here();
}

// Returns true when the call broke its rule. The caller passes both roles in, so the verdict and
// the recorded call rest on the same observation.
bool Host::thread_fault(ThreadRule rule, const char* what, bool on_main, bool on_audio) {
    const char* expected = nullptr;
    switch (rule) {
        case ThreadRule::Main:
            if (!on_main) expected = "the main thread";
            break;
        case ThreadRule::Audio:
            if (!on_audio) expected = "an audio thread";
            break;
        case ThreadRule::NotAudio:
            if (on_audio) expected = "any thread but an audio thread";
            break;
        case ThreadRule::Any: break;
    }
    // The strings below are built only for a fault, which lets tail_changed use this check on an
    // audio thread.
    if (expected == nullptr) return false;  // nothing allocated on the right thread
    const std::string fault = std::string(what) + " from " +
                              (on_audio ? "an audio thread" : on_main ? "the main thread" : "another thread") +
                              ", expected " + expected;
    // Aborting here leaves the plug-in's offending call on the stack for a debugger or core dump.
    // Otherwise the fault is kept for thread_faults() and the call goes on.
    if (fail_on_thread_fault) {
        std::fprintf(stderr, "test host: the plug-in called %s\n", fault.c_str());
        std::abort();
    }
    // The fault list has its own mutex, apart from the mutex_ that guards the call log.
    std::lock_guard lock(faults_mutex_);
    faults_.push_back(fault);
    return true;
}

std::vector<std::string> Host::thread_faults() const {
    std::lock_guard lock(faults_mutex_);
    return faults_;
}

// ---------------------------------------------------------------------------------------------
// Host

struct HostCallbacks {
    // host_data is the Host's own address, set in its constructor, so the Host must not move while
    // a plug-in holds its clap_host_t.
    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

    // Answers with a static table if the matching flag in host.ext is on, and null otherwise, so a
    // test can switch off one extension and see how the plug-in copes.
    static const void* get_extension(const clap_host_t* h, const char* id) {
        Host& host = of(h);
        {
            std::lock_guard lock(host.mutex_);
            // Noted before the answer is chosen, so asked() also lists refused, unknown and null
            // ids.
            host.asked_.emplace_back(id ? id : "(null)");
        }
        // strcmp must not be given a null pointer, so this comes before the comparisons.
        if (id == nullptr) return nullptr;
        if (host.ext.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
        if (host.ext.state && std::strcmp(id, CLAP_EXT_STATE) == 0) return &STATE;
        if (host.ext.gui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI;
        if (host.ext.timer_support && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMERS;
        if (host.ext.latency && std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &LATENCY;
        if (host.ext.preset_load && std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &PRESET_LOAD;
        if (host.ext.posix_fd && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &FDS;
        if (host.ext.log && std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
        if (host.ext.tail && std::strcmp(id, CLAP_EXT_TAIL) == 0) return &TAIL;
        if (host.ext.thread_check && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &THREAD_CHECK;
        return nullptr;
    }
    static void request_restart(const clap_host_t* h) { of(h).record("request_restart"); }
    // Counted without going through record, which takes a lock and allocates; a plug-in may ask
    // for this from its audio thread.
    static void request_process(const clap_host_t* h) { ++of(h).process_requests_; }
    static void request_callback(const clap_host_t* h) {
        Host& host = of(h);
        ++host.callback_requests_;
        // The flag merges requests: three before the next main-thread turn raise the count by
        // three but lead to one on_main_thread call.
        host.callback_requested_.store(true);
    }
    static void log(const clap_host_t* h, clap_log_severity severity, const char* message) {
        // The cast through uint32_t stops sign extension, so a severity of -1 would be logged as
        // 4294967295 and not as a value filling all 64 bits.
        of(h).record("log", static_cast<uint64_t>(static_cast<uint32_t>(severity)), 0, message ? message : "(null)");
    }
    // Called from the audio thread: counted and checked without allocating, like the requests.
    static void tail_changed(const clap_host_t* h) {
        Host& host = of(h);
        host.thread_fault(ThreadRule::Audio, "tail_changed", host.is_main_thread(), host.is_audio_thread());
        ++host.tail_changes_;
    }
    static bool is_main_thread(const clap_host_t* h) { return of(h).is_main_thread(); }
    static bool is_audio_thread(const clap_host_t* h) { return of(h).is_audio_thread(); }

    static void rescan(const clap_host_t* h, clap_param_rescan_flags f) { of(h).record("rescan", f); }
    static void clear(const clap_host_t* h, clap_id id, clap_param_clear_flags f) { of(h).record("clear", id, f); }
    static void request_flush(const clap_host_t* h) { of(h).record("request_flush"); }
    static void mark_dirty(const clap_host_t* h) { of(h).record("mark_dirty"); }
    static void resize_hints_changed(const clap_host_t* h) { of(h).record("resize_hints_changed"); }
    // The host accepts but resizes nothing. A test reads the wanted width and height from a and b
    // of the recorded call.
    static bool request_resize(const clap_host_t* h, uint32_t w, uint32_t hh) {
        of(h).record("request_resize", w, hh);
        return true;
    }
    static bool request_show(const clap_host_t* h) {
        of(h).record("request_show");
        return true;
    }
    static bool request_hide(const clap_host_t* h) {
        of(h).record("request_hide");
        return true;
    }
    static void closed(const clap_host_t* h, bool destroyed) { of(h).record("closed", destroyed); }
    static void latency_changed(const clap_host_t* h) { of(h).record("latency_changed"); }
    // Joins the two with a bar and spells out nulls, so a null location with key "A" reads
    // "(null)|A" and differs from an empty location, "|A".
    static std::string where(const char* location, const char* key) {
        return std::string(location ? location : "(null)") + "|" + (key ? key : "(null)");
    }
    static void preset_error(const clap_host_t* h, uint32_t kind, const char* location, const char* key,
                             int32_t os_error, const char* message) {
        // a holds the location kind, b the error number widened without its sign, and the text is
        // location, key and message joined by bars.
        of(h).record("preset_error", kind, static_cast<uint64_t>(static_cast<uint32_t>(os_error)),
                     where(location, key) + "|" + (message ? message : "(null)"));
    }
    static void preset_loaded(const clap_host_t* h, uint32_t kind, const char* location, const char* key) {
        of(h).record("preset_loaded", kind, 0, where(location, key));
    }
    // Only stores the timer; it fires while run_main is running. Ids come from a counter that just
    // goes up, so an id is not handed out again after its timer is gone.
    static bool register_timer(const clap_host_t* h, uint32_t period, clap_id* id) {
        Host& host = of(h);
        clap_id given = 0;
        {
            // This block must end before record is called, because record locks mutex_ itself. The
            // other callbacks that edit a list follow the same pattern.
            std::lock_guard lock(host.mutex_);
            given = host.next_timer_++;
            host.timers_.emplace_back(given, period);
        }
        if (id) *id = given;
        host.record("register_timer", period, given);
        return true;
    }
    static bool unregister_timer(const clap_host_t* h, clap_id id) {
        Host& host = of(h);
        {
            std::lock_guard lock(host.mutex_);
            std::erase_if(host.timers_, [&](auto& t) { return t.first == id; });
        }
        host.record("unregister_timer", id);
        return true;
    }

    static bool register_fd(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        Host& host = of(h);
        {
            std::lock_guard lock(host.mutex_);
            host.fds_.emplace_back(fd, flags);
        }
        host.record("register_fd", static_cast<uint64_t>(fd), flags);
        return true;
    }
    // Changes the flags of every entry with this fd and returns false if there is none; the call
    // is recorded either way.
    static bool modify_fd(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        Host& host = of(h);
        bool found = false;
        {
            std::lock_guard lock(host.mutex_);
            for (auto& f : host.fds_)
                if (f.first == fd) f.second = flags, found = true;
        }
        host.record("modify_fd", static_cast<uint64_t>(fd), flags);
        return found;
    }
    static bool unregister_fd(const clap_host_t* h, int fd) {
        Host& host = of(h);
        size_t removed = 0;
        {
            std::lock_guard lock(host.mutex_);
            // erase_if returns how many entries went, which becomes the plug-in's answer: false
            // for an fd that was not registered.
            removed = std::erase_if(host.fds_, [&](auto& f) { return f.first == fd; });
        }
        host.record("unregister_fd", static_cast<uint64_t>(fd));
        return removed > 0;
    }

    // These tables are filled by position, so the functions must stay in the field order of the
    // CLAP structs. Being static, they stay valid for as long as a plug-in keeps the pointer.
    static constexpr clap_host_params_t PARAMS = {rescan, clear, request_flush};
    static constexpr clap_host_state_t STATE = {mark_dirty};
    static constexpr clap_host_gui_t GUI = {resize_hints_changed, request_resize, request_show, request_hide, closed};
    static constexpr clap_host_timer_support_t TIMERS = {register_timer, unregister_timer};
    static constexpr clap_host_latency_t LATENCY = {latency_changed};
    static constexpr clap_host_preset_load_t PRESET_LOAD = {preset_error, preset_loaded};
    static constexpr clap_host_posix_fd_support_t FDS = {register_fd, modify_fd, unregister_fd};
    static constexpr clap_host_log_t LOG = {log};
    static constexpr clap_host_tail_t TAIL = {tail_changed};
    static constexpr clap_host_thread_check_t THREAD_CHECK = {is_main_thread, is_audio_thread};
};

// The struct points back at this object and at the static callbacks. Extensions are looked up
// through get_extension when asked for, using the flags in ext.
Host::Host(HostExtensions e) : ext(e) {
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "tapestrel test host";
    host_.vendor = "tests";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = HostCallbacks::get_extension;
    host_.request_restart = HostCallbacks::request_restart;
    host_.request_process = HostCallbacks::request_process;
    host_.request_callback = HostCallbacks::request_callback;
}

void Host::record(const std::string& what, uint64_t a, uint64_t b, std::string text) {
    const bool on_main = is_main_thread();
    const bool on_audio = is_audio_thread();
    // Checked before mutex_ is taken. A call on the wrong thread is still recorded below, unless
    // the fault aborts the process.
    thread_fault(thread_rule(what), what.c_str(), on_main, on_audio);
    std::lock_guard lock(mutex_);
    calls_.push_back({what, a, b, std::move(text), std::this_thread::get_id(), on_main, on_audio});
}

// Returns a copy made under the lock, so the caller can walk it while the plug-in goes on adding
// calls.
std::vector<HostCall> Host::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t Host::count(const std::string& what) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](auto& c) { return c.what == what; }));
}

// Empties the call log only; asked ids, timers, fds, thread faults and the request counters stay.
void Host::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::vector<std::string> Host::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

std::vector<std::pair<clap_id, uint32_t>> Host::timers() const {
    std::lock_guard lock(mutex_);
    return timers_;
}

bool Host::run_callback(const clap_plugin_t* plugin) {
    // The flag is cleared before the call, so a request made inside on_main_thread stays pending
    // for the next turn. Clearing it afterwards would lose that request.
    if (!callback_requested_.exchange(false)) return false;
    plugin->on_main_thread(plugin);
    return true;
}

std::vector<std::pair<int, uint32_t>> Host::fds() const {
    std::lock_guard lock(mutex_);
    return fds_;
}

namespace {
// CPU time of the calling thread, not wall time, so waiting in poll or being scheduled out does
// not add to callback_cpu_s_.
double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

// Runs timers, requested callbacks and fd events on the calling thread for about ms milliseconds.
// A callback that is running is not cut short, so the call can take longer.
void Host::run_main(const clap_plugin_t* plugin, double ms) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Goes through microseconds so that a fraction survives: 2.5 ms becomes 2500 us.
    const auto deadline = start + std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0));
    std::map<clap_id, Clock::time_point> due;  // next firing of each timer
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    for (;;) {
        const auto now = Clock::now();
        // Timers: registered ones get a due time one period from when they are first seen.
        auto next = deadline;
        // timers() returns a copy, so on_timer may register or unregister timers without
        // disturbing this loop or meeting a held lock.
        for (const auto& [id, period] : timers()) {
            auto [it, fresh] = due.try_emplace(id, now + std::chrono::milliseconds(period));
            if (!fresh && it->second <= now) {
                // Counted from now and not from the missed due time, so a late timer fires once
                // and does not catch up. With a period of 10 ms, due at 10 but reached at 35, it
                // is next due at 45.
                it->second = now + std::chrono::milliseconds(period);
                if (timer != nullptr && timer->on_timer != nullptr) {
                    const double cpu = thread_cpu_s();
                    timer->on_timer(plugin, id);
                    callback_cpu_s_ += thread_cpu_s() - cpu;
                }
            }
            next = std::min(next, it->second);
        }
        if (callback_requested_.exchange(false) && plugin->on_main_thread != nullptr) {
            const double cpu = thread_cpu_s();
            plugin->on_main_thread(plugin);
            callback_cpu_s_ += thread_cpu_s() - cpu;
        }
        // Tested after the callbacks, so even a run of 0 ms serves a callback that was already
        // requested.
        if (Clock::now() >= deadline) break;
        // Built anew on each pass, since the callbacks above may have added, changed or removed
        // descriptors.
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : fds()) {
            short events = 0;
            if (flags & CLAP_POSIX_FD_READ) events |= POLLIN;
            if (flags & CLAP_POSIX_FD_WRITE) events |= POLLOUT;
            watched.push_back({fd, events, 0});
        }
        // Rounds down to whole milliseconds: with 0.7 ms left the wait is 0 and the loop spins
        // until the timer is due. An overdue time is negative and is clamped to 0 below.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        const int timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 2));  // 2 ms: callbacks are polled too
        // A timeout gives 0 and an error such as an interrupted wait gives -1; both skip the
        // dispatch and start another pass.
        if (poll(watched.data(), watched.size(), timeout) > 0) {
            for (const pollfd& p : watched) {
                if (p.revents == 0 || fd_ext == nullptr || fd_ext->on_fd == nullptr) continue;
                clap_posix_fd_flags_t flags = 0;
                if (p.revents & POLLIN) flags |= CLAP_POSIX_FD_READ;
                if (p.revents & POLLOUT) flags |= CLAP_POSIX_FD_WRITE;
                // poll reports errors and hang-ups even when they were not asked for, so a
                // descriptor registered with no flags can still reach on_fd.
                if (p.revents & (POLLERR | POLLHUP)) flags |= CLAP_POSIX_FD_ERROR;
                const double cpu = thread_cpu_s();
                fd_ext->on_fd(plugin, p.fd, flags);
                callback_cpu_s_ += thread_cpu_s() - cpu;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Events

EventList::EventList() {
    // The C struct finds its way back through this pointer, so an EventList must stay at its
    // address while a plug-in uses clap().
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->size());
    };
    list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        const auto* self = static_cast<const EventList*>(l->ctx);
        // The bounds check is here because at() has none.
        return i < self->size() ? self->at(i) : nullptr;
    };
}

// Copies the event into storage of its own, in 8-byte words so that its doubles and pointers are
// aligned; 41 bytes take 6 words. Pointers from at() survive later additions, until clear().
// Events keep the order they were added in, and CLAP wants them sorted by time, so add them that
// way.
void EventList::raw(const void* event, uint32_t size) {
    auto buf = std::make_unique<uint64_t[]>((size + 7) / 8);
    std::memcpy(buf.get(), event, size);
    storage_.push_back(std::move(buf));
    offsets_.push_back(storage_.size() - 1);
}

const clap_event_header_t* EventList::at(size_t i) const {
    return reinterpret_cast<const clap_event_header_t*>(storage_[offsets_[i]].get());
}

void EventList::clear() {
    storage_.clear();
    offsets_.clear();
}

namespace {
// Takes type before space so that space can default to the core events, whereas the struct has
// space first. The last 0 is the flags.
clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type, uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
    return {size, time, space, type, 0};
}
}  // namespace

void EventList::note(uint16_t type, uint32_t time, int16_t key, double velocity, int16_t channel, int16_t port,
                     int32_t note_id) {
    clap_event_note_t e{};
    e.header = header(sizeof e, time, type);
    e.note_id = note_id;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    raw(&e, sizeof e);
}

void EventList::note_on(uint32_t time, int16_t key, double velocity, int16_t channel, int16_t port, int32_t note_id) {
    note(CLAP_EVENT_NOTE_ON, time, key, velocity, channel, port, note_id);
}

void EventList::note_off(uint32_t time, int16_t key, double velocity, int16_t channel, int16_t port) {
    // A note id of -1 means unspecified in CLAP, so the note is matched by port, channel and key.
    note(CLAP_EVENT_NOTE_OFF, time, key, velocity, channel, port, -1);
}

void EventList::note_choke(uint32_t time, int16_t key, int16_t channel, int16_t port) {
    note(CLAP_EVENT_NOTE_CHOKE, time, key, 0.0, channel, port, -1);
}

void EventList::midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2, uint16_t port) {
    clap_event_midi_t e{};
    e.header = header(sizeof e, time, CLAP_EVENT_MIDI);
    e.port_index = port;
    e.data[0] = b0;
    e.data[1] = b1;
    e.data[2] = b2;
    raw(&e, sizeof e);
}

void EventList::param(uint32_t time, clap_id id, double value, void* cookie, uint16_t space) {
    // The event is built by the shared helper from plugin/clap_events.h, unlike the others here.
    const clap_event_param_value_t e = param_value_event(id, value, time, cookie, space);
    raw(&e, sizeof e);
}

void EventList::gesture(uint32_t time, clap_id id, bool begin) {
    clap_event_param_gesture_t e{};
    e.header = header(sizeof e, time, begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END);
    e.param_id = id;
    raw(&e, sizeof e);
}

void EventList::transport(uint32_t time, const clap_event_transport_t& t) {
    clap_event_transport_t e = t;
    // The caller's header is replaced, so t needs only its transport fields filled in.
    e.header = header(sizeof e, time, CLAP_EVENT_TRANSPORT);
    raw(&e, sizeof e);
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // Setting refuse imitates a full host queue. An event whose size is below that of a header
        // is turned down too, since the copy below relies on that size.
        if (self->refuse || e == nullptr || e->size < sizeof(clap_event_header_t)) return false;
        std::vector<uint64_t> copy((e->size + 7) / 8);
        std::memcpy(copy.data(), e, e->size);
        self->events_.push_back(std::move(copy));
        return true;
    };
}

// ---------------------------------------------------------------------------------------------
// Streams

OutStream::OutStream(uint64_t chunk) : max_chunk(chunk) {
    stream_.ctx = this;
    stream_.write = [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
        auto* self = static_cast<OutStream*>(s->ctx);
        ++self->calls;
        if (self->fail) return -1;
        // A small max_chunk forces partial writes: with a chunk of 4, saving 10 bytes takes three
        // calls, of 4, 4 and 2. A plug-in must loop on the returned count to pass.
        const uint64_t n = std::min(size, self->max_chunk);
        const auto* p = static_cast<const uint8_t*>(buf);
        self->bytes.insert(self->bytes.end(), p, p + n);
        return static_cast<int64_t>(n);
    };
}

InStream::InStream(std::vector<uint8_t> data, uint64_t chunk) : bytes(std::move(data)), max_chunk(chunk) {
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
        auto* self = static_cast<InStream*>(s->ctx);
        ++self->calls;
        const uint64_t left = self->bytes.size() - self->pos;
        // At the end left is 0, so the read returns 0, which is how a CLAP stream signals end of
        // data.
        const uint64_t n = std::min({size, self->max_chunk, left});
        if (n > 0) std::memcpy(buf, self->bytes.data() + self->pos, n);
        self->pos += n;
        return static_cast<int64_t>(n);
    };
}

// ---------------------------------------------------------------------------------------------
// Plugin

Plugin::Plugin(const Module& module, Host& host, const char* id) : Plugin(module.factory(), host, id) {}

Plugin::Plugin(const clap_plugin_factory_t* f, Host& host, const char* id) {
    if (f == nullptr) throw std::runtime_error("no plug-in factory");
    // A null id picks the factory's first plug-in.
    if (id == nullptr) {
        const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
        if (d == nullptr) throw std::runtime_error("no descriptor");
        id = d->id;
    }
    plugin_ = f->create_plugin(f, host.clap(), id);
    if (plugin_ == nullptr) throw std::runtime_error("create_plugin failed");
}

// CLAP wants this order: stop processing, deactivate, destroy. The inner scope ends the audio role
// first, because the last two belong to the main thread.
Plugin::~Plugin() {
    if (processing_) {
        AudioThread audio;
        plugin_->stop_processing(plugin_);
    }
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
}

bool Plugin::init() {
    const bool ok = plugin_->init(plugin_);
    // Stays true once an init has succeeded, so start() does not init a second time.
    inited_ = inited_ || ok;
    return ok;
}

bool Plugin::activate(double rate, uint32_t min_frames, uint32_t max_frames) {
    const bool ok = plugin_->activate(plugin_, rate, min_frames, max_frames);
    if (ok) active_ = true;
    return ok;
}

void Plugin::deactivate() {
    // A plug-in must not be deactivated while processing, so processing is stopped first.
    if (processing_) stop_processing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Plugin::start_processing() {
    AudioThread audio;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Plugin::stop_processing() {
    AudioThread audio;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void Plugin::reset() {
    AudioThread audio;
    plugin_->reset(plugin_);
}

void Plugin::flush(const EventList& in, OutputEvents& out) const {
    // CLAP puts flush on the audio thread while the plug-in is active and on the main thread
    // otherwise, so the role follows active_.
    if (active_) {
        AudioThread audio;
        params()->flush(plugin_, in.clap(), out.clap());
    } else {
        params()->flush(plugin_, in.clap(), out.clap());
    }
}

// Goes from a created plug-in to a processing one and stops at the first step that fails:
// start_processing is not tried if activate returned false.
bool Plugin::start(double rate, uint32_t min_frames, uint32_t max_frames) {
    if (!inited_ && !init()) return false;
    return activate(rate, min_frames, max_frames) && start_processing();
}

double Plugin::value(clap_id id) const {
    double v = -12345.0;
    // A refusal throws, so a wrong id cannot pass for a value.
    if (!params()->get_value(plugin_, id, &v)) throw std::runtime_error("get_value failed for id " + std::to_string(id));
    return v;
}

std::string Plugin::text(clap_id id, double v, uint32_t capacity) const {
    std::vector<char> buf(std::max<uint32_t>(capacity, 1), '\x7f');
    if (!params()->value_to_text(plugin_, id, v, buf.data(), capacity)) return "<false>";
    return std::string(buf.data());
}

clap_process_status Plugin::process(uint32_t frames, const EventList& in, OutputEvents& out,
                                    const clap_event_transport_t* transport, uint32_t channels) {
    // At least one float per channel, so that data() is a real pointer even for a block of 0
    // frames; the resize below brings the length back to frames. Starting from zeros, samples the
    // plug-in leaves unwritten read as silence.
    out_.assign(channels, std::vector<float>(std::max<uint32_t>(frames, 1), 0.f));
    ptrs_.clear();
    for (auto& c : out_) ptrs_.push_back(c.data());
    const auto status = process_into(frames, ptrs_.data(), channels, in, out, transport);
    for (auto& c : out_) c.resize(frames);
    return status;
}

clap_process_status Plugin::process_into(uint32_t frames, float** channels, uint32_t channel_count,
                                         const EventList& in, OutputEvents& out,
                                         const clap_event_transport_t* transport) {
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = channel_count;
    buffer.constant_mask = ~uint64_t{0};  // the plug-in must say which channels are constant
    const clap_process_t p = process_call(frames, steady_, transport, &buffer, in, out);
    // Advanced after p has taken the old value: a block of 256 frames starting at 1024 is sent
    // with 1024 and leaves 1280 for the next.
    steady_ += frames;
    AudioThread audio;
    const clap_process_status status = plugin_->process(plugin_, &p);
    // buffer is local, so the mask the plug-in left in it is saved before it goes.
    constant_mask_ = buffer.constant_mask;
    return status;
}

std::optional<uint32_t> Plugin::tail() const {
    const auto* tail = ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    // nullopt means no tail extension, which a test can tell apart from a tail of 0 samples.
    if (tail == nullptr) return std::nullopt;
    return tail->get(plugin_);
}

// The struct only borrows its arguments, so the buffer, event lists and transport must outlive the
// process call. A null transport stands for a free-running host.
clap_process_t process_call(uint32_t frames, int64_t steady_time, const clap_event_transport_t* transport,
                            clap_audio_buffer_t* output, const EventList& in, OutputEvents& out) {
    clap_process_t p{};
    p.steady_time = steady_time;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_outputs = output;
    // One output port; the input fields stay zero from the initialiser, so the plug-in sees no
    // audio input.
    p.audio_outputs_count = 1;
    p.in_events = in.clap();
    p.out_events = out.clap();
    return p;
}

// Runs over the chunked streams, so their max_chunk, and for saving fail, decide how hard the
// plug-in's loops are tested.
bool Plugin::save(OutStream& s) const { return state()->save(plugin_, s.clap()); }
bool Plugin::load(InStream& s) const { return state()->load(plugin_, s.clap()); }

}  // namespace tapestrel::host
