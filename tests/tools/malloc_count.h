// Counting allocations below operator new. Linking malloc_count.cpp into a test binary replaces
// the C allocator's entry points (malloc, calloc, realloc, free and the aligned forms) with
// wrappers around the C library's own, so that every heap block of the process is counted,
// whether C++ code, Cairo, FreeType or the C library itself asks for it.
//
// Sanitizer builds keep their own allocator: there nothing is replaced and `malloc_counted`
// says so.
#pragma once

#include <cstdint>

namespace test_support {

struct MallocCounts {
    /// Blocks handed out so far (malloc, calloc, the aligned forms, and realloc of a block).
    uint64_t allocations = 0;
    /// Blocks handed out and not yet freed.
    int64_t live = 0;
};

/// Whether this build counts; false when a sanitizer owns the allocator.
bool malloc_counted() noexcept;
/// The counts of the whole process so far.
MallocCounts malloc_counts() noexcept;

}  // namespace test_support
