/*
 * Draws paths, rectangles, images and coverage masks into 32-bit premultiplied pixel surfaces
 * through Cairo, and converts such surfaces from and to PNG. A Cairo drawing call opens its own
 * context, so no matrix, operator or source carries over to the next call. Fills build their path
 * under the caller's transform, go back to device space and then set the paint, while strokes keep
 * the transform to the end. Other code here reads and writes the pixel bytes directly, which
 * relies on rows of exactly four bytes per pixel and on `mark_dirty` after such writes.
 */
#include "ui/raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/fatal.h"

namespace tapestrel {

// ---- Transform ----

Transform Transform::rotate(float deg, float cx, float cy) noexcept {
    // A positive angle turns the x axis towards the y axis, which is clockwise where y points
    // down. With 90 degrees about (10, 0) the offsets are tx = 10 and ty = -10, so (20, 0) lands
    // on (10, 10), up to rounding.
    const double a = static_cast<double>(deg) * std::numbers::pi / 180.0;
    const auto c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    // Translate to origin, rotate, translate back.
    return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}

// The result applies `f` first and this transform second, so the order matters: a scale of 2
// concatenated with a shift of 10 shifts by 20.
Transform Transform::concat(const Transform& f) const noexcept {
    return {sx * f.sx + kx * f.ky,      ky * f.sx + sy * f.ky,      sx * f.kx + kx * f.sy,
            ky * f.kx + sy * f.sy,      sx * f.tx + kx * f.ty + tx, ky * f.tx + sy * f.ty + ty};
}

// Length of the transformed x unit vector, so rotation does not change it: sx = 3 with ky = 4
// gives 5. The y axis is not looked at, so under uneven scaling this is the x factor only.
float Transform::uniform_scale() const noexcept { return std::sqrt(sx * sx + ky * ky); }

namespace {

// Cairo takes the matrix column by column, hence `ky` before `kx`; swapping them would reverse
// rotations.
cairo_matrix_t to_cairo(const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, t.tx, t.ty);
    return m;
}

// The comparisons are exact on purpose of the result: only a shift by whole pixels puts each
// source pixel squarely on one device pixel, where nearest sampling copies it unchanged. A shift
// of 0.5 or a scale of 1.001 fails the test.
bool is_integer_translation(const Transform& t) {
    return t.sx == 1.f && t.sy == 1.f && t.kx == 0.f && t.ky == 0.f && t.tx == std::round(t.tx) &&
           t.ty == std::round(t.ty);
}

cairo_filter_t to_cairo(Filter f) {
    switch (f) {
        case Filter::Nearest: return CAIRO_FILTER_NEAREST;
        case Filter::Bilinear: return CAIRO_FILTER_BILINEAR;
        case Filter::Bicubic: return CAIRO_FILTER_BEST;
    }
    // Reached only by a value outside the enumerators.
    return CAIRO_FILTER_BILINEAR;
}

/// One drawing call's context; destroyed (and the surface flushed) at scope end.
class Ctx {
public:
    explicit Ctx(Surface& s) : cr_(cairo_create(s.handle())) {}
    ~Ctx() { cairo_destroy(cr_); }
    // A copy would make two objects destroy the same context.
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
    operator cairo_t*() const noexcept { return cr_; }

private:
    cairo_t* cr_;
};

// The context must be in identity user space here, because Cairo ties a source to the matrix in
// effect when it is set. `t` is the transform the shape was built with; joining it with the
// image's own placement makes the image move with the shape.
void set_paint(cairo_t* cr, const Paint& p, const Transform& t) {
    cairo_set_antialias(cr, p.anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (p.image && p.image->valid()) {
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(p.image->handle());
        // Pattern matrix maps user space to pattern space: the inverse of image -> device.
        cairo_matrix_t m = to_cairo(t.concat(p.image_transform));
        // A transform that flattens the image, such as a zero scale, has no inverse; the pattern
        // then keeps its identity matrix.
        if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
            // User space of the context is identity below, so pattern space = device -> image.
            cairo_pattern_set_matrix(pat, &m);
        }
        cairo_pattern_set_filter(pat, is_integer_translation(t.concat(p.image_transform)) ? CAIRO_FILTER_NEAREST
                                                                                           : to_cairo(p.filter));
        cairo_set_source(cr, pat);
        // The context holds its own reference to the pattern, so ours is dropped at once.
        cairo_pattern_destroy(pat);
    } else {
        cairo_set_source_rgba(cr, p.color.r, p.color.g, p.color.b, p.color.a);
    }
}

// Cairo transforms points as they are added, so callers set the matrix before this call and may
// change it afterwards without moving the path.
void append_path(cairo_t* cr, const Path& path) {
    double cx = 0, cy = 0;  // current point, for quadratic -> cubic
    for (const auto& c : path.commands()) {
        switch (c.op) {
            case Path::Op::Move:
                cairo_move_to(cr, c.a, c.b);
                cx = c.a, cy = c.b;
                break;
            case Path::Op::Line:
                cairo_line_to(cr, c.a, c.b);
                cx = c.a, cy = c.b;
                break;
            // From (0, 0) with control (30, 30) and end (60, 0), the cubic's control points become
            // (20, 20) and (40, 20).
            case Path::Op::Quad: {
                // Exact cubic form of a quadratic: control points 2/3 of the way to the quad's.
                const double x1 = cx + 2.0 / 3.0 * (c.a - cx), y1 = cy + 2.0 / 3.0 * (c.b - cy);
                const double x2 = c.c + 2.0 / 3.0 * (c.a - c.c), y2 = c.d + 2.0 / 3.0 * (c.b - c.d);
                cairo_curve_to(cr, x1, y1, x2, y2, c.c, c.d);
                cx = c.c, cy = c.d;
                break;
            }
            case Path::Op::Close:
                cairo_close_path(cr);
                break;
            case Path::Op::Circle:
                // Without a new sub-path Cairo would join the previous point to the start of the
                // arc with a line.
                cairo_new_sub_path(cr);
                cairo_arc(cr, c.a, c.b, c.c, 0, 2 * std::numbers::pi);
                cairo_close_path(cr);
                break;
        }
    }
}

}  // namespace

