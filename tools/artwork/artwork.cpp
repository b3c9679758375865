// bramlet-artwork: draws the faceplate artwork (panel, the three effect pages and every sprite
// frame) natively at each scale with the same rasteriser and font the editor uses, and writes
// them as one blob of PNGs plus a header of offsets that the faceplate library embeds.
//
//   bramlet-artwork --font Jost.ttf --blob OUT.bin --header OUT.h [--png-dir DIR]
//
// Everything is deterministic: a fixed-seed generator makes the panel grain and the wood.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "product/faceplate/artwork_ids.h"
#include "product/faceplate/layout_data.h"
#include "product/params.h"

namespace {

using bramlet::faceplate::CONTROL_ROWS;
using bramlet::faceplate::ControlRow;
using bramlet::faceplate::find_row;
using bramlet::faceplate::legend_of;
using bramlet::faceplate::SkinId;
using tapestrel::ControlTag;
using tapestrel::Rect;

constexpr double PI = std::numbers::pi;

// ---------------------------------------------------------------- colours and materials

struct Rgb {
    // Channels run from 0 to 1, the range cairo takes, not from 0 to 255.
    double r, g, b;
};
// Splits 0xRRGGBB into channels: 0xef6b3c gives 239, 107 and 60, which become about 0.94, 0.42 and
// 0.24.
constexpr Rgb hex(uint32_t v) {
    return {static_cast<double>((v >> 16) & 255) / 255.0, static_cast<double>((v >> 8) & 255) / 255.0,
            static_cast<double>(v & 255) / 255.0};
}
// Replaces whatever source is current, a gradient from linear or radial included, so call it after
// them and before the fill or stroke it is meant for.
void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

const Rgb PANEL = hex(0x1f1f22);
const Rgb PANEL_TOP = hex(0x151517);
const Rgb INK = hex(0xe9e4d6);        // silkscreen: warm white
const Rgb INK_DIM = hex(0x9d998f);    // scale marks
const Rgb ACCENT = hex(0xef6b3c);     // section titles
const Rgb LED_ON = hex(0xff5a36);
const Rgb LED_OFF = hex(0x4a1f18);

/// A fixed-seed generator for grain and wood (the same artwork on every build).
struct Lcg {
    // The whole state, which starts as the seed. wood and grain each make their own generator, so
    // a change in one does not shift the pattern of the other.
    uint64_t s;
    uint32_t next() {
        // Relies on unsigned arithmetic wrapping modulo 2^64, which the language defines, so the
        // sequence is the same on every platform.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // With a power-of-two modulus the low bits repeat after short periods, so the lower 33 are
        // dropped and 31 good bits remain.
        return static_cast<uint32_t>(s >> 33);
    }
    // next() is at most 2^31 - 1 and the divisor is 2^31, so the result can be 0 but stays below
    // 1.
    double uniform() { return static_cast<double>(next()) / 2147483648.0; }  // 0..1
};

// ---------------------------------------------------------------- text

struct Font {
    // FreeType and HarfBuzz read the font from this buffer in place, so it must not be resized or
    // changed once load_font has handed out its address.
    std::vector<unsigned char> bytes;
    FT_Library lib = nullptr;
    // cairo_face wraps this face and does not own it, so it has to live as long as anything is
    // drawn with cairo_face.
    FT_Face face = nullptr;
    cairo_font_face_t* cairo_face = nullptr;
    // Scaled to upem by load_font, so shaping returns advances and offsets in font units.
    hb_font_t* hb = nullptr;
    double upem = 1000;
};
// Filled once by load_font, which must succeed before the first call of text; rendering then just
// reads it.
Font g_font;

enum class Align { Left, Centre, Right };

/// Text shaped with kerning, drawn as glyphs; `tracking` is extra space per glyph in em.
/// Returns the advance width in user units.
double text(cairo_t* cr, std::string_view s, double x, double y, double size, Align align = Align::Centre,
            double tracking = 0.0, bool draw = true) {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, s.data(), static_cast<int>(s.size()), 0, static_cast<int>(s.size()));
    // Sets script, language and direction from the characters; hb_shape needs a direction before
    // it can run.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_font.hb, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    // Turns font units into user units: with size 7 and 1000 units per em, k is 0.007 and an
    // advance of 600 becomes 4.2.
    const double k = size / g_font.upem;
    std::vector<cairo_glyph_t> glyphs(n);
    double pen = 0;
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, codepoint holds a glyph index of the font instead of a Unicode character,
        // which is what cairo_show_glyphs expects.
        glyphs[i].index = info[i].codepoint;
        glyphs[i].x = pen + pos[i].x_offset * k;
        // HarfBuzz offsets grow upwards while cairo's y grows downwards, hence the minus sign.
        glyphs[i].y = -pos[i].y_offset * k;
        // Tracking goes between glyphs and not after the last, otherwise centred text would sit
        // left of its centre. Three glyphs at size 10 with tracking 0.2 gain 4 units, not 6.
        pen += pos[i].x_advance * k + (i + 1 < n ? tracking * size : 0.0);
    }
    // info and pos point into the buffer, so it can go only after the loop has read them.
    hb_buffer_destroy(buf);
    // The start can be worked out only now, when pen holds the full width. The glyphs were placed
    // from 0 and are shifted to x0 and the baseline y afterwards.
    const double x0 = align == Align::Left ? x : align == Align::Centre ? x - pen / 2 : x - pen;
    for (auto& g : glyphs) g.x += x0, g.y += y;
    // With draw false nothing touches cr and just the width is returned; section_frame uses this
    // to size the gap for its title.
    if (draw) {
        cairo_set_font_face(cr, g_font.cairo_face);
        cairo_set_font_size(cr, size);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    return pen;
}

std::string upper(std::string_view s) {
    std::string o(s);
    // The cast to unsigned char matters because toupper is undefined for negative values, which
    // bytes of UTF-8 text may have. Letters are changed one byte at a time, so only ASCII ones are
    // affected.
    for (auto& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return o;
}

/// Silkscreen label: small caps with a little tracking.
void label(cairo_t* cr, std::string_view s, double x, double y, double size = 7.0, Align a = Align::Centre,
           Rgb c = INK) {
    set(cr, c);
    text(cr, upper(s), x, y, size, a, 0.06);
}

// ---------------------------------------------------------------- shapes

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Limits the radius to half the shorter side so that opposite arcs cannot overlap. A strip 0.9
    // wide with radius 0.45 gets fully round ends.
    r = std::min({r, w / 2, h / 2});
    // Without a new sub-path, cairo_arc would draw a line from the current point to the start of
    // the first corner.
    cairo_new_sub_path(cr);
    // With y pointing down, angles grow clockwise on the screen and -PI / 2 is the top. cairo
    // joins one arc to the next with a straight line, which forms the sides.
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// Makes a linear gradient the source; a stop is written as {offset, {colour, alpha}}. The current
// path is left alone, so callers may build the path before or after this call.
void linear(cairo_t* cr, double x0, double y0, double x1, double y1,
            std::initializer_list<std::pair<double, std::pair<Rgb, double>>> stops) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (const auto& [o, ca] : stops) cairo_pattern_add_color_stop_rgba(p, o, ca.first.r, ca.first.g, ca.first.b, ca.second);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so dropping this one here leaks nothing
    // and keeps the source valid.
    cairo_pattern_destroy(p);
}

// As linear, but blending from the first circle to the second. Moving the first centre off the
// second one puts the highlight to one side, which makes flat discs look domed.
void radial(cairo_t* cr, double cx0, double cy0, double r0, double cx1, double cy1, double r1,
            std::initializer_list<std::pair<double, std::pair<Rgb, double>>> stops) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1);
    for (const auto& [o, ca] : stops) cairo_pattern_add_color_stop_rgba(p, o, ca.first.r, ca.first.g, ca.first.b, ca.second);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

/// A one-device-pixel hairline width at scale s, but never thinner than `min_logical`.
double hair(double s, double min_logical = 0.6) { return std::max(1.0 / s, min_logical); }

