// The product: PolyBramlet's identity, parameter table and engine, served to the frame.
#pragma once

#include "plugin/tapestrel_plugin.h"

namespace bramlet {

// Adds no data members: each override hands out a constant table or forwards to a builder, so one
// shared const object can serve several instances at once.
class BramletPlugin final : public tapestrel::TapestrelPlugin {
public:
    const tapestrel::PluginIdentity& identity() const noexcept override;
    std::span<const tapestrel::ParamSpec> params() const noexcept override;
    // Each call builds a new engine that the caller owns; the rate is widened to double for
    // PolyEngine.
    std::unique_ptr<tapestrel::Engine> engine(float sample_rate) const override;
    tapestrel::SharedCell<tapestrel::EditorState> editor_state(
        std::unique_ptr<tapestrel::EngineLink> link) const override;
    std::unique_ptr<tapestrel::WindowView> editor_view(
        tapestrel::SharedCell<tapestrel::EditorState> state) const override;
    bool has_editor() const noexcept override { return true; }
    // Spelled with a hyphen, unlike the "PolyBramlet" in the identity, so neither can stand in for
    // the other in a comparison.
    std::string_view display_name() const noexcept override { return "Poly-Bramlet"; }
    std::span<const tapestrel::FactoryPreset> factory_presets() const noexcept override;
    std::span<const tapestrel::RemotePage> remote_pages() const noexcept override;
    std::optional<tapestrel::VoiceInfo> voice_info() const noexcept override;
};

/// The one product object of the module.
const tapestrel::TapestrelPlugin& bramlet_product();

}  // namespace bramlet
