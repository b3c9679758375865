// Calls a careless host makes out of order or on the wrong thread: each is refused where the ABI
// lets the plug-in refuse, always reported to the host's log as the host misbehaving, and leaves
// an instance that still plays as if the call had never been made.
#include "conformance/conformance.h"

#include <functional>
#include <thread>

namespace conformance {
namespace {

constexpr double RATE = 48000.0;

/// One wrong call: the state it is made in, the call (checking its own return value), and the
/// state the instance must be back in for a note to play afterwards.
struct WrongCall {
    const char* name;
    enum class Before { Inited, Active, Processing } before;
    std::function<void(Plugin&)> call;
};

using Before = WrongCall::Before;

/// Runs `f` on a thread of its own that the host counts as neither main nor audio.
void elsewhere(const std::function<void()>& f) { std::thread(f).join(); }

const clap_plugin_t* raw(Plugin& p) { return p.clap(); }

const WrongCall WRONG_CALLS[] = {
    {"StartProcessingBeforeActivate", Before::Inited,
     [](Plugin& p) {
         AudioThread audio;
         EXPECT_FALSE(raw(p)->start_processing(raw(p)));
     }},
    {"ProcessWhileInactive", Before::Inited,
     [](Plugin& p) {
         EventList in;
         in.note_on(0, 60);
         OutputEvents out;
         EXPECT_EQ(p.process(256, in, out), CLAP_PROCESS_ERROR);
     }},
    {"ProcessBeforeStartProcessing", Before::Active,
     [](Plugin& p) {
         EventList in;
         in.note_on(0, 60);
         OutputEvents out;
         EXPECT_EQ(p.process(256, in, out), CLAP_PROCESS_ERROR);
     }},
    {"ResetWhileInactive", Before::Inited,
     [](Plugin& p) {
         AudioThread audio;
         raw(p)->reset(raw(p));
     }},
    {"StopProcessingWhileNotProcessing", Before::Active,
     [](Plugin& p) {
         AudioThread audio;
         raw(p)->stop_processing(raw(p));
     }},
    {"ActivateTwice", Before::Active, [](Plugin& p) { EXPECT_FALSE(raw(p)->activate(raw(p), RATE, 1, 512)); }},
    {"StartProcessingTwice", Before::Processing,
     [](Plugin& p) {
         AudioThread audio;
         EXPECT_FALSE(raw(p)->start_processing(raw(p)));
     }},
    {"DeactivateWhileInactive", Before::Inited, [](Plugin& p) { raw(p)->deactivate(raw(p)); }},
    {"InitTwice", Before::Inited, [](Plugin& p) { EXPECT_FALSE(raw(p)->init(raw(p))); }},
    {"ProcessOnTheMainThread", Before::Processing,
     [](Plugin& p) {
         std::vector<float> l(256), r(256);
         float* ch[] = {l.data(), r.data()};
         clap_audio_buffer_t buffer{};
         buffer.data32 = ch;
         buffer.channel_count = 2;
         EventList in;
         in.note_on(0, 60);
         OutputEvents out;
         const clap_process_t call = process_call(256, 0, nullptr, &buffer, in, out);
         EXPECT_EQ(raw(p)->process(raw(p), &call), CLAP_PROCESS_ERROR);
     }},
    {"ResetOnTheMainThread", Before::Processing, [](Plugin& p) { raw(p)->reset(raw(p)); }},
    {"ActivateOnTheAudioThread", Before::Inited,
     [](Plugin& p) {
         AudioThread audio;
         EXPECT_FALSE(raw(p)->activate(raw(p), RATE, 1, 512));
     }},
    {"DeactivateOnTheAudioThread", Before::Processing,
     [](Plugin& p) {
         AudioThread audio;
         raw(p)->deactivate(raw(p));
     }},
    {"StateSaveOnAnotherThread", Before::Processing,
     [](Plugin& p) {
         elsewhere([&] {
             OutStream out;
             EXPECT_FALSE(p.state()->save(raw(p), out.clap()));
             EXPECT_TRUE(out.bytes.empty());
         });
     }},
    {"StateLoadOnTheAudioThread", Before::Processing,
     [](Plugin& p) {
         OutStream saved;
         ASSERT_TRUE(p.save(saved));
         AudioThread audio;
         InStream in(saved.bytes);
         EXPECT_FALSE(p.state()->load(raw(p), in.clap()));
     }},
    {"ActiveFlushOnTheMainThread", Before::Processing,
     [](Plugin& p) {
         EventList in;
         in.note_on(0, 72);
         OutputEvents out;
         p.params()->flush(raw(p), in.clap(), out.clap());  // not applied: the note never sounds
     }},
    {"GetValueOnTheAudioThread", Before::Processing,
     [](Plugin& p) {
         AudioThread audio;
         double v = -1;
         EXPECT_FALSE(p.params()->get_value(raw(p), 1, &v));
         EXPECT_EQ(v, -1);
     }},
    {"GuiCreateOnTheAudioThread", Before::Processing,
     [](Plugin& p) {
         const auto* gui = p.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
         ASSERT_NE(gui, nullptr);
         AudioThread audio;
         EXPECT_FALSE(gui->create(raw(p), "x11", false));
     }},
    {"GuiGetSizeOnAnotherThread", Before::Inited,
     [](Plugin& p) {
         const auto* gui = p.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
         ASSERT_NE(gui, nullptr);
         elsewhere([&] {
             uint32_t w = 7, h = 7;
             EXPECT_FALSE(gui->get_size(raw(p), &w, &h));
             EXPECT_EQ(w, 7u);
         });
     }},
    {"OnMainThreadFromTheAudioThread", Before::Processing,
     [](Plugin& p) {
         AudioThread audio;
         raw(p)->on_main_thread(raw(p));
     }},
};

class WrongCalls : public ModuleTest, public ::testing::WithParamInterface<WrongCall> {};

/// Brings a fresh instance to `before`.
void bring_to(Plugin& p, Before before) {
    if (before == Before::Inited) return;
    ASSERT_TRUE(p.activate(RATE, 1, 512));
    if (before == Before::Processing) {
        ASSERT_TRUE(p.start_processing());
    }
}

/// The energy of a note played on a started instance.
double note_energy(Plugin& p) {
    if (!p.active()) {
        EXPECT_TRUE(p.activate(RATE, 1, 512));
    }
    if (!p.processing()) {
        EXPECT_TRUE(p.start_processing());
    }
    StrictProcessor sp;
    EventList in;
    in.note_on(0, 60, 0.9);
    const EventList none;
    for (uint32_t b = 0; b < 20; ++b) sp.run(p.clap(), 480, b == 0 ? in : none);
    EXPECT_CONFORMS(sp);
    return energy(sp);
}

TEST_P(WrongCalls, AreRefusedReportedAndChangeNothing) {
    const WrongCall& c = GetParam();
    auto reference = make();
    const double expected = note_energy(*reference);
    ASSERT_GT(expected, 0.0);

    auto p = make();
    bring_to(*p, c.before);
    host.clear_calls();
    c.call(*p);
    const auto calls = host.calls();
    size_t misbehaving = 0;
    for (const HostCall& call : calls)
        if (call.what == "log" && call.a == static_cast<uint64_t>(CLAP_LOG_HOST_MISBEHAVING)) ++misbehaving;
    EXPECT_EQ(misbehaving, 1u) << "one report of the host misbehaving";
    for (const HostCall& call : calls)
        if (call.what == "log") std::printf("[ %s ] %s\n", c.name, call.text.c_str());

    // The instance plays exactly as one that never saw the call.
    EXPECT_EQ(note_energy(*p), expected);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, WrongCalls, ::testing::ValuesIn(WRONG_CALLS),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ModuleTest, AHostWithoutThreadCheckIsTakenAtItsWord) {
    HostExtensions ext;
    ext.thread_check = false;
    Host h(ext);
    auto p = make(h);
    ASSERT_TRUE(p->activate(RATE, 1, 512));
    // A state save from another thread cannot be told apart from one on the main thread.
    elsewhere([&] {
        OutStream out;
        EXPECT_TRUE(p->state()->save(p->clap(), out.clap()));
    });
    EXPECT_EQ(h.count("log"), 0u);
    // Out-of-order calls are still refused.
    EXPECT_FALSE(p->clap()->activate(p->clap(), RATE, 1, 512));
    EXPECT_EQ(h.count("log"), 1u);
}

}  // namespace
}  // namespace conformance
