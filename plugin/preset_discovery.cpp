/*
 * Lets a host's indexer find a product's presets through CLAP preset discovery, without making a
 * plug-in instance. `build_discovery_factory` fills the factory, whose create call makes a
 * `Provider` tied to one indexer. The provider's init declares the file type and the locations;
 * the indexer then asks for metadata one location at a time, and the answers go out through the
 * receiver's callbacks. Init also settles the user folder, which the metadata calls later use to
 * name a file's folder, so it has to run first.
 */
#include "plugin/preset_discovery.h"

#include <unistd.h>

#include <new>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "plugin/preset_sources.h"
#include "presets/dir_store.h"
#include "presets/store.h"

namespace tapestrel {

namespace {

const char CLAP_ABI_NAME[] = "clap";

/// One provider made for one indexer; not shared between threads.
struct Provider {
    // The table handed to the indexer; its `provider_data` points back at this object, so a
    // Provider must stay at the address where it was created.
    clap_preset_discovery_provider_t clap{};
    const DiscoveryFactory* factory = nullptr;
    const clap_preset_discovery_indexer_t* indexer = nullptr;
    std::optional<std::filesystem::path> user_root;  // found by `init`
    // Backs the C string in the user location, so that pointer stays good after init returns.
    std::string user_root_text;
    std::string filetype_name;
};

Provider& provider_of(const clap_preset_discovery_provider_t* p) { return *static_cast<Provider*>(p->provider_data); }

// Listing a folder takes read permission and reaching the files in it takes search permission, so
// both are asked for. The error_code overload turns a missing path into false instead of an
// exception.
bool readable_folder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

bool provider_init(const clap_preset_discovery_provider_t* p) {
    Provider& self = provider_of(p);
    const TapestrelPlugin& product = *self.factory->product;
    const clap_preset_discovery_indexer_t* indexer = self.indexer;
    // Checked before anything is declared, so a refused init leaves the indexer with no half-made
    // set of declarations.
    if (indexer == nullptr || indexer->declare_filetype == nullptr || indexer->declare_location == nullptr)
        return false;
    try {
        static const std::string EXTENSION(PRESET_EXTENSION);
        self.filetype_name = std::string(product.display_name()) + " preset";
        const clap_preset_discovery_filetype_t filetype{self.filetype_name.c_str(), "", EXTENSION.c_str()};
        indexer->declare_filetype(indexer, &filetype);

        if (!product.factory_presets().empty()) {
            const clap_preset_discovery_location_t factory{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
                                                           CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
            indexer->declare_location(indexer, &factory);
        }
        // The user folder only once it exists and can be listed: an indexer that cannot read a
        // declared location counts an error on every account that never saved a preset.
        self.user_root = user_preset_root(product);
        // Clearing the root does more than skip the declaration: `file_metadata` then finds no
        // root and describes files without a folder.
        if (self.user_root && !readable_folder(*self.user_root)) self.user_root.reset();
        if (self.user_root) {
            self.user_root_text = self.user_root->string();
            const clap_preset_discovery_location_t user{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User",
                                                        CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                        self.user_root_text.c_str()};
            indexer->declare_location(indexer, &user);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Ends the ownership that `discovery_create` gave the caller; the table lives inside the deleted
// object, so `p` is dead afterwards.
void provider_destroy(const clap_preset_discovery_provider_t* p) { delete &provider_of(p); }

/// What every preset tells the indexer after `begin_preset`.
void describe(const Provider& self, const clap_preset_discovery_metadata_receiver_t* r, const Preset& preset,
              const std::string& folder, uint32_t flags) {
    const clap_universal_plugin_id_t id{CLAP_ABI_NAME, self.factory->product->identity().id};
    if (r->add_plugin_id) r->add_plugin_id(r, &id);
    if (r->set_flags) r->set_flags(r, flags);
    // One folder name serves three purposes: a preset in "Bass" gets the feature "Bass", the
    // collection "Bass" and the category "Bass". An empty name adds none of them.
    if (r->add_feature && !folder.empty()) r->add_feature(r, folder.c_str());
    if (r->add_extra_info && !folder.empty()) {
        r->add_extra_info(r, "collection", folder.c_str());
        r->add_extra_info(r, "category", folder.c_str());
    }
    if (r->set_description && preset.comment && !preset.comment->empty())
        r->set_description(r, preset.comment->c_str());
    if (r->add_creator && preset.author && !preset.author->empty()) r->add_creator(r, preset.author->c_str());
}

// The callers here pass 0 as `os_error`, as they have only a text to give. The text is lent for
// the length of the call.
void report(const clap_preset_discovery_metadata_receiver_t* r, int32_t os_error, const std::string& message) {
    if (r->on_error) r->on_error(r, os_error, message.c_str());
}

bool factory_metadata(const Provider& self, const clap_preset_discovery_metadata_receiver_t* r) {
    // Turns false once a preset fails to open, but the loop goes on: with three presets and a bad
    // second one, the first and third are still described, one error is reported and the result is
    // false.
    bool all = true;
    for (const FactoryPreset& f : self.factory->product->factory_presets()) {
        Result<Preset> opened = open_factory(f);
        if (!opened) {
            report(r, 0, opened.error());
            all = false;
            continue;
        }
        // All factory presets share the one plug-in location, so the load key is what tells them
        // apart.
        const std::string key = factory_key(f);
        const std::string name(f.name);
        // A receiver that declines a preset ends the walk; the result still reflects only the
        // presets tried so far.
        if (!r->begin_preset || !r->begin_preset(r, name.c_str(), key.c_str())) return all;
        describe(self, r, *opened, std::string(f.folder), CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    return all;
}

bool file_metadata(const Provider& self, const char* location, const clap_preset_discovery_metadata_receiver_t* r) {
    const std::filesystem::path file(location);
    const TapestrelPlugin& product = *self.factory->product;
    const AppVersion app{product.display_name(), product.identity().version};
    Result<Preset> opened = open_preset_file(file, app);
    if (!opened) {
        // Only this file is passed over; the indexer goes on with the rest.
        report(r, 0, opened.error());
        return false;
    }
    std::string folder;
    if (self.user_root) {
        // A file placed under the root but in no subfolder goes by ROOT_FOLDER_NAME; one that
        // `user_place` cannot place keeps the empty name.
        if (const std::optional<Place> place = user_place(*self.user_root, file))
            folder = place->folder ? *place->folder : std::string(ROOT_FOLDER_NAME);
    }
    // No load key, since the file holds a single preset. A receiver that declines it is no failure
    // of the file, hence true.
    if (!r->begin_preset || !r->begin_preset(r, opened->name.c_str(), nullptr)) return true;
    describe(self, r, *opened, folder, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    return true;
}

bool provider_get_metadata(const clap_preset_discovery_provider_t* p, uint32_t kind, const char* location,
                           const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (receiver == nullptr) return false;
    const Provider& self = provider_of(p);
    // The caller is on the far side of a C interface, so running out of memory becomes a plain
    // false here.
    try {
        // The plug-in location has no path, so `location` is ignored for this kind; only the file
        // kind needs it non-null.
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) return factory_metadata(self, receiver);
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
            return file_metadata(self, location, receiver);
        report(receiver, 0, "not a location of this provider");
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const void* provider_get_extension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

// ---- the factory ----

const DiscoveryFactory& factory_of(const clap_preset_discovery_factory_t* f) {
    // The host holds only the address of the `clap` member, so this cast needs that member to stay
    // first in DiscoveryFactory.
    return *reinterpret_cast<const DiscoveryFactory*>(f);
}

uint32_t discovery_count(const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* discovery_descriptor(const clap_preset_discovery_factory_t* f,
                                                                        uint32_t index) {
    if (f == nullptr || index != 0) return nullptr;
    return &factory_of(f).descriptor;
}

const clap_preset_discovery_provider_t* discovery_create(const clap_preset_discovery_factory_t* f,
                                                         const clap_preset_discovery_indexer_t* indexer,
                                                         const char* provider_id) {
    if (f == nullptr || indexer == nullptr || provider_id == nullptr) return nullptr;
    const DiscoveryFactory& factory = factory_of(f);
    // Compares the characters, not the pointers, so the host may pass its own copy of the id.
    if (factory.provider_id != provider_id) return nullptr;
    auto* self = new (std::nothrow) Provider;
    if (self == nullptr) return nullptr;
    // Borrowed, not copied: the factory has to outlive each provider made from it.
    self->factory = &factory;
    self->indexer = indexer;
    self->clap.desc = &factory.descriptor;
    self->clap.provider_data = self;
    self->clap.init = provider_init;
    self->clap.destroy = provider_destroy;
    self->clap.get_metadata = provider_get_metadata;
    self->clap.get_extension = provider_get_extension;
    return &self->clap;
}

}  // namespace

void build_discovery_factory(DiscoveryFactory& f, const TapestrelPlugin& product) {
    const PluginIdentity& who = product.identity();
    f.clap.count = discovery_count;
    f.clap.get_descriptor = discovery_descriptor;
    f.clap.create = discovery_create;
    f.product = &product;
    f.provider_id = std::string(who.id) + ".presets";
    f.provider_name = std::string(product.display_name()) + " presets";
    f.descriptor.clap_version = CLAP_VERSION_INIT;
    // The descriptor points into the strings of `f` itself, so `f` must not be copied, moved or
    // have those strings changed once built. The vendor text and the product are borrowed too and
    // must live as long.
    f.descriptor.id = f.provider_id.c_str();
    f.descriptor.name = f.provider_name.c_str();
    f.descriptor.vendor = who.vendor;
}

}  // namespace tapestrel
