/*
 * Paints the controls of a panel, either as vector shapes or from the frames of a skin. A factory
 * chooses the widget from the control's kind and whether it has a skin; after that each draw
 * derives its picture from the rectangle, the transform and the widget state passed in. Geometry
 * helpers turn a value of 0..1 into a cap position, an angle or a frame index, and the vector and
 * sprite versions share them. Sprite frames go through one routine that aligns them to device
 * pixels.
 */
#include "ui/widget.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <numbers>

#include "ui/shapes.h"

namespace tapestrel {

namespace {
constexpr ColorF rgba(int r, int g, int b, int a = 255) noexcept { return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)}.to_float(); }
// NaN is handled apart because std::clamp would return it unchanged.
float clamp01(float v) noexcept { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }
bool hot(const WidgetState& s) noexcept { return s.hovered || s.active; }

void fill_round(Surface& dst, const Rect& r, float radius, ColorF c, const Transform& t) {
    if (auto p = rounded_rect(r, radius)) fill_path(dst, *p, Paint::solid(c), t);
}
// Degrees run clockwise from the top, as y grows downwards: 0 is straight above the centre and 90
// is to its right.
Point on_circle(float cx, float cy, float radius, float deg) noexcept {
    const double a = static_cast<double>(deg) * std::numbers::pi / 180.0;
    return {cx + static_cast<float>(std::sin(a)) * radius, cy - static_cast<float>(std::cos(a)) * radius};
}
}  // namespace

// ---- geometry ----

Rect FaderGeometry::cap_rect(float value) const noexcept {
    // Value 1 puts the cap at the top and 0 at the bottom. With height 100 and cap 20 the travel
    // is 80, so 0.25 lies 60 below the top.
    return {rect.x, rect.y + (1.f - clamp01(value)) * std::max(rect.h - cap, 1.f), rect.w, cap};
}

// The inverse of cap_rect() for a pointer at the cap's centre: in the same example, 70 below the
// top gives 1 - 60 / 80 = 0.25. The minimum travel of 1 prevents a division by zero when the cap
// fills the control.
float FaderGeometry::value_at(float pointer_y) const noexcept {
    return clamp01(1.f - (pointer_y - (rect.y + cap / 2.f)) / std::max(rect.h - cap, 1.f));
}

Transform knob_rotation(float cx, float cy, float value, float sweep_deg) noexcept {
    // The middle value is the unrotated position; with a sweep of 270, value 1 turns by +135
    // degrees.
    return Transform::rotate((clamp01(value) - 0.5f) * sweep_deg, cx, cy);
}

// Spreads the value over the frames and rounds to the nearest: 5 frames at 0.4 give 1.6, so frame
// 2. A count of 0 yields 0.
size_t filmstrip_frame(size_t count, float value) noexcept {
    const size_t last = count == 0 ? 0 : count - 1;
    const auto f = static_cast<size_t>(std::lround(static_cast<double>(clamp01(value)) * static_cast<double>(last)));
    return std::min(last, f);
}

