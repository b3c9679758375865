// Costs of the bridge operations on the audio thread's path.
#include <benchmark/benchmark.h>

#include <vector>

#include "bridge/engine_link.h"

namespace {

using namespace tapestrel;

struct SilentEngine final : Engine {
    void note(const NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t, float) noexcept override {}
    void reset() noexcept override {}
    void meters(MeterSink& s) noexcept override { s.meter(0, 0.1f, 0.2f); }
    void set_tempo(double) noexcept override {}
};

// One editor event sent and taken (main thread producer and consumer on one core here).
void send_and_take(benchmark::State& state) {
    std::vector<float> init(117, 0.f);
    auto ends = bridge(init, 117, 1024);
    uint32_t k = 0;
    for (auto _ : state) {
        ends.editor.send(EngineEvent::param_changed(ParamIndex{k++ % 117}, 1.f));
        auto e = ends.audio.take();
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(send_and_take);

// One host value published and collected by a poll.
void publish_and_poll(benchmark::State& state) {
    std::vector<float> init(117, 0.f);
    auto ends = bridge(init, 117, 1024);
    float sum = 0.f;
    uint32_t k = 0;
    for (auto _ : state) {
        ends.audio.publish_host(k++ % 117, 1.f);
        ends.editor.poll_host([&](uint32_t, float v) { sum += v; });
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(publish_and_poll);

// Telemetry of one stereo block of the given length.
void write_block(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    std::vector<float> init(117, 0.f);
    auto ends = bridge(init, 117, 1024);
    std::vector<float> l(frames, 0.3f), r(frames, -0.2f);
    const float* chans[2] = {l.data(), r.data()};
    SilentEngine engine;
    for (auto _ : state) ends.audio.telemetry().write_block(chans, frames, engine);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(write_block)->Arg(64)->Arg(256)->Arg(2048);

}  // namespace
BENCHMARK_MAIN();
