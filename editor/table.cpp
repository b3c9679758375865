/*
 * Draws the grid, finds the cell under the pointer and turns presses, drags and wheel turns into
 * parameter edits. Drawing uses cached copies of the values, dim flags and flag texts, which
 * `refresh` replaces while reporting the rows that differ; edits go to the editor and become
 * visible once `update` has run. Hit testing and drawing share one geometry, in which `scroll_`
 * shifts the rows under a fixed header. A value drag spans several events: `press` begins the
 * gesture, moves set the value, and `end_drag` must close it.
 */
#include "editor/table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/dialog_drawing.h"
#include "ui/overloaded.h"
#include "ui/shapes.h"

namespace tapestrel {

namespace {

// Compares bit patterns, so a NaN equals itself; with `==` a parameter holding NaN would mark its
// row as changed on every refresh. The price is that 0.0 and -0.0 count as different.
bool same_bits(float a, float b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

/// The parameter a cell shows, if any.
std::optional<uint32_t> param_of(const Cell& c) {
    return std::visit(Overloaded{
                          [](const cell::Toggle& k) -> std::optional<uint32_t> { return k.param; },
                          [](const cell::Choice& k) -> std::optional<uint32_t> { return k.param; },
                          [](const cell::ChoiceWithSetter& k) -> std::optional<uint32_t> { return k.param; },
                          [](const cell::GlyphChoice& k) -> std::optional<uint32_t> { return k.param; },
                          [](const cell::Value& k) -> std::optional<uint32_t> { return k.param; },
                          [](const auto&) -> std::optional<uint32_t> { return std::nullopt; },
                      },
                      c);
}

// Labels and flag texts ignore presses, so they get no highlight either.
bool shows_hover(const Cell& c) {
    return !std::holds_alternative<cell::Label>(c) && !std::holds_alternative<cell::Flag>(c);
}

// Touching edges count as inside. Used for shapes that are drawn whole or not at all.
bool inside(const Rect& outer, const Rect& r) noexcept {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

// Zero and NaN both give 0, so a wheel event without vertical travel adds no step.
float sign(float v) noexcept { return v > 0.f ? 1.f : v < 0.f ? -1.f : 0.f; }

// These tapers have their neutral point in the middle, so the value bar grows from 0.5 instead of
// from the left end.
bool bipolar(const ParamSpec& spec) noexcept {
    return spec.taper.tag == TaperTag::Bipolar || spec.taper.tag == TaperTag::BipolarExp;
}

}  // namespace

// `caches_` takes its size from the member `rows_`, which is declared, and so initialised, before
// it; the parameter `rows` has been moved from by then. `specs_` is only a view, so the model's
// specs must outlive the table. `values_` is filled before `refresh`, which compares against it;
// this first call serves to fill the caches, and its list of rows is dropped.
Table::Table(const Rect& rect, std::vector<Column> columns, std::vector<Row> rows, const EditorReader& editor)
    : columns_(std::move(columns)),
      rows_(std::move(rows)),
      specs_(editor.model().specs()),
      values_(editor.model().values().begin(), editor.model().values().end()),
      caches_(rows_.size()),
      rect_(rect),
      lettering_(Lettering::shared()) {
    std::tie(window_w_, window_h_) = editor.faceplate_size();
    refresh(editor);
}

std::optional<uint32_t> Table::dragging() const noexcept {
    if (!drag_) return std::nullopt;
    return drag_->param;
}

// Compares each row with what was cached last time and takes over the new state in the same pass.
// A row counts as changed if one of its parameters, its dim flag or its flag text differs. The
// caches are replaced even for rows scrolled out of sight, so drawing them later needs no further
// refresh.
std::vector<size_t> Table::refresh(const EditorReader& editor) {
    const std::span<const float> now = editor.model().values();
    std::vector<size_t> changed;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        bool moved = false;
        for (const Cell& c : row.cells) {
            const std::optional<uint32_t> p = param_of(c);
            if (p && !same_bits(values_.at(*p), now[*p])) moved = true;
        }
        // Both callbacks are optional: a row without them is never dimmed and has no flag text.
        RowCache fresh{row.dimmed && row.dimmed(editor), row.flag ? row.flag(editor) : std::nullopt};
        if (moved || fresh.dim != caches_[r].dim || fresh.flag != caches_[r].flag) changed.push_back(r);
        caches_[r] = std::move(fresh);
    }
    // Replaced only after the loop, because several rows may show the same parameter and each has
    // to be compared with the old value.
    values_.assign(now.begin(), now.end());
    return changed;
}

std::optional<Rect> Table::opaque() const {
    // The background has rounded corners, so only the area 3 px in from the edges is reported as
    // opaque. A table no more than 6 px wide or high would have nothing left and reports none.
    if (rect_.w > 6.f && rect_.h > 6.f) return dialog::inset(rect_, 3.f);
    return std::nullopt;
}

// ---- geometry ----

Rect Table::body() const noexcept {
    // Leaves a 1 px border on each side and the header on top: a table of 200 x 122 has a body of
    // 198 x 100.
    return Rect{rect_.x + 1.f, rect_.y + 1.f + HEADER, rect_.w - 2.f, rect_.h - 2.f - HEADER};
}

// An index past the last column gives the right edge of the last one, as the sum stops there.
float Table::column_x(size_t column) const noexcept {
    float x = rect_.x + 1.f;
    for (size_t c = 0; c < column && c < columns_.size(); ++c) x += columns_[c].width;
    return x;
}

Rect Table::cell_rect(size_t row, size_t column) const noexcept {
    // Row 3 at a scroll of 30 starts 3 * 20 - 30 = 30 px below the top of the body. `cell_at`
    // inverts this sum, so the two must change together.
    const float top = body().y + ROW * static_cast<float>(row) - scroll_;
    return Rect{column_x(column), top, columns_.at(column).width, ROW};
}

Rect Table::visible(const Rect& r) const noexcept {
    const Rect b = body();
    const float x0 = std::max(r.x, b.x), y0 = std::max(r.y, b.y);
    const float x1 = std::min(r.x + r.w, b.x + b.w), y1 = std::min(r.y + r.h, b.y + b.h);
    // A rectangle wholly outside the body gets a zero width or height, never a negative one;
    // callers test for that before drawing or repainting.
    return Rect{x0, y0, std::max(x1 - x0, 0.f), std::max(y1 - y0, 0.f)};
}

std::optional<std::pair<size_t, size_t>> Table::cell_at(float x, float y) const noexcept {
    const Rect b = body();
    if (!b.contains(x, y)) return std::nullopt;
    // With a scroll of 30, a point 25 px below the top of the body gives floor(55 / 20) = row 2.
    // Below the last row the result is past the end and counts as no cell.
    const float row = std::floor((y - b.y + scroll_) / ROW);
    if (row < 0.f || row >= static_cast<float>(rows_.size())) return std::nullopt;
    float left = rect_.x + 1.f;
    for (size_t c = 0; c < columns_.size(); ++c) {
        // The left edge belongs to the column and the right edge does not, so a point on a shared
        // edge hits exactly one column.
        if (x >= left && x < left + columns_[c].width) {
            // A row may have fewer cells than there are columns; the space left over belongs to no
            // cell.
            if (c >= rows_[static_cast<size_t>(row)].cells.size()) return std::nullopt;
            return std::pair{static_cast<size_t>(row), c};
        }
        left += columns_[c].width;
    }
    return std::nullopt;
}

// Negative when the rows fit: 3 rows in a body 100 px high give 60 - 100 = -40. Whoever uses it as
// a scroll limit must raise it to 0 first.
float Table::max_scroll() const noexcept { return ROW * static_cast<float>(rows_.size()) - body().h; }

// ---- drawing ----

void Table::draw(Surface& dst, const Transform& t, const EditorReader&) {
    const Theme theme = theme::current();
    const Rect& r = rect_;
    const float dp = dialog::device_pixel(t);
    dialog::fill_rounded(dst, r, theme.surface, t);

    const Rect header{r.x + 1.f, r.y + 1.f, r.w - 2.f, HEADER};
    const TextStyle title_style{lettering_.face, TITLE_COLOUR.to_float(), dialog::TEXT_SIZE};
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].title.empty()) continue;
        lettering_.text->draw_clipped(dst, columns_[c].title, title_style, t, column_x(c) + 6.f,
                                      dialog::baseline(header.y, HEADER),
                                      TextClip{header.x, header.y, header.x + header.w, header.y + header.h});
    }
    // The separator takes the last `dp` of the header, so it does not cover the first row.
    fill_rect(dst, Rect{r.x + 1.f, r.y + 1.f + HEADER - dp, r.w - 2.f, dp}, Paint::solid(theme.outline), t);
    // The drawn square is 2 px smaller on each side than `close_box()`, the area that answers the
    // pointer.
    if (close_box_) draw_close(dst, Rect{r.x + r.w - 19.f, r.y + 3.f, 16.f, 16.f}, close_hovered_, t);

    const Rect b = body();
    // Starts at the first row that is at least partly in view: a scroll of 50 gives row 2, whose
    // top lies 10 px above the body. The lower limit of 0 is applied before the cast, since
    // converting a negative float to `size_t` is undefined.
    for (size_t i = static_cast<size_t>(std::max(std::floor(scroll_ / ROW), 0.f)); i < rows_.size(); ++i) {
        if (!(b.y + ROW * static_cast<float>(i) - scroll_ < r.y + r.h - 1.f)) break;
        // A flag text outranks dimming: a row with both is drawn in the accent colour.
        const Color colour = caches_[i].flag ? theme.accent : caches_[i].dim ? theme.text_dim : theme.text;
        for (size_t c = 0; c < columns_.size() && c < rows_[i].cells.size(); ++c) draw_cell(dst, t, i, c, colour);
    }

    if (scrolls()) {
        const float rows_h = ROW * static_cast<float>(rows_.size());
        fill_rect(dst, Rect{r.x + r.w - 8.f, r.y + 23.f, 5.f, r.h - 26.f}, Paint::solid(theme.scroll_track), t);
        // The thumb's share of the track is the share of the rows in view. In a table 126 px high
        // with 10 rows, the body is 104, the track 100 and the rows 200, so the thumb is 104 * 100
        // / 200 = 52 px. It keeps at least 16 px unless the track itself is shorter.
        const float th = std::min(r.h - 26.f, std::max((r.h - 22.f) * (r.h - 26.f) / rows_h, 16.f));
        const float s = std::max(t.uniform_scale(), 1e-6f);
        // Spreads the scroll range over the track left free by the thumb; `scrolls()` has made
        // sure that the divisor is above 0. Both ends are rounded to whole device pixels, and the
        // scale's lower limit keeps the division by `s` defined.
        const float top = std::round((r.y + 23.f + (r.h - 26.f - th) * scroll_ / max_scroll()) * s) / s;
        const float bottom = std::round((top + th) * s) / s;
        fill_rect(dst, Rect{r.x + r.w - 8.f, top, 5.f, bottom - top}, Paint::solid(theme.scroll_thumb), t);
    }
    // Comes last so that the rows and the scroll bar cannot paint over the outline.
    dialog::outline(dst, r, t);
}

