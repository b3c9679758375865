// bramlet-inspect: loads a CLAP module the way a host does and prints what a host would see:
// the descriptor, the ports, the latency, the tail of the default sound, the voices, the
// remote-control pages, a summary of the parameters and the presets the host's preset browser
// would list.
//
//   bramlet-inspect [PATH-TO-MODULE.clap]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/host/clap_host.h"
#include "tools/host/preset_crawl.h"

namespace {

// Joins the names of the set bits in the fixed order below, so a stepped, automatable parameter
// gives "stepped|automatable". Other bits are ignored, and no known bit gives an empty string.
std::string flags_text(uint32_t f) {
    std::string s;
    auto add = [&](uint32_t bit, const char* name) {
        if (f & bit) s += s.empty() ? name : std::string("|") + name;
    };
    add(CLAP_PARAM_IS_STEPPED, "stepped");
    add(CLAP_PARAM_IS_ENUM, "enum");
    add(CLAP_PARAM_IS_AUTOMATABLE, "automatable");
    add(CLAP_PARAM_IS_HIDDEN, "hidden");
    return s;
}

// Parameter ids are not indices, so the name is found by walking the whole list. The params
// extension must be present, because it is used without a test; run() checks that before it prints
// the pages.
std::string param_name(const tapestrel::host::Plugin& plugin, clap_id id) {
    if (id == CLAP_INVALID_ID) return "-";
    const clap_plugin_params_t* params = plugin.params();
    for (uint32_t k = 0; k < params->count(plugin.clap()); ++k) {
        clap_param_info_t info{};
        if (params->get_info(plugin.clap(), k, &info) && info.id == id) return info.name;
    }
    // The page names an id that the parameter list does not contain. Printing the number keeps the
    // broken reference visible in the report.
    return "? " + std::to_string(id);
}

// The extension is optional, so a plug-in without it prints nothing here. A page that cannot be
// read is skipped, although the printed count still includes it.
void print_remote_pages(const tapestrel::host::Plugin& plugin) {
    const auto* remote = plugin.ext<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS);
    if (remote == nullptr) return;
    const uint32_t pages = remote->count(plugin.clap());
    std::printf("    remote-control pages %u\n", pages);
    for (uint32_t k = 0; k < pages; ++k) {
        clap_remote_controls_page_t page{};
        if (!remote->get(plugin.clap(), k, &page)) continue;
        std::printf("    %4u  %s / %s:", page.page_id, page.section_name, page.page_name);
        // The array has a fixed length, so a page that uses fewer slots shows the free ones as
        // [-].
        for (clap_id id : page.param_ids) std::printf(" [%s]", param_name(plugin, id).c_str());
        std::printf("\n");
    }
}

/// The tail of the default sound: known once the instance is active, so it is activated
/// briefly at 48 kHz.
void print_tail(tapestrel::host::Plugin& plugin) {
    constexpr double RATE = 48000.0;
    // The extension is tested first, so a plug-in without a tail is not activated for nothing. If
    // activation fails there is no line at all.
    if (!plugin.tail() || !plugin.activate(RATE)) return;
    // Copied while the instance is still active; the printing can then wait until after
    // deactivation.
    const uint32_t tail = *plugin.tail();
    plugin.deactivate();
    // CLAP treats any tail of INT32_MAX or more as infinite. Below that the length is converted,
    // so 24000 samples print as 0.500 s.
    if (tail >= static_cast<uint32_t>(INT32_MAX))
        std::printf("    tail infinite (default sound)\n");
    else
        std::printf("    tail %u samples at %.0f Hz, %.3f s (default sound)\n", tail, RATE, tail / RATE);
}

void print_presets(const tapestrel::host::Module& module) {
    const tapestrel::host::Crawl crawl = tapestrel::host::crawl_presets(module);
    if (!crawl.has_factory) {
        std::printf("\npresets  no preset-discovery factory\n");
        return;
    }
    size_t factory = 0;
    // Each comparison adds 0 or 1. Presets without the factory flag are counted as user presets by
    // subtraction.
    for (const auto& p : crawl.presets) factory += (p.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) != 0;
    std::printf("\npresets  %zu (%zu factory, %zu user)\n", crawl.presets.size(), factory,
                crawl.presets.size() - factory);
    for (const auto& provider : crawl.providers)
        for (const auto& l : provider.locations)
            std::printf("    location \"%s\" %s\n", l.name.c_str(),
                        l.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? "(inside the plug-in)" : l.location.c_str());
    // Errors met during the crawl do not hide the presets that were found; they are listed after
    // the locations.
    for (const auto& e : crawl.errors) std::printf("    skipped %s\n", e.message.c_str());
}

