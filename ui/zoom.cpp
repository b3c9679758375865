/*
 * Snaps a scale, given directly or derived from a window size, to a fixed step.
 */
#include "ui/zoom.h"

#include <cmath>

namespace tapestrel {

float nearest_zoom(double z) noexcept {
    if (!std::isfinite(z)) return 1.0f;
    float best = std::fabs(1.0 - z) < std::fabs(0.75 - z) ? 1.0f : 0.75f;
    // Ascending order with strict comparison keeps the smaller step on ties: 1.125 stays 1.0.
    for (float step : {1.25f, 1.5f, 2.0f})
        if (std::fabs(step - z) < std::fabs(best - z)) best = step;
    return best;
}

float zoom_for_size(double lw, double lh, double w, double h) noexcept {
    const double product = (w / lw) * (h / lh);
    if (!std::isfinite(product)) return 1.0f;
    // A negative product gives NaN here, which nearest_zoom maps to 1.0.
    return nearest_zoom(std::sqrt(product));
}

}  // namespace tapestrel