// Draws from the caches only. The caller must pass a row and column that exist, as neither is
// checked here. Text is clipped to the visible band, while lamps, chevrons and pictures are left
// out unless they fit in the body.
void Table::draw_cell(Surface& dst, const Transform& t, size_t row, size_t column, Color colour) {
    const Theme theme = theme::current();
    const Cell& c = rows_[row].cells[column];
    const Rect cell = cell_rect(row, column);
    const Rect band = visible(cell);
    if (band.w <= 0.f || band.h <= 0.f) return;
    const Rect b = body();
    const float xc = cell.x;
    if (hovered_ == std::pair{row, column} && shows_hover(c)) fill_rect(dst, band, Paint::solid(theme.hover), t);

    const TextStyle style{lettering_.face, colour.to_float(), dialog::TEXT_SIZE};
    const float base = dialog::baseline(cell.y, cell.h);
    const TextClip clip{band.x, band.y, band.x + band.w, band.y + band.h};
    auto text = [&](std::string_view s, float x) { lettering_.text->draw_clipped(dst, s, style, t, x, base, clip); };
    auto chevron = [&] {
        const float cx = xc + cell.w - 8.f, cy = cell.y + 10.f;
        // The stroke is given no clip, so a chevron that would reach over the header or past the
        // body's right or bottom edge is skipped.
        if (!(cy - 1.25f >= b.y && cy + 1.25f <= b.y + b.h && cx + 2.5f <= b.x + b.w)) return;
        stroke_path(dst, Path().move_to(cx - 2.5f, cy - 1.25f).line_to(cx, cy + 1.25f).line_to(cx + 2.5f, cy - 1.25f),
                    Paint::solid(colour), Stroke{1.2f, LineCap::Round, LineJoin::Round}, t);
    };
    auto formatted = [&](uint32_t p) { return specs_[p].format(values_.at(p)); };

    std::visit(Overloaded{
                   [&](const cell::Label& k) { text(k.text, xc + 6.f); },
                   [&](const cell::Flag&) {
                       if (caches_[row].flag) text(*caches_[row].flag, xc + 6.f);
                   },
                   [&](const cell::Toggle& k) {
                       const Rect square{xc + cell.w / 2.f - 5.f, cell.y + 5.f, 10.f, 10.f};
                       // The lamp sits 5 px inside the row, so it stays until more than 5 px of
                       // its row are scrolled away, then disappears as a whole.
                       if (!inside(b, square)) return;
                       if (auto p = rounded_rect(square, 2.f)) {
                           if (values_.at(k.param) >= 0.5f) fill_path(dst, *p, Paint::solid(theme.selection), t);
                           stroke_path(dst, *p, Paint::solid(colour), Stroke{1.f}, t);
                       }
                   },
                   [&](const cell::Choice& k) {
                       text(formatted(k.param), xc + 6.f);
                       chevron();
                   },
                   [&](const cell::ChoiceWithSetter& k) {
                       text(formatted(k.param), xc + 6.f);
                       chevron();
                   },
                   [&](const cell::GlyphChoice& k) {
                       const Rect box{xc + 6.f, cell.y + 3.f, 21.f, 14.f};
                       const float v = values_.at(k.param);
                       // The test `v >= 0.f` also rejects NaN, so only a usable number reaches the
                       // rounding and the cast to an index.
                       if (k.drawer && inside(b, box) && v >= 0.f)
                           (*k.drawer)(dst, box, static_cast<size_t>(std::lround(v)), colour, t);
                       text(formatted(k.param), xc + 32.f);
                       chevron();
                   },
                   [&](const cell::Value& k) {
                       const Rect bar = visible(Rect{xc + 6.f, cell.y + 4.f, cell.w - 12.f, 12.f});
                       if (bar.w > 0.f && bar.h > 0.f) {
                           fill_rect(dst, bar, Paint::solid(Color{255, 255, 255, 22}), t);
                           const ParamSpec& spec = specs_[k.param];
                           // The fill runs between the base and the value: a bipolar parameter at
                           // 0.25 fills from 0.25 to 0.5, one at 0.75 from 0.5 to 0.75, and others
                           // fill from 0.
                           const float base_pos = bipolar(spec) ? 0.5f : 0.f;
                           const float n = std::clamp(spec.normalize(values_.at(k.param)), 0.f, 1.f);
                           const float s = std::max(t.uniform_scale(), 1e-6f);
                           // Positions refer to the whole bar, not its visible part. In a cell 112
                           // px wide the bar is 100 px, so 0.75 lies 75 px from its left end, then
                           // rounded to a device pixel.
                           auto edge = [&](float pos) {
                               return std::round((xc + 6.f + pos * (cell.w - 12.f)) * s) / s;
                           };
                           const float x0 = edge(std::min(base_pos, n)), x1 = edge(std::max(base_pos, n));
                           // At the base value both edges coincide and there is no fill.
                           if (x1 > x0)
                               fill_rect(dst, Rect{x0, bar.y, x1 - x0, bar.h}, Paint::solid(theme.selection), t);
                       }
                       // Drawn after the bar so that the number stays readable on top of it.
                       text(formatted(k.param), xc + 10.f);
                   },
                   [&](const cell::Action& k) { text(k.label, xc + 6.f); },
               },
               c);
}