// Prints the module, then each plug-in, then the presets. A missing factory or the first failed
// init returns 1 at once, so later plug-ins and the presets are not printed. Exceptions pass
// through to main().
int run(const std::string& path) {
    tapestrel::host::Module module(path);
    const clap_plugin_factory_t* factory = module.factory();
    if (factory == nullptr) {
        std::fprintf(stderr, "bramlet-inspect: %s has no plug-in factory\n", path.c_str());
        return 1;
    }
    std::printf("module   %s\n", path.c_str());
    std::printf("CLAP     %u.%u.%u\n", module.entry().clap_version.major, module.entry().clap_version.minor,
                module.entry().clap_version.revision);
    const uint32_t count = factory->get_plugin_count(factory);
    std::printf("plug-ins %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        std::printf("\n[%u] %s\n    id       %s\n    vendor   %s\n    version  %s\n    features", i, d->name, d->id,
                    d->vendor, d->version);
        // The feature list ends with a null pointer, and the list itself may be null.
        for (const char* const* f = d->features; f && *f; ++f) std::printf(" %s", *f);
        std::printf("\n");

        // Declared before the plug-in because locals are destroyed in reverse order: the plug-in
        // goes first, while its host and the module still exist.
        tapestrel::host::Host host;
        tapestrel::host::Plugin plugin(module, host, d->id);
        if (!plugin.init()) {
            std::fprintf(stderr, "bramlet-inspect: init of %s failed\n", d->id);
            return 1;
        }
        if (const auto* audio = plugin.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS)) {
            // Inputs are listed first, then outputs. The loop value doubles as the is_input
            // argument of the CLAP calls.
            for (int input = 1; input >= 0; --input) {
                for (uint32_t k = 0; k < audio->count(plugin.clap(), input); ++k) {
                    clap_audio_port_info_t info{};
                    if (audio->get(plugin.clap(), k, input, &info))
                        std::printf("    audio %s port %u \"%s\": %u channels (%s)%s\n", input ? "input" : "output",
                                    info.id, info.name, info.channel_count, info.port_type ? info.port_type : "-",
                                    (info.flags & CLAP_AUDIO_PORT_IS_MAIN) ? ", main" : "");
                }
            }
        }
        if (const auto* notes = plugin.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS)) {
            for (uint32_t k = 0; k < notes->count(plugin.clap(), true); ++k) {
                clap_note_port_info_t info{};
                if (notes->get(plugin.clap(), k, true, &info))
                    std::printf("    note input port %u \"%s\": %s%s\n", info.id, info.name,
                                (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) ? "CLAP " : "",
                                (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) ? "MIDI" : "");
            }
        }
        if (const auto* latency = plugin.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY))
            std::printf("    latency %u samples\n", latency->get(plugin.clap()));
        print_tail(plugin);
        if (const auto* voices = plugin.ext<clap_plugin_voice_info_t>(CLAP_EXT_VOICE_INFO)) {
            clap_voice_info_t info{};
            if (voices->get(plugin.clap(), &info))
                std::printf("    voices %u of %u%s\n", info.voice_count, info.voice_capacity,
                            (info.flags & CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES) ? ", overlapping notes" : "");
        }
        const char* exts[] = {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT,
                              CLAP_EXT_PRESET_LOAD, CLAP_EXT_TAIL};
        std::printf("    extensions");
        for (const char* e : exts)
            if (plugin.clap()->get_extension(plugin.clap(), e)) std::printf(" %s", e);
        std::printf("\n");

        const clap_plugin_params_t* params = plugin.params();
        if (params == nullptr) continue;
        print_remote_pages(plugin);
        const uint32_t n = params->count(plugin.clap());
        uint32_t automatable = 0, hidden = 0, stepped = 0;
        for (uint32_t k = 0; k < n; ++k) {
            clap_param_info_t info{};
            params->get_info(plugin.clap(), k, &info);
            automatable += (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
            hidden += (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
            stepped += (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        }
        std::printf("    parameters %u (%u automatable, %u hidden, %u stepped)\n", n, automatable, hidden, stepped);
        std::printf("    %4s  %-22s %-28s %-18s %s\n", "id", "name", "range", "default", "flags");
        for (uint32_t k = 0; k < n; ++k) {
            clap_param_info_t info{};
            params->get_info(plugin.clap(), k, &info);
            const std::string lo = plugin.text(info.id, info.min_value);
            const std::string hi = plugin.text(info.id, info.max_value);
            const std::string def = plugin.text(info.id, info.default_value);
            std::printf("    %4u  %-22s %-28s %-18s %s\n", info.id, info.name, (lo + " .. " + hi).c_str(), def.c_str(),
                        flags_text(info.flags).c_str());
        }
    }
    print_presets(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : tapestrel::host::default_module_path();
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("usage: bramlet-inspect [MODULE.clap]\n");
        return 0;
    }
    try {
        return run(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bramlet-inspect: %s\n", e.what());
        return 1;
    }
}
