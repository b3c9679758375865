// The audio side of the bridge must not allocate: every global allocation and deallocation on
// the test's thread is counted while the audio-side operations run.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/engine_link.h"
#include "support/allocation_scope.h"

namespace tapestrel {
namespace {

struct BusyEngine final : Engine {
    float last = 0.f;
    void note(const NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t, float v) noexcept override { last = v; }
    void reset() noexcept override {}
    void meters(MeterSink& s) noexcept override {
        for (uint32_t p = 0; p < 5; ++p) s.meter(p, 0.5f, -0.5f);
    }
    void values(ValueSink& s) noexcept override {
        const float v[16] = {};
        s.values(v);
    }
    void frame(FrameSink& s) noexcept override {
        const uint32_t f[3] = {1, 2, 3};
        s.frame(f);
    }
    void set_tempo(double) noexcept override {}
};

// Sets up the vectors, bridge and engine first, then runs the audio-side calls inside the counted
// scope.
TEST(AudioSide, ConsumingPublishingSeedingAndTelemetryAllocateNothing) {
    std::vector<float> init(117, 0.5f);
    auto ends = bridge_with_frame(init, 117, 1024, 8);
    // 2000 events go to a queue of 1024, so 976 are dropped and the replay request is raised. That
    // makes the replay branch below run as well.
    for (uint32_t k = 0; k < 2000; ++k) ends.editor.send(EngineEvent::param_changed(ParamIndex{k % 117}, 1.f));
    std::vector<float> left(2048, 0.25f), right(2048, -0.25f);
    const float* chans[2] = {left.data(), right.data()};
    BusyEngine engine;

    long taken = 0;
    {
        test_support::AllocationScope scope;
        if (ends.audio.take_replay())
            for (uint32_t i = 0; i < 117; ++i) ends.audio.set_cached(i, ends.audio.ui_value(i));
        ends.audio.take_loaded();
        while (auto e = ends.audio.take()) {
            ends.audio.set_cached(e->index.value, e->value);
            engine.set_param(e->index.value, e->value);
            ++taken;
        }
        for (uint32_t i = 0; i < 117; ++i) ends.audio.publish_host(i, 0.75f);
        ends.audio.seed_engine(engine);
        for (int b = 0; b < 8; ++b) ends.audio.telemetry().write_block(chans, 2048, engine);
        (void)ends.audio.overflow_count();
        // Counting ends before the expectations, so whatever they allocate themselves cannot
        // disturb the result.
        scope.stop();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.deallocations(), 0u);
    }
    // Exactly the queue's capacity was taken, which shows that the loop under the counter did real
    // work.
    EXPECT_EQ(taken, 1024);
    EXPECT_TRUE(ends.editor.telemetry().poll_frame()) << "the frames were written";

    // The counter does see allocations in this binary (the check above could fail).
    test_support::AllocationScope scope;
    void* volatile p = ::operator new(16);  // a direct call, never elided
    ::operator delete(p);
    // Exactly one: the operator new call counts, while the delete goes to the separate
    // deallocation count.
    EXPECT_EQ(scope.allocations(), 1u);
}

}  // namespace
}  // namespace tapestrel
