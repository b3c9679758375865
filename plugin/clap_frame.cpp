/*
 * Takes a plug-in from module entry through its factory and its life as an instance, and tells the
 * host when editor-side state has changed. The entry hands out a factory, the factory creates an
 * Instance behind a C function table, and init gives it its shared state, editor and host link.
 * The link has one holder at a time: the main-thread object while inactive, the Processor while
 * active. Audio-thread calls are admitted by two atomic flags, active and processing, which the
 * lifecycle calls set. The expected order is init, activate, start_processing, process,
 * stop_processing, deactivate, destroy, and most calls made out of turn are reported and refused.
 */
#include "plugin/clap_frame.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "plugin/call_checks.h"
#include "plugin/host_log.h"
#include "plugin/instance.h"
#include "plugin/preset_discovery.h"
#include "presets/dir_store.h"

namespace tapestrel {

namespace {

constexpr uint32_t EVENT_QUEUE_CAPACITY = 1024;
// Inclusive limit: activate accepts exactly 1536000.0 and refuses anything above it.
constexpr double MAX_SAMPLE_RATE = 1536000.0;

struct Factory {
    // factory_descriptor and factory_create cast the host's pointer straight back to Factory, so a
    // member placed before this one would break both.
    clap_plugin_factory_t clap{};  // first member: the host's factory pointer points here
    const TapestrelPlugin* product = nullptr;
    // Instances keep a pointer to this descriptor as their desc, so they have to be destroyed
    // before the last deinit drops the factory.
    clap_plugin_descriptor_t descriptor{};
};

}  // namespace

// The mutex guards the other members. The host receives pointers into both optionals, so these
// objects must stay in place for as long as the entry is in use.
struct EntryState {
    std::mutex mutex;
    uint32_t refs = 0;
    std::optional<Factory> factory;
    std::optional<DiscoveryFactory> discovery;
};

namespace {

// Declared ahead because init and get_factory call it before its definition.
void build_factory(EntryState& s, const TapestrelPlugin& product);

}  // namespace

// -------------------------------------------------------------------------------------------
// Entry

namespace entry_detail {

EntryState& state_for(const TapestrelPlugin& product) {
    // One entry state per product object; a module has one product, tests may have several.
    static std::mutex registry_mutex;
    static std::map<const TapestrelPlugin*, EntryState> registry;
    std::lock_guard lock(registry_mutex);
    // The reference stays valid after the lock is released: map nodes do not move when others are
    // inserted, and nothing is erased. operator[] builds the state in place, which a type holding
    // a mutex needs.
    return registry[&product];
}

bool init(EntryState& s, const TapestrelPlugin& product) {
    std::lock_guard lock(s.mutex);
    // Later inits just raise the count. The factory test covers a get_factory call that came
    // before the first init: building again would replace an object whose address the host already
    // has.
    if (s.refs++ == 0 && !s.factory) build_factory(s, product);
    return true;
}

void deinit(EntryState& s) {
    std::lock_guard lock(s.mutex);
    // An unmatched deinit is ignored; without this test the unsigned count would wrap from 0 to
    // 4294967295. After two inits, the first deinit leaves refs at 1 and both factories alive, and
    // the second one drops them.
    if (s.refs == 0) return;
    if (--s.refs == 0) {
        s.factory.reset();
        s.discovery.reset();
    }
}

const void* get_factory(EntryState& s, const TapestrelPlugin& product, const char* factory_id) {
    if (factory_id == nullptr) return nullptr;
    std::lock_guard lock(s.mutex);
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) {
        // Built on demand, so the answer does not depend on init having run. Later requests return
        // the same address until the last deinit.
        if (!s.factory) build_factory(s, product);
        return &s.factory->clap;
    }
    // The current and the compatibility id lead to the same object.
    if (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0) {
        // emplace comes first so that the builder fills the object in its final place rather than
        // a copy.
        if (!s.discovery) build_discovery_factory(s.discovery.emplace(), product);
        return &s.discovery->clap;
    }
    return nullptr;
}

}  // namespace entry_detail

namespace {

// -------------------------------------------------------------------------------------------
// Factory

uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t* f, uint32_t index) {
    if (f == nullptr || index != 0) return nullptr;
    return &reinterpret_cast<const Factory*>(f)->descriptor;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t* f, const clap_host_t* host, const char* plugin_id) {
    if (f == nullptr || plugin_id == nullptr) return nullptr;
    const auto* factory = reinterpret_cast<const Factory*>(f);
    // An id other than the one in the descriptor creates nothing.
    if (std::strcmp(plugin_id, factory->descriptor.id) != 0) return nullptr;
    return create_instance(*factory->product, host, &factory->descriptor);
}

