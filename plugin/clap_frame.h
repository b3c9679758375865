// The generic CLAP frame: entry, plug-in factory and instances for one product.
//
// The module's entry file binds the exported `clap_entry` record to one product with
// `ClapEntry<&product>`; everything else here is written once against `TapestrelPlugin`.
#pragma once

#include "plugin/clap_abi.h"
#include "plugin/tapestrel_plugin.h"

namespace tapestrel {

/// Entry state of one product: reference count and factory, guarded by one mutex.
struct EntryState;

namespace entry_detail {
bool init(EntryState& s, const TapestrelPlugin& product);
void deinit(EntryState& s);
const void* get_factory(EntryState& s, const TapestrelPlugin& product, const char* factory_id);
EntryState& state_for(const TapestrelPlugin& product);
}  // namespace entry_detail

/// Static trampolines for a product returned by `Product()`.
template <const TapestrelPlugin& (*Product)()>
struct ClapEntry {
    static bool init(const char*) { return entry_detail::init(entry_detail::state_for(Product()), Product()); }
    static void deinit() { entry_detail::deinit(entry_detail::state_for(Product())); }
    static const void* get_factory(const char* id) {
        return entry_detail::get_factory(entry_detail::state_for(Product()), Product(), id);
    }
};

}  // namespace tapestrel
