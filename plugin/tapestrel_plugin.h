// What a product supplies to the plug-in frame. The frame knows the product only through this
// interface: identity, parameter table, engine and (as they land) editor state and presets.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "bridge/engine.h"
#include "model/param_spec.h"

namespace tapestrel {

struct PluginIdentity {
    const char* id;
    const char* name;
    const char* vendor;
    const char* version;
    const char* const* features;  // null-terminated
};

class TapestrelPlugin {
public:
    virtual ~TapestrelPlugin() = default;

    virtual const PluginIdentity& identity() const noexcept = 0;
    /// The ordered parameter table; a row's position is its index everywhere.
    virtual std::span<const ParamSpec> params() const noexcept = 0;
    /// Builds the product engine at a sample rate. [main thread]
    virtual std::unique_ptr<Engine> engine(float sample_rate) const = 0;
    /// Name shown inside the editor and used for the user preset folder.
    virtual std::string_view display_name() const noexcept = 0;
};

}  // namespace tapestrel
