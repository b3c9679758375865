// bramlet-render: the MIDI file reader, note timing through the module, sounds and overrides,
// the WAV output, and the program's errors (exit status, one line, no output file).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "product/factory.h"
#include "tools/host/clap_host.h"
#include "tools/render/midi_file.h"
#include "tools/render/renderer.h"

namespace {

namespace fs = std::filesystem;
using bramlet::render::MidiError;
using bramlet::render::MidiMessage;
using bramlet::render::MidiSong;
using bramlet::render::Options;
using bramlet::render::parse_midi;
using bramlet::render::Renderer;
using bramlet::render::RenderError;

// ---------------------------------------------------------------------------------------------
// Writing Standard MIDI Files

struct Track {
    // The events alone: the chunk header, the length and the end-of-track event are added by
    // `chunk`.
    std::vector<uint8_t> bytes;
    // Appends a variable-length number: seven bits a byte, highest group first, with the top bit
    // set on every byte but the last. The groups are collected lowest first and then written
    // backwards, so 480 gives 0x60, then 0x83, and goes out as 0x83 0x60. Five bytes are enough
    // for 32 bits.
    Track& var(uint32_t v) {
        uint8_t tmp[5];
        int n = 0;
        tmp[n++] = v & 0x7F;
        while ((v >>= 7) != 0) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
        while (n > 0) bytes.push_back(tmp[--n]);
        return *this;
    }
    /// An event after `delta` ticks: its bytes as given (leave the status out for running status).
    Track& at(uint32_t delta, std::initializer_list<uint8_t> b) {
        var(delta);
        bytes.insert(bytes.end(), b);
        return *this;
    }
    // The tempo is three bytes, highest first, so only the low 24 bits are written: 500000 is
    // 0x07A120 and becomes 07 A1 20.
    Track& tempo(uint32_t delta, uint32_t us_per_quarter) {
        return at(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us_per_quarter >> 16),
                          static_cast<uint8_t>(us_per_quarter >> 8), static_cast<uint8_t>(us_per_quarter)});
    }
    // Works on a copy of `bytes`, so a track can be used again. The length field counts the
    // end-of-track event too; passing false leaves that event off, for a track that has to stop in
    // the middle of something.
    std::vector<uint8_t> chunk(bool end_of_track = true) const {
        std::vector<uint8_t> body = bytes;
        if (end_of_track) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> c = {'M', 'T', 'r', 'k'};
        for (int i = 3; i >= 0; --i) c.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    }
};

