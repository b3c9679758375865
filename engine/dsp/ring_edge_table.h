// The ring carrier's soft edge, band-limited.
//
// The carrier is tanh(8 s) of VCO 2's naive saw s (s = 2p - 1 over a cycle p in [0, 1)), with
// the saw's corrected edge at the wrap. Split as the corrected saw plus the part the saw does
// not account for, q(p) = tanh(8 (2p - 1)) - (2p - 1), only q has to be band-limited here: it
// is continuous through the wrap, but its edge mid-cycle is too steep to sample at high
// carrier pitches (at 8 kHz it rises within one bank sample).
//
// q is odd about p = 0.5, so q(p) = sum over k of b_k sin(2 pi k (p - 0.5)). Its harmonics
// fall fast: above the 16th they are below -93 dB, and the largest of those, at about -100
// dB, come from the rational tanh's knee. The table holds q summed up to K harmonics for
// K = 1, 2, 4, ..., 64, one row each; a carrier reads the row with the largest K whose top
// harmonic stays at or below 0.75 fs2. Whatever lies between the host Nyquist frequency
// (0.25 fs2) and there, and the images it folds to at fs2, are then in the stop band of the
// band-limiting FIR; every harmonic up to 0.375 fs2 is present, so the carrier below 16 kHz
// is q's own. The top row serves every lower pitch: the harmonics it leaves out are more than
// 100 dB down.
//
// Measured with bramlet_quality (strongest alias relative to the strongest component): Ring Hi
// at key 96 went from -56 dB (48 kHz) and -52 dB (44.1 kHz) with q sampled directly to -99 and
// -102 dB; Ring Lo from -76 and -75 dB to -96 and -95 dB (with the 10-point step residual).
#pragma once

#include <bit>
#include <cstdint>

#include "engine/dsp/simd.h"

namespace ostrel_dsp {

struct RingEdgeTable {
    static constexpr uint32_t SIZE_BITS = 12;
    static constexpr uint32_t SIZE = 1u << SIZE_BITS;  // points per cycle
    static constexpr uint32_t LEVELS = 7;              // K = 1 << level
    // One row per level, SIZE points of the cycle and the first repeated at the end.
    float row[LEVELS][SIZE + 1];
};

/// The table, built on first use (call it once on the main thread before rendering).
const RingEdgeTable& ring_edge_table() noexcept;

inline namespace OSTREL_DSP_ISA {

/// q at `phase` (2^32 = one cycle) for carriers advancing `incf` phase units per sample,
/// linearly interpolated between the table's points.
template <typename U, typename F = typename simd::Lanes<sizeof(U) / sizeof(uint32_t)>::F>
inline F ring_edge(const RingEdgeTable& table, U phase, F incf) noexcept {
    using I = typename simd::Lanes<sizeof(U) / sizeof(uint32_t)>::I;
    constexpr uint32_t FRAC_BITS = 32 - RingEdgeTable::SIZE_BITS;
    // level = floor(log2(0.75 / (incf 2^-32))), from the exponent of the quotient, 0..6. A
    // zero increment gives +inf and the top row.
    const F ratio = (0.75f * 4294967296.f) / incf;
    I level = (std::bit_cast<I>(ratio) >> 23) - 127;
    level = level < 0 ? I{} : level;
    level = level > int32_t(RingEdgeTable::LEVELS - 1) ? I{} + int32_t(RingEdgeTable::LEVELS - 1) : level;
    const U index = phase >> FRAC_BITS;
    const F frac = __builtin_convertvector(std::bit_cast<I>(phase & ((1u << FRAC_BITS) - 1)), F) *
                   (1.f / float(1u << FRAC_BITS));
    // The point's place in the rows taken as one array (they are contiguous).
    static_assert(sizeof(RingEdgeTable::row) == RingEdgeTable::LEVELS * (RingEdgeTable::SIZE + 1) * sizeof(float));
    const U point = std::bit_cast<U>(level) * (RingEdgeTable::SIZE + 1) + index;
    F a, b;
    simd::load_neighbours(&table.row[0][0], point, a, b);
    return a + frac * (b - a);
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp
