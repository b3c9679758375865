// A fixture for tests through the built module: the module loaded as a host loads it (kept
// mapped, as hosts keep plug-ins: libraries it pulls in allocate in their static initialisers
// and never free), a host offering every extension, and instances made from them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "tools/host/clap_host.h"

namespace test_support {

/// The host id of the parameter called `name` ("clap.params" get_info); a missing one fails
/// the test and gives CLAP_INVALID_ID.
inline clap_id param_named(const tapestrel::host::Plugin& p, std::string_view name) {
    const auto* params = p.params();
    for (uint32_t i = 0; i < params->count(p.clap()); ++i) {
        clap_param_info_t info{};
        if (params->get_info(p.clap(), i, &info) && name == info.name) return info.id;
    }
    ADD_FAILURE() << "no parameter " << name;
    return CLAP_INVALID_ID;
}

class ModuleTest : public ::testing::Test {
protected:
    /// A new instance for host `h`, initialised (a refused init fails the test).
    std::unique_ptr<tapestrel::host::Plugin> make(tapestrel::host::Host& h) {
        auto p = std::make_unique<tapestrel::host::Plugin>(module, h);
        EXPECT_TRUE(p->init());
        return p;
    }
    std::unique_ptr<tapestrel::host::Plugin> make() { return make(host); }

    tapestrel::host::Module module{tapestrel::host::default_module_path(), true};
    tapestrel::host::Host host;
};

}  // namespace test_support
