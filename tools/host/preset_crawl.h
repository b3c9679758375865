// The host's preset indexer: asks a module for its preset-discovery factory, makes each
// provider, records what it declares, and crawls every location as an indexer does (the
// plug-in's own presets in one call, a file location file by file for the declared
// extensions), keeping every preset's metadata and every error reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/clap_abi.h"

namespace tapestrel::host {

class Module;

struct CrawledLocation {
    uint32_t flags = 0;
    std::string name;
    uint32_t kind = 0;
    bool has_location = false;
    std::string location;
};

struct CrawledFiletype {
    std::string name;
    std::string description;
    std::string extension;
};

struct CrawledPreset {
    std::string provider;          // provider id
    uint32_t location_kind = 0;
    std::string location;          // the file for file locations, empty for the plug-in's own
    std::string name;
    bool has_load_key = false;
    std::string load_key;
    std::vector<std::string> plugin_ids;  // "abi:id"
    bool flags_set = false;
    uint32_t flags = 0;
    std::string description;
    std::vector<std::string> creators;
    std::vector<std::string> features;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string extra_info(const std::string& key) const;
};

struct CrawlError {
    std::string provider;
    std::string location;
    int32_t os_error = 0;
    std::string message;
};

struct CrawledProvider {
    std::string id;
    std::string name;
    std::string vendor;
    bool init_ok = false;
    std::vector<CrawledFiletype> filetypes;
    std::vector<CrawledLocation> locations;
};

struct Crawl {
    bool has_factory = false;
    std::vector<CrawledProvider> providers;
    std::vector<CrawledPreset> presets;
    std::vector<CrawlError> errors;
    /// Files whose get_metadata answered false.
    std::vector<std::string> refused;
};

/// Crawls the module's preset-discovery factory under `factory_id`.
Crawl crawl_presets(const Module& module, const char* factory_id = CLAP_PRESET_DISCOVERY_FACTORY_ID);

}  // namespace tapestrel::host
