/*
 * Converts layout rectangles to whole device pixels and does the rectangle arithmetic that damage
 * tracking rests on. Conversions saturate instead of overflowing, and rectangles are half-open, so
 * the right and bottom edges are not part of them.
 */
#include "ui/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace tapestrel {

// Casting a double outside the int32_t range is undefined, so the limits are tested first: 3e9
// gives 2147483647 and NaN gives 0.
int32_t saturate_i32(double v) noexcept {
    if (std::isnan(v)) return 0;
    constexpr double LO = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double HI = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (v <= LO) return std::numeric_limits<int32_t>::min();
    if (v >= HI) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t round_i32(double v) noexcept { return saturate_i32(std::round(v)); }

IRect Rect::to_physical(float scale) const noexcept {
    const double s = scale;
    const int32_t x0 = saturate_i32(std::floor(static_cast<double>(x) * s));
    const int32_t y0 = saturate_i32(std::floor(static_cast<double>(y) * s));
    const int32_t x1 = saturate_i32(std::ceil((static_cast<double>(x) + w) * s));
    const int32_t y1 = saturate_i32(std::ceil((static_cast<double>(y) + h) * s));
    // Differences computed in 64 bits: saturated corners may be far apart.
    const int64_t dw = std::max<int64_t>(int64_t{x1} - x0, 0);
    const int64_t dh = std::max<int64_t>(int64_t{y1} - y0, 0);
    return {x0, y0, static_cast<int32_t>(std::min<int64_t>(dw, std::numeric_limits<int32_t>::max())),
            static_cast<int32_t>(std::min<int64_t>(dh, std::numeric_limits<int32_t>::max()))};
}

bool IRect::intersects(const IRect& a, const IRect& b) noexcept { return intersect(a, b).has_value(); }

// The far edges are summed in 64 bits, so a large x plus w cannot wrap. Rectangles that merely
// touch have no intersection.
std::optional<IRect> IRect::intersect(const IRect& a, const IRect& b) noexcept {
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t bottom = std::min(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    if (!(left < right && top < bottom)) return std::nullopt;
    return IRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                 static_cast<int32_t>(bottom - top)};
}

// An empty rectangle adds nothing, which lets a caller start from IRect{} and unite in a loop, as
// Compositor::prepare() does.
IRect IRect::unite(const IRect& a, const IRect& b) noexcept {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int32_t right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
    return {left, top, right - left, bottom - top};
}

float Point::distance(Point a, Point b) noexcept { return std::hypot(a.x - b.x, a.y - b.y); }
float Vec2::length() const noexcept { return std::hypot(x, y); }

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "Rect { x: " << r.x << ", y: " << r.y << ", w: " << r.w << ", h: " << r.h << " }";
}
std::ostream& operator<<(std::ostream& os, const IRect& r) {
    return os << "IRect { x: " << r.x << ", y: " << r.y << ", w: " << r.w << ", h: " << r.h << " }";
}

}  // namespace tapestrel