// Draws a frame at its own pixel size, with (x, y) as its logical top left and the rotation about
// its centre. A transform with even scale and no skew gets whole-pixel placement; any other takes
// the resampling route at the end.
void draw_frame(Surface& dst, const Surface& frame, float x, float y, const Transform& t, float rotate_deg) {
    const float s = t.uniform_scale();
    // Also rejects NaN, and protects the divisions by s further down.
    if (!(s > 0.f)) return;
    if (t.kx == 0.f && t.ky == 0.f && t.sx == t.sy) {
        // Uniform scale: place the frame at a whole device pixel, rotate in device space.
        const Point o = t.map({x, y});
        // Halves round up, never away from zero, so that the pixel a frame lands on does not
        // depend on where the surface being drawn into begins.
        const float ox = std::floor(o.x + 0.5f), oy = std::floor(o.y + 0.5f);
        if (rotate_deg == 0.f) {
            draw_surface(dst, frame, Transform::translate(ox, oy), 1.f, BlendMode::SourceOver, Filter::Bilinear);
            return;
        }
        // Rotate in a scratch surface of its own coordinates, then place it at the whole pixel:
        // resampling depends on where the destination's pixels lie, so rotating straight into
        // `dst` would give a knob slightly different pixels in a partial repaint than in a full one.
        thread_local std::optional<Surface> scratch;
        const int32_t side = std::max(frame.width(), frame.height());
        // A square's corners swing out by (sqrt 2 - 1) / 2, about 0.207 of its side, when it turns
        // by 45 degrees. A side of 100 needs about 20.7 and gets 21 + 1 = 22.
        const int32_t margin = static_cast<int32_t>(std::ceil(0.21 * side)) + 1;  // the corners' sweep
        const int32_t w = frame.width() + 2 * margin, h = frame.height() + 2 * margin;
        // The scratch grows in each dimension and does not shrink, so knobs of different sizes
        // drawn in turn settle on one allocation. If creation fails nothing is drawn, and the next
        // call tries again.
        if (!scratch || scratch->width() < w || scratch->height() < h) {
            scratch = Surface::create(std::max(w, scratch ? scratch->width() : 0), std::max(h, scratch ? scratch->height() : 0));
            if (!scratch) return;
        }
        // The surface still holds the previous knob and may be larger than this one needs. All of
        // it is composited below, so all of it is cleared.
        clear(*scratch, ColorF{});
        const float m = static_cast<float>(margin);
        // The frame is moved in by the margin, then turned about its own centre there.
        const Transform local = Transform::rotate(rotate_deg, m + static_cast<float>(frame.width()) / 2.f,
                                                  m + static_cast<float>(frame.height()) / 2.f)
                                    .concat(Transform::translate(m, m));
        draw_surface(*scratch, frame, local, 1.f, BlendMode::SourceOver, Filter::Bilinear);
        // The offset is a whole number of pixels, so nearest sampling carries the rotated pixels
        // over without a second blur.
        draw_surface(dst, *scratch, Transform::translate(ox - m, oy - m), 1.f, BlendMode::SourceOver, Filter::Nearest);
        return;
    }
    Transform d = t;
    if (rotate_deg != 0.f) {
        // Frame sizes are in device pixels; dividing by s gives the logical size needed to find
        // the centre in the transform's own units.
        const float fw = static_cast<float>(frame.width()) / s, fh = static_cast<float>(frame.height()) / s;
        d = d.concat(Transform::rotate(rotate_deg, x + fw / 2.f, y + fh / 2.f));
    }
    // Scaling by 1 / s cancels the transform's scale, so the frame is not enlarged a second time.
    draw_surface(dst, frame, d.pre_translate(x, y).pre_scale(1.f / s, 1.f / s), 1.f, BlendMode::SourceOver,
                 Filter::Bilinear);
}

// ---- Knob ----

Palette5 Knob::default_colours() noexcept {
    // In the order draw() uses them: track, lit arc (also the pointer while active), face, face
    // when hot, pointer.
    return {rgba(70, 70, 74), rgba(255, 154, 46), rgba(38, 38, 42), rgba(52, 52, 58), rgba(236, 236, 236)};
}

// Approximates the arc with chords about 3 device pixels long, so it stays smooth at any scale
// without wasting points. Radius 20 at scale 2 over 270 degrees is 4.712 x 40 / 3 = 62.8, so 63
// chords. The limits of 2 and 512 bound very small and very large arcs.
Path Knob::arc(float cx, float cy, float radius, float from_deg, float to_deg, float scale) {
    const double span_rad = std::abs(static_cast<double>(to_deg) - from_deg) * std::numbers::pi / 180.0;
    const int n = static_cast<int>(std::clamp(std::ceil(span_rad * radius * scale / 3.0), 2.0, 512.0));
    Path p;
    for (int i = 0; i <= n; ++i) {
        const float a = from_deg + (to_deg - from_deg) * static_cast<float>(i) / static_cast<float>(n);
        const Point q = on_circle(cx, cy, radius, a);
        if (i == 0)
            p.move_to(q.x, q.y);
        else
            p.line_to(q.x, q.y);
    }
    return p;
}

