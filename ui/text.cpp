/*
 * Turns strings into pixels in two ways: a scalable font, shaped by HarfBuzz and rasterised by
 * FreeType, and a small block font filled as squares. A Face opens the same font bytes in both
 * libraries. Text shapes a string into `shaped_` in device pixels; width() sums those advances,
 * while draw_clipped() also fetches the bitmaps through the glyph cache and blends them into the
 * surface. The cache, the shaping buffer and the FreeType size are changed by these calls without
 * a lock, which is why Lettering::shared() keeps one set per thread.
 */
#include "ui/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "base/fatal.h"

namespace tapestrel {

// Both libraries' handles for one font. Face::impl() hands this out mutable even from a const
// Face, because rasterising changes the FreeType size.
struct Face::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    bool has_metrics = false;
    int ascender = 0, descender = 0;
    // The start value of -1 equals no requested size, so the first glyph sets one.
    float current_char_size = -1.f;  // FreeType's current size in pixels, to skip redundant sets
};

Face::Face(std::span<const uint8_t> bytes, uint32_t id) : impl_(std::make_unique<Impl>()), id_(id) {
    auto fail = [&](const std::string& why) {
        fatal("embedded font " + std::to_string(id) + " won't parse: " + why);
    };
    if (FT_Init_FreeType(&impl_->library) != 0) fail("the font library did not start");
    if (const FT_Error e = FT_New_Memory_Face(impl_->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                                              &impl_->face);
        e != 0) {
        // FT_Error_String returns null when FreeType was built without its message table; the
        // number is reported then.
        const char* s = FT_Error_String(e);
        FT_Done_FreeType(impl_->library);
        impl_->library = nullptr;
        fail(s ? s : "error " + std::to_string(e));
    }
    if (!FT_IS_SCALABLE(impl_->face)) fail("not a scalable font");
    // Never 0 from here on, since line_metrics() and shape() divide by it.
    upem_ = impl_->face->units_per_EM ? impl_->face->units_per_EM : 1000;
    // The horizontal header's line metrics, when present.
    impl_->has_metrics = impl_->face->ascender != 0 || impl_->face->descender != 0;
    impl_->ascender = impl_->face->ascender;
    impl_->descender = impl_->face->descender;
    // The blob refers to the caller's bytes without copying them and has no destroy callback, so
    // their lifetime stays with the caller.
    impl_->blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // Font 0, as opened in FreeType above: the glyph indices HarfBuzz returns are passed to
    // FT_Load_Glyph, so both must read the same font.
    impl_->hb_face = hb_face_create(impl_->blob, 0);
    impl_->hb_font = hb_font_create(impl_->hb_face);
    // With the scale at units per em, positions come back in font units whatever the text size,
    // and one hb_font serves every size; shape() converts to pixels.
    hb_font_set_scale(impl_->hb_font, static_cast<int>(upem_), static_cast<int>(upem_));
}

// Releases users before what they use. The FreeType face must go before its library, because
// FT_Done_FreeType frees the faces still open in it.
Face::~Face() {
    if (impl_) {
        if (impl_->hb_font) hb_font_destroy(impl_->hb_font);
        if (impl_->hb_face) hb_face_destroy(impl_->hb_face);
        if (impl_->blob) hb_blob_destroy(impl_->blob);
        if (impl_->face) FT_Done_Face(impl_->face);
        if (impl_->library) FT_Done_FreeType(impl_->library);
    }
}

std::pair<float, float> Face::line_metrics(float size) const noexcept {
    if (!impl_->has_metrics) return {0.8f * size, -0.2f * size};
    const float k = size / static_cast<float>(upem_);
    return {static_cast<float>(impl_->ascender) * k, static_cast<float>(impl_->descender) * k};
}

uint32_t Face::glyph_index(char32_t c) const noexcept { return FT_Get_Char_Index(impl_->face, c); }

std::ostream& operator<<(std::ostream& os, const Face& f) { return os << "Face { id: " << f.id() << " }"; }

// ---- Text ----


Text::Text(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)), buffer_(hb_buffer_create()) {}
Text::~Text() { hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_)); }

// 11.1 px gives 44.4, so 44. The negated test sends NaN to 0 along with negative sizes, and
// saturating comes before the cast because converting an out-of-range double is undefined.
uint32_t Text::quantise(float pixel_size) noexcept {
    const double q = std::round(static_cast<double>(pixel_size) * 4.0);
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(q);
}

