// The counting allocator sees every form of operator new and delete, counts only its own
// thread, and nests.
#include "support/allocation_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::AllocationScope;

// The alignment exceeds what plain operator new commonly guarantees, so new expressions for this
// type select the align_val_t overloads.
struct alignas(64) Wide {
    float lanes[16];
};

struct FormCase {
    const char* what;
    std::function<void()> new_and_delete;  // exactly one allocation and one deallocation
};

class EveryForm : public ::testing::TestWithParam<FormCase> {};

// The scope is stopped before the checks, so nothing the test framework allocates for them is
// counted.
TEST_P(EveryForm, IsCountedOnceEachWay) {
    AllocationScope scope;
    GetParam().new_and_delete();
    scope.stop();
    EXPECT_EQ(scope.allocations(), 1u);
    EXPECT_EQ(scope.deallocations(), 1u);
}

// Results go through a volatile pointer so the compiler cannot drop a new/delete pair.
void* volatile sink = nullptr;
// Returns its argument, so a new expression can be wrapped in place inside a delete.
template <class T>
T* kept(T* p) {
    sink = p;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    AllocationScope, EveryForm,
    ::testing::Values(
        FormCase{"plain", [] { delete kept(new int(1)); }},
        FormCase{"array", [] { delete[] kept(new int[7]); }},
        FormCase{"nothrow", [] { delete kept(new (std::nothrow) int(1)); }},
        FormCase{"nothrow array", [] { delete[] kept(new (std::nothrow) int[7]); }},
        FormCase{"aligned struct", [] {
                     auto* w = kept(new Wide{});
                     // This check runs inside the counted span, so the expected count of one
                     // relies on a passing check allocating nothing.
                     EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 64, 0u);
                     delete w;
                 }},
        FormCase{"aligned array", [] {
                     auto* w = kept(new Wide[3]);
                     EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 64, 0u);
                     delete[] w;
                 }},
        FormCase{"aligned nothrow", [] { delete kept(new (std::nothrow) Wide{}); }},
        FormCase{"aligned nothrow array", [] { delete[] kept(new (std::nothrow) Wide[3]); }},
        FormCase{"direct sized calls", [] {
                     // Calling the functions by name fixes the overload, where a delete expression
                     // would leave the choice of the sized form to the compiler.
                     void* p = kept(::operator new(24));
                     ::operator delete(p, 24);
                 }},
        FormCase{"direct aligned sized calls", [] {
                     void* p = kept(::operator new(100, std::align_val_t{128}));
                     EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 128, 0u);
                     ::operator delete(p, 100, std::align_val_t{128});
                 }},
        FormCase{"direct aligned nothrow calls", [] {
                     // The size is smaller than the alignment here, so the request is rounded up
                     // from 100 to 256 bytes.
                     void* p = kept(::operator new[](100, std::align_val_t{256}, std::nothrow));
                     ::operator delete[](p, std::align_val_t{256}, std::nothrow);
                 }},
        FormCase{"library container", [] {
                     // All five elements share one allocation, which is released when the lambda
                     // returns, still before the scope stops.
                     std::vector<Wide> v(5);
                     kept(v.data());
                 }}),
    [](const auto& tp) {
        // Test names may not contain spaces, so "nothrow array" becomes "nothrow_array".
        std::string s = tp.param.what;
        for (char& c : s)
            if (c == ' ') c = '_';
        return s;
    });

TEST(AllocationScope, CountsOnlyItsOwnThreadAndOnlyWhileItRuns) {
    AllocationScope scope;
    std::thread other([] { delete kept(new int(2)); });
    other.join();
    // Taken after the join as a baseline, so the next check sees exactly the one allocation made
    // on this thread.
    const uint64_t after_thread = scope.allocations();  // the thread object's own state may count
    delete kept(new int(3));
    EXPECT_EQ(scope.allocations(), after_thread + 1);
    scope.stop();
    delete kept(new int(4));
    EXPECT_EQ(scope.allocations(), after_thread + 1);

    // Starts at a value the scope should not report, so the final 0 proves that the thread ran and
    // stored its result.
    uint64_t seen_there = 99;
    std::thread counting([&] {
        // Opened and stopped with nothing allocated in between, while the main thread may be
        // allocating at the same time; a shared counter could make this nonzero.
        AllocationScope there;
        there.stop();
        seen_there = there.allocations();
    });
    {
        AllocationScope here;
        for (int i = 0; i < 10; ++i) delete kept(new int(i));
        counting.join();
        EXPECT_GE(here.allocations(), 10u);
    }
    EXPECT_EQ(seen_there, 0u);
}

TEST(AllocationScope, NestedScopesEachCountTheirOwnSpan) {
    AllocationScope outer;
    // Outlives outer.stop(), so its deletion must not appear in the outer count.
    auto a = std::unique_ptr<int>(kept(new int(1)));
    uint64_t inner_count = 0;
    {
        AllocationScope inner;
        // Declared after inner and therefore destroyed before it, while outer is still counting.
        // That gives outer two allocations, a and b, but only one deallocation.
        auto b = std::unique_ptr<Wide>(kept(new Wide{}));
        inner_count = inner.allocations();
    }
    outer.stop();
    EXPECT_EQ(inner_count, 1u);
    EXPECT_EQ(outer.allocations(), 2u);
    EXPECT_EQ(outer.deallocations(), 1u);
}

}  // namespace
