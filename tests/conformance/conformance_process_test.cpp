// Processing as strict hosts do it: every output sample written, finite and not subnormal,
// nothing written outside the block, across sample rates, block sizes, transports, life-cycle
// orders, host extension sets and audio threads.
#include "conformance/conformance.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace conformance {
namespace {

// A short phrase: a chord at the start, one note released and another started later.
EventList chord(uint32_t at = 0) {
    // The three notes share the time `at` and none is released here, so the chord stays held while
    // the caller renders on. The caller picks an `at` that falls inside its first block.
    EventList e;
    e.note_on(at, 48, 0.9);
    e.note_on(at, 55, 0.7);
    e.note_on(at, 64, 0.5);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Buffers

struct BufferCase {
    uint32_t channels;
    uint32_t frames;
};

// ModuleTest also serves plain TEST_F cases, so the parameter is mixed in here through
// WithParamInterface instead of deriving from TestWithParam.
class Buffers : public ModuleTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(Buffers, EverySampleOfTheBlockAndNothingElseIsWritten) {
    const auto [channels, frames] = GetParam();
    auto p = make();
    // Activation allows 1 to 4096 frames, so the sizes under test lie far below the maximum, and
    // the zero-frame case lies even below the minimum.
    ASSERT_TRUE(p->start(48000, 1, 4096));
    StrictProcessor sp(channels);
    // Only the first block carries events, in its middle: 333 frames put the chord at 166, and 1
    // frame puts it at 0. The seven blocks that follow have no input and must still be written in
    // full from held notes.
    for (int b = 0; b < 8; ++b) sp.run(p->clap(), frames, b == 0 ? chord(frames / 2) : EventList{});
    EXPECT_CONFORMS(sp);
    // With zero frames there is no sample in which the chord could be heard, so only conformance
    // is checked.
    if (frames > 0) {
        EXPECT_GT(sp.peak(), 0.f) << "the fixture must hear the chord";
    }
}

INSTANTIATE_TEST_SUITE_P(Host, Buffers,
                         ::testing::Values(BufferCase{2, 0}, BufferCase{2, 1}, BufferCase{2, 333}, BufferCase{1, 64},
                                           BufferCase{4, 300}, BufferCase{8, 17}));

TEST_F(ModuleTest, ExtraChannelsAreSilentAndTheFirstTwoCarryTheSound) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp(4);
    render(*p, sp, 9600, 480, chord());
    EXPECT_CONFORMS(sp);
    for (uint32_t c = 2; c < 4; ++c)
        EXPECT_TRUE(std::all_of(sp.rendered()[c].begin(), sp.rendered()[c].end(), [](float v) { return v == 0.f; }));
    // The channels from 2 up were just required to be zero, so energy found here has to come from
    // the first two.
    EXPECT_GT(energy(sp), 0.0);
}

// The checker itself: a fake plug-in breaks one rule per case and must be caught.
struct Misdeed {
    // Names the case in the test name as well, where spaces become underscores. Keep it to
    // letters, digits and spaces, and unique in the list, because GoogleTest accepts nothing else
    // in a name.
    const char* what;
    // A plain function pointer, so the lambdas in the case list cannot capture anything. It runs
    // after a correct block has been written and spoils just one thing.
    void (*act)(const clap_process_t*);
    const char* caught;  // part of the problem text
};

// Hands the running case to misbehave, whose C signature has no room for it. It is null until the
// test body sets it, and misbehave dereferences it, so it must be set before the first run.
const Misdeed* current_misdeed = nullptr;

// Writes a well-behaved block first: 0.25 in each sample of each output channel, with no channel
// marked constant. What the checker then reports comes from the act that follows.
clap_process_status misbehave(const clap_plugin_t*, const clap_process_t* p) {
    for (uint32_t c = 0; c < p->audio_outputs[0].channel_count; ++c)
        std::fill_n(p->audio_outputs[0].data32[c], p->frames_count, 0.25f);
    // Must come before act, because two of the cases set this mask themselves and would otherwise
    // be undone.
    p->audio_outputs[0].constant_mask = 0;
    current_misdeed->act(p);
    // The error case has an empty act; its expected text doubles as the switch for the return
    // value. Wrapping the literal in std::string compares the characters and not the two pointers.
    return current_misdeed->caught == std::string("CLAP_PROCESS_ERROR") ? CLAP_PROCESS_ERROR : CLAP_PROCESS_CONTINUE;
}

// Sends an output event with the given time and type. The body and size are those of a gesture
// whatever the type, so for a transport event only the header carries meaning.
void push(const clap_process_t* p, uint32_t time, uint16_t type) {
    clap_event_param_gesture_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    p->out_events->try_push(p->out_events, &e.header);
}

class Checker : public ::testing::TestWithParam<Misdeed> {};

// Reversed expectation: the test passes when the checker complains, and the complaint must contain
// the text of this case. A different problem alone is not enough.
TEST_P(Checker, CatchesAPluginThatBreaksARule) {
    current_misdeed = &GetParam();
    clap_plugin_t fake{};
    // Only process is filled in and the other callbacks stay null, so the fake can go through run
    // and nothing more of a plug-in's life cycle.
    fake.process = misbehave;
    StrictProcessor sp;
    sp.wide = false;  // the misdeeds write 32-bit buffers
    EventList in;
    // Gives the "input event changed" case an event at index 0 to tamper with: its time goes from
    // 3 to 1.
    in.note_on(3, 60);
    // The sample indices and event times in the case list assume 64 frames: 63 is the last valid
    // position and 64 the first one past the block. Change them together.
    sp.run(&fake, 64, in);
    ASSERT_FALSE(sp.problems().empty()) << GetParam().what;
    EXPECT_NE(problems_text(sp).find(GetParam().caught), std::string::npos) << problems_text(sp);
}

INSTANTIATE_TEST_SUITE_P(
    Self, Checker,
    ::testing::Values(
        Misdeed{"error", [](const clap_process_t*) {}, "CLAP_PROCESS_ERROR"},
        Misdeed{"a sample left",
                [](const clap_process_t* p) {
                    // Copies the four bytes just past the block over the last sample, so sample 63
                    // again holds what the host put there and looks untouched. memcpy keeps the
                    // bit pattern exactly, whatever float it forms.
                    std::memcpy(p->audio_outputs[0].data32[1] + 63, &p->audio_outputs[0].data32[1][64], 4);
                },
                "sample 63 was not written"},
        Misdeed{"NaN", [](const clap_process_t* p) { p->audio_outputs[0].data32[0][5] = std::nanf(""); },
                "sample 5 is"},
        Misdeed{"subnormal", [](const clap_process_t* p) { p->audio_outputs[0].data32[0][6] = 1e-40f; }, "sample 6 is"},
        Misdeed{"past the block", [](const clap_process_t* p) { p->audio_outputs[0].data32[0][64] = 0.f; },
                "past the block was written"},
        Misdeed{"input written", [](const clap_process_t* p) { p->audio_inputs[0].data32[1][0] = 0.f; },
                "input buffer was written"},
        Misdeed{"descriptor changed", [](const clap_process_t* p) { p->audio_outputs[0].latency = 9; },
                "output buffer descriptor"},
        Misdeed{"constant mask left as the host filled it",
                [](const clap_process_t* p) { p->audio_outputs[0].constant_mask = ~uint64_t{0}; },
                "channels the bus does not have"},
        Misdeed{"a changing channel marked constant",
                [](const clap_process_t* p) {
                    // Channel 1 holds 0.25 except for 0.5 at sample 40, while the mask claims both
                    // channels are constant. For channel 0 the claim is true, so the report must
                    // name channel 1.
                    p->audio_outputs[0].data32[1][40] = 0.5f;
                    p->audio_outputs[0].constant_mask = 0b11;
                },
                "channel 1 is marked constant but is not"},
        Misdeed{"input event changed",
                [](const clap_process_t* p) {
                    // The host hands out const events; the cast plays a plug-in that ignores this
                    // and writes into the host's list.
                    const_cast<clap_event_header_t*>(p->in_events->get(p->in_events, 0))->time = 1;
                },
                "input event 0 was changed"},
        Misdeed{"transport event out", [](const clap_process_t* p) { push(p, 0, CLAP_EVENT_TRANSPORT); },
                "transport event"},
        Misdeed{"events out of order",
                [](const clap_process_t* p) {
                    // Both times lie inside the 64 frames, so the step back from 10 to 4 is the
                    // only rule broken.
                    push(p, 10, CLAP_EVENT_PARAM_GESTURE_BEGIN);
                    push(p, 4, CLAP_EVENT_PARAM_GESTURE_END);
                },
                "goes back in time"},
        Misdeed{"event past the block", [](const clap_process_t* p) { push(p, 64, CLAP_EVENT_PARAM_GESTURE_BEGIN); },
                "is past the block"}),
    [](const auto& tp) {
        // GoogleTest names may not contain spaces, so "a sample left" becomes "a_sample_left".
        std::string s = tp.param.what;
        std::replace(s.begin(), s.end(), ' ', '_');
        return s;
    });

// ---------------------------------------------------------------------------------------------
// Sample rates and block sizes

TEST_F(ModuleTest, EverySampleRateIsANewActivationWithCleanSound) {
    auto p = make();
    for (double rate : {1234.5678, 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                        192000.0, 384000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(p->start(rate, 1, 2048));
        // A new checker for each rate, so the peak of one rate cannot hide silence at the next.
        StrictProcessor sp;
        sp.keep_rendered = false;
        // 50 ms of sound: 61 frames at 1234.5678 Hz, 38400 at 768 kHz. Even the shortest run
        // leaves 54 frames after the chord at 7.
        render(*p, sp, static_cast<uint32_t>(rate * 0.05), 2048, chord(7));
        EXPECT_CONFORMS(sp);
        EXPECT_GT(sp.peak(), 1e-4f);
        // The same instance is started again at the next rate, and CLAP allows activation only
        // while inactive.
        p->deactivate();
    }
}

class MaxBlock : public ModuleTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MaxBlock, FullShortAndSingleFrameBlocksAreClean) {
    const uint32_t max = GetParam();
    auto p = make();
    ASSERT_TRUE(p->start(44100, 1, max));
    StrictProcessor sp;
    sp.keep_rendered = false;
    // At least two full blocks and at least 0.2 s. A maximum of 1 gives 8820 blocks of one frame,
    // a maximum of 16384 gives 32768 frames.
    const uint32_t total = std::max(2 * max, 8820u);
    render(*p, sp, total, max, chord(max / 3));
    // Ends with irregular sizes: a maximum of 17 gives 17, 8, 1 and 0. For a maximum of 1 the half
    // would be 0, so it is raised to 1.
    for (uint32_t n : {max, std::max(max / 2, 1u), 1u, 0u}) sp.run(p->clap(), n, EventList{});
    EXPECT_CONFORMS(sp);
    EXPECT_GT(sp.peak(), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Host, MaxBlock, ::testing::Values(1u, 10u, 17u, 256u, 1024u, 1536u, 2027u, 4096u, 16384u));

// The same notes at the same sample times sound the same whatever blocks the host cuts.
TEST_F(ModuleTest, RandomBlockSizesGiveTheSameSoundAsFixedBlocks) {
    // Fixed seed: each run of the test gets the same notes.
    std::mt19937_64 rng(11);
    struct Note {
        uint32_t time;
        int16_t key;
        bool on;
    };
    std::vector<Note> notes;
    for (int i = 0; i < 24; ++i) {
        const auto t = static_cast<uint32_t>(rng() % 40000);
        const auto key = static_cast<int16_t>(36 + rng() % 48);
        notes.push_back({t, key, true});
        // Notes last 1000 to 8999 samples. One that starts late may have its release beyond the
        // 48000 rendered samples; that release is then not sent in either rendering.
        notes.push_back({t + 1000 + static_cast<uint32_t>(rng() % 8000), key, false});
    }
    // Stable, so events at the same time keep the order in which they were drawn and both
    // renderings get one identical sequence.
    std::stable_sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.time < b.time; });
    const uint32_t total = 48000;

