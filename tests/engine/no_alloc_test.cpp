// Proves that PolyEngine never allocates on the audio thread: the global operator new and
// delete of this test binary count every call while the engine renders with notes, MIDI
// (channel messages included) and parameter changes, resets and meters.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "support/allocation_scope.h"

namespace bramlet::test {
namespace {

// Adding every reading into one float lets a single check at the end cover them all: once a NaN or
// infinity enters the sum, later additions cannot make it finite again.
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
        {
            test_support::AllocationScope probe_scope;
            void* volatile probe = ::operator new(4);
            ::operator delete(probe);
            ASSERT_EQ(probe_scope.allocations() + probe_scope.deallocations(), 2u);
        }

        test_support::AllocationScope audio;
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
            // The channel's controllers and messages on any channel: volume, balance and
            // expression ramps, All Notes Off, Reset All Controllers, and All Sound Off with
            // events waiting for its fade (more than its queue takes, every eighth round).
            const auto ch_status = uint8_t(0xB0 | (round % 16));
            midi(*e, ch_status, 7, uint8_t(round * 5 % 128));
            midi(*e, ch_status, 10, uint8_t(round * 11 % 128));
            midi(*e, ch_status, 11, uint8_t(127 - round));
            if (round % 5 == 1) midi(*e, ch_status, 123, 0);
            if (round % 7 == 2) midi(*e, ch_status, 121, 0);
            if (round % 4 == 3) {
                midi(*e, ch_status, 120, 0);
                const int waiting = round % 8 == 7 ? int(PolyEngine::PENDING_CAPACITY) + 3 : 5;
                for (int i = 0; i < waiting; ++i) {
                    note_on(*e, uint8_t(40 + i % 40), 0.5f);
                    if (i == 2) midi(*e, ch_status, 120, 0);
                }
            }
            e->process(std::span<float* const>(ch, 2 + round % 2), uint32_t(1 + (round * 97) % 1024));
            if (round % 3 == 0) note_off(*e, k);
            e->meters(meters);
            if (round == 25) e->reset();
        }
        audio.stop();
        EXPECT_EQ(audio.allocations(), 0u);
        EXPECT_EQ(audio.deallocations(), 0u);
        EXPECT_TRUE(std::isfinite(meters.sum));
    }
}

}  // namespace
}  // namespace bramlet::test
