// Notes and state as hosts send and keep them: random CLAP and MIDI note traffic with the odd
// events hosts really send, state blobs that are empty or garbage, save and load through
// small stream chunks, and a main-thread worker busy with state and texts while audio runs.
#include "conformance/conformance.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace conformance {
namespace {

// ---------------------------------------------------------------------------------------------
// Notes

// One random event of the kinds hosts send, odd ones included.
void random_note_event(EventList& in, uint32_t time, std::mt19937_64& rng) {
    const auto key = static_cast<int16_t>(rng() % 128);
    const auto channel = static_cast<int16_t>(rng() % 16);
    const double velocity = static_cast<double>(rng() % 1000) / 999.0;
    switch (rng() % 14) {
        case 0:
        case 1: in.note_on(time, key, velocity, channel); break;
        case 2: in.note_on(time, key, velocity, channel), in.note_on(time, key, velocity, channel); break;  // duplicate
        case 3: in.note_off(time, key, velocity, channel); break;  // often an orphan
        case 4: in.note_off(time, -1, 0.0, channel); break;         // wildcard key
        case 5: in.note_off(time, key, 0.0, -1); break;             // wildcard channel
        case 6: in.note_on(time, key, velocity, channel, -1); break;  // wildcard port
        case 7: {
            clap_event_note_t e{};
            e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_CHOKE, 0};
            e.note_id = -1;
            e.port_index = static_cast<int16_t>(rng() % 2 ? 0 : -1);
            e.channel = channel;
            e.key = key;
            e.velocity = std::nan("");
            in.raw(&e, sizeof e);
            break;
        }
        case 8:
            in.midi(time, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                    static_cast<uint8_t>(rng() % 128));
            break;
        case 9:
            in.midi(time, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key),
                    static_cast<uint8_t>(rng() % 128));
            break;
        case 10:
            in.midi(time, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(rng() % 128),
                    static_cast<uint8_t>(rng() % 128));
            break;
        case 11:
            in.midi(time, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(120 + rng() % 8),
                    static_cast<uint8_t>(rng() % 128));
            break;
        case 12: {
            // Pressure, program change, other controllers, and bytes with the top bit set.
            static constexpr uint8_t STATUS[] = {0xA0, 0xD0, 0xC0, 0xB0, 0xF0, 0xF8, 0x00};
            in.midi(time, static_cast<uint8_t>(STATUS[rng() % 7] | channel), static_cast<uint8_t>(rng()),
                    static_cast<uint8_t>(rng()));
            break;
        }
        default: in.note_on(time, key, std::nan(""), channel); break;  // NaN velocity
    }
}

TEST_F(ModuleTest, RandomNoteTrafficIsClean) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    sp.keep_rendered = false;
    std::mt19937_64 rng(120);
    for (int b = 0; b < 150; ++b) {
        EventList in;
        const uint32_t block = 64 + static_cast<uint32_t>(rng() % 960);
        std::vector<uint32_t> times(rng() % 12);
        for (auto& t : times) t = static_cast<uint32_t>(rng() % block);
        std::sort(times.begin(), times.end());
        for (uint32_t t : times) random_note_event(in, t, rng);
        sp.run(p->clap(), block, in);
    }
    EXPECT_CONFORMS(sp);
    EXPECT_GT(sp.peak(), 1e-4f);
}

// Which note-ons sound: wildcard ports are accepted, wildcard channels and keys, MIDI on a
// port we do not have and events of another space are not.
struct NoteOnCase {
    const char* what;
    void (*add)(EventList&);
    bool sounds;
};

class NoteOns : public ModuleTest, public ::testing::WithParamInterface<NoteOnCase> {};

TEST_P(NoteOns, SoundOnlyWhenTheyAddressUs) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 512));
    EventList in;
    GetParam().add(in);
    StrictProcessor sp;
    render(*p, sp, 4800, 480, in);
    EXPECT_CONFORMS(sp);
    EXPECT_EQ(sp.peak() > 0.f, GetParam().sounds) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Host, NoteOns,
    ::testing::Values(NoteOnCase{"plain", [](EventList& e) { e.note_on(0, 60, 0.8); }, true},
                      NoteOnCase{"port -1", [](EventList& e) { e.note_on(0, 60, 0.8, 0, -1); }, true},
                      NoteOnCase{"channel 15", [](EventList& e) { e.note_on(0, 60, 0.8, 15); }, true},
                      NoteOnCase{"MIDI", [](EventList& e) { e.midi(0, 0x93, 60, 100); }, true},
                      NoteOnCase{"channel -1", [](EventList& e) { e.note_on(0, 60, 0.8, -1); }, false},
                      NoteOnCase{"key -1", [](EventList& e) { e.note_on(0, -1, 0.8); }, false},
                      NoteOnCase{"port 1", [](EventList& e) { e.note_on(0, 60, 0.8, 0, 1); }, false},
                      NoteOnCase{"MIDI on port 1", [](EventList& e) { e.midi(0, 0x90, 60, 100, 1); }, false},
                      NoteOnCase{"MIDI velocity 0", [](EventList& e) { e.midi(0, 0x90, 60, 0); }, false},
                      NoteOnCase{"channel 16", [](EventList& e) { e.note_on(0, 60, 0.8, 16); }, false},
                      NoteOnCase{"another event space", [](EventList& e) {
                                     clap_event_note_t n{};
                                     n.header = {sizeof n, 0, 1, CLAP_EVENT_NOTE_ON, 0};
                                     n.key = 60;
                                     n.velocity = 0.8;
                                     e.raw(&n, sizeof n);
                                 }, false}),
    [](const auto& tp) {
        std::string s = tp.param.what;
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return s;
    });