/// A soft drop shadow of a rounded rectangle (a few blurred layers).
void soft_shadow(cairo_t* cr, double x, double y, double w, double h, double r, double spread, double alpha) {
    const int layers = 5;
    // The layers overlap, so darkness builds up inwards: the outer rim is covered once and the
    // rectangle itself five times. With alpha 0.5 a layer has 0.1, and five of them add up to 1 -
    // 0.9^5, about 0.41.
    for (int i = layers; i >= 1; --i) {
        const double g = spread * i / layers;
        // The corner radius grows with the outset g, which keeps the outlines parallel around the
        // corners.
        rounded(cr, x - g, y - g, w + 2 * g, h + 2 * g, r + g);
        cairo_set_source_rgba(cr, 0, 0, 0, alpha / layers);
        cairo_fill(cr);
    }
}

// ---------------------------------------------------------------- sprites

/// Knob pointer: a white line on a transparent square, pointing up.
void draw_knob_pointer(cairo_t* cr, double) {
    // The same centre as in draw_knob_body, so the pointer lines up when it is laid over a body.
    // The pointer is a sprite of its own and can turn while the lighting of the body stays still.
    const double c = 14.5;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // a dark groove under the line gives it depth
    cairo_set_line_width(cr, 2.3);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_move_to(cr, c, c - 3.2);
    cairo_line_to(cr, c, c - 11.6);
    cairo_stroke(cr);
    // Narrower than the groove by 0.95, which leaves a dark border of about 0.47 on either side of
    // the white line.
    cairo_set_line_width(cr, 1.35);
    set(cr, hex(0xf4f1e8));
    cairo_move_to(cr, c, c - 3.6);
    cairo_line_to(cr, c, c - 11.4);
    cairo_stroke(cr);
}

/// Knob body: a seven-fluted black skirt lit from the top left, with a satin cap. `phase` in
/// degrees rotates the flutes (the light stays put).
void draw_knob_body(cairo_t* cr, double s, double phase_deg) {
    // A heptagon looks the same after a turn of 360 / 7, about 51.4 degrees, so render needs
    // frames for that range only and passes phases that divide it evenly.
    const double c = 14.5;
    // shadow on the panel
    for (int i = 4; i >= 1; --i) {
        // Overlapping discs of radius 14.4 down to 13.05, moved to the lower right, away from the
        // light. They do not depend on the phase, so the shadow stays the same in all frames.
        cairo_arc(cr, c + 0.9, c + 1.4, 12.6 + i * 0.45, 0, 2 * PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.11);
        cairo_fill(cr);
    }
    // skirt: a heptagon with rounded corners, each facet shaded by its normal against the light
    const int n = 7;
    // R is the distance from the centre to a vertex, and corner is the length cut from both ends
    // of an edge to make room for the rounding.
    const double R = 13.4, corner = 2.2;
    const double light = -135.0 * PI / 180.0;  // light from the top left (screen angle)
    // Vertex 0 points straight up at phase 0 because of the -PI / 2. k may run past n, since the
    // angle wraps: vertex(8) is the same point as vertex(1).
    auto vertex = [&](double k) {
        const double a = (phase_deg + 360.0 * k / n) * PI / 180.0 - PI / 2;
        return std::pair{c + R * std::cos(a), c + R * std::sin(a)};
    };
    // base fill
    cairo_new_path(cr);
    // A pass draws edge k and then the curve around vertex k + 1. The last pass rounds vertex 7,
    // which is vertex 0 again, and so ends where the first pass started.
    for (int k = 0; k < n; ++k) {
        const double a0 = (phase_deg + 360.0 * k / n) * PI / 180.0 - PI / 2;
        const double a1 = (phase_deg + 360.0 * (k + 1) / n) * PI / 180.0 - PI / 2;
        // round the corner by moving along the edges
        auto [x0, y0] = vertex(k);
        auto [x1, y1] = vertex(k + 1);
        (void)a0, (void)a1;
        // The unit vector along the edge places the points where the rounding starts. An edge is 2
        // * 13.4 * sin(180 / 7 degrees), about 11.6 long, so 7.2 of it stays straight after
        // cutting 2.2 from both ends.
        const double ex = x1 - x0, ey = y1 - y0, el = std::hypot(ex, ey);
        const double ux = ex / el, uy = ey / el;
        if (k == 0) cairo_move_to(cr, x0 + ux * corner, y0 + uy * corner);
        cairo_line_to(cr, x1 - ux * corner, y1 - uy * corner);
        auto [x2, y2] = vertex(k + 2);
        const double fx = x2 - x1, fy = y2 - y1, fl = std::hypot(fx, fy);
        // Both control points sit on the vertex, so the curve leaves and arrives along the two
        // edges and hugs the corner more closely than an arc would.
        cairo_curve_to(cr, x1, y1, x1, y1, x1 + fx / fl * corner, y1 + fy / fl * corner);
    }
    cairo_close_path(cr);
    // cairo_fill clears the path, and the outline is needed twice more, as the clip for the facets
    // and for the rim stroke, so a copy is kept.
    cairo_path_t* skirt = cairo_copy_path(cr);
    set(cr, hex(0x101012));
    cairo_fill(cr);
    // facet shading: triangles from the centre, clipped to the skirt
    cairo_save(cr);
    cairo_append_path(cr, skirt);
    cairo_clip(cr);
    for (int k = 0; k < n; ++k) {
        auto [x0, y0] = vertex(k);
        auto [x1, y1] = vertex(k + 1);
        // The direction the facet faces, halfway between its two vertices.
        const double mid = (phase_deg + 360.0 * (k + 0.5) / n) * PI / 180.0 - PI / 2;
        const double lit = std::cos(mid - light);  // -1..1
        // Facets turned to the light get 0.075 + 0.15 + 0.025 = 0.25, those edge-on 0.075 and
        // those turned away 0.05. The small linear term keeps the facets on the dark side distinct
        // from one another.
        const double v = 0.075 + 0.15 * std::max(0.0, lit) + 0.025 * lit;
        cairo_move_to(cr, c, c);
        // The triangle reaches 20% past the vertices, from 13.4 to about 16.1, and the clip trims
        // it back, so no unshaded rim shows at the outline.
        cairo_line_to(cr, x0 + (x0 - c) * 0.2, y0 + (y0 - c) * 0.2);
        cairo_line_to(cr, x1 + (x1 - c) * 0.2, y1 + (y1 - c) * 0.2);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, v, v, v * 1.03, 1.0);
        cairo_fill(cr);
        // a crisp highlight along the lit edges of each flute
        const double edge = (phase_deg + 360.0 * k / n) * PI / 180.0 - PI / 2;
        const double el = std::cos(edge - light);
        // Skips ridges more than about 78 degrees away from the light; the others get a highlight
        // that fades as they turn from it.
        if (el > 0.2) {
            // Starts at 72% of the radius, about 9.65, which the dark ring of radius 10 around the
            // cap covers later, so the inner end of the line is hidden.
            cairo_move_to(cr, c + (x0 - c) * 0.72, c + (y0 - c) * 0.72);
            cairo_line_to(cr, x0, y0);
            // hair picks the larger value: at scale 1 this is one pixel, 1.0 unit, while at scale
            // 2 a pixel is just 0.5 and the minimum of 0.55 wins.
            cairo_set_line_width(cr, hair(s, 0.55));
            cairo_set_source_rgba(cr, 1, 1, 1, 0.10 * el);
            cairo_stroke(cr);
        }
    }
    // Lifts the clip before the rim is stroked, because half the width of that stroke lies outside
    // the skirt and would be cut off.
    cairo_restore(cr);
    // rim highlight of the skirt
    cairo_append_path(cr, skirt);
    cairo_set_line_width(cr, hair(s, 0.5));
    // The gradient spans the fixed 29 x 29 square and not the rotated shape, so the rim stays
    // bright at the top left for any phase.
    linear(cr, 0, 0, 29, 29, {{0.0, {hex(0xffffff), 0.28}}, {0.5, {hex(0xffffff), 0.04}}, {1.0, {hex(0x000000), 0.3}}});
    cairo_stroke(cr);
    cairo_path_destroy(skirt);
    // cap: a shallow dish of satin black with a soft sheen
    const double rc = 9.3;
    // A dark ring 0.7 wider than the cap, which separates it from the facets.
    cairo_arc(cr, c, c, rc + 0.7, 0, 2 * PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_arc(cr, c, c, rc, 0, 2 * PI);
    linear(cr, c - rc, c - rc, c + rc, c + rc, {{0.0, {hex(0x3a3a3e), 1}}, {0.55, {hex(0x1d1d20), 1}}, {1.0, {hex(0x121214), 1}}});
    cairo_fill(cr);
    cairo_arc(cr, c, c, rc - 0.9, 0, 2 * PI);
    radial(cr, c - 3, c - 4, 0.5, c, c, rc, {{0.0, {hex(0x4a4a50), 0.55}}, {0.6, {hex(0x202024), 0.0}}, {1.0, {hex(0x000000), 0.0}}});
    cairo_fill(cr);
    // The radius is reduced by 0.25, half the minimum line width, so that at larger scales the
    // stroke ends exactly at the edge of the cap.
    cairo_arc(cr, c, c, rc - 0.25, 0, 2 * PI);
    cairo_set_line_width(cr, hair(s, 0.5));
    linear(cr, c - rc, c - rc, c + rc, c + rc, {{0.0, {hex(0xffffff), 0.35}}, {0.5, {hex(0xffffff), 0.05}}, {1.0, {hex(0xffffff), 0.0}}});
    cairo_stroke(cr);
}

