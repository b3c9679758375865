/*
 * Keeps a list of damaged device rectangles and rebuilds only those parts of the picture when
 * asked. Setters compare or store the new state and add damage; nothing is painted until `render`,
 * which calls `prepare`, builds missing page panels, then composes each rectangle in the scratch
 * buffer. All damage other than whole-frame resets goes through `add_damage`, which keeps the list
 * clipped to the frame. Control ids double as indices into the layout's controls, the widgets and
 * the states, so the three must stay in the same order. The layout is held by pointer and must
 * outlive the compositor.
 */
#include "ui/compositor.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "base/fatal.h"
#include "ui/text.h"

namespace tapestrel {

// Each character advances four cells, the last one without its trailing gap cell, plus 3 units of
// padding on either side. Three characters give 6 + (12 - 1) * 1.5 = 22.5 units. Empty text is
// handled apart because the formula would give 4.5, less than the padding. The length counts
// bytes.
Rect Badge::box(std::string_view text, float layout_height) noexcept {
    const float n = static_cast<float>(text.size());
    const float w = text.empty() ? 6.f : 6.f + (4.f * n - 1.f) * CELL;
    return {4.f, layout_height - 4.f - 13.5f, w, 13.5f};
}

namespace {
/// The rectangle and the ring of pixels around it.
constexpr IRect grown(const IRect& r) noexcept { return IRect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}; }

std::vector<std::unique_ptr<Widget>> make_widgets(const Layout& layout, SkinCache& skins) {
    std::vector<std::unique_ptr<Widget>> out;
    out.reserve(layout.controls.size());
    for (const auto& c : layout.controls) out.push_back(widget_for(c, skins));
    return out;
}
}  // namespace

// `skins_` is declared before `widgets_`, so the widgets are destroyed before the cache they were
// made with. Every group starts on page 0.
Compositor::Compositor(const Layout& layout) : layout_(&layout) {
    widgets_ = make_widgets(layout, skins_);
    shown_.assign(layout.page_groups.size(), 0);
    recompute_frame();
}

Compositor::Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets)
    : layout_(&layout), widgets_(std::move(widgets)) {
    if (widgets_.size() != layout.controls.size()) fatal("one widget per control is required");
    shown_.assign(layout.page_groups.size(), 0);
    recompute_frame();
}

// Derives everything that depends on the scale. Each side of the frame is at least one pixel,
// however small the scale.
void Compositor::recompute_frame() {
    frame_w_ = static_cast<uint32_t>(std::max(round_i32(static_cast<double>(layout_->width) * scale_), 1));
    frame_h_ = static_cast<uint32_t>(std::max(round_i32(static_cast<double>(layout_->height) * scale_), 1));
    const IRect whole{0, 0, static_cast<int32_t>(frame_w_), static_cast<int32_t>(frame_h_)};
    groups_.resize(layout_->page_groups.size());
    for (size_t g = 0; g < groups_.size(); ++g) {
        const PageGroup& pg = layout_->page_groups[g];
        Group& grp = groups_[g];
        // Empty when the region lies wholly off the frame; users of the crop must test it first.
        grp.crop = IRect::intersect(pg.region.to_physical(scale_), whole);
        if (grp.images.size() != pg.pages.size()) {
            grp.images.clear();
            for (const auto& page : pg.pages) grp.images.push_back(std::make_unique<EmbeddedRaster>(page));
        }
        // Panels hold pixels cut out for the old scale, so all are dropped and `render` copies
        // them afresh. The images themselves are kept across scale changes.
        grp.panels.assign(pg.pages.size(), std::nullopt);
    }
    // Older rectangles were in the old scale's pixels, so they are replaced rather than added to.
    pending_.assign(1, whole);
}

void Compositor::set_scale(float scale) {
    scale_ = scale;
    recompute_frame();
}

// `group` must be an index into the layout's page groups. Only the choice and the damage are
// recorded here; the page's panel is made by the next `render` if it is not cached.
void Compositor::show_page(uint16_t group, uint16_t page) {
    const PageGroup& pg = layout_->page_groups[group];
    if (page >= pg.pages.size())
        fatal("page group " + std::string(pg.name) + " has no page " + std::to_string(page));
    if (shown_.at(group) == page) return;
    shown_[group] = page;
    if (groups_[group].crop) damage(*groups_[group].crop);
}

