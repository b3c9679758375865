// Sleeping as hosts that honour it see it: a silent instance answers CLAP_PROCESS_SLEEP with
// every channel marked constant and exact zeros; a note wakes it in the block that carries the
// note; after the voices stop an effect tail keeps it awake (CLAP_PROCESS_TAIL) until its
// output is exactly silent. Every block goes through the strict processor, which also checks
// that each channel marked constant really is.
#include "conformance/conformance.h"

#include <algorithm>

namespace conformance {
namespace {

using test_support::param_named;

bool all_zero(const std::vector<std::vector<float>>& block) {
    return std::all_of(block.begin(), block.end(),
                       [](const auto& ch) { return std::all_of(ch.begin(), ch.end(), [](float v) { return v == 0.f; }); });
}

class Sleep : public ModuleTest {};

TEST_F(Sleep, ASilentInstanceSleepsWithEveryChannelConstantAndZero) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    for (uint32_t channels : {1u, 2u, 4u}) {
        StrictProcessor sp(channels);
        for (uint32_t frames : {1u, 64u, 333u}) {
            EXPECT_EQ(sp.run(p->clap(), frames, {}), CLAP_PROCESS_SLEEP) << channels << " channels, " << frames;
            EXPECT_EQ(sp.last_constant_mask(), (uint64_t{1} << channels) - 1) << channels << " channels";
            EXPECT_TRUE(all_zero(sp.last()));
        }
        EXPECT_CONFORMS(sp);
    }
}

TEST_F(Sleep, ANoteWakesItInTheBlockThatCarriesIt) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp(4);
    ASSERT_EQ(sp.run(p->clap(), 256, {}), CLAP_PROCESS_SLEEP);
    EventList note;
    note.note_on(100, 60, 0.9);
    EXPECT_EQ(sp.run(p->clap(), 256, note), CLAP_PROCESS_CONTINUE);
    const auto& left = sp.last()[0];
    EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 100, [](float v) { return v == 0.f; }));
    EXPECT_GT(*std::max_element(left.begin() + 100, left.end()), 0.f) << "the note sounds in the same block";
    // The two sounding channels are not marked constant; the two silent extra ones are.
    EXPECT_EQ(sp.last_constant_mask(), 0b1100u);
    EXPECT_CONFORMS(sp);
}

TEST_F(Sleep, AParameterEventIsTakenWhileSilentAndAFlushAsksToBeWoken) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    ASSERT_EQ(sp.run(p->clap(), 128, {}), CLAP_PROCESS_SLEEP);
    EventList decay;
    decay.param(10, param_named(*p, "Reverb Decay"), 0.9);
    EXPECT_EQ(sp.run(p->clap(), 128, decay), CLAP_PROCESS_SLEEP) << "nothing sounds after the change";
    EXPECT_NEAR(p->value(param_named(*p, "Reverb Decay")), 0.9, 1e-6);

    // A flush on the audio thread while asleep: the host is asked for a process call.
    const uint32_t before = host.process_requests();
    EventList on;
    on.param(0, param_named(*p, "Reverb On"), 1.0);
    flush(*p, on);
    EXPECT_EQ(host.process_requests(), before + 1);
    EXPECT_CONFORMS(sp);
}

TEST_F(Sleep, AStateLoadedWhileAsleepAsksForAProcessCall) {
    auto p = make();
    OutStream saved;
    ASSERT_TRUE(p->save(saved));
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    EventList change;
    change.param(0, param_named(*p, "Reverb Mix"), 0.9);
    ASSERT_EQ(sp.run(p->clap(), 128, change), CLAP_PROCESS_SLEEP);
    const uint32_t before = host.process_requests();
    InStream back(saved.bytes);
    ASSERT_TRUE(p->load(back));
    EXPECT_EQ(host.process_requests(), before + 1) << "the loaded values wait for a process call";
    // Woken, the block takes them and goes back to sleep.
    EXPECT_EQ(sp.run(p->clap(), 128, {}), CLAP_PROCESS_SLEEP);
    EXPECT_NEAR(p->value(param_named(*p, "Reverb Mix")), 0.3, 1e-6);
    EXPECT_CONFORMS(sp);
}

TEST_F(Sleep, AReverbTailKeepsItAwakeUntilTheOutputIsExactlySilent) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    sp.keep_rendered = false;
    EventList setup;
    setup.param(0, param_named(*p, "Reverb On"), 1.0);
    setup.param(0, param_named(*p, "Reverb Decay"), 0.3);  // about 0.8 s
    setup.note_on(0, 60, 1.0);
    EXPECT_EQ(sp.run(p->clap(), 480, setup), CLAP_PROCESS_CONTINUE);
    for (int b = 0; b < 20; ++b) sp.run(p->clap(), 480, {});
    EventList off;
    off.note_off(0, 60);
    sp.run(p->clap(), 480, off);

    int tail_blocks = 0, audible_tail_blocks = 0;
    bool slept = false;
    for (int b = 0; b < 2000 && !slept; ++b) {
        const clap_process_status status = sp.run(p->clap(), 480, {});
        const bool zero = all_zero(sp.last());
        ASSERT_NE(status, CLAP_PROCESS_ERROR);
        if (status == CLAP_PROCESS_SLEEP) {
            slept = true;
            EXPECT_TRUE(zero);
            EXPECT_EQ(sp.last_constant_mask(), 0b11u);
        } else if (status == CLAP_PROCESS_TAIL) {
            ++tail_blocks;
            audible_tail_blocks += !zero;
        } else {
            ASSERT_EQ(tail_blocks, 0) << "back to CONTINUE after the tail began, block " << b;
        }
    }
    ASSERT_TRUE(slept) << "still awake after 20 s";
    EXPECT_GT(audible_tail_blocks, 10) << "the reverb rings on after the voices stop";
    // Asleep it stays: zeros, constant, until the next note.
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(sp.run(p->clap(), 480, {}), CLAP_PROCESS_SLEEP);
        EXPECT_TRUE(all_zero(sp.last()));
    }
    EventList again;
    again.note_on(0, 64, 1.0);
    EXPECT_EQ(sp.run(p->clap(), 480, again), CLAP_PROCESS_CONTINUE);
    EXPECT_FALSE(all_zero(sp.last()));
    EXPECT_CONFORMS(sp);
}

}  // namespace
}  // namespace conformance