void Knob::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const float r = std::min(rc.w, rc.h) / 2.f, cx = rc.x + rc.w / 2.f, cy = rc.y + rc.h / 2.f;
    const float sc = t.uniform_scale();
    const Stroke arc_stroke{0.12f * r, LineCap::Butt, LineJoin::Round, 4.f};
    stroke_path(dst, arc(cx, cy, 0.88f * r, -135.f, 135.f, sc), Paint::solid(colours[0]), arc_stroke, t);
    // The lit arc runs from the origin to the value, which suits controls centred on zero: origin
    // 0.5 and value 0.25 light -67.5 to 0 degrees.
    const float a0 = -135.f + 270.f * clamp01(s.origin), a1 = -135.f + 270.f * clamp01(s.value);
    // Skips an arc of practically no length. The value may lie on either side of the origin, so
    // the ends are sorted.
    if (std::abs(a1 - a0) > 0.01f)
        stroke_path(dst, arc(cx, cy, 0.88f * r, std::min(a0, a1), std::max(a0, a1), sc), Paint::solid(colours[1]),
                    arc_stroke, t);
    fill_path(dst, Path().circle(cx, cy, 0.66f * r), Paint::solid(colours[hot(s) ? 3 : 2]), t);
    // The pointer lies on the ray at the value's angle, from 0.18 to 0.56 of the radius, inside
    // the face of 0.66.
    const Point p0 = on_circle(cx, cy, 0.18f * r, a1), p1 = on_circle(cx, cy, 0.56f * r, a1);
    stroke_path(dst, Path().move_to(p0.x, p0.y).line_to(p1.x, p1.y), Paint::solid(colours[s.active ? 1 : 4]),
                Stroke{0.09f * r, LineCap::Round}, t);
}

// ---- Fader and Selector ----

namespace {
// Placement shared by the fader and selector drawings: `c` is the cap's height and `yc` the y of
// its top edge.
struct SlotGeom {
    Rect slot;
    float c, yc;
};
// The slot is inset by half a cap at both ends, so it spans exactly the travel of the cap's
// centre. With height 100 and cap 20 it runs from 10 to 90, and value 0.5 puts the cap's top at 40
// and its centre at 50.
SlotGeom slot_geometry(const Rect& rc, float value) {
    const float c = cap_height(rc);
    const float sw = std::max(0.18f * rc.w, 1.f);
    return {{rc.x + (rc.w - sw) / 2.f, rc.y + c / 2.f, sw, rc.h - c}, c,
            rc.y + (1.f - clamp01(value)) * std::max(rc.h - c, 1.f)};
}
void draw_cap(Surface& dst, const Rect& rc, const SlotGeom& g, const WidgetState& s, ColorF cap, ColorF cap_hover,
              ColorF lit, ColorF line, const Transform& t) {
    fill_rounded(dst, Paint::solid(hot(s) ? cap_hover : cap), {rc.x, g.yc, rc.w, g.c}, t);
    // The grip line is at least one logical unit thick, so it does not vanish on a small cap.
    const float th = std::max(0.12f * g.c, 1.f);
    fill_rect(dst, {rc.x + 0.15f * rc.w, g.yc + g.c / 2.f - th / 2.f, 0.7f * rc.w, th}, Paint::solid(s.active ? lit : line),
              t);
}
void draw_selector_slot(Surface& dst, const Rect& rc, const SlotGeom& g, uint16_t steps, ColorF slot, ColorF tick,
                        const Transform& t) {
    fill_rounded(dst, Paint::solid(slot), g.slot, t);
    // At least two ticks, because the spacing below divides by n - 1.
    const int n = std::max<int>(steps, 2);
    const float th = std::max(0.012f * rc.h, 1.f);
    // Ticks fill the space beside the slot less a gap of 1, and keep a width of 0.5 in a narrow
    // control.
    const float side = std::max((rc.w - g.slot.w) / 2.f - 1.f, 0.5f);
    for (int i = 0; i < n; ++i) {
        // Each tick marks where the cap's centre rests for that step, from the bottom up: height
        // 100, cap 20 and three steps give 90, 50 and 10.
        const float yc = rc.y + g.c / 2.f +
                         (1.f - static_cast<float>(i) / static_cast<float>(n - 1)) * std::max(rc.h - g.c, 1.f);
        const float radius = std::min(0.3f * std::min(side, th), 4.f);
        fill_round(dst, {rc.x, yc - th / 2.f, side, th}, radius, tick, t);
        fill_round(dst, {rc.x + rc.w - side, yc - th / 2.f, side, th}, radius, tick, t);
    }
}
}  // namespace

