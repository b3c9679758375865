// What validators check of the host-facing extras: the preset-discovery factory (descriptor
// strings, unique ids, every crawled preset loads) and the remote-control pages (ids,
// duplicates, names that fit their fields).
#include "conformance/conformance.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "model/utf8.h"
#include "support/temp_data_home.h"
#include "tools/host/preset_crawl.h"

namespace conformance {
namespace {

namespace fs = std::filesystem;

// True when the field has a terminator within its size. The search is bounded, so an unterminated
// field is not read past its end.
bool fits(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }
bool good_text(const std::string& s) { return !s.empty() && tapestrel::utf8::is_valid(s); }

class HostExtras : public ModuleTest {};

// Checks every page the plug-in offers against its real parameter list: page ids are unique across
// pages, parameter ids within a page. The same parameter may appear on several pages.
TEST_F(HostExtras, RemoteControlPagesNameRealParametersOncePerPage) {
    auto plugin = make();
    const auto* remote = plugin->ext<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS);
    ASSERT_NE(remote, nullptr);
    // The older extension id has to lead to the very same table.
    EXPECT_EQ(plugin->ext<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS_COMPAT), remote);
    std::set<clap_id> params;
    for (const ParamInfo& p : param_infos(*plugin)) params.insert(p.id);

    const uint32_t count = remote->count(plugin->clap());
    ASSERT_GT(count, 0u);
    std::set<clap_id> page_ids;
    for (uint32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        clap_remote_controls_page_t page;
        std::memset(&page, 0x7f, sizeof page);  // nothing may be left over from before
        ASSERT_TRUE(remote->get(plugin->clap(), k, &page));
        // These two stop the test on failure, because good_text below reads up to the terminator.
        // A name that get left untouched is still full of 0x7f and fails here.
        ASSERT_TRUE(fits(page.section_name, sizeof page.section_name));
        ASSERT_TRUE(fits(page.page_name, sizeof page.page_name));
        EXPECT_TRUE(good_text(page.section_name));
        EXPECT_TRUE(good_text(page.page_name));
        EXPECT_TRUE(page_ids.insert(page.page_id).second) << "page id " << page.page_id << " twice";
        EXPECT_FALSE(page.is_for_preset);
        std::set<clap_id> seen;
        uint32_t used = 0;
        // Empty slots hold CLAP_INVALID_ID and may stand anywhere on the page, but a page of
        // nothing else fails the count below.
        for (clap_id id : page.param_ids) {
            if (id == CLAP_INVALID_ID) continue;
            ++used;
            EXPECT_TRUE(params.count(id)) << page.page_name << ": no parameter " << id;
            EXPECT_TRUE(seen.insert(id).second) << page.page_name << ": parameter " << id << " twice";
        }
        EXPECT_GT(used, 0u) << page.page_name;
    }
    // The index one past the last page and a null page pointer must both be refused.
    clap_remote_controls_page_t page{};
    EXPECT_FALSE(remote->get(plugin->clap(), count, &page));
    EXPECT_FALSE(remote->get(plugin->clap(), 0, nullptr));
}

/// A temporary XDG_DATA_HOME, so the user preset folder is one the test controls.
class PresetDiscovery : public ModuleTest {
protected:
    // Declared before data_, which refers to the path it holds.
    test_support::TempDataHome home_{"bramlet-discovery"};
    const fs::path& data_ = home_.path();
};