// Keeps two rules: every pending rectangle lies on the frame, and none contains another. With a
// 10x10 rectangle pending at the origin, adding a 3x3 one inside it changes nothing, while adding
// a 20x20 one at the origin replaces it. Partial overlaps are left as separate entries.
void Compositor::add_damage(const IRect& r) {
    auto clipped = IRect::intersect(r, IRect{0, 0, static_cast<int32_t>(frame_w_), static_cast<int32_t>(frame_h_)});
    if (!clipped) return;
    for (const auto& p : pending_)
        if (p.contains(*clipped)) return;
    std::erase_if(pending_, [&](const IRect& p) { return clipped->contains(p); });
    pending_.push_back(*clipped);
}

void Compositor::damage(const IRect& r) { add_damage(r); }

void Compositor::damage_all() {
    pending_.assign(1, IRect{0, 0, static_cast<int32_t>(frame_w_), static_cast<int32_t>(frame_h_)});
}

// Skipping a hidden control loses nothing: taking the overlay away damages its whole rectangle,
// which repaints what was under it. Each overlay is tested alone, so two that cover the control
// only between them do not hide it.
void Compositor::damage_control(ControlId id) {
    const IRect d = device_rect(layout_->controls[id.value].rect);
    auto hidden_by = [&](const Overlay* o) {
        if (!o) return false;
        const auto op = o->opaque();
        if (!op) return false;
        const IRect r = device_rect(*op);
        if (!(r.w > 2 && r.h > 2)) return false;
        // The outermost pixels may be only partly covered when the edge falls between pixels, so
        // they do not count as hiding. An opaque 100x50 rectangle at 10,10 hides only controls
        // within 98x48 at 11,11.
        const IRect shrunk{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
        return shrunk.contains(d);
    };
    for (const auto& o : overlays_)
        if (hidden_by(o.get())) return;
    if (hidden_by(top_.get())) return;
    add_damage(d);
}

// Null is ignored here and erased in `set_overlays`, so the stack holds no null and the drawing
// code can dereference its entries unchecked.
void Compositor::push_overlay(std::unique_ptr<Overlay> o) {
    if (!o) return;
    damage(device_rect(o->rect()));
    overlays_.push_back(std::move(o));
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    // The rectangle must be read before `pop_back` destroys the overlay.
    damage(device_rect(overlays_.back()->rect()));
    overlays_.pop_back();
}

// Damages the places of both the old and the new overlays, since the old ones must be uncovered
// and the new ones painted. Old rectangles are read before the assignment destroys their owners.
void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> list) {
    for (const auto& o : overlays_) damage(device_rect(o->rect()));
    for (const auto& o : list)
        if (o) damage(device_rect(o->rect()));
    overlays_ = std::move(list);
    std::erase(overlays_, nullptr);
}

// Null removes the top overlay. It is drawn after the whole stack, whatever is pushed later.
void Compositor::set_top(std::unique_ptr<Overlay> top) {
    if (top_) damage(device_rect(top_->rect()));
    if (top) damage(device_rect(top->rect()));
    top_ = std::move(top);
}

std::optional<IRect> Compositor::badge_rect() const {
    if (!badge_) return std::nullopt;
    const Rect b = Badge::box(*badge_, layout_->height);
    return b.to_physical(scale_);
}

// `badge_rect` measures the current text, so it is asked both before and after the change. Going
// from five characters to three narrows the box from 34.5 to 22.5 units; damaging only the new box
// would leave the old right end on screen.
void Compositor::set_badge(std::optional<std::string> text) {
    if (text == badge_) return;
    if (auto r = badge_rect()) damage(*r);
    badge_ = std::move(text);
    if (auto r = badge_rect()) damage(*r);
}

// Answers for the damage pending now. Call `prepare` first when using this to decide which states
// to refresh, because it can add or enlarge rectangles.
bool Compositor::will_draw(ControlId id) const {
    const Control& c = layout_->controls[id.value];
    if (!c.is_shown(shown_)) return false;
    // `render` repaints each rectangle grown by a pixel, and a control's drawing may spill a
    // pixel beyond its rectangle (anti-aliasing, frames snapped to whole pixels): a control
    // whose grown rectangle meets a grown damaged one is drawn and needs its current state.
    const IRect d = grown(device_rect(c.rect));
    // A control spanning pixels 10 to 19 grows to 9 to 20. Damage starting at 21 grows to start at
    // 20, so they meet; damage starting at 22 does not reach it.
    return std::any_of(pending_.begin(), pending_.end(), [&](const IRect& p) { return IRect::intersects(d, grown(p)); });
}

