// Scoped flush-to-zero and denormals-are-zero for the SSE unit (x86-64): every filter and
// envelope that decays toward zero reaches exactly zero instead of crawling through
// subnormal numbers. The engine's render and effects, the processor's block and flush and the
// headless session's rendering each hold one; the caller's mode comes back on scope exit.
#pragma once

#include <xmmintrin.h>

namespace tapestrel {

/// Sets FTZ (MXCSR bit 15) and DAZ (bit 6) for its lifetime, then restores the caller's mode
/// exactly. Nests. [any thread]
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

    static constexpr unsigned FTZ = 0x8000;  // bit 15
    static constexpr unsigned DAZ = 0x0040;  // bit 6

private:
    unsigned saved_;
};

}  // namespace tapestrel
