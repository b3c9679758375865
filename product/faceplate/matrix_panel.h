// The modulation-matrix panel that the MATRIX button opens: a table with one row per slot
// (On, number, Source, Dest, Depth, Curve, Scale By, Scale Curve and a "×" that clears the
// slot), centred over the faceplate just above the button, with a close box.
//
// A slot that cannot act is drawn dimmed, and so are the choices of its menus that would leave
// it unable to act. Choosing a Source in an untouched slot (all seven values 0) also switches
// the slot on. [main thread] only.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/panel.h"
#include "editor/table.h"
#include "product/faceplate/layout_data.h"

namespace bramlet::matrix {

/// The MATRIX button.
inline constexpr tapestrel::ControlId BUTTON = faceplate::control_id("matrix");
inline constexpr float PANEL_W = 626.f;
inline constexpr float PANEL_H = 182.f;

/// The panel's rectangle: horizontally centred on the faceplate, its bottom 4 above the button.
tapestrel::Rect rect(const tapestrel::EditorReader& editor);
/// The row of slot `slot` (0..7).
tapestrel::Row row(uint32_t slot);
/// Sets the slot's Source to `choice`; an untouched slot is also switched on, as a second undo
/// step.
void set_source(uint32_t slot, uint32_t choice, tapestrel::EditorAccess& editor);
/// The panel, showing the current values.
std::unique_ptr<tapestrel::Panel> panel(tapestrel::EditorAccess& editor);

}  // namespace bramlet::matrix
