// The band-limiting FIR at the doubled rate and the 2:1 decimator built on the same taps.
//
// Four lanes per sample, filtered a run at a time. A history holds the run's new samples
// newest first, followed by the 84 inputs before them, so every output's dot product reads
// straight through memory: sample s of a run (0 the oldest) sits at h[BLOCK - 1 - s], and after
// the run the newest 84 samples move behind the block for the next one. Reading two consecutive
// 4-lane samples as one 8-float vector computes two neighbouring outputs per multiply-add, which
// an AVX build does in one instruction; with AVX, several such pairs are summed together, so
// each sample loaded and each tap broadcast serves several outputs.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/dsp/band_fir_taps.h"
#include "engine/dsp/simd.h"

namespace ostrel_dsp {

/// Host samples filtered in one run at most.
inline constexpr uint32_t BAND_RUN_FRAMES = 32;

/// The inputs of one band-limited stream (or of the decimator), four lanes: room for a run of
/// bank samples and the 84 before it.
struct BandHistory {
    static constexpr uint32_t BLOCK = 2 * BAND_RUN_FRAMES;
    static constexpr uint32_t HISTORY = BAND_FIR_TAP_COUNT - 1;
    alignas(32) simd::F32x4 h[BLOCK + HISTORY] = {};

    /// Sample s of the current run, 0 the oldest (at most BLOCK).
    simd::F32x4& at(uint32_t s) noexcept { return h[BLOCK - 1 - s]; }
    /// Ends a run of `samples`: its newest 84 inputs become the history of the next.
    void advance(uint32_t samples) noexcept {
        std::memmove(h + BLOCK, h + BLOCK - samples, HISTORY * sizeof(simd::F32x4));
    }
    /// Zeroes one lane.
    void clear_lane(uint32_t lane) noexcept {
        for (auto& v : h) v[lane] = 0.f;
    }
};

/// Outputs of a run, indexed like the history: sample s at o[BandHistory::BLOCK - 1 - s].
struct BandRun {
    alignas(32) simd::F32x4 o[BandHistory::BLOCK];
};

/// Taps paired for the decimator: entry j holds tap 2j in the low half and tap 2j+1 in the
/// high half (0 past the last tap).
struct DecimatorTaps {
    static constexpr uint32_t PAIRS = (BAND_FIR_TAP_COUNT + 1) / 2;
    alignas(32) simd::F32x8 t[PAIRS] = {};
};

// With AVX the filters are inlined into the render kernels, which measured faster; the
// baseline build measured no better for it and leaves the choice to the compiler.
#if defined(__AVX__)
#define BAND_FIR_KERNEL [[gnu::always_inline]]
#else
#define BAND_FIR_KERNEL
#endif

inline namespace OSTREL_DSP_ISA {

inline DecimatorTaps make_decimator_taps() noexcept {
    DecimatorTaps d;
    for (uint32_t j = 0; j < DecimatorTaps::PAIRS; ++j) {
        const float a = BAND_FIR_TAPS[2 * j];
        const float b = 2 * j + 1 < BAND_FIR_TAP_COUNT ? BAND_FIR_TAPS[2 * j + 1] : 0.f;
        d.t[j] = simd::F32x8{a, a, a, a, b, b, b, b};
    }
    return d;
}

namespace band_detail {

#if defined(__AVX__)
/// G neighbouring output pairs, the newest at p: out[j] holds the outputs at p[2j] (low half)
/// and p[2j + 1] (high half), each the taps over the 85 inputs from there back. The even and
/// odd taps are summed apart (2G independent chains), and each input vector, once loaded,
/// serves the G pairs in turn as the taps move on (a window of G registers per parity).
template <uint32_t G>
[[gnu::always_inline]] inline void fir_pairs(const simd::F32x4* p, simd::F32x8* out) noexcept {
    simd::F32x8 e[G] = {}, d[G] = {}, w[G], v[G];
    for (uint32_t j = 0; j + 1 < G; ++j) {
        w[j] = simd::load8(p + 2 * j);
        v[j] = simd::load8(p + 2 * j + 1);
    }
    for (uint32_t i = 0; i + 1 < BAND_FIR_TAP_COUNT; i += 2) {
        w[G - 1] = simd::load8(p + i + 2 * (G - 1));
        v[G - 1] = simd::load8(p + i + 1 + 2 * (G - 1));
        const simd::F32x8 te = simd::splat8(BAND_FIR_TAPS[i]);
        const simd::F32x8 to = simd::splat8(BAND_FIR_TAPS[i + 1]);
        for (uint32_t j = 0; j < G; ++j) {
            e[j] += te * w[j];
            d[j] += to * v[j];
        }
        for (uint32_t j = 0; j + 1 < G; ++j) {
            w[j] = w[j + 1];
            v[j] = v[j + 1];
        }
    }
    static_assert(BAND_FIR_TAP_COUNT % 2 == 1, "the last tap is even");
    constexpr uint32_t last = BAND_FIR_TAP_COUNT - 1;
    w[G - 1] = simd::load8(p + last + 2 * (G - 1));
    const simd::F32x8 tl = simd::splat8(BAND_FIR_TAPS[last]);
    for (uint32_t j = 0; j < G; ++j) out[j] = (e[j] + tl * w[j]) + d[j];
}

/// G neighbouring decimator outputs, the newest at p (outputs at p, p + 2, ...). Each output
/// sums its even and odd tap pairs apart (2G chains, enough to keep both multiply-add units
/// busy for G = 4), over a window of G + 1 loaded inputs that moves two pairs a step.
template <uint32_t G>
[[gnu::always_inline]] inline void decimate(const simd::F32x4* p, const DecimatorTaps& taps,
                                            simd::F32x4* out) noexcept {
    simd::F32x8 a[G] = {}, b[G] = {}, w[G + 1];
    for (uint32_t c = 0; c + 1 < G; ++c) w[c] = simd::load8(p + 2 * c);  // w[m]: pair j + m
    uint32_t j = 0;
    for (; j + 1 < DecimatorTaps::PAIRS; j += 2) {
        w[G - 1] = simd::load8(p + 2 * j + 2 * (G - 1));
        w[G] = simd::load8(p + 2 * j + 2 * G);
        const simd::F32x8 even = taps.t[j], odd = taps.t[j + 1];
        for (uint32_t c = 0; c < G; ++c) {
            a[c] += even * w[c];
            b[c] += odd * w[c + 1];
        }
        for (uint32_t c = 0; c + 1 < G; ++c) w[c] = w[c + 2];
    }
    if (j < DecimatorTaps::PAIRS) {
        w[G - 1] = simd::load8(p + 2 * j + 2 * (G - 1));
        for (uint32_t c = 0; c < G; ++c) a[c] += taps.t[j] * w[c];
    }
    for (uint32_t c = 0; c < G; ++c) {
        const simd::F32x8 sum = a[c] + b[c];
        out[c] = __builtin_shufflevector(sum, sum, 0, 1, 2, 3) + __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
    }
}
#else
/// One output pair as in fir_pairs, on explicit four-lane halves: without AVX the compiler
/// splits 8-float vectors itself and keeps the accumulators in memory.
inline void fir_pair(const simd::F32x4* p, simd::F32x4& y1, simd::F32x4& y0) noexcept {
    simd::F32x4 l0{}, l1{}, l2{}, l3{}, h0{}, h1{}, h2{}, h3{};
    uint32_t i = 0;
    for (; i + 4 <= BAND_FIR_TAP_COUNT; i += 4) {
        const float t0 = BAND_FIR_TAPS[i], t1 = BAND_FIR_TAPS[i + 1];
        const float t2 = BAND_FIR_TAPS[i + 2], t3 = BAND_FIR_TAPS[i + 3];
        l0 += t0 * p[i];
        h0 += t0 * p[i + 1];
        l1 += t1 * p[i + 1];
        h1 += t1 * p[i + 2];
        l2 += t2 * p[i + 2];
        h2 += t2 * p[i + 3];
        l3 += t3 * p[i + 3];
        h3 += t3 * p[i + 4];
    }
    for (; i < BAND_FIR_TAP_COUNT; ++i) {
        l0 += BAND_FIR_TAPS[i] * p[i];
        h0 += BAND_FIR_TAPS[i] * p[i + 1];
    }
    y1 = (l0 + l1) + (l2 + l3);
    y0 = (h0 + h1) + (h2 + h3);
}

/// One decimator output at p on four-lane halves: the even taps' sums and the odd taps'.
inline simd::F32x4 decimate_one(const simd::F32x4* p, const DecimatorTaps& taps) noexcept {
    auto even = [&](uint32_t j) { return __builtin_shufflevector(taps.t[j], taps.t[j], 0, 1, 2, 3); };
    auto odd = [&](uint32_t j) { return __builtin_shufflevector(taps.t[j], taps.t[j], 4, 5, 6, 7); };
    simd::F32x4 e0{}, e1{}, e2{}, e3{}, o0{}, o1{}, o2{}, o3{};
    uint32_t j = 0;
    for (; j + 4 <= DecimatorTaps::PAIRS; j += 4) {
        e0 += even(j) * p[2 * j];
        o0 += odd(j) * p[2 * j + 1];
        e1 += even(j + 1) * p[2 * j + 2];
        o1 += odd(j + 1) * p[2 * j + 3];
        e2 += even(j + 2) * p[2 * j + 4];
        o2 += odd(j + 2) * p[2 * j + 5];
        e3 += even(j + 3) * p[2 * j + 6];
        o3 += odd(j + 3) * p[2 * j + 7];
    }
    for (; j < DecimatorTaps::PAIRS; ++j) {
        e0 += even(j) * p[2 * j];
        o0 += odd(j) * p[2 * j + 1];
    }
    return ((e0 + e1) + (e2 + e3)) + ((o0 + o1) + (o2 + o3));
}
#endif

}  // namespace band_detail

/// Filters the run of `frames` host frames (2 x frames samples) in `hist`: in the lanes whose
/// mask is set, each output is the taps over the 85 most recent inputs up to it; other lanes
/// keep their inputs. Returns the outputs indexed like the history (sample s at
/// [BLOCK - 1 - s]): `run` itself, or the history when no lane is filtered.
BAND_FIR_KERNEL inline const simd::F32x4* band_filter(const BandHistory& hist, uint32_t frames, BandRun& run,
                                                    simd::I32x4 mask) noexcept {
    if (!simd::any(mask)) return hist.h;
    const uint32_t first = BandHistory::BLOCK - 2 * frames;  // the newest pair
    uint32_t c = 0;
#if defined(__AVX__)
    constexpr uint32_t G = 4;
    const simd::I32x8 mask8 = simd::join(mask, mask);
    for (; c + G <= frames; c += G) {
        const uint32_t q = first + 2 * c;
        simd::F32x8 y[G];
        band_detail::fir_pairs<G>(hist.h + q, y);
        for (uint32_t j = 0; j < G; ++j)
            simd::store8(run.o + q + 2 * j, simd::select(mask8, y[j], simd::load8(hist.h + q + 2 * j)));
    }
    for (; c < frames; ++c) {
        const uint32_t q = first + 2 * c;
        simd::F32x8 y[1];
        band_detail::fir_pairs<1>(hist.h + q, y);
        simd::store8(run.o + q, simd::select(mask8, y[0], simd::load8(hist.h + q)));
    }
#else
    for (; c < frames; ++c) {
        const uint32_t q = first + 2 * c;
        simd::F32x4 y1, y0;
        band_detail::fir_pair(hist.h + q, y1, y0);
        run.o[q] = simd::select(mask, y1, hist.h[q]);
        run.o[q + 1] = simd::select(mask, y0, hist.h[q + 1]);
    }
#endif
    return run.o;
}

/// The decimator's host samples of the run of `frames` frames in `hist`: out[f] (frame f, in
/// time order) is the taps over the 85 inputs up to the frame's second sample.
BAND_FIR_KERNEL inline void decimate_run(const BandHistory& hist, const DecimatorTaps& taps, uint32_t frames,
                                         float* out) noexcept {
    const uint32_t first = BandHistory::BLOCK - 2 * frames;
    uint32_t c = 0;
#if defined(__AVX__)
    constexpr uint32_t G = 4;
    for (; c + G <= frames; c += G) {
        simd::F32x4 y[G];
        band_detail::decimate<G>(hist.h + first + 2 * c, taps, y);
        for (uint32_t j = 0; j < G; ++j) simd::store(out + 4 * (frames - 1 - c - j), y[j]);
    }
    // The rest two at a time, then one.
    for (; c + 2 <= frames; c += 2) {
        simd::F32x4 y[2];
        band_detail::decimate<2>(hist.h + first + 2 * c, taps, y);
        for (uint32_t j = 0; j < 2; ++j) simd::store(out + 4 * (frames - 1 - c - j), y[j]);
    }
    if (c < frames) {
        simd::F32x4 y[1];
        band_detail::decimate<1>(hist.h + first + 2 * c, taps, y);
        simd::store(out + 4 * (frames - 1 - c), y[0]);
    }
#else
    for (; c < frames; ++c)
        simd::store(out + 4 * (frames - 1 - c), band_detail::decimate_one(hist.h + first + 2 * c, taps));
#endif
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp

#undef BAND_FIR_KERNEL
