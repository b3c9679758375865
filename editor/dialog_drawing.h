// Drawing shared by the panels and dialogs: placement of a dialog over another rectangle, the
// rounded panel fill and outline, text labels, buttons and the row-menu dots.
//
// Lengths are logical pixels; one device pixel is 1 / scale, the scale being the transform's.
// Panel edges are snapped inwards to whole device pixels so that fills and one-device-pixel
// outlines are crisp at every zoom step and display scale and never reach outside the panel's
// rectangle. Text is the shared lettering at 11 px. [main thread] only.
#pragma once

#include <string_view>

#include "ui/geometry.h"
#include "ui/raster.h"
#include "ui/theme.h"

namespace tapestrel::dialog {

/// The size of all panel text.
inline constexpr float TEXT_SIZE = 11.f;
/// Corner radius of panels, fields and buttons.
inline constexpr float RADIUS = 3.f;

/// One device pixel in logical units under `t`.
float device_pixel(const Transform& t) noexcept;
/// `r` with every edge moved inwards to the nearest device-pixel boundary (the boundaries of
/// logical positions times the scale, so the same wherever a surface begins).
Rect snapped_in(const Rect& r, const Transform& t) noexcept;
/// `r` with every edge moved inwards by `by`.
Rect inset(const Rect& r, float by) noexcept;

/// A `width` x `height` rectangle centred over `r` and kept 2 inside the window `window_w` x
/// `window_h` where it fits, its position rounded to whole logical pixels.
Rect centred_over(float width, float height, const Rect& r, float window_w, float window_h) noexcept;

/// Fills the rounded rectangle (radius 3) of `r` with `colour`.
void fill_rounded(Surface& dst, const Rect& r, Color colour, const Transform& t);
/// Strokes, `stroke` wide, the rounded rectangle (radius 3) of `r` inset by stroke / 2.
void outline_in(Surface& dst, const Rect& r, Color colour, const Transform& t, float stroke);
/// `outline_in` with the theme's outline colour, one device pixel wide.
void outline(Surface& dst, const Rect& r, const Transform& t);

/// The baseline of 11 px text vertically centred in the band from `y` `h` high.
float baseline(float y, float h);
/// The logical width of `text` at 11 px measured at the transform's scale.
float text_width(std::string_view text, const Transform& t);
/// Draws `text` at 11 px starting at `x`, vertically centred in `r` and clipped to it.
void label(Surface& dst, std::string_view text, float x, const Rect& r, Color colour, const Transform& t);
/// A push button: the selection fill when primary, the hover fill over it when hovered, an
/// outline and the text centred.
void button(Surface& dst, std::string_view text, const Rect& r, bool hovered, bool primary, const Transform& t);
/// Three dots in a row centred at (cx, cy): the glyph of a row's menu.
void dots(Surface& dst, Color colour, const Transform& t, float cx, float cy);

}  // namespace tapestrel::dialog
