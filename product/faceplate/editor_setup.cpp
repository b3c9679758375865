/*
 * Assembles a ready editor from the layout, the parameter table, the control bindings and an
 * engine link. The work is layered: state() builds and configures the shared state, editor_with()
 * adds the presets, and editor_of() wraps the result with the faceplate images. The engine link
 * and preset store are moved down this chain, so the caller gives up both.
 */
#include "product/faceplate/editor_setup.h"

#include <span>
#include <utility>

#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"
#include "product/faceplate/matrix_panel.h"
#include "product/factory.h"
#include "product/flavours.h"
#include "product/params.h"

namespace bramlet {

// Returns a state without presets; a caller using it directly must set them itself.
tapestrel::SharedCell<tapestrel::EditorState> state(std::unique_ptr<tapestrel::EngineLink> link) {
    auto cell = tapestrel::SharedCell<tapestrel::EditorState>::make(
        LAYOUT, std::span<const tapestrel::ParamSpec>(PARAMS), controls(), std::move(link));
    {
        // The inner block ends this borrow before the cell is returned, leaving it free for the
        // next one.
        auto editor = cell.try_borrow_mut();  // nobody else holds the new cell
        (*editor)->set_panel(matrix::BUTTON, [](tapestrel::EditorAccess& e) { return matrix::panel(e); });
        (*editor)->live_mut().scope_style = scope_style();
        (*editor)->live_mut().meter_style = meter_style();
        (*editor)->set_meter_source(FX_IN_METER, tapestrel::MeterSource::pair(FX_IN_METER_SOURCE));
        (*editor)->set_randomiser(flavours::random_sound);
        (*editor)->set_random_kind([](tapestrel::Seed seed) { return flavours::Flavour::of(seed).index(); });
    }
    return cell;
}

std::unique_ptr<tapestrel::Editor> editor_of(tapestrel::SharedCell<tapestrel::EditorState> state) {
    return std::make_unique<tapestrel::Editor>(std::move(state), std::make_unique<tapestrel::EmbeddedRaster>(FACEPLATE));
}

std::unique_ptr<tapestrel::Editor> editor_with(std::unique_ptr<tapestrel::EngineLink> link,
                                               std::unique_ptr<tapestrel::PresetStore> store) {
    // Presets are installed before the editor exists, through a temporary borrow that ends with
    // its statement.
    auto cell = state(std::move(link));
    (*cell.try_borrow_mut())->set_presets(std::move(store), FACTORY);
    return editor_of(std::move(cell));
}

// Supplies a MemoryStore for callers that have no preset store of their own.
std::unique_ptr<tapestrel::Editor> editor(std::unique_ptr<tapestrel::EngineLink> link) {
    return editor_with(std::move(link), std::make_unique<tapestrel::MemoryStore>());
}

}  // namespace bramlet
