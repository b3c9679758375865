// A small parameter table for the preset tests: one of each kind, ids with gaps.
#pragma once

#include <array>
#include <string_view>

#include "model/param_spec.h"

namespace preset_test {

inline constexpr std::string_view SCALE_LABELS[] = {"32'", "16'", "8'", "4'", "2'"};
inline constexpr std::string_view MODE_LABELS[] = {"Poly", "Solo"};

inline const std::array<tapestrel::ParamSpec, 5> SPECS = {
    tapestrel::ParamSpec::stepped("Scale", SCALE_LABELS, 2).with_id(1),
    tapestrel::ParamSpec::continuous("Balance", 0.f, 1.f, 0.f).with_id(4),
    tapestrel::ParamSpec::toggle("Sustain", false).with_id(16),
    tapestrel::ParamSpec::toggle("Mode", false).with_labels(MODE_LABELS).with_id(31),
    tapestrel::ParamSpec::continuous("Detune", 0.f, 50.f, 12.f).with_id(33),
};

}  // namespace preset_test
