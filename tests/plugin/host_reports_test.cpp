// What the loaded module tells its host besides audio: the tail of its sound through
// "clap.tail" (and the host's changed() from the audio thread when it moves), and its messages
// through the host's "clap.log", or standard error for a host without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/module_test.h"
#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;

constexpr double RATE = 48000.0;
// At RATE a block lasts 480 / 48000 = 10 ms, so a hundred blocks make one second of sound.
constexpr uint32_t BLOCK = 480;

using test_support::param_named;

// The module, `host` and make() come from the base fixture; this one adds the peak recording that
// the decay measurement needs.
class HostReports : public test_support::ModuleTest {
protected:
    /// Processes one block; returns its status and adds the larger magnitude of the two sides
    /// per frame to `levels`.
    clap_process_status block(Plugin& p, const EventList& in, std::vector<float>& levels) {
        OutputEvents out;
        const clap_process_status s = p.process(BLOCK, in, out);
        // Reads output channels 0 and 1, so the plug-in must have been started with blocks of at
        // least BLOCK frames.
        for (uint32_t i = 0; i < BLOCK; ++i)
            levels.push_back(std::max(std::fabs(p.output()[0][i]), std::fabs(p.output()[1][i])));
        return s;
    }
};

// Plays one note, releases it, runs empty blocks until the plug-in asks to sleep, and then
// compares the reported tail with the time the recorded level took to fall by 60 dB.
TEST_F(HostReports, TheTailOfTheDefaultSoundWithA10sReverbCoversItsMeasuredDecay) {
    auto p = make();
    ASSERT_TRUE(p->start(RATE, 1, BLOCK));
    std::vector<float> levels;
    // The parameters stand ahead of the note at the same time 0, so the reverb is already on when
    // the note starts.
    EventList setup;
    setup.param(0, param_named(*p, "Reverb On"), 1.0);
    setup.param(0, param_named(*p, "Reverb Decay"), 1.0);  // 10 s
    setup.note_on(0, 60, 1.0);
    block(*p, setup, levels);
    // The setup block counts as the first, so 49 more give 50 x 480 = 24000 frames.
    for (int b = 1; b < 50; ++b) block(*p, {}, levels);  // 0.5 s
    EventList off;
    off.note_off(0, 60);
    // The note-off is at time 0 of the next block, so this index is the exact frame of the
    // release.
    const size_t released = levels.size();
    block(*p, off, levels);
    bool slept = false;
    // The frame limit ends the loop for a plug-in that stays awake: 60 x 48000 = 2880000 frames
    // after the release.
    while (!slept && levels.size() < released + static_cast<size_t>(60 * RATE))
        slept = block(*p, {}, levels) == CLAP_PROCESS_SLEEP;
    ASSERT_TRUE(slept) << "still awake 60 s after the note";

    // The peak is taken over the held note as well, so the fall is measured from the loudest frame
    // of the whole recording.
    const float top = *std::max_element(levels.begin(), levels.end());
    size_t last = released;
    // A factor of 1e-3 is -60 dB. `last` ends one past the final frame at or above that level, and
    // stays at the release if there is none, which gives 0 s.
    for (size_t i = released; i < levels.size(); ++i)
        if (levels[i] >= top * 1e-3f) last = i + 1;
    const double measured_s = static_cast<double>(last - released) / RATE;
    const auto tail = p->tail();
    ASSERT_TRUE(tail.has_value());
    const double tail_s = *tail / RATE;
    std::printf("[ default sound, reverb 10 s ] tail %u samples = %.3f s; measured fall of 60 dB %.3f s; "
                "asleep after %.3f s\n",
                *tail, tail_s, measured_s, static_cast<double>(levels.size() - released) / RATE);
    // With a silent reverb the measured time would be near zero and the comparison below would
    // hold for almost any tail.
    EXPECT_GT(measured_s, 2.0) << "the reverb must ring for this to mean anything";
    EXPECT_GE(tail_s, measured_s);
    // CLAP reads a tail of INT32_MAX or more as infinite, and a host could then never stop
    // processing.
    EXPECT_LT(*tail, static_cast<uint32_t>(INT32_MAX)) << "finite";
}

