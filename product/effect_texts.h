// Display texts of the effect oscillator's settings, for tooltips and parameter displays: what
// interval VCO 2's coarse setting plays at a tuning. [main thread]
#pragma once

#include <string>

#include "engine/params/curves.h"

namespace bramlet::effect_vco {

/// The text of p5 at a tuning: "2.50x" (Free, the ratio to two decimals), else the interval
/// the snapped ratio plays above VCO 1, up to two octaves: "unison", "5th", "octave",
/// "octave + major 3rd", "two octaves".
std::string describe(Tuning tuning, double x);

}  // namespace bramlet::effect_vco
