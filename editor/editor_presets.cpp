// The editor state's preset actions: stepping through the listed presets, saving in place and
// under a path, the current sound as a preset, and random sounds.
#include "base/quote.h"
#include "editor/editor_state.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

namespace tapestrel {

namespace {

constexpr std::string_view INIT_NAME = "Init";

/// The current values as a preset named `name`, with the comment of the current sound and the
/// product and version it is made with.
Preset capture(const Model& model, const PresetSession& session, const AppVersion& app, std::string name) {
    // An empty product or version leaves that field of the preset as Preset::capture set it.
    Preset p = Preset::capture(std::move(name), model.specs(), model.values());
    if (!app.product.empty()) p.product = std::string(app.product);
    if (!app.version.empty()) p.version = std::string(app.version);
    p.comment = session.comment;
    return p;
}

}  // namespace

// ---- the listed presets ----

std::vector<PresetEntry> all_presets(const PresetSession& session) {
    // The order matters to the callers: factory presets come first, then the user store's folders
    // as tree() gives them. step_preset walks this order and current_entry takes the first match
    // in it.
    std::vector<PresetEntry> entries;
    for (const FactoryPreset& f : session.factory)
        entries.push_back(PresetEntry{std::string(f.name), Place::factory(std::string(f.folder))});
    if (session.store) {
        for (const Folder& folder : session.store->tree())
            for (const std::string& name : folder.presets) entries.push_back(PresetEntry{name, Place::user(folder.name)});
    }
    return entries;
}

std::optional<size_t> current_entry(std::span<const PresetEntry> entries, const PresetSession& session) {
    if (!session.name) return std::nullopt;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Without a known place the name alone decides, so a factory preset wins over a user
        // preset of the same name because it is listed earlier.
        if (entries[i].name == *session.name && (!session.place || entries[i].place == *session.place)) return i;
    }
    return std::nullopt;
}

// Reads the entry's text afresh, so a user preset removed since the list was made ends in the "has
// gone" error instead of a stale sound.
Result<Preset> open_entry(const PresetSession& session, const PresetEntry& entry) {
    std::optional<std::string> text;
    if (entry.place.kind == Place::Kind::User) {
        if (session.store) text = session.store->read(PresetPath{entry.place.folder, entry.name});
    } else {
        // Factory presets without a folder hold an empty folder string, so a missing folder is
        // compared as an empty one.
        const std::string_view folder = entry.place.folder ? std::string_view(*entry.place.folder) : std::string_view();
        const auto found = std::find_if(session.factory.begin(), session.factory.end(), [&](const FactoryPreset& f) {
            return f.folder == folder && f.name == entry.name;
        });
        if (found != session.factory.end()) text = std::string(found->text);
    }
    if (!text) return fail(curly_quoted(entry.name) + " has gone");
    Result<Preset> parsed = Preset::parse(*text);
    if (!parsed) return fail(curly_quoted(entry.name) + ": " + parsed.error());
    Preset preset = std::move(parsed).value();
    // The listed name replaces the one inside the text. After loading, the session's name then
    // equals the entry's, which current_entry needs to find the position for the next step.
    preset.name = entry.name;
    return preset;
}

// ---- stepping, saving, capturing ----

void EditorState::flash_preset(std::string text) { set_status(std::move(text)); }

// Loads the next or previous listed preset that opens, wrapping at both ends. If none opens, the
// sound stays as it is and the first error is shown and returned.
std::optional<std::string> EditorState::step_preset(bool forward) {
    const std::vector<PresetEntry> entries = all_presets(session_);
    if (entries.empty()) return std::nullopt;
    const size_t n = entries.size();
    const std::optional<size_t> here = current_entry(entries, session_);
    // Outside the list, one step forward lands on the first preset and one back on the last.
    size_t i = here ? *here : (forward ? n - 1 : 0);
    std::optional<std::string> problem;
    // At most n tries, so the walk ends after one round. With 3 presets and no current one,
    // forward starts at i = 2 and goes to (2 + 1) % 3 = 0; backward starts at 0 and goes to (0 +
    // 2) % 3 = 2.
    for (size_t tried = 0; tried < n; ++tried) {
        i = forward ? (i + 1) % n : (i + n - 1) % n;
        Result<Preset> opened = open_entry(session_, entries[i]);
        if (!opened) {
            // Passed over, so that one broken file does not stop the stepping.
            if (!problem) problem = opened.error();
            continue;
        }
        load_preset(*opened);
        // Set after load_preset, which leaves the place alone. Without it, equal names in
        // different folders could not be told apart at the next step.
        session_.place = entries[i].place;
        break;
    }
    // With no problem this clears the status; after a skipped preset it shows the first error even
    // though another one was loaded.
    set_status(problem);
    return problem;
}

