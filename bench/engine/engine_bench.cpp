// Engine benchmarks.
//   Path banks: one PathBank, 4096 host samples at 48 kHz, each render variant, both kernel
//       builds: ns per host sample (counter ns_per_sample); and two or three banks rendered
//       together (the AVX2 build's eight-lane pass), each variant.
//   Worst case: 16 voices over all five banks (Chorus I, Ring Lo, Effect on, Balance 0.5,
//       Reso 0.7, Env 0.5, Sustain on), 10 s at 48 kHz in blocks of 256: real-time factor.
//   Idle and held notes: the idle engine (share of one core), 16 versus 8 versus 4 held notes
//       (4 notes fill one bank, 8 one pair of banks), blocks of 16 versus 1024.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "bridge/note_event.h"
#include "engine/poly_engine.h"
#include "engine/params/param_index.h"

namespace bramlet {
namespace {

constexpr double RATE = 48000.0;

KernelIsa isa_arg(int64_t v) { return v == 1 && cpu_has_avx2() ? KernelIsa::Avx2 : KernelIsa::Baseline; }

// ---- Path banks -------------------------------------------------------------------------------

/// The panel of one render variant, Effect on at Balance 0.5: VCO 1 plus the effect stream, two
/// FIR streams where the path has one.
VoicePanel variant_panel(uint32_t variant) {
    VoicePanel panel;
    panel.wave = variant / 4 == 3 ? Wave::ChorusI : Wave(variant / 4);
    panel.select = std::array{Select::Duet, Select::RingLo, Select::PitchedNoise, Select::WhiteNoise}[variant % 4];
    panel.effect = true;
    panel.balance = 0.5;
    panel.reso = 0.7;
    panel.low_pass = 7.0;
    return panel;
}

/// A bank of the benchmark's variant playing four pitches from `pitch_oct` up; two identical
/// control calls leave every ramp still, so renders run at constant settings. Null (and the
/// benchmark skipped) when the build asked for is not available here.
std::unique_ptr<PathBank> settled_bank(benchmark::State& state, uint32_t first_seed, double pitch_oct) {
    if (state.range(1) == 1 && !cpu_has_avx2()) {
        state.SkipWithError("no AVX2");
        return nullptr;
    }
    using ostrel_dsp::AvalancheNoise;
    auto bank = std::make_unique<PathBank>(
        std::array{AvalancheNoise(first_seed), AvalancheNoise(first_seed + 1), AvalancheNoise(first_seed + 2),
                   AvalancheNoise(first_seed + 3)},
        RATE, isa_arg(state.range(1)));
    const VoicePanel panel = variant_panel(static_cast<uint32_t>(state.range(0)));
    for (int i = 0; i < 2; ++i)
        for (uint32_t lane = 0; lane < 4; ++lane)
            bank->control(lane, panel, pitch_oct + 0.25 * lane, 0.0, 0.0, 0.5, 0.8);
    return bank;
}

void BM_PathBank(benchmark::State& state) {
    const auto bank = settled_bank(state, 1, 1.0);
    if (!bank) return;
    std::vector<float> out(4 * 4096);
    for (auto _ : state) {
        bank->render(out.data(), 4096);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * 4096 * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathBank)->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1}})->ArgNames({"variant", "avx2"});

/// Two or three banks rendered together (one pass of eight lanes, or a pair beside a single
/// bank, where the kernels have them): ns per host sample of all of them, comparable with
/// twice or three times BM_PathBank's figure.
void BM_PathBanksTogether(benchmark::State& state) {
    const auto a = settled_bank(state, 1, 1.0);
    const auto b = a ? settled_bank(state, 5, 2.0) : nullptr;
    const auto c = b ? settled_bank(state, 9, 1.5) : nullptr;
    if (!c) return;
    const bool three = state.range(2) == 3;
    std::vector<float> out_a(4 * 4096), out_b(4 * 4096), out_c(4 * 4096);
    for (auto _ : state) {
        if (three) PathBank::render_triple(*a, out_a.data(), *b, out_b.data(), *c, out_c.data(), 4096);
        else PathBank::render_pair(*a, out_a.data(), *b, out_b.data(), 4096);
        benchmark::DoNotOptimize(out_a.data());
        benchmark::DoNotOptimize(out_b.data());
        benchmark::DoNotOptimize(out_c.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * 4096 * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathBanksTogether)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1}, {2, 3}})
    ->ArgNames({"variant", "avx2", "banks"});