/// Fader or selector slot: a dark slit with bevelled edges; `lit` fills it with a glowing strip.
void draw_slot(cairo_t* cr, double s, double h, bool lit) {
    const double cap = bramlet::art::CAP_H;
    // The slit is centred on x = 8, the middle of the 16-unit cap. It runs from cap / 2 - 1.8 to h
    // - cap / 2 + 1.8, that is 1.8 past the centre of the cap at both ends of its travel.
    const double w = 3.0, x = 8.0 - w / 2, y = cap / 2 - 1.8, len = h - cap + 3.6;
    if (!lit) {
        // bevel: light lower-right edge, dark upper-left
        rounded(cr, x - 0.6, y - 0.6, w + 1.2, len + 1.2, 1.8);
        linear(cr, 0, y, 0, y + len, {{0.0, {hex(0x000000), 0.6}}, {1.0, {hex(0x5a5a5e), 0.6}}});
        cairo_fill(cr);
        rounded(cr, x, y, w, len, 1.4);
        linear(cr, x, 0, x + w, 0, {{0.0, {hex(0x020202), 1}}, {0.5, {hex(0x0c0c0d), 1}}, {1.0, {hex(0x050505), 1}}});
        cairo_fill(cr);
        (void)s;
        return;
    }
    // Same x, y, width and length as the opening of the unlit slot, so the glowing strip coincides
    // with it; no bevel is drawn here.
    rounded(cr, x, y, w, len, 1.4);
    linear(cr, x, 0, x + w, 0, {{0.0, {hex(0x8c1d0c), 1}}, {0.5, {hex(0xff7040), 1}}, {1.0, {hex(0x8c1d0c), 1}}});
    cairo_fill(cr);
    // The bright core of the strip, 0.9 wide with a radius of half that, so its ends are round.
    rounded(cr, x + w / 2 - 0.45, y + 0.5, 0.9, len - 1.0, 0.45);
    cairo_set_source_rgba(cr, 1.0, 0.85, 0.7, 0.55);
    cairo_fill(cr);
}