const Glyph& Text::glyph(const Face& face, uint32_t glyph_index, float pixel_size) {
    // Sizes beyond 4096 px are clamped: nothing on a faceplate is that big.
    const uint32_t q = std::min<uint32_t>(quantise(pixel_size), 4096u * 4u);
    // The glyph index sits in the top 32 bits, twelve bits of the face id start at bit 20, and the
    // size lies below. The clamp above keeps q at 16384 or less, so it can't run into the id bits.
    const uint64_t key = (uint64_t{glyph_index} << 32) | (uint64_t{face.id() & 0xFFFu} << 20) | q;
    if (auto it = index_.find(key); it != index_.end()) {
        // Splicing relinks the node without moving it, so the iterators held in `index_` stay
        // valid.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->glyph;
    }
    Glyph g;
    // Size 0 skips FreeType and caches an empty glyph. A glyph that fails to load or render is
    // cached empty too, so it isn't retried on each draw.
    if (q > 0) {
        Face::Impl& f = face.impl();
        const float px = static_cast<float>(q) / 4.f;
        // Quarter pixels are exact in a float at this range, so comparing with != is reliable.
        if (f.current_char_size != px) {
            // FreeType takes 1/64 points, and at 72 dpi a point is a pixel, so a quarter pixel is
            // 16 units: 11 px is q = 44, giving 704 = 11 x 64.
            FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(q) * 16, 72, 72);
            f.current_char_size = px;
        }
        if (FT_Load_Glyph(f.face, glyph_index, FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_LIGHT) == 0) {
            const FT_GlyphSlot slot = f.face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.width = static_cast<int32_t>(bm.width);
            g.height = static_cast<int32_t>(bm.rows);
            g.xmin = slot->bitmap_left;
            // bitmap_top is the height of the top row above the baseline: top 8 with 10 rows gives
            // ymin = -2, a descender of two pixels.
            g.ymin = slot->bitmap_top - g.height;
            // A 16.16 fixed-point value. Drawing doesn't use it; the pen moves by the shaper's
            // advances, which include kerning.
            g.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.f;
            g.coverage.resize(static_cast<size_t>(g.width) * g.height);
            for (int32_t row = 0; row < g.height; ++row) {
                // FreeType's rows may be padded, so the source steps by pitch while the copy is
                // packed to `width`.
                const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
                std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(row) * g.width);
            }
        }
    }
    ++rasterised_;
    // Evicting before inserting keeps the size within capacity. The constructor makes capacity at
    // least 1, so back() exists here. The index entry goes first because its key is read from the
    // node about to be freed.
    if (lru_.size() >= capacity_) {
        index_.erase(lru_.back().key);
        lru_.pop_back();
    }
    lru_.push_front(Entry{key, std::move(g)});
    index_.emplace(key, lru_.begin());
    return lru_.front().glyph;
}

// Replaces `shaped_` with the glyphs of `text`, in pixels at `pixel_size`. Resetting the buffer
// also clears its direction, script and language, so they are set again for every string.
void Text::shape(const Face& face, std::string_view text, float pixel_size) {
    shaped_.clear();
    auto* buf = static_cast<hb_buffer_t*>(buffer_);
    hb_buffer_reset(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buf, hb_language_from_string("en", -1));
    hb_shape(face.impl().hb_font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    const float k = pixel_size / static_cast<float>(face.units_per_em());
    shaped_.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, `codepoint` holds a glyph index, not a character. With 1000 units per em
        // at 11 px, an advance of 600 becomes 6.6 px.
        shaped_.push_back({info[i].codepoint, static_cast<float>(pos[i].x_advance) * k,
                           static_cast<float>(pos[i].x_offset) * k, static_cast<float>(pos[i].y_offset) * k});
    }
}

// Shapes at the physical size and divides the sum by `scale`, so the result matches the distance
// draw_clipped() moves its pen. A zero, negative or NaN scale gives 0.
float Text::width(const Face& face, std::string_view text, float size, float scale) {
    if (text.empty() || !(scale > 0.f)) return 0.f;
    const float p = size * scale;
    shape(face, text, p);
    double w = 0.0;
    for (const auto& g : shaped_) w += g.x_advance;
    return static_cast<float>(w / scale);
}