TEST_F(HostReports, ATailChangeIsToldFromTheAudioThreadOnce) {
    host.fail_on_thread_fault = false;  // faults are read below
    auto p = make();
    ASSERT_TRUE(p->start(RATE, 1, BLOCK));
    // The baseline for the later checks: the delay must raise the tail above it, and switching the
    // delay off must bring back exactly this number.
    const uint32_t plain = p->tail().value();
    EXPECT_GT(plain, 0u) << "the release of the default sound, known from activation";
    EXPECT_EQ(host.tail_changes(), 0u) << "the host reads the tail itself after activating";

    // The delay switched on in a block on another thread (the audio thread).
    const uint32_t requests = host.callback_requests();
    const clap_id delay_on = param_named(*p, "Delay On");
    // The lambda captures locals by reference, so the join below must come before they are read
    // again; it also makes the thread's writes visible here.
    std::thread audio([&] {
        EventList on;
        on.param(0, delay_on, 1.0);
        OutputEvents out;
        p->process(BLOCK, on, out);
    });
    audio.join();
    EXPECT_EQ(host.tail_changes(), 1u);
    EXPECT_EQ(host.callback_requests(), requests) << "no main-thread detour";
    // The delay has to add more than 0.375 x 48000 = 18000 samples.
    EXPECT_GT(p->tail().value(), plain + static_cast<uint32_t>(0.375 * RATE));
    EXPECT_FALSE(host.run_callback(p->clap()));

    // Nothing that leaves the tail alone tells again; turning the delay off does.
    EventList other;
    // A gain change and a new note alter the sound but not the tail, so the count must stay at 1.
    other.param(0, param_named(*p, "Gain"), 0.5);
    other.note_on(0, 60);
    OutputEvents out;
    p->process(BLOCK, other, out);
    EXPECT_EQ(host.tail_changes(), 1u);
    EventList off;
    off.param(0, param_named(*p, "Delay On"), 0.0);
    p->flush(off, out);  // the audio-thread flush reports too
    EXPECT_EQ(host.tail_changes(), 2u);
    EXPECT_EQ(p->tail().value(), plain);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host.thread_faults().empty()) << host.thread_faults().front();
}

