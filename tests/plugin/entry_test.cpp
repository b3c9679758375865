// The module as a host first meets it: entry, factory, descriptor, ports, latency, lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;

// Written out here and not taken from the product's headers, so a change of the id, by which hosts
// find the plug-in, fails these tests.
constexpr const char* ID = "labs.ostrel.tapestrel.bramlet";

// Each test constructs its own Module, so reference counts and instances do not carry over between
// tests.
class EntryTest : public ::testing::Test {
protected:
    Module module{tapestrel::host::default_module_path()};
};

TEST_F(EntryTest, EntryCarriesVersionAndFactoryIdMustMatchExactly) {
    const auto& e = module.entry();
    EXPECT_EQ(e.clap_version.major, 1u);
    EXPECT_EQ(e.clap_version.minor, 2u);
    EXPECT_EQ(e.clap_version.revision, 2u);
    EXPECT_NE(e.get_factory("clap.plugin-factory"), nullptr);
    // Near misses: one letter short, one too many, a trailing space, and ids of other factories or
    // versions. A comparison by prefix would accept some of them.
    for (const char* wrong : {"clap.plugin-factor", "clap.plugin-factory2", "clap.plugin-factory ", "",
                              "clap.plugin-factory-info-as-vst3/1", "clap.preset-discovery-factory/1",
                              "clap.preset-discovery-factory/2 ", "clap.preset-discovery-factory/draft-1"})
        EXPECT_EQ(e.get_factory(wrong), nullptr) << wrong;
    EXPECT_EQ(e.get_factory(nullptr), nullptr);
    // The preset-discovery factory answers to its id and to the draft id hosts still use.
    const void* discovery = e.get_factory("clap.preset-discovery-factory/2");
    EXPECT_NE(discovery, nullptr);
    EXPECT_NE(discovery, e.get_factory("clap.plugin-factory"));
    // The same pointer is expected, not merely another working factory.
    EXPECT_EQ(e.get_factory("clap.preset-discovery-factory/draft-2"), discovery);
}

TEST_F(EntryTest, InitCountsReferences) {
    const auto& e = module.entry();  // the module fixture holds one reference
    // Takes the count from one to two, and the deinit below brings it back to one. The factory
    // must still answer then; a deinit that ignored the count would have shut the module down.
    ASSERT_TRUE(e.init("/ignored"));
    e.deinit();
    const auto* f = static_cast<const clap_plugin_factory_t*>(e.get_factory("clap.plugin-factory"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    ASSERT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->id, ID);
}

TEST_F(EntryTest, DescriptorIsTheProducts) {
    const auto* f = module.factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // The count is 1, so index 1 is the first one out of range.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_STREQ(d->id, ID);
    EXPECT_STREQ(d->name, "PolyBramlet");
    EXPECT_STREQ(d->vendor, "Ostrel Labs");
    EXPECT_STREQ(d->version, "0.1.7");
    // Unused texts must be empty strings and not null, since a host may read them without
    // checking.
    for (const char* s : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
    }
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    // The list ends with a null pointer, which is how a host finds its length.
    EXPECT_EQ(d->features[3], nullptr);
}

TEST_F(EntryTest, CreateNeedsTheExactId) {
    const auto* f = module.factory();
    Host host;
    std::string wrong = ID;
    // Same length with a wrong last letter; the next two are longer and shorter than the real id.
    // Together they rule out comparing just a prefix in either direction.
    wrong.back() = 'x';
    EXPECT_EQ(f->create_plugin(f, host.clap(), wrong.c_str()), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap(), (std::string(ID) + "2").c_str()), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap(), "labs.ostrel.tapestrel"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), ID);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->desc->id, ID);
    p->destroy(p);  // destroy without init is allowed
}

