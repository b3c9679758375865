// The current sound's preset identity and where presets come from: what the editor state keeps
// about presets and what panels read of them. [main thread] only.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "editor/place.h"
#include "presets/preset.h"
#include "presets/store.h"

namespace tapestrel {

struct PresetSession {
    std::optional<std::string> name;
    std::optional<std::string> status;  // a message shown briefly on the faceplate
    bool modified = false;
    std::optional<std::string> comment;
    std::optional<std::string> category;
    std::optional<Place> place;
    std::span<const FactoryPreset> factory{};
    std::optional<SharedStore> store;
};

}  // namespace tapestrel