TEST_F(PresetDiscovery, DescriptorsAreUtf8AndIdsUnique) {
    const Crawl crawl = crawl_presets(module);
    ASSERT_TRUE(crawl.has_factory);
    // Must stop here when empty, as the first provider is used at the end of the test.
    ASSERT_FALSE(crawl.providers.empty());
    std::set<std::string> ids;
    for (const CrawledProvider& p : crawl.providers) {
        EXPECT_TRUE(good_text(p.id));
        EXPECT_TRUE(good_text(p.name));
        // A vendor is optional, but one that is given must be valid UTF-8.
        EXPECT_TRUE(p.vendor.empty() || tapestrel::utf8::is_valid(p.vendor));
        EXPECT_TRUE(ids.insert(p.id).second) << p.id;
        EXPECT_TRUE(p.init_ok) << p.id;
        for (const auto& t : p.filetypes) {
            EXPECT_TRUE(good_text(t.name));
            // Extensions are declared without their dot.
            EXPECT_EQ(t.extension.find('.'), std::string::npos) << t.extension;
        }
        for (const auto& l : p.locations) {
            EXPECT_TRUE(good_text(l.name));
            // A location string is given for files and left out for every other kind.
            EXPECT_EQ(l.has_location, l.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) << l.name;
        }
    }
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(module.entry().get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    EXPECT_EQ(factory->get_descriptor(factory, factory->count(factory)), nullptr);
    // The id is a real one, so the missing indexer is the reason for the refusal.
    EXPECT_EQ(factory->create(factory, nullptr, crawl.providers[0].id.c_str()), nullptr);
}

/// The user location as the crawl saw it declared, if it was.
const CrawledLocation* user_location(const Crawl& crawl) {
    // Returns the first file location found. The pointer leads into the given crawl and is valid
    // only while that crawl lives.
    for (const CrawledProvider& p : crawl.providers)
        for (const CrawledLocation& l : p.locations)
            if (l.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) return &l;
    return nullptr;
}

TEST_F(PresetDiscovery, TheUserFolderIsDeclaredOnlyOnceItExistsAndAnEmptyOneCrawlsEmpty) {
    const fs::path folder = data_ / "Poly-Bramlet" / "presets";
    struct Case {
        const char* what;
        void (*prepare)(const fs::path&);
        bool declared;
    };
    const Case cases[] = {
        {"a fresh account", [](const fs::path&) {}, false},
        {"a file where the folder would be",
         [](const fs::path& f) {
             // Creates only the parent and then a plain file under the folder's own name, so the
             // path exists without being a directory.
             fs::create_directories(f.parent_path());
             std::ofstream(f) << "not a folder";
         },
         false},
        {"an empty folder", [](const fs::path& f) { fs::create_directories(f); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty data home. Otherwise the plain file of the second case
        // would keep the third from creating its folder.
        fs::remove_all(data_);
        c.prepare(folder);
        const Crawl crawl = crawl_presets(module);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(crawl.errors.empty()) << crawl.errors.front().message;
        const CrawledLocation* user = user_location(crawl);
        EXPECT_EQ(user != nullptr, c.declared);
        if (user != nullptr) {
            EXPECT_EQ(fs::path(user->location), folder);
        }
        // In all three cases the crawl yields the same 80 built-in presets and nothing of the file
        // kind, so declaring an empty folder adds none.
        size_t factory = 0;
        for (const CrawledPreset& p : crawl.presets) {
            EXPECT_EQ(p.location_kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) << p.name;
            ++factory;
        }
        EXPECT_EQ(factory, 80u);
    }
}

// Crawls first, then loads each result with exactly the location and key the crawl reported, as a
// host's preset browser would.
TEST_F(PresetDiscovery, EveryCrawledPresetLoads) {
    // One user preset, saved where the plug-in keeps them.
    const fs::path folder = data_ / "Poly-Bramlet" / "presets" / "Mine";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the crawl. It lies in a subfolder, which the crawl has to enter.
    std::ofstream(folder / "Saved Sound.preset") << "# tapestrel preset\nformat = 1\nname = Saved Sound\np1 = 2\n";
    const Crawl crawl = crawl_presets(module);
    EXPECT_TRUE(crawl.errors.empty()) << crawl.errors.front().message;
    ASSERT_GT(crawl.presets.size(), 1u);
    std::set<std::string> keys;
    size_t user = 0;
    for (const CrawledPreset& p : crawl.presets) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(good_text(p.name));
        EXPECT_FALSE(p.plugin_ids.empty());
        EXPECT_TRUE(p.flags_set);
        // Built-in presets have no path of their own, so the load key alone tells them apart and
        // must be unique.
        if (p.location_kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            EXPECT_TRUE(p.has_load_key);
            EXPECT_TRUE(keys.insert(p.load_key).second) << p.load_key << " twice";
        } else {
            ++user;
        }
    }
    EXPECT_EQ(user, 1u);

    // Declared before the plug-in so that it is destroyed after it.
    Host h;
    auto plugin = make(h);
    const auto* load = plugin->preset_load();
    ASSERT_NE(load, nullptr);
    for (const CrawledPreset& p : crawl.presets) {
        SCOPED_TRACE(p.name);
        // Cleared for each preset, so the counts below belong to this load alone: one success
        // report and no error.
        h.clear_calls();
        const bool file = p.location_kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE;
        // A built-in preset is passed with a null path and its key, a user preset with its file
        // path and a key only if the crawl gave one.
        EXPECT_TRUE(load->from_location(plugin->clap(), p.location_kind, file ? p.location.c_str() : nullptr,
                                        p.has_load_key ? p.load_key.c_str() : nullptr));
        EXPECT_EQ(h.count("preset_loaded"), 1u);
        EXPECT_EQ(h.count("preset_error"), 0u);
    }
}

}  // namespace
}  // namespace conformance