// Both callers hold s.mutex. The descriptor stores pointers, not copies of the text, so the
// strings and feature list from identity() must outlive the factory.
void build_factory(EntryState& s, const TapestrelPlugin& product) {
    static const char EMPTY[] = "";
    const PluginIdentity& who = product.identity();
    Factory& f = s.factory.emplace();
    f.clap.get_plugin_count = factory_count;
    f.clap.get_plugin_descriptor = factory_descriptor;
    f.clap.create_plugin = factory_create;
    f.product = &product;
    f.descriptor.clap_version = CLAP_VERSION_INIT;
    f.descriptor.id = who.id;
    f.descriptor.name = who.name;
    f.descriptor.vendor = who.vendor;
    f.descriptor.url = EMPTY;
    f.descriptor.manual_url = EMPTY;
    f.descriptor.support_url = EMPTY;
    f.descriptor.version = who.version;
    f.descriptor.description = EMPTY;
    f.descriptor.features = who.features;
}

// -------------------------------------------------------------------------------------------
// Plug-in object

bool plugin_init(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    // The thread check and the log are stored before the first check that may have something to
    // report.
    inst.threads = host_thread_check(inst.host);
    if (inst.host != nullptr && inst.host->get_extension != nullptr) {
        const auto* log = static_cast<const clap_host_log_t*>(inst.host->get_extension(inst.host, CLAP_EXT_LOG));
        // A log extension without a log function counts as none, so a non-null inst.log can be
        // called.
        inst.log = log != nullptr && log->log != nullptr ? log : nullptr;
    }
    if (!on_main_thread(inst, "clap_plugin.init")) return false;
    // shared doubles as the mark of an earlier init. It is still empty after a rejected parameter
    // table, so that failure does not count as a first init.
    if (inst.shared) {
        host_called(inst, "clap_plugin.init", "twice");
        return false;
    }
    try {
        auto ids = ParamIds::make(inst.params());
        if (auto* error = std::get_if<std::string>(&ids)) {
            log_message(inst, CLAP_LOG_ERROR, *error);
            // The host sees init fail: "invalid parameter table (details on stderr)".
            return false;
        }
        // Created before the rest because the main-thread object, and later the Processor, are
        // built on a reference to it.
        inst.shared = std::make_unique<Shared>(std::move(std::get<ParamIds>(ids)));

        // The bridge, seeded with every default.
        const auto table = inst.params();
        // Kept in table order, so a value's position is its parameter's index.
        std::vector<float> defaults;
        defaults.reserve(table.size());
        for (const ParamSpec& p : table) defaults.push_back(p.default_value);
        BridgeEnds ends = bridge_with_frame(defaults, static_cast<uint32_t>(table.size()), EVENT_QUEUE_CAPACITY, 0);

        // The editor state around the editor end, with the product's name, version and presets.
        SharedCell<EditorState> editor = inst.product.editor_state(std::make_unique<EditorEnd>(std::move(ends.editor)));
        {
            // The borrow has to end with this block, since saved_state_seen borrows the same state
            // further down and gives up if it cannot.
            auto state = editor.try_borrow_mut();
            (*state)->set_app_version(std::string(inst.product.display_name()), inst.product.identity().version);
            std::unique_ptr<PresetStore> store = inst.product.preset_store();
            // Without a store from the product, presets go to a MemoryStore, so set_presets gets a
            // real object either way.
            if (!store) store = std::make_unique<MemoryStore>();
            (*state)->set_presets(std::move(store), inst.product.factory_presets());
        }
        inst.main = std::make_unique<MainThread>(inst.host, *inst.shared, std::move(editor), HostLink(std::move(ends.audio)));
        // Takes the fresh state as the baseline; otherwise the first sync_with_host could report
        // the defaults as a change.
        inst.main->saved_state_seen();
        return true;
    } catch (const std::bad_alloc&) {
        std::abort();  // no partial instance
    }
}

