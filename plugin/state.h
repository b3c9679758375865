// The plug-in state blob hosts keep in their projects.
//
//   "TPSL" | version u32 (3) | count n u32 | n x (id u32, value f32) | zoom f32 |
//   pair count m u32 | m x (key len u16, key, value len u16, value)
//
// Little-endian throughout. Readers accept versions 1 (no zoom, no pairs), 2 (no pairs) and 3.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/param_spec.h"
#include "plugin/param_ids.h"

namespace tapestrel {

using StatePairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr uint32_t STATE_VERSION = 3;

struct DecodedState {
    uint32_t version = 0;
    std::vector<std::pair<uint32_t, float>> values;  // (table index, value) in blob order
    std::optional<float> zoom;                       // snapped to a zoom step
    StatePairs pairs;
};

struct DecodeError {
    enum class Kind { BadMagic, UnsupportedVersion, Truncated };
    Kind kind;
    uint32_t version = 0;
    std::string text() const;
};

/// The blob for `values` (one per table row, in table order).
std::vector<uint8_t> encode(std::span<const ParamSpec> table, std::span<const float> values, float zoom,
                            const StatePairs& pairs);

/// Reads a blob. Lengths are checked against the blob before anything is allocated.
std::variant<DecodedState, DecodeError> decode(std::span<const uint8_t> bytes, const ParamIds& ids);

}  // namespace tapestrel
