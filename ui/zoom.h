// The editor's zoom steps and the mapping from window sizes to steps: shared by the plug-in's
// size negotiation and saved state, the editor window and the snapshot tool.
#pragma once

#include <array>

namespace tapestrel {

inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

/// The zoom step nearest to z; ties go to the smaller step. A non-finite z gives 1.0.
float nearest_zoom(double z) noexcept;

/// The step whose layout size best matches a window of w x h for a layout of lw x lh (the
/// geometric mean of the two ratios); 1.0 when that is not finite.
float zoom_for_size(double lw, double lh, double w, double h) noexcept;

}  // namespace tapestrel
