/*
 * Seeds generators from a process-wide atomic count and aborts on a zero seed, a state xorshift
 * never leaves.
 */
#include "engine/dsp/avalanche_noise.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ostrel_dsp {

namespace {
std::atomic<uint64_t> g_generators_created{0};
}

AvalancheNoise AvalancheNoise::next() noexcept {
    // Relaxed order suffices, since only the count's uniqueness matters.
    const uint64_t k = g_generators_created.fetch_add(1, std::memory_order_relaxed);
    return AvalancheNoise((k + 1) * 0x9e3779b97f4a7c15ULL);
}

AvalancheNoise::AvalancheNoise(uint64_t seed) noexcept : seed_(seed) {
    if (seed == 0) {
        std::fputs("xorshift needs a non-zero seed\n", stderr);
        std::abort();
    }
}

}  // namespace ostrel_dsp
