// The raster layer: pixel surfaces, affine transforms, paths and the drawing operations every
// widget and panel paints with. A thin layer over the system 2D rasteriser; nothing outside
// ui/raster.cpp sees the rasteriser's own types.
//
// Pixel format: premultiplied ARGB, one native-endian 32-bit word per pixel (0xAARRGGBB; on
// x86-64 the bytes in memory are blue, green, red, alpha), rows top to bottom, stride =
// width x 4. This is the rasteriser's native format, so drawing never converts; the presenter
// copies words straight into the window buffer. Use `Surface::pixel` / `rgba_at` to read a
// pixel without caring about byte order.  [editor thread]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/theme.h"

struct _cairo_surface;  // the rasteriser's surface handle, opaque here

namespace tapestrel {

/// Affine map: x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
struct Transform {
    float sx = 1.f, ky = 0.f, kx = 0.f, sy = 1.f, tx = 0.f, ty = 0.f;

    static constexpr Transform identity() noexcept { return {}; }
    static constexpr Transform translate(float dx, float dy) noexcept { return {1.f, 0.f, 0.f, 1.f, dx, dy}; }
    static constexpr Transform scale(float x, float y) noexcept { return {x, 0.f, 0.f, y, 0.f, 0.f}; }
    /// Rotation by `deg` degrees (clockwise on screen, y down) about (cx, cy).
    static Transform rotate(float deg, float cx, float cy) noexcept;
    /// This transform applied after `first` (first, then this).
    Transform concat(const Transform& first) const noexcept;
    Transform pre_translate(float dx, float dy) const noexcept { return concat(translate(dx, dy)); }
    Transform pre_scale(float x, float y) const noexcept { return concat(scale(x, y)); }
    Point map(Point p) const noexcept { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }
    /// The uniform scale this transform applies: sqrt(sx^2 + ky^2).
    float uniform_scale() const noexcept;
    friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

/// The widest and tallest surface: what an X11 window can be (coordinates are 16-bit signed)
/// and the most the rasteriser draws into.
inline constexpr int64_t MAX_SURFACE_SIDE = 32767;
/// The most bytes one surface's pixels may take (a window of 8192 x 8192 pixels).
inline constexpr uint64_t MAX_SURFACE_BYTES = uint64_t{256} << 20;

/// Whether a surface of w x h pixels is at least 1 x 1 and within both limits above.
constexpr bool surface_size_ok(int64_t w, int64_t h) noexcept {
    return w >= 1 && h >= 1 && w <= MAX_SURFACE_SIDE && h <= MAX_SURFACE_SIDE &&
           static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u <= MAX_SURFACE_BYTES;
}

/// A premultiplied ARGB image, owning its pixels or viewing a caller's buffer.
/// Move-only: a copy would alias pixels.
class Surface {
public:
    Surface() noexcept = default;
    ~Surface();
    Surface(Surface&& o) noexcept;
    Surface& operator=(Surface&& o) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    /// A transparent w x h surface; absent, with nothing allocated, when the size is not
    /// `surface_size_ok`, and absent when the rasteriser refuses.
    static std::optional<Surface> create(int32_t w, int32_t h);
    /// A view of caller-owned pixels (w x h, stride w*4, same format); the bytes must outlive it.
    static Surface wrap(uint8_t* bytes, int32_t w, int32_t h);

    bool valid() const noexcept { return handle_ != nullptr; }
    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    int32_t stride() const noexcept { return width_ * 4; }
    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    /// Pixel word 0xAARRGGBB (premultiplied) at (x, y); bounds-checked.
    uint32_t pixel(int32_t x, int32_t y) const;
    /// Premultiplied red, green, blue, alpha of the pixel at (x, y).
    Color rgba_at(int32_t x, int32_t y) const;
    /// Call after writing pixel bytes directly, before the rasteriser draws again.
    void mark_dirty() noexcept;
    /// A deep copy of the pixels.
    Surface clone() const;

    _cairo_surface* handle() const noexcept { return handle_; }

private:
    _cairo_surface* handle_ = nullptr;
    uint8_t* data_ = nullptr;
    int32_t width_ = 0, height_ = 0;
};

/// A path of move/line/quadratic/close/circle commands in logical coordinates.
class Path {
public:
    Path& move_to(float x, float y);
    Path& line_to(float x, float y);
    Path& quad_to(float cx, float cy, float x, float y);
    Path& close();
    Path& circle(float cx, float cy, float r);
    bool empty() const noexcept { return ops_.empty(); }
    /// Forgets every command but keeps the storage, so a path rebuilt each frame stops allocating.
    void clear() noexcept { ops_.clear(); }

