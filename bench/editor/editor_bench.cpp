// The product's editor at zoom 2 as a window drives it, with its render into a whole frame:
// one step of a drag on the Attack fader (input, model, bridge, damage, repaint of the fader),
// and one tick while the audio side keeps the meters and the scope moving.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "bridge/engine.h"
#include "bridge/engine_link.h"
#include "product/faceplate/controls.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "product/params.h"
#include "ui/input.h"
#include "ui/raster.h"
#include "ui/widget.h"

namespace {

using namespace tapestrel;

constexpr float ZOOM = 2.f;
constexpr ControlId ATTACK_FADER{7};
constexpr float SAMPLE_RATE_HZ = 48000.f;
/// The audio of one editor timer period.
constexpr uint32_t BLOCK_FRAMES = 768;  // 16 ms at 48 kHz

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : bramlet::PARAMS) v.push_back(p.default_value);
    return v;
}

/// The product's editor over a fresh bridge, at zoom 2, with its frame fully painted once.
struct Bench {
    std::vector<float> initial = defaults();
    BridgeEnds ends = bridge(initial, bramlet::PARAM_COUNT, 1024);
    std::unique_ptr<Editor> editor = bramlet::editor(std::make_unique<EditorEnd>(std::move(ends.editor)));
    Surface frame;

    Bench() {
        editor->set_scale(ZOOM);
        const auto [w, h] = editor->frame_size();
        auto s = Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!s) std::abort();
        frame = std::move(*s);
        editor->tick(0.0);
        editor->render(frame);
    }
    /// Takes whatever the editor sent, as the audio side would.
    size_t drain() {
        size_t n = 0;
        while (ends.audio.take()) ++n;
        return n;
    }
};

/// Where the Attack fader's cap is now, in logical units.
Point attack_cap_centre(const Editor& editor) {
    const Control& c = bramlet::LAYOUT.controls[ATTACK_FADER.value];
    auto state = editor.state().try_borrow();
    if (!state) std::abort();
    const float value = bramlet::PARAMS[bramlet::P::ATTACK].normalize((*state)->model().value(bramlet::P::ATTACK));
    const Rect cap = FaderGeometry::of(c.rect).cap_rect(value);
    return {cap.x + cap.w / 2.f, cap.y + cap.h / 2.f};
}

/// A press on the Attack fader's cap and a first move past the drag threshold; then each
/// iteration moves the pointer 4 units up or down (alternately, so the value stays inside its
/// range), hands the events to the audio side and renders the damage into the frame.
void drag_step(benchmark::State& st) {
    Bench b;
    const Point cap = attack_cap_centre(*b.editor);
    double t = 100.0;
    b.editor->handle({raw::PointerMove{{}, cap}, t});
    b.editor->handle({raw::PointerDown{{}, cap, PointerButton::primary()}, t += 8});
    b.editor->handle({raw::PointerMove{{}, {cap.x, cap.y + 4.f}}, t += 8});
    b.editor->render(b.frame);
    b.drain();

    bool up = true;
    size_t sent = 0, painted = 0;
    for (auto _ : st) {
        const float y = up ? cap.y : cap.y + 4.f;
        up = !up;
        b.editor->handle({raw::PointerMove{{}, {cap.x, y}}, t += 8});
        painted += b.editor->render(b.frame).size();
        sent += b.drain();
        benchmark::DoNotOptimize(b.frame.data());
    }
    const auto n = static_cast<double>(st.iterations());
    st.counters["events_sent"] = static_cast<double>(sent) / n;
    st.counters["rects_painted"] = static_cast<double>(painted) / n;
}
BENCHMARK(drag_step)->Unit(benchmark::kMicrosecond);

/// What the telemetry tap asks of the engine: the meter pairs of the dry mix (shown by the
/// effects-input meter) and of the effects' output follow the block's peak; no values, frames or
/// scope of its own.
class MeteredEngine final : public Engine {
public:
    void note(const NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t, float) noexcept override {}
    void reset() noexcept override {}
    void meters(MeterSink& sink) noexcept override {
        sink.meter(bramlet::FX_IN_METER_SOURCE, peak, peak);
        sink.meter(bramlet::HEADROOM_METER_SOURCE, peak, peak);
    }
    void set_tempo(double) noexcept override {}

    float peak = 0.f;
};

/// The audio side: a 440 Hz tone with a third harmonic, stereo, block after block, with an
/// amplitude that changes from tick to tick so that the bars and the scope's window move.
class ToneSource {
public:
    ToneSource() : left_(BLOCK_FRAMES), right_(BLOCK_FRAMES) {}

    void write_block(TelemetryTap& tap, float amplitude) {
        const double step = 2.0 * std::numbers::pi * 440.0 / SAMPLE_RATE_HZ;
        float peak = 0.f;
        for (uint32_t i = 0; i < BLOCK_FRAMES; ++i) {
            const double x = phase_ + step * i;
            const auto s = static_cast<float>(amplitude * (0.85 * std::sin(x) + 0.15 * std::sin(3.0 * x)));
            left_[i] = s;
            right_[i] = 0.9f * s;
            peak = std::max(peak, std::fabs(s));
        }
        phase_ = std::fmod(phase_ + step * BLOCK_FRAMES, 2.0 * std::numbers::pi);
        engine_.peak = peak;
        const std::array<const float*, 2> channels{left_.data(), right_.data()};
        tap.write_block(channels, BLOCK_FRAMES, engine_);
    }

private:
    std::vector<float> left_, right_;
    double phase_ = 0.0;
    MeteredEngine engine_;
};

/// Each iteration is one editor tick and its render. Between ticks the audio side writes four
/// 16 ms blocks (untimed), so more than the product scope's 50 ms refresh has passed and every
/// tick captures a new scope window; the amplitude alternates between ticks, so every tick moves
/// the bars of the output and effects-input meters too.
void live_tick(benchmark::State& st) {
    Bench b;
    ToneSource tone;
    TelemetryTap& tap = b.ends.audio.telemetry();
    double now = 0.0;
    bool loud = false;
    size_t painted = 0;
    // Two ticks to get the meters and the scope going.
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 4; ++k) tone.write_block(tap, 0.7f);
        b.editor->tick(now += 64.0);
        b.editor->render(b.frame);
    }
    for (auto _ : st) {
        st.PauseTiming();
        loud = !loud;
        for (int k = 0; k < 4; ++k) tone.write_block(tap, loud ? 0.9f : 0.5f);
        st.ResumeTiming();
        b.editor->tick(now += 64.0);
        painted += b.editor->render(b.frame).size();
        benchmark::DoNotOptimize(b.frame.data());
    }
    st.counters["rects_painted"] = static_cast<double>(painted) / static_cast<double>(st.iterations());
}
BENCHMARK(live_tick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
