// The product's editor state: the faceplate's layout and bindings over the parameter table, with
// the product's meter sources and live-display styles. The plug-in frame asks for one per
// instance and then gives it the preset store and the factory bank. [main thread]
#pragma once

#include <memory>

#include "bridge/engine_link.h"
#include "editor/editor_state.h"
#include "editor/shared_cell.h"

namespace bramlet {

/// A new editor state of the faceplate around the editor end of the engine bridge.
tapestrel::SharedCell<tapestrel::EditorState> state(std::unique_ptr<tapestrel::EngineLink> link);

}  // namespace bramlet