// ---- Surface ----

Surface::~Surface() {
    // The handle is null after a move. For a surface made by `wrap` this releases only Cairo's
    // view; the pixel bytes stay with their owner.
    if (handle_) cairo_surface_destroy(handle_);
}
Surface::Surface(Surface&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), data_(std::exchange(o.data_, nullptr)),
      width_(std::exchange(o.width_, 0)), height_(std::exchange(o.height_, 0)) {}
Surface& Surface::operator=(Surface&& o) noexcept {
    // On self-assignment the handle would otherwise be destroyed and then taken over again.
    if (this != &o) {
        if (handle_) cairo_surface_destroy(handle_);
        handle_ = std::exchange(o.handle_, nullptr);
        data_ = std::exchange(o.data_, nullptr);
        width_ = std::exchange(o.width_, 0);
        height_ = std::exchange(o.height_, 0);
    }
    return *this;
}

std::optional<Surface> Surface::create(int32_t w, int32_t h) {
    if (!surface_size_ok(w, h)) return std::nullopt;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The stride check backs the index arithmetic of `pixel`, `clone` and `copy_pixels`, which
    // assumes rows without padding. Cairo reports failure through an error surface rather than
    // null, so it is destroyed like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(s) != w * 4) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    Surface out;
    out.handle_ = s;
    out.data_ = cairo_image_surface_get_data(s);
    out.width_ = w;
    out.height_ = h;
    return out;
}

// The view does not own `bytes`: the caller keeps at least w x h x 4 bytes alive for as long as
// the surface is used.
Surface Surface::wrap(uint8_t* bytes, int32_t w, int32_t h) {
    if (!bytes || w < 1 || h < 1) fatal("a surface view needs pixels");
    cairo_surface_t* s = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        fatal("the rasteriser refused a surface view");
    }
    Surface out;
    out.handle_ = s;
    out.data_ = bytes;
    out.width_ = w;
    out.height_ = h;
    return out;
}

// The value is a native-endian word with alpha in the top byte, then red, green and blue. In a
// surface 10 wide, (3, 2) is pixel 23, at byte 92. Widening to `size_t` first keeps the product
// from overflowing 32 bits.
uint32_t Surface::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) fatal("pixel outside the surface");
    uint32_t v;
    std::memcpy(&v, data_ + (static_cast<size_t>(y) * width_ + x) * 4, 4);
    return v;
}

// Only reorders the channels; they stay premultiplied. Half-transparent red, stored as 0x80800000,
// comes back as {128, 0, 0, 128}.
Color Surface::rgba_at(int32_t x, int32_t y) const {
    const uint32_t v = pixel(x, y);
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 24)};
}

// Tells Cairo that the bytes were changed behind its back, so it drops anything it derived from
// the old pixels.
void Surface::mark_dirty() noexcept {
    if (handle_) cairo_surface_mark_dirty(handle_);
}

Surface Surface::clone() const {
    auto out = create(width_, height_);
    if (!out) fatal("the rasteriser refused a surface copy");
    // One block copy is enough because both surfaces have unpadded rows. The copy owns its pixels
    // even when the original is a view.
    std::memcpy(out->data(), data_, static_cast<size_t>(width_) * height_ * 4);
    out->mark_dirty();
    return std::move(*out);
}

// ---- Path ----

