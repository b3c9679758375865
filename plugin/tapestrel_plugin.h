// What a product supplies to the plug-in frame. The frame knows the product only through this
// interface: identity, parameter table, engine, editor state and view, and presets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "bridge/engine.h"
#include "bridge/engine_link.h"
#include "editor/editor_state.h"
#include "editor/shared_cell.h"
#include "editor/window_view.h"
#include "model/param_spec.h"
#include "presets/preset.h"
#include "presets/store.h"

namespace tapestrel {

struct PluginIdentity {
    const char* id;
    const char* name;
    const char* vendor;
    const char* version;
    const char* const* features;  // null-terminated
};

/// One page of eight parameters for a hardware controller; empty slots hold `NO_ID`.
struct RemotePage {
    uint32_t page_id;
    std::string_view section;
    std::string_view name;
    std::array<uint32_t, 8> param_ids;  // host ids
};

/// The voices a host may plan its own voice handling around.
struct VoiceInfo {
    uint32_t count;     // voices the sound may use
    uint32_t capacity;  // voices the engine has
    /// True only when two notes on one key sound at once, told apart by their note ids.
    bool overlapping_notes = false;
};

class TapestrelPlugin {
public:
    virtual ~TapestrelPlugin() = default;

    virtual const PluginIdentity& identity() const noexcept = 0;
    /// The ordered parameter table; a row's position is its index everywhere.
    virtual std::span<const ParamSpec> params() const noexcept = 0;
    /// Builds the product engine at a sample rate. [main thread]
    virtual std::unique_ptr<Engine> engine(float sample_rate) const = 0;
    /// The product's editor state around the editor end of the bridge. [main thread]
    virtual SharedCell<EditorState> editor_state(std::unique_ptr<EngineLink> link) const = 0;
    /// The product's editor view over an instance's shared editor state, for the editor window
    /// to show; nothing (the default) when the product has no editor. [main thread]
    virtual std::unique_ptr<WindowView> editor_view(SharedCell<EditorState> state) const;
    /// True when `editor_view` gives a view: the plug-in then offers "clap.gui".
    virtual bool has_editor() const noexcept { return false; }
    /// Name shown inside the editor and used for the user preset folder.
    virtual std::string_view display_name() const noexcept = 0;
    /// The compiled-in factory presets (static storage).
    virtual std::span<const FactoryPreset> factory_presets() const noexcept { return {}; }
    /// Pages of parameters for hardware controllers (static storage); none by default.
    virtual std::span<const RemotePage> remote_pages() const noexcept { return {}; }
    /// The voices of the engine; nothing (the default) for a product that does not say.
    virtual std::optional<VoiceInfo> voice_info() const noexcept { return std::nullopt; }
    /// The user preset store: by default the per-user directory store of this vendor and
    /// product, or nothing when no data directory can be found.
    virtual std::unique_ptr<PresetStore> preset_store() const;
};

}  // namespace tapestrel
