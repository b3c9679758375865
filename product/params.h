// The instrument's parameter table: 117 rows, index = position in PARAMS (0..116), host id =
// index + 1. The order and the ids are part of every saved project and preset: never change
// them. The indices, the modulation vocabulary, the choices, the ranges and the display
// conversions the rows use are the engine's (engine/params), included here for every user of
// the table.
#pragma once

#include <array>

#include "engine/params/choices.h"
#include "engine/params/modulation.h"
#include "engine/params/param_index.h"
#include "engine/params/units.h"
#include "model/param_spec.h"

namespace bramlet {

extern const std::array<tapestrel::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace bramlet
