// The module's one exported symbol: the CLAP entry record of PolyBramlet.
#include "plugin/bramlet_plugin.h"
#include "plugin/clap_frame.h"

using BramletEntry = tapestrel::ClapEntry<&bramlet::bramlet_product>;

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    BramletEntry::init,
    BramletEntry::deinit,
    BramletEntry::get_factory,
};