void plugin_destroy(const clap_plugin_t* plugin) {
    Instance* inst = &instance_of(plugin);
    // Nothing can be refused here: the instance goes whatever thread the host calls from.
    on_main_thread(*inst, "clap_plugin.destroy");
    if (inst->processor) host_called(*inst, "clap_plugin.destroy", "on an active plug-in");
    gui_close(plugin);  // a host that never destroyed the editor
    // The processor and the main-thread object were both built on *inst->shared, so shared goes
    // last.
    inst->processor.reset();
    inst->main.reset();
    inst->shared.reset();
    // The host's plugin pointer refers to a member of this object and is dead from here on.
    delete inst;
}

bool plugin_activate(const clap_plugin_t* plugin, double sample_rate, uint32_t, uint32_t max_frames) {
    Instance& inst = instance_of(plugin);
    if (!on_main_thread(inst, "clap_plugin.activate")) return false;
    if (!inst.main) {
        host_called(inst, "clap_plugin.activate", "before init");
        return false;
    }
    // Either sign means active: the link has left the main-thread object, or a processor exists.
    if (!inst.main->link || inst.processor) {
        host_misbehaving(inst, "activated twice");
        return false;
    }
    // Refuses NaN, infinities, zero, negative rates and rates above the limit, before anything is
    // built.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0) || sample_rate > MAX_SAMPLE_RATE) {
        char rate[64];
        // to_chars writes no terminator, so one byte of the buffer is held back for it.
        const auto end = std::to_chars(rate, rate + sizeof rate - 1, sample_rate).ptr;
        *end = '\0';
        log_message(inst, CLAP_LOG_ERROR, std::string("unsupported sample rate ") + rate);
        return false;
    }
    try {
        std::unique_ptr<Engine> engine = inst.product.engine(static_cast<float>(sample_rate));
        // Nothing has been moved yet, so the instance stays inactive with its link intact and
        // activate can be tried again.
        if (!engine) return false;
        // The engine starts from what the editor and the host last set.
        inst.main->link->end().seed_engine(*engine);
        inst.processor = std::make_unique<Processor>(std::move(engine), std::move(*inst.main->link), *inst.shared,
                                                     max_frames);
        // Moving the link out leaves the optional engaged around an emptied object. The reset
        // makes it test as empty, which the check for a second activation relies on.
        inst.main->link.reset();
        start_reports(inst);
        inst.shared->processing.store(false, std::memory_order_relaxed);
        // Stored last and with release: an audio thread that reads true through the acquire load
        // in audio_state_ok also sees the finished processor and the cleared processing flag.
        inst.shared->active.store(true, std::memory_order_release);
        return true;
    } catch (const std::bad_alloc&) {
        std::abort();
    } catch (...) {
        return false;
    }
}

void plugin_deactivate(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    // Off the main thread the audio thread may be inside process: the engine stays.
    if (!on_main_thread(inst, "clap_plugin.deactivate")) return;
    if (!inst.processor) {
        host_called(inst, "clap_plugin.deactivate", "on an inactive plug-in");
        return;
    }
    // The ABI does not ask for stop_processing first (some hosts skip it): processing ends here.
    inst.shared->active.store(false, std::memory_order_release);
    inst.shared->processing.store(false, std::memory_order_relaxed);
    // The link lives inside the processor, so it is taken back before the processor is destroyed.
    // The next activate finds it here and seeds the new engine from it.
    inst.main->link.emplace(std::move(inst.processor->link));
    inst.processor.reset();
}

/// Whether an audio-thread call finds the instance active (and, with `processing`, processing
/// or, without it, not processing); otherwise reports it.
bool audio_state_ok(const Instance& inst, std::string_view call, std::optional<bool> processing) {
    // The null test covers calls made before init. The acquire load pairs with the release store
    // in activate.
    if (!inst.shared || !inst.shared->active.load(std::memory_order_acquire)) {
        host_called(inst, call, "on an inactive plug-in");
        return false;
    }
    // An empty optional skips this test. stop_processing passes true, so a cleared flag is
    // reported as "before start_processing"; start_processing passes false, so a set flag is
    // reported as "while processing".
    if (processing && inst.shared->processing.load(std::memory_order_relaxed) != *processing) {
        host_called(inst, call, *processing ? "before start_processing" : "while processing");
        return false;
    }
    return true;
}

bool plugin_start_processing(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    if (!on_audio_thread(inst, "clap_plugin.start_processing")) return false;
    if (!audio_state_ok(inst, "clap_plugin.start_processing", false)) return false;
    inst.shared->processing.store(true, std::memory_order_relaxed);
    return true;
}

