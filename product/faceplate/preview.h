// Display states of the faceplate's controls computed straight from parameter values, for
// pictures made without an editor (the snapshot tool, tests, benchmarks). The editor computes
// the same states through its bindings.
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

/// One state per control of LAYOUT for plain `values` (PARAM_COUNT of them) with page `fx_page`
/// of "fx" shown: value, origin and steps as the controls' bindings give them, tabs selected
/// and lit, the matrix button lit while a slot is on with a non-zero depth.
std::vector<tapestrel::WidgetState> preview_states(std::span<const float> values, uint16_t fx_page);

}  // namespace bramlet