// Runs before painting, and may be called earlier as well. Stale panels are dealt with first so
// that their damage takes part in the merging below.
void Compositor::prepare() {
    const uint64_t g = assets::generation();
    for (size_t gi = 0; gi < groups_.size(); ++gi) {
        Group& grp = groups_[gi];
        for (size_t p = 0; p < grp.panels.size(); ++p) {
            auto& panel = grp.panels[p];
            if (panel && panel->substitute && panel->generation != g) {
                panel.reset();
                if (shown_[gi] == p && grp.crop) damage(*grp.crop);
            }
        }
    }
    const size_t overlay_n = overlays_.size() + (top_ ? 1 : 0);
    if (overlay_n == 0) return;
    bool changed = true;
    // An overlay is drawn whole for each repainted area it meets, so rectangles touching the same
    // overlay are joined into one box. A joined box may reach another overlay, hence the repeated
    // passes. Each merge replaces at least two rectangles with one, so the loop ends.
    while (changed && pending_.size() >= 2) {
        changed = false;
        auto merge_around = [&](const Overlay& o) {
            const IRect orect = device_rect(o.rect());
            std::vector<IRect> hit;
            for (const auto& p : pending_)
                if (IRect::intersects(p, orect)) hit.push_back(p);
            if (hit.size() < 2) return;
            IRect box{};
            for (const auto& h : hit) box = IRect::unite(box, h);
            std::erase_if(pending_, [&](const IRect& p) { return IRect::intersects(p, orect); });
            add_damage(box);
            changed = true;
        };
        for (const auto& o : overlays_) merge_around(*o);
        if (top_) merge_around(*top_);
    }
}

