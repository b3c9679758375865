// The preset-discovery factory of one product: a single provider that lists the factory bank
// (inside the plug-in, load keys "Folder/Name") and the user preset folder (preset files).
#pragma once

#include <string>

#include "plugin/clap_abi.h"
#include "plugin/tapestrel_plugin.h"

namespace tapestrel {

struct DiscoveryFactory {
    clap_preset_discovery_factory_t clap{};  // first member: the host's factory pointer points here
    const TapestrelPlugin* product = nullptr;
    std::string provider_id;  // "<plug-in id>.presets"
    std::string provider_name;
    clap_preset_discovery_provider_descriptor_t descriptor{};
};

/// Fills `f` for `product`; `f` must stay where it is while hosts use it.
void build_discovery_factory(DiscoveryFactory& f, const TapestrelPlugin& product);

}  // namespace tapestrel
