/*
 * Builds outlines as paths in logical units and hands them, with the caller's transform, to the
 * raster functions. The two drawing helpers go through the same rounded outline, and an absent
 * outline simply draws nothing.
 */
#include "ui/shapes.h"

#include <algorithm>
#include <cmath>

namespace tapestrel {

std::optional<Path> rounded_rect(const Rect& rc, float radius) {
    // Written as a negated test so that a NaN size fails it as well as zero and negative ones.
    if (!(std::isfinite(rc.x) && std::isfinite(rc.y) && std::isfinite(rc.w) && std::isfinite(rc.h)) ||
        !(rc.w > 0.f && rc.h > 0.f))
        return std::nullopt;
    // A 40 x 10 rectangle with radius 8 gets r = 5, so its short sides are all curve.
    const float r = std::max(0.f, std::min({radius, rc.w / 2.f, rc.h / 2.f}));
    const float x = rc.x, y = rc.y, w = rc.w, h = rc.h;
    Path p;
    p.move_to(x + r, y)
        .line_to(x + w - r, y)
        .quad_to(x + w, y, x + w, y + r)
        .line_to(x + w, y + h - r)
        .quad_to(x + w, y + h, x + w - r, y + h)
        .line_to(x + r, y + h)
        .quad_to(x, y + h, x, y + h - r)
        .line_to(x, y + r)
        .quad_to(x, y, x + r, y)
        .close();
    return p;
}

void fill_rounded(Surface& dst, const Paint& paint, const Rect& r, const Transform& t) {
    if (auto p = rounded_rect(r, std::min(4.f, 0.3f * std::min(r.w, r.h)))) fill_path(dst, *p, paint, t);
}

void draw_close(Surface& dst, const Rect& r, bool hovered, const Transform& t) {
    const Theme th = theme::current();
    if (hovered) {
        if (auto p = rounded_rect(r, 3.f)) fill_path(dst, *p, Paint::solid(th.hover), t);
    }
    const float cx = r.x + r.w / 2.f, cy = r.y + r.h / 2.f;
    // The minimum takes over once the shorter side drops below 12.5.
    const float a = std::max(0.2f * std::min(r.w, r.h), 2.5f);
    Path cross;
    cross.move_to(cx - a, cy - a).line_to(cx + a, cy + a).move_to(cx + a, cy - a).line_to(cx - a, cy + a);
    stroke_path(dst, cross, Paint::solid(hovered ? th.text : th.glyph), Stroke{1.4f, LineCap::Round, LineJoin::Miter, 4.f},
                t);
}

}  // namespace tapestrel
