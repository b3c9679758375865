// A small faceplate for editor-state tests: two parameters, a knob and a fader on the same
// parameter, a gain knob, two meters, a scope, a level-matching action and the preset field, with their bindings
// and an engine link that records what it is sent and may read a telemetry block.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "bridge/engine_link.h"
#include "editor/bindings.h"

namespace tapestrel::testing {

enum SmallParam : uint32_t { ATTACK, GAIN };
inline const ParamSpec SMALL_TABLE[] = {
    ParamSpec::continuous("Attack", 0.f, 10.f, 0.5f).with_unit("s", 2),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f),
};

enum SmallControl : uint16_t { ATTACK_KNOB, ATTACK_FADER, GAIN_KNOB, OUT_METER, OSC_METER, SCOPE_VIEW, HEADROOM, PRESET_FIELD };
inline const Control SMALL_CONTROLS[] = {
    {{0, 0, 40, 40}, "attack_knob", nullptr, ControlKind::of(ControlTag::Knob), {ATTACK_KNOB}, {}},
    {{0, 50, 20, 120}, "attack", nullptr, ControlKind::of(ControlTag::Fader), {ATTACK_FADER}, {}},
    {{50, 0, 40, 40}, "gain", nullptr, ControlKind::of(ControlTag::Knob), {GAIN_KNOB}, {}},
    {{100, 0, 10, 100}, "out", nullptr, ControlKind::of(ControlTag::Meter), {OUT_METER}, {}},
    {{110, 0, 10, 100}, "osc", nullptr, ControlKind::of(ControlTag::Meter), {OSC_METER}, {}},
    {{120, 0, 100, 50}, "scope", nullptr, ControlKind::of(ControlTag::Scope), {SCOPE_VIEW}, {}},
    {{120, 60, 30, 20}, "headroom", nullptr, ControlKind::of(ControlTag::Action), {HEADROOM}, {}},
    {{0, 180, 140, 20}, "preset", nullptr, ControlKind::of(ControlTag::Preset), {PRESET_FIELD}, {}},
};
inline const Layout SMALL_LAYOUT{SMALL_CONTROLS, {}, 240.f, 200.f};

/// The faceplate's bindings: the level action matches engine pair 1 to −6 dB with the gain.
inline std::vector<std::unique_ptr<Binding>> small_bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<ParamKnob>(ATTACK));
    b.push_back(std::make_unique<ParamFader>(ATTACK));
    b.push_back(std::make_unique<ParamKnob>(GAIN));
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<LevelCommand>(1, GAIN, -6.f));
    b.push_back(std::make_unique<PresetButton>());
    return b;
}

/// Records what the editor sends; its telemetry reader reads nothing unless made over a block.
struct RecordingLink final : EngineLink {
    RecordingLink() = default;
    /// A link reading the telemetry block that `words` shares.
    explicit RecordingLink(const WordArray& words)
        : reader(TelemetryReader::over(std::make_shared<WordArray>(words), 0)) {}

    std::vector<EngineEvent> sent;
    TelemetryReader reader;

    void send(const EngineEvent& e) override { sent.push_back(e); }
    void poll_host(const HostValueSink&) override {}
    void load(std::span<const float>) override {}
    TelemetryReader& telemetry() override { return reader; }
};

}  // namespace tapestrel::testing
