// The band-limiting FIR at the doubled rate and the 2:1 decimator built on the same taps.
//
// Four lanes per sample. Histories are stored newest first and twice in a row (a write goes
// to h[pos] and h[pos + SPAN]), so the most recent samples are always one contiguous run
// starting at h[pos] and the dot products read straight through without wrapping. Reading two
// consecutive 4-lane samples as one 8-float vector computes both outputs of a pair (or two
// taps of the decimator) per multiply-add, which an AVX build does in one instruction.
#pragma once

#include <cstdint>

#include "engine/dsp/band_fir_taps.h"
#include "engine/dsp/simd.h"

namespace ostrel_dsp {

struct HostBandBank;
struct DecimatorBank;
struct DecimatorTaps;
inline namespace OSTREL_DSP_ISA {
inline void host_band_process_pair(HostBandBank& bank, simd::F32x4& x0, simd::F32x4& x1, simd::I32x4 mask) noexcept;
inline simd::F32x4 decimator_process(DecimatorBank& bank, const DecimatorTaps& taps, simd::F32x4 y0, simd::F32x4 y1) noexcept;
template <typename Bank>
inline void history_clear_lane(Bank& bank, uint32_t lane) noexcept;
}  // namespace OSTREL_DSP_ISA

// The member functions below only forward to the functions of the translation unit's
// instruction set and are always inlined, so no compiled copy is ever shared between builds.

/// The band-limiting FIR of one oscillator stream, four lanes.
struct HostBandBank {
    static constexpr uint32_t SPAN = BAND_FIR_TAP_COUNT + 1;  // taps + the older output of a pair
    alignas(32) simd::F32x4 h[2 * SPAN] = {};
    uint32_t pos = 0;

    /// Pushes x0 then x1 (x1 newer) and, in the lanes whose mask is set, replaces them with
    /// the filtered samples; other lanes keep their input values.
    [[gnu::always_inline]] void process_pair(simd::F32x4& x0, simd::F32x4& x1, simd::I32x4 mask) noexcept {
        host_band_process_pair(*this, x0, x1, mask);
    }
    [[gnu::always_inline]] void clear_lane(uint32_t lane) noexcept { history_clear_lane(*this, lane); }
};

/// Taps paired for the decimator: entry j holds tap 2j in the low half and tap 2j+1 in the
/// high half (0 past the last tap).
struct DecimatorTaps {
    static constexpr uint32_t PAIRS = (BAND_FIR_TAP_COUNT + 1) / 2;
    alignas(32) simd::F32x8 t[PAIRS] = {};
};

/// The 2:1 decimator of the four lane outputs.
struct DecimatorBank {
    static constexpr uint32_t SPAN = 2 * DecimatorTaps::PAIRS;
    alignas(32) simd::F32x4 h[2 * SPAN] = {};
    uint32_t pos = 0;

