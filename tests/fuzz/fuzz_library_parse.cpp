// Any bytes through the library reader: it must never crash; what it accepts imports into a
// memory store without losing count, and the store exports to a library that reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presets/library.h"
#include "product/factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lib = tapestrel::parse_library(input);
    if (!lib) return 0;
    tapestrel::MemoryStore store;
    const auto result = tapestrel::import_library(store, lib.value(), bramlet::APP_VERSION);
    if (result.imported + result.skipped.size() > lib->presets.size() + lib->folders.size()) std::abort();
    (void)result.summary();
    const auto [text, count] = tapestrel::export_library(store, bramlet::APP_VERSION);
    if (count != result.imported) std::abort();
    const auto back = tapestrel::parse_library(text);
    if (!back || back->presets.size() != count) std::abort();
    return 0;
}
