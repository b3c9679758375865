// Geometry of the editor: logical rectangles (faceplate units, 32-bit floats) and physical
// pixel rectangles (device pixels, 32-bit integers), and the rule that maps one to the other.
//
// Layout, hit testing and widget geometry are logical; surfaces, damage and presentation are
// physical. The scale between them is zoom x display scale. [editor thread]
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace tapestrel {

struct IRect;

/// Logical rectangle, origin top-left, y downwards.
struct Rect {
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;

    /// Every physical pixel the rectangle touches at `scale`: x0 = floor(x*s), x1 = ceil((x+w)*s)
    /// (likewise y), converted with saturation (NaN gives 0); width and height never negative.
    IRect to_physical(float scale) const noexcept;
    /// Half-open containment: left and top edges inside, right and bottom edges outside.
    constexpr bool contains(float px, float py) const noexcept {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

/// Physical pixel rectangle; w and h are never negative, and a zero w or h is empty.
struct IRect {
    int32_t x = 0, y = 0, w = 0, h = 0;

    constexpr bool empty() const noexcept { return w <= 0 || h <= 0; }
    constexpr int32_t right() const noexcept { return x + w; }
    constexpr int32_t bottom() const noexcept { return y + h; }
    /// True when b lies entirely inside this rectangle (an empty b is contained nowhere).
    constexpr bool contains(const IRect& b) const noexcept {
        return !b.empty() && b.x >= x && b.y >= y && b.right() <= right() && b.bottom() <= bottom();
    }
    static bool intersects(const IRect& a, const IRect& b) noexcept;
    /// The common part; absent when the rectangles only touch or are apart.
    static std::optional<IRect> intersect(const IRect& a, const IRect& b) noexcept;
    /// Bounding box of both; an empty operand is ignored (two empties give the second).
    static IRect unite(const IRect& a, const IRect& b) noexcept;
    friend constexpr bool operator==(const IRect&, const IRect&) = default;
};
std::ostream& operator<<(std::ostream& os, const IRect& r);

/// Logical position (pointer positions arrive in logical units).
struct Point {
    float x = 0.f, y = 0.f;
    static float distance(Point a, Point b) noexcept;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

/// Logical displacement (drag deltas).
struct Vec2 {
    float x = 0.f, y = 0.f;
    float length() const noexcept;
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

/// A float to int32 with saturation: beyond the range clamps to the extreme, NaN gives 0.
int32_t saturate_i32(double v) noexcept;
/// Round half away from zero, then saturate to int32 (sizes of images and frames).
int32_t round_i32(double v) noexcept;

}  // namespace tapestrel
