// The editor's steady state does not grow: with a held chord keeping the meters and the scope
// moving, thousands of ticks with their audio and their renders at zoom 2 make no C++
// allocation at all, and the number of live heap blocks (counted below operator new, so
// Cairo's and the C library's are included) stays where warm-up left it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "product/faceplate/controls.h"
#include "support/allocation_scope.h"
#include "tools/malloc_count.h"
#include "tools/script/headless_session.h"

namespace bramlet {
namespace {

struct Revisions {
    uint64_t scope = 0;
    uint64_t fx_in = 0;
};

Revisions revisions(const HeadlessSession& session) {
    const auto state = session.state();
    const tapestrel::Live& live = (*state)->live();
    return {live.window_revision(), live.meter(FX_IN_METER)->published.revision};
}

TEST(HeadlessSteadyState, TicksAndRendersWithMovingMetersAndScopeDoNotGrow) {
    HeadlessOptions options;
    options.scale = 2.f;
    HeadlessSession session(options);
    for (const uint8_t key : {uint8_t{57}, uint8_t{64}, uint8_t{69}}) session.note_on(key, 0.9f);
    session.advance(2000.0);  // warm-up: every control drawn, caches filled, meters and scope moving

    constexpr int TICKS = 5000;
    constexpr int CHECKPOINTS = 5;
    std::vector<int64_t> live_blocks;
    live_blocks.reserve(CHECKPOINTS);
    const Revisions moved_from = revisions(session);
    const test_support::MallocCounts before = test_support::malloc_counts();

    test_support::AllocationScope ours;
    for (int k = 1; k <= TICKS; ++k) {
        session.advance(options.tick_ms);  // audio, tick, render
        if (k % (TICKS / CHECKPOINTS) == 0) live_blocks.push_back(test_support::malloc_counts().live);
    }
    ours.stop();
    const test_support::MallocCounts after = test_support::malloc_counts();
    const Revisions moved_to = revisions(session);

    // The meters and the scope really moved all along (the scope takes a new window on the
    // first tick at least its refresh period after the last one).
    const auto ticks_per_refresh = static_cast<int>(std::ceil(scope_style().refresh_ms / options.tick_ms));
    EXPECT_GT(moved_to.scope - moved_from.scope, static_cast<uint64_t>(TICKS / ticks_per_refresh * 9 / 10));
    EXPECT_GT(moved_to.fx_in - moved_from.fx_in, static_cast<uint64_t>(TICKS / 4));

    EXPECT_EQ(ours.allocations(), 0u);
    EXPECT_EQ(ours.deallocations(), 0u);

    if (!test_support::malloc_counted()) GTEST_SKIP() << "heap blocks are not counted in a sanitizer build";
    // Everything Cairo takes for a frame it gives back within the frame.
    for (const int64_t live : live_blocks) EXPECT_NEAR(static_cast<double>(live), static_cast<double>(before.live), 4.0);
    EXPECT_EQ(live_blocks.back(), live_blocks.front());
    RecordProperty("heap_blocks_per_tick",
                   std::to_string(static_cast<double>(after.allocations - before.allocations) / TICKS));
    // The counters see the heap at all: a block taken here is counted.
    const test_support::MallocCounts probe_from = test_support::malloc_counts();
    void* volatile probe = std::malloc(100);
    EXPECT_EQ(test_support::malloc_counts().live, probe_from.live + 1);
    std::free(probe);
}

}  // namespace
}  // namespace bramlet
