// The audio-rate state of one path bank: four voice lanes, one per vector lane. Plain data
// shared by the control side (PathBank::control writes targets and ramp steps) and the render
// kernels (which advance everything sample by sample). The layout is the same for every
// instruction-set build of the kernels.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dsp/band_fir.h"
#include "engine/dsp/diode_ring.h"
#include "engine/dsp/simd.h"

namespace bramlet {

using ostrel_dsp::simd::F32x4;
using ostrel_dsp::simd::I32x4;
using ostrel_dsp::simd::U32x4;

struct alignas(32) BankState {
    // VCO 1 and VCO 2: phase accumulators (2^32 = one cycle), increments with their per-sample
    // step, and float copies of the increment used for the corrections.
    U32x4 phase1{}, inc1{};
    I32x4 step1{};
    F32x4 incf1{}, stepf1{};
    U32x4 phase2{}, inc2{};
    I32x4 step2{};
    F32x4 incf2{}, stepf2{};
    // Chorus LFO (pulse-width modulation of the Chorus waves): same increment in every lane.
    U32x4 chorus_phase{}, chorus_inc{};
    F32x4 chorus_depth{};
    // Ramps: crossfade to the effect source, amplifier, filter integrator gains.
    F32x4 effect{}, effect_step{};
    F32x4 vca{}, vca_step{};
    F32x4 hp_g{}, hp_g_step{}, lp_g{}, lp_g_step{};
    F32x4 hp_k{}, lp_k{};
    ostrel_dsp::DiodeRingState hp{}, lp{};
    // Lanes whose VCO 2 / ring-carrier stream needs band-limiting (all ones) or not (0).
    I32x4 vco2_mask{}, ring_mask{};
    // Noise: one xorshift64 per lane and the two shelf states.
    uint64_t noise[4] = {};
    F32x4 white_shelf{}, pitched_shelf{};
    float white_g = 0.f;
    float pitched_g = 0.f;
    float noise_scale = 1.f;
    // Band-limiting histories of the three oscillator streams and the decimator.
    ostrel_dsp::BandHistory fir_vco1, fir_vco2, fir_ring;
    ostrel_dsp::BandHistory decimator;
};

/// Render one run of host samples of a bank: `out` receives frames x 4 floats (lane-major per
/// frame). One function per (wave row, select column) pair.
using RenderFn = void (*)(BankState& s, const ostrel_dsp::DecimatorTaps& taps, float* out, uint32_t frames) noexcept;

inline constexpr uint32_t WAVE_ROWS = 4;      // Triangle, Square, Sawtooth, Chorus (I and II)
inline constexpr uint32_t SELECT_COLUMNS = 4;  // Duet, Ring (Lo, Hi, Fix), Pitched Noise, White Noise
inline constexpr uint32_t RENDER_VARIANTS = WAVE_ROWS * SELECT_COLUMNS;

using RenderTable = std::array<RenderFn, RENDER_VARIANTS>;

/// Render one run of host samples of two banks in one pass, bank `a` in the low four lanes of
/// every vector and bank `b` in the high four: the same as rendering each with its RenderFn of
/// the same variant. Only in builds with 8-lane registers (AVX2).
using PairRenderFn = void (*)(BankState& a, BankState& b, const ostrel_dsp::DecimatorTaps& taps, float* out_a,
                              float* out_b, uint32_t frames) noexcept;
using PairRenderTable = std::array<PairRenderFn, RENDER_VARIANTS>;

/// Render one run of host samples of three banks in one pass: `a` and `b` as a PairRenderFn
/// renders them and `c` as a RenderFn does, with the sample steps of the two interleaved; the
/// same as rendering the pair and then the third bank. Only in builds with 8-lane registers.
using TripleRenderFn = void (*)(BankState& a, BankState& b, BankState& c, const ostrel_dsp::DecimatorTaps& taps,
                                float* out_a, float* out_b, float* out_c, uint32_t frames) noexcept;
using TripleRenderTable = std::array<TripleRenderFn, RENDER_VARIANTS>;

/// Which build of the render kernels a bank uses.
enum class KernelIsa : uint8_t { Baseline = 0, Avx2 = 1 };

namespace kernels_baseline {
extern const RenderTable TABLE;
}
namespace kernels_avx2 {
extern const RenderTable TABLE;
}
namespace kernels_avx2_pairs {
extern const PairRenderTable PAIR_TABLE;
}
namespace kernels_avx2_triples {
extern const TripleRenderTable TRIPLE_TABLE;
}

/// Whether this CPU runs the AVX2+FMA build.
bool cpu_has_avx2() noexcept;
/// The fastest build this CPU runs (decided once).
KernelIsa best_kernel_isa() noexcept;
const RenderTable& render_table(KernelIsa isa) noexcept;
/// The two-bank kernels of a build, or null where the build renders one bank per pass.
const PairRenderTable* pair_render_table(KernelIsa isa) noexcept;
/// The three-bank kernels of a build, or null where it has none.
const TripleRenderTable* triple_render_table(KernelIsa isa) noexcept;

}  // namespace bramlet
