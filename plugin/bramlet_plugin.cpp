#include "plugin/bramlet_plugin.h"

#include "engine/poly_engine.h"
#include "product/faceplate/editor_setup.h"
#include "product/factory.h"
#include "product/params.h"

namespace bramlet {

namespace {

constexpr const char* FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};
constexpr tapestrel::PluginIdentity IDENTITY = {
    "labs.ostrel.tapestrel.bramlet", "PolyBramlet", "Ostrel Labs", "0.1.7", FEATURES,
};

}  // namespace

const tapestrel::PluginIdentity& BramletPlugin::identity() const noexcept { return IDENTITY; }

std::span<const tapestrel::ParamSpec> BramletPlugin::params() const noexcept { return PARAMS; }

std::unique_ptr<tapestrel::Engine> BramletPlugin::engine(float sample_rate) const {
    return PolyEngine::build(static_cast<double>(sample_rate));
}

tapestrel::SharedCell<tapestrel::EditorState> BramletPlugin::editor_state(
    std::unique_ptr<tapestrel::EngineLink> link) const {
    return state(std::move(link));
}

std::unique_ptr<tapestrel::WindowView> BramletPlugin::editor_view(
    tapestrel::SharedCell<tapestrel::EditorState> state) const {
    return editor_of(std::move(state));
}

std::span<const tapestrel::FactoryPreset> BramletPlugin::factory_presets() const noexcept { return FACTORY; }

const tapestrel::TapestrelPlugin& bramlet_product() {
    static const BramletPlugin product;
    return product;
}

}  // namespace bramlet