    auto play = [&](auto next_block) {
        auto p = make();
        EXPECT_TRUE(p->start(48000, 1, 2048));
        StrictProcessor sp;
        size_t k = 0;
        for (uint32_t done = 0; done < total;) {
            // Cuts the last block so that exactly `total` frames are rendered: with 256 the final
            // block has 128. Both renderings need equal lengths to be compared.
            const uint32_t n = std::min(next_block(), total - done);
            EventList in;
            // k carries on from block to block, and times become relative to the block start: with
            // blocks of 256, a note at 300 goes into the second block at offset 44.
            for (; k < notes.size() && notes[k].time < done + n; ++k) {
                if (notes[k].on) in.note_on(notes[k].time - done, notes[k].key, 0.8);
                else in.note_off(notes[k].time - done, notes[k].key);
            }
            sp.run(p->clap(), n, in);
            done += n;
        }
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    const auto fixed = play([] { return 256u; });
    std::mt19937_64 sizes(5);
    // Sizes run from 1 to 2048, the maximum given at activation.
    const auto random = play([&] { return 1u + static_cast<uint32_t>(sizes() % 2048); });
    double e = 0;
    for (float v : fixed[0]) e += double(v) * v;
    // Two silent renderings would compare equal, so the comparison below means something only once
    // there is sound.
    ASSERT_GT(e, 0.0);
    EXPECT_EQ(difference(fixed, random), "");
}

// ---------------------------------------------------------------------------------------------
// Transport

struct TransportCase {
    const char* what;
    uint32_t block;
    int mode;  // 0 none, 1 random per block, 2 a transport event at every sample as well
};

class Transports : public ModuleTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(Transports, AnyTransportIsClean) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.what);
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    sp.keep_rendered = false;
    std::mt19937_64 rng(3);
    // Blocks are not shortened at the end: 333 frames give 73 blocks, 24309 frames in all. In mode
    // 2 the chord goes in ahead of the transport events, which keeps the list ordered by time.
    for (uint32_t done = 0; done < 24000; done += c.block) {
        EventList in;
        if (done == 0) in = chord(0);
        Transport t = Transport::random(rng);
        if (c.mode == 2)
            for (uint32_t i = 0; i < c.block; ++i) in.transport(i, Transport::random(rng).get());
        sp.run(p->clap(), c.block, in, c.mode == 0 ? nullptr : t.ptr());
    }
    EXPECT_CONFORMS(sp);
    EXPECT_GT(sp.peak(), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Host, Transports,
                         ::testing::Values(TransportCase{"none", 512, 0}, TransportCase{"random per block", 333, 1},
                                           TransportCase{"changing every sample", 1, 1},
                                           TransportCase{"an event at every sample", 480, 2}));

