// One plug-in instance: the pieces the host's two threads own.
//
//   Shared     - immutable id map and the atomic processing flag; read by both threads.
//   MainThread - everything the host touches on its main thread.
//   Processor  - the audio-thread side, present between activate and deactivate.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "bridge/engine.h"
#include "plugin/clap_abi.h"
#include "plugin/param_ids.h"
#include "plugin/tapestrel_plugin.h"

namespace tapestrel {

struct Shared {
    explicit Shared(ParamIds map) : ids(std::move(map)) {}
    const ParamIds ids;
    std::atomic<bool> processing{false};
};

struct MainThread {
    const clap_host_t* host = nullptr;
    const Shared* shared = nullptr;
    std::vector<float> values;  // current plain value of every parameter
    bool link_present = true;   // the host link lives here while inactive
    uint64_t pump_count = 0;
    double gui_scale = 1.0;
};

struct Processor {
    std::unique_ptr<Engine> engine;
    const Shared* shared = nullptr;
};

struct Instance {
    Instance(const TapestrelPlugin& p, const clap_host_t* h) : product(p), host(h) {}

    const TapestrelPlugin& product;
    const clap_host_t* host;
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

// Pieces of the plug-in object, one file each.
const void* params_extension() noexcept;
clap_process_status process_block(Instance& inst, const clap_process_t* process) noexcept;

}  // namespace tapestrel