// Calls the host functions from the main thread, an audio thread and a thread that is neither. Of
// the seven calls four break the thread rules, and those must be recorded in call order.
TEST_F(HostReports, TheTestHostCatchesAHostCallOnTheWrongThread) {
    // What the recorder holds against the plug-in, tried on the host functions themselves.
    Host h;
    // The faults are provoked on purpose here, so they have to be collected without failing the
    // test.
    h.fail_on_thread_fault = false;
    const clap_host_t* c = h.clap();
    const auto* tail = static_cast<const clap_host_tail_t*>(c->get_extension(c, CLAP_EXT_TAIL));
    const auto* params = static_cast<const clap_host_params_t*>(c->get_extension(c, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_host_state_t*>(c->get_extension(c, CLAP_EXT_STATE));
    const auto* threads = static_cast<const clap_host_thread_check_t*>(c->get_extension(c, CLAP_EXT_THREAD_CHECK));
    ASSERT_TRUE(tail && params && state && threads);
    EXPECT_TRUE(threads->is_main_thread(c));
    EXPECT_FALSE(threads->is_audio_thread(c));
    tail->changed(c);  // main thread: wrong
    params->rescan(c, CLAP_PARAM_RESCAN_VALUES);  // right
    {
        // While this object lives the current thread counts as an audio thread and no longer as
        // the main one, although it is the same thread.
        AudioThread audio;
        EXPECT_FALSE(threads->is_main_thread(c));
        EXPECT_TRUE(threads->is_audio_thread(c));
        tail->changed(c);           // right
        params->request_flush(c);   // wrong: never from an audio thread
        state->mark_dirty(c);       // wrong
    }
    // A plain thread is neither main nor audio: request_flush is allowed from it, rescan is not.
    std::thread other([&] {
        EXPECT_FALSE(threads->is_main_thread(c));
        EXPECT_FALSE(threads->is_audio_thread(c));
        params->rescan(c, CLAP_PARAM_RESCAN_VALUES);  // wrong
        params->request_flush(c);                     // right
    });
    other.join();
    const std::vector<std::string> expected = {
        "tail_changed from the main thread, expected an audio thread",
        "request_flush from an audio thread, expected any thread but an audio thread",
        "mark_dirty from an audio thread, expected the main thread",
        "rescan from another thread, expected the main thread",
    };
    EXPECT_EQ(h.thread_faults(), expected);
}

// Without the extension the plug-in has nobody to notify, but its own tail must still grow when
// the reverb comes on.
TEST_F(HostReports, AHostWithoutTheTailExtensionIsNotToldButCanAsk) {
    HostExtensions ext;
    ext.tail = false;
    Host bare(ext);
    auto p = make(bare);
    ASSERT_TRUE(p->start(RATE, 1, BLOCK));
    EventList on;
    on.param(0, param_named(*p, "Reverb On"), 1.0);
    OutputEvents out;
    const uint32_t before = p->tail().value();
    p->process(BLOCK, on, out);
    EXPECT_GT(p->tail().value(), before);
    EXPECT_EQ(bare.tail_changes(), 0u);
}

// ---- Messages --------------------------------------------------------------------------------

struct Misuse {
    const char* name;
    // Runs twice per test, on two separate plug-ins, so it must not rely on anything an earlier
    // run left behind.
    void (*act)(Plugin&);
    clap_log_severity severity;
    const char* text;  // empty: any text (the state decoder's own)
};

const Misuse MISUSES[] = {
    {"RejectedState",
     [](Plugin& p) {
         InStream s({'T', 'P', 'S', 'L', 9, 9});
         EXPECT_FALSE(p.load(s));
     },
     CLAP_LOG_ERROR, ""},
    {"ActivatedTwice",
     [](Plugin& p) {
         // The first activation is legitimate. The second goes straight through the CLAP function,
         // so the plug-in itself has to refuse it.
         ASSERT_TRUE(p.activate(RATE));
         EXPECT_FALSE(p.clap()->activate(p.clap(), RATE, 1, 512));
     },
     CLAP_LOG_HOST_MISBEHAVING, "activated twice"},
    {"UnsupportedSampleRate", [](Plugin& p) { EXPECT_FALSE(p.activate(0.0)); }, CLAP_LOG_ERROR,
     "unsupported sample rate 0"},
};

class Messages : public HostReports, public ::testing::WithParamInterface<Misuse> {};

// Keeps the text logged through the first host and uses it as the expected standard error output
// for the second, so both routes must carry the same message.
TEST_P(Messages, GoToTheHostLogOrElseToStandardError) {
    const Misuse& m = GetParam();
    auto p = make();
    // Creating the plug-in may already have called the host; clearing leaves just the calls caused
    // by the misuse.
    host.clear_calls();
    m.act(*p);
    std::vector<HostCall> logged;
    for (const HostCall& c : host.calls())
        if (c.what == "log") logged.push_back(c);
    // Exactly one message is allowed, and the checks below read element 0.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].a, static_cast<uint64_t>(m.severity));
    if (*m.text != '\0') {
        EXPECT_EQ(logged[0].text, m.text);
    }
    EXPECT_FALSE(logged[0].text.empty());

    // The same misuse with a host that has no log: one line on standard error with the id.
    HostExtensions ext;
    ext.log = false;
    Host quiet(ext);
    // Created before the capture starts, so that output from creation cannot mix with the message.
    auto q = make(quiet);
    ::testing::internal::CaptureStderr();
    m.act(*q);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Compares the whole captured text, so an extra line fails as much as a missing one.
    EXPECT_EQ(err, std::string(q->clap()->desc->id) + ": " + logged[0].text + "\n");
    EXPECT_EQ(quiet.count("log"), 0u);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Misuses, Messages, ::testing::ValuesIn(MISUSES),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