// No transport, a transport without tempo (NaN under a clear flag) and a tempo of 120 are the
// same to the plug-in.
TEST_F(ModuleTest, MissingOrInvalidTempoCountsAs120) {
    // The transport pointers passed in belong to temporaries that live until the end of the
    // calling expression, so t must not be kept beyond this call.
    auto play = [&](const clap_event_transport_t* t) {
        auto p = make();
        EXPECT_TRUE(p->start(48000, 1, 1024));
        StrictProcessor sp;
        render(*p, sp, 48000, 1000, chord(), t);
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    const auto none = play(nullptr);
    EXPECT_EQ(difference(play(Transport().playing().beats(3.5).time_signature(3, 4).ptr()), none), "") << "no tempo";
    EXPECT_EQ(difference(play(Transport().tempo(120.0).ptr()), none), "") << "tempo 120";
    EXPECT_EQ(difference(play(Transport().tempo(-3.0).ptr()), none), "") << "negative tempo";
    EXPECT_EQ(difference(play(Transport().tempo(std::nan("")).ptr()), none), "") << "NaN tempo under a set flag";
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST_F(ModuleTest, ProcessDeactivateProcessResetProcess) {
    auto p = make();
    StrictProcessor sp;
    ASSERT_TRUE(p->start(48000, 1, 512));
    render(*p, sp, 4800, 512, chord());
    p->deactivate();
    ASSERT_TRUE(p->start(44100, 1, 512));
    render(*p, sp, 4410, 512, chord());
    p->stop_processing();
    p->reset();
    ASSERT_TRUE(p->start_processing());
    // Drops the audio from before the reset, so that what is kept lines up sample for sample with
    // the fresh instance.
    sp.clear_rendered();
    render(*p, sp, 8820, 512, chord(3));
    EXPECT_CONFORMS(sp);
    const auto after_reset = sp.rendered();

    // After reset the instance sounds like a fresh one at the same rate.
    auto fresh = make();
    // Rate, block size, chord time and length must match the render after the reset; the instances
    // then differ only in their past.
    ASSERT_TRUE(fresh->start(44100, 1, 512));
    StrictProcessor sf;
    render(*fresh, sf, 8820, 512, chord(3));
    EXPECT_GT(energy(sf), 0.0);
    EXPECT_EQ(difference(after_reset, sf.rendered()), "");
}

TEST_F(ModuleTest, ResetWhileNotesSoundGivesSilence) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 512));
    StrictProcessor sp;
    render(*p, sp, 4800, 480, chord());
    // Shows that the notes were sounding. No release is sent afterwards, so the silence below can
    // only be due to reset.
    ASSERT_GT(sp.peak(), 1e-4f);
    p->reset();
    // The peak has to start over too, since exactly 0 is expected of it below.
    sp.clear_rendered();
    render(*p, sp, 4800, 480);
    EXPECT_CONFORMS(sp);
    EXPECT_EQ(sp.peak(), 0.f);
}