// Writes only the damaged pixels, so `target` must still hold the previous picture, or
// `damage_all` must be called first. The returned span views `frame_` and lasts until the next
// call.
std::span<const IRect> Compositor::render(Surface& target, std::span<const WidgetState> states,
                                          RasterSource& faceplate) {
    if (target.width() != static_cast<int32_t>(frame_w_) || target.height() != static_cast<int32_t>(frame_h_))
        fatal("render target must match Compositor::frame_size()");
    if (states.size() != layout_->controls.size()) fatal("one state per control");
    frame_.clear();
    prepare();
    if (pending_.empty()) return {};

    // Read before the images are. If the generation moves on meanwhile, a substitute panel carries
    // the older number and the next `prepare` drops it.
    const uint64_t gen = assets::generation();
    for (size_t gi = 0; gi < groups_.size(); ++gi) {
        Group& grp = groups_[gi];
        const uint16_t page = shown_[gi];
        if (grp.panels[page]) continue;
        for (const auto& img : grp.images) img->want(scale_);
        if (!grp.crop) fatal("a page group's region is on the faceplate");
        const IRect crop = *grp.crop;
        if (crop.empty()) fatal("a page group's region is not empty");
        const Surface& image = grp.images[page]->faceplate(scale_);
        PagePanel panel;
        panel.w = crop.w;
        panel.h = crop.h;
        // Zeroed first because the image may be smaller than the region. With a crop 50 wide at x
        // 100 and an image 120 wide, 20 pixels of each row are copied and 30 stay transparent.
        panel.pixels.assign(static_cast<size_t>(crop.w) * crop.h * 4, 0);
        for (int32_t row = 0; row < crop.h; ++row) {
            const int32_t sy = crop.y + row;
            if (sy >= image.height()) break;
            const int32_t n = std::min(crop.w, image.width() - crop.x);
            if (n <= 0) break;
            std::memcpy(panel.pixels.data() + static_cast<size_t>(row) * crop.w * 4,
                        image.data() + (static_cast<size_t>(sy) * image.width() + crop.x) * 4, static_cast<size_t>(n) * 4);
        }
        panel.substitute = grp.images[page]->is_stand_in(scale_);
        panel.generation = gen;
        grp.panels[page] = std::move(panel);
    }

    const Surface& background = faceplate.faceplate(scale_);
    // Damage reported while painting lands in the emptied `pending_` and waits for the next
    // render, instead of altering the list being walked.
    std::swap(pending_, frame_);
    pending_.clear();

    const auto W = static_cast<int32_t>(frame_w_), H = static_cast<int32_t>(frame_h_);
    for (const IRect& r : frame_) {
        // Grows by one pixel but stays on the frame: damage of 20x5 at 0,10 becomes an area of
        // 21x7 at 0,9.
        const int32_t x0 = std::max(r.x - 1, 0), y0 = std::max(r.y - 1, 0);
        const int32_t x1 = std::min(W, r.x + r.w + 1), y1 = std::min(H, r.y + r.h + 1);
        if (!(x1 > x0 && y1 > y0)) fatal("damage is on the frame");
        const int32_t aw = x1 - x0, ah = y1 - y0;
        const size_t bytes = static_cast<size_t>(aw) * ah * 4;
        // The buffer only grows. Rows are packed to the width of the current area, so its contents
        // mean nothing to the next rectangle.
        if (scratch_.size() < bytes) scratch_.resize(bytes, 0);
        const IRect area{x0, y0, aw, ah};

        // Background rows (a background of another size leaves the rest transparent).
        for (int32_t row = 0; row < ah; ++row) {
            uint8_t* dst = scratch_.data() + static_cast<size_t>(row) * aw * 4;
            const int32_t sy = y0 + row;
            // Number of columns the background covers here. The rest is cleared, as the scratch
            // still holds an earlier rectangle's pixels.
            const int32_t n = std::clamp(background.width() - x0, 0, aw);
            if (sy < background.height() && n > 0)
                std::memcpy(dst, background.data() + (static_cast<size_t>(sy) * background.width() + x0) * 4,
                            static_cast<size_t>(n) * 4);
            if (n < aw || sy >= background.height())
                std::memset(dst + static_cast<size_t>(sy < background.height() ? n : 0) * 4, 0,
                            static_cast<size_t>(aw - (sy < background.height() ? n : 0)) * 4);
        }
        // Page panels over their region.
        for (size_t gi = 0; gi < groups_.size(); ++gi) {
            const Group& grp = groups_[gi];
            if (!grp.crop || !grp.panels[shown_[gi]]) continue;
            auto part = IRect::intersect(*grp.crop, area);
            if (!part) continue;
            const PagePanel& panel = *grp.panels[shown_[gi]];
            for (int32_t row = 0; row < part->h; ++row) {
                // Both offsets start from frame coordinates. With the part at x 120, the area at
                // 100 and the crop at 110, column 10 of the panel goes to column 20 of the
                // scratch.
                std::memcpy(scratch_.data() + (static_cast<size_t>(part->y - y0 + row) * aw + (part->x - x0)) * 4,
                            panel.pixels.data() +
                                (static_cast<size_t>(part->y - grp.crop->y + row) * panel.w + (part->x - grp.crop->x)) * 4,
                            static_cast<size_t>(part->w) * 4);
            }
        }

        // The rasteriser's view of the scratch is kept while its size stays, so repainting the
        // same control again and again allocates nothing.
        if (!view_.valid() || view_.data() != scratch_.data() || view_.width() != aw || view_.height() != ah)
            view_ = Surface::wrap(scratch_.data(), aw, ah);
        else
            view_.mark_dirty();
        Surface& view = view_;
        // Maps logical units to scratch pixels: at scale 2 with the area starting at x 30, logical
        // x 20 lands on 40 - 30 = 10.
        const Transform t{scale_, 0.f, 0.f, scale_, -static_cast<float>(x0), -static_cast<float>(y0)};
        // Layout order is painting order, so later controls cover earlier ones.
        for (const Control& c : layout_->controls) {
            if (!c.is_shown(shown_)) continue;
            auto hit = IRect::intersect(grown(device_rect(c.rect)), area);
            if (!hit) continue;
            Widget& w = *widgets_[c.id.value];
            const WidgetState& st = states[c.id.value];
            const bool dim = st.dimmed && !w.draws_dimmed();
            const size_t row_bytes = static_cast<size_t>(hit->w) * 4;
            if (dim) {
                // What lies beneath must be saved before the widget draws, as the blend below
                // needs both pictures.
                if (saved_.size() < row_bytes * hit->h) saved_.resize(row_bytes * hit->h);
                for (int32_t row = 0; row < hit->h; ++row)
                    std::memcpy(saved_.data() + row * row_bytes,
                                scratch_.data() + (static_cast<size_t>(hit->y - y0 + row) * aw + (hit->x - x0)) * 4,
                                row_bytes);
            }
            w.draw(view, c.rect, t, st);
            if (dim) {
                for (int32_t row = 0; row < hit->h; ++row) {
                    uint8_t* d = scratch_.data() + (static_cast<size_t>(hit->y - y0 + row) * aw + (hit->x - x0)) * 4;
                    const uint8_t* s = saved_.data() + row * row_bytes;
                    // Mixes about 40% of the drawn control with 60% of what was beneath. The
                    // weights add up to 256 and 128 rounds: 200 over 100 gives 35928 / 256 = 140.
                    // Pixels the widget left alone keep their exact value.
                    for (size_t i = 0; i < row_bytes; ++i)
                        d[i] = static_cast<uint8_t>((d[i] * 102u + s[i] * 154u + 128u) / 256u);
                }
                // The blend wrote to the memory directly, so the view must be told before anything
                // else draws through it.
                view.mark_dirty();
            }
        }
        if (auto b = badge_rect(); b && IRect::intersects(*b, area)) draw_badge(view, t);
        for (const auto& o : overlays_) draw_overlay(*o, area);
        if (top_) draw_overlay(*top_, area);

        for (int32_t row = 0; row < ah; ++row)
            std::memcpy(target.data() + (static_cast<size_t>(y0 + row) * W + x0) * 4,
                        scratch_.data() + static_cast<size_t>(row) * aw * 4, static_cast<size_t>(aw) * 4);
    }
    target.mark_dirty();
    // These rectangles lack the one-pixel ring, though the target may have changed there too.
    return frame_;
}

