// Display states of the faceplate's controls for plain parameter values, for pictures made
// without an editor (the snapshot tool, tests, benchmarks): the controls' own bindings give
// them, over a model holding the values, as they do in the editor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "product/params.h"
#include "ui/widget.h"

namespace bramlet {

/// Every parameter at its default.
std::array<float, PARAM_COUNT> default_values();

/// One state per control of LAYOUT for plain `values` (PARAM_COUNT of them, each limited to its
/// parameter's range) with page `fx_page` of "fx" shown: value, origin and steps as the
/// controls' bindings give them, and the tab of the shown page selected.
std::vector<tapestrel::WidgetState> preview_states(std::span<const float> values, uint16_t fx_page);

}  // namespace bramlet