Palette5 Fader::default_colours() noexcept {
    // Slot, lit slot (also the grip line while active), cap, cap when hot, grip line.
    return {rgba(70, 70, 74), rgba(255, 154, 46), rgba(58, 58, 64), rgba(74, 74, 82), rgba(236, 236, 236)};
}

void Fader::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const SlotGeom g = slot_geometry(rc, s.value);
    fill_rounded(dst, Paint::solid(colours[0]), g.slot, t);
    // The lit part reaches from the cap's centre down to the slot's end. At value 0 the two meet
    // and nothing is lit. The cap is drawn last to cover the join.
    const float lit_top = g.yc + g.c / 2.f, bottom = g.slot.y + g.slot.h;
    if (bottom > lit_top) fill_rounded(dst, Paint::solid(colours[1]), {g.slot.x, lit_top, g.slot.w, bottom - lit_top}, t);
    draw_cap(dst, rc, g, s, colours[2], colours[3], colours[1], colours[4], t);
}

std::array<ColorF, 6> Selector::default_colours() noexcept {
    // The first five serve as in Fader, except that the second shows only on the grip line while
    // active; the sixth colours the ticks.
    return {rgba(70, 70, 74),  rgba(255, 154, 46), rgba(58, 58, 64),
            rgba(74, 74, 82), rgba(236, 236, 236), rgba(150, 150, 158)};
}

void Selector::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const SlotGeom g = slot_geometry(rc, s.value);
    draw_selector_slot(dst, rc, g, s.steps, colours[0], colours[5], t);
    draw_cap(dst, rc, g, s, colours[2], colours[3], colours[1], colours[4], t);
}

// ---- Bat, Lamp, Push, Field, Tab ----

std::array<ColorF, 3> Bat::default_colours() noexcept {
    // Base, lever, lever while active.
    return {rgba(70, 70, 74), rgba(236, 236, 236), rgba(255, 154, 46)};
}

void Bat::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const float r = std::min(rc.w, rc.h) / 2.f, cx = rc.x + rc.w / 2.f, cy = rc.y + rc.h / 2.f;
    fill_path(dst, Path().circle(cx, cy, 0.45f * r), Paint::solid(colours[0]), t);
    const ColorF lever = colours[s.active ? 2 : 1];
    // On a three-way switch, values from 0.25 to 0.75 count as the middle, shown as a dot as if
    // the lever pointed at the viewer.
    if (s.steps == 3 && std::abs(s.value - 0.5f) <= 0.25f) {
        fill_path(dst, Path().circle(cx, cy, 0.8f * 0.22f * r), Paint::solid(lever), t);
        return;
    }
    // Negative is upwards, so a value of 0.5 or more throws the lever up.
    const float dir = s.value >= 0.5f ? -1.f : 1.f;
    // The round cap adds 0.11 r beyond the end point, so stopping 0.22 r short keeps the lever
    // inside the control's height.
    const float len = std::max(rc.h / 2.f - 0.22f * r, 0.3f * r);
    stroke_path(dst, Path().move_to(cx, cy).line_to(cx, cy + dir * len), Paint::solid(lever),
                Stroke{0.22f * r, LineCap::Round}, t);
}

std::array<ColorF, 3> Lamp::default_colours() noexcept {
    // Off, off but hot, lit.
    return {rgba(70, 70, 76), rgba(88, 88, 96), rgba(255, 154, 46)};
}

