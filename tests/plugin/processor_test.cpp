// The audio processor driven through the CLAP ABI with a recording engine: block splitting,
// event decoding, tempo, buses, activation seeding and the flushes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/host/clap_host.h"
#include "recording_product.h"

namespace {

using namespace tapestrel::host;
using testing_product::EngineCall;
using testing_product::product;

// Runs the plug-in with an engine that records its calls. A test fills `in`, processes a block,
// and compares the recorded calls as a short script, in which P entries show how the block was
// split.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.start(48000.0));
        // Read after start(), because activation is what gives the plug-in its engine.
        engine = product().last;
        ASSERT_NE(engine, nullptr);
        // Drops the parameter seeds and the reset made by activation, so that a script holds just
        // the test's own calls.
        engine->calls.clear();
    }
    // Calls other than the per-block tempo, as a compact script: P<n> process, N<key> note,
    // S<index> set_param, R reset.
    std::string script() const {
        std::string s;
        for (const auto& c : engine->calls) {
            switch (c.kind) {
                case EngineCall::Process: s += "P" + std::to_string(c.a) + " "; break;
                case EngineCall::Note: s += "N" + std::to_string(c.a) + " "; break;
                case EngineCall::SetParam: s += "S" + std::to_string(c.a) + " "; break;
                case EngineCall::Reset: s += "R "; break;
                case EngineCall::Tempo: break;
            }
        }
        return s;
    }
    /// The note events the engine got, in order.
    std::vector<tapestrel::NoteEvent> notes_played() const {
        std::vector<tapestrel::NoteEvent> notes;
        for (const auto& c : engine->calls)
            if (c.kind == EngineCall::Note) notes.push_back(c.note);
        return notes;
    }
    // Searches from the newest call backwards; -1 means that no tempo was set.
    double last_tempo() const {
        for (auto it = engine->calls.rbegin(); it != engine->calls.rend(); ++it)
            if (it->kind == EngineCall::Tempo) return it->tempo;
        return -1;
    }

    // Declared before the plug-in, so it is destroyed after it and stays valid for the plug-in's
    // whole life.
    Host host;
    Plugin plugin{testing_product::factory(), host};
    testing_product::RecordingEngine* engine = nullptr;
    EventList in;
    OutputEvents out;
};

