// Program Change (with Bank Select) through the loaded module: the sound is loaded on the main
// thread as the browser loads one, named as it is listed, and the host is told once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/module_test.h"
#include "support/temp_data_home.h"
#include "tools/host/clap_host.h"
#include "tools/host/preset_crawl.h"

namespace {

using namespace tapestrel::host;
namespace fs = std::filesystem;

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 480;

class ProgramChange : public test_support::ModuleTest {
protected:
    /// The blob the instance saves (its values and the editor's saved facts).
    static std::string saved(Plugin& p) {
        OutStream out;
        EXPECT_TRUE(p.save(out));
        return std::string(out.bytes.begin(), out.bytes.end());
    }
    /// Renders 0.2 s of silence (the parameters settle), then a short phrase; returns the
    /// phrase's left channel.
    static std::vector<float> phrase(Plugin& p) {
        const EventList quiet;
        OutputEvents settle;
        for (int b = 0; b < 20; ++b) p.process(BLOCK, quiet, settle);
        std::vector<float> left;
        EventList on;
        on.note_on(0, 57, 0.8);
        on.note_on(0, 64, 0.6);
        const EventList none;
        OutputEvents out;
        for (int b = 0; b < 40; ++b) {
            p.process(BLOCK, b == 0 ? on : none, out);
            left.insert(left.end(), p.output()[0].begin(), p.output()[0].end());
        }
        return left;
    }
    /// Sends the MIDI messages in one block, then serves the host's main-thread callback.
    void send(Plugin& p, std::initializer_list<std::array<uint8_t, 3>> messages) {
        EventList in;
        for (const auto& m : messages) in.midi(0, m[0], m[1], m[2]);
        OutputEvents out;
        p.process(BLOCK, in, out);
        EXPECT_TRUE(host.run_callback(p.clap())) << "a Program Change asks for the main thread";
    }

    test_support::TempDataHome home_{"bramlet-program"};
};

TEST_F(ProgramChange, ProgramFiveOfBankZeroPlaysTheSixthFactoryPreset) {
    const Crawl crawl = crawl_presets(module);
    ASSERT_GE(crawl.presets.size(), 6u);
    const CrawledPreset& sixth = crawl.presets[5];  // the factory bank in bank order
    ASSERT_EQ(sixth.location_kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);

    // The same preset loaded through the host's preset-load, for comparison.
    Host other_host;
    Plugin expected(module, other_host);
    ASSERT_TRUE(expected.init());
    ASSERT_TRUE(expected.preset_load()->from_location(expected.clap(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                                      sixth.load_key.c_str()));
    ASSERT_TRUE(expected.start(RATE, 1, BLOCK));
    const std::vector<float> want = phrase(expected);

    auto p = make();
    ASSERT_TRUE(p->start(RATE, 1, BLOCK));
    host.clear_calls();
    send(*p, {{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC3, 5, 0}});  // on channel 4: the engine is omni
    EXPECT_EQ(host.count("rescan"), 1u);
    EXPECT_EQ(host.count("mark_dirty"), 1u);
    EXPECT_NE(saved(*p).find(sixth.name), std::string::npos) << "the editor names the sound " << sixth.name;
    // Every value is the preset's, and the phrase sounds as loud as the same preset loaded by the
    // host (free-running phases keep the samples themselves apart).
    const auto* params = p->params();
    for (uint32_t i = 0; i < params->count(p->clap()); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(p->clap(), i, &info));
        EXPECT_EQ(p->value(info.id), expected.value(info.id)) << info.name;
    }
    const std::vector<float> got = phrase(*p);
    auto rms_db = [](const std::vector<float>& x) {
        double e = 0;
        for (float v : x) e += double(v) * v;
        return 10 * std::log10(e / static_cast<double>(x.size()));
    };
    EXPECT_GT(rms_db(want), -40.0);
    EXPECT_NEAR(rms_db(got), rms_db(want), 1.0);
}

TEST_F(ProgramChange, BankOneIsTheUserPresetsInBrowserOrderAndAProgramPastTheListChangesNothing) {
    const fs::path folder = home_.path() / "Poly-Bramlet" / "presets";
    fs::create_directories(folder / "Mine");
    auto write = [&](const fs::path& file, const std::string& name, const std::string& gain) {
        std::ofstream(file) << "# tapestrel preset\nformat = 1\nname = " << name << "\np2 = " << gain << "\n";
    };
    write(folder / "Zither.preset", "Zither", "0.5");         // the root comes first
    write(folder / "Mine" / "Bell.preset", "Bell", "0.25");   // then the folders
    write(folder / "Mine" / "Anvil.preset", "Anvil", "0.75");  // names in name order within one

    auto p = make();
    ASSERT_TRUE(p->start(RATE, 1, BLOCK));
    const struct {
        uint8_t program;
        const char* name;
    } cases[] = {{0, "Zither"}, {1, "Anvil"}, {2, "Bell"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(*p, {{0xB0, 0, 0}, {0xB0, 32, 1}, {0xC0, c.program, 0}});
        EXPECT_NE(saved(*p).find(c.name), std::string::npos);
    }
    host.clear_calls();
    const std::string before = saved(*p);
    send(*p, {{0xC0, 3, 0}});  // bank 1 still selected: nothing listed at 3
    send(*p, {{0xB0, 0, 1}, {0xB0, 32, 0}, {0xC0, 0, 0}});  // bank 128: nothing there
    EXPECT_EQ(saved(*p), before);
    EXPECT_EQ(host.count("rescan"), 0u);
    EXPECT_EQ(host.count("mark_dirty"), 0u);
}

}  // namespace
