// Faceplate rendering: the whole frame (a zoom change, the first frame) and the incremental
// repaint of one fader, as the editor does while the user drags it.
#include <benchmark/benchmark.h>

#include "product/faceplate/faceplate.h"
#include "product/faceplate/preview.h"
#include "ui/compositor.h"

namespace {

// Times the compositor's render at a scale given in percent, so Arg(200) runs at 2.0. Each
// benchmark builds this fixture outside its timed loop: the scale is set first because the target
// takes its size from the resulting frame, and one render is done up front so that later passes
// repaint an existing frame. A loop pass then edits a state if needed, marks damage and renders
// into the same target.
struct Scene {
    explicit Scene(float scale) : comp(bramlet::LAYOUT), values(bramlet::default_values()) {
        comp.set_scale(scale);
        const auto [w, h] = comp.frame_size();
        target = std::move(*tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h)));
        states = bramlet::preview_states(values, 0);
        comp.render(target, states, background);  // decodes the artwork once
    }
    tapestrel::Compositor comp;
    tapestrel::EmbeddedRaster background{bramlet::FACEPLATE};
    tapestrel::Surface target;
    std::array<float, bramlet::PARAM_COUNT> values;
    std::vector<tapestrel::WidgetState> states;
};

void whole_faceplate(benchmark::State& st) {
    Scene s(static_cast<float>(st.range(0)) / 100.f);
    for (auto _ : st) {
        s.comp.damage_all();
        benchmark::DoNotOptimize(s.comp.render(s.target, s.states, s.background).size());
    }
}
BENCHMARK(whole_faceplate)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void one_fader(benchmark::State& st) {
    Scene s(static_cast<float>(st.range(0)) / 100.f);
    const tapestrel::ControlId attack{7};
    float v = 0.f;
    for (auto _ : st) {
        // Steps up by 0.05 and falls back to 0 once past 0.9, so each pass renders a value
        // different from the last.
        v = v > 0.9f ? 0.f : v + 0.05f;
        // The control id doubles as the index into the states, so the edited state and the damaged
        // control stay the same one.
        s.states[attack.value].value = v;
        s.comp.damage_control(attack);
        benchmark::DoNotOptimize(s.comp.render(s.target, s.states, s.background).size());
    }
}
BENCHMARK(one_fader)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void one_knob(benchmark::State& st) {
    Scene s(static_cast<float>(st.range(0)) / 100.f);
    const tapestrel::ControlId reso{24};
    float v = 0.f;
    for (auto _ : st) {
        v = v > 0.9f ? 0.f : v + 0.05f;
        s.states[reso.value].value = v;
        s.comp.damage_control(reso);
        benchmark::DoNotOptimize(s.comp.render(s.target, s.states, s.background).size());
    }
}
BENCHMARK(one_knob)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