TEST(ProcessorActivation, SeedsEveryParameterThenResets) {
    Host host;
    Plugin plugin(testing_product::factory(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(44100.0));
    const auto& calls = product().last->calls;
    // 117 parameter values followed by one reset. The reset must come last, so that the engine
    // starts from the seeded values.
    ASSERT_EQ(calls.size(), 118u);
    for (uint32_t i = 0; i < 117; ++i) {
        EXPECT_EQ(calls[i].kind, EngineCall::SetParam);
        EXPECT_EQ(calls[i].a, i);
        EXPECT_EQ(calls[i].value, bramlet::PARAMS[i].default_value);
    }
    EXPECT_EQ(calls[117].kind, EngineCall::Reset);
    EXPECT_EQ(product().last->sample_rate, 44100.f);
}

TEST(ProcessorActivation, ValuesSetWhileInactiveSeedTheNextEngine) {
    Host host;
    Plugin plugin(testing_product::factory(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(48000.0));
    // With the plug-in inactive the flush below has no engine to write to; the value has to be
    // kept and handed over by the next activation.
    plugin.deactivate();
    EventList in;
    in.param(0, 29, 0.5);  // Gain, through the main-thread flush
    OutputEvents out;
    plugin.flush(in, out);
    ASSERT_TRUE(plugin.activate(48000.0));
    // Seeding runs in index order, so call 28 belongs to host id 29.
    EXPECT_EQ(product().last->calls[28].value, 0.5f);
    EXPECT_EQ(plugin.value(29), 0.5);
}

// The event at frame 100 cuts 256 frames into 100 and 156. The engine writes a running count
// starting at 1, so a gap or overlap between the two ranges would show in the output.
TEST_F(ProcessorTest, SplitsTheBlockAtEventTimes) {
    in.note_on(100, 60);
    ASSERT_EQ(plugin.process(256, in, out), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(script(), "P100 N60 P156 ");
    // The ranges are contiguous slices of the host's buffers.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(plugin.output()[1][i], static_cast<float>(i + 1)) << i;
}

TEST_F(ProcessorTest, AppliesAGroupInHostOrderBeforeItsRange) {
    in.param(40, 1, 3.0);
    in.param(40, 29, 0.5);
    in.note_on(40, 64);
    in.note_off(200, 64);
    plugin.process(256, in, out);
    // Events sharing a time do not split the block among themselves. The ranges add up: 40 + 160 +
    // 56 = 256.
    EXPECT_EQ(script(), "P40 S0 S28 N64 P160 N64 P56 ");
}

TEST_F(ProcessorTest, TimesPastTheBlockOrRunningBackwardsNeverRenderOutside) {
    in.note_on(100, 60);
    in.note_on(50, 61);   // earlier than the previous: applied where the last range ended
    in.note_on(300, 62);  // past the block: applied after the last range
    plugin.process(256, in, out);
    // The note at 50 is applied at 100, since frames already rendered cannot be revisited. The
    // note at 300 is applied at the end of the block.
    EXPECT_EQ(script(), "P100 N60 N61 P156 N62 ");
    EXPECT_EQ(engine->position, 256u);
}

// Hosts may send a block without frames just to deliver events, so these must not be lost and no
// empty range may be rendered.
TEST_F(ProcessorTest, ZeroFramesAppliesEventsAndRendersNothing) {
    in.note_on(0, 60);
    in.param(0, 1, 1.0);
    EXPECT_EQ(plugin.process(0, in, out), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(script(), "N60 S0 ");
}

struct TempoCase {
    bool has_transport;
    uint32_t flags;
    double tempo;
    // The tempo the engine must receive, which is 120 whenever the transport is absent, unflagged
    // or unusable.
    double expect;
};

class Tempo : public ProcessorTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(Tempo, FallsBackTo120) {
    const auto& c = GetParam();
    clap_event_transport_t t{};
    t.flags = c.flags;
    t.tempo = c.tempo;
    plugin.process(16, in, out, c.has_transport ? &t : nullptr);
    EXPECT_EQ(last_tempo(), c.expect);
}

// NaN and infinity need separate cases: a test for a tempo above zero already turns NaN away but
// lets infinity through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(Transport, Tempo,
                         ::testing::Values(TempoCase{false, 0, 0, 120}, TempoCase{true, CLAP_TRANSPORT_HAS_TEMPO, 140, 140},
                                           TempoCase{true, 0, 140, 120}, TempoCase{true, CLAP_TRANSPORT_HAS_TEMPO, 0, 120},
                                           TempoCase{true, CLAP_TRANSPORT_HAS_TEMPO, -90, 120},
                                           TempoCase{true, CLAP_TRANSPORT_HAS_TEMPO, Inf, 120},
                                           TempoCase{true, CLAP_TRANSPORT_HAS_TEMPO, NaN, 120}));

struct NoteCase {
    const char* what;
    void (*add)(EventList&);
    // With events at time 0 in a block of 8 frames, "P8 " alone means refused and "N60 P8 " means
    // accepted.
    const char* script;
};

class NoteDecoding : public ProcessorTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteDecoding, AcceptsOnlyWhatTheEngineCanPlay) {
    GetParam().add(in);
    plugin.process(8, in, out);
    EXPECT_EQ(script(), GetParam().script) << GetParam().what;
}

// A note-on needs a definite key and channel, so wildcards are refused there, while the port may
// be a wildcard or 0. Values below -1 are not wildcards and are refused for note-offs too.
INSTANTIATE_TEST_SUITE_P(
    Events, NoteDecoding,
    ::testing::Values(
        NoteCase{"channel wildcard", [](EventList& e) { e.note_on(0, 60, 0.8, -1); }, "P8 "},
        NoteCase{"key wildcard on a note-on", [](EventList& e) { e.note_on(0, -1, 0.8, 0); }, "P8 "},
        NoteCase{"key below the wildcard", [](EventList& e) { e.note_off(0, -2, 0.0, 0); }, "P8 "},
        NoteCase{"channel below the wildcard", [](EventList& e) { e.note_off(0, 60, 0.0, -2); }, "P8 "},
        NoteCase{"channel 16", [](EventList& e) { e.note_on(0, 60, 0.8, 16); }, "P8 "},
        NoteCase{"port wildcard", [](EventList& e) { e.note_on(0, 60, 0.8, 0, -1); }, "N60 P8 "},
        NoteCase{"port 1", [](EventList& e) { e.note_on(0, 60, 0.8, 0, 1); }, "P8 "},
        NoteCase{"MIDI on port 1", [](EventList& e) { e.midi(0, 0x90, 60, 100, 1); }, "P8 "},
        NoteCase{"MIDI note on", [](EventList& e) { e.midi(0, 0x90, 60, 100, 0); }, "N60 P8 "},
        NoteCase{"MIDI data byte first", [](EventList& e) { e.midi(0, 0x3C, 0x40, 0); }, "P8 "},
        NoteCase{"foreign event space", [](EventList& e) {
                     clap_event_note_t n{};
                     // Well formed apart from the space id 77, so that alone must cause the
                     // refusal.
                     n.header = {sizeof n, 0, 77, CLAP_EVENT_NOTE_ON, 0};
                     n.key = 60;
                     e.raw(&n, sizeof n);
                 }, "P8 "},
        NoteCase{"parameter of a foreign space", [](EventList& e) { e.param(0, 1, 3.0, nullptr, 3); }, "P8 "},
        NoteCase{"gesture events", [](EventList& e) { e.gesture(0, 1, true); }, "P8 "}));

TEST_F(ProcessorTest, ChokeReleasesWithVelocityZeroAndVelocityIsLimited) {
    in.note_on(0, 60, 1.7);
    in.note_choke(0, 60);
    in.note_on(0, 61, NaN);
    plugin.process(4, in, out);
    const std::vector<tapestrel::NoteEvent> notes = notes_played();
    // All three notes must arrive: an unusable velocity is corrected, and the note is not dropped.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].kind, tapestrel::NoteEvent::Kind::NoteOn);
    EXPECT_EQ(notes[0].velocity, 1.f);
    EXPECT_EQ(notes[1].kind, tapestrel::NoteEvent::Kind::NoteOff);
    EXPECT_EQ(notes[1].velocity, 0.f);
    // NaN has no nearest limit, so the rule is that it becomes 0.
    EXPECT_EQ(notes[2].velocity, 0.f);
}

TEST_F(ProcessorTest, WildcardNoteOffsAndChokesBecomeChannelModeMessages) {
    in.note_off(0, -1, 0.0, 3);   // every key of channel 3: All Notes Off
    in.note_choke(0, -1, -1);     // every key of every channel: All Sound Off
    in.note_off(0, 62, 0.5, -1);  // key 62 on any channel
    plugin.process(4, in, out);
    const std::vector<tapestrel::NoteEvent> notes = notes_played();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].kind, tapestrel::NoteEvent::Kind::Control);
    EXPECT_EQ(notes[0].channel, 3);
    EXPECT_EQ(notes[0].controller, 123);
    EXPECT_EQ(notes[1].kind, tapestrel::NoteEvent::Kind::Control);
    // The channel wildcard -1 cannot be stored in a channel mode message and becomes channel 0.
    EXPECT_EQ(notes[1].channel, 0);
    EXPECT_EQ(notes[1].controller, 120);
    // With a definite key the wildcard channel still gives an ordinary note-off, and its velocity
    // is kept.
    EXPECT_EQ(notes[2].kind, tapestrel::NoteEvent::Kind::NoteOff);
    EXPECT_EQ(notes[2].key, 62);
    EXPECT_EQ(notes[2].velocity, 0.5f);
}

