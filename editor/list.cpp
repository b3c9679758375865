/*
 * Turns raw pointer, wheel and key events into a selection, a hover and a scroll offset, and
 * paints the rows which that offset leaves in view. Drawing and hit testing rest on the same
 * insets and row height, so a row answers where it is painted. The offset counts logical pixels
 * from the top of the content, and the code that moves it keeps it between 0 and the larger of 0
 * and the maximum scroll. A press records either a pressed row or a thumb drag, and the release
 * consumes that record.
 */
#include "editor/list.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "editor/dialog_drawing.h"

namespace tapestrel {

List::List(const Rect& rect, std::vector<std::string> items, Action action)
    : items_(std::move(items)), lettering_(Lettering::shared()), action_(std::move(action)), rect_(rect) {}

List& List::with_dimmed(std::vector<bool> flags) {
    dimmed_ = std::move(flags);
    return *this;
}

List& List::with_glyph(std::shared_ptr<const GlyphDrawer> drawer) {
    glyph_ = std::move(drawer);
    return *this;
}

List& List::with_selected(size_t row) {
    if (row >= items_.size()) return *this;
    selected_ = row;
    // With 20 rows in a rectangle 96 high, 90 pixels are visible and the maximum scroll is 270.
    // Row 10 gives 180 - 36 = 144, row 1 gives -18 and ends at 0, and row 19 gives 306 and ends at
    // 270.
    const float centred = ROW * static_cast<float>(row) - (visible_height() - ROW) / 2.f;
    scroll_ = std::min(std::max(centred, 0.f), std::max(max_scroll(), 0.f));
    return *this;
}

std::optional<Rect> List::opaque() const {
    // A rectangle of 6 or less in either direction would have nothing left after the inset, so it
    // reports no opaque part.
    if (rect_.w > 6.f && rect_.h > 6.f) return dialog::inset(rect_, 3.f);
    return std::nullopt;
}

// ---- geometry ----

float List::rows_fitting(float space, float most) noexcept {
    // A space of 100 gives floor(94 / 18) = 5 rows. The lower bound of 1 also holds when not even
    // one row fits, and `most` is raised to 1 because std::clamp needs ordered bounds.
    return std::clamp(std::floor((space - 6.f) / ROW), 1.f, std::max(most, 1.f));
}

std::optional<size_t> List::row_at(float px, float py) const noexcept {
    const Rect& r = rect_;
    if (!(px >= r.x + 1.f && px < r.x + r.w - 1.f && py >= r.y + 3.f && py < r.y + r.h - 3.f)) return std::nullopt;
    // Beside a scroll bar the rightmost 9 pixels belong to the bar; this edge matches the right
    // end of `row_width`.
    if (scrolls() && !(px < r.x + r.w - 9.f)) return std::nullopt;
    const float row = std::floor((py - (r.y + 3.f) + scroll_) / ROW);
    if (row < 0.f || row >= static_cast<float>(items_.size())) return std::nullopt;
    return static_cast<size_t>(row);
}

Rect List::row_rect(size_t row) const noexcept {
    const float top = rect_.y + 3.f + ROW * static_cast<float>(row) - scroll_;
    // Both edges are cut to the visible band, so a row scrolled right out of view gets height 0,
    // not a negative one.
    const float y0 = std::max(top, rect_.y + 3.f), y1 = std::min(top + ROW, rect_.y + rect_.h - 3.f);
    return Rect{rect_.x + 1.f, y0, row_width(), std::max(y1 - y0, 0.f)};
}

float List::thumb_height() const noexcept {
    const float track = rect_.h - 10.f;
    const float content = ROW * static_cast<float>(items_.size());
    // The thumb takes the visible share of the track: 90 * 86 / 360 = 21.5 for 20 rows in a height
    // of 96. It is at least 16 high so that it can be grabbed, unless the track itself is shorter.
    return std::min(track, std::max(visible_height() * track / content, 16.f));
}

std::pair<float, float> List::thumb() const noexcept {
    const float t = thumb_height();
    // Divides by the maximum scroll, so it needs a list that scrolls. `draw` and the press branch
    // check that first, and a thumb drag can only start there.
    const float top = std::round(rect_.y + 5.f + (rect_.h - 10.f - t) * scroll_ / max_scroll());
    return {top, std::round(top + t)};
}

bool List::scroll_to(float y) noexcept {
    const float next = std::clamp(y, 0.f, std::max(max_scroll(), 0.f));
    if (next == scroll_) return false;
    scroll_ = next;
    return true;
}

// ---- drawing ----

void List::draw(Surface& dst, const Transform& t, const EditorReader&) {
    const Theme theme = theme::current();
    const Rect& r = rect_;
    dialog::fill_rounded(dst, r, theme.surface, t);

    const float band_top = r.y + 3.f, band_bottom = r.y + r.h - 3.f;
    const float width = row_width();
    const TextClip clip{r.x + 1.f, band_top, r.x + 1.f + width, band_bottom};
    // Starts at the row cut by the top edge: a scroll of 40 starts at row 2, whose top lies 4
    // pixels above the band.
    for (size_t i = static_cast<size_t>(std::max(std::floor(scroll_ / ROW), 0.f)); i < items_.size(); ++i) {
        const float top = band_top + ROW * static_cast<float>(i) - scroll_;
        if (!(top < band_bottom)) break;
        const Rect visible = row_rect(i);
        if (selected_ == i)
            fill_rect(dst, visible, Paint::solid(theme.selection), t);
        else if (hovered_ == i)
            fill_rect(dst, visible, Paint::solid(theme.hover), t);
        const Color colour = dimmed(i) ? theme.text_dim : theme.text;
        float text_x = r.x + 9.f;
        if (glyph_) {
            const Rect box{r.x + 9.f, top + 3.f, 18.f, 12.f};
            // The drawer is given no clip, so a picture is drawn only when its whole box lies
            // inside the band; the text is clipped instead.
            if (box.y >= band_top && box.y + box.h <= band_bottom) (*glyph_)(dst, box, i, colour, t);
            text_x = r.x + 33.f;
        }
        const TextStyle style{lettering_.face, colour.to_float(), dialog::TEXT_SIZE};
        lettering_.text->draw_clipped(dst, items_[i], style, t, text_x, dialog::baseline(top, ROW), clip);
    }

    if (scrolls()) {
        fill_rect(dst, Rect{r.x + r.w - 8.f, r.y + 5.f, 5.f, r.h - 10.f}, Paint::solid(theme.scroll_track), t);
        const auto [top, bottom] = thumb();
        fill_rect(dst, Rect{r.x + r.w - 8.f, top, 5.f, bottom - top}, Paint::solid(theme.scroll_thumb), t);
    }
    dialog::outline(dst, r, t);
}

Cursor List::cursor(float x, float y) const { return row_at(x, y) ? Cursor::PointingHand : Cursor::Arrow; }

// ---- input ----

Reply List::activate(size_t row, EditorAccess& editor) {
    // Calling an empty std::function would throw, so a list without an action ignores the
    // activation.
    if (!action_) return Reply::ignored();
    return action_(row, editor);
}

Reply List::input(const RawInput& event, EditorAccess& editor) {
    const Rect& r = rect_;
    if (const auto* e = std::get_if<raw::PointerDown>(&event.kind)) {
        const float px = e->position.x, py = e->position.y;
        if (scrolls()) {
            const auto [top, bottom] = thumb();
            // Tested before the paging strip, which also covers the thumb.
            if (px >= r.x + r.w - 8.f && px < r.x + r.w - 3.f && py >= top && py < bottom) {
                drag_ = ThumbDrag{py, scroll_};
                return Reply::handled();
            }
            if (px >= r.x + r.w - 9.f && px < r.x + r.w && py >= r.y + 3.f && py < r.y + r.h - 3.f) {
                // One row less than a full view, so that a row seen before the jump stays on show
                // after it.
                const float page = visible_height() - ROW;
                scroll_to(py < top ? scroll_ - page : scroll_ + page);
                return Reply::handled();
            }
        }
        if (auto row = row_at(px, py)) {
            // The press already selects; the action waits for the release.
            selected_ = row;
            pressed_ = row;
            return Reply::handled();
        }
        pressed_.reset();
        return Reply::ignored();
    }
    if (const auto* e = std::get_if<raw::PointerUp>(&event.kind)) {
        if (drag_) {
            drag_.reset();
            return Reply::handled();
        }
        // Cleared whatever the outcome, so that a later release cannot activate an old press.
        const std::optional<size_t> pressed = std::exchange(pressed_, std::nullopt);
        if (pressed && row_at(e->position.x, e->position.y) == pressed) return activate(*pressed, editor);
        return Reply::ignored();
    }
    if (const auto* e = std::get_if<raw::PointerMove>(&event.kind)) {
        if (drag_) {
            const auto [top, bottom] = thumb();
            const float travel = (r.h - 10.f) - (bottom - top);
            // Worked out from the press, not from the last move, so clamping and rounding do not
            // add up. With a maximum scroll of 270 and a travel of 64, moving 32 pixels scrolls by
            // 135.
            scroll_to(drag_->press_scroll + max_scroll() / std::max(travel, 1.f) * (e->position.y - drag_->press_y));
            return Reply::handled();
        }
        const std::optional<size_t> now = row_at(e->position.x, e->position.y);
        if (now == hovered_) return Reply::ignored();
        // Only the row left and the row entered need repainting, since the scroll has not changed.
        std::vector<Rect> rects;
        if (hovered_) rects.push_back(row_rect(*hovered_));
        if (now) rects.push_back(row_rect(*now));
        hovered_ = now;
        return Reply::repaint(std::move(rects));
    }
    if (const auto* e = std::get_if<raw::Wheel>(&event.kind)) {
        // A wheel turn at the end of the range moves nothing and is reported as ignored.
        return scroll_to(scroll_ - ROW * e->delta_lines.y) ? Reply::handled() : Reply::ignored();
    }
    if (const auto* e = std::get_if<raw::KeyChange>(&event.kind)) {
        // The empty check also protects `key`, where the size minus one would wrap around.
        if (!e->pressed || items_.empty()) return Reply::ignored();
        if (e->key == Key::ENTER) return selected_ ? activate(*selected_, editor) : Reply::ignored();
        return key(e->key);
    }
    return Reply::ignored();
}

Reply List::key(Key k) {
    const size_t last = items_.size() - 1;
    const size_t page = static_cast<size_t>(std::max(std::floor(visible_height() / ROW), 1.f));
    size_t next = 0;
    if (k == Key::HOME) {
        next = 0;
    } else if (k == Key::END) {
        next = last;
    } else if (k == Key::ARROW_UP || k == Key::ARROW_DOWN || k == Key::PAGE_UP || k == Key::PAGE_DOWN) {
        // Without a selection, each of these four keys selects row 0.
        if (selected_) {
            const size_t s = *selected_;
            if (k == Key::ARROW_UP) next = s > 0 ? s - 1 : 0;
            if (k == Key::ARROW_DOWN) next = std::min(s + 1, last);
            if (k == Key::PAGE_UP) next = s > page ? s - page : 0;
            if (k == Key::PAGE_DOWN) next = std::min(s + page, last);
        }
    } else {
        return Reply::ignored();
    }
    selected_ = next;
    const float top = ROW * static_cast<float>(next);
    const float limit = std::max(max_scroll(), 0.f);
    // Scrolls only as far as needed to show the whole row. From scroll 0 with 90 visible, row 7
    // ends at 144, so the scroll becomes 54; a row already in full view leaves it alone.
    if (scroll_ > top)
        scroll_ = std::min(top, limit);
    else if (top + ROW > scroll_ + visible_height())
        scroll_ = std::clamp(top + ROW - visible_height(), 0.f, limit);
    return Reply::handled();
}

}  // namespace tapestrel