float Text::draw_clipped(Surface& dst, std::string_view text, const TextStyle& style, const Transform& t, float x,
                         float y, std::optional<TextClip> clip) {
    const float s = t.sx, sy = t.sy;
    if (text.empty() || !(s > 0.f) || !style.face) return x;
    const Face& face = *style.face;
    const float p = style.size * s;
    // The pen runs in device pixels and keeps its fraction; only the position of a bitmap is
    // rounded.
    double pen = static_cast<double>(x) * s + t.tx;
    // Halves round up (not away from zero): where text lands must not depend on where the
    // surface it is drawn into begins.
    const auto baseline = static_cast<int32_t>(std::floor(static_cast<double>(y) * s + t.ty + 0.5));

    // Rounds 0..1 to a byte, 0.5 becoming 128. Non-finite values become 0 first, since clamp would
    // let NaN through to the integer cast.
    auto byte_of = [](float v) {
        if (!std::isfinite(v)) v = 0.f;
        return static_cast<uint32_t>(std::clamp(v * 255.f + 0.5f, 0.f, 255.f));
    };
    ColorF c = style.color;
    // The blend below expects premultiplied colour: white at alpha 0.5 becomes 0.5 in each
    // channel.
    if (c.a != 1.f) {
        auto premul = [&](float ch) {
            const float v = ch * c.a;
            return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
        };
        c = {premul(c.r), premul(c.g), premul(c.b), c.a};
    }
    const uint32_t kr = byte_of(c.r), kg = byte_of(c.g), kb = byte_of(c.b), ka = byte_of(c.a);

    // Half-open pixel ranges, cut to the surface. The loops below write without further bounds
    // checks and rely on this.
    int32_t col0 = 0, col1 = dst.width(), row0 = 0, row1 = dst.height();
    if (clip) {
        col0 = std::max(0, round_i32(static_cast<double>(clip->left) * s + t.tx));
        col1 = std::min(dst.width(), round_i32(static_cast<double>(clip->right) * s + t.tx));
        row0 = std::max(0, round_i32(static_cast<double>(clip->top) * sy + t.ty));
        row1 = std::min(dst.height(), round_i32(static_cast<double>(clip->bottom) * sy + t.ty));
    }
    const auto reach = static_cast<int32_t>(std::ceil(p));
    // A coarse test of one em above and below the baseline. Invisible text still goes through the
    // loop, so the returned pen position doesn't depend on the clip.
    const bool visible = row0 < baseline + reach && baseline - reach < row1 && col0 < col1;

    shape(face, text, p);
    uint8_t* px = dst.data();
    const int32_t w = dst.width();
    bool wrote = false;
    // glyph() must leave `shaped_` alone, as it is being walked here. Its reference is used only
    // until the next turn, when another call may evict the entry.
    for (const auto& sg : shaped_) {
        const Glyph& g = glyph(face, sg.glyph, p);
        if (visible && g.width > 0) {
            const int32_t gx = static_cast<int32_t>(std::floor(pen + sg.x_offset + 0.5)) + g.xmin;
            // Offsets and ymin point up while rows count down, hence the subtractions. Baseline
            // 20, ymin -2 and height 10 put the top row at 12.
            const int32_t gy = baseline - static_cast<int32_t>(std::lround(sg.y_offset)) - g.ymin - g.height;
            const int32_t r_begin = std::max(row0, gy), r_end = std::min(row1, gy + g.height);
            const int32_t c_begin = std::max(col0, gx), c_end = std::min(col1, gx + g.width);
            for (int32_t row = r_begin; row < r_end; ++row) {
                const uint8_t* cov = g.coverage.data() + static_cast<size_t>(row - gy) * g.width;
                uint8_t* d = px + (static_cast<size_t>(row) * w) * 4;
                for (int32_t col = c_begin; col < c_end; ++col) {
                    const uint32_t cv = cov[col - gx];
                    if (cv == 0) continue;
                    uint8_t* q = d + static_cast<size_t>(col) * 4;  // bytes B, G, R, A
                    // Source-over in bytes, where adding 127 rounds to nearest. Opaque white at
                    // coverage 128 over opaque black gives a = 128, inv = 127, alpha 128 + 127 =
                    // 255 and channels of 128.
                    const uint32_t a = (cv * ka + 127) / 255;
                    const uint32_t inv = 255 - a;
                    const uint32_t na = std::min<uint32_t>(255, a + (q[3] * inv + 127) / 255);
                    auto channel = [&](uint8_t old, uint32_t k) {
                        // Capping at the new alpha keeps the pixel premultiplied even if the old
                        // one had a channel above its alpha.
                        return static_cast<uint8_t>(
                            std::min(na, std::min<uint32_t>(255, (cv * k + 127) / 255 + (old * inv + 127) / 255)));
                    };
                    q[0] = channel(q[0], kb);
                    q[1] = channel(q[1], kg);
                    q[2] = channel(q[2], kr);
                    q[3] = static_cast<uint8_t>(na);
                    wrote = true;
                }
            }
        }
        // Outside the visibility test, so clipped and blank glyphs such as spaces still move the
        // pen.
        pen += sg.x_advance;
    }
    if (wrote) dst.mark_dirty();
    return static_cast<float>((pen - t.tx) / s);
}

std::ostream& operator<<(std::ostream& os, const Text& t) { return os << "Text { cached: " << t.cached() << " }"; }

