#include "ui/scope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"

namespace tapestrel {

size_t trigger(std::span<const float> samples, size_t window, float hysteresis) noexcept {
    const size_t n = samples.size();
    if (n <= window) return 0;
    const size_t limit = n - window;
    bool armed = false;
    std::optional<size_t> found;
    for (size_t i = 1; i <= limit; ++i) {
        if (samples[i - 1] < -hysteresis) armed = true;
        if (armed && samples[i - 1] < 0.f && samples[i] >= 0.f) {
            found = i;
            armed = false;
        }
    }
    return found.value_or(limit);
}

// ---- the trace, column by column ----

void TraceCoverage::cover(std::span<const Point> points, float radius, const IRect& clip, CoverageMask& mask) {
    if (points.empty() || !(radius > 0.f)) {
        mask.reset({});
        return;
    }
    float y_min = points.front().y, y_max = y_min;
    for (const Point& p : points) y_min = std::min(y_min, p.y), y_max = std::max(y_max, p.y);
    // The stroke's bounds within the clip, in whole pixels.
    const float x0 = std::max(points.front().x - radius, static_cast<float>(clip.x));
    const float x1 = std::min(points.back().x + radius, static_cast<float>(clip.right()));
    const float y0 = std::max(y_min - radius, static_cast<float>(clip.y));
    const float y1 = std::min(y_max + radius, static_cast<float>(clip.bottom()));
    if (!(x0 < x1) || !(y0 < y1)) {
        mask.reset({});
        return;
    }
    const auto left_px = static_cast<int32_t>(std::floor(x0)), top_px = static_cast<int32_t>(std::floor(y0));
    const IRect area{left_px, top_px, static_cast<int32_t>(std::ceil(x1)) - left_px,
                     static_cast<int32_t>(std::ceil(y1)) - top_px};
    mask.reset(area);

    // The loops below run over consecutive lines, without branches.
    constexpr float SUB = static_cast<float>(SUBCOLUMNS);
    constexpr float INF = std::numeric_limits<float>::infinity();
    const float left = static_cast<float>(area.x);
    const int32_t lines = area.w * SUBCOLUMNS;
    top_.assign(static_cast<size_t>(lines), INF);
    bottom_.assign(static_cast<size_t>(lines), -INF);
    float* const top = top_.data();
    float* const bottom = bottom_.data();
    // The lines from the first at or right of `from` to the last at or left of `to`.
    auto lines_between = [&](float from, float to) {
        const float end = static_cast<float>(lines);
        const float first = std::clamp((from - left) * SUB - 0.5f, -1.f, end);
        const float last = std::clamp((to - left) * SUB - 0.5f, -1.f, end);
        return std::pair{std::max(static_cast<int32_t>(std::ceil(first)), 0),
                         std::min(static_cast<int32_t>(std::floor(last)), lines - 1)};
    };
    // The line nearest to x, or -1 when x is outside the area.
    auto nearest_line = [&](float x) {
        const float line = (x - left) * SUB;
        return line >= 0.f && line < static_cast<float>(lines) ? static_cast<int32_t>(line) : -1;
    };
    // Line i's distance to the right of x.
    auto from_x = [&](int32_t i, float x) { return left - x + (static_cast<float>(i) + 0.5f) / SUB; };
    const float r2 = radius * radius;

    for (size_t n = 0; n < points.size(); ++n) {
        const Point p = points[n];
        // The round caps and joins: a disc of `radius` about every point ...
        {
            const auto [first, last] = lines_between(p.x - radius, p.x + radius);
            for (int32_t i = first; i <= last; ++i) {
                const float d = from_x(i, p.x);
                const float h = std::sqrt(std::max(r2 - d * d, 0.f));
                top[i] = std::min(top[i], p.y - h);
                bottom[i] = std::max(bottom[i], p.y + h);
            }
            // ... which shows whole on the line nearest to it even when too thin to reach it.
            if (const int32_t i = nearest_line(p.x); i >= 0 && std::abs(from_x(i, p.x)) > radius) {
                top[i] = std::min(top[i], p.y - radius);
                bottom[i] = std::max(bottom[i], p.y + radius);
            }
        }
        if (n + 1 == points.size()) break;

        // The straight part up to the next point: a + s (b - a) + u n with 0 <= s <= 1 and
        // |u| <= radius, n the unit normal.
        const Point q = points[n + 1];
        const float run = q.x - p.x, rise = q.y - p.y;
        // A part shorter than the lines' spacing may fall between them: it shows its whole
        // rise on the line nearest its middle (inside the stroke whenever the stroke is half a
        // spacing wide or more).
        if (run < 1.f / SUB) {
            if (const int32_t i = nearest_line((p.x + q.x) / 2.f); i >= 0) {
                top[i] = std::min(top[i], std::min(p.y, q.y));
                bottom[i] = std::max(bottom[i], std::max(p.y, q.y));
            }
        }
        if (!(run > 0.f) || rise == 0.f) {
            // Upright or level: within `radius` of its x the whole rise; within its run the
            // point's y widened by `radius` (either is a point's disc when of no length).
            const bool upright = !(run > 0.f);
            const auto [first, last] = upright ? lines_between(p.x - radius, p.x + radius) : lines_between(p.x, q.x);
            const float lo = upright ? std::min(p.y, q.y) : p.y - radius;
            const float hi = upright ? std::max(p.y, q.y) : p.y + radius;
            for (int32_t i = first; i <= last; ++i) top[i] = std::min(top[i], lo), bottom[i] = std::max(bottom[i], hi);
            continue;
        }
        // Along a vertical line at distance t from a, s follows from u and y = a.y + t slope +
        // u length / run; s stays within 0..1 while u nx lies between t - run and t, so the
        // crossing runs between the least and the greatest such u. Every line within the
        // body's reach (past a and b by radius |nx|) crosses it.
        const float length = std::hypot(run, rise);
        const float slope = rise / run, stretch = length / run, inv_nx = -length / rise;
        const float lean = radius * std::abs(rise) / length;
        const auto [first, last] = lines_between(p.x - lean, q.x + lean);
        for (int32_t i = first; i <= last; ++i) {
            const float t = from_x(i, p.x);
            const float u1 = (t - run) * inv_nx, u2 = t * inv_nx;
            const float lo = std::max(-radius, std::min(u1, u2)), hi = std::min(radius, std::max(u1, u2));
            const float y = p.y + t * slope;
            top[i] = std::min(top[i], y + lo * stretch);
            bottom[i] = std::max(bottom[i], y + hi * stretch);
        }
    }

    // Each row of a column is covered by the mean share of it that its lines' extents span.
    for (int32_t c = 0; c < area.w; ++c) {
        const float* const t = top + c * SUBCOLUMNS;
        const float* const b = bottom + c * SUBCOLUMNS;
        const float column_top = *std::min_element(t, t + SUBCOLUMNS);
        const float column_bottom = *std::max_element(b, b + SUBCOLUMNS);
        if (!(column_top < column_bottom)) continue;
        const auto r0 = static_cast<int32_t>(std::floor(std::max(column_top, static_cast<float>(area.y))));
        const auto r1 = static_cast<int32_t>(std::ceil(std::min(column_bottom, static_cast<float>(area.bottom()))));
        for (int32_t r = r0; r < r1; ++r) {
            const auto row_top = static_cast<float>(r);
            float covered = 0.f;
            for (int k = 0; k < SUBCOLUMNS; ++k)
                covered += std::max(std::min(b[k], row_top + 1.f) - std::max(t[k], row_top), 0.f);
            mask.row(r)[c] = static_cast<uint8_t>(covered * (255.f / SUB) + 0.5f);
        }
    }
}

// ---- the widget ----

void Scope::draw(Surface& dst, const Rect& r, const Transform& t, const WidgetState&) {
    const float amplitude = style_.full_scale;
    if (!(amplitude >= 0.f)) fatal("the scope's full scale must be a number of at least 0");
    const std::vector<float>& s = *samples_;
    const float y0 = r.y + r.h / 2.f;
    points_.clear();
    if (s.empty()) {
        points_.push_back({r.x, y0});
        points_.push_back({r.x + r.w, y0});
    } else {
        const float scale = std::max(r.h / 2.f - style_.trace_width, 0.f) / amplitude;
        const float dx = r.w / static_cast<float>(std::max<size_t>(s.size() - 1, 1));
        for (size_t i = 0; i < s.size(); ++i) {
            // A zero or infinite full scale multiplies 0 by ∞ somewhere; such points, like
            // samples that are not numbers, sit on the centre line.
            float up = std::clamp(s[i], -amplitude, amplitude) * scale;
            if (!std::isfinite(up)) up = 0.f;
            points_.push_back({r.x + static_cast<float>(i) * dx, y0 - up});
        }
    }
    const bool scales_and_moves = t.kx == 0.f && t.ky == 0.f && t.sx == t.sy && t.sx > 0.f && r.w >= 0.f;
    if (scales_and_moves) {
        for (Point& p : points_) p = t.map(p);
        coverage_.cover(points_, style_.trace_width * t.sx / 2.f, {0, 0, dst.width(), dst.height()}, mask_);
        fill_coverage(dst, mask_, style_.trace);
    } else {
        Path path;
        path.move_to(points_[0].x, points_[0].y);
        // A single sample still shows: a zero-length segment gets its round caps.
        for (size_t i = points_.size() == 1 ? 0 : 1; i < points_.size(); ++i) path.line_to(points_[i].x, points_[i].y);
        stroke_path(dst, path, Paint::solid(style_.trace), Stroke{style_.trace_width, LineCap::Round, LineJoin::Round}, t);
    }
    if (style_.zero_line) {
        zero_line_.clear();
        stroke_path(dst, zero_line_.move_to(r.x, y0).line_to(r.x + r.w, y0), Paint::solid(style_.zero_line->colour),
                    Stroke{style_.zero_line->width, LineCap::Butt, LineJoin::Miter}, t);
    }
}

}  // namespace tapestrel