// ---- Engine helpers ---------------------------------------------------------------------------

/// A built engine stands at the parameter defaults.
std::unique_ptr<PolyEngine> at_defaults(KernelIsa isa) { return PolyEngine::build(RATE, isa); }

void on(PolyEngine& e, uint8_t k) { e.note(tapestrel::NoteEvent::note_on(0, k, 0.9f)); }

/// Renders `seconds` of audio in blocks of `block`; returns the frames rendered.
int64_t render_seconds(PolyEngine& e, double seconds, uint32_t block, std::vector<float>& l, std::vector<float>& r) {
    const auto frames = int64_t(seconds * RATE);
    float* ch[2] = {l.data(), r.data()};
    for (int64_t done = 0; done < frames; done += block) e.process(std::span<float* const>(ch, 2), block);
    return frames;
}

void report_rtf(benchmark::State& state, int64_t frames_per_iteration) {
    // Counter = audio seconds per CPU second.
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * double(frames_per_iteration) / RATE,
                                               benchmark::Counter::kIsRate);
}

// ---- Worst case -------------------------------------------------------------------------------

void BM_WorstCase(benchmark::State& state) {
    if (state.range(0) == 1 && !cpu_has_avx2()) {
        state.SkipWithError("no AVX2");
        return;
    }
    auto e = at_defaults(isa_arg(state.range(0)));
    e->set_param(P::WAVE, 3);    // Chorus I
    e->set_param(P::SELECT, 1);  // Ring Lo
    e->set_param(P::EFFECT, 1);
    e->set_param(P::BALANCE, 0.5f);
    e->set_param(P::RESO, 0.7f);
    e->set_param(P::ENV, 0.5f);
    e->set_param(P::SUSTAIN, 1);
    // 16 notes take voices 0..15 and sound; then releasing the first and playing a 17th cuts
    // voice 0 and starts voice 16, so once the cut voice has faded the 16 sounding voices cover
    // all five banks (3 + 4 + 4 + 4 + 1). A voice cut before it sounded would be taken again
    // at once, leaving four full banks.
    std::vector<float> l(256), r(256);
    for (uint8_t k = 0; k < 16; ++k) on(*e, uint8_t(40 + k));
    render_seconds(*e, 0.05, 256, l, r);
    e->note(tapestrel::NoteEvent::note_off(0, 40, 0.f));
    on(*e, 60);
    render_seconds(*e, 0.05, 256, l, r);
    int64_t frames = 0;
    for (auto _ : state) frames = render_seconds(*e, 10.0, 256, l, r);
    report_rtf(state, frames);
}
BENCHMARK(BM_WorstCase)->Arg(0)->Arg(1)->ArgName("avx2")->Iterations(2)->Unit(benchmark::kMillisecond);

// ---- Idle, held notes and block size ----------------------------------------------------------

void BM_Idle(benchmark::State& state) {
    auto e = at_defaults(best_kernel_isa());
    std::vector<float> l(256), r(256);
    int64_t frames = 0;
    for (auto _ : state) frames = render_seconds(*e, 10.0, 256, l, r);
    // Share of one core: CPU seconds per audio second, in percent.
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) * double(frames) / RATE / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Idle)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_HeldNotes(benchmark::State& state) {
    auto e = at_defaults(best_kernel_isa());
    for (int64_t i = 0; i < state.range(0); ++i) on(*e, uint8_t(40 + i));
    std::vector<float> l(256), r(256);
    render_seconds(*e, 0.05, 256, l, r);
    int64_t frames = 0;
    for (auto _ : state) frames = render_seconds(*e, 1.0, 256, l, r);
    report_rtf(state, frames);
}
BENCHMARK(BM_HeldNotes)->Arg(4)->Arg(8)->Arg(16)->ArgName("notes")->Unit(benchmark::kMillisecond);

void BM_BlockSize(benchmark::State& state) {
    auto e = at_defaults(best_kernel_isa());
    for (uint8_t i = 0; i < 8; ++i) on(*e, uint8_t(48 + 3 * i));
    const auto block = uint32_t(state.range(0));
    std::vector<float> l(block), r(block);
    render_seconds(*e, 0.05, block, l, r);
    int64_t frames = 0;
    for (auto _ : state) frames = render_seconds(*e, 1.0, block, l, r);
    report_rtf(state, frames);
}
BENCHMARK(BM_BlockSize)->Arg(16)->Arg(1024)->ArgName("block")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bramlet

BENCHMARK_MAIN();
