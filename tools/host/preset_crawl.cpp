/*
 * Walks a preset-discovery factory provider by provider and gathers plain copies of what they
 * report. For each provider an `Indexer` takes the declarations made during `init`; the recorded
 * locations and file types then decide which `get_metadata` calls follow, and a `Receiver` per
 * location turns the callbacks into presets and errors. Both adapters are C structs of captureless
 * lambdas that find their C++ object again through a data pointer set to `this`. Strings are
 * copied on arrival, so the returned `Crawl` holds no pointers into the module.
 */
#include "tools/host/preset_crawl.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/host/clap_host.h"

namespace tapestrel::host {

// Linear search in the order the provider sent the pairs, so the first of duplicate keys wins. An
// absent key and a key with an empty value both give an empty string.
std::string CrawledPreset::extra_info(const std::string& key) const {
    for (const auto& [k, v] : extra)
        if (k == key) return v;
    return {};
}

namespace {

// Maps null to an empty string, because constructing a `std::string` from a null pointer is
// undefined.
std::string text(const char* s) { return s ? s : ""; }

/// The indexer's side: what the provider declares during init.
struct Indexer {
    clap_preset_discovery_indexer_t clap{};
    CrawledProvider* provider = nullptr;

    // `indexer_data` holds this object's own address, so a copied or moved `Indexer` would still
    // send declarations to the old one; it has to stay in place while the provider lives.
    Indexer() {
        clap.clap_version = CLAP_VERSION_INIT;
        clap.name = "tapestrel test indexer";
        clap.vendor = "tests";
        clap.url = "";
        clap.version = "1.0";
        clap.indexer_data = this;
        clap.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                   const clap_preset_discovery_filetype_t* f) {
            if (f == nullptr || f->name == nullptr) return false;
            of(i).provider->filetypes.push_back({f->name, text(f->description), text(f->file_extension)});
            return true;
        };
        clap.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                   const clap_preset_discovery_location_t* l) {
            if (l == nullptr || l->name == nullptr) return false;
            // Null and empty locations both become an empty string, so the flag beside it keeps
            // them apart.
            of(i).provider->locations.push_back({l->flags, l->name, l->kind, l->location != nullptr, text(l->location)});
            return true;
        };
        clap.declare_soundpack = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
            return true;
        };
        clap.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
    }
    static Indexer& of(const clap_preset_discovery_indexer_t* i) { return *static_cast<Indexer*>(i->indexer_data); }
};

/// The receiver of one get_metadata call.
struct Receiver {
    clap_preset_discovery_metadata_receiver_t clap{};
    Crawl* crawl = nullptr;
    std::string provider;
    uint32_t kind = 0;
    std::string location;

    // As with `Indexer`, the callbacks come back through a stored `this`, so the object must not
    // move. `crawl`, `provider`, `kind` and `location` must be filled in before `get_metadata`,
    // since the callbacks copy them into each record.
    Receiver() {
        clap.receiver_data = this;
        clap.on_error = [](const clap_preset_discovery_metadata_receiver_t* r, int32_t os_error, const char* m) {
            Receiver& self = of(r);
            self.crawl->errors.push_back({self.provider, self.location, os_error, text(m)});
        };
        clap.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key) {
            Receiver& self = of(r);
            CrawledPreset p;
            p.provider = self.provider;
            p.location_kind = self.kind;
            p.location = self.location;
            p.name = text(name);
            // Tells a null load key from an empty one, which `text` would merge.
            p.has_load_key = key != nullptr;
            p.load_key = text(key);
            self.crawl->presets.push_back(std::move(p));
            return true;
        };
        clap.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id) {
            if (id != nullptr) current(r).plugin_ids.push_back(text(id->abi) + ":" + text(id->id));
        };
        clap.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        clap.set_flags = [](const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
            // Lets a reader tell flags explicitly set to 0 from flags never reported.
            current(r).flags_set = true;
            current(r).flags = flags;
        };
        clap.add_creator = [](const clap_preset_discovery_metadata_receiver_t* r, const char* c) {
            current(r).creators.push_back(text(c));
        };
        clap.set_description = [](const clap_preset_discovery_metadata_receiver_t* r, const char* d) {
            current(r).description = text(d);
        };
        clap.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp_t, clap_timestamp_t) {};
        clap.add_feature = [](const clap_preset_discovery_metadata_receiver_t* r, const char* f) {
            current(r).features.push_back(text(f));
        };
        clap.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t* r, const char* k, const char* v) {
            current(r).extra.emplace_back(text(k), text(v));
        };
    }
    // Relies on `receiver_data` having been set by the constructor.
    static Receiver& of(const clap_preset_discovery_metadata_receiver_t* r) {
        return *static_cast<Receiver*>(r->receiver_data);
    }
    /// Metadata before begin_preset is a provider's fault; it lands on a preset named so.
    static CrawledPreset& current(const clap_preset_discovery_metadata_receiver_t* r) {
        // The reference points into a growing vector and holds only until the next preset is
        // appended, so callers use it at once.
        Receiver& self = of(r);
        if (self.crawl->presets.empty()) {
            CrawledPreset stray;
            stray.name = "(metadata before begin_preset)";
            self.crawl->presets.push_back(std::move(stray));
        }
        return self.crawl->presets.back();
    }
};