void plugin_stop_processing(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    if (!on_audio_thread(inst, "clap_plugin.stop_processing")) return;
    if (!audio_state_ok(inst, "clap_plugin.stop_processing", true)) return;
    inst.shared->processing.store(false, std::memory_order_relaxed);
}

void plugin_reset(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    if (!on_audio_thread(inst, "clap_plugin.reset")) return;
    // nullopt: a reset is accepted whether or not processing has started, as long as the instance
    // is active.
    if (!audio_state_ok(inst, "clap_plugin.reset", std::nullopt)) return;
    if (inst.processor && inst.processor->engine) inst.processor->engine->reset();
}

clap_process_status plugin_process(const clap_plugin_t* plugin, const clap_process_t* process) {
    Instance& inst = instance_of(plugin);
    if (!on_audio_thread(inst, "clap_plugin.process")) return CLAP_PROCESS_ERROR;
    if (!audio_state_ok(inst, "clap_plugin.process", true)) return CLAP_PROCESS_ERROR;
    return process_block(inst, process);
}

// Audio ports: no input, one stereo main output.
// The port and latency answers are constants: a call on the wrong thread is reported and answered.
uint32_t audio_ports_count(const clap_plugin_t* plugin, bool is_input) {
    on_main_thread(instance_of(plugin), "clap_plugin_audio_ports.count");
    return is_input ? 0 : 1;
}

bool audio_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    on_main_thread(instance_of(plugin), "clap_plugin_audio_ports.get");
    if (is_input || index != 0 || info == nullptr) return false;
    // Clears the whole struct first, so bytes not set below reach the host as zero.
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copy_text("main", info->name, sizeof info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // There is no input port to share a buffer with, hence no in-place pair.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

// The host holds on to the address from get_extension, so the extension tables are constants that
// outlive every instance.
const clap_plugin_audio_ports_t AUDIO_PORTS = {audio_ports_count, audio_ports_get};

// Note ports: one input taking CLAP notes (preferred) and MIDI.
uint32_t note_ports_count(const clap_plugin_t* plugin, bool is_input) {
    on_main_thread(instance_of(plugin), "clap_plugin_note_ports.count");
    return is_input ? 1 : 0;
}

bool note_ports_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info) {
    on_main_thread(instance_of(plugin), "clap_plugin_note_ports.get");
    if (!is_input || index != 0 || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    // Has to be one of the dialects in the supported mask above.
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    copy_text("notes", info->name, sizeof info->name);
    return true;
}

const clap_plugin_note_ports_t NOTE_PORTS = {note_ports_count, note_ports_get};

uint32_t latency_get(const clap_plugin_t* plugin) {
    on_main_thread(instance_of(plugin), "clap_plugin_latency.get");
    return 0;
}
const clap_plugin_latency_t LATENCY = {latency_get};

const void* plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AUDIO_PORTS;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &NOTE_PORTS;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return params_extension();
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &LATENCY;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return state_extension();
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return tail_extension();
    // Without an editor these three ids are not answered here but fall through to
    // host_integration_extension like any other id.
    if (instance_of(plugin).product.has_editor()) {
        if (std::strcmp(id, CLAP_EXT_GUI) == 0) return gui_extension();
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return timer_extension();
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return fd_extension();
    }
    return host_integration_extension(instance_of(plugin), id);
}

void plugin_on_main_thread(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    if (!on_main_thread(inst, "clap_plugin.on_main_thread")) return;
    take_program_change(inst);
    gui_on_main_thread(plugin);
}

}  // namespace

// The caller gets a pointer to a member of the new Instance, which plugin_destroy later deletes.
// Only the function table is wired here; the shared state and the editor wait for init.
const clap_plugin_t* create_instance(const TapestrelPlugin& product, const clap_host_t* host,
                                     const clap_plugin_descriptor_t* descriptor) {
    auto* inst = new Instance(product, host);
    inst->clap.desc = descriptor;
    inst->clap.plugin_data = inst;
    inst->clap.init = plugin_init;
    inst->clap.destroy = plugin_destroy;
    inst->clap.activate = plugin_activate;
    inst->clap.deactivate = plugin_deactivate;
    inst->clap.start_processing = plugin_start_processing;
    inst->clap.stop_processing = plugin_stop_processing;
    inst->clap.reset = plugin_reset;
    inst->clap.process = plugin_process;
    inst->clap.get_extension = plugin_get_extension;
    inst->clap.on_main_thread = plugin_on_main_thread;
    return &inst->clap;
}

