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
// (four lanes), whose oscillators use the eight-lane helpers for both samples of a frame.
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
}  // namespace bramlet
