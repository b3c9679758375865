// The map between host parameter ids and table indices.
//
// Built once per instance from the product's table and immutable afterwards, so both threads
// may read it. Every host id lookup goes through it; nothing assumes id = index + 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/param_spec.h"
#include "plugin/clap_abi.h"

namespace tapestrel {

class ParamIds {
public:
    /// Builds the map, or returns the text naming the first row without an id or the first two
    /// rows sharing one.
    static std::variant<ParamIds, std::string> make(std::span<const ParamSpec> table);

    /// Table index of a host id; nullopt for an unlisted id. [any thread]
    std::optional<uint32_t> index(uint32_t id) const noexcept;
    size_t size() const noexcept { return pairs_.size(); }

private:
    struct Pair {
        uint32_t id;
        uint32_t index;
    };
    std::vector<Pair> pairs_;  // sorted by id, then index
};

/// Decodes one host input event into (index, clamped plain value): core-space parameter-value
/// events of listed ids only. Non-finite values are refused. [any thread, no allocation]
struct DecodedParam {
    uint32_t index;
    float value;
};
std::optional<DecodedParam> param_value(const clap_event_header_t* event, const ParamIds& ids,
                                        std::span<const ParamSpec> table) noexcept;

/// Fills the host's description of table row `index`.
void fill_param_info(const ParamSpec& spec, clap_param_info_t& info) noexcept;

/// Writes `text` into a host buffer of `capacity` bytes, cut to capacity - 1 bytes on a whole
/// UTF-8 character and NUL-terminated. Returns false for a zero capacity.
bool copy_text(std::string_view text, char* out, uint32_t capacity) noexcept;

}  // namespace tapestrel
