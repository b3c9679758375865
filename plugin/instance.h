// One plug-in instance: the pieces the host's two threads own.
//
//   Shared     - immutable id map and the atomic processing flag; read by both threads.
//   MainThread - everything the host touches on its main thread: the editor state, the host
//                link while inactive, zoom and scale.
//   Processor  - the audio-thread side between activate and deactivate: engine and host link.
//
// The host link moves, never copies: exactly one of MainThread and Processor holds it.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bridge/engine.h"
#include "editor/editor_state.h"
#include "editor/shared_cell.h"
#include "plugin/audio_report.h"
#include "plugin/clap_abi.h"
#include "plugin/gui.h"
#include "plugin/link.h"
#include "plugin/param_ids.h"
#include "plugin/tapestrel_plugin.h"

namespace tapestrel {

struct Shared {
    explicit Shared(ParamIds map) : ids(std::move(map)) {}
    const ParamIds ids;
    std::atomic<bool> active{false};      // between a successful activate and deactivate
    std::atomic<bool> processing{false};  // between a successful start_processing and stop_processing
    mutable AudioReport audio;  // written by the audio side (through const Processor::shared)
};

struct MainThread {
    MainThread(const clap_host_t* h, const Shared& s, SharedCell<EditorState> e, HostLink l)
        : host(h), shared(&s), editor(std::move(e)), link(std::move(l)) {}

    const clap_host_t* host;
    const Shared* shared;
    SharedCell<EditorState> editor;
    std::optional<HostLink> link;  // present while inactive
    uint64_t pump_count = 0;   // editor messages pumped on behalf of the host
    double host_scale = 1.0;   // "clap.gui" set_scale
    float zoom = 1.0f;         // the editor's zoom step
    GuiHosting gui;            // the editor window, when open, and what drives it

    /// What of the state blob the host cannot see as automatable values, as it last knew it.
    struct SavedFacts {
        std::vector<float> hidden;  // the non-automatable parameters, in table order
        UiPairs pairs;              // the editor's saved facts
        float zoom = 1.0f;
        bool operator==(const SavedFacts&) const = default;
    };
    SavedFacts saved_facts;
    uint64_t loads_seen = 0;  // the editor's preset-load count the host was told of

    /// Pumps the editor state when nothing is using it; returns false when it is being
    /// modified (a re-entrant call from inside an editor operation).
    bool pump_if_free();
    /// After the editor state's values were replaced (a loaded state or preset): when the host
    /// is not processing, it is asked to flush what the editor has for it; when it is and the
    /// instance sleeps, to process.
    void values_replaced();
    /// Tells the host what changed in the instance since the last call, in the ways the host
    /// cannot see itself: after a preset load the plug-in made (browser, preset steps, the
    /// host's preset-load, Program Change) it rescans the values once; when anything the state
    /// blob keeps beyond automatable values changed (hidden parameters, the editor's saved facts,
    /// the zoom) it is told the state is dirty. Nothing while the editor state is in use.
    void sync_with_host();
    /// Takes what the state blob keeps as seen by the host (after init and the host's own load):
    /// the next `sync_with_host` reports only what changes after it.
    void saved_state_seen();
    /// A host extension, or null when the host does not offer it.
    template <class T>
    const T* host_ext(const char* id) const {
        if (host == nullptr || host->get_extension == nullptr) return nullptr;
        return static_cast<const T*>(host->get_extension(host, id));
    }
};

/// The most frames of 64-bit output one block may ask for: the engine renders them into 32-bit
/// scratch of this many frames per channel (or the host's maximum block, when smaller).
inline constexpr uint32_t MAX_DATA64_FRAMES = 1u << 16;

struct Processor {
    Processor(std::unique_ptr<Engine> e, HostLink l, const Shared& s, uint32_t max_frames)
        : engine(std::move(e)), link(std::move(l)), shared(&s),
          scratch(2 * static_cast<size_t>(std::clamp<uint32_t>(max_frames, 1, MAX_DATA64_FRAMES))) {}
    std::unique_ptr<Engine> engine;
    HostLink link;
    const Shared* shared;
    std::vector<float> scratch;  // two channels of 32-bit output for hosts that want 64-bit buffers
    uint8_t bank_msb = 0;        // MIDI Bank Select, for the next Program Change
    uint8_t bank_lsb = 0;
    uint32_t scratch_frames() const noexcept { return static_cast<uint32_t>(scratch.size() / 2); }
};

struct Instance {
    Instance(const TapestrelPlugin& p, const clap_host_t* h) : product(p), host(h) {}

    const TapestrelPlugin& product;
    const clap_host_t* host;
    const clap_host_thread_check_t* threads = nullptr;  // the host's "clap.thread-check", from init
    const clap_host_log_t* log = nullptr;                // the host's "clap.log", from init
    clap_plugin_t clap{};
    std::unique_ptr<Shared> shared;
    std::unique_ptr<MainThread> main;
    std::unique_ptr<Processor> processor;

    std::span<const ParamSpec> params() const noexcept { return product.params(); }
    const char* id() const noexcept { return product.identity().id; }
};

/// The CLAP plug-in object of a new instance (holding only the host until `init`).
const clap_plugin_t* create_instance(const TapestrelPlugin& product, const clap_host_t* host,
                                     const clap_plugin_descriptor_t* descriptor);
/// The instance behind a plug-in object made by `create_instance`.
inline Instance& instance_of(const clap_plugin_t* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

/// The product's editor view over the instance's editor state, as the editor window gets it;
/// null before `init` and for a product without an editor. [main thread]
std::unique_ptr<WindowView> editor_view(Instance& inst);

// Pieces of the plug-in object, one file each.
const void* params_extension() noexcept;
const void* state_extension() noexcept;
/// "clap.voice-info", "clap.remote-controls" and "clap.preset-load" as the product offers
/// them; null for any other id.
const void* host_integration_extension(const Instance& inst, const char* id) noexcept;
clap_process_status process_block(Instance& inst, const clap_process_t* process) noexcept;
/// Loads the sound of the Program Change the audio side left, if any, as the browser loads one,
/// and tells the host. [main thread]
void take_program_change(Instance& inst);

}  // namespace tapestrel
