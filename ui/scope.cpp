#include "ui/scope.h"

#include <algorithm>
#include <cmath>

#include "bridge/fatal.h"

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

void Scope::draw(Surface& dst, const Rect& r, const Transform& t, const WidgetState&) {
    const float amplitude = style_.full_scale;
    if (!(amplitude >= 0.f)) fatal("the scope's full scale must be a number of at least 0");
    const std::vector<float>& s = *samples_;
    const float y0 = r.y + r.h / 2.f;
    const Stroke trace{style_.trace_width, LineCap::Round, LineJoin::Round};
    Path& path = trace_;
    path.clear();
    if (s.empty()) {
        path.move_to(r.x, y0).line_to(r.x + r.w, y0);
    } else {
        const float scale = std::max(r.h / 2.f - style_.trace_width, 0.f) / amplitude;
        const float dx = r.w / static_cast<float>(std::max<size_t>(s.size() - 1, 1));
        for (size_t i = 0; i < s.size(); ++i) {
            // A zero or infinite full scale multiplies 0 by ∞ somewhere; such points, like
            // samples that are not numbers, sit on the centre line.
            float up = std::clamp(s[i], -amplitude, amplitude) * scale;
            if (!std::isfinite(up)) up = 0.f;
            const float x = r.x + static_cast<float>(i) * dx, y = y0 - up;
            if (i == 0) path.move_to(x, y);
            // A single sample still shows: a zero-length segment gets its round caps.
            if (i > 0 || s.size() == 1) path.line_to(x, y);
        }
    }
    stroke_path(dst, path, Paint::solid(style_.trace), trace, t);
    if (style_.zero_line) {
        zero_line_.clear();
        stroke_path(dst, zero_line_.move_to(r.x, y0).line_to(r.x + r.w, y0), Paint::solid(style_.zero_line->colour),
                    Stroke{style_.zero_line->width, LineCap::Butt, LineJoin::Miter}, t);
    }
}

}  // namespace tapestrel
