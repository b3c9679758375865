// Cost of the master chain per frame and of its tails.
//   BM_FxChainAllOn / BM_FxChainAllOff: 64-frame chunks of seeded noise at +/-0.3; goal <= 150 /
//   <= 3 ns/frame. BM_FxChainOneEffect: each effect alone.
//   BM_FxTailOverSteady: all on with Reverb Decay 10 s; one second of a chord, then the thread
//   CPU time of seconds 11..21 of the tail against the same ten seconds with the chord held;
//   goal: tail <= 1.2 x steady.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "engine/fx_chain.h"
#include "engine/params/param_index.h"

namespace {

using bramlet::FxChain;
namespace P = bramlet::P;
constexpr double FS = 48000.0;
constexpr uint32_t CHUNK = 64;

void all_on(FxChain& fx) {
    fx.set_param(P::CHORUS_ON, 1);
    fx.set_param(P::CHORUS_HISS, 0.5f);
    fx.set_param(P::CHORUS_DRIFT, 0.5f);
    fx.set_param(P::CHORUS_RIPPLE, 0.5f);
    fx.set_param(P::DELAY_ON, 1);
    fx.set_param(P::DELAY_TIME, 0.375f);
    fx.set_param(P::DELAY_FEEDBACK, 0.45f);
    fx.set_param(P::DELAY_PING_PONG, 1);
    fx.set_param(P::REVERB_ON, 1);
    fx.set_param(P::LIMIT, 1);
    fx.reset();
}

struct Input {
    std::vector<double> l, r, m;
    explicit Input(size_t n, uint32_t seed = 7) : l(n), r(n), m(n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-0.3, 0.3);
        for (size_t i = 0; i < n; ++i) {
            l[i] = u(rng);
            r[i] = u(rng);
            m[i] = 0.5 * (l[i] + r[i]);
        }
    }
};

void run_chunks(benchmark::State& state, FxChain& fx) {
    const Input in(CHUNK * 1024);
    float ol[CHUNK], orr[CHUNK], om[CHUNK];
    size_t at = 0;
    for (auto _ : state) {
        fx.process(&in.l[at], &in.r[at], &in.m[at], CHUNK, 1.0, ol, orr, om);
        benchmark::DoNotOptimize(ol);
        benchmark::DoNotOptimize(orr);
        benchmark::DoNotOptimize(om);
        at = (at + CHUNK) % in.l.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * CHUNK);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * CHUNK,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FxChainAllOn(benchmark::State& state) {
    FxChain fx(FS);
    all_on(fx);
    run_chunks(state, fx);
}
BENCHMARK(BM_FxChainAllOn);

/// One effect at a time (argument: the effect's on switch), to see where the frame goes.
void BM_FxChainOneEffect(benchmark::State& state) {
    FxChain fx(FS);
    all_on(fx);
    for (uint32_t on : {P::CHORUS_ON, P::DELAY_ON, P::REVERB_ON, P::LIMIT})
        if (on != static_cast<uint32_t>(state.range(0))) fx.set_param(on, 0);
    fx.reset();
    run_chunks(state, fx);
}
BENCHMARK(BM_FxChainOneEffect)->ArgName("param")->Arg(P::CHORUS_ON)->Arg(P::DELAY_ON)->Arg(P::REVERB_ON)->Arg(P::LIMIT);

void BM_FxChainAllOff(benchmark::State& state) {
    FxChain fx(FS);
    run_chunks(state, fx);
}
BENCHMARK(BM_FxChainAllOff);

/// CPU time of this thread in seconds (the machine may be shared; wall time would count others).
double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Renders one second of chord, then 20 s of silence (tail) or of the chord held; returns the
/// thread CPU time of the last ten seconds.
double timed_seconds(bool held) {
    FxChain fx(FS);
    all_on(fx);
    fx.set_param(P::REVERB_DECAY, 1.f);  // 10 s
    fx.reset();
    const size_t total = static_cast<size_t>(21 * FS) / CHUNK * CHUNK;
    const size_t timed_from = static_cast<size_t>(11 * FS) / CHUNK * CHUNK;
    // The input is made before timing: a C major triad, as the dry voice mix would carry it.
    std::vector<double> in(total, 0.0);
    const size_t chord_frames = held ? total : static_cast<size_t>(FS);
    for (size_t i = 0; i < chord_frames; ++i) {
        const double t = static_cast<double>(i) / FS;
        for (double hz : {261.63, 329.63, 392.0}) in[i] += 0.1 * std::sin(2 * std::numbers::pi * hz * t);
    }
    float ol[CHUNK], orr[CHUNK], om[CHUNK];
    double start = 0.0;
    for (size_t at = 0; at < total; at += CHUNK) {
        if (at == timed_from) start = thread_cpu_s();
        fx.process(&in[at], &in[at], &in[at], CHUNK, 1.0, ol, orr, om);
        benchmark::DoNotOptimize(ol);
    }
    return thread_cpu_s() - start;
}

/// Alternates tail and steady renders (the machine's load drifts) and reports the medians of
/// five pairs and their ratio (goal: ratio <= 1.2).
void BM_FxTailOverSteady(benchmark::State& state) {
    std::vector<double> tail, steady;
    for (auto _ : state) {
        tail.push_back(timed_seconds(false));
        steady.push_back(timed_seconds(true));
        state.SetIterationTime(tail.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["tail_ms"] = 1e3 * median(tail);
    state.counters["steady_ms"] = 1e3 * median(steady);
    state.counters["ratio"] = median(tail) / median(steady);
}
BENCHMARK(BM_FxTailOverSteady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
