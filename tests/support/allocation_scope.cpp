/*
 * Routes the replaced global operator new and delete through one allocating and one releasing
 * function, which advance per-thread counters while a scope is open on that thread. A scope keeps
 * no tally of its own: it notes the counters when it starts and when it stops, and reports the
 * difference, which is why scopes can nest. Construction and stop must happen on the same thread,
 * since both change that thread's count of open scopes.
 */
#include "support/allocation_scope.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Per thread, constant-initialised: safe to touch from the allocation functions at any time.
thread_local unsigned t_scopes = 0;
// The counters are never reset, because an enclosing scope may still need its earlier starting
// value.
thread_local uint64_t t_news = 0;
thread_local uint64_t t_deletes = 0;

// Counts one call before the loop, so retries after a failed attempt do not count again. A size of
// 0 becomes 1, since malloc(0) may return null and operator new must not.
void* allocate(std::size_t n, std::size_t alignment) {
    if (t_scopes > 0) ++t_news;
    if (n == 0) n = 1;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    while (true) {
        // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at
        // alignment 128 become (100 + 127) / 128 * 128 = 128.
        void* p = alignment <= alignof(std::max_align_t)
                      ? std::malloc(n)
                      : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
        if (p != nullptr) return p;
        // Fetched anew on each round, because a handler may free memory, install another handler
        // or throw. Without one, the failure ends in bad_alloc.
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

// Catches everything, including what a new-handler throws, since an exception leaving a noexcept
// function would terminate the program.
void* allocate_or_null(std::size_t n, std::size_t alignment) noexcept {
    try {
        return allocate(n, alignment);
    } catch (...) {
        return nullptr;
    }
}

// free accepts memory from both malloc and aligned_alloc, so every delete form can end here and
// ignore its size and alignment. Null returns before it is counted.
void release(void* p) noexcept {
    if (p == nullptr) return;
    if (t_scopes > 0) ++t_deletes;
    std::free(p);
}

constexpr std::size_t PLAIN = alignof(std::max_align_t);

std::size_t align_of(std::align_val_t a) noexcept { return static_cast<std::size_t>(a); }

}  // namespace

namespace test_support {

AllocationScope::AllocationScope() noexcept : news_at_start_(t_news), deletes_at_start_(t_deletes) { ++t_scopes; }

AllocationScope::~AllocationScope() { stop(); }

void AllocationScope::stop() noexcept {
    // The destructor calls stop again after an explicit stop; without this check t_scopes would
    // drop twice.
    if (stopped_) return;
    news_at_stop_ = t_news;
    deletes_at_stop_ = t_deletes;
    stopped_ = true;
    --t_scopes;
}

uint64_t AllocationScope::allocations() const noexcept { return (stopped_ ? news_at_stop_ : t_news) - news_at_start_; }

uint64_t AllocationScope::deallocations() const noexcept {
    return (stopped_ ? deletes_at_stop_ : t_deletes) - deletes_at_start_;
}

}  // namespace test_support

// ---- the replacements: every form the language lets a program replace ----

void* operator new(std::size_t n) { return allocate(n, PLAIN); }
void* operator new[](std::size_t n) { return allocate(n, PLAIN); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n, PLAIN); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n, PLAIN); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, align_of(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, align_of(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(n, align_of(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(n, align_of(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