TEST_F(ProcessorTest, MonoAndFourChannelBuses) {
    std::vector<float> a(64, 7.f), b(64, 7.f), c(64, 7.f), d(64, 7.f);
    float* four[] = {a.data(), b.data(), c.data(), d.data()};
    plugin.process_into(64, four, 4, in, out);
    // The engine renders two channels at most, however many the host's bus has.
    EXPECT_EQ(engine->calls.back().channels, 2u);
    EXPECT_EQ(a[63], 64.f);
    EXPECT_EQ(b[63], 64.f);
    for (float v : c) EXPECT_EQ(v, 0.f);  // cleared, not rendered
    for (float v : d) EXPECT_EQ(v, 0.f);

    engine->calls.clear();
    std::vector<float> m(32, 7.f);
    float* mono[] = {m.data()};
    plugin.process_into(32, mono, 1, in, out);
    EXPECT_EQ(engine->calls.back().channels, 1u);
    // The engine's count runs on across blocks: 64 frames came before, so the first sample here is
    // 65. Clearing the recorded calls does not reset it.
    EXPECT_EQ(m[0], 65.f);
}

TEST_F(ProcessorTest, SixtyFourBitBuffersGetTheEngineOutputAndMissingBuffersFail) {
    in.note_on(0, 60);
    std::vector<double> l(16, 7.0), r(16, 7.0), spare(16, 7.0);
    double* d64[] = {l.data(), r.data(), spare.data()};
    // Zero-initialised, so data32 stays null and the processor has to use the 64-bit pointers.
    clap_audio_buffer_t buffer{};
    buffer.data64 = d64;
    buffer.channel_count = 3;
    clap_process_t p{};
    p.frames_count = 16;
    p.audio_outputs = &buffer;
    p.audio_outputs_count = 1;
    p.in_events = in.clap();
    p.out_events = out.clap();
    {
        // These calls bypass the wrapper's process(), so the thread must be marked as the audio
        // thread by hand.
        AudioThread audio;
        EXPECT_EQ(plugin.clap()->process(plugin.clap(), &p), CLAP_PROCESS_CONTINUE);
    }
    EXPECT_EQ(script(), "N60 P16 ");
    EXPECT_EQ(engine->calls.back().channels, 2u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(l[i], static_cast<double>(i + 1)) << i;
        EXPECT_EQ(r[i], static_cast<double>(i + 1)) << i;
        EXPECT_EQ(spare[i], 0.0) << "a channel past the engine's two is cleared";
    }
    // Bit 2 stands for the third channel, which is constant because it was cleared; the two
    // rendered channels must not be marked.
    EXPECT_EQ(buffer.constant_mask, uint64_t{1} << 2);

    // A block longer than the host's own maximum (4096 at activation) is refused untouched.
    std::vector<double> big(8192, 7.0);
    // Both channels may share one buffer here because the call must be refused before anything is
    // written.
    double* wide[] = {big.data(), big.data()};
    buffer.data64 = wide;
    buffer.channel_count = 2;
    p.frames_count = 8192;
    engine->calls.clear();
    {
        AudioThread audio;
        EXPECT_EQ(plugin.clap()->process(plugin.clap(), &p), CLAP_PROCESS_ERROR);
        // Now neither the 32-bit nor the 64-bit pointers are set, so even a block of valid length
        // has to fail.
        buffer.data64 = nullptr;
        p.frames_count = 16;
        EXPECT_EQ(plugin.clap()->process(plugin.clap(), &p), CLAP_PROCESS_ERROR);
    }
    // Neither refused call may reach the engine, not even with the note still waiting in `in`.
    EXPECT_EQ(script(), "");
    EXPECT_EQ(big[0], 7.0);

    // A null channel pointer is never written; the channels before it still render.
    std::vector<float> left(16, 7.f);
    float* holes[] = {left.data(), nullptr};
    EXPECT_EQ(plugin.process_into(16, holes, 2, in, out), CLAP_PROCESS_CONTINUE);
    // Rendering stops at the first missing pointer, which leaves the engine one channel.
    EXPECT_EQ(engine->calls.back().channels, 1u);
}