// Callers get copies of the two shared pointers, so panels on one thread fill and reuse the same
// cache.
Lettering Lettering::shared() {
    thread_local Lettering one{std::make_shared<const Face>(jost_medium(), 0), std::make_shared<Text>()};
    return one;
}

// ---- block font ----

namespace block {
namespace {
// Indexed from '+' (43) to 'z' (122), which makes 80 slots. Characters not set stay blank,
// including the capitals, which rows() folds to lower case. 'a' is 2, 5, 7, 5, 5: a dot, two
// sides, a bar, two sides, two sides.
struct Table {
    std::array<std::array<uint8_t, 5>, 80> glyphs{};
    constexpr void set(char c, std::array<uint8_t, 5> r) { glyphs[static_cast<size_t>(c - 43)] = r; }
    constexpr Table() {
        set('+', {0, 2, 7, 2, 0}), set('-', {0, 0, 7, 0, 0}), set('.', {0, 0, 0, 0, 2}), set('/', {1, 1, 2, 4, 4});
        set('0', {7, 5, 5, 5, 7}), set('1', {2, 6, 2, 2, 7}), set('2', {7, 1, 7, 4, 7}), set('3', {7, 1, 3, 1, 7});
        set('4', {5, 5, 7, 1, 1}), set('5', {7, 4, 7, 1, 7}), set('6', {7, 4, 7, 5, 7}), set('7', {7, 1, 2, 2, 2});
        set('8', {7, 5, 7, 5, 7}), set('9', {7, 5, 7, 1, 7}), set(':', {0, 2, 0, 2, 0});
        set('a', {2, 5, 7, 5, 5}), set('b', {6, 5, 6, 5, 6}), set('c', {3, 4, 4, 4, 3}), set('d', {6, 5, 5, 5, 6});
        set('e', {7, 4, 6, 4, 7}), set('f', {7, 4, 6, 4, 4}), set('g', {3, 4, 5, 5, 3}), set('h', {5, 5, 7, 5, 5});
        set('i', {7, 2, 2, 2, 7}), set('j', {1, 1, 1, 5, 2}), set('k', {5, 5, 6, 5, 5}), set('l', {4, 4, 4, 4, 7});
        set('m', {5, 7, 7, 5, 5}), set('n', {6, 5, 5, 5, 5}), set('o', {2, 5, 5, 5, 2}), set('p', {6, 5, 6, 4, 4});
        set('q', {2, 5, 5, 6, 3}), set('r', {6, 5, 6, 5, 5}), set('s', {3, 4, 2, 1, 6}), set('t', {7, 2, 2, 2, 2});
        set('u', {5, 5, 5, 5, 7}), set('v', {5, 5, 5, 5, 2}), set('w', {5, 5, 7, 7, 5}), set('x', {5, 5, 2, 5, 5});
        set('y', {5, 5, 2, 2, 2}), set('z', {7, 1, 2, 4, 7});
    }
};
// Built at compile time, so a set() call with a character outside the table would not compile.
constexpr Table TABLE{};
}  // namespace

std::array<uint8_t, 5> rows(char c) noexcept {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Bytes from 128 up give 85 or more and fall out as blank below.
    const int i = static_cast<unsigned char>(c) - 43;
    if (i < 0 || i >= 80) return {};
    return TABLE.glyphs[static_cast<size_t>(i)];
}

// Collects the squares of the whole string in one path and fills it once. Position advances per
// byte, so an undefined byte leaves a gap of four cells.
void draw(Surface& dst, std::string_view text, ColorF colour, const Transform& t, float x, float y, float cell) {
    Path squares;
    for (size_t n = 0; n < text.size(); ++n) {
        const auto r = rows(text[n]);
        const float left = x + 4.f * static_cast<float>(n) * cell;
        for (int i = 0; i < 5; ++i) {
            const float top = y + static_cast<float>(i) * cell;
            for (int col = 0; col < 3; ++col) {
                // Column 0 tests bit 4, column 1 bit 2 and column 2 bit 1; a row of 6 fills the
                // left two cells.
                if (!(r[static_cast<size_t>(i)] & (4 >> col))) continue;
                const float l = left + static_cast<float>(col) * cell;
                squares.move_to(l, top).line_to(l + cell, top).line_to(l + cell, top + cell).line_to(l, top + cell).close();
            }
        }
    }
    if (!squares.empty()) fill_path(dst, squares, Paint::solid(colour).aliased(), t);
}

// The blank column after the last character isn't counted: three characters at cell 2 measure (12
// - 1) x 2 = 22. Without the early return, an empty string would measure minus one cell.
float width(std::string_view text, float cell) noexcept {
    if (text.empty()) return 0.f;
    return (4.f * static_cast<float>(text.size()) - 1.f) * cell;
}
}  // namespace block

}  // namespace tapestrel