Cursor Table::cursor(float x, float y) const {
    if (close_box_ && close_box().contains(x, y)) return Cursor::PointingHand;
    // The header is outside the body, so the column titles get the plain arrow.
    const auto at = cell_at(x, y);
    if (!at) return Cursor::Arrow;
    return std::visit(Overloaded{
                          [](const cell::Label&) { return Cursor::Arrow; },
                          [](const cell::Flag&) { return Cursor::Arrow; },
                          [](const cell::Value&) { return Cursor::HorizontalArrows; },
                          [](const auto&) { return Cursor::PointingHand; },
                      },
                      rows_[at->first].cells[at->second]);
}

// ---- input ----

void Table::end_drag(EditorAccess& editor) {
    // Does nothing without a drag, so callers need not check first.
    if (!drag_) return;
    // The parameter is copied because `reset` destroys the drag. `drag_` is already empty when the
    // editor is called, so a call that came back into the table from there would not end the
    // gesture twice.
    const uint32_t p = drag_->param;
    drag_.reset();
    editor.edit([&](Edit& e) { e.end(p); });
}

// Expects that no drag is running, which `input` sees to: a new `drag_` would overwrite the old
// one and leave its gesture without an end.
Reply Table::press(const raw::PointerDown& e, EditorAccess& editor) {
    const float px = e.position.x, py = e.position.y;
    if (close_box_ && close_box().contains(px, py)) return Reply::close();
    const auto at = cell_at(px, py);
    if (!at) return Reply::ignored();
    // Plain copies: clang 14 cannot capture structured bindings in the lambdas below.
    const auto row = at->first;
    const auto column = at->second;
    const Row& r = rows_[row];
    auto dimmed_choices = [&](uint32_t p) {
        std::vector<bool> flags;
        // An empty list stands for a row that dims no choices; otherwise there is one flag per
        // label, in label order.
        if (!r.dimmed_choices) return flags;
        for (uint32_t k = 0; k < specs_[p].label_list().size(); ++k) flags.push_back(r.dimmed_choices(editor, p, k));
        return flags;
    };
    auto choice_menu = [&](uint32_t p, ChoiceSetter setter, std::shared_ptr<const List::GlyphDrawer> glyph) {
        return Reply::open(menu(p, cell_rect(row, column), std::move(setter), std::move(glyph), window_w_, window_h_,
                                dimmed_choices(p)));
    };
    return std::visit(Overloaded{
                          [&](const cell::Value& k) {
                              if (e.modifiers.command) {
                                  editor.edit([&](Edit& ed) { ed.reset(k.param); });
                              } else {
                                  // The gesture stays open after this call; `end_drag` closes it
                                  // on release or at the next press.
                                  editor.edit([&](Edit& ed) { ed.begin(k.param); });
                                  // Keeps the value and pointer position of the press, so each
                                  // move is worked out from there and rounding does not add up
                                  // over the drag.
                                  drag_ = Drag{k.param, specs_[k.param].normalize(editor.model().value(k.param)), px};
                              }
                              return Reply::handled();
                          },
                          [&](const cell::Toggle& k) {
                              // Reads the editor's value, not the cached one, which may lag until
                              // the next `update`. The limit of 0.5 matches the one that lights
                              // the lamp.
                              const float next = editor.model().value(k.param) < 0.5f ? 1.f : 0.f;
                              editor.edit([&](Edit& ed) {
                                  ed.begin(k.param);
                                  ed.set(k.param, next);
                                  ed.end(k.param);
                              });
                              return Reply::handled();
                          },
                          [&](const cell::Choice& k) { return choice_menu(k.param, nullptr, nullptr); },
                          [&](const cell::ChoiceWithSetter& k) { return choice_menu(k.param, k.setter, nullptr); },
                          [&](const cell::GlyphChoice& k) { return choice_menu(k.param, nullptr, k.drawer); },
                          [&](const cell::Action& k) {
                              if (k.run) k.run(editor);
                              return Reply::handled();
                          },
                          [](const auto&) { return Reply::ignored(); },
                      },
                      r.cells[column]);
}