void Lamp::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const float m = std::min(rc.w, rc.h), in = 0.12f * m;
    // A lit lamp keeps its colour under the pointer; hovering shows only while it is off.
    const ColorF c = s.value >= 0.5f ? colours[2] : hot(s) ? colours[1] : colours[0];
    fill_round(dst, {rc.x + in, rc.y + in, rc.w - 2.f * in, rc.h - 2.f * in}, 0.2f * m, c, t);
}

std::array<ColorF, 2> Push::default_colours() noexcept { return {rgba(255, 255, 255, 22), rgba(255, 255, 255, 48)}; }

void Push::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    // An idle button paints nothing, which leaves whatever was drawn beneath it visible.
    if (!hot(s)) return;
    fill_round(dst, rc, 0.2f * std::min(rc.w, rc.h), colours[s.active ? 1 : 0], t);
}

std::array<ColorF, 4> Field::default_colours() noexcept {
    // Fill, fill when hot, outline, arrow.
    return {rgba(24, 24, 27), rgba(36, 36, 40), rgba(220, 220, 220, 90), rgba(237, 237, 237)};
}

void Field::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    // The floor keeps the divisions by the scale finite.
    const float sc = std::max(t.uniform_scale(), 1e-6f);
    const float half = 0.5f / sc;
    // Insetting by half a device pixel keeps the outline, one device pixel wide and centred on the
    // edge, within the control. At scale 2 the inset is 0.25 and the stroke 0.5.
    const Rect in{rc.x + half, rc.y + half, rc.w - 2.f * half, rc.h - 2.f * half};
    if (auto p = rounded_rect(in, 3.f)) {
        fill_path(dst, *p, Paint::solid(colours[hot(s) ? 1 : 0]), t);
        stroke_path(dst, *p, Paint::solid(colours[2]), Stroke{1.f / sc}, t);
    }
    // The arrow sits in a square at the right edge, at most 16 wide: a field 24 high puts its
    // centre 8 from the edge with a half-width of 2.88.
    const float g = std::min(rc.h, 16.f);
    const float cx = rc.x + rc.w - g / 2.f, cy = rc.y + rc.h / 2.f, a = std::max(0.18f * g, 2.f);
    stroke_path(dst, Path().move_to(cx - a, cy - a / 2.f).line_to(cx, cy + a / 2.f).line_to(cx + a, cy - a / 2.f),
                Paint::solid(colours[3]), Stroke{1.5f, LineCap::Round, LineJoin::Round}, t);
}

Palette5 Tab::default_colours() noexcept {
    // Fill, fill when selected, outline, lamp off, lamp on.
    return {rgba(24, 24, 27), rgba(58, 58, 64), rgba(220, 220, 220, 90), rgba(70, 70, 76), rgba(255, 154, 46)};
}

// Two independent states show at once: `selected` chooses the fill, while `value` lights the small
// lamp at the left.
void Tab::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    if (auto p = rounded_rect(rc, 0.2f * rc.h)) {
        fill_path(dst, *p, Paint::solid(colours[s.selected ? 1 : 0]), t);
        stroke_path(dst, *p, Paint::solid(colours[2]), Stroke{1.f}, t);
    }
    const float lh = std::max(rc.h * 0.3f, 2.f), lw = std::min(rc.w * 0.12f, 10.f);
    fill_round(dst, {rc.x + rc.h * 0.4f, rc.y + (rc.h - lh) / 2.f, lw, lh}, lh * 0.4f, colours[s.value >= 0.5f ? 4 : 3], t);
}

// ---- sprite widgets ----

SpriteKnob::SpriteKnob(SkinHandle skin)
    : skin_(std::move(skin)), sweep_deg_(skin_->skin().sweep_deg), period_deg_(skin_->skin().facet_period_deg) {}