// `extension()` includes the dot and the declared extension is expected without it: "preset"
// matches "a.preset" but not "a.PRESET". Only the last suffix counts, so "tar.gz" never matches
// "a.tar.gz". An empty extension accepts every file, while an empty type list accepts none.
bool wanted(const std::filesystem::path& file, const std::vector<CrawledFiletype>& types) {
    for (const auto& t : types)
        if (t.extension.empty() || file.extension() == "." + t.extension) return true;
    return false;
}

}  // namespace

Crawl crawl_presets(const Module& module, const char* factory_id) {
    Crawl crawl;
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(module.entry().get_factory(factory_id));
    if (factory == nullptr) return crawl;
    crawl.has_factory = true;
    const uint32_t count = factory->count(factory);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
        if (d == nullptr) continue;
        // The reference stays good for this pass only; the next `emplace_back` may reallocate the
        // vector.
        CrawledProvider& record = crawl.providers.emplace_back();
        record.id = text(d->id);
        record.name = text(d->name);
        record.vendor = text(d->vendor);
        Indexer indexer;
        // Set before `create`, because the declaration callbacks write through this pointer.
        indexer.provider = &record;
        const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer.clap, d->id);
        // The record stays in the list with `init_ok` false.
        if (provider == nullptr) continue;
        record.init_ok = provider->init(provider);
        if (record.init_ok) {
            for (const CrawledLocation& l : record.locations) {
                Receiver r;
                r.crawl = &crawl;
                r.provider = record.id;
                r.kind = l.kind;
                if (l.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
                    // A plug-in location has no path, so null is passed and `r.location` stays
                    // empty in the records.
                    provider->get_metadata(provider, l.kind, nullptr, &r.clap);
                    continue;
                }
                // The error-code overloads keep file system failures from throwing; an unreadable
                // or missing location simply yields fewer files, or none.
                std::error_code ec;
                std::vector<std::filesystem::path> files;
                if (std::filesystem::is_directory(l.location, ec)) {
                    for (auto it = std::filesystem::recursive_directory_iterator(l.location, ec);
                         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                        if (it->is_regular_file(ec) && wanted(it->path(), record.filetypes)) files.push_back(it->path());
                } else if (std::filesystem::exists(l.location, ec)) {
                    // A location naming a single file is taken as it is, without the extension
                    // filter.
                    files.emplace_back(l.location);
                }
                // Directory iteration order is unspecified; sorting makes the order of presets and
                // errors repeatable.
                std::sort(files.begin(), files.end());
                for (const auto& file : files) {
                    // Updated before the call, as the callbacks copy it and `c_str()` must stay
                    // valid throughout.
                    r.location = file.string();
                    if (!provider->get_metadata(provider, l.kind, r.location.c_str(), &r.clap))
                        crawl.refused.push_back(r.location);
                }
            }
        }
        // Runs even when `init` failed, and while `indexer`, whose address the provider was given,
        // is still in scope.
        provider->destroy(provider);
    }
    return crawl;
}

}  // namespace tapestrel::host
