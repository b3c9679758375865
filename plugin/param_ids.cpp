/*
 * Translates between the host's view of parameters and the plug-in's own table. ParamIds keeps
 * id/index pairs sorted by id: make fills and checks them, and index searches them. param_value
 * sends a host event's id through that map before it touches the table, so a result it returns
 * always carries an index inside the table it was given. fill_param_info describes a row to the
 * host and uses copy_text to fit the name into a fixed-size field.
 */
#include "plugin/param_ids.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/utf8.h"

namespace tapestrel {

std::variant<ParamIds, std::string> ParamIds::make(std::span<const ParamSpec> table) {
    ParamIds ids;
    ids.pairs_.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == NO_ID) {
            return "param " + std::to_string(i) + " (\"" + std::string(table[i].name) +
                   "\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and "
                   "projects against it";
        }
        ids.pairs_.push_back({table[i].id, static_cast<uint32_t>(i)});
    }
    // The order by id is what the binary search in index relies on, and it puts equal ids side by
    // side, so the loop below need only compare neighbours. Ties fall back to the index: ids 7, 3,
    // 7 sort to (3,1), (7,0), (7,2), and the error names rows 0 and 2 in table order.
    std::sort(ids.pairs_.begin(), ids.pairs_.end(), [](const Pair& a, const Pair& b) {
        return a.id != b.id ? a.id < b.id : a.index < b.index;
    });
    for (size_t k = 1; k < ids.pairs_.size(); ++k) {
        const Pair& a = ids.pairs_[k - 1];
        const Pair& b = ids.pairs_[k];
        if (a.id == b.id) {
            return "params \"" + std::string(table[a.index].name) + "\" and \"" + std::string(table[b.index].name) +
                   "\" share id " + std::to_string(a.id) + ". Param ids must be unique";
        }
    }
    return ids;
}

std::optional<uint32_t> ParamIds::index(uint32_t id) const noexcept {
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), id,
                                     [](const Pair& p, uint32_t v) { return p.id < v; });
    // The search stops at the first id not below the requested one, which may be a larger id: with
    // ids 3 and 7, a query for 5 lands on 7 and must be refused.
    if (it == pairs_.end() || it->id != id) return std::nullopt;
    return it->index;
}

std::optional<DecodedParam> param_value(const clap_event_header_t* event, const ParamIds& ids,
                                        std::span<const ParamSpec> table) noexcept {
    // The size check has to precede the cast below, since a shorter event would be read past its
    // end.
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return std::nullopt;
    const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(event);
    if (ev->param_id == CLAP_INVALID_ID) return std::nullopt;
    const auto index = ids.index(ev->param_id);
    // The map and the table arrive separately, so an index from a longer table is refused here.
    if (!index || *index >= table.size()) return std::nullopt;
    // A NaN or infinite value from the host is never applied.
    if (!std::isfinite(ev->value)) return std::nullopt;
    // A finite double past the float range narrows to an infinity, which the clamp limits.
    return DecodedParam{*index, table[*index].clamp(static_cast<float>(ev->value))};
}

bool copy_text(std::string_view text, char* out, uint32_t capacity) noexcept {
    // Refusing a zero capacity also keeps the unsigned capacity - 1 below from wrapping round.
    if (out == nullptr || capacity == 0) return false;
    // Never end inside a multi-byte character.
    const std::string_view fits = utf8::cut(text, capacity - 1);
    std::memcpy(out, fits.data(), fits.size());
    out[fits.size()] = '\0';
    return true;
}

void fill_param_info(const ParamSpec& spec, clap_param_info_t& info) noexcept {
    std::memset(&info, 0, sizeof info);
    info.id = spec.id;
    uint32_t flags = 0;
    if (spec.is_discrete()) flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    flags |= spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
    info.flags = flags;
    info.cookie = nullptr;
    copy_text(spec.name, info.name, sizeof info.name);
    info.module[0] = '\0';
    info.min_value = spec.min;
    info.max_value = spec.max;
    info.default_value = spec.default_value;
}

}  // namespace tapestrel