TEST_F(EntryTest, PortsAndLatency) {
    Host host;
    Plugin plugin(module, host);
    ASSERT_TRUE(plugin.init());
    const auto* audio = plugin.ext<clap_plugin_audio_ports_t>("clap.audio-ports");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->count(plugin.clap(), true), 0u);
    EXPECT_EQ(audio->count(plugin.clap(), false), 1u);
    clap_audio_port_info_t a{};
    // There are no inputs, so index 0 fails on that side; on the output side index 1 is one past
    // the end.
    EXPECT_FALSE(audio->get(plugin.clap(), 0, true, &a));
    EXPECT_FALSE(audio->get(plugin.clap(), 1, false, &a));
    ASSERT_TRUE(audio->get(plugin.clap(), 0, false, &a));
    EXPECT_EQ(a.id, 0u);
    EXPECT_STREQ(a.name, "main");
    EXPECT_EQ(a.flags, 1u | 2u) << "main, and 64-bit buffers supported";
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, "stereo");
    // In-place processing pairs an output with an input, and there is no input to name.
    EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = plugin.ext<clap_plugin_note_ports_t>("clap.note-ports");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(plugin.clap(), true), 1u);
    EXPECT_EQ(notes->count(plugin.clap(), false), 0u);
    clap_note_port_info_t n{};
    // The mirror image of the audio ports: notes come in and none go out, so the output side
    // refuses index 0.
    EXPECT_FALSE(notes->get(plugin.clap(), 0, false, &n));
    EXPECT_FALSE(notes->get(plugin.clap(), 1, true, &n));
    ASSERT_TRUE(notes->get(plugin.clap(), 0, true, &n));
    EXPECT_EQ(n.id, 0u);
    EXPECT_EQ(n.supported_dialects, static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(n.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP));
    EXPECT_STREQ(n.name, "notes");

    const auto* latency = plugin.ext<clap_plugin_latency_t>("clap.latency");
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(plugin.clap()), 0u);

    // An unknown id must give null. "clap.params2" and "clap.Params" check that length and letter
    // case both count.
    for (const char* unknown : {"clap.audio-ports-config", "clap.params2", "clap.note-name", "", "clap.Params"})
        EXPECT_EQ(plugin.clap()->get_extension(plugin.clap(), unknown), nullptr) << unknown;
}

/// A host without "clap.log": the plug-in's messages go to standard error.
HostExtensions without_log() {
    HostExtensions ext;
    ext.log = false;
    return ext;
}

TEST_F(EntryTest, TheHostExtensionsAskedForAreTheAbisIds) {
    // The ids as the ABI spells them; the test host answers by our header's constants, so a
    // misspelt constant would go unseen without this.
    const std::pair<const char*, const char*> ids[] = {
        {CLAP_EXT_PARAMS, "clap.params"},           {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_GUI, "clap.gui"},                 {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"}, {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_TAIL, "clap.tail"},               {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2"}, {CLAP_EXT_LATENCY, "clap.latency"},
    };
    // Compares the text, not the pointers, as the two sides are separate literals.
    for (const auto& [ours, abi] : ids) EXPECT_STREQ(ours, abi);

    // What an instance asks its host for on the way through init, activation and a block.
    Host host;
    {
        // The inner scope destroys the plug-in before the list is read, while the host outlives
        // it.
        Plugin plugin(module, host);
        ASSERT_TRUE(plugin.start(48000.0));
        EventList in;
        OutputEvents out;
        plugin.process(64, in, out);
    }
    const auto asked = host.asked();
    // Checks that these two were asked for; other requests in the list are neither required nor
    // forbidden.
    for (const char* wanted : {"clap.thread-check", "clap.tail"})
        EXPECT_NE(std::find(asked.begin(), asked.end(), std::string(wanted)), asked.end()) << wanted;
}

TEST_F(EntryTest, ActivationLifecycle) {
    Host host(without_log());
    Plugin plugin(module, host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(48000.0));
    // Starts after the first activation, so the text captured belongs to the refused second one.
    testing::internal::CaptureStderr();
    // Calls the plug-in's own function and not the wrapper's activate, so the refusal comes from
    // the plug-in itself.
    EXPECT_FALSE(plugin.clap()->activate(plugin.clap(), 48000.0, 1, 512));  // activated twice
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(ID) + ": activated twice\n");
    // The refused call must leave the first activation in force, so one deactivate is enough
    // before activating at another rate.
    plugin.deactivate();
    EXPECT_TRUE(plugin.activate(44100.0));  // the link went back to the main thread
    EXPECT_TRUE(plugin.start_processing());
    plugin.stop_processing();
    plugin.deactivate();
}

TEST_F(EntryTest, UnsupportedSampleRatesFailWithOneLine) {
    Host host(without_log());
    Plugin plugin(module, host);
    ASSERT_TRUE(plugin.init());
    // 1536000.5 lies just above the highest rate accepted below, 1536000. Infinity and NaN are
    // listed because they are doubles a host could pass, and NaN slips through plain range
    // comparisons.
    for (double rate : {0.0, -48000.0, 1536000.5, 1e9, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
        // A new capture for each rate, so the single line is checked per refusal and not over the
        // whole loop.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(plugin.clap()->activate(plugin.clap(), rate, 1, 512)) << rate;
        const std::string err = testing::internal::GetCapturedStderr();
        // With a start position of 0, rfind can match at the beginning alone, so this tests for a
        // prefix. The rest of the line is left open.
        EXPECT_EQ(err.rfind(std::string(ID) + ": unsupported sample rate ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Rates need not be whole or usual ones: 1234.5678 is accepted. Each is deactivated again, as
    // a second activation would be refused. This also shows that the refusals above left the
    // instance usable.
    for (double rate : {1234.5678, 8000.0, 1536000.0}) {
        EXPECT_TRUE(plugin.activate(rate)) << rate;
        plugin.deactivate();
    }
}

}  // namespace
