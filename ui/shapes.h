// Shapes shared by widgets and panels: rounded rectangles and the close cross. [editor thread]
#pragma once

#include <optional>

#include "ui/geometry.h"
#include "ui/raster.h"

namespace tapestrel {

/// A clockwise rounded rectangle whose corners are quadratic curves with the corner as control
/// point; r = min(radius, w/2, h/2), not below 0. Absent for an empty or non-finite rectangle.
std::optional<Path> rounded_rect(const Rect& r, float radius);

/// Fills `r` with corner radius min(4, 0.3 x min(w, h)); anti-aliased, non-zero winding.
void fill_rounded(Surface& dst, const Paint& paint, const Rect& r, const Transform& t);

/// The close button of panels: a hover plate when hovered, and a cross of arm
/// max(0.2 x min(w, h), 2.5), width 1.4, round caps, in the theme's text or glyph colour.
void draw_close(Surface& dst, const Rect& r, bool hovered, const Transform& t);

}  // namespace tapestrel
