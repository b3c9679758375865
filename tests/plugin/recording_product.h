// A product for frame tests: the real parameter table with an engine that records every call
// and renders a running sample counter, so tests can see where ranges start and end, and an
// editor view that keeps the editor state it was made for.
#pragma once

#include <xmmintrin.h>

#include <string>
#include <vector>

#include "plugin/clap_frame.h"
#include "product/params.h"

namespace testing_product {

// One entry in the recorded log. Fields that a kind does not use keep their defaults. The brace
// lists in the engine depend on the member order: kind, a, value, note.
struct EngineCall {
    enum Kind { Note, Process, SetParam, Reset, Tempo } kind;
    uint32_t a = 0;  // Process: frames; SetParam: index; Note: key
    float value = 0.f;
    tapestrel::NoteEvent note{};
    uint32_t channels = 0;
    double tempo = 0.0;
};

// Writes a sample counter in place of sound, so a buffer shows which frame was rendered where, and
// a gap, an overlap or a repeat becomes visible as a wrong number.
class RecordingEngine final : public tapestrel::Engine {
public:
    // The overrides are noexcept, so an allocation failure while recording would end the process.
    // Reserving 65536 entries keeps allocation out of them for any test of ordinary length.
    explicit RecordingEngine(float rate) : sample_rate(rate) { calls.reserve(1 << 16); }
    void note(const tapestrel::NoteEvent& e) noexcept override {
        calls.push_back({EngineCall::Note, e.key, 0.f, e});
    }
    void process(std::span<float* const> ch, uint32_t frames) noexcept override {
        // Read inside the call, because the caller's mode is restored by the time process returns
        // to the host.
        csr_seen = _mm_getcsr();
        for (uint32_t i = 0; i < frames; ++i) {
            // Advances once per frame, not per channel, so all channels carry the same number.
            // Counting before writing makes the first sample 1, which leaves 0 to mean cleared.
            // The counter runs on across calls, and a float holds it exactly up to 16777216.
            ++position;
            for (float* c : ch) c[i] = static_cast<float>(position);
        }
        EngineCall c{EngineCall::Process, frames};
        // Recorded because the frame may pass fewer channels than the host's bus has.
        c.channels = static_cast<uint32_t>(ch.size());
        calls.push_back(c);
    }
    void set_param(uint32_t index, float v) noexcept override { calls.push_back({EngineCall::SetParam, index, v}); }
    void reset() noexcept override { calls.push_back({EngineCall::Reset}); }
    void meters(tapestrel::MeterSink& sink) noexcept override { sink.meter(0, 0.25f, 0.5f); }
    void set_tempo(double bpm) noexcept override {
        EngineCall c{EngineCall::Tempo};
        c.tempo = bpm;
        calls.push_back(c);
    }

    float sample_rate;
    uint64_t position = 0;
    // Stays 0 until the first block is processed.
    unsigned int csr_seen = 0;
    std::vector<EngineCall> calls;
};

/// An editor view of a 100 x 50 faceplate that draws nothing and keeps its editor state.
class RecordingView final : public tapestrel::WindowView {
public:
    explicit RecordingView(tapestrel::SharedCell<tapestrel::EditorState> s) : state(std::move(s)) {}
    std::pair<float, float> logical_size() const noexcept override { return {100.f, 50.f}; }
    void set_scale(float s) override { scale = s; }
    // Fractions are cut off: at scale 1.25 the height of 62.5 becomes 62.
    std::pair<uint32_t, uint32_t> frame_size() const noexcept override {
        return {static_cast<uint32_t>(100.f * scale), static_cast<uint32_t>(50.f * scale)};
    }
    void handle(const tapestrel::RawInput&) override {}
    void tick(double) override {}
    // An empty list tells the caller that no rectangle changed.
    std::span<const tapestrel::IRect> render(tapestrel::Surface&) override { return {}; }
    tapestrel::Cursor cursor() const override { return tapestrel::Cursor::Arrow; }
    bool takes_text() const override { return false; }
    void cancel() override {}
    void set_badge(std::optional<std::string>) override {}
    void set_clipboard(std::unique_ptr<tapestrel::ClipboardSource>) override {}
    void set_preset_io(std::unique_ptr<tapestrel::PresetIo>) override {}

    tapestrel::SharedCell<tapestrel::EditorState> state;
    float scale = 1.f;
};

// Ties the real parameter table to the recording engine and view, so tests run the real plug-in
// frame around parts they can look into.
class RecordingProduct final : public tapestrel::TapestrelPlugin {
public:
    const tapestrel::PluginIdentity& identity() const noexcept override {
        // Both are static because the function returns a reference, and CLAP expects the feature
        // list to end with a null pointer.
        static const char* const features[] = {"instrument", nullptr};
        static const tapestrel::PluginIdentity who = {"test.recording", "Recording", "Tests", "1.0", features};
        return who;
    }
    std::span<const tapestrel::ParamSpec> params() const noexcept override { return bramlet::PARAMS; }
    std::unique_ptr<tapestrel::Engine> engine(float rate) const override {
        // The address is noted before ownership passes to the caller. It stays valid only as long
        // as that caller keeps the engine.
        auto e = std::make_unique<RecordingEngine>(rate);
        last = e.get();
        return e;
    }
    tapestrel::SharedCell<tapestrel::EditorState> editor_state(
        std::unique_ptr<tapestrel::EngineLink> link) const override {
        return tapestrel::SharedCell<tapestrel::EditorState>::make(params(), std::move(link));
    }
    std::unique_ptr<tapestrel::WindowView> editor_view(
        tapestrel::SharedCell<tapestrel::EditorState> state) const override {
        return std::make_unique<RecordingView>(std::move(state));
    }
    std::string_view display_name() const noexcept override { return "Recording"; }
    std::unique_ptr<tapestrel::PresetStore> preset_store() const override { return nullptr; }

    // Mutable because engine() is const but has to note what it made. It is replaced at each call.
    mutable RecordingEngine* last = nullptr;
};

// One instance for the whole program, built on first use, so the tests and the plug-in frame see
// the same last engine.
inline RecordingProduct& product() {
    static RecordingProduct p;
    return p;
}
// The entry template takes the address of this function as its argument and sees only the base
// type.
inline const tapestrel::TapestrelPlugin& product_ref() { return product(); }

using Entry = tapestrel::ClapEntry<&product_ref>;

inline const clap_plugin_factory_t* factory() {
    // The static makes initialisation run once, ahead of the first factory request, however many
    // tests ask for the factory.
    static const bool inited = Entry::init("");
    (void)inited;
    return static_cast<const clap_plugin_factory_t*>(Entry::get_factory(CLAP_PLUGIN_FACTORY_ID));
}

}  // namespace testing_product