void Compositor::draw_overlay(Overlay& o, const IRect& area) {
    const IRect box = device_rect(o.rect());
    const auto part = IRect::intersect(box, area);
    if (!part) return;
    // An overlay is drawn whole into a surface of its own, always at the same device position,
    // and the part inside the repainted area is copied out: a shape cut by the edge of the
    // surface it is drawn into comes out slightly differently from the whole shape, so drawing
    // straight into the area would give a partial repaint other pixels than a full one.
    const size_t bytes = static_cast<size_t>(box.w) * box.h * 4;
    if (overlay_px_.size() < bytes) overlay_px_.resize(bytes, 0);
    if (!overlay_view_.valid() || overlay_view_.data() != overlay_px_.data() || overlay_view_.width() != box.w ||
        overlay_view_.height() != box.h)
        overlay_view_ = Surface::wrap(overlay_px_.data(), box.w, box.h);
    const size_t row_bytes = static_cast<size_t>(part->w) * 4;
    auto in_area = [&](int32_t row) {
        return scratch_.data() + (static_cast<size_t>(part->y - area.y + row) * area.w + (part->x - area.x)) * 4;
    };
    auto in_box = [&](int32_t row) {
        return overlay_px_.data() + (static_cast<size_t>(part->y - box.y + row) * box.w + (part->x - box.x)) * 4;
    };
    // Only the part to be copied back gets the pixels beneath it; the rest of the buffer may hold
    // leftovers, which are not copied out.
    for (int32_t row = 0; row < part->h; ++row) std::memcpy(in_box(row), in_area(row), row_bytes);
    overlay_view_.mark_dirty();
    // Shifted by the overlay's own origin, not the area's, which keeps its position on the pixel
    // grid the same in every repaint.
    o.draw(overlay_view_, Transform{scale_, 0.f, 0.f, scale_, -static_cast<float>(box.x), -static_cast<float>(box.y)});
    for (int32_t row = 0; row < part->h; ++row) std::memcpy(in_area(row), in_box(row), row_bytes);
    view_.mark_dirty();
}

// Needs a badge to be set; `render` calls it only after `badge_rect` gave a rectangle.
void Compositor::draw_badge(Surface& dst, const Transform& t) const {
    const Rect b = Badge::box(*badge_, layout_->height);
    fill_rect(dst, b, Paint::solid(ColorF{0.f, 0.f, 0.f, 200.f / 255.f}), t);
    // The text starts at x 7, the box's 4 plus 3 of padding. Padding above and below leaves 13.5 -
    // 6 = 7.5 units, five cells.
    block::draw(dst, *badge_, Color{230, 230, 230, 255}.to_float(), t, 7.f, b.y + 3.f, Badge::CELL);
}

// Prints the pending rectangles as they stand, without the merging `prepare` would do.
std::ostream& operator<<(std::ostream& os, const Compositor& c) {
    const auto [w, h] = c.frame_size();
    os << "Compositor { scale: " << c.scale() << ", frame: " << w << "x" << h << ", pending: [";
    for (size_t i = 0; i < c.pending().size(); ++i) os << (i ? ", " : "") << c.pending()[i];
    return os << "] }";
}

}  // namespace tapestrel
