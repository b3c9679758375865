// Saving the current sound under a new name: the Save As dialog as the editor opens it (from
// the faceplate's "save as" command, or "save" when the sound has no user place yet).
//
// The name starts as the current preset's name (or "New Preset"); the folder as the current
// user place's, else the folder named like the sound's category (which the save creates when
// it does not exist yet), else the root. "Save" checks the name, asks before replacing an
// existing preset, writes the preset and shows "Saved “name”". [main thread] only.
#pragma once

#include <memory>

#include "editor/dialogs.h"

namespace tapestrel {

/// Size of the replace confirmation.
inline constexpr float CONFIRM_W = 260.f, CONFIRM_H = 74.f;

/// The Save As dialog of the current sound in `rect`; none when the editor has no preset store.
/// A factory preset's folder counts as its category. With neither a user place nor a category
/// the folder is `fallback` (absent: the root).
std::unique_ptr<SaveAs> save_preset_as(EditorAccess& editor, const Rect& rect,
                                       std::optional<std::string> fallback = std::nullopt);

/// What "Save" in that dialog does with a name and a folder.
Result<Reply> save_named(const std::string& name, const std::optional<std::string>& folder, const Rect& dialog,
                         EditorAccess& editor);

}  // namespace tapestrel
