/*
 * Places, snaps and paints the shapes and text that panels are made of. Fill and outline start
 * from the same snapped rectangle, so their outer edges coincide on device pixels. The button
 * layers both under a label, and labels take their height from one baseline computation.
 */
#include "editor/dialog_drawing.h"

#include <algorithm>
#include <cmath>

#include "ui/shapes.h"
#include "ui/text.h"

namespace tapestrel::dialog {

// The floor of 1e-6 keeps a zero scale from dividing by zero. At scale 2 the result is 0.5.
float device_pixel(const Transform& t) noexcept { return 1.f / std::max(t.uniform_scale(), 1e-6f); }

Rect snapped_in(const Rect& r, const Transform& t) noexcept {
    const double s = std::max(t.uniform_scale(), 1e-6f);
    // A hair's tolerance keeps an edge that is already on a boundary where it is.
    const double x0 = std::ceil(r.x * s - 1e-3) / s, y0 = std::ceil(r.y * s - 1e-3) / s;
    // At scale 1.5, x = 1 and w = 10 give edges at 1.5 and 16.5 device pixels; these become 2 and
    // 16, so the result runs from 1.333 to 10.667.
    const double x1 = std::floor((r.x + r.w) * s + 1e-3) / s, y1 = std::floor((r.y + r.h) * s + 1e-3) / s;
    // In a rectangle thinner than a device pixel the snapped edges can cross, so the size stops at
    // zero.
    return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(std::max(x1 - x0, 0.0)),
                static_cast<float>(std::max(y1 - y0, 0.0))};
}

Rect inset(const Rect& r, float by) noexcept { return Rect{r.x + by, r.y + by, r.w - 2.f * by, r.h - 2.f * by}; }

Rect centred_over(float width, float height, const Rect& r, float window_w, float window_h) noexcept {
    // The upper bound is raised to at least 2 because std::clamp needs its bounds in order. A
    // dialog too wide for the window therefore starts at 2 and runs past the right edge.
    const float x = std::clamp(r.x + r.w / 2.f - width / 2.f, 2.f, std::max(window_w - 2.f - width, 2.f));
    const float y = std::clamp(r.y + r.h / 2.f - height / 2.f, 2.f, std::max(window_h - 2.f - height, 2.f));
    return Rect{std::round(x), std::round(y), width, height};
}

void fill_rounded(Surface& dst, const Rect& r, Color colour, const Transform& t) {
    if (auto p = rounded_rect(snapped_in(r, t), RADIUS)) fill_path(dst, *p, Paint::solid(colour), t);
}

void outline_in(Surface& dst, const Rect& r, Color colour, const Transform& t, float stroke) {
    // A stroke straddles its path, so moving the path in by half the stroke puts the outer edge on
    // the snapped boundary.
    if (auto p = rounded_rect(inset(snapped_in(r, t), stroke / 2.f), RADIUS))
        stroke_path(dst, *p, Paint::solid(colour), Stroke{stroke}, t);
}

void outline(Surface& dst, const Rect& r, const Transform& t) {
    outline_in(dst, r, theme::current().outline, t, device_pixel(t));
}

float baseline(float y, float h) {
    const auto [ascent, descent] = Lettering::shared().face->line_metrics(TEXT_SIZE);
    // Descent counts as negative here. With ascent 10 and descent -2 the baseline lies 4 below the
    // middle, and the text reaches 6 to either side of it.
    return y + h / 2.f + (ascent + descent) / 2.f;
}

float text_width(std::string_view text, const Transform& t) {
    const Lettering l = Lettering::shared();
    return l.text->width(*l.face, text, TEXT_SIZE, t.uniform_scale());
}

void label(Surface& dst, std::string_view text, float x, const Rect& r, Color colour, const Transform& t) {
    const Lettering l = Lettering::shared();
    const TextStyle style{l.face, colour.to_float(), TEXT_SIZE};
    l.text->draw_clipped(dst, text, style, t, x, baseline(r.y, r.h), TextClip{r.x, r.y, r.x + r.w, r.y + r.h});
}

void button(Surface& dst, std::string_view text, const Rect& r, bool hovered, bool primary, const Transform& t) {
    const Theme theme = theme::current();
    if (primary) fill_rounded(dst, r, theme.selection, t);
    if (hovered) fill_rounded(dst, r, theme.hover, t);
    outline_in(dst, r, theme.outline, t, device_pixel(t));
    // Text wider than the button starts left of it, and the label's clip cuts both ends.
    label(dst, text, r.x + r.w / 2.f - text_width(text, t) / 2.f, r, theme.text, t);
}

void dots(Surface& dst, Color colour, const Transform& t, float cx, float cy) {
    Path p;
    for (float dx : {-4.f, 0.f, 4.f}) p.circle(cx + dx, cy, 1.2f);
    fill_path(dst, p, Paint::solid(colour), t);
}

}  // namespace tapestrel::dialog
