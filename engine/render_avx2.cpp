// The bank render kernels, AVX2+FMA build (compiled with -mavx2 -mfma).
#include <algorithm>
#include <immintrin.h>

#include "engine/bank_state.h"
#include "engine/dsp/avalanche_noise.h"
#include "engine/dsp/one_pole.h"
#include "engine/dsp/ring_edge_table.h"
#include "engine/dsp/saturation.h"
#include "engine/dsp/step_residual.h"
#include "engine/limits.h"

namespace bramlet {
// Two banks per pass (eight lanes, one per half of a 256-bit register) and one bank per pass
// (four lanes), whose oscillators use the eight-lane helpers for both samples of a frame; and
// three banks per pass, one of each.
#define BRAMLET_KERNEL_NS kernels_avx2_pairs
#define BRAMLET_KERNEL_LANES 8
#include "engine/render_kernels.inc"
#undef BRAMLET_KERNEL_LANES
#undef BRAMLET_KERNEL_NS
#define BRAMLET_KERNEL_NS kernels_avx2
#define BRAMLET_KERNEL_LANES 4
#define BRAMLET_KERNEL_WIDE_NS kernels_avx2_pairs
#include "engine/render_kernels.inc"
#undef BRAMLET_KERNEL_WIDE_NS
#undef BRAMLET_KERNEL_LANES
#undef BRAMLET_KERNEL_NS

// Three banks in one pass: a pair (eight lanes) and a single bank (four), run by run. Each
// pass's oscillators and FIRs in turn, then the two passes' sample steps in one loop, then
// each pass's decimator. A bank's filters are one chain from sample to sample, which bounds
// the step loop of either pass alone; side by side, one pass's chain runs while the other's
// waits.
namespace kernels_avx2_triples {
namespace {

namespace two = kernels_avx2_pairs;
namespace one = kernels_avx2;

template <uint32_t WAVE, uint32_t COL>
void render(BankState& a, BankState& b, BankState& c, const ostrel_dsp::DecimatorTaps& taps, float* out_a,
            float* out_b, float* out_c, uint32_t frames) noexcept {
    BankState* const pair[2] = {&a, &b};
    BankState* const single[1] = {&c};
    float* const pair_outs[2] = {out_a, out_b};
    float* const single_outs[1] = {out_c};
    two::LaneState s2;
    one::LaneState s1;
    two::load_lanes(s2, pair);
    one::load_lanes(s1, single);
    const ostrel_dsp::RingEdgeTable& ring_edge = ostrel_dsp::ring_edge_table();
    for (uint32_t start = 0; start < frames; start += ostrel_dsp::BAND_RUN_FRAMES) {
        const uint32_t n = std::min(ostrel_dsp::BAND_RUN_FRAMES, frames - start);
        two::oscillate<WAVE, COL>(s2, pair, ring_edge, n);
        one::oscillate<WAVE, COL>(s1, single, ring_edge, n);
        two::RunBands r2;
        one::RunBands r1;
        two::band_limit<COL>(pair, r2, n);
        one::band_limit<COL>(single, r1, n);
        for (uint32_t at = 0; at < 2 * n; ++at) {
            two::mix_step<COL>(s2, pair, r2, at);
            one::mix_step<COL>(s1, single, r1, at);
        }
        two::end_run<COL>(pair, taps, pair_outs, start, n);
        one::end_run<COL>(single, taps, single_outs, start, n);
    }
    two::store_lanes(s2, pair);
    one::store_lanes(s1, single);
}

}  // namespace

extern const TripleRenderTable TRIPLE_TABLE;
const TripleRenderTable TRIPLE_TABLE = {
    &render<0, 0>, &render<0, 1>, &render<0, 2>, &render<0, 3>, &render<1, 0>, &render<1, 1>,
    &render<1, 2>, &render<1, 3>, &render<2, 0>, &render<2, 1>, &render<2, 2>, &render<2, 3>,
    &render<3, 0>, &render<3, 1>, &render<3, 2>, &render<3, 3>,
};
static_assert(two::DUET == 0 && two::RING == 1 && two::PITCHED == 2 && two::WHITE == 3);

}  // namespace kernels_avx2_triples
}  // namespace bramlet
