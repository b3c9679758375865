#include "plugin/bramlet_plugin.h"

#include <algorithm>

#include "product/factory.h"
#include "product/params.h"

namespace bramlet {

namespace {

constexpr const char* FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};
constexpr tapestrel::PluginIdentity IDENTITY = {
    "labs.ostrel.tapestrel.bramlet", "PolyBramlet", "Ostrel Labs", "0.1.7", FEATURES,
};

// Renders silence; stands in until the poly engine is linked.
class SilentEngine final : public tapestrel::Engine {
public:
    void note(const tapestrel::NoteEvent&) noexcept override {}
    void process(std::span<float* const> channels, uint32_t frames) noexcept override {
        for (float* c : channels) std::fill(c, c + frames, 0.f);
    }
    void set_param(uint32_t, float) noexcept override {}
    void reset() noexcept override {}
    void meters(tapestrel::MeterSink&) noexcept override {}
    void set_tempo(double) noexcept override {}
};

}  // namespace

const tapestrel::PluginIdentity& BramletPlugin::identity() const noexcept { return IDENTITY; }

std::span<const tapestrel::ParamSpec> BramletPlugin::params() const noexcept { return PARAMS; }

std::unique_ptr<tapestrel::Engine> BramletPlugin::engine(float) const { return std::make_unique<SilentEngine>(); }

tapestrel::SharedCell<tapestrel::EditorState> BramletPlugin::editor_state(
    std::unique_ptr<tapestrel::EngineLink> link) const {
    // The faceplate's one page group: the three effect pages.
    std::vector<tapestrel::PageGroup> groups = {{"fx", 3}};
    return tapestrel::SharedCell<tapestrel::EditorState>::make(std::span<const tapestrel::ParamSpec>(PARAMS),
                                                               std::move(link), std::move(groups));
}

std::span<const tapestrel::FactoryPreset> BramletPlugin::factory_presets() const noexcept { return FACTORY; }

const tapestrel::TapestrelPlugin& bramlet_product() {
    static const BramletPlugin product;
    return product;
}

}  // namespace bramlet
