// The float vectors the banks render with: one voice per lane, four lanes (a bank) or eight
// (two banks side by side in the AVX2 build).
//
// GCC vector extensions, so the same source compiles for baseline x86-64 (SSE2) and for
// AVX2+FMA. Nothing outside this header names a vector type's builtins. The 8-lane types are
// used only inside function bodies (two consecutive 4-lane samples, or two banks' lanes),
// never in the signatures shared between builds, so the baseline and AVX2 translation units
// share one ABI. The helpers below come for both widths.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

// Every inline function of the DSP headers lives in an inline namespace named after the
// instruction set of the translation unit, so a kernel unit built with -mavx2 never lends its
// copy of a helper to baseline code (or the other way round) at link time. Data types stay in
// the plain namespace and are shared by all builds.
#ifndef OSTREL_DSP_ISA
#define OSTREL_DSP_ISA isa_baseline
#endif

namespace ostrel_dsp::simd {

using F32x4 = float __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using F32x8 = float __attribute__((vector_size(32)));
using I32x8 = int32_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
/// Two doubles, for sums that stay in double precision (the engine's voice sums).
using F64x2 = double __attribute__((vector_size(16)));

inline constexpr uint32_t LANES = 4;

/// The float, signed and unsigned vectors of N lanes.
template <uint32_t N>
struct Lanes;
template <>
struct Lanes<4> {
    using F = F32x4;
    using I = I32x4;
    using U = U32x4;
};
template <>
struct Lanes<8> {
    using F = F32x8;
    using I = I32x8;
    using U = U32x8;
};

/// A float vector of either width.
template <typename V>
concept FloatVector = std::same_as<V, F32x4> || std::same_as<V, F32x8>;

inline namespace OSTREL_DSP_ISA {

inline F32x4 splat(float x) noexcept { return F32x4{x, x, x, x}; }
inline I32x4 splat_i(int32_t x) noexcept { return I32x4{x, x, x, x}; }
inline U32x4 splat_u(uint32_t x) noexcept { return U32x4{x, x, x, x}; }

inline F32x4 load(const float* p) noexcept {
    F32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F32x4 v) noexcept { std::memcpy(p, &v, sizeof v); }
/// Two consecutive 4-lane samples as one 8-float vector (unaligned).
inline F32x8 load8(const F32x4* p) noexcept {
    F32x8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// Stores an 8-float vector over two consecutive 4-lane samples (unaligned).
inline void store8(F32x4* p, F32x8 v) noexcept { std::memcpy(p, &v, sizeof v); }

// min and max are minps and maxps, whose definitions these are (NaN in either lane gives b);
// written as the selects, GCC compiles a compare and a blend.
inline F32x4 min(F32x4 a, F32x4 b) noexcept { return __builtin_ia32_minps(a, b); }
inline F32x4 max(F32x4 a, F32x4 b) noexcept { return __builtin_ia32_maxps(a, b); }
inline F32x4 clamp(F32x4 x, F32x4 lo, F32x4 hi) noexcept { return min(max(x, lo), hi); }
inline F32x4 abs(F32x4 a) noexcept {
    return std::bit_cast<F32x4>(std::bit_cast<U32x4>(a) & splat_u(0x7fffffffu));
}
/// Lane-wise mask ? a : b (mask lanes are 0 or all ones).
inline F32x4 select(I32x4 mask, F32x4 a, F32x4 b) noexcept { return mask ? a : b; }
inline F32x4 to_float(I32x4 v) noexcept { return __builtin_convertvector(v, F32x4); }
inline F32x4 to_float(U32x4 v) noexcept { return __builtin_convertvector(v, F32x4); }
inline I32x4 as_signed(U32x4 v) noexcept { return std::bit_cast<I32x4>(v); }
inline U32x4 as_unsigned(I32x4 v) noexcept { return std::bit_cast<U32x4>(v); }
/// Truncating float to int conversion; callers keep |x| below 2^31.
inline I32x4 to_int(F32x4 v) noexcept { return __builtin_convertvector(v, I32x4); }
/// Whether any lane of a comparison mask is set (one movmskps).
inline bool any(I32x4 mask) noexcept { return __builtin_ia32_movmskps(std::bit_cast<F32x4>(mask)) != 0; }

// The same for eight lanes.
inline F32x8 splat8(float x) noexcept { return F32x8{x, x, x, x, x, x, x, x}; }
inline I32x8 splat8_i(int32_t x) noexcept { return I32x8{x, x, x, x, x, x, x, x}; }
inline U32x8 splat8_u(uint32_t x) noexcept { return U32x8{x, x, x, x, x, x, x, x}; }
#if defined(__AVX__)
inline F32x8 min(F32x8 a, F32x8 b) noexcept { return __builtin_ia32_minps256(a, b); }
inline F32x8 max(F32x8 a, F32x8 b) noexcept { return __builtin_ia32_maxps256(a, b); }
#else
inline F32x8 min(F32x8 a, F32x8 b) noexcept { return a < b ? a : b; }
inline F32x8 max(F32x8 a, F32x8 b) noexcept { return a > b ? a : b; }
#endif
inline F32x8 clamp(F32x8 x, F32x8 lo, F32x8 hi) noexcept { return min(max(x, lo), hi); }
inline F32x8 abs(F32x8 a) noexcept {
    return std::bit_cast<F32x8>(std::bit_cast<U32x8>(a) & splat8_u(0x7fffffffu));
}
inline F32x8 select(I32x8 mask, F32x8 a, F32x8 b) noexcept { return mask ? a : b; }
inline F32x8 to_float(I32x8 v) noexcept { return __builtin_convertvector(v, F32x8); }
inline F32x8 to_float(U32x8 v) noexcept { return __builtin_convertvector(v, F32x8); }
inline I32x8 as_signed(U32x8 v) noexcept { return std::bit_cast<I32x8>(v); }
inline U32x8 as_unsigned(I32x8 v) noexcept { return std::bit_cast<U32x8>(v); }
inline I32x8 to_int(F32x8 v) noexcept { return __builtin_convertvector(v, I32x8); }
inline bool any(I32x8 mask) noexcept {
#if defined(__AVX__)
    return __builtin_ia32_movmskps256(std::bit_cast<F32x8>(mask)) != 0;
#else
    return any(I32x4{mask[0], mask[1], mask[2], mask[3]}) || any(I32x4{mask[4], mask[5], mask[6], mask[7]});
#endif
}

/// Lanes 4h..4h+3 of an 8-lane vector (h = 0 or 1), and an 8-lane vector of two halves.
template <typename V8>
inline auto half(V8 v, uint32_t h) noexcept {
    return h == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
template <typename V4>
inline auto join(V4 lo, V4 hi) noexcept {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

/// Two neighbouring floats per lane from a table: first[l] = base[index[l]] and
/// second[l] = base[index[l] + 1], each pair read as one 8-byte load and the pairs shuffled
/// apart (the compiler's own lane-by-lane code inserted every float on its own).
template <typename I, typename F>
inline void load_neighbours(const float* base, I index, F& first, F& second) noexcept {
    using F32x2 = float __attribute__((vector_size(8)));
    auto pair = [&](uint32_t l) {
        F32x2 v;
        std::memcpy(&v, base + index[l], sizeof v);
        return v;
    };
    auto quad = [&](uint32_t l) {  // lanes l and l + 1: first, second, first, second
        return __builtin_shufflevector(pair(l), pair(l + 1), 0, 1, 2, 3);
    };
    if constexpr (sizeof(I) == 16) {
        const F32x4 lo = quad(0), hi = quad(2);
        first = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        second = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    } else {
        static_assert(sizeof(I) == 32);
        const F32x8 x = join(quad(0), quad(4)), y = join(quad(2), quad(6));
        first = __builtin_shufflevector(x, y, 0, 2, 8, 10, 4, 6, 12, 14);
        second = __builtin_shufflevector(x, y, 1, 3, 9, 11, 5, 7, 13, 15);
    }
}

}  // namespace OSTREL_DSP_ISA
}  // namespace ostrel_dsp::simd