    enum class Op : uint8_t { Move, Line, Quad, Close, Circle };
    struct Cmd {
        Op op;
        float a = 0, b = 0, c = 0, d = 0;
    };
    std::span<const Cmd> commands() const noexcept { return ops_; }

private:
    std::vector<Cmd> ops_;
};

enum class LineCap : uint8_t { Butt, Round };
enum class LineJoin : uint8_t { Miter, Round, Bevel };
enum class BlendMode : uint8_t { SourceOver, Source };
enum class Filter : uint8_t { Nearest, Bilinear, Bicubic };

struct Stroke {
    float width = 1.f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 4.f;
};

/// What a fill or stroke paints with: a solid colour, or an image used as a pattern (placed by
/// `image_transform`, image pixels to logical units). Source-over blending.
struct Paint {
    ColorF color{0.f, 0.f, 0.f, 1.f};
    const Surface* image = nullptr;
    Transform image_transform{};
    Filter filter = Filter::Bilinear;
    bool anti_alias = true;

    static Paint solid(ColorF c) noexcept { return Paint{c}; }
    static Paint solid(Color c) noexcept { return Paint{c.to_float()}; }
    static Paint pattern(const Surface& img, const Transform& placement, Filter f = Filter::Bilinear) noexcept {
        Paint p;
        p.image = &img;
        p.image_transform = placement;
        p.filter = f;
        return p;
    }
    Paint aliased() const noexcept {
        Paint p = *this;
        p.anti_alias = false;
        return p;
    }
};

/// Every pixel set to `c` (replacing, not blending).
void clear(Surface& dst, ColorF c);
/// Fill with the non-zero winding rule under `t`.
void fill_path(Surface& dst, const Path& path, const Paint& paint, const Transform& t);
void stroke_path(Surface& dst, const Path& path, const Paint& paint, const Stroke& stroke, const Transform& t);
void fill_rect(Surface& dst, const Rect& r, const Paint& paint, const Transform& t);
/// Fills the union of `rects` as one shape (one pass of the rasteriser, so a pixel two of them
/// share is covered by their summed areas rather than blended twice).
void fill_rects(Surface& dst, std::span<const Rect> rects, const Paint& paint, const Transform& t);
/// Draws `src` (its pixel (0,0) at logical origin) under `t` with an opacity and blend mode.
/// A pure integer translation copies pixels one to one whatever the filter.
void draw_surface(Surface& dst, const Surface& src, const Transform& t, float opacity = 1.f,
                  BlendMode mode = BlendMode::SourceOver, Filter filter = Filter::Bilinear);
/// Copies `src`'s rectangle `from` to (to_x, to_y) in `dst`, clipped to both surfaces.
void copy_pixels(Surface& dst, int32_t to_x, int32_t to_y, const Surface& src, const IRect& from);

/// How much of each pixel of a device rectangle a shape covers, 0 (none) to 255 (all): for
/// shapes whose coverage the caller works out itself, painted with `fill_coverage`. The memory
/// is kept from one use to the next.
class CoverageMask {
public:
    /// Covers `area` (device pixels) with no coverage anywhere; an empty area paints nothing.
    void reset(const IRect& area);
    const IRect& area() const noexcept { return area_; }
    /// The `area().w` bytes of device row `y` (area().y <= y < area().bottom()).
    uint8_t* row(int32_t y) noexcept { return bytes_.data() + static_cast<size_t>(y - area_.y) * stride_; }
    const uint8_t* data() const noexcept { return bytes_.data(); }
    int32_t stride() const noexcept { return stride_; }

private:
    IRect area_{};
    int32_t stride_ = 0;
    std::vector<uint8_t> bytes_;
};

/// Source-over of `colour`, weighted pixel by pixel by the mask's coverage (anti-aliased
/// edges are the coverage the caller computed), clipped to the surface.
void fill_coverage(Surface& dst, const CoverageMask& mask, ColorF colour);

struct DecodedPng {
    std::optional<Surface> surface;
    std::string error;  // the decoder's text when `surface` is absent
};
/// Decodes PNG bytes to a premultiplied surface, or reports why it cannot.
DecodedPng decode_png(std::span<const uint8_t> bytes);
/// Encodes the surface as PNG (alpha kept, colours un-premultiplied by the encoder).
std::vector<uint8_t> encode_png(const Surface& s);
/// Writes the surface as a PNG file; false with `error` set when it cannot.
bool write_png(const Surface& s, const std::string& path, std::string* error = nullptr);

}  // namespace tapestrel
