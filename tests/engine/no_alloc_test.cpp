// Proves that PolyEngine never allocates on the audio thread: the global operator new and
// delete of this test binary count every call while the engine renders with notes, MIDI and
// parameter changes, resets and meters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine_test_util.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* counted_alloc(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t al) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(al);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
namespace {
void counted_free(void* p) noexcept {
    if (p && g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace bramlet::test {
namespace {

struct NullMeters : tapestrel::MeterSink {
    float sum = 0;
    void meter(uint32_t, float l, float r) noexcept override { sum += l + r; }
};

TEST(EngineNoAlloc, RenderingNotesAndParameterChangesNeverAllocates) {
    for (KernelIsa isa : runnable_isas()) {
        SCOPED_TRACE(isa_name(isa));
        auto e = make_engine(48000.0, isa);
        std::vector<float> l(1024), r(1024), m(1024);
        float* ch[3] = {l.data(), r.data(), m.data()};
        NullMeters meters;

        // The counter itself works: an allocation while counting is seen.
        g_allocations = 0;
        g_counting = true;
        auto* probe = new int(3);
        delete probe;
        g_counting = false;
        ASSERT_EQ(g_allocations.load(), 2);

        g_allocations = 0;
        g_counting = true;
        for (int round = 0; round < 40; ++round) {
            const auto k = uint8_t(36 + (round * 7) % 48);
            e->set_param(P::WIDTH, float(round % 16));
            e->set_param(P::WAVE, float(round % 5));
            e->set_param(P::SELECT, float(round % 6));
            e->set_param(P::LOW_PASS, float(round % 10));
            e->set_param(P::MODE, float(round / 20));
            e->set_param(P::CHORUS_ON, float(round % 2));
            e->set_param(P::REVERB_ON, float((round / 3) % 2));
            e->set_param(P::DELAY_ON, float((round / 5) % 2));
            e->set_param(P::LIMIT, float((round / 7) % 2));
            e->set_param(mod_param(2, MOD_ON), 1.f);
            e->set_param(mod_param(2, MOD_DEST), float(round % 17));
            e->set_param(mod_param(2, MOD_DEPTH), 0.5f);
            e->set_tempo(100.0 + round);
            note_on(*e, k, 0.8f);
            midi(*e, 0xB0, 1, uint8_t(round * 3));
            midi(*e, 0xB0, 64, round % 4 == 0 ? 127 : 0);
            midi(*e, 0xD0, uint8_t(round), 0);
            e->note(tapestrel::NoteEvent::pitch_bend(0, 8192, float(round % 3 - 1) * 0.5f));
            e->process(std::span<float* const>(ch, 2 + round % 2), uint32_t(1 + (round * 97) % 1024));
            if (round % 3 == 0) note_off(*e, k);
            e->meters(meters);
            if (round == 25) e->reset();
        }
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_TRUE(std::isfinite(meters.sum));
    }
}

}  // namespace
}  // namespace bramlet::test