// Picks the facet picture for a knob whose look repeats every period_deg. Frame 0 is the part that
// turns, so facets start at frame 1. With 9 frames, sweep 270 and period 45, value 0.6 is 27
// degrees: 27 / 45 x 8 = 4.8 rounds to 5, giving frame 6.
size_t SpriteKnob::facet_frame(size_t frames, float sweep_deg, float period_deg, float value) noexcept {
    // Fewer than two frames would leave no facets and a remainder by zero below.
    if (frames < 2 || !(period_deg > 0.f)) return 0;
    const double theta = (static_cast<double>(clamp01(value)) - 0.5) * sweep_deg;
    double m = std::fmod(theta, static_cast<double>(period_deg));
    // fmod keeps the sign of the angle, so positions left of centre are shifted into 0..period.
    if (m < 0) m += period_deg;
    const auto facets = static_cast<long>(frames - 1);
    // An angle just short of a full period rounds up to `facets`; the remainder wraps it to the
    // first facet, which looks the same.
    const long i = std::lround(m / period_deg * static_cast<double>(facets)) % facets;
    return static_cast<size_t>(i) + 1;
}

void SpriteKnob::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& st) {
    const float sc = t.uniform_scale();
    const size_t f = skin_->frame_count();
    const float theta = (clamp01(st.value) - 0.5f) * sweep_deg_;
    // Facet skins: the facet picture stays upright, as its light is already drawn in, and frame 0
    // turns on top of it.
    if (period_deg_ > 0.f) {
        draw_frame(dst, skin_->frame(facet_frame(f, sweep_deg_, period_deg_, st.value), sc), rc.x, rc.y, t);
        draw_frame(dst, skin_->frame(0, sc), rc.x, rc.y, t, theta);
    } else if (f <= 2) {
        // One frame is a still picture; with two, the second turns over the first.
        draw_frame(dst, skin_->frame(0, sc), rc.x, rc.y, t);
        if (f == 2) draw_frame(dst, skin_->frame(1, sc), rc.x, rc.y, t, theta);
    } else {
        // Three or more frames without a facet period form a filmstrip, with the rotation already
        // in the pictures.
        draw_frame(dst, skin_->frame(filmstrip_frame(f, st.value), sc), rc.x, rc.y, t);
    }
}

SpriteFader::SpriteFader(SkinHandle skin, Mode mode) : skin_(std::move(skin)), mode_(mode) {}

// Four frames include a separate dimmed cap, so a fader skin of that size shows the dimmed state
// itself.
bool SpriteFader::draws_dimmed() const { return mode_ == Mode::Fader && skin_->frame_count() == 4; }

void SpriteFader::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    const float sc = t.uniform_scale();
    const size_t f = skin_->frame_count();
    const float c = cap_height(rc);
    const float yc = rc.y + (1.f - clamp01(s.value)) * std::max(rc.h - c, 1.f);
    // A single frame is just the cap, so the slot behind it is drawn as vector shapes with the
    // same geometry as Fader and Selector.
    if (f == 1) {
        const SlotGeom g = slot_geometry(rc, s.value);
        if (mode_ == Mode::Selector) {
            draw_selector_slot(dst, rc, g, s.steps, colours_[0], colours_[5], t);
        } else {
            fill_rounded(dst, Paint::solid(colours_[0]), g.slot, t);
            const float lit_top = g.yc + g.c / 2.f, bottom = g.slot.y + g.slot.h;
            if (bottom > lit_top)
                fill_rounded(dst, Paint::solid(colours_[1]), {g.slot.x, lit_top, g.slot.w, bottom - lit_top}, t);
        }
        draw_frame(dst, skin_->frame(0, sc), rc.x, yc, t);
        return;
    }
    draw_frame(dst, skin_->frame(0, sc), rc.x, rc.y, t);
    // Two frames are background and cap, with no lit slot to show. A dimmed control with four
    // frames leaves it out as well.
    if (f > 2 && !(f == 4 && s.dimmed)) {
        // The lit slot shows below the cap's centre: frame 1 as a pattern, clipped by a rectangle
        // snapped to device pixels like the frames themselves.
        const Surface& lit = skin_->frame(1, sc);
        const Point o = t.map({rc.x, rc.y});
        const float ox = std::floor(o.x + 0.5f), oy = std::floor(o.y + 0.5f);
        const float top = std::floor(t.map({rc.x, yc + c / 2.f}).y + 0.5f);
        const float bottom = oy + static_cast<float>(lit.height());
        if (bottom > top) {
            // The rectangle is already in device pixels, hence the identity transform. Anchoring
            // the pattern at the frame's own origin lines the lit slot up with the background
            // whatever the cap's position.
            fill_rect(dst, {ox, top, static_cast<float>(lit.width()), bottom - top},
                      Paint::pattern(lit, Transform::translate(ox, oy), Filter::Nearest), Transform::identity());
        }
    }
    // The cap is the last frame of two or three. Of four, frame 2 is the normal cap and frame 3
    // the dimmed one.
    const size_t cap = (f == 4 && !s.dimmed) ? 2 : f - 1;
    draw_frame(dst, skin_->frame(cap, sc), rc.x, yc, t);
}

