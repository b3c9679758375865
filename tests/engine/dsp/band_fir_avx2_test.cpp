// The band-limiting runs of the AVX2+FMA build (compiled as the render kernels' AVX2 unit is),
// skipped on a CPU without it.
#define BAND_RUN_SUITE(name) Avx2BandRun_##name
#define BAND_RUN_SKIP_UNLESS_SUPPORTED()                                                            \
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2+FMA"
#include "band_run_cases.inc"
