// libFuzzer target: the state decoder on arbitrary bytes. Every input either decodes or fails
// cleanly; a decoded state re-encodes and decodes again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "plugin/param_ids.h"
#include "plugin/state.h"
#include "product/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto ids = std::get<tapestrel::ParamIds>(tapestrel::ParamIds::make(bramlet::PARAMS));
    auto decoded = tapestrel::decode(std::span<const uint8_t>(data, size), ids);
    if (auto* s = std::get_if<tapestrel::DecodedState>(&decoded)) {
        for (const auto& [index, value] : s->values)
            if (index >= bramlet::PARAMS.size()) std::abort();
        std::vector<float> values(bramlet::PARAMS.size(), 0.f);
        for (const auto& [index, value] : s->values) values[index] = value;
        const auto blob = tapestrel::encode(bramlet::PARAMS, values, s->zoom.value_or(1.f), s->pairs);
        auto again = tapestrel::decode(blob, ids);
        auto* t = std::get_if<tapestrel::DecodedState>(&again);
        if (t == nullptr || t->values.size() != bramlet::PARAMS.size() || t->pairs != s->pairs) std::abort();
        for (size_t i = 0; i < values.size(); ++i)
            if (std::memcmp(&t->values[i].second, &values[i], 4) != 0) std::abort();
    }
    return 0;
}
