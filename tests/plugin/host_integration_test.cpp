// The host's own preset browser and controllers through the built module: the preset indexer
// crawling the factory bank and a user folder (with a broken file), loading presets by their
// location, and the same sounds rendered as the renderer renders them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "presets/dir_store.h"
#include "presets/preset.h"
#include "product/factory.h"
#include "product/params.h"
#include "support/module_test.h"
#include "support/temp_data_home.h"
#include "tools/host/preset_crawl.h"
#include "tools/host/strict_process.h"
#include "tools/render/renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace tapestrel::host;

// Plays the part of a host with a preset browser: it crawls the module's preset discovery, loads
// presets by location and compares parameter values and audio with what they should be. The bank
// bramlet::FACTORY is the reference throughout; its entries are addressed as "folder/name", and
// the good user files are bank texts with another comment. The fixture writes the user folder
// before each test, so a crawl finds two good files and a broken one. The sound test first lets
// the renderer produce audio, then feeds the same song to a plug-in of its own and expects equal
// samples.
constexpr const char* PLUGIN_ID = "labs.ostrel.tapestrel.bramlet";

/// A factory preset text given a new comment (its other lines kept).
std::string with_comment(std::string_view text, const std::string& comment) {
    // Goes line by line and swaps those that start with "comment = ". A text without such a line
    // keeps its lines as they are; a last line without a newline gets one.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        out += line.starts_with("comment = ") ? "comment = " + comment : std::string(line);
        out += '\n';
        start = end + 1;
    }
    return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a crawl can read it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The module, a host, and a user preset folder in a temporary XDG_DATA_HOME holding two good
/// presets and one that is not UTF-8.
class HostIntegration : public test_support::ModuleTest {
protected:
    void SetUp() override {
        // This file lies directly in the preset root and the next in a subfolder, because the two
        // cases are filed under different categories.
        write_file(root_ / "Warm Keys.preset", with_comment(bramlet::FACTORY[3].text, "played softly"));
        write_file(root_ / "Basses" / "Deep Sub.preset", with_comment(bramlet::FACTORY[0].text, "deep, for dub"));
        // The bytes 0xFF and 0xFE never occur in UTF-8. The two lines before them are plain ASCII,
        // so the name line is what breaks the encoding.
        write_file(root_ / "Basses" / "Broken.preset", "# tapestrel preset\nformat = 1\nname = \xff\xfe\n");
    }

    // Must stay above root_: members are initialised in the order they are declared, and root_ is
    // built from this path.
    test_support::TempDataHome home_{"bramlet-host"};
    const fs::path root_ = home_.path() / "Poly-Bramlet" / "presets";
};

TEST_F(HostIntegration, VoiceInfoGivesTwentyVoicesWithoutOverlappingNotes) {
    auto plugin = make();
    const auto* voices = plugin->ext<clap_plugin_voice_info_t>(CLAP_EXT_VOICE_INFO);
    ASSERT_NE(voices, nullptr);
    clap_voice_info_t info{};
    ASSERT_TRUE(voices->get(plugin->clap(), &info));
    EXPECT_EQ(info.voice_count, 20u);
    EXPECT_EQ(info.voice_capacity, 20u);
    EXPECT_EQ(info.flags, 0u);  // in particular no overlapping notes: the engine tells notes apart by key
    EXPECT_FALSE(voices->get(plugin->clap(), nullptr));
}