// ---------------------------------------------------------------------------------------------
// Host extensions

struct ExtCase {
    const char* what;
    HostExtensions ext;
};

class HostOffers : public ModuleTest, public ::testing::WithParamInterface<ExtCase> {};

TEST_P(HostOffers, WholeLifeWorksWithWhateverTheHostOffers) {
    const auto& c = GetParam();
    // A host of its own with the extensions of this case, declared before both instances so that
    // it is destroyed after them.
    Host h(c.ext);
    auto a = make(h);
    EventList set;
    set.param(0, 29, 0.5);  // Gain
    flush(*a, set);
    EXPECT_EQ(a->value(29), 0.5);
    ASSERT_TRUE(a->start(48000, 1, 512));
    StrictProcessor sp;
    EventList first = chord();
    first.param(10, 1, 3.0);  // Scale
    render(*a, sp, 9600, 512, first);
    EXPECT_CONFORMS(sp);
    EXPECT_GT(sp.peak(), 0.f);
    EXPECT_EQ(a->value(1), 3.0);

    OutStream out;
    ASSERT_TRUE(a->save(out));
    auto b = make(h);
    // Forgets what the first instance and the creation of the second one caused, so the calls
    // checked below start with the load.
    h.clear_calls();
    InStream in(out.bytes);
    ASSERT_TRUE(b->load(in));
    EXPECT_EQ(b->value(29), 0.5);
    EXPECT_EQ(b->value(1), 3.0);
    EXPECT_EQ(h.count("rescan"), 0u) << "the host loaded the state itself";
    for (const auto& call : h.calls())
        EXPECT_TRUE(c.ext.params || (call.what != "rescan" && call.what != "request_flush" && call.what != "clear"))
            << call.what << " without the host's params extension";
    a->deactivate();
}