/// Fader cap: a black moulded cap with a white index line; selectors have a light grey one.
void draw_cap(cairo_t* cr, double s, bool selector) {
    const double w = 16, h = bramlet::art::CAP_H;
    rounded(cr, 0.3, 0.3, w - 0.6, h - 0.6, 1.6);
    if (selector)
        linear(cr, 0, 0, 0, h, {{0.0, {hex(0xd9d6cf), 1}}, {0.45, {hex(0xb9b6ae), 1}}, {0.55, {hex(0xa7a49c), 1}}, {1.0, {hex(0x8a8780), 1}}});
    else
        linear(cr, 0, 0, 0, h, {{0.0, {hex(0x4a4a4f), 1}}, {0.45, {hex(0x26262a), 1}}, {0.55, {hex(0x1b1b1e), 1}}, {1.0, {hex(0x0d0d0f), 1}}});
    cairo_fill(cr);
    // top highlight and bottom edge
    cairo_set_line_width(cr, hair(s, 0.45));
    cairo_move_to(cr, 1.6, 0.9);
    cairo_line_to(cr, w - 1.6, 0.9);
    cairo_set_source_rgba(cr, 1, 1, 1, selector ? 0.6 : 0.28);
    cairo_stroke(cr);
    // The outline has to be built again because the fill above consumed the first one. Its stroke
    // still uses the line width set for the highlight.
    rounded(cr, 0.3, 0.3, w - 0.6, h - 0.6, 1.6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_stroke(cr);
    // index line
    const double lh = std::max(1.1, 1.0 / s);
    // The index line is centred on half the height, the point that fader_scale and selector_marks
    // line their marks up with. It is never thinner than one device pixel: at scale 0.75 that is
    // 1.33 units, above the 1.1 minimum.
    cairo_rectangle(cr, 2.2, h / 2 - lh / 2, w - 4.4, lh);
    if (selector)
        set(cr, hex(0x1a1a1c));
    else
        set(cr, hex(0xf2eee4));
    cairo_fill(cr);
}

/// Bat-lever toggle: chrome nut and lever; `pos` 0 down, 1 middle (towards the viewer), 2 up.
void draw_toggle(cairo_t* cr, double s, int pos) {
    // The pivot is the same in the three positions, so swapping frames moves the lever and leaves
    // the nut in place.
    const double cx = 8.5, cy = 17.5, nut = 7.0;
    // the nut's shadow and a dark washer ring on the panel
    cairo_arc(cr, cx + 0.6, cy + 1.0, nut + 0.6, 0, 2 * PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_new_path(cr);
    for (int k = 0; k < 6; ++k) {
        // Starting at 30 degrees puts corners at the top and bottom of the nut and flat sides at
        // the left and right.
        const double a = PI / 6 + k * PI / 3;
        const double x = cx + nut * std::cos(a), y = cy + nut * std::sin(a);
        if (k == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    linear(cr, cx - nut, cy - nut, cx + nut, cy + nut,
           {{0.0, {hex(0xf0f0f0), 1}}, {0.45, {hex(0x9a9aa0), 1}}, {1.0, {hex(0x45454a), 1}}});
    // Keeps the path, since the stroke below outlines the same hexagon.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, hair(s, 0.4));
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_stroke(cr);
    // facets of the nut: a lighter inner hexagon
    cairo_new_path(cr);
    // Inset by 1.4, so the corners lie at radius 5.6 instead of 7. The sheen uses the same
    // diagonal as the base, which leaves the outer band looking like a chamfer.
    for (int k = 0; k < 6; ++k) {
        const double a = PI / 6 + k * PI / 3;
        const double x = cx + (nut - 1.4) * std::cos(a), y = cy + (nut - 1.4) * std::sin(a);
        if (k == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    linear(cr, cx - nut, cy - nut, cx + nut, cy + nut,
           {{0.0, {hex(0xffffff), 0.35}}, {0.6, {hex(0xffffff), 0.0}}, {1.0, {hex(0x000000), 0.15}}});
    cairo_fill(cr);
    // threaded bushing
    cairo_arc(cr, cx, cy, 4.1, 0, 2 * PI);
    radial(cr, cx - 1.3, cy - 1.3, 0.3, cx, cy, 4.1,
           {{0.0, {hex(0xf6f6f6), 1}}, {0.65, {hex(0x88888e), 1}}, {1.0, {hex(0x303034), 1}}});
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 2.2, 0, 2 * PI);
    set(cr, hex(0x1a1a1c));
    cairo_fill(cr);
    // The ball of radius 3.3 hides the dark hole of radius 2.2 completely, so no shaft is needed
    // and the function can return here.
    if (pos == 1) {
        // lever pointing at the viewer: the ball end seen head-on
        cairo_arc(cr, cx + 0.6, cy + 0.9, 3.5, 0, 2 * PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 3.3, 0, 2 * PI);
        radial(cr, cx - 1.1, cy - 1.2, 0.2, cx, cy, 3.3,
               {{0.0, {hex(0xffffff), 1}}, {0.5, {hex(0xb9b9bf), 1}}, {1.0, {hex(0x55555a), 1}}});
        cairo_fill(cr);
        return;
    }
    // y grows downwards, so up is negative: the tip lies at 17.5 - 13.6 = 3.9 for position 2 and
    // at 31.1 for position 0.
    const double dir = pos == 2 ? -1.0 : 1.0;
    const double tip = cy + dir * 13.6;
    // lever shadow on the panel
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3.6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // The shadow is offset by 1.2 and 1.6 at the pivot and by 1.7 and 1.9 at the tip, so the lever
    // seems to rise away from the panel.
    cairo_move_to(cr, cx + 1.2, cy + 1.6);
    cairo_line_to(cr, cx + 1.7, tip + 1.9);
    cairo_stroke(cr);
    // tapered lever
    cairo_move_to(cr, cx - 2.0, cy);
    // The half width shrinks from 2.0 at the pivot to 1.25 at the tip. The ball of radius 2.8
    // drawn last covers the cut end.
    cairo_line_to(cr, cx - 1.25, tip);
    cairo_line_to(cr, cx + 1.25, tip);
    cairo_line_to(cr, cx + 2.0, cy);
    cairo_close_path(cr);
    linear(cr, cx - 2.0, 0, cx + 2.0, 0,
           {{0.0, {hex(0x5a5a60), 1}}, {0.35, {hex(0xfafafa), 1}}, {0.7, {hex(0xa0a0a6), 1}}, {1.0, {hex(0x44444a), 1}}});
    cairo_fill(cr);
    // ball end
    cairo_arc(cr, cx, tip, 2.8, 0, 2 * PI);
    radial(cr, cx - 0.9, tip - 0.9, 0.2, cx, tip, 2.8,
           {{0.0, {hex(0xffffff), 1}}, {0.55, {hex(0xb4b4ba), 1}}, {1.0, {hex(0x4a4a50), 1}}});
    cairo_fill(cr);
}

void draw_led(cairo_t* cr, double cx, double cy, double r, bool on) {
    if (on) {
        // The halo goes down first so that the lamp covers its middle. It fades to nothing at 2.4
        // times the radius: with r = 2.3 that is 5.5, which still fits a 13-unit button centred at
        // 6.5.
        cairo_arc(cr, cx, cy, r * 2.4, 0, 2 * PI);
        radial(cr, cx, cy, 0, cx, cy, r * 2.4, {{0.0, {LED_ON, 0.55}}, {1.0, {LED_ON, 0.0}}});
        cairo_fill(cr);
    }
    // The path is shared and the branches below choose only the source. Both put the bright spot
    // 0.3 r up and to the left of the centre.
    cairo_arc(cr, cx, cy, r, 0, 2 * PI);
    if (on)
        radial(cr, cx - r * 0.3, cy - r * 0.3, 0, cx, cy, r, {{0.0, {hex(0xfff0d8), 1}}, {0.45, {LED_ON, 1}}, {1.0, {hex(0xb8240e), 1}}});
    else
        radial(cr, cx - r * 0.3, cy - r * 0.3, 0, cx, cy, r, {{0.0, {hex(0x8a4a3e), 1}}, {0.5, {LED_OFF, 1}}, {1.0, {hex(0x1a0a08), 1}}});
    cairo_fill(cr);
}

/// Square push button with a lamp (13 x 13).
void draw_button(cairo_t* cr, double s, bool on) {
    soft_shadow(cr, 1.2, 1.6, 11, 11, 1.8, 1.0, 0.5);
    rounded(cr, 1, 1, 11, 11, 1.8);
    linear(cr, 0, 1, 0, 12, {{0.0, {hex(0x46464b), 1}}, {1.0, {hex(0x1c1c1f), 1}}});
    cairo_fill(cr);
    // Inset by a quarter unit from the face, so that most of the border stroke falls on the key
    // and not on its shadow.
    rounded(cr, 1.25, 1.25, 10.5, 10.5, 1.6);
    cairo_set_line_width(cr, hair(s, 0.45));
    linear(cr, 0, 1, 0, 12, {{0.0, {hex(0xffffff), 0.35}}, {1.0, {hex(0x000000), 0.4}}});
    cairo_stroke(cr);
    // Centre and radius do not depend on `on`, so exchanging the two frames changes the lamp and
    // nothing else.
    draw_led(cr, 6.5, 6.5, 2.3, on);
}

/// The legend of the control named `name`.
std::string legend_named(std::string_view name) {
    // The result of find_row is used as an index with no check, so the name must be one that
    // occurs in CONTROL_ROWS.
    return legend_of(CONTROL_ROWS[static_cast<size_t>(find_row(name))]);
}

/// The matrix button: a wide key with a lamp and its legend.
void draw_matrix_button(cairo_t* cr, double s, bool on) {
    soft_shadow(cr, 1.0, 1.6, 58, 20, 2.5, 1.0, 0.5);
    rounded(cr, 1, 1, 58, 20, 2.5);
    linear(cr, 0, 1, 0, 21, {{0.0, {hex(0x48484d), 1}}, {1.0, {hex(0x1d1d20), 1}}});
    cairo_fill(cr);
    rounded(cr, 1.25, 1.25, 57.5, 19.5, 2.3);
    cairo_set_line_width(cr, hair(s, 0.45));
    linear(cr, 0, 1, 0, 21, {{0.0, {hex(0xffffff), 0.32}}, {1.0, {hex(0x000000), 0.4}}});
    cairo_stroke(cr);
    draw_led(cr, 9.5, 11, 2.3, on);
    set(cr, INK);
    // The middle of the key is 30; the legend is centred at 35 to make room for the lamp on the
    // left. Its wording comes from the layout table, so it follows a change there.
    text(cr, legend_named("matrix"), 35, 13.6, 7.0, Align::Centre, 0.08);
}

/// Page tab (82 x 14): lamp at the left, legend; a selected tab is a raised light key.
void draw_tab(cairo_t* cr, double s, std::string_view legend, bool lamp, bool selected) {
    rounded(cr, 0.5, 0.5, 81, 13, 2.0);
    if (selected)
        linear(cr, 0, 0, 0, 14, {{0.0, {hex(0xdedad0), 1}}, {1.0, {hex(0xa9a59c), 1}}});
    else
        linear(cr, 0, 0, 0, 14, {{0.0, {hex(0x35353a), 1}}, {1.0, {hex(0x1a1a1d), 1}}});
    cairo_fill(cr);
    rounded(cr, 0.75, 0.75, 80.5, 12.5, 1.8);
    cairo_set_line_width(cr, hair(s, 0.45));
    linear(cr, 0, 0, 0, 14, {{0.0, {hex(0xffffff), selected ? 0.7 : 0.25}}, {1.0, {hex(0x000000), 0.5}}});
    cairo_stroke(cr);
    // lamp and selected are independent: an effect can be on while another page is shown, so the
    // four combinations are all drawn.
    draw_led(cr, 8.5, 7, 2.0, lamp);
    set(cr, selected ? hex(0x1b1b1e) : INK);
    text(cr, legend, 44, 9.7, 6.8, Align::Centre, 0.14);
}

// ---------------------------------------------------------------- the panel

struct Section {
    const char* title;
    // Left and right edges in panel units; the top and bottom are passed to section_frame, as they
    // are common to a row of sections.
    double x0, x1;
};
constexpr double UPPER_TOP = 70, UPPER_BOTTOM = 248;
constexpr double LOWER_TOP = 262, LOWER_BOTTOM = 424;
// Neighbouring frames leave 4 units between them, and both rows run from 14 to 830. Moving one
// edge means moving its neighbour too.
constexpr Section UPPER[] = {{"Oscillators", 14, 302},  {"Filter", 306, 432},  {"Envelope", 436, 550},
                             {"Vibrato", 554, 662},     {"Repeat", 666, 744},  {"Glide", 748, 830}};
constexpr Section LOWER[] = {{"Voices", 14, 334}, {"Input", 338, 390}, {"Effects", 394, 664}, {"Output", 668, 830}};

/// A printed frame around a section with its title set into the top line.
void section_frame(cairo_t* cr, double s, const Section& sec, double top, double bottom) {
    // Measures the title without drawing it. Size and tracking must match the call at the end of
    // this function, or the gap would not fit the text.
    const double tw = text(cr, upper(sec.title), 0, 0, 7.6, Align::Left, 0.16, false);
    const double mid = (sec.x0 + sec.x1) / 2;
    // Leaves 4 units of air on both sides of the title. For a title 40 wide in the section from 14
    // to 302, the middle is 158 and the gap runs from 134 to 182.
    const double gap0 = mid - tw / 2 - 4, gap1 = mid + tw / 2 + 4;
    const double r = 3.0;
    cairo_set_line_width(cr, hair(s, 0.7));
    set(cr, INK, 0.38);
    cairo_new_path(cr);
    // Goes clockwise from the right end of the gap round to its left end. The path is left open,
    // which keeps the line out of the title.
    cairo_move_to(cr, gap1, top);
    cairo_line_to(cr, sec.x1 - r, top);
    cairo_arc(cr, sec.x1 - r, top + r, r, -PI / 2, 0);
    cairo_line_to(cr, sec.x1, bottom - r);
    cairo_arc(cr, sec.x1 - r, bottom - r, r, 0, PI / 2);
    cairo_line_to(cr, sec.x0 + r, bottom);
    cairo_arc(cr, sec.x0 + r, bottom - r, r, PI / 2, PI);
    cairo_line_to(cr, sec.x0, top + r);
    cairo_arc(cr, sec.x0 + r, top + r, r, PI, 3 * PI / 2);
    cairo_line_to(cr, gap0, top);
    cairo_stroke(cr);
    set(cr, ACCENT);
    // The baseline sits 2.7 below the frame line, so the capitals straddle it.
    text(cr, upper(sec.title), mid, top + 2.7, 7.6, Align::Centre, 0.16);
}

/// Scale marks beside a fader: 11 ticks, longer at 0, 5 and 10.
void fader_scale(cairo_t* cr, double s, const Rect& r, bool numbers) {
    const double c = bramlet::art::CAP_H;
    cairo_set_line_width(cr, hair(s, 0.6));
    set(cr, INK_DIM);
    for (int i = 0; i <= 10; ++i) {
        // The centre of the cap travels r.h - c, not the full height. Mark 10 therefore lands at
        // r.y + c / 2 and mark 0 at r.y + r.h - c / 2, where the index line of the cap stops.
        const double y = r.y + c / 2 + (1.0 - i / 10.0) * (r.h - c);
        const double len = (i % 5 == 0) ? 4.2 : 2.6;
        // Ticks begin 1.5 inside the rectangle and run outwards on both sides, so the long ones
        // differ only at their outer ends.
        cairo_move_to(cr, r.x + 1.5 - len, y);
        cairo_line_to(cr, r.x + 1.5, y);
        cairo_move_to(cr, r.x + r.w - 1.5, y);
        cairo_line_to(cr, r.x + r.w - 1.5 + len, y);
    }
    cairo_stroke(cr);
    if (numbers) {
        set(cr, INK_DIM);
        for (int i : {0, 5, 10}) {
            const double y = r.y + c / 2 + (1.0 - i / 10.0) * (r.h - c);
            // Moves the baseline 2 units below the tick so that the figures look centred on it.
            text(cr, std::to_string(i), r.x - 4.4, y + 2.0, 5.6, Align::Right);
        }
    }
}

/// Tick ring around a knob over its 290 degree sweep; bipolar knobs mark their centre.
void knob_scale(cairo_t* cr, double s, const Rect& r, bool bipolar) {
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // The ring begins at 16, clear of the knob skirt, whose corners reach 13.4.
    const double r0 = 16.0, r1 = 18.2;
    cairo_set_line_width(cr, hair(s, 0.6));
    set(cr, INK_DIM);
    // wave_marks leaves round caps set on the shared context, and they would lengthen these ticks,
    // so the cap style is set again here.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i <= 10; ++i) {
        // The angle is measured clockwise from the top, hence sin for x and -cos for y. Step 0
        // gives -145 degrees, step 5 gives 0, straight up, and step 10 gives +145.
        const double a = (-145.0 + 29.0 * i) * PI / 180.0;
        const double ro = (i == 0 || i == 10 || (bipolar && i == 5)) ? r1 + 1.0 : r1;
        cairo_move_to(cr, cx + std::sin(a) * r0, cy - std::cos(a) * r0);
        cairo_line_to(cr, cx + std::sin(a) * ro, cy - std::cos(a) * ro);
    }
    cairo_stroke(cr);
}

/// Position marks and labels of a selector; labels on the `left` or right side.
void selector_marks(cairo_t* cr, double s, const Rect& r, std::span<const std::string_view> labels, bool left,
                    int every = 1, double size = 6.0) {
    const double c = bramlet::art::CAP_H;
    const int n = static_cast<int>(labels.size());
    cairo_set_line_width(cr, hair(s, 0.6));
    for (int i = 0; i < n; ++i) {
        // The first label is at the bottom and the last at the top. Dividing by n - 1 means a
        // selector needs at least two labels.
        const double y = r.y + c / 2 + (1.0 - static_cast<double>(i) / (n - 1)) * (r.h - c);
        set(cr, INK_DIM);
        // The last position is labelled even if it is not a multiple of `every`: twelve labels
        // with every = 5 give text at 0, 5, 10 and 11, and short ticks elsewhere.
        const bool major = (i % every == 0) || i == n - 1;
        const double len = major ? 3.6 : 2.0;
        cairo_move_to(cr, r.x + 1.5 - len, y);
        cairo_line_to(cr, r.x + 1.5, y);
        cairo_move_to(cr, r.x + r.w - 1.5, y);
        cairo_line_to(cr, r.x + r.w - 1.5 + len, y);
        // Strokes one position at a time because the colour switches between ticks and text.
        cairo_stroke(cr);
        if (!major) continue;
        set(cr, INK);
        if (left)
            text(cr, upper(labels[static_cast<size_t>(i)]), r.x - 3.6, y + 2.0, size, Align::Right, 0.04);
        else
            text(cr, upper(labels[static_cast<size_t>(i)]), r.x + r.w + 3.6, y + 2.0, size, Align::Left, 0.04);
    }
}

/// The wave selector's marks: waveform pictures for the plain waves, legends for the others.
void wave_marks(cairo_t* cr, double s, const Rect& r, std::span<const std::string_view> labels) {
    const double c = bramlet::art::CAP_H;
    const int n = static_cast<int>(labels.size());
    for (int i = 0; i < n; ++i) {
        // Uses the same spacing as selector_marks, with index 0 at the bottom, and also needs two
        // labels or more.
        const double y = r.y + c / 2 + (1.0 - static_cast<double>(i) / (n - 1)) * (r.h - c);
        cairo_set_line_width(cr, hair(s, 0.6));
        set(cr, INK_DIM);
        cairo_move_to(cr, r.x - 2.1, y);
        cairo_line_to(cr, r.x + 1.5, y);
        cairo_move_to(cr, r.x + r.w - 1.5, y);
        cairo_line_to(cr, r.x + r.w + 2.1, y);
        cairo_stroke(cr);
        // The pictures fill a box 11 wide and 2 * a = 5.2 high, centred on the mark.
        const double x0 = r.x + r.w + 4.0, w = 11.0, a = 2.6;
        set(cr, INK);
        cairo_set_line_width(cr, hair(s, 0.8));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The picture is chosen by position and the label is not consulted, so the first three
        // values of the parameter have to stay triangle, square and sawtooth.
        if (i == 0) {  // triangle
            cairo_move_to(cr, x0, y + a);
            cairo_line_to(cr, x0 + w / 4, y - a);
            cairo_line_to(cr, x0 + 3 * w / 4, y + a);
            cairo_line_to(cr, x0 + w, y - a);
            cairo_stroke(cr);
        } else if (i == 1) {  // square
            cairo_move_to(cr, x0, y + a);
            cairo_line_to(cr, x0, y - a);
            cairo_line_to(cr, x0 + w / 2, y - a);
            cairo_line_to(cr, x0 + w / 2, y + a);
            cairo_line_to(cr, x0 + w, y + a);
            cairo_line_to(cr, x0 + w, y - a);
            cairo_stroke(cr);
        } else if (i == 2) {  // sawtooth
            cairo_move_to(cr, x0, y + a);
            cairo_line_to(cr, x0 + w / 2, y - a);
            cairo_line_to(cr, x0 + w / 2, y + a);
            cairo_line_to(cr, x0 + w, y - a);
            cairo_line_to(cr, x0 + w, y + a);
            cairo_stroke(cr);
        } else {
            // the chorus waves: "Ch" and their numeral
            const std::string_view l = labels[static_cast<size_t>(i)];
            // Takes the part after the last space: "Chorus II" is printed as "CH II". A label
            // without a space is printed whole after the "CH".
            const auto sp = l.rfind(' ');
            text(cr, "CH " + std::string(sp == std::string_view::npos ? l : l.substr(sp + 1)), x0, y + 2.1, 6.0,
                 Align::Left, 0.04);
        }
    }
}

/// Small state legends beside a toggle: top (lever up) and bottom (lever down), optional middle.
void toggle_legends(cairo_t* cr, const Rect& r, std::string_view up, std::string_view down, std::string_view mid = {},
                    bool left = false) {
    set(cr, INK_DIM);
    const double x = left ? r.x - 1.0 : r.x + r.w + 1.0;
    const Align a = left ? Align::Right : Align::Left;
    text(cr, upper(up), x, r.y + 6.0, 5.8, a, 0.04);
    text(cr, upper(down), x, r.y + r.h - 2.0, 5.8, a, 0.04);
    // An empty mid, the default, leaves out the middle legend for two-position switches.
    if (!mid.empty()) text(cr, upper(mid), x, r.y + r.h / 2 + 2.1, 5.8, a, 0.04);
}

/// A recessed bezel (meters, the preset window, the scope).
void bezel(cairo_t* cr, double s, double x, double y, double w, double h, double r) {
    // A rim 1.5 wide on all sides, dark at the top and light at the bottom, which reads as an edge
    // sunk into the panel. The dark well drawn next covers all but that rim.
    rounded(cr, x - 1.5, y - 1.5, w + 3, h + 3, r + 1.5);
    linear(cr, 0, y - 1.5, 0, y + h + 1.5, {{0.0, {hex(0x000000), 0.75}}, {1.0, {hex(0x6a6a70), 0.55}}});
    cairo_fill(cr);
    rounded(cr, x, y, w, h, r);
    set(cr, hex(0x0b0b0c));
    cairo_fill(cr);
    (void)s;
}

/// Everything printed for one control: its name and its scale or position marks.
void control_print(cairo_t* cr, double s, const ControlRow& row) {
    const Rect& r = row.rect;
    const double cx = r.x + r.w / 2;
    const std::string name = legend_of(row);
    // Null for rows with a negative param. The knob and toggle cases test for that; the selector
    // case reads it directly, so a selector row must have a parameter.
    const auto* spec = row.param >= 0 ? &bramlet::PARAMS[static_cast<size_t>(row.param)] : nullptr;
    switch (row.kind.tag) {
        case ControlTag::Fader: {
            label(cr, name, cx, r.y - 6.0);
            // The figures are tied to row names, so renaming one of these rows in the layout drops
            // its figures without any error.
            const bool numbers = row.name == "balance" || row.name == "high_pass" || row.name == "attack" ||
                                 row.name == "vibrato_speed" || row.name == "repeat_speed" || row.name == "glide_time";
            fader_scale(cr, s, r, numbers);
            break;
        }
        case ControlTag::Selector: {
            label(cr, name, cx, r.y - 9.6);
            const auto labels = spec->label_list();
            if (row.name == "scale") selector_marks(cr, s, r, labels, true);
            else if (row.name == "select") selector_marks(cr, s, r, labels, true, 1, 5.6);
            else if (row.name == "wave") wave_marks(cr, s, r, labels);
            else if (row.name == "width") selector_marks(cr, s, r, labels, false, 5);
            else selector_marks(cr, s, r, labels, false);
            break;
        }
        case ControlTag::Knob:
            label(cr, name, cx, r.y - 6.2);
            // Only a bipolar taper gets the longer tick at the top, where the centre value lies; a
            // knob without a parameter is drawn as unipolar.
            knob_scale(cr, s, r, spec && spec->taper.tag == tapestrel::TaperTag::Bipolar);
            break;
        case ControlTag::Toggle: {
            label(cr, name, cx, r.y - 3.4);
            if (spec && spec->kind.tag == tapestrel::KindTag::Stepped) {
                // Index 0 is the lowest step and belongs to the lever pointing down, so the list
                // is handed over as last, first, middle. It must hold three entries.
                const auto l = spec->label_list();
                toggle_legends(cr, r, l[2], l[0], l[1]);
            } else if (spec && !spec->kind.labels.empty()) {
                toggle_legends(cr, r, spec->kind.labels[1], spec->kind.labels[0]);
            }
            break;
        }
        case ControlTag::Button:
            // the lamp button's legend goes above it; the matrix key carries its own
            if (row.skin == SkinId::Button) label(cr, name, cx, r.y - 4.0);
            break;
        case ControlTag::Action: {
            // printed key outline and legend; the widget draws its hover plate over it
            rounded(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 2.5);
            cairo_set_line_width(cr, hair(s, 0.7));
            set(cr, INK, 0.55);
            cairo_stroke(cr);
            set(cr, INK);
            // Printed as spelled in the table, unlike the legends that go through label, which are
            // put in capitals.
            text(cr, name, cx, r.y + r.h / 2 + 2.5, 6.8, Align::Centre, 0.08);
            break;
        }
        // Other kinds print nothing here. draw_panel adds the legends of the meters itself, and
        // tabs carry theirs in their sprites.
        default: break;
    }
}

void wood(cairo_t* cr, double s, double x, double w, double h, uint64_t seed) {
    cairo_rectangle(cr, x, 0, w, h);
    linear(cr, x, 0, x + w, 0, {{0.0, {hex(0x3b2113), 1}}, {0.3, {hex(0x5a3420), 1}}, {0.7, {hex(0x4a2a18), 1}}, {1.0, {hex(0x2a170c), 1}}});
    cairo_fill(cr);
    // Seeded anew for each cheek, so a plank comes out the same on every page and its pattern
    // depends only on the seed it is given.
    Lcg rng{seed};
    // A grain line can start at the very edge and sway by up to 1.2 units, so it is clipped to the
    // plank.
    cairo_save(cr);
    cairo_rectangle(cr, x, 0, w, h);
    cairo_clip(cr);
    // A line takes seven numbers from the generator in a fixed order. Adding, removing or moving a
    // draw changes that line and all lines after it.
    for (int i = 0; i < 26; ++i) {
        const double gx = x + rng.uniform() * w;
        const double amp = 0.3 + rng.uniform() * 0.9, freq = 0.01 + rng.uniform() * 0.03, ph = rng.uniform() * 6.3;
        cairo_move_to(cr, gx, 0);
        // Steps of 4 units are short against the waves, whose length is at least 2 * pi / 0.04,
        // about 157 units, so the segments look like a curve.
        for (double y = 0; y <= h; y += 4) cairo_line_to(cr, gx + amp * std::sin(y * freq + ph), y);
        cairo_set_line_width(cr, hair(s, 0.35 + rng.uniform() * 0.5));
        const bool dark = rng.uniform() < 0.6;
        cairo_set_source_rgba(cr, dark ? 0.08 : 0.55, dark ? 0.04 : 0.33, dark ? 0.02 : 0.2, 0.25 + rng.uniform() * 0.3);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // edges
    cairo_rectangle(cr, x, 0, w, h);
    // Darkens the outer 15% on both sides, after the grain, so that the lines fade into the edges
    // too.
    linear(cr, x, 0, x + w, 0, {{0.0, {hex(0x000000), 0.45}}, {0.15, {hex(0x000000), 0.0}}, {0.85, {hex(0x000000), 0.0}}, {1.0, {hex(0x000000), 0.55}}});
    cairo_fill(cr);
}

/// Fine grain over the panel, per device pixel.
void grain(cairo_surface_t* surf, int x0, int x1, uint64_t seed) {
    // Pending drawing must reach the pixel buffer before it is read, and cairo_surface_mark_dirty
    // at the end tells cairo that the buffer was changed behind its back.
    cairo_surface_flush(surf);
    unsigned char* d = cairo_image_surface_get_data(surf);
    const int w = cairo_image_surface_get_width(surf), h = cairo_image_surface_get_height(surf);
    // Rows may be padded, so the next row is found with the stride and not with w * 4.
    const int stride = cairo_image_surface_get_stride(surf);
    Lcg rng{seed};
    for (int y = 0; y < h; ++y) {
        // x0 and x1 are device pixels, not panel units, and are limited to the surface.
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
            unsigned char* p = d + y * stride + x * 4;
            // The remainder is 0 to 6, so the noise is -3 to +3 levels.
            const int n = static_cast<int>(rng.next() % 7) - 3;
            // Adds the same amount to the three colour bytes, which changes brightness but not
            // hue, and on little-endian machines leaves the fourth byte, alpha, alone. The pixels
            // are premultiplied, so this suits opaque areas like the freshly filled panel.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(p[c] + n, 0, 255));
        }
    }
    cairo_surface_mark_dirty(surf);
}

void draw_panel(cairo_surface_t* surf, cairo_t* cr, double s, int page) {
    // Panel size and cheek width in logical units; the context is already scaled, so s is needed
    // only for hairlines and for the pixel range of the grain.
    const double W = 842, H = 448, cheek = 10;
    // base
    cairo_rectangle(cr, 0, 0, W, H);
    linear(cr, 0, 0, 0, H, {{0.0, {hex(0x232326), 1}}, {1.0, {hex(0x1a1a1c), 1}}});
    cairo_fill(cr);
    cairo_rectangle(cr, cheek, 0, W - 2 * cheek, 62);
    linear(cr, 0, 0, 0, 62, {{0.0, {PANEL_TOP, 1}}, {1.0, {hex(0x19191b), 1}}});
    cairo_fill(cr);
    cairo_surface_flush(surf);
    // Runs before any printing, so the text and lines stay free of noise. The range is rounded
    // outwards: at scale 1.25 the cheek ends at 12.5 and the grain starts at pixel 12, under the
    // wood that is drawn later.
    grain(surf, static_cast<int>(std::floor(cheek * s)), static_cast<int>(std::ceil((W - cheek) * s)), 0x5eed);
    // the seam between the top bar and the main panel
    cairo_set_line_width(cr, hair(s, 0.7));
    cairo_move_to(cr, cheek, 62.5);
    cairo_line_to(cr, W - cheek, 62.5);
    set(cr, hex(0x000000), 0.8);
    cairo_stroke(cr);
    // A faint light line just below the dark one makes the seam look like a groove.
    cairo_move_to(cr, cheek, 63.4);
    cairo_line_to(cr, W - cheek, 63.4);
    set(cr, hex(0xffffff), 0.07);
    cairo_stroke(cr);
    // a thin accent stripe along the bottom, and the maker's line
    cairo_rectangle(cr, cheek, 429, W - 2 * cheek, 1.2);
    set(cr, ACCENT, 0.85);
    cairo_fill(cr);
    set(cr, INK_DIM);
    text(cr, "OSTREL LABS", W - cheek - 8, 441.5, 6.4, Align::Right, 0.32);
    set(cr, INK, 0.5);
    text(cr, "20-VOICE POLYPHONIC SYNTHESIZER", W / 2, 441.5, 6.0, Align::Centre, 0.3);

    // The cheeks come after the base and the grain, because they cover both. Different seeds keep
    // them from looking like copies.
    wood(cr, s, 0, cheek, H, 0x1234);
    wood(cr, s, W - cheek, cheek, H, 0x4321);

    // product name and line
    set(cr, INK);
    // The returned width is used to centre the line below under the product name, so that line
    // follows a change of font.
    const double nw = text(cr, "Poly-Bramlet", 22, 33, 21, Align::Left, 0.0);
    set(cr, ACCENT);
    text(cr, "POLYPHONIC SYNTHESIZER", 22 + nw / 2, 47.5, 6.0, Align::Centre, 0.36);
    // preset window and scope screen
    bezel(cr, s, 172, 11, 140, 18, 3);
    bezel(cr, s, 345, 7, 420, 50, 3);
    {
        // the scope's screen: a backlit pale display with a faint graticule
        const double x = 345, y = 7, w = 420, h = 50;
        // One unit smaller on all sides than the bezel's well, which leaves a dark border around
        // the screen.
        rounded(cr, x + 1, y + 1, w - 2, h - 2, 2.2);
        linear(cr, 0, y, 0, y + h, {{0.0, {hex(0xd6d1c2), 1}}, {1.0, {hex(0xc4bfae), 1}}});
        cairo_fill(cr);
        cairo_set_line_width(cr, hair(s, 0.5));
        set(cr, hex(0x6d6858), 0.22);
        // Twelve columns of 35 units; the loop after it makes four rows of 12.5. The outer edges
        // get no line.
        for (int i = 1; i < 12; ++i) {
            cairo_move_to(cr, x + w * i / 12.0, y + 2);
            cairo_line_to(cr, x + w * i / 12.0, y + h - 2);
        }
        for (int i = 1; i < 4; ++i) {
            cairo_move_to(cr, x + 2, y + h * i / 4.0);
            cairo_line_to(cr, x + w - 2, y + h * i / 4.0);
        }
        // All the lines go out in a single stroke, so the crossings are not painted twice and do
        // not show as darker dots.
        cairo_stroke(cr);
        // inner shadow along the top edge
        rounded(cr, x + 1, y + 1, w - 2, h - 2, 2.2);
        // Past its last stop the gradient stays fully transparent, so the fill covers the whole
        // screen but darkens the top 8 units only.
        linear(cr, 0, y, 0, y + 8, {{0.0, {hex(0x000000), 0.35}}, {1.0, {hex(0x000000), 0.0}}});
        cairo_fill(cr);
    }
    set(cr, INK_DIM);
    text(cr, "OUTPUT", 797, 30, 6.0, Align::Centre, 0.2);
    text(cr, "SCOPE", 797, 38.5, 6.0, Align::Centre, 0.2);

    for (const auto& sec : UPPER) section_frame(cr, s, sec, UPPER_TOP, UPPER_BOTTOM);
    for (const auto& sec : LOWER) section_frame(cr, s, sec, LOWER_TOP, LOWER_BOTTOM);

    // meters' bezels
    for (const auto& row : CONTROL_ROWS) {
        if (row.kind.tag != ControlTag::Meter) continue;
        bezel(cr, s, row.rect.x, row.rect.y, row.rect.w, row.rect.h, 1.5);
    }
    label(cr, legend_named("level"), 818, 417, 6.0);
    label(cr, legend_named("fx_in"), 366, 418.5, 6.0);

    // tab well and page area of the effects
    rounded(cr, 398, 269, 258, 18, 3);
    set(cr, hex(0x000000), 0.35);
    cairo_fill(cr);

    // the page's region
    {
        const auto& reg = bramlet::faceplate::FX_REGION;
        rounded(cr, reg.x + 1, reg.y + 2, reg.w - 2, reg.h - 5, 3);
        set(cr, hex(0x000000), 0.16);
        cairo_fill(cr);
        // Indexed by page, which render takes from the image id, so the order here must match the
        // order of the page images.
        const char* titles[] = {"Chorus", "Tape Delay", "Reverb"};
        set(cr, INK_DIM);
        // the page's name in a free corner of its controls
        const double tx = page == 1 ? reg.x + 128 : reg.x + 52;
        text(cr, upper(titles[page]), tx, reg.y + reg.h - 14, 6.0, Align::Centre, 0.3);
    }

    for (const auto& row : CONTROL_ROWS) {
        // A negative page marks controls that appear on every page; the others are printed just on
        // the page they belong to.
        if (row.page >= 0 && row.page != page) continue;
        control_print(cr, s, row);
    }
}

// ---------------------------------------------------------------- output

struct Image {
    std::vector<unsigned char> png;
    int w = 0, h = 0;
};

// cairo calls this repeatedly with pieces of the PNG. closure is the vector that render passes
// along, and the pieces are added to its end in order.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<unsigned char>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

Image render(uint32_t id, double scale) {
    const auto size = bramlet::art::size_of(id);
    // Rounds to whole pixels and keeps at least one. An image of 82 x 14 at scale 1.25 measures
    // 102.5 x 17.5 and becomes 103 x 18.
    const int w = std::max(1, static_cast<int>(std::round(size.w * scale)));
    const int h = std::max(1, static_cast<int>(std::round(size.h * scale)));
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surf);
    // From here on the drawing functions work in logical units at any scale.
    cairo_scale(cr, scale, scale);
    cairo_font_options_t* fo = cairo_font_options_create();
    // Grey antialiasing avoids the coloured fringes of subpixel rendering, which would be baked
    // into images that are scaled or laid over others later.
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    // Keeps font metrics unrounded, so text keeps its proportions across the scales.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);

    using namespace bramlet::art;
    if (id <= PAGE_REVERB) draw_panel(surf, cr, scale, static_cast<int>(id));
    else if (id == KNOB_POINTER) draw_knob_pointer(cr, scale);
    else if (id >= KNOB_BODY_FIRST && id <= KNOB_BODY_LAST)
        draw_knob_body(cr, scale, (360.0 / 7.0) * (id - KNOB_BODY_FIRST) / KNOB_FACETS);
    else if (id == FADER_SLOT) draw_slot(cr, scale, FADER_H, false);
    else if (id == FADER_LIT) draw_slot(cr, scale, FADER_H, true);
    else if (id == FADER_CAP) draw_cap(cr, scale, false);
    else if (id == SELECTOR_CAP) draw_cap(cr, scale, true);
    else if (id == SELECTOR_125_SLOT) draw_slot(cr, scale, SELECTOR_125_H, false);
    else if (id == TOGGLE_DOWN) draw_toggle(cr, scale, 0);
    else if (id == TOGGLE_MIDDLE) draw_toggle(cr, scale, 1);
    else if (id == TOGGLE_UP) draw_toggle(cr, scale, 2);
    else if (id == BUTTON_OFF || id == BUTTON_ON) draw_button(cr, scale, id == BUTTON_ON);
    else if (id == MATRIX_OFF || id == MATRIX_ON) draw_matrix_button(cr, scale, id == MATRIX_ON);
    else {
        // four frames per tab, the tabs in page order
        const uint32_t k = id - TAB_FIRST;
        // Stays empty if no tab row has the number k / 4, and the tab is then drawn without text.
        std::string legend;
        for (const auto& row : CONTROL_ROWS)
            if (row.kind.tag == ControlTag::Tab && row.kind.number == k / 4) legend = legend_of(row);
        // Bit 0 of the frame is the lamp and bit 1 the selection. For k = 6 the tab is number 1
        // and the frame 2: selected, with the lamp off.
        draw_tab(cr, scale, legend, (k % 4) & 1, (k % 4) >= 2);
    }
    cairo_destroy(cr);
    Image img;
    img.w = w;
    img.h = h;
    cairo_surface_write_to_png_stream(surf, append, &img.png);
    cairo_surface_destroy(surf);
    return img;
}

bool load_font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Must be complete before the calls below, which keep pointers into the buffer.
    g_font.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (FT_Init_FreeType(&g_font.lib) != 0) return false;
    if (FT_New_Memory_Face(g_font.lib, g_font.bytes.data(), static_cast<FT_Long>(g_font.bytes.size()), 0,
                           &g_font.face) != 0)
        return false;
    // Replaces the default of 1000, so that text scales correctly for fonts with another em size.
    g_font.upem = g_font.face->units_per_EM;
    g_font.cairo_face = cairo_ft_font_face_create_for_ft_face(g_font.face, FT_LOAD_TARGET_LIGHT);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(g_font.bytes.data()),
                                     static_cast<unsigned>(g_font.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    g_font.hb = hb_font_create(face);
    // One HarfBuzz unit equals one font unit, which is what the factor size / upem in text relies
    // on.
    hb_font_set_scale(g_font.hb, static_cast<int>(g_font.upem), static_cast<int>(g_font.upem));
    // The font keeps a reference to the face and the face one to the blob, so releasing the local
    // references is correct here.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return true;
}

}  // namespace

// Returns 2 for a bad command line and 1 if the font cannot be loaded or the blob cannot be
// written.
int main(int argc, char** argv) {
    std::string font, blob_path, header_path, png_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Fetches the argument after the current option and moves i onto it, so the loop does not
        // take the value for an option. Ends the program if there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "bramlet-artwork: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--font") font = value();
        else if (a == "--blob") blob_path = value();
        else if (a == "--header") header_path = value();
        else if (a == "--png-dir") png_dir = value();
        else {
            std::cerr << "bramlet-artwork: unknown argument " << a << "\n";
            return 2;
        }
    }
    // The PNG directory is the one optional setting; without it no separate image files are
    // written.
    if (font.empty() || blob_path.empty() || header_path.empty()) {
        std::cerr << "usage: bramlet-artwork --font FILE.ttf --blob OUT.bin --header OUT.h [--png-dir DIR]\n";
        return 2;
    }
    if (!load_font(font)) {
        std::cerr << "bramlet-artwork: cannot load font " << font << "\n";
        return 1;
    }
    std::vector<unsigned char> blob;
    std::vector<size_t> offsets;
    // Ids are the outer loop and scales the inner one, so the entry for an image is id *
    // SCALES.size() + k. Readers of the offsets depend on this order.
    for (uint32_t id = 0; id < bramlet::art::COUNT; ++id) {
        for (size_t k = 0; k < bramlet::art::SCALES.size(); ++k) {
            const Image img = render(id, bramlet::art::SCALES[k]);
            // Taken before the image is added. The padding keeps it a multiple of 8: if the first
            // PNG has 1001 bytes, the second starts at 1008.
            offsets.push_back(blob.size());
            blob.insert(blob.end(), img.png.begin(), img.png.end());
            while (blob.size() % 8) blob.push_back(0);  // keep each image 8-aligned
            // These copies hold the PNG without the padding bytes.
            if (!png_dir.empty()) {
                std::ostringstream name;
                name << png_dir << "/art_" << id << "_x" << bramlet::art::SCALES[k] << ".png";
                std::ofstream(name.str(), std::ios::binary)
                    .write(reinterpret_cast<const char*>(img.png.data()), static_cast<std::streamsize>(img.png.size()));
            }
        }
    }
    // The closing entry lets the last image be measured like the others, as the next offset minus
    // its own. That length includes up to 7 padding bytes.
    offsets.push_back(blob.size());
    {
        std::ofstream out(blob_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
        if (!out) {
            std::cerr << "bramlet-artwork: cannot write " << blob_path << "\n";
            return 1;
        }
    }
    std::ostringstream h;
    h << "// Generated by bramlet-artwork: offsets of the faceplate PNGs in the artwork blob.\n#pragma once\n"
      << "#include <cstdint>\nnamespace bramlet::art {\ninline constexpr uint32_t BLOB_SIZE = " << blob.size()
      << ";\n// image id x scale index -> byte offset; the last entry is the blob size\n"
      << "inline constexpr uint32_t OFFSETS[] = {\n";
    // Twelve offsets to a line, with no comma after the last one.
    for (size_t i = 0; i < offsets.size(); ++i) h << offsets[i] << (i + 1 < offsets.size() ? "," : "") << ((i % 12 == 11) ? "\n" : " ");
    h << "};\n}  // namespace bramlet::art\n";
    std::ofstream(header_path) << h.str();
    return 0;
}
