// A fixture for tests through the built module: the module loaded as a host loads it (kept
// mapped, as hosts keep plug-ins: libraries it pulls in allocate in their static initialisers
// and never free), a host offering every extension, and instances made from them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/host/clap_host.h"

namespace test_support {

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