Path& Path::move_to(float x, float y) {
    ops_.push_back({Op::Move, x, y});
    return *this;
}
Path& Path::line_to(float x, float y) {
    ops_.push_back({Op::Line, x, y});
    return *this;
}
Path& Path::quad_to(float cx, float cy, float x, float y) {
    // `append_path` reads the first pair as the control point and the second as the end point.
    ops_.push_back({Op::Quad, cx, cy, x, y});
    return *this;
}
Path& Path::close() {
    ops_.push_back({Op::Close});
    return *this;
}
Path& Path::circle(float cx, float cy, float r) {
    ops_.push_back({Op::Circle, cx, cy, r});
    return *this;
}

// ---- drawing ----

void clear(Surface& dst, ColorF c) {
    Ctx cr(dst);
    // The source operator replaces pixels, alpha included, so a transparent colour erases;
    // blending it over would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
}

void fill_path(Surface& dst, const Path& path, const Paint& paint, const Transform& t) {
    Ctx cr(dst);
    cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    append_path(cr, path);
    // The path is already in device space. `set_paint` applies `t` to the image itself, so leaving
    // the matrix in place would apply it twice.
    cairo_identity_matrix(cr);
    set_paint(cr, paint, t);
    // Under the winding rule areas enclosed twice in the same direction stay filled. Two nested
    // `circle` calls therefore give a solid disc, not a ring.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// Unlike the fills, this keeps `t` in effect until the stroke is made, since Cairo shapes the pen
// by the current matrix: a width of 2 under a scale of 1.5 covers 3 pixels. The paint is set up
// here instead of in `set_paint`, which expects identity, and the image filter is used as given,
// even for whole-pixel shifts.
void stroke_path(Surface& dst, const Path& path, const Paint& paint, const Stroke& stroke, const Transform& t) {
    Ctx cr(dst);
    cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    append_path(cr, path);
    cairo_set_line_width(cr, stroke.width);  // logical units: the width scales with `t`
    cairo_set_line_cap(cr, stroke.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, stroke.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : stroke.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, stroke.miter_limit);
    cairo_set_antialias(cr, paint.anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // The source is locked to the user space in effect now (`t`), so an image pattern needs
    // only its own placement.
    if (paint.image && paint.image->valid()) {
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(paint.image->handle());
        cairo_matrix_t pm = to_cairo(paint.image_transform);
        if (cairo_matrix_invert(&pm) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(pat, &pm);
        cairo_pattern_set_filter(pat, to_cairo(paint.filter));
        cairo_set_source(cr, pat);
        cairo_pattern_destroy(pat);
    } else {
        cairo_set_source_rgba(cr, paint.color.r, paint.color.g, paint.color.b, paint.color.a);
    }
    cairo_stroke(cr);
}

void fill_rect(Surface& dst, const Rect& r, const Paint& paint, const Transform& t) {
    fill_rects(dst, std::span<const Rect>(&r, 1), paint, t);
}

void CoverageMask::reset(const IRect& area) {
    area_ = area.empty() ? IRect{} : area;
    // Cairo pads A8 rows to a multiple of four bytes, so a mask 5 wide and 3 high has a stride of
    // 8 and takes 24 bytes. Code that fills the mask must step by the stride, not the width. A
    // width Cairo cannot handle yields a negative stride.
    stride_ = area_.empty() ? 0 : cairo_format_stride_for_width(CAIRO_FORMAT_A8, area_.w);
    if (stride_ < 0) fatal("the rasteriser refused a coverage mask of that width");
    // Clears coverage left from the previous use, while the vector can keep its allocation.
    bytes_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(area_.h), 0);
}

// Blends `colour` over `dst`, with its alpha scaled by each mask byte: 255 applies it in full, 0
// leaves the pixel alone. The mask's area is in device pixels of `dst`; no transform applies.
void fill_coverage(Surface& dst, const CoverageMask& mask, ColorF colour) {
    const IRect& a = mask.area();
    if (a.empty() || !dst.valid()) return;
    // Cairo reads the mask only during the call; it never writes through this view.
    cairo_surface_t* m = cairo_image_surface_create_for_data(const_cast<uint8_t*>(mask.data()), CAIRO_FORMAT_A8,
                                                             a.w, a.h, mask.stride());
    if (cairo_surface_status(m) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m);
        fatal("the rasteriser refused a coverage mask");
    }
    {
        // The inner scope ends the context before the mask's view is released.
        Ctx cr(dst);
        cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
        cairo_mask_surface(cr, m, a.x, a.y);
    }
    cairo_surface_destroy(m);
}

// All rectangles form one path and are filled in one go, so rectangles that overlap are painted
// once there: at alpha 0.5 the overlap stays at 0.5, where separate calls would build it up to
// 0.75.
void fill_rects(Surface& dst, std::span<const Rect> rects, const Paint& paint, const Transform& t) {
    if (rects.empty()) return;
    Ctx cr(dst);
    cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    for (const Rect& r : rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_identity_matrix(cr);
    set_paint(cr, paint, t);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void draw_surface(Surface& dst, const Surface& src, const Transform& t, float opacity, BlendMode mode,
                  Filter filter) {
    if (!src.valid()) return;
    Ctx cr(dst);
    cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    // Must follow the matrix, because the source is placed in the user space in effect at this
    // call; it then lies with its corner at the transformed origin.
    cairo_set_source_surface(cr, src.handle(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), is_integer_translation(t) ? CAIRO_FILTER_NEAREST : to_cairo(filter));
    cairo_set_operator(cr, mode == BlendMode::Source ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    // Outside its bounds the image counts as transparent, so without this clip the source operator
    // would erase the rest of `dst`.
    cairo_rectangle(cr, 0, 0, src.width(), src.height());
    cairo_clip(cr);
    // Negative opacity counts as 0, and so does not-a-number, since the comparison fails and
    // `std::max` then returns its first argument.
    if (opacity >= 1.f)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, std::max(0.f, opacity));
}

// Replaces pixels without blending. The copied areas must not overlap in memory, as `memcpy` does
// not allow it.
void copy_pixels(Surface& dst, int32_t to_x, int32_t to_y, const Surface& src, const IRect& from) {
    // Clip the source rectangle to the source, then the destination placement to the destination.
    auto s = IRect::intersect(from, IRect{0, 0, src.width(), src.height()});
    if (!s) return;
    // Whatever was cut from the source's left or top moves the target by as much: `from.x` = -2
    // with `to_x` = 5 starts at source column 0 and target column 7.
    int32_t dx = to_x + (s->x - from.x), dy = to_y + (s->y - from.y);
    auto d = IRect::intersect(IRect{dx, dy, s->w, s->h}, IRect{0, 0, dst.width(), dst.height()});
    if (!d) return;
    // The reverse correction for a cut at the destination: with `dx` = -3 the copy starts in
    // target column 0 and skips three source columns.
    const int32_t sx0 = s->x + (d->x - dx), sy0 = s->y + (d->y - dy);
    const size_t row_bytes = static_cast<size_t>(d->w) * 4;
    for (int32_t row = 0; row < d->h; ++row) {
        std::memcpy(dst.data() + (static_cast<size_t>(d->y + row) * dst.width() + d->x) * 4,
                    src.data() + (static_cast<size_t>(sy0 + row) * src.width() + sx0) * 4, row_bytes);
    }
    dst.mark_dirty();
}

// ---- PNG ----

namespace {
struct ReadCursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};
cairo_status_t read_png_bytes(void* closure, unsigned char* out, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    // `pos` never passes the end, so the subtraction cannot wrap. Data that stops short becomes a
    // read error instead of a partial read.
    if (c->bytes.size() - c->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, c->bytes.data() + c->pos, length);
    c->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
cairo_status_t write_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<uint8_t>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

// The result carries either a surface or an error text. Each early return destroys the decoder's
// image first.
DecodedPng decode_png(std::span<const uint8_t> bytes) {
    ReadCursor cursor{bytes};
    cairo_surface_t* img = cairo_image_surface_create_from_png_stream(read_png_bytes, &cursor);
    DecodedPng out;
    if (const cairo_status_t st = cairo_surface_status(img); st != CAIRO_STATUS_SUCCESS) {
        out.error = cairo_status_to_string(st);
        cairo_surface_destroy(img);
        return out;
    }
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    auto s = Surface::create(w, h);
    if (!s) {
        cairo_surface_destroy(img);
        out.error = "the image is too large";
        return out;
    }
    // Copy into our own surface: the decoder may produce RGB24 or other strides.
    {
        cairo_t* cr = cairo_create(s->handle());
        // Replaces the pixels as they are; a source without an alpha channel comes out fully
        // opaque.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(img);
    // Completes pending drawing, so that direct reads of the pixel bytes see the image.
    cairo_surface_flush(s->handle());
    out.surface = std::move(s);
    return out;
}

// An invalid surface gives an empty vector.
std::vector<uint8_t> encode_png(const Surface& s) {
    std::vector<uint8_t> out;
    if (s.valid()) cairo_surface_write_to_png_stream(s.handle(), write_png_bytes, &out);
    return out;
}

// `error` may be null, and is written only on failure, so after a success it still holds whatever
// it held before.
bool write_png(const Surface& s, const std::string& path, std::string* error) {
    if (!s.valid()) {
        if (error) *error = "no image";
        return false;
    }
    const cairo_status_t st = cairo_surface_write_to_png(s.handle(), path.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        if (error) *error = cairo_status_to_string(st);
        return false;
    }
    return true;
}

}  // namespace tapestrel