// Builds a whole file: an eight-byte chunk start, then format, track count and division as 16-bit
// numbers, high byte first. The count comes from `tracks`, so a test that wants a wrong one
// patches byte 11, its low byte.
std::vector<uint8_t> smf(uint16_t format, uint16_t division, const std::vector<Track>& tracks) {
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (uint16_t v : {format, static_cast<uint16_t>(tracks.size()), division}) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    for (const auto& tr : tracks) {
        const auto c = tr.chunk();
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(MidiFile, FormatOneTempoMapAndRunningStatus) {
    // The deltas add up, so the tempo changes fall on ticks 0, 480 and 1440. They sit in a track
    // of their own, which means the times below come out right only if the reader applies them to
    // the other track as well.
    Track conductor;
    conductor.tempo(0, 500000).tempo(480, 1000000).tempo(960, 250000);  // 120, 60, 240 bpm
    Track notes;
    notes.at(0, {0x90, 60, 100})
        .at(240, {64, 90})      // running status
        .at(240, {60, 0})       // note on with velocity 0, still running
        .at(480, {0x80, 64, 0})
        .at(480, {0xB1, 1, 64})
        .at(0, {0xE1, 0, 96})
        .at(240, {0xD1, 70})    // channel pressure: one data byte
        .at(0, {0xA1, 60, 33})  // poly pressure
        .at(0, {0xC1, 5})       // program change: one data byte
        .at(0, {7});            // running status of a program change: one data byte
    const MidiSong song = parse_midi(smf(1, 480, {conductor, notes}));
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.tracks, 2);
    ASSERT_EQ(song.messages.size(), 10u);
    // Ticks 0, 240, 480, 960, 1440, 1440, 1680 ... through 120 bpm to tick 480, 60 bpm to 1440,
    // then 240 bpm.
    const double expect_s[] = {0.0, 0.25, 0.5, 1.5, 2.5, 2.5, 2.5 + 240.0 / 480 * 0.25, 2.625, 2.625, 2.625};
    // Running status is filled in, so messages 1 and 2 carry 0x90 although the file leaves it out.
    // A note on with velocity 0 stays a note on here; it is not turned into 0x80.
    const uint8_t expect_status[] = {0x90, 0x90, 0x90, 0x80, 0xB1, 0xE1, 0xD1, 0xA1, 0xC1, 0xC1};
    for (size_t i = 0; i < song.messages.size(); ++i) {
        EXPECT_DOUBLE_EQ(song.messages[i].seconds, expect_s[i]) << i;
        EXPECT_EQ(song.messages[i].status, expect_status[i]) << i;
    }
    EXPECT_EQ(song.messages[1].data1, 64);
    EXPECT_EQ(song.messages[2].data2, 0);
    EXPECT_EQ(song.messages[6].data1, 70);
    // A message with a single data byte leaves `data2` at 0.
    EXPECT_EQ(song.messages[6].data2, 0);
    EXPECT_EQ(song.messages[9].data1, 7);
    // One time is taken inside each tempo's stretch: the changes fall at 0.5 s and 2.5 s.
    EXPECT_DOUBLE_EQ(song.bpm_at(0.1), 120.0);
    EXPECT_DOUBLE_EQ(song.bpm_at(1.0), 60.0);
    EXPECT_DOUBLE_EQ(song.bpm_at(3.0), 240.0);
}

TEST(MidiFile, FormatZeroSkipsSysexAndMeta) {
    Track tr;
    tr.at(0, {0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e'})
        .at(10, {0xF0, 0x03, 0x7E, 0x09, 0xF7})
        .at(0, {0x92, 50, 60})
        .at(0, {0xFF, 0x01, 0x00})
        .at(0, {0x92, 52, 61});  // meta events cancel running status: a full message again
    const MidiSong song = parse_midi(smf(0, 100, {tr}));
    ASSERT_EQ(song.messages.size(), 2u);
    // The skipped sysex still moves time on by its delta of 10 ticks. With no tempo event the
    // default of half a second per quarter holds, so 10 ticks of 100 to the quarter are 0.05 s.
    EXPECT_DOUBLE_EQ(song.messages[0].seconds, 10 * 0.5 / 100);
    EXPECT_EQ(song.messages[0].data1, 50);
    EXPECT_EQ(song.messages[1].data1, 52);
    // The channel is the low four bits of the status, counted from 0.
    EXPECT_EQ(song.messages[1].channel(), 2);
}

TEST(MidiFile, SmpteDivisionCountsTicksInSeconds) {
    Track tr;
    tr.at(500, {0x90, 60, 100}).tempo(0, 1000000).at(500, {0x80, 60, 0});  // tempo does not apply
    // A division with its top bit set means SMPTE time: the high byte is the negative frame rate,
    // here 0xE7 for -25, and the low byte the ticks per frame. The whole is 0xE728, and 500 ticks
    // last 0.5 s whatever the tempo event says.
    const uint16_t division = static_cast<uint16_t>((uint8_t(-25) << 8) | 40);  // 25 fps x 40 = 1000/s
    const MidiSong song = parse_midi(smf(0, division, {tr}));
    ASSERT_EQ(song.messages.size(), 2u);
    EXPECT_DOUBLE_EQ(song.messages[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(song.messages[1].seconds, 1.0);
}

struct BadMidi {
    const char* what;
    // A plain function pointer, which the captureless lambdas in the table convert to; the file is
    // built when the test runs, not when the table is.
    std::vector<uint8_t> (*bytes)();
    const char* message;  // part of the error text
};

class BadMidiFiles : public ::testing::TestWithParam<BadMidi> {};

// The reason is matched as a part of the error text, so the wording around it can change freely.
// An exception of another type is not caught here and fails the test.
TEST_P(BadMidiFiles, AreRejectedWithTheirReason) {
    try {
        parse_midi(GetParam().bytes());
        FAIL() << "accepted";
    } catch (const MidiError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// A note of 96 ticks: at a division of 96 and the default tempo that is one quarter, or half a
// second.
Track one_note() {
    Track tr;
    tr.at(0, {0x90, 60, 100}).at(96, {0x80, 60, 0});
    return tr;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, BadMidiFiles,
    ::testing::Values(
        BadMidi{"empty", [] { return std::vector<uint8_t>{}; }, "not a Standard MIDI File"},
        BadMidi{"a WAV file",
                [] { return std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}; },
                "not a Standard MIDI File"},
        BadMidi{"format 2", [] { return smf(2, 96, {one_note()}); }, "format 2"},
        BadMidi{"format 0 with two tracks", [] { return smf(0, 96, {one_note(), one_note()}); }, "one track"},
        BadMidi{"division 0", [] { return smf(0, 0, {one_note()}); }, "0 ticks"},
        BadMidi{"missing track", [] {
                    auto b = smf(1, 96, {one_note()});
                    b[11] = 2;  // claims two tracks
                    return b;
                }, "ends after 1 of 2 tracks"},
        BadMidi{"track cut short", [] {
                    // The last three bytes are the FF 2F 00 of the end-of-track event. The chunk's
                    // length field still says 12 while 9 bytes remain.
                    auto b = smf(0, 96, {one_note()});
                    b.resize(b.size() - 3);
                    return b;
                }, "track 1 is cut short"},
        BadMidi{"data byte without status", [] {
                    Track tr;
                    // Two data bytes at the very start of the track: no earlier status exists for
                    // them to run on.
                    tr.at(0, {60, 100});
                    return smf(0, 96, {tr});
                }, "without a status byte"},
        BadMidi{"five-byte delta", [] {
                    Track tr;
                    // Four bytes with the top bit set carry the delta on into a fifth, 0x01.
                    tr.bytes = {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100};
                    return smf(0, 96, {tr});
                }, "longer than four bytes"},
        BadMidi{"event cut in the middle", [] {
                    Track tr;
                    // The note on lacks its velocity. The end-of-track event has to be left off,
                    // or its leading 0x00 would be read as that velocity. Since `smf` always adds
                    // the event, the header is made with no tracks, its count is set to 1 by hand
                    // and the chunk is appended afterwards.
                    tr.bytes = {0x00, 0x90, 60};
                    auto b = smf(0, 96, {});
                    b[11] = 1;
                    const auto c = tr.chunk(false);
                    b.insert(b.end(), c.begin(), c.end());
                    return b;
                }, "ends in the middle"},
        BadMidi{"data byte above 127", [] {
                    Track tr;
                    tr.at(0, {0x90, 60, 200});
                    return smf(0, 96, {tr});
                }, "above 127"},
        BadMidi{"short tempo event", [] {
                    Track tr;
                    // The event announces two bytes of data where a tempo has three.
                    tr.at(0, {0xFF, 0x51, 0x02, 0x07, 0xA1});
                    return smf(0, 96, {tr});
                }, "tempo event of 2 bytes"},
        BadMidi{"system common status", [] {
                    Track tr;
                    tr.at(0, {0xF4, 1});
                    return smf(0, 96, {tr});
                }, "unexpected status byte 0xF4"}),
    [](const auto& tp) {
        // GoogleTest takes only letters, digits and underscores in a case name, so "division 0"
        // becomes "division_0". No index is added, so two texts in one table must still differ
        // after this replacement.
        std::string s = tp.param.what;
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return s;
    });

// ---------------------------------------------------------------------------------------------
// Rendering in-process

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, and the test name
        // separates tests within one. The name of a parameterised test holds a slash, as in
        // "TheNoteStartsAtItsSample/first_sample", so the folder is nested and
        // `create_directories` is needed to make its parent too.
        dir = fs::temp_directory_path() / ("bramlet-render-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A base for the tests to change. It names no MIDI file and no sound; a test that sets neither
    // still gets notes to listen to from the renderer.
    Options options() const {
        Options o;
        o.plugin = tapestrel::host::default_module_path();
        o.rate = 44100;
        o.block = 64;
        o.tail_s = 0.05;
        return o;
    }
    // Gathers a whole render in memory. The callback gets `n` samples for each of the two channels
    // at a time and appends them, so the result is one unbroken vector per channel, across all
    // sounds of the render.
    static std::vector<std::vector<float>> render(const Renderer& r) {
        std::vector<std::vector<float>> out(2);
        r.run([&](const float* const* ch, uint32_t n) {
            for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), ch[c], ch[c] + n);
        });
        return out;
    }
    // Compares with exact zero, so even the faintest sample counts as sound. A vector that is
    // silent from `from` on gives its length.
    static size_t first_sound(const std::vector<float>& x, size_t from = 0) {
        for (size_t i = from; i < x.size(); ++i)
            if (x[i] != 0.f) return i;
        return x.size();
    }

    fs::path dir;
};

struct TimingCase {
    const char* what;
    std::vector<uint8_t> (*file)();
    double note_s;  // when the note starts
};

// `RenderTest` already derives from `::testing::Test`, so the parameter comes in through
// `WithParamInterface`; `TestWithParam` would bring a second `Test` base.
class NoteTiming : public RenderTest, public ::testing::WithParamInterface<TimingCase> {};

// The output is exactly silent until the note, and sounds from the note's time on.
TEST_P(NoteTiming, TheNoteStartsAtItsSample) {
    const auto& c = GetParam();
    const fs::path midi = dir / "timing.mid";
    write_file(midi, c.file());
    Options o = options();
    o.midi_file = midi.string();
    const Renderer r(o);
    const auto out = render(r);
    // Rounded to the nearest sample: the SMPTE case starts at 1234 / 2400 s, which is 22674.75
    // samples at 44100 Hz, so 22675 is expected.
    const auto expect = static_cast<size_t>(std::llround(c.note_s * o.rate));
    const size_t onset = first_sound(out[0]);
    // A voice starts sounding at the engine's first control tick at or after the note (ticks
    // come every 32 samples from the start), and its attack starts from zero.
    EXPECT_GE(onset, expect);
    // Rounds up to the next multiple of 32, plus one sample for the zero at the start of the
    // attack. For 22675 the tick is at 22688 and the bound 22689; for the 1.6 s case 70560 is a
    // multiple already and the bound is 70561.
    EXPECT_LE(onset, (expect + 31) / 32 * 32 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Render, NoteTiming,
    ::testing::Values(
        TimingCase{"first sample", [] {
                       Track tr;
                       // With the note at tick 0 the sound must begin at sample 0 or 1.
                       tr.at(0, {0x90, 64, 100}).at(96, {0x80, 64, 0});
                       return smf(0, 96, {tr});
                   }, 0.0},
        // 100 bpm for 192 ticks (1.2 s), then 150 bpm: tick 288 is 1.2 + 0.4 s.
        TimingCase{"after a tempo change, format 1", [] {
                       Track conductor;
                       conductor.tempo(0, 600000).tempo(192, 400000);
                       Track notes;
                       // The note ends by running status and velocity 0, so this case also takes
                       // the short form of a note off through the renderer.
                       notes.at(288, {0x91, 62, 90}).at(48, {62, 0});
                       return smf(1, 96, {conductor, notes});
                   }, 1.6},
        // 100 ticks per quarter: 240 bpm for one quarter (0.25 s), 60 bpm for a sixteenth
        // (0.25 s), then 90 bpm for one more quarter (2/3 s) to the note at tick 225.
        TimingCase{"two tempo changes in a format 0 track", [] {
                       Track tr;
                       // The changes fall on ticks 0, 100 and 125. The last tempo is a whole
                       // number of microseconds, which is why the expected time adds 0.666667 and
                       // not 2/3.
                       tr.tempo(0, 250000).tempo(100, 1000000).tempo(25, 666667);
                       tr.at(100, {0x90, 55, 70}).at(10, {0x80, 55, 0});
                       return smf(0, 100, {tr});
                   }, 0.25 + 0.25 + 0.666667},
        TimingCase{"SMPTE ticks", [] {
                       Track tr;
                       tr.at(1234, {0x90, 60, 100}).at(100, {0x80, 60, 0});
                       return smf(0, static_cast<uint16_t>((uint8_t(-30) << 8) | 80), {tr});  // 2400 ticks/s
                   }, 1234.0 / 2400.0}),
    [](const auto& tp) {
        std::string s = tp.param.what;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// Channel messages other than notes reach the plug-in as they are: a centred pitch bend
// changes nothing, a full bend up changes the sound.
TEST_F(RenderTest, PitchBendFromTheFileReachesThePlugin) {
    // Renders one note with an optional message ahead of it on the same tick, writing over the
    // same file on each call. An empty list must be skipped: `at` would write its delta alone, and
    // the reader would take the next delta for an event.
    auto play = [&](std::initializer_list<uint8_t> before) {
        Track tr;
        if (before.size() > 0) tr.at(0, before);
        tr.at(0, {0x90, 57, 100}).at(96, {0x80, 57, 0});
        const fs::path midi = dir / "bend.mid";
        write_file(midi, smf(0, 96, {tr}));
        Options o = options();
        o.midi_file = midi.string();
        return render(Renderer(o));
    };
    const auto none = play({});
    // A bend is 14 bits, low seven first: 0x00 0x40 is 64 * 128 = 8192, the centre, and 0x7F 0x7F
    // is 16383, the top. The renders are compared sample for sample, with no tolerance.
    EXPECT_TRUE(play({0xE0, 0x00, 0x40}) == none) << "a centred bend";
    EXPECT_FALSE(play({0xE0, 0x7F, 0x7F}) == none) << "a full bend up";
}

TEST_F(RenderTest, RepeatedRendersOfANoiseFreePatchAreIdentical) {
    Options o = options();
    // Each pair is a parameter's name and its value as text, in the form the `--set` option takes.
    o.sets = {{"Select", "Duet"}, {"Wave", "Sawtooth"}};
    const Renderer r(o);
    const auto first = render(r);
    // The second run uses the same `Renderer` and the third a new one, so neither state left by a
    // run nor the set-up of an instance may change a sample.
    const auto second = render(r);
    const auto third = render(Renderer(o));
    ASSERT_GT(first[0].size(), 44100u * 4);
    // The energy check keeps the comparisons honest: two silent renders would be equal as well.
    double e = 0;
    for (float v : first[0]) e += double(v) * v;
    EXPECT_GT(e, 0.0);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == third);
}

TEST_F(RenderTest, SoundsAndOverridesReachThePlugin) {
    // The largest absolute sample of the left channel, which is enough to compare two levels of
    // the same sound.
    auto peak = [&](Options o) {
        const auto out = render(Renderer(o));
        float p = 0;
        for (float v : out[0]) p = std::max(p, std::fabs(v));
        return p;
    };
    Options loud = options();
    loud.sets = {{"gain", "0 dB"}};  // names in any letter case
    Options soft = options();
    soft.sets = {{"Gain", "-12 dB"}};
    const float a = peak(loud), b = peak(soft);
    // A silent render would make the ratio below meaningless, so the test stops here.
    ASSERT_GT(a, 0.f);
    // A drop of 12 dB is a factor of about 0.251; the tolerance of 0.1 dB allows roughly one
    // percent.
    EXPECT_NEAR(20 * std::log10(b / a), -12.0, 0.1);

    // A factory preset by name or folder and name is the same sound; a seed is another one.
    Options by_name = options(), by_path = options(), seeded = options();
    by_name.sounds = {{bramlet::render::SoundSource::FACTORY, "eerie muffin"}};
    by_path.sounds = {{bramlet::render::SoundSource::FACTORY, "Bass/Eerie Muffin"}};
    seeded.sounds = {{bramlet::render::SoundSource::SEED, "7K2QX"}};
    const auto x = render(Renderer(by_name));
    EXPECT_TRUE(x == render(Renderer(by_path)));
    // The default sound has to differ, or the equality above would also hold if the presets were
    // ignored.
    EXPECT_FALSE(x == render(Renderer(options())));
    const Renderer s(seeded);
    // `s` is never run: the list of sounds and their names is ready once the `Renderer` is
    // constructed.
    EXPECT_EQ(s.sounds().at(0).name.find("seed 7K2QX") != std::string::npos, true) << s.sounds().at(0).name;
}

// A preset file plays as the factory preset with the same text; a broken one is refused.
TEST_F(RenderTest, PresetFilesPlayTheirSound) {
    const auto& entry = bramlet::FACTORY.at(0);
    {
        // The inner block closes the stream, so the text is on disk before a `Renderer` reads the
        // file.
        std::ofstream f(dir / "mine.preset", std::ios::binary);
        f << entry.text;
    }
    Options from_file = options(), factory = options();
    from_file.sounds = {{bramlet::render::SoundSource::FILE, (dir / "mine.preset").string()}};
    const std::string full_name = std::string(entry.folder) + "/" + std::string(entry.name);
    factory.sounds = {{bramlet::render::SoundSource::FACTORY, full_name}};
    EXPECT_TRUE(render(Renderer(from_file)) == render(Renderer(factory)));

    {
        std::ofstream f(dir / "broken.preset", std::ios::binary);
        f << "# tapestrel preset\nformat = 1\nname = Broken\np29 = loud\n";
    }
    Options broken = options();
    broken.sounds = {{bramlet::render::SoundSource::FILE, (dir / "broken.preset").string()}};
    try {
        // Construction alone must throw: the preset is read and checked there, before any audio is
        // asked for.
        Renderer r(broken);
        FAIL() << "accepted";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("broken.preset: "), std::string::npos) << e.what();
    }
}

TEST_F(RenderTest, SeveralSoundsPlayOneAfterAnother) {
    Options one = options();
    one.tail_s = 0.5;
    Options two = one;
    // The same sound twice, so the second half must repeat the first sample for sample; a voice or
    // effect tail carried over from the first would show up as a difference.
    two.sounds = {{bramlet::render::SoundSource::DEFAULT, ""}, {bramlet::render::SoundSource::DEFAULT, ""}};
    const auto a = render(Renderer(one));
    const auto b = render(Renderer(two));
    ASSERT_EQ(b[0].size(), 2 * a[0].size());
    EXPECT_TRUE(std::equal(a[0].begin(), a[0].end(), b[0].begin()));
    EXPECT_TRUE(std::equal(a[0].begin(), a[0].end(), b[0].begin() + static_cast<long>(a[0].size())));
    // Each ends with half a second below -80 dBFS RMS, right after a 10 ms window above it.
    auto rms = [&](size_t from, size_t to) {
        // Sums the squares of both channels, hence the division by twice the number of frames.
        double e = 0;
        for (size_t i = from; i < to; ++i) e += double(a[0][i]) * a[0][i] + double(a[1][i]) * a[1][i];
        return std::sqrt(e / double(2 * (to - from)));
    };
    const size_t n = a[0].size();
    // At 44100 Hz the tail of 0.5 s is 22050 samples and 10 ms are 441; 1e-4 is -80 dB. The second
    // check shows that the render stops as soon as the quiet has lasted long enough, rather than
    // running on.
    EXPECT_LT(rms(n - 22050, n), 1e-4);
    EXPECT_GE(rms(n - 22050 - 441, n - 22050), 1e-4);
}

// ---------------------------------------------------------------------------------------------
// The program

TEST(Printable, EscapesControlsAndBytesThatAreNotUtf8) {
    using bramlet::render::printable;
    // The length is given because a string built from the bare literal would end at the NUL.
    EXPECT_EQ(printable(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(printable("\x1B[31mred\r\n\t\x7F"), "\\x1B[31mred\\x0D\\x0A\\x09\\x7F");
    // 0xE9 opens a three-byte sequence but a space follows, and 0xC0 0xAF is an overlong form that
    // UTF-8 forbids. Such bytes are escaped one by one.
    EXPECT_EQ(printable("Caf\xE9 \xC0\xAF"), "Caf\\xE9 \\xC0\\xAF");
    // These two bytes are valid UTF-8 for U+009B, a control character, so the escape shows the
    // code point and not the bytes. The literal is split because the hex escape would otherwise
    // take in the 2.
    EXPECT_EQ(printable("\xC2\x9B" "2J"), "\\u009B2J");
    // Printable text beyond ASCII passes unchanged, and so does a backslash: it is not doubled, so
    // a typed \x41 looks the same as an escape.
    EXPECT_EQ(printable("Caf\xC3\xA9 \xE2\x80\x94 \\x41 \"q\""), "Caf\xC3\xA9 \xE2\x80\x94 \\x41 \"q\"");
}

// The environment variable names the program to test; without it the shell looks the name up in
// PATH.
std::string renderer_path() {
    const char* p = std::getenv("BRAMLET_RENDER");
    return p != nullptr ? p : "bramlet-render";
}

struct ProgramRun {
    int status;
    std::string err;
};

// Runs the program through the shell, so `args` follows shell quoting and a case has to quote
// values with spaces. Standard error goes to a file beside `dir`, not in it, because the tests
// check what the folder holds afterwards.
ProgramRun run_program(const fs::path& dir, const std::string& args) {
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
    const std::string cmd = "\"" + renderer_path() + "\" --plugin \"" + tapestrel::host::default_module_path() + "\" " +
                            args + " >/dev/null 2>\"" + err.string() + "\"";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(err);
    // `raw` is a wait status, from which the macros take the exit code. Any end other than a
    // normal exit gives -1, which no test here expects.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

struct ErrorCase {
    const char* what;
    std::string args;  // {dir} stands for the test's folder
    // In the table below 2 goes with a command line that cannot be understood, and 1 with files,
    // sounds or values that are refused.
    int status;
    const char* message;
};

class ProgramErrors : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {};

// A directory is listed in no particular order, so the paths are sorted to make two listings
// comparable with ==. Folders are listed but not entered.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void write_text(const fs::path& p, const std::string& text) {
    write_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_P(ProgramErrors, OneLineAnExitStatusAndNoOutputFile) {
    const auto& c = GetParam();
    std::vector<uint8_t> corrupt = smf(0, 96, {one_note()});
    // Takes off the four bytes of the end-of-track event and the last data byte of the note off.
    corrupt.resize(corrupt.size() - 5);
    write_file(dir / "corrupt.mid", corrupt);
    write_file(dir / "song.mid", smf(0, 96, {one_note()}));
    write_text(dir / "latin1.preset", "name = Caf\xE9\n");
    // The 23 bytes are counted out so that the NUL and the text after it reach the file: 9 for the
    // first line, 8 up to the NUL, the NUL itself and 5 more.
    write_text(dir / "nul.preset", std::string("name = X\np4 = 0.5\0junk\n", 23));
    write_text(dir / "escape.preset", "name = X\np4 = \x1B[2J\r1\n");
    fs::create_directory(dir / "folder.preset");
    // The first line has 9 bytes, "# " has 2 and the final newline 1, so the total is 2^20 + 1, a
    // single byte over 1 MiB.
    write_text(dir / "huge.preset", "name = X\n# " + std::string((1u << 20) - 11, 'x') + "\n");
    ASSERT_EQ(fs::file_size(dir / "huge.preset"), (1u << 20) + 1);
    // Taken after every input is written and before the program runs, so any later difference is
    // the program's doing.
    const auto inputs = entries(dir);
    std::string args = c.args;
    // Replaces each "{dir}", five characters long, until none is left; some cases hold it twice or
    // more.
    for (size_t at; (at = args.find("{dir}")) != std::string::npos;) args.replace(at, 5, dir.string());
    const ProgramRun r = run_program(dir, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // With a start position of 0 `rfind` can match only at the beginning, so this tests the
    // prefix.
    EXPECT_EQ(r.err.rfind("bramlet-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n') << r.err;
    // The length of 3 is needed because the set begins with a NUL. Together with the newline count
    // this shows that file content quoted in a message cannot break the line or steer a terminal.
    EXPECT_EQ(r.err.find_first_of(std::string("\0\x1B\r", 3)), std::string::npos) << r.err;
    // Nothing but the inputs: no WAV, no temporary file.
    EXPECT_EQ(entries(dir), inputs);
}

// Each case passes `--out`, so an output written in spite of the error would show up in the folder
// listing. Doubled backslashes in the expected texts stand for the escapes that the program prints
// in place of raw bytes.
INSTANTIATE_TEST_SUITE_P(
    Program, ProgramErrors,
    ::testing::Values(
        ErrorCase{"missing MIDI file", "--out {dir}/out.wav {dir}/none.mid", 1, "cannot read MIDI file"},
        ErrorCase{"corrupt MIDI file", "--out {dir}/out.wav {dir}/corrupt.mid", 1, "corrupt.mid: track 1 is cut short"},
        ErrorCase{"unknown parameter", "--set Wobble=3 --out {dir}/out.wav {dir}/song.mid", 1,
                  "unknown parameter \"Wobble\""},
        ErrorCase{"refused value", "--set \"Decay=very long\" --out {dir}/out.wav", 1,
                  "parameter \"Decay\" does not accept \"very long\""},
        ErrorCase{"label the parameter lacks", "--set Wave=Sine --out {dir}/out.wav", 1,
                  "parameter \"Wave\" does not accept \"Sine\""},
        ErrorCase{"unwritable path", "--out {dir}/no/such/folder/out.wav {dir}/song.mid", 1,
                  "no/such/folder/out.wav: No such file or directory"},
        ErrorCase{"output is a folder", "--out {dir} {dir}/song.mid", 1, "it is a folder"},
        ErrorCase{"unknown preset", "--preset \"No Such Sound\" --out {dir}/out.wav", 1, "unknown preset"},
        ErrorCase{"missing preset file", "--preset-file {dir}/none.preset --out {dir}/out.wav", 1,
                  "none.preset: No such file or directory"},
        ErrorCase{"preset file that is not UTF-8", "--preset-file {dir}/latin1.preset --out {dir}/out.wav", 1,
                  "latin1.preset is not UTF-8 text"},
        ErrorCase{"preset file with a NUL byte", "--preset-file {dir}/nul.preset --out {dir}/out.wav", 1,
                  "nul.preset: line 2: \"0.5\\x00junk\" is not a number"},
        ErrorCase{"preset file with terminal controls", "--preset-file {dir}/escape.preset --out {dir}/out.wav", 1,
                  "escape.preset: line 2: \"\\x1B[2J\\x0D1\" is not a number"},
        ErrorCase{"preset file that is a folder", "--preset-file {dir}/folder.preset --out {dir}/out.wav", 1,
                  "folder.preset is not a file"},
        ErrorCase{"preset file over 1 MiB", "--preset-file {dir}/huge.preset --out {dir}/out.wav", 1,
                  "huge.preset is larger than 1 MiB"},
        ErrorCase{"bad seed", "--seed UUUUU --out {dir}/out.wav", 1, "invalid seed \"UUUUU\""},
        ErrorCase{"sample rate the plug-in refuses", "--rate 9e6 --out {dir}/out.wav", 1,
                  "the plug-in does not run at 9e+06 Hz: unsupported sample rate"},
        ErrorCase{"unknown option", "--loud --out {dir}/out.wav", 2, "unknown option --loud"},
        ErrorCase{"bad number", "--rate fast --out {dir}/out.wav", 2, "--rate needs a number"},
        ErrorCase{"two MIDI files", "--out {dir}/out.wav {dir}/song.mid {dir}/song.mid", 2, "only one MIDI file"}),
    [](const auto& tp) {
        std::string s = tp.param.what;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

struct WavCase {
    bool pcm24;
    // The libsndfile constant for the sample format that the file must report.
    int subformat;
};

class ProgramWrites : public RenderTest, public ::testing::WithParamInterface<WavCase> {};

TEST_P(ProgramWrites, AWholeWavFileAndNothingElse) {
    write_file(dir / "song.mid", smf(0, 96, {one_note()}));
    const fs::path out = dir / "song.wav";
    const std::string args = std::string(GetParam().pcm24 ? "--pcm24 " : "") + "--rate 32000 --tail 0.1 --out " +
                             out.string() + " " + (dir / "song.mid").string();
    const ProgramRun r = run_program(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // libsndfile wants the format field to be zero when it opens a file for reading, and fills in
    // the rest itself.
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 32000);
    EXPECT_EQ(info.channels, 2);
    // Compares the whole format word, so the container must be plain WAV as well as the samples
    // being of the right kind.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | GetParam().subformat);
    // Half a second of note (96 ticks at 120 bpm) and its release, then 0.1 s of silence.
    EXPECT_GT(info.frames, 16000);
    // The samples of both channels are interleaved, two to a frame, while `sf_readf_float` takes
    // and returns its count in frames.
    std::vector<float> x(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(f, x.data(), info.frames), info.frames);
    sf_close(f);
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
    size_t files = 0;
    // Adds one for each entry that is neither the output nor the MIDI input, so a leftover under
    // any other name is caught.
    for (const auto& e : fs::directory_iterator(dir)) files += e.path() != out && e.path().extension() != ".mid";
    EXPECT_EQ(files, 0u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramWrites,
                         ::testing::Values(WavCase{false, SF_FORMAT_FLOAT}, WavCase{true, SF_FORMAT_PCM_24}));

}  // namespace