TEST_F(HostIntegration, IndexerFindsEightyFactoryPresetsInEightFolders) {
    const Crawl crawl = crawl_presets(module);
    ASSERT_TRUE(crawl.has_factory);
    ASSERT_EQ(crawl.providers.size(), 1u);
    const CrawledProvider& provider = crawl.providers[0];
    EXPECT_TRUE(provider.init_ok);
    ASSERT_EQ(provider.filetypes.size(), 1u);
    EXPECT_EQ(provider.filetypes[0].extension, "preset");
    // The order counts here: the bank inside the plug-in comes first, the user folder second.
    ASSERT_EQ(provider.locations.size(), 2u);
    EXPECT_EQ(provider.locations[0].kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    // Presets of the plug-in kind have no path of their own; the load key alone tells them apart.
    EXPECT_FALSE(provider.locations[0].has_location);
    EXPECT_EQ(provider.locations[0].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    EXPECT_EQ(provider.locations[1].kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_FILE));
    // Compared as paths, not as text, so a different spelling such as a doubled separator does not
    // matter.
    EXPECT_EQ(fs::path(provider.locations[1].location), root_);
    EXPECT_EQ(provider.locations[1].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));

    std::map<std::string, size_t> per_folder;
    size_t factory = 0;
    for (const CrawledPreset& p : crawl.presets) {
        // The user files from SetUp are in the same crawl and would spoil the counts below.
        if (p.location_kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) continue;
        ++factory;
        SCOPED_TRACE(p.load_key);
        ASSERT_TRUE(p.has_load_key);
        // The bank entry behind the key, and what the editor shows for it.
        const auto bank = std::find_if(bramlet::FACTORY.begin(), bramlet::FACTORY.end(), [&](const auto& f) {
            // The same "folder/name" form is what from_location takes as the load key in the tests
            // further down.
            return std::string(f.folder) + "/" + std::string(f.name) == p.load_key;
        });
        ASSERT_NE(bank, bramlet::FACTORY.end());
        EXPECT_EQ(p.name, bank->name);
        EXPECT_EQ(p.plugin_ids, std::vector<std::string>{std::string("clap:") + PLUGIN_ID});
        EXPECT_EQ(p.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        // The folder is expected in three places: as the single feature, as "collection" and as
        // "category".
        EXPECT_EQ(p.features, std::vector<std::string>{std::string(bank->folder)});
        EXPECT_EQ(p.extra_info("collection"), bank->folder);
        EXPECT_EQ(p.extra_info("category"), bank->folder);
        const auto parsed = tapestrel::Preset::parse(bank->text);
        ASSERT_TRUE(parsed.ok());
        // A preset without a comment must show an empty description.
        EXPECT_EQ(p.description, parsed->comment.value_or(""));
        EXPECT_EQ(p.creators, std::vector<std::string>{"Ostrel Labs"});
        ++per_folder[std::string(bank->folder)];
    }
    // 80 presets in 8 folders, with 10 in each.
    EXPECT_EQ(factory, 80u);
    EXPECT_EQ(per_folder.size(), 8u);
    for (const auto& [folder, n] : per_folder) EXPECT_EQ(n, 10u) << folder;
}

TEST_F(HostIntegration, IndexerListsTheUserFolderAndSkipsTheBrokenFile) {
    const Crawl crawl = crawl_presets(module);
    // Holds pointers into crawl.presets, so crawl must outlive the map and stay unchanged.
    std::map<std::string, const CrawledPreset*> user;
    for (const CrawledPreset& p : crawl.presets)
        if (p.location_kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) user[p.name] = &p;
    // The broken file must not show up as a preset, which leaves two of the three files.
    ASSERT_EQ(user.size(), 2u);
    // These two checks must come before the lookups below, since operator[] would insert a null
    // pointer for a missing name and it would then be dereferenced.
    ASSERT_TRUE(user.count("Warm Keys"));
    ASSERT_TRUE(user.count("Deep Sub"));
    const CrawledPreset& keys = *user["Warm Keys"];
    EXPECT_EQ(fs::path(keys.location), root_ / "Warm Keys.preset");
    // A user preset is the reverse of a factory one: its path is enough and there is no load key.
    EXPECT_FALSE(keys.has_load_key);
    EXPECT_EQ(keys.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    EXPECT_EQ(keys.description, "played softly");
    // A file directly in the root has no folder to name it after, so it gets this collection;
    // "Deep Sub" below gets its folder's name.
    EXPECT_EQ(keys.extra_info("collection"), "Uncategorised");
    const CrawledPreset& sub = *user["Deep Sub"];
    EXPECT_EQ(sub.description, "deep, for dub");
    EXPECT_EQ(sub.features, std::vector<std::string>{"Basses"});
    EXPECT_EQ(sub.extra_info("category"), "Basses");
    EXPECT_EQ(sub.plugin_ids, std::vector<std::string>{std::string("clap:") + PLUGIN_ID});

    // The editor lists the same user presets (plus the broken one, which it cannot open).
    std::set<std::string> listed;
    for (const auto& folder : tapestrel::DirStore(root_).tree())
        for (const auto& name : folder.presets) listed.insert(name);
    // Sets are compared, so the order in which the store lists folders and presets plays no part.
    EXPECT_EQ(listed, (std::set<std::string>{"Broken", "Deep Sub", "Warm Keys"}));

    ASSERT_EQ(crawl.errors.size(), 1u);
    EXPECT_NE(crawl.errors[0].message.find("Broken.preset"), std::string::npos) << crawl.errors[0].message;
    EXPECT_NE(crawl.errors[0].message.find("UTF-8"), std::string::npos) << crawl.errors[0].message;
    // Compared as exact text, so the path must be spelled just as root_ joined with the folder and
    // file name gives it.
    EXPECT_EQ(crawl.refused, std::vector<std::string>{(root_ / "Basses" / "Broken.preset").string()});
}

TEST_F(HostIntegration, DraftFactoryIdGivesTheSameProvider) {
    const Crawl draft = crawl_presets(module, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT);
    const Crawl current = crawl_presets(module);
    ASSERT_TRUE(draft.has_factory);
    EXPECT_EQ(draft.presets.size(), current.presets.size());
    // An id that is neither the current nor the draft one must give null, not a near match.
    EXPECT_EQ(module.entry().get_factory("clap.preset-discovery-factory/3"), nullptr);
}

/// Every parameter of the instance equals the preset's value for it.
void expect_values_of(const Plugin& plugin, const tapestrel::Preset& preset) {
    // One value per row of PARAMS, in the same order, so index i serves both. The comparison is
    // exact, with no tolerance.
    const std::vector<float> want = preset.values_for(bramlet::PARAMS);
    for (size_t i = 0; i < bramlet::PARAMS.size(); ++i)
        EXPECT_EQ(plugin.value(bramlet::PARAMS[i].id), want[i]) << bramlet::PARAMS[i].name;
}

TEST_F(HostIntegration, LoadsFactoryAndUserPresetsByLocation) {
    auto plugin = make();
    const auto* load = plugin->preset_load();
    ASSERT_NE(load, nullptr);
    // The older extension id must lead to the very same table, not just an equal one.
    EXPECT_EQ(plugin->ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT), load);

    const auto& bank = bramlet::FACTORY[17];
    const std::string key = std::string(bank.folder) + "/" + std::string(bank.name);
    // Drops what the host recorded so far, so the counts below belong to this load alone.
    host.clear_calls();
    ASSERT_TRUE(load->from_location(plugin->clap(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
    EXPECT_EQ(host.count("preset_loaded"), 1u);
    EXPECT_EQ(host.count("preset_error"), 0u);
    const auto calls = host.calls();
    const bool rescanned = std::any_of(calls.begin(), calls.end(), [](const HostCall& c) {
        // The flags are a bit mask, so the values bit is tested rather than the whole number.
        return c.what == "rescan" && (c.a & CLAP_PARAM_RESCAN_VALUES) != 0;
    });
    EXPECT_TRUE(rescanned);
    expect_values_of(*plugin, *tapestrel::Preset::parse(bank.text));

    const fs::path file = root_ / "Basses" / "Deep Sub.preset";
    host.clear_calls();
    ASSERT_TRUE(load->from_location(plugin->clap(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr));
    ASSERT_EQ(host.count("preset_loaded"), 1u);
    // The report of success must be the last call, after the host has been told to read the values
    // again.
    EXPECT_EQ(host.calls().back().what, "preset_loaded");
    // The recorded text is the location, a bar and the load key, with a null key written as
    // "(null)".
    EXPECT_EQ(host.calls().back().text, file.string() + "|(null)");
    // "Deep Sub" was written from bank entry 0 with only its comment changed, so the values are
    // those of that entry.
    expect_values_of(*plugin, *tapestrel::Preset::parse(bramlet::FACTORY[0].text));
}

// One request that must fail. The strings stand for C pointers: the test turns an empty one into
// null, as a host would pass it.
struct BadLocation {
    const char* what;
    uint32_t kind;
    std::string location;  // empty: null
    std::string key;       // empty: null
    const char* said;      // part of the message the host gets
};

TEST_F(HostIntegration, BadLocationsAreRefusedAndTheHostIsTold) {
    // Each row names a piece of the message that belongs to its own cause, so a refusal for
    // another reason does not pass. Kind 7 is neither of the two kinds CLAP defines, file and
    // plug-in.
    const std::vector<BadLocation> cases = {
        {"unknown factory key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "Bass/No Such Sound", "no factory preset"},
        {"factory without key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "", "load key"},
        {"broken user file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, (root_ / "Basses" / "Broken.preset").string(), "",
         "UTF-8"},
        {"missing file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, (root_ / "Gone.preset").string(), "", "Gone.preset"},
        {"a folder", CLAP_PRESET_DISCOVERY_LOCATION_FILE, (root_ / "Basses").string(), "", "not a file"},
        {"unknown kind", 7, "", "", "location kind"},
    };
    auto plugin = make();
    const auto* load = plugin->preset_load();
    // A sound the failures must leave alone.
    const auto& bank = bramlet::FACTORY[42];
    const std::string good = std::string(bank.folder) + "/" + std::string(bank.name);
    ASSERT_TRUE(load->from_location(plugin->clap(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, good.c_str()));
    for (const BadLocation& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_calls();
        EXPECT_FALSE(load->from_location(plugin->clap(), c.kind, c.location.empty() ? nullptr : c.location.c_str(),
                                         c.key.empty() ? nullptr : c.key.c_str()));
        // Exactly one report per refusal. The ASSERT also makes sure that a last call exists for
        // the line that reads its text.
        ASSERT_EQ(host.count("preset_error"), 1u);
        EXPECT_EQ(host.count("preset_loaded"), 0u);
        EXPECT_NE(host.calls().back().text.find(c.said), std::string::npos) << host.calls().back().text;
    }
    // Checked once after the whole list: had a refused load changed a value along the way, it
    // would still show here.
    expect_values_of(*plugin, *tapestrel::Preset::parse(bank.text));
}

// ---- the same sounds as the renderer ----

/// The renderer's audio of one sound: its first `frames` frames of the built-in phrase.
std::vector<std::vector<float>> renderer_audio(const bramlet::render::SoundSource& sound, uint64_t& frames,
                                               bramlet::render::MidiSong& song) {
    bramlet::render::Options options;
    options.plugin = default_module_path();
    options.sounds = {sound};
    // Sets how long the sound is left to ring after the phrase; play() needs no such number, as it
    // gets the frame count from this result.
    options.tail_s = 0.05;
    options.quiet = true;
    bramlet::render::Renderer renderer(options);
    // Handed to the caller, so play() works from the renderer's own messages and tempo instead of
    // reading the phrase a second time.
    song = renderer.song();
    std::vector<std::vector<float>> out(2);
    renderer.run([&](const float* const* ch, uint32_t n) {
        // Appends whatever block length arrives, so the result does not depend on how the renderer
        // divides its work.
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), ch[c], ch[c] + n);
    });
    frames = out[0].size();
    return out;
}

/// The phrase played into `plugin` as the renderer plays it, for `frames` frames.
std::vector<std::vector<float>> play(Plugin& plugin, const bramlet::render::MidiSong& song, uint64_t frames) {
    // Rate and block size must agree with the activate call in the test below, where 512 is the
    // largest block allowed.
    constexpr double RATE = 48000.0;
    constexpr uint32_t BLOCK = 512;
    std::vector<std::vector<float>> out(2);
    std::vector<float> left(BLOCK), right(BLOCK);
    float* channels[2] = {left.data(), right.data()};
    // Lives across blocks, so each message is sent once. This relies on the messages being in
    // order of time.
    size_t next = 0;
    for (uint64_t pos = 0; pos < frames; pos += BLOCK) {
        EventList in;
        for (; next < song.messages.size(); ++next) {
            const auto& m = song.messages[next];
            // A message at 0.5 s falls on frame 24000. The block that starts at 23552 takes it, at
            // offset 448.
            const auto at = static_cast<uint64_t>(std::llround(m.seconds * RATE));
            // Leaves the message for a later block without stepping past it. One that falls
            // exactly on pos + BLOCK becomes offset 0 of the next block.
            if (at >= pos + BLOCK) break;
            const auto t = static_cast<uint32_t>(at - pos);
            const auto ch = static_cast<int16_t>(m.channel());
            // In MIDI a note-on with velocity 0 means note-off, so it drops to the next branch.
            // Velocities become 0 to 1, with 127 giving 1.0.
            if (m.kind() == 0x90 && m.data2 > 0) in.note_on(t, m.data1, m.data2 / 127.0, ch);
            else if (m.kind() == 0x80 || m.kind() == 0x90) in.note_off(t, m.data1, m.data2 / 127.0, ch);
            else in.midi(t, m.status, m.data1, m.data2);
        }
        const double now_s = double(pos) / RATE;
        Transport transport;
        // Tempo and position are those at the start of the block and hold for all of its 512
        // frames.
        transport.tempo(song.bpm_at(now_s)).seconds(now_s).playing();
        OutputEvents events;
        EXPECT_NE(plugin.process_into(BLOCK, channels, 2, in, events, transport.ptr()), CLAP_PROCESS_ERROR);
        // The plug-in always renders a full block, and the surplus of the last one is dropped.
        // With 1000 frames the second block starts at 512 and 488 frames are kept.
        const auto keep = static_cast<uint32_t>(std::min<uint64_t>(BLOCK, frames - pos));
        out[0].insert(out[0].end(), left.begin(), left.begin() + keep);
        out[1].insert(out[1].end(), right.begin(), right.begin() + keep);
    }
    return out;
}

TEST_F(HostIntegration, PresetsLoadedByLocationSoundAsTheRendererPlaysThem) {
    using Source = bramlet::render::SoundSource;
    struct Case {
        // The sound is what the renderer is asked for; the fields after it say how the plug-in
        // gets the same preset.
        Source sound;
        uint32_t kind = 0;
        std::string location;
        std::string key;
    };
    std::vector<Case> cases;
    auto add = [&](Source::Kind source, const std::string& arg, uint32_t kind, const std::string& location,
                   const std::string& key) {
        // The reference is filled in at once, because the next emplace_back may move the elements
        // and leave it dangling.
        Case& c = cases.emplace_back();
        c.sound.kind = source;
        c.sound.arg = arg;
        c.kind = kind;
        c.location = location;
        c.key = key;
    };
    for (const size_t index : {size_t{5}, size_t{63}}) {
        const auto& f = bramlet::FACTORY[index];
        const std::string key = std::string(f.folder) + "/" + std::string(f.name);
        add(Source::FACTORY, key, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", key);
    }
    // The user file goes to both sides by its full path, so the renderer reads the very file the
    // plug-in loads.
    const std::string file = (root_ / "Basses" / "Deep Sub.preset").string();
    add(Source::FILE, file, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound.arg);
        uint64_t frames = 0;
        bramlet::render::MidiSong song;
        // Has to run first: it fills in frames and song, which play() needs.
        const auto expected = renderer_audio(c.sound, frames, song);
        // More than a second of audio, so the comparison below cannot pass on an empty or tiny
        // result.
        ASSERT_GT(frames, 48000u);

        // A new host and plug-in for each case, so no voices or parameter values carry over and
        // the flush count starts at 0. The host is declared first and so outlives the plug-in.
        Host h;
        Plugin plugin(module, h);
        ASSERT_TRUE(plugin.init());
        ASSERT_TRUE(plugin.preset_load()->from_location(plugin.clap(), c.kind,
                                                        c.location.empty() ? nullptr : c.location.c_str(),
                                                        c.key.empty() ? nullptr : c.key.c_str()));
        // The plug-in asks an inactive instance's host to flush the values it has for it, as
        // the renderer's own flush would; a host answers with an empty flush.
        ASSERT_EQ(h.count("request_flush"), 1u);
        const EventList none;
        OutputEvents flushed;
        plugin.flush(none, flushed);
        // The flush brings no input events, yet must give some back: the values the loaded preset
        // has set, reported to the host.
        EXPECT_GT(flushed.size(), 0u);
        // Comes after the flush, so processing starts with the preset's values already in place.
        ASSERT_TRUE(plugin.activate(48000.0, 1, 512));
        ASSERT_TRUE(plugin.start_processing());
        const auto got = play(plugin, song, frames);
        double energy = 0;
        for (float v : got[0]) energy += double(v) * v;
        // Two silent renderings would be equal too, so the sum of squares must show that something
        // sounds.
        EXPECT_GT(energy, 1.0);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(got[ch].size(), expected[ch].size());
            // The length stands for "no difference". The loop ends at the first unequal sample, so
            // a failure gives one line with its position instead of one for each sample.
            size_t first = got[ch].size();
            for (size_t i = 0; i < got[ch].size() && first == got[ch].size(); ++i)
                if (got[ch][i] != expected[ch][i]) first = i;
            EXPECT_EQ(first, got[ch].size()) << "channel " << ch << " differs from sample " << first;
        }
    }
}

}  // namespace
