#include "plugin/bramlet_plugin.h"

#include "engine/limits.h"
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

constexpr uint32_t NONE = tapestrel::NO_ID;

// PARAMS is constant-initialised, so the pages below may read it during dynamic initialisation.
uint32_t id_of(uint32_t index) { return PARAMS[index].id; }

// Eight knobs a player reaches for, page by page; the modulation slots stay in the editor.
const tapestrel::RemotePage REMOTE_PAGES[] = {
    {1, "Sound", "Oscillators",
     {id_of(P::SCALE), id_of(P::WAVE), id_of(P::SELECT), id_of(P::BALANCE), id_of(P::VCO2), id_of(P::FINE),
      id_of(P::TUNING), id_of(P::EFFECT)}},
    {2, "Sound", "Filter",
     {id_of(P::HIGH_PASS), id_of(P::LOW_PASS), id_of(P::RESO), id_of(P::ENV), id_of(P::STOP),
      id_of(P::CUTOFF_VIBRATO), NONE, NONE}},
    {3, "Sound", "Envelope and Vibrato",
     {id_of(P::ATTACK), id_of(P::DECAY), id_of(P::SUSTAIN), id_of(P::LONG), id_of(P::VIBRATO_SPEED),
      id_of(P::VIBRATO_DEPTH), id_of(P::VIBRATO), id_of(P::DELAY_VIBRATO)}},
    {4, "Voices", "Voices",
     {id_of(P::MODE), id_of(P::LEGATO), id_of(P::WIDTH), id_of(P::DETUNE), id_of(P::SPREAD), id_of(P::PHASE),
      id_of(P::GLIDE_TIME), id_of(P::PORTAMENTO)}},
    {5, "Effects", "Chorus",
     {id_of(P::CHORUS_ON), id_of(P::CHORUS_MODE), id_of(P::CHORUS_RATE), id_of(P::CHORUS_DEPTH),
      id_of(P::CHORUS_MIX), id_of(P::CHORUS_HISS), id_of(P::CHORUS_DRIFT), id_of(P::CHORUS_RIPPLE)}},
    {6, "Effects", "Delay",
     {id_of(P::DELAY_ON), id_of(P::DELAY_TIME), id_of(P::DELAY_SYNC), id_of(P::DELAY_DIVISION),
      id_of(P::DELAY_FEEDBACK), id_of(P::DELAY_MIX), id_of(P::DELAY_PING_PONG), id_of(P::DELAY_COLOUR)}},
    {7, "Effects", "Reverb",
     {id_of(P::REVERB_ON), id_of(P::REVERB_SIZE), id_of(P::REVERB_DECAY), id_of(P::REVERB_DAMP),
      id_of(P::REVERB_MIX), id_of(P::REVERB_LOW_CUT), NONE, NONE}},
    {8, "Output", "Output and Repeat",
     {id_of(P::GAIN), id_of(P::TRIM), id_of(P::LIMIT), id_of(P::BENDER), id_of(P::REPEAT), id_of(P::REPEAT_SPEED),
      id_of(P::SYNC), NONE}},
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

std::span<const tapestrel::RemotePage> BramletPlugin::remote_pages() const noexcept { return REMOTE_PAGES; }

// A note on a key that is already held restrikes the voices playing it rather than starting
// new ones, and a note-off releases every voice on its key: the engine tells notes apart by
// key only, so hosts must not send overlapping notes.
std::optional<tapestrel::VoiceInfo> BramletPlugin::voice_info() const noexcept {
    return tapestrel::VoiceInfo{MAX_VOICES, MAX_VOICES, false};
}

const tapestrel::TapestrelPlugin& bramlet_product() {
    static const BramletPlugin product;
    return product;
}

}  // namespace bramlet
