// The product's editor state: the faceplate's layout and bindings over the parameter table, with
// the product's meter sources and live-display styles. The plug-in frame asks for one per
// instance and then gives it the preset store and the factory bank. [main thread]
#pragma once

#include <memory>

#include "bridge/engine_link.h"
#include "editor/editor_state.h"
#include "editor/editor_view.h"
#include "editor/shared_cell.h"
#include "presets/store.h"

namespace bramlet {

/// A new editor state of the faceplate around the editor end of the engine bridge.
tapestrel::SharedCell<tapestrel::EditorState> state(std::unique_ptr<tapestrel::EngineLink> link);

/// An editor (view and state together) over an existing state, drawn on the faceplate image.
std::unique_ptr<tapestrel::Editor> editor_of(tapestrel::SharedCell<tapestrel::EditorState> state);

/// A whole editor for callers that own both halves: the product's state with `store` and the
/// factory bank, and a view of it.
std::unique_ptr<tapestrel::Editor> editor_with(std::unique_ptr<tapestrel::EngineLink> link,
                                               std::unique_ptr<tapestrel::PresetStore> store);
/// `editor_with` an empty in-memory preset store.
std::unique_ptr<tapestrel::Editor> editor(std::unique_ptr<tapestrel::EngineLink> link);

}  // namespace bramlet
