// The bank render kernels, baseline x86-64 build.
#include <algorithm>

#include "engine/bank_state.h"
#include "engine/dsp/avalanche_noise.h"
#include "engine/dsp/one_pole.h"
#include "engine/dsp/ring_edge_table.h"
#include "engine/dsp/saturation.h"
#include "engine/dsp/step_residual.h"
#include "engine/limits.h"

namespace bramlet {
#define BRAMLET_KERNEL_NS kernels_baseline
// Four lanes make one bank per pass. No wide namespace is defined here, so the kernel body is
// included once, not twice as for AVX2.
#define BRAMLET_KERNEL_LANES 4
#include "engine/render_kernels.inc"
#undef BRAMLET_KERNEL_LANES
#undef BRAMLET_KERNEL_NS
}  // namespace bramlet