    /// Pushes the two bank samples y0, y1 (y1 newer) and returns one host sample per lane.
    [[gnu::always_inline]] simd::F32x4 process(const DecimatorTaps& taps, simd::F32x4 y0, simd::F32x4 y1) noexcept {
        return decimator_process(*this, taps, y0, y1);
    }
    [[gnu::always_inline]] void clear_lane(uint32_t lane) noexcept { history_clear_lane(*this, lane); }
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

template <typename History>
inline void history_push(History& hist, simd::F32x4 x) noexcept {
    hist.pos = hist.pos == 0 ? History::SPAN - 1 : hist.pos - 1;
    hist.h[hist.pos] = x;
    hist.h[hist.pos + History::SPAN] = x;
}

/// Zeroes one lane of a history.
template <typename History>
inline void history_clear_lane(History& hist, uint32_t lane) noexcept {
    for (auto& v : hist.h) v[lane] = 0.f;
}

/// Pushes x0 then x1 (x1 newer) and, in the lanes whose mask is set, replaces them with the
/// filtered samples (each the taps over the 85 most recent inputs up to it). Other lanes keep
/// their input values; with no lane set the dot products are skipped.
BAND_FIR_KERNEL inline void host_band_process_pair(HostBandBank& hist, simd::F32x4& x0, simd::F32x4& x1,
                                                   simd::I32x4 mask) noexcept {
    history_push(hist, x0);
    history_push(hist, x1);
    if (!simd::any(mask)) return;
    const simd::F32x4* p = hist.h + hist.pos;
#if defined(__AVX__)
    // Four independent accumulators keep the multiply-adds from waiting on each other.
    simd::F32x8 a0{}, a1{}, a2{}, a3{};
    uint32_t i = 0;
    for (; i + 4 <= BAND_FIR_TAP_COUNT; i += 4) {
        a0 += BAND_FIR_TAPS[i] * simd::load8(p + i);
        a1 += BAND_FIR_TAPS[i + 1] * simd::load8(p + i + 1);
        a2 += BAND_FIR_TAPS[i + 2] * simd::load8(p + i + 2);
        a3 += BAND_FIR_TAPS[i + 3] * simd::load8(p + i + 3);
    }
    for (; i < BAND_FIR_TAP_COUNT; ++i) a0 += BAND_FIR_TAPS[i] * simd::load8(p + i);
    const simd::F32x8 acc = (a0 + a1) + (a2 + a3);
    // Low half: taps over h[pos + i], the output at x1. High half: over h[pos + 1 + i], at x0.
    const simd::F32x4 y1 = __builtin_shufflevector(acc, acc, 0, 1, 2, 3);
    const simd::F32x4 y0 = __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
#else
    // The same sums on explicit four-lane halves: without AVX the compiler splits 8-float
    // vectors itself and keeps the accumulators in memory.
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
    const simd::F32x4 y1 = (l0 + l1) + (l2 + l3);
    const simd::F32x4 y0 = (h0 + h1) + (h2 + h3);
#endif
    x0 = simd::select(mask, y0, x0);
    x1 = simd::select(mask, y1, x1);
}

/// Two streams at once (VCO 1 with the VCO 2 or ring-carrier stream): the same as calling
/// host_band_process_pair on each, with the taps loaded once for both. Stream `a` is filtered
/// in every lane, stream `b` in the lanes of `mask_b`.
BAND_FIR_KERNEL inline void host_band_process_two(HostBandBank& a, simd::F32x4& a0, simd::F32x4& a1,
                                                  HostBandBank& b, simd::F32x4& b0, simd::F32x4& b1,
                                                  simd::I32x4 mask_b) noexcept {
#if !defined(__AVX__)
    // Eight accumulators of two SSE registers each would not fit the sixteen registers.
    constexpr bool wide_registers = false;
#else
    constexpr bool wide_registers = true;
#endif
    if (!wide_registers || !simd::any(mask_b)) {
        host_band_process_pair(a, a0, a1, simd::splat_i(-1));
        host_band_process_pair(b, b0, b1, mask_b);
        return;
    }
    history_push(a, a0);
    history_push(a, a1);
    history_push(b, b0);
    history_push(b, b1);
    const simd::F32x4* pa = a.h + a.pos;
    const simd::F32x4* pb = b.h + b.pos;
    simd::F32x8 x0{}, x1{}, x2{}, x3{}, y0{}, y1{}, y2{}, y3{};
    uint32_t i = 0;
    for (; i + 4 <= BAND_FIR_TAP_COUNT; i += 4) {
        const float t0 = BAND_FIR_TAPS[i], t1 = BAND_FIR_TAPS[i + 1];
        const float t2 = BAND_FIR_TAPS[i + 2], t3 = BAND_FIR_TAPS[i + 3];
        x0 += t0 * simd::load8(pa + i);
        y0 += t0 * simd::load8(pb + i);
        x1 += t1 * simd::load8(pa + i + 1);
        y1 += t1 * simd::load8(pb + i + 1);
        x2 += t2 * simd::load8(pa + i + 2);
        y2 += t2 * simd::load8(pb + i + 2);
        x3 += t3 * simd::load8(pa + i + 3);
        y3 += t3 * simd::load8(pb + i + 3);
    }
    for (; i < BAND_FIR_TAP_COUNT; ++i) {
        x0 += BAND_FIR_TAPS[i] * simd::load8(pa + i);
        y0 += BAND_FIR_TAPS[i] * simd::load8(pb + i);
    }
    const simd::F32x8 xs = (x0 + x1) + (x2 + x3);
    const simd::F32x8 ys = (y0 + y1) + (y2 + y3);
    a1 = __builtin_shufflevector(xs, xs, 0, 1, 2, 3);
    a0 = __builtin_shufflevector(xs, xs, 4, 5, 6, 7);
    b1 = simd::select(mask_b, __builtin_shufflevector(ys, ys, 0, 1, 2, 3), b1);
    b0 = simd::select(mask_b, __builtin_shufflevector(ys, ys, 4, 5, 6, 7), b0);
}

/// Pushes y0 then y1 (y1 newer) and returns one host-rate sample per lane: the taps over the
/// 85 most recent samples.
BAND_FIR_KERNEL inline simd::F32x4 decimator_process(DecimatorBank& hist, const DecimatorTaps& taps,
                                                     simd::F32x4 y0, simd::F32x4 y1) noexcept {
    history_push(hist, y0);
    history_push(hist, y1);
    const simd::F32x4* p = hist.h + hist.pos;
#if defined(__AVX__)
    simd::F32x8 a0{}, a1{}, a2{}, a3{};
    uint32_t j = 0;
    for (; j + 4 <= DecimatorTaps::PAIRS; j += 4) {
        a0 += taps.t[j] * simd::load8(p + 2 * j);
        a1 += taps.t[j + 1] * simd::load8(p + 2 * j + 2);
        a2 += taps.t[j + 2] * simd::load8(p + 2 * j + 4);
        a3 += taps.t[j + 3] * simd::load8(p + 2 * j + 6);
    }
    for (; j < DecimatorTaps::PAIRS; ++j) a0 += taps.t[j] * simd::load8(p + 2 * j);
    const simd::F32x8 acc = (a0 + a1) + (a2 + a3);
    return __builtin_shufflevector(acc, acc, 0, 1, 2, 3) + __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
#else
    // Four-lane halves, as in host_band_process_pair: the even taps' sums and the odd taps'.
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
#endif
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp

#undef BAND_FIR_KERNEL
