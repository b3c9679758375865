// Counting allocations in tests. Linking the `bramlet_alloc_counter` object library replaces
// every global allocation function of the test binary (plain, array, nothrow, sized and
// aligned operator new and delete, malloc and free underneath); an AllocationScope then counts
// the calls its thread makes.
#pragma once

#include <cstdint>

namespace test_support {

/// Counts the global allocations and deallocations made on the calling thread from
/// construction until `stop` or destruction. Scopes may nest; read a scope on its own thread.
class AllocationScope {
public:
    AllocationScope() noexcept;
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    /// Stops counting; the counts stay readable.
    void stop() noexcept;
    /// Calls of any operator new so far.
    uint64_t allocations() const noexcept;
    /// Calls of any operator delete with a non-null pointer so far.
    uint64_t deallocations() const noexcept;

private:
    uint64_t news_at_start_;
    uint64_t deletes_at_start_;
    uint64_t news_at_stop_ = 0;
    uint64_t deletes_at_stop_ = 0;
    bool stopped_ = false;
};

}  // namespace test_support