// A choke with a NaN velocity releases the key exactly as a note-off with velocity 0 does, and
// a wildcard note-off releases nothing.
TEST_F(ModuleTest, ChokeWithNaNVelocityIsANoteOffAndWildcardNoteOffsRelease) {
    auto play = [&](void (*release)(EventList&)) {
        auto p = make();
        EXPECT_TRUE(p->start(48000, 1, 512));
        EventList in;
        in.note_on(0, 60, 0.9);
        StrictProcessor sp;
        render(*p, sp, 4800, 480, in);
        EventList off;
        release(off);
        render(*p, sp, 96000, 480, off);
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    const auto note_off = play([](EventList& e) { e.note_off(7, 60, 0.0); });
    const auto choke = play([](EventList& e) {
        clap_event_note_t n{};
        n.header = {sizeof n, 7, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_CHOKE, 0};
        n.note_id = -1;
        n.key = 60;
        n.velocity = std::nan("");
        e.raw(&n, sizeof n);
    });
    // A note-off of every key (key -1) releases the held note as a note-off of its own does; one
    // for key 60 on any channel (channel -1) too.
    const auto every_key = play([](EventList& e) { e.note_off(7, -1, 0.0); });
    const auto any_channel = play([](EventList& e) { e.note_off(7, 60, 0.0, -1); });
    EXPECT_EQ(difference(note_off, choke), "");
    // Released, the note has died away two seconds later; held, it still sounds.
    auto tail_peak = [](const std::vector<std::vector<float>>& r) {
        float peak = 0;
        for (size_t i = r[0].size() - 4800; i < r[0].size(); ++i) peak = std::max(peak, std::fabs(r[0][i]));
        return peak;
    };
    EXPECT_LT(tail_peak(note_off), 1e-4f);
    EXPECT_LT(tail_peak(every_key), 1e-4f);
    EXPECT_LT(tail_peak(any_channel), 1e-4f);
}

// Controllers 120 to 127 on every channel never leave a note hanging once all keys are
// released; the sound dies away to silence.
TEST_F(ModuleTest, ChannelModeMessagesLeaveNothingHanging) {
    auto p = make();
    ASSERT_TRUE(p->start(48000, 1, 1024));
    StrictProcessor sp;
    sp.keep_rendered = false;
    for (uint8_t cc = 120; cc <= 127; ++cc) {
        EventList in;
        for (int16_t k = 40; k < 80; k += 5) in.note_on(0, k, 0.8, static_cast<int16_t>(k % 16));
        for (uint8_t ch = 0; ch < 16; ++ch) in.midi(100, static_cast<uint8_t>(0xB0 | ch), cc, 0);
        in.note_on(200, 70, 0.8, 3);
        sp.run(p->clap(), 1024, in);
    }
    EventList release;
    for (int16_t ch = 0; ch < 16; ++ch)
        for (int16_t k = 0; k < 128; ++k) release.note_off(0, k, 0.0, ch);
    sp.run(p->clap(), 1024, release);
    EXPECT_GT(sp.peak(), 1e-4f);
    // The default sound's release and effects die out well within five seconds.
    render(*p, sp, 240000, 1024);
    sp.clear_rendered();
    render(*p, sp, 4800, 1024);
    EXPECT_CONFORMS(sp);
    EXPECT_LT(sp.peak(), 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// State

class State : public ModuleTest {
protected:
    /// An instance with a sound that is not the default one, played for a while.
    std::unique_ptr<Plugin> played() {
        auto p = make();
        std::mt19937_64 rng(77);
        const auto infos = param_infos(*p);
        EXPECT_TRUE(p->start(48000, 1, 512));
        EventList in;
        for (int i = 0; i < 60; ++i) {
            const ParamInfo& info = infos[rng() % infos.size()];
            in.param(static_cast<uint32_t>(i), info.id, random_value(info, rng));
        }
        in.note_on(70, 60, 0.7);
        StrictProcessor sp;
        render(*p, sp, 4800, 512, in);
        EXPECT_CONFORMS(sp);
        return p;
    }
    static std::vector<uint8_t> save(const Plugin& p, uint64_t chunk = UINT64_MAX) {
        OutStream s(chunk);
        EXPECT_TRUE(p.save(s));
        return s.bytes;
    }
};

TEST_F(State, EmptyAndRandomBlobsFailWithoutChangingAnything) {
    auto p = played();
    const auto before = save(*p);
    std::mt19937_64 rng(3);
    std::vector<uint8_t> noise(3u << 20);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    for (const auto& blob : {std::vector<uint8_t>{}, noise}) {
        testing::internal::CaptureStderr();
        InStream in(blob, 4096);
        EXPECT_FALSE(p->load(in)) << blob.size();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(save(*p), before);
    }
    // Still processing fine.
    StrictProcessor sp;
    EventList notes;
    notes.note_on(0, 50, 0.5);
    render(*p, sp, 2400, 512, notes);
    EXPECT_CONFORMS(sp);
}

struct ChunkCase {
    uint64_t write_chunk;
    uint64_t read_chunk;
};

class StateRoundTrip : public State, public ::testing::WithParamInterface<ChunkCase> {};

// Save, load into a new instance: the host is neither asked to rescan nor told the state changed,
// the new instance reports the same values and saves the same bytes, and plays the same sound.
TEST_P(StateRoundTrip, SaveLoadResaveIsByteIdentical) {
    const auto [write_chunk, read_chunk] = GetParam();
    auto a = played();
    const auto blob = save(*a, write_chunk);
    EXPECT_EQ(blob, save(*a)) << "the chunk size must not change the bytes";

    auto b = make();
    host.clear_calls();
    InStream in(blob, read_chunk);
    ASSERT_TRUE(b->load(in));
    EXPECT_EQ(host.count("rescan"), 0u) << "the host knows it loaded the state";
    EXPECT_EQ(host.count("mark_dirty"), 0u) << "a reopened project must not read as modified";
    EXPECT_EQ(save(*b, write_chunk), blob);
    for (const auto& info : param_infos(*a)) EXPECT_EQ(a->value(info.id), b->value(info.id)) << info.name;

    // Loaded before activation, the new instance plays what the first one plays.
    auto c = make();
    InStream again(blob, read_chunk);
    ASSERT_TRUE(c->load(again));
    auto d = make();
    InStream third(blob);
    ASSERT_TRUE(d->load(third));
    std::vector<std::vector<float>> renders[2];
    int k = 0;
    for (Plugin* p : {c.get(), d.get()}) {
        EXPECT_TRUE(p->start(48000, 1, 512));
        StrictProcessor sp;
        EventList notes;
        notes.note_on(0, 62, 0.9);
        render(*p, sp, 9600, 512, notes);
        EXPECT_CONFORMS(sp);
        renders[k++] = sp.rendered();
    }
    EXPECT_EQ(difference(renders[0], renders[1]), "");
}

INSTANTIATE_TEST_SUITE_P(Host, StateRoundTrip,
                         ::testing::Values(ChunkCase{UINT64_MAX, UINT64_MAX}, ChunkCase{23, 17}, ChunkCase{1, 1}));

// ---------------------------------------------------------------------------------------------
// Main thread and audio thread at once

// A main-thread worker saves, loads and converts values to text while the audio thread
// processes notes and automation; every blob it saved loads again and every text parses.
TEST_F(State, MainThreadWorkWhileAudioRuns) {
    auto p = played();
    const auto infos = param_infos(*p);
    std::atomic<bool> stop{false};
    StrictProcessor sp;
    sp.keep_rendered = false;
    std::thread audio([&] {
        std::mt19937_64 rng(9);
        int blocks = 0;
        while (!stop.load() || blocks < 50) {
            EventList in;
            random_note_event(in, 0, rng);
            const ParamInfo& info = infos[rng() % infos.size()];
            if (info.flags & CLAP_PARAM_IS_AUTOMATABLE) in.param(17, info.id, random_value(info, rng));
            sp.run(p->clap(), 256, in);
            ++blocks;
        }
    });
    std::vector<std::vector<uint8_t>> blobs;
    std::mt19937_64 rng(10);
    for (int round = 0; round < 40; ++round) {
        blobs.push_back(save(*p, 1 + rng() % 64));
        InStream in(blobs[rng() % blobs.size()], 1 + rng() % 64);
        EXPECT_TRUE(p->load(in));
        for (int i = 0; i < 20; ++i) {
            const ParamInfo& info = infos[rng() % infos.size()];
            const std::string t = p->text(info.id, p->value(info.id));
            double v = 0;
            EXPECT_TRUE(p->params()->text_to_value(p->clap(), info.id, t.c_str(), &v)) << info.name << ": " << t;
        }
    }
    stop = true;
    audio.join();
    EXPECT_CONFORMS(sp);
    for (const auto& blob : blobs) {
        auto fresh = make();
        InStream in(blob);
        EXPECT_TRUE(fresh->load(in));
    }
}

}  // namespace
}  // namespace conformance