TEST_F(ProcessorTest, NoPortsStillAppliesEvents) {
    in.note_on(3, 60);
    in.param(5, 1, 4.0);
    clap_process_t p{};
    p.frames_count = 32;
    p.in_events = in.clap();
    p.out_events = out.clap();
    AudioThread audio;
    EXPECT_EQ(plugin.clap()->process(plugin.clap(), &p), CLAP_PROCESS_CONTINUE);
    // With no output there is nothing to render or split, so both events are applied in order
    // despite their times of 3 and 5.
    EXPECT_EQ(script(), "N60 S0 ");
}

// Values automated in the middle of a block must also be visible on the plug-in's main-thread
// side, already rounded.
TEST_F(ProcessorTest, HostAutomationReachesTheEditorModel) {
    in.param(10, 29, 0.25);
    in.param(20, 1, 1.4);  // Scale rounds to 1
    plugin.process(64, in, out);
    EXPECT_EQ(plugin.value(29), 0.25);
    EXPECT_EQ(plugin.value(1), 1.0);
}

TEST_F(ProcessorTest, AudioThreadFlushAppliesEventsWithoutRendering) {
    // The plug-in stays active but is not processing, so the flush still goes to the engine.
    plugin.stop_processing();
    in.note_on(0, 60);
    in.param(0, 29, 1.5);
    plugin.flush(in, out);
    EXPECT_EQ(script(), "N60 S28 ");
    // No frame was rendered, so the engine's count has not moved.
    EXPECT_EQ(engine->position, 0u);
    EXPECT_EQ(plugin.value(29), 1.5);
}

TEST_F(ProcessorTest, FlushesDenormalsWhileProcessingAndRestoresTheCallersMode) {
    // 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero in the SSE control register.
    // Clearing both first makes sure that the processor is what sets them.
    const unsigned int before = _mm_getcsr() & ~0x8040u;  // the host runs without FTZ and DAZ
    _mm_setcsr(before);
    plugin.process(32, in, out);
    EXPECT_EQ(engine->csr_seen & 0x8040u, 0x8040u);
    // The whole register is compared, because the host's thread must get back exactly the mode it
    // came with.
    EXPECT_EQ(_mm_getcsr(), before);
}

TEST_F(ProcessorTest, ResetReachesTheEngine) {
    plugin.reset();
    EXPECT_EQ(script(), "R ");
}

}  // namespace
