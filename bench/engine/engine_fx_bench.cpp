// The engine's worst case with effects: engine_bench's BM_WorstCase (16 voices over all five
// banks, Chorus I, Ring Lo, Effect on, Balance 0.5, Reso 0.7, Env 0.5, Sustain on; 10 s at
// 48 kHz in blocks of 256) with every effect on as in fx_bench's BM_FxChainAllOn (chorus with
// hiss, drift and ripple 0.5; delay 0.375 s, feedback 0.45, ping-pong; reverb at its defaults;
// limit on). Counter rtf: audio seconds per CPU second; goal >= 18 with the AVX2 kernels.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <vector>

#include "bridge/note_event.h"
#include "engine/poly_engine.h"
#include "engine/params/param_index.h"

namespace bramlet {
namespace {

constexpr double RATE = 48000.0;

void BM_WorstCaseWithEffects(benchmark::State& state) {
    const bool avx2 = state.range(0) == 1;
    if (avx2 && !cpu_has_avx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    auto e = PolyEngine::build(RATE, avx2 ? KernelIsa::Avx2 : KernelIsa::Baseline);
    e->set_param(P::WAVE, 3);
    e->set_param(P::SELECT, 1);
    e->set_param(P::EFFECT, 1);
    e->set_param(P::BALANCE, 0.5f);
    e->set_param(P::RESO, 0.7f);
    e->set_param(P::ENV, 0.5f);
    e->set_param(P::SUSTAIN, 1);
    e->set_param(P::CHORUS_ON, 1);
    e->set_param(P::CHORUS_HISS, 0.5f);
    e->set_param(P::CHORUS_DRIFT, 0.5f);
    e->set_param(P::CHORUS_RIPPLE, 0.5f);
    e->set_param(P::DELAY_ON, 1);
    e->set_param(P::DELAY_TIME, 0.375f);
    e->set_param(P::DELAY_FEEDBACK, 0.45f);
    e->set_param(P::DELAY_PING_PONG, 1);
    e->set_param(P::REVERB_ON, 1);
    e->set_param(P::LIMIT, 1);
    e->reset();
    for (uint8_t k = 0; k < 16; ++k) e->note(tapestrel::NoteEvent::note_on(0, uint8_t(40 + k), 0.9f));
    e->note(tapestrel::NoteEvent::note_off(0, 40, 0.f));
    e->note(tapestrel::NoteEvent::note_on(0, 60, 0.9f));
    std::vector<float> l(256), r(256);
    float* ch[2] = {l.data(), r.data()};
    const auto frames = int64_t(10.0 * RATE);
    for (int i = 0; i < 10; ++i) e->process(std::span<float* const>(ch, 2), 256);
    for (auto _ : state)
        for (int64_t done = 0; done < frames; done += 256) e->process(std::span<float* const>(ch, 2), 256);
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * double(frames) / RATE,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorstCaseWithEffects)->Arg(0)->Arg(1)->ArgName("avx2")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bramlet

BENCHMARK_MAIN();
