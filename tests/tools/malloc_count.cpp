/*
 * Keeps two process-wide atomic counters, a running total of blocks handed out and the number
 * still live. The allocating functions pass the block from the matching `__libc_` function through
 * `counted`, while `realloc` and `free` adjust the counters themselves. In a sanitizer build only
 * the query functions are compiled, and both counts stay at zero.
 */
#include "tools/malloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BRAMLET_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRAMLET_SANITIZED 1
#endif

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<int64_t> g_live{0};

}  // namespace

namespace test_support {

#ifdef BRAMLET_SANITIZED
bool malloc_counted() noexcept { return false; }
#else
bool malloc_counted() noexcept { return true; }
#endif

MallocCounts malloc_counts() noexcept {
    return {g_allocations.load(std::memory_order_relaxed), g_live.load(std::memory_order_relaxed)};
}

}  // namespace test_support

#ifndef BRAMLET_SANITIZED

// The C library's allocator under its own names.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t n);
void* __libc_valloc(size_t n);
void* __libc_pvalloc(size_t n);
}

namespace {

void* counted(void* p) noexcept {
    if (p != nullptr) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_live.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return counted(__libc_malloc(n)); }
void* calloc(size_t count, size_t n) { return counted(__libc_calloc(count, n)); }
void* memalign(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
void* valloc(size_t n) { return counted(__libc_valloc(n)); }
void* pvalloc(size_t n) { return counted(__libc_pvalloc(n)); }

int posix_memalign(void** out, size_t alignment, size_t n) {
    // With 8-byte pointers an alignment of 24 passes the first test but fails the second, since 24
    // & 23 is 16. On either error `*out` is left as it was.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = counted(__libc_memalign(alignment, n));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* realloc(void* p, size_t n) {
    if (p == nullptr) return counted(__libc_realloc(p, n));
    void* q = __libc_realloc(p, n);
    if (n == 0) {
        // The block was freed.
        g_live.fetch_sub(1, std::memory_order_relaxed);
    } else if (q != nullptr) {
        // One block takes the place of another, so the total rises and `g_live` stays. If the
        // resize fails, the old block still stands and neither counter moves.
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return q;
}

void free(void* p) {
    // Freeing null gives nothing back, so it must not lower `g_live`.
    if (p == nullptr) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(p);
}

}  // extern "C"

#endif