Reply Table::input(const RawInput& event, EditorAccess& editor) {
    if (const auto* e = std::get_if<raw::PointerDown>(&event.kind)) {
        end_drag(editor);  // a second button while dragging ends the drag first
        return press(*e, editor);
    }
    if (std::holds_alternative<raw::PointerUp>(event.kind)) {
        // A release without a drag is left to others, since a press on a lamp or an action has
        // already finished its work.
        if (!drag_) return Reply::ignored();
        end_drag(editor);
        return Reply::handled();
    }
    if (const auto* e = std::get_if<raw::PointerMove>(&event.kind)) {
        if (drag_) {
            // Shift scales the whole travel since the press. From 0.5, a move of 60 px gives 0.5 +
            // 60 / 300 = 0.7, or 0.52 with Shift.
            const float fine = e->modifiers.shift ? 0.1f : 1.f;
            const float n = std::clamp(drag_->start + (e->position.x - drag_->start_x) / DRAG_SPAN * fine, 0.f, 1.f);
            const uint32_t p = drag_->param;
            editor.edit([&](Edit& ed) { ed.set_normalized(p, n); });
            return Reply::ignored();  // redrawn through `update`
        }
        // Reached only without a drag, so the highlight stays where it was while a value is being
        // dragged.
        const auto now = cell_at(e->position.x, e->position.y);
        const bool close_now = close_box_ && close_box().contains(e->position.x, e->position.y);
        if (now == hovered_ && close_now == close_hovered_) return Reply::ignored();
        std::vector<Rect> rects;
        if (hovered_ != now) {
            // The old cell needs repainting as well as the new one, or its highlight would remain
            // on screen.
            if (hovered_) rects.push_back(visible(cell_rect(hovered_->first, hovered_->second)));
            if (now) rects.push_back(visible(cell_rect(now->first, now->second)));
        }
        if (close_now != close_hovered_) rects.push_back(close_box());
        hovered_ = now;
        close_hovered_ = close_now;
        return Reply::repaint(std::move(rects));
    }
    if (const auto* e = std::get_if<raw::Wheel>(&event.kind)) {
        const float dy = e->delta_lines.y;
        if (const auto at = cell_at(e->position.x, e->position.y)) {
            // Over a value cell the wheel changes the value and does not scroll; over other cells
            // and empty space it scrolls.
            if (const auto* v = std::get_if<cell::Value>(&rows_[at->first].cells[at->second])) {
                // Only the direction counts: one line or five move the value by 0.01 of its range,
                // or 0.001 with Shift.
                const float step = sign(dy) * (e->modifiers.shift ? 0.001f : 0.01f);
                const float n = std::clamp(specs_[v->param].normalize(editor.model().value(v->param)) + step, 0.f, 1.f);
                editor.edit([&](Edit& ed) {
                    ed.begin(v->param);
                    ed.set_normalized(v->param, n);
                    ed.end(v->param);
                });
                return Reply::handled();
            }
        }
        // A positive delta moves towards the first row, one row per line. The upper limit is
        // raised to 0 because `max_scroll()` is negative when the rows fit, and `clamp` needs its
        // limits in order.
        const float next = std::clamp(scroll_ - ROW * dy, 0.f, std::max(max_scroll(), 0.f));
        if (next == scroll_) return Reply::ignored();
        scroll_ = next;
        return Reply::handled();
    }
    return Reply::ignored();
}

