// The current sound's preset identity and where presets come from: what the editor state keeps
// about presets and what panels read of them. Also the list of every preset a musician can step
// through and how one of them is opened. [main thread] only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/place.h"
#include "presets/preset.h"
#include "presets/random.h"
#include "presets/result.h"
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

    // Random sounds. The seeds of the editor's random sounds come from this stream; the time of
    // the editor's first tick is mixed into it once, so instances do not repeat each other.
    // Nothing of this is saved.
    uint64_t random_state = 0;
    bool random_seeded = false;
    /// The kind of the last random sound (only with a kind function installed).
    std::optional<uint8_t> last_random_kind;
    /// The product's randomiser; without one, random sounds are drawn uniformly per parameter.
    Randomiser randomiser;
    /// The kind of sound a seed gives; a repeat of the last kind is rerolled half of the time.
    RandomKind random_kind;
};

/// A preset as listed: its name and where it is listed.
struct PresetEntry {
    std::string name;
    Place place;

    friend bool operator==(const PresetEntry&, const PresetEntry&) = default;
};

/// Every preset: the factory bank in bank order, then the user presets folder by folder as the
/// store's `tree` lists them (root first), names in name order.
std::vector<PresetEntry> all_presets(const PresetSession& session);

/// Where the current preset is in `entries`: the entry with the session's place and name; with
/// no place known, the first entry with that name. Nothing without a name or a match.
std::optional<size_t> current_entry(std::span<const PresetEntry> entries, const PresetSession& session);

/// The listed preset read and parsed, named after its entry (the listed name wins over the
/// text's own). Fails with "“{name}” has gone" when its text cannot be found or read, and with
/// "“{name}”: {reader's message}" when it does not parse.
Result<Preset> open_entry(const PresetSession& session, const PresetEntry& entry);

/// What `save_preset_in_place` did.
enum class SaveOutcome : uint8_t {
    Saved,        // written to its user place; the status says so
    Failed,       // the store refused; its message is the status
    NoUserPlace,  // the sound has no user place or no name: the caller offers Save As
};

/// The current sound as a preset text, and the name to offer for it.
struct PresetText {
    std::string name;
    std::string text;
};

}  // namespace tapestrel
