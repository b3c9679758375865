// Both ends of the bridge on their own threads, as the editor and the audio thread run them.
// BRAMLET_BRIDGE_EVENTS sets the number of events (default 1000000); build this test with
// -fsanitize=thread to have the ordering checked as well.
#include "bridge/engine_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tapestrel {
namespace {

constexpr uint32_t COUNT = 117;

uint32_t event_count() {
    if (const char* env = std::getenv("BRAMLET_BRIDGE_EVENTS")) return static_cast<uint32_t>(std::stoul(env));
    return 1'000'000;
}

// Event k carries parameter k % COUNT and the value k (exact in f32 below 2^24).
float value_of(uint32_t k) { return static_cast<float>(k); }

TEST(BridgeThreads, EditorEventsArriveInOrderAndTheFinalSnapshotAgrees) {
    const uint32_t n = event_count();
    ASSERT_LT(n, 1u << 24);
    std::vector<float> init(COUNT, -1.f);
    auto ends = bridge(init, COUNT, 1024);
    std::atomic<bool> done{false};

    std::thread editor([&] {
        for (uint32_t k = 0; k < n; ++k) ends.editor.send(EngineEvent::param_changed(ParamIndex{k % COUNT}, value_of(k)));
        done.store(true);
    });

    // The audio side, shaped like the host link: on a replay request drop what is queued and
    // resend every parameter from the snapshot, then apply events in order.
    AudioEnd& end = ends.audio;
    uint64_t taken = 0;
    int64_t last = -1;
    uint64_t out_of_order = 0, mismatched = 0, replays = 0;
    auto consume = [&](const EngineEvent& e) {
        ++taken;
        const auto k = static_cast<int64_t>(e.value);
        if (k <= last) ++out_of_order;
        if (e.kind != EngineEvent::Kind::ParamChanged || e.index.value != static_cast<uint32_t>(k) % COUNT) ++mismatched;
        last = k;
    };
    auto step = [&] {
        if (end.take_replay()) {
            ++replays;
            while (auto e = end.take()) consume(*e);
            for (uint32_t i = 0; i < COUNT; ++i) end.set_cached(i, end.ui_value(i));
        }
        while (auto e = end.take()) {
            consume(*e);
            end.set_cached(e->index.value, e->value);
        }
    };
    while (!done.load()) step();
    editor.join();
    step();

    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(mismatched, 0u);
    EXPECT_EQ(taken + ends.editor.overflow_count(), n) << "every event is either taken or counted as dropped";
    EXPECT_EQ(replays > 0, ends.editor.overflow_count() > 0);
    for (uint32_t i = 0; i < COUNT && i < n; ++i) {
        const uint32_t last_k = (n - 1) - ((n - 1 - i) % COUNT);  // the last event for parameter i
        EXPECT_EQ(end.cached(i), value_of(last_k)) << "parameter " << i;
        EXPECT_EQ(end.seed(i), value_of(last_k)) << "parameter " << i;
    }
    RecordProperty("dropped", std::to_string(ends.editor.overflow_count()));
}

TEST(BridgeThreads, HostValuesReachTheEditorNewestLast) {
    const uint32_t n = event_count();
    std::vector<float> init(COUNT, -1.f);
    auto ends = bridge(init, COUNT, 1024);
    std::atomic<bool> done{false};

    std::thread audio([&] {
        for (uint32_t k = 0; k < n; ++k) ends.audio.publish_host(k % COUNT, value_of(k));
        done.store(true);
    });

    std::vector<float> latest(init);
    uint64_t backwards = 0, mismatched = 0;
    auto poll = [&] {
        ends.editor.poll_host([&](uint32_t i, float v) {
            if (v < latest[i]) ++backwards;  // the same value may come twice: its bit was set after a poll read it
            if (static_cast<uint32_t>(v) % COUNT != i) ++mismatched;
            latest[i] = v;
        });
    };
    while (!done.load()) poll();
    audio.join();
    poll();

    EXPECT_EQ(backwards, 0u) << "a poll reported a value older than one already seen";
    EXPECT_EQ(mismatched, 0u);
    for (uint32_t i = 0; i < COUNT && i < n; ++i) {
        const uint32_t last_k = (n - 1) - ((n - 1 - i) % COUNT);
        EXPECT_EQ(latest[i], value_of(last_k)) << "parameter " << i;
    }
}

}  // namespace
}  // namespace tapestrel
