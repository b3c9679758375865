// What panels and editor widgets see of the editor: a narrow interface in place of the whole
// editor state, so that a panel can be built and tested against a small fake.
//
//   EditorReader - the read side: parameter specs and values (the model), the preset session
//                  (current name, comment, place, modified mark, status message, the factory
//                  bank and, for listing, the user store), the product's name and version, the
//                  live meter and scope data and the faceplate's size (the bounds of menus).
//                  Drawing and updating take this.
//   EditorAccess - the reader and what a panel may do: edits through the model (gestures of
//                  begin, set, end; undo groups), undo and redo, the preset actions, the user
//                  preset store, the clipboard and the text-prompt hook. Input and ticks take
//                  this.
//
// `EditorState` implements both. [main thread] only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "editor/live.h"
#include "editor/place.h"
#include "editor/preset_session.h"
#include "editor/text_prompt.h"
#include "model/model.h"
#include "presets/preset.h"
#include "presets/store.h"

namespace tapestrel {

class EditorReader {
public:
    virtual ~EditorReader() = default;

    /// Parameter specs, current values and open gestures.
    virtual const Model& model() const noexcept = 0;
    /// The current preset's identity, the status message and the preset sources.
    virtual const PresetSession& session() const noexcept = 0;
    /// The product name and version that presets are written with and checked against.
    virtual AppVersion app_version() const noexcept = 0;
    /// The meters' readings and the scope window, with their revisions.
    virtual const Live& live() const noexcept = 0;
    /// The faceplate's logical width and height: what menus and dialogs stay inside.
    virtual std::pair<float, float> faceplate_size() const noexcept = 0;
};

class EditorAccess : public EditorReader {
public:
    /// Work done on an edit of the model: `begin`, `set`, `end`, `group`, ...
    using EditAction = std::function<void(Edit&)>;

    /// Runs `action` on an edit stamped as the user's, then forwards the edits to the engine.
    virtual void edit(const EditAction& action) = 0;
    /// Model undo or redo, forwarded to the engine; whether anything changed.
    virtual bool undo() = 0;
    virtual bool redo() = 0;

    /// Applies a preset as one undoable step; the sound is then unmodified and named after it.
    virtual void load_preset(const Preset& preset) = 0;
    /// Every parameter to its default as one undoable step; no name and no place afterwards.
    virtual void init_preset() = 0;
    /// The message shown briefly on the faceplate (none: nothing to show).
    virtual void set_status(std::optional<std::string> message) = 0;
    virtual void set_preset_name(std::optional<std::string> name) = 0;
    virtual void set_preset_place(std::optional<Place> place) = 0;
    /// The user preset store for changes (write, rename, remove, folders); null without one.
    virtual PresetStore* store() noexcept = 0;
    /// Writes the current sound to the user store at `path` (its name becomes the preset's);
    /// on success that preset is the current one, unmodified. The store's message on failure.
    virtual Status write_user_preset(const PresetPath& path) = 0;

    /// The clipboard's text; none without a clipboard source or without text on it.
    virtual std::optional<std::string> clipboard_text() { return std::nullopt; }
    /// The text-prompt hook fields offer their questions to; null when none is installed.
    virtual TextPrompt* text_prompt() noexcept { return nullptr; }
};

}  // namespace tapestrel
