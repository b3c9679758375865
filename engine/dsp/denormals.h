// Scoped flush-to-zero and denormals-are-zero for the SSE unit (x86-64): every filter and
// envelope that decays toward zero reaches exactly zero instead of crawling through
// subnormal numbers. Restores the caller's mode on scope exit.
#pragma once

#include <xmmintrin.h>

namespace ostrel_dsp {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FTZ | DAZ); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned FTZ = 0x8000;  // bit 15
    static constexpr unsigned DAZ = 0x0040;  // bit 6
    unsigned saved_;
};

}  // namespace ostrel_dsp