INSTANTIATE_TEST_SUITE_P(Host, HostOffers,
                         ::testing::Values(ExtCase{"none", HostExtensions::none()},
                                           ExtCase{"params only", {true, false, false, false, false}},
                                           ExtCase{"state only", {false, true, false, false, false}},
                                           ExtCase{"gui and timers", {false, false, true, true, false}},
                                           ExtCase{"all", HostExtensions{}}),
                         [](const auto& tp) {
                             std::string s = tp.param.what;
                             std::replace(s.begin(), s.end(), ' ', '_');
                             return s;
                         });

// ---------------------------------------------------------------------------------------------
// Threads

// The main thread is this test's thread; every processing phase runs on a thread of its own.
// The sound is the same as with one audio thread, and the plug-in calls the host only from the
// main thread.
TEST_F(ModuleTest, ANewAudioThreadForEveryPhase) {
    auto play = [&](bool new_threads) {
        auto p = make();
        // Only activates: start_processing belongs to the audio thread and is called inside each
        // phase. One activation spans all six phases.
        EXPECT_TRUE(p->activate(48000, 1, 512));
        StrictProcessor sp;
        for (int phase = 0; phase < 6; ++phase) {
            // Captures by reference, so on_new_thread must not return before the body has
            // finished; the main thread reads the value and saves right after it.
            auto body = [&] {
                EXPECT_TRUE(p->start_processing());
                EventList in = chord(static_cast<uint32_t>(phase * 7));
                in.param(100, 29, 0.3 + 0.1 * phase);
                render(*p, sp, 2400, 480, in);
                p->stop_processing();
            };
            if (new_threads) {
                EXPECT_NE(tapestrel::host::on_new_thread(body), std::this_thread::get_id());
            } else {
                body();
            }
            // Between phases the main thread reads values and saves, as hosts do.
            EXPECT_NEAR(p->value(29), 0.3 + 0.1 * phase, 1e-6);
            OutStream s;
            EXPECT_TRUE(p->save(s));
        }
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    host.clear_calls();
    const auto threaded = play(true);
    EXPECT_EQ(difference(threaded, play(false)), "");
    const auto main_id = std::this_thread::get_id();
    for (const auto& call : host.calls()) EXPECT_EQ(call.thread, main_id) << call.what << " from an audio thread";
}

// Active but not processing, the host flushes parameters on its audio thread; the values reach
// the host side and the engine, and the plug-in calls the host from no audio thread.
TEST_F(ModuleTest, AudioThreadFlushWhileActive) {
    auto p = make();
    ASSERT_TRUE(p->activate(48000, 1, 512));
    host.clear_calls();
    tapestrel::host::on_new_thread([&] {
        EventList in;
        in.param(0, 29, 0.4);  // Gain
        in.param(0, 1, 4.0);   // Scale
        OutputEvents out;
        p->flush(in, out);
        EXPECT_EQ(out.size(), 0u);
    });
    // The value has passed through a float, so 0.4 comes back as the double nearest to 0.4f and
    // not as 0.4. The 4.0 below is exact in both types.
    EXPECT_EQ(p->value(29), static_cast<double>(0.4f));
    EXPECT_EQ(p->value(1), 4.0);
    auto play = [&](Plugin& q) {
        EXPECT_TRUE(q.start_processing());
        StrictProcessor sp;
        EventList notes;
        notes.note_on(0, 60, 0.8);
        render(q, sp, 9600, 480, notes);
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    // The same sound as an instance given the values before activation.
    auto q = make();
    EventList before;
    before.param(0, 29, 0.4);
    before.param(0, 1, 4.0);
    flush(*q, before);
    ASSERT_TRUE(q->activate(48000, 1, 512));
    const auto flushed = play(*p);
    EXPECT_GT(energy_of(flushed), 0.0);
    EXPECT_EQ(difference(flushed, play(*q)), "");
    for (const auto& call : host.calls())
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what << " from an audio thread";
}

}  // namespace
}  // namespace conformance