// Saves over the current user preset. A factory sound, an unnamed one or one without a known place
// gives NoUserPlace with no status message, which leaves the caller to ask for a path.
SaveOutcome EditorState::save_preset_in_place() {
    const std::optional<Place>& place = session_.place;
    if (!place || place->kind != Place::Kind::User || !session_.name || session_.name->empty() || !session_.store)
        return SaveOutcome::NoUserPlace;
    const Status written = write_user_preset(PresetPath{place->folder, *session_.name});
    if (!written) {
        set_status(written.error());
        return SaveOutcome::Failed;
    }
    set_status("Saved " + curly_quoted(*session_.name));
    return SaveOutcome::Saved;
}

// The path that valid_path returns, not the one passed in, is used for the preset's name, the file
// and the session.
Status EditorState::write_user_preset(const PresetPath& path) {
    PresetStore* target = store();
    if (!target) return fail("there is no preset store");
    const Result<PresetPath> checked = valid_path(path);
    if (!checked) return fail(checked.error());
    const std::string text = capture(model_, session_, app_version(), checked->name).to_text(model_.specs());
    if (Status written = target->write(*checked, text); !written) return written;
    // The session takes on the new identity after the write has succeeded, so a failed save keeps
    // the old name, place and modified mark.
    session_.name = checked->name;
    session_.place = Place::user(checked->folder);
    session_.modified = false;
    return success();
}

Preset EditorState::capture_preset() const {
    // A sound without a name is captured as "Init".
    return capture(model_, session_, app_version(), session_.name.value_or(std::string(INIT_NAME)));
}

PresetText EditorState::current_preset_text() const {
    Preset preset = capture_preset();
    // The text is made before the name is moved out of the preset, since it is written from the
    // same object.
    std::string text = preset.to_text(model_.specs());
    return PresetText{std::move(preset.name), std::move(text)};
}

// ---- random sounds ----

void EditorState::seed_random(double now_ms) {
    // Mixes the time into the random state once; later calls change nothing, so a sequence under
    // way is not disturbed.
    if (std::exchange(session_.random_seeded, true)) return;
    session_.random_state ^= std::bit_cast<uint64_t>(now_ms);
}

Seed EditorState::randomise_preset() {
    const Seed seed = next_random_seed(session_.random_state, session_.random_kind, session_.last_random_kind);
    randomise_preset_seeded(seed);
    return seed;
}

// Builds a preset from the seed and loads it through load_preset, which makes it one undoable
// step. The seed is written into the comment and the status so that the user can note which one
// made the sound.
void EditorState::randomise_preset_seeded(Seed seed) {
    const std::span<const ParamSpec> specs = model_.specs();
    const std::string seed_text = seed.text();
    Rng rng = seed.rng();
    Preset preset;
    std::vector<float> values;
    std::optional<std::string> category;
    if (session_.randomiser) {
        std::vector<float> defaults;
        defaults.reserve(specs.size());
        for (const ParamSpec& spec : specs) defaults.push_back(spec.default_value);
        // The randomiser gets its own copy of the current values, next to the defaults, so it can
        // start from either.
        const std::vector<float> current(model_.values().begin(), model_.values().end());
        RandomSound sound = session_.randomiser(rng, current, defaults);
        values = std::move(sound.values);
        preset.name = std::move(sound.name);
        preset.comment = sound.comment + ", seed " + seed_text;
        if (!sound.category.empty()) category = std::move(sound.category);
    } else {
        values = uniform(rng, specs);
        preset.name = "Random";
        preset.comment = "Random, seed " + seed_text;
    }
    // A randomiser may return more or fewer values than there are parameters. Surplus values are
    // dropped, and parameters without a value are left out of the preset.
    const size_t count = std::min(values.size(), specs.size());
    preset.values.reserve(count);
    for (size_t i = 0; i < count; ++i) preset.values.emplace_back(specs[i].id, values[i]);
    load_preset(preset);
    // load_preset clears the category, so it has to be set afterwards. The place is dropped
    // because the new sound belongs to no listed preset.
    session_.category = category;
    session_.place.reset();
    set_status(category.value_or("Random") + ", seed " + seed_text);
}

}  // namespace tapestrel