size_t SpriteSwitch::frame_for(size_t frames, float value) noexcept {
    // Up to two frames split at the middle; longer strips give each position its nearest frame, so
    // 0.5 of three is frame 1.
    if (frames <= 2) return value >= 0.5f ? 1 : 0;
    return filmstrip_frame(frames, value);
}

void SpriteSwitch::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    draw_frame(dst, skin_->frame(frame_for(skin_->frame_count(), s.value), t.uniform_scale()), rc.x, rc.y, t);
}

size_t SpriteTab::frame_for(size_t frames, float value, bool selected) noexcept {
    // With fewer than four frames only the selection shows. Four frames combine both states: value
    // on adds 1 and selected adds 2, so on and selected is frame 3.
    if (frames < 4) return selected ? 1 : 0;
    return (value >= 0.5f ? 1u : 0u) + (selected ? 2u : 0u);
}

void SpriteTab::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& s) {
    draw_frame(dst, skin_->frame(frame_for(skin_->frame_count(), s.value, s.selected), t.uniform_scale()), rc.x, rc.y,
               t);
}

// ---- construction ----

std::unique_ptr<Widget> default_widget(const ControlKind& kind) {
    switch (kind.tag) {
        case ControlTag::Knob: return std::make_unique<Knob>();
        case ControlTag::Fader: return std::make_unique<Fader>();
        case ControlTag::Selector: return std::make_unique<Selector>();
        case ControlTag::Toggle: return std::make_unique<Bat>();
        case ControlTag::Button:
        case ControlTag::Radio: return std::make_unique<Lamp>();
        case ControlTag::Dropdown:
        case ControlTag::Preset: return std::make_unique<Field>();
        case ControlTag::Action: return std::make_unique<Push>();
        case ControlTag::Tab: return std::make_unique<Tab>();
        // These kinds get a placeholder widget here, with or without a skin, since widget_for()
        // falls back to this function for them.
        case ControlTag::Scope:
        case ControlTag::Meter:
        case ControlTag::Canvas: return std::make_unique<Blank>();
    }
    // Reached only by a tag that matches no case above; the caller still gets a widget and not
    // null.
    return std::make_unique<Blank>();
}

std::unique_ptr<Widget> widget_for(const Control& control, SkinCache& skins) {
    // Tested first, as the cases below dereference the skin.
    if (!control.skin) return default_widget(control.kind);
    switch (control.kind.tag) {
        case ControlTag::Knob: return std::make_unique<SpriteKnob>(skins.get(*control.skin));
        case ControlTag::Fader: return std::make_unique<SpriteFader>(skins.get(*control.skin), SpriteFader::Mode::Fader);
        case ControlTag::Selector:
            return std::make_unique<SpriteFader>(skins.get(*control.skin), SpriteFader::Mode::Selector);
        case ControlTag::Toggle:
        case ControlTag::Button:
        case ControlTag::Radio: return std::make_unique<SpriteSwitch>(skins.get(*control.skin));
        case ControlTag::Tab: return std::make_unique<SpriteTab>(skins.get(*control.skin));
        // Kinds without a sprite version ignore their skin and get the default widget.
        default: return default_widget(control.kind);
    }
}

}  // namespace tapestrel