// True means the state was pumped or is merely being read elsewhere; false means someone is
// writing to it. A caller therefore cannot take true as proof that a pump ran.
bool MainThread::pump_if_free() {
    if (auto state = editor.try_borrow_mut()) {
        pump_count += (*state)->pump();
        return true;
    }
    return editor.use() != SharedCell<EditorState>::Use::Writing;
}

void MainThread::values_replaced() {
    // Read once, so that taking the dirty mark and choosing the route below agree even if the
    // audio thread changes the flag in between.
    const bool processing = shared->processing.load(std::memory_order_relaxed);
    bool flush_needed = false;
    if (auto state = editor.try_borrow_mut()) {
        flush_needed = (*state)->host_dirty();
        // While processing the mark stays set and the audio side is woken. Otherwise it is taken
        // here and the host is asked for a flush instead.
        if (flush_needed && !processing) (*state)->take_host_dirty();
    }
    if (!flush_needed) return;
    if (processing) {
        wake_if_asleep(shared->audio);
        return;
    }
    // Called after the borrow has ended, so a host that calls straight back into the plug-in does
    // not find the state locked by this method.
    const auto* host_params = host_ext<clap_host_params_t>(CLAP_EXT_PARAMS);
    if (host_params && host_params->request_flush) host_params->request_flush(host);
}

namespace {

MainThread::SavedFacts saved_facts_of(const EditorState& state, std::span<const ParamSpec> table, float zoom) {
    MainThread::SavedFacts facts;
    const auto values = state.model().values();
    // Collects just the values the host cannot automate, and stops at the shorter of the two
    // lists. With three parameters of which the second is not automatable, hidden holds one entry,
    // values[1].
    for (size_t i = 0; i < table.size() && i < values.size(); ++i)
        if (!table[i].automatable) facts.hidden.push_back(values[i]);
    facts.pairs = state.ui_state();
    facts.zoom = zoom;
    return facts;
}

}  // namespace

void MainThread::sync_with_host() {
    bool rescan = false;
    bool dirty = false;
    {
        const auto state = editor.try_borrow();
        // Leaves loads_seen and saved_facts untouched, so a change missed now is still found by
        // the next call.
        if (!state) return;
        const uint64_t loads = (*state)->preset_loads();
        // Compares for difference, so several loads cost one rescan: with 3 seen and 5 counted,
        // the host is told once and 5 is remembered.
        rescan = loads != loads_seen;
        loads_seen = loads;
        SavedFacts now = saved_facts_of(**state, (*state)->model().specs(), zoom);
        dirty = now != saved_facts;
        // Remembering the new facts at once keeps the same change from marking the state dirty on
        // every call.
        if (dirty) saved_facts = std::move(now);
    }
    if (rescan) {
        const auto* host_params = host_ext<clap_host_params_t>(CLAP_EXT_PARAMS);
        if (host_params && host_params->rescan) host_params->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    }
    // A preset load marks the state dirty even when the facts are equal, because they leave out
    // the automatable values a preset may have changed.
    if (rescan || dirty) {
        const auto* host_state = host_ext<clap_host_state_t>(CLAP_EXT_STATE);
        if (host_state && host_state->mark_dirty) host_state->mark_dirty(host);
    }
}

// Takes the current load count and facts as already known to the host, without notifying it. If
// the state cannot be borrowed, the old baseline stays.
void MainThread::saved_state_seen() {
    const auto state = editor.try_borrow();
    if (!state) return;
    loads_seen = (*state)->preset_loads();
    saved_facts = saved_facts_of(**state, (*state)->model().specs(), zoom);
}

std::unique_ptr<WindowView> editor_view(Instance& inst) {
    // The editor state does not exist before a successful init.
    if (!inst.main) return nullptr;
    return inst.product.editor_view(inst.main->editor);
}

std::unique_ptr<WindowView> TapestrelPlugin::editor_view(SharedCell<EditorState>) const { return nullptr; }

std::unique_ptr<PresetStore> TapestrelPlugin::preset_store() const {
    // The default store is found from the vendor and display name. If there is none, the null
    // result makes plugin_init fall back to a MemoryStore.
    if (auto store = DirStore::default_for(identity().vendor, display_name()))
        return std::make_unique<DirStore>(std::move(*store));
    return nullptr;
}

}  // namespace tapestrel
