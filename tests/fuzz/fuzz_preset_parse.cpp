// Any bytes through the preset reader: it must never crash, and whatever it accepts must
// write out as a text that reads back and writes out identically.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presets/preset.h"
#include "product/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parsed = tapestrel::Preset::parse(input);
    if (!parsed) return 0;
    const auto values = parsed->values_for(bramlet::PARAMS);
    if (values.size() != bramlet::PARAMS.size()) std::abort();
    for (size_t i = 0; i < values.size(); ++i)
        if (!(bramlet::PARAMS[i].clamp(values[i]) == values[i])) std::abort();  // in range, never NaN
    const std::string text = parsed->to_text(bramlet::PARAMS);
    const auto again = tapestrel::Preset::parse(text);
    if (!again) std::abort();
    if (again->to_text(bramlet::PARAMS) != text) std::abort();
    if (again->values.size() != parsed->values.size()) std::abort();
    return 0;
}
