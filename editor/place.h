// Where the current preset is listed: a factory folder, or a user folder (absent: the root).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tapestrel {

struct Place {
    enum class Kind : uint8_t { Factory, User };

    Kind kind = Kind::User;
    std::optional<std::string> folder;  // always present for Factory

    static Place factory(std::string folder) { return Place{Kind::Factory, std::move(folder)}; }
    static Place user(std::optional<std::string> folder) { return Place{Kind::User, std::move(folder)}; }
    friend bool operator==(const Place&, const Place&) = default;
};

}  // namespace tapestrel