Reply Table::update(const EditorReader& editor) {
    std::vector<Rect> rects;
    for (size_t row : refresh(editor)) {
        // Covers the full row, since a new flag or dim state recolours all its cells. Changed rows
        // out of view add no rectangle.
        const Rect band =
            visible(Rect{rect_.x + 1.f, body().y + ROW * static_cast<float>(row) - scroll_, rect_.w - 2.f, ROW});
        if (band.w > 0.f && band.h > 0.f) rects.push_back(band);
    }
    return Reply::repaint(std::move(rects));
}

// ---- the choice menu ----

std::unique_ptr<List> Table::menu(uint32_t param, const Rect& cell, ChoiceSetter setter,
                                  std::shared_ptr<const List::GlyphDrawer> glyph, float window_w, float window_h,
                                  std::vector<bool> dimmed) const {
    const ParamSpec& spec = specs_[param];
    std::vector<std::string> items;
    for (std::string_view l : spec.label_list()) items.emplace_back(l);

    const float width = std::max(cell.w, glyph ? 130.f : 100.f);
    // Moved left if it would cross the window's right margin: at 350 in a window 400 wide, a menu
    // of 100 starts at 298. The left margin is applied last and wins in a narrow window.
    const float x = std::max(std::min(cell.x, window_w - 2.f - width), 2.f);
    // Sized for at least one row even without labels, and at most `MENU_ROWS`.
    const auto shown = static_cast<float>(std::clamp<size_t>(items.size(), 1, MENU_ROWS));
    // Both spaces leave 2 px to the window's edge and 1 px between cell and menu.
    const float below = (window_h - 2.f) - (cell.y + cell.h + 1.f);
    const float above = cell.y - 3.f;
    const float rows_below = List::rows_fitting(below, shown);
    Rect rect;
    if (above <= below || std::floor((below - 6.f) / List::ROW) >= shown) {  // every row fits below
        rect = Rect{x, cell.y + cell.h + 1.f, width, List::height_for(rows_below)};
    } else {
        const float h = List::height_for(List::rows_fitting(above, shown));
        // Placed by its height so that its bottom edge stays 1 px above the cell however many rows
        // fit.
        rect = Rect{x, cell.y - 1.f - h, width, h};
    }

    const float value = values_.at(param);
    // The list outlives this call, so its callback owns the setter and the parameter index. The
    // items were added in label order, so a row's number is the choice itself.
    auto list = std::make_unique<List>(rect, std::move(items),
                                       [param, setter = std::move(setter)](size_t row, EditorAccess& editor) {
                                           const auto choice = static_cast<uint32_t>(row);
                                           if (setter) {
                                               setter(choice, editor);
                                           } else {
                                               editor.edit([&](Edit& e) {
                                                   e.begin(param);
                                                   e.set(param, static_cast<float>(choice));
                                                   e.end(param);
                                               });
                                           }
                                           return Reply::close();
                                       });
    list->with_dimmed(std::move(dimmed));
    if (glyph) list->with_glyph(std::move(glyph));
    // A NaN or negative value selects no row; others are rounded, so 1.6 selects row 2.
    if (!std::isnan(value) && value >= 0.f) list->with_selected(static_cast<size_t>(std::lround(value)));
    return list;
}

}  // namespace tapestrel
