/*
 * Draws and runs the preset browser panel: a search field, a list of places, a list of presets and
 * a row of footer buttons. `input` routes events to these parts; a list's callback records a row
 * in `pending_`, and `run_pending` acts on it once the list has returned, because acting can
 * replace that list. Results from menus and actions are left in `BrowserShared` through `done`,
 * and `update` turns them, and changes of the editor's session, into rebuilt lists. `rows_` and
 * `entries_` must match the labels of their lists index for index, since a row number is the sole
 * link between them.
 */
#include "editor/preset_browser.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "editor/dialog_drawing.h"
#include "editor/editor_state.h"
#include "editor/preset_browser_menus.h"
#include "editor/save_preset.h"
#include "model/utf8.h"
#include "presets/text.h"
#include "ui/overloaded.h"
#include "ui/shapes.h"
#include "ui/theme.h"

namespace tapestrel {

namespace {

constexpr std::string_view SEARCH_HINT = "Search";
constexpr Color DROP_OUTLINE{226, 38, 46, 255};


// These keys go to the preset list even while a search is being typed, so the arrows walk the
// results and Enter reaches the list; other keys go to the search field.
bool is_list_key(const Key& k) {
    return k == Key::ENTER || k == Key::ARROW_UP || k == Key::ARROW_DOWN || k == Key::PAGE_UP || k == Key::PAGE_DOWN;
}

/// The release that ends a list's press without activating anything.
RawInput release_outside(double time_ms) {
    // The point lies a million units up and left of the origin, far from both lists, so the
    // release lands on no row.
    return RawInput{raw::PointerUp{{}, Point{-1.0e6f, -1.0e6f}, PointerButton::primary()}, time_ms};
}

/// The first place: the editor's, else that of the first preset named like the current one,
/// else the bank's first folder, else the user root.
Place initial_place(const EditorReader& editor) {
    // Names can repeat across folders, so the lookup by name takes the first match in the order of
    // `all_presets`. A name that matches nothing falls through to the bank's first folder.
    const PresetSession& s = editor.session();
    if (s.place) return *s.place;
    if (s.name)
        for (const PresetEntry& e : all_presets(s))
            if (e.name == *s.name) return e.place;
    if (!s.factory.empty()) return Place::factory(std::string(s.factory.front().folder));
    return Place::user(std::nullopt);
}

}  // namespace

// ---- rows and places ----

std::string PlaceRow::label() const {
    // The three leading spaces indent places under their header. A place without a folder is the
    // user root and is shown as `ROOT_FOLDER_NAME`.
    switch (kind) {
        case Kind::Header: return header;
        case Kind::NewFolder: return "   + New Folder";
        case Kind::Place: break;
    }
    return "   " + place.folder.value_or(std::string(ROOT_FOLDER_NAME));
}

std::string place_text(const Place& place) {
    if (place.kind == Place::Kind::Factory) return "Factory · " + place.folder.value_or("");
    return "User · " + place.folder.value_or(std::string(ROOT_FOLDER_NAME));
}

// Without a message the old one is cleared, but without a place an earlier request is kept.
// Nothing is rebuilt here: `changed` makes the next `update` do it, so this can be called from a
// menu that knows nothing of the browser's lists.
void BrowserShared::done(std::optional<std::string> message, std::optional<Place> place) {
    status = std::move(message);
    if (place) requested = std::move(place);
    changed = true;
}

// Row order fixes the indices that `rows_` shares with the places list. The FACTORY part is left
// out when the bank is empty; the USER header and the New Folder row are added even when the store
// lists no folder.
std::vector<PlaceRow> BrowserShared::place_rows() const {
    std::vector<PlaceRow> rows;
    if (!factory.empty()) {
        rows.push_back(PlaceRow{PlaceRow::Kind::Header, "FACTORY", {}});
        std::vector<std::string_view> seen;
        for (const FactoryPreset& f : factory) {
            // Folders keep the order of their first preset and appear once: presets in folders A,
            // B, A give the rows A, B.
            if (std::find(seen.begin(), seen.end(), f.folder) != seen.end()) continue;
            seen.push_back(f.folder);
            rows.push_back(PlaceRow{PlaceRow::Kind::Place, {}, Place::factory(std::string(f.folder))});
        }
    }
    rows.push_back(PlaceRow{PlaceRow::Kind::Header, "USER", {}});
    for (const Folder& f : store.tree()) rows.push_back(PlaceRow{PlaceRow::Kind::Place, {}, Place::user(f.name)});
    rows.push_back(PlaceRow{PlaceRow::Kind::NewFolder, {}, {}});
    return rows;
}

// The callbacks hold `state` by reference and `io` as a plain pointer, so both must outlive the
// actions and their copies, including the copy kept by the Export menu. Without `io` the two
// export callbacks stay empty, and callers test them before use.
BrowserActions BrowserActions::of(EditorState& state, PresetIo* io) {
    BrowserActions a;
    a.randomise = [&state](EditorAccess&) { state.randomise_preset(); };
    a.save_in_place = [&state](EditorAccess&) { return state.save_preset_in_place(); };
    a.current_text = [&state](EditorAccess&) { return state.current_preset_text(); };
    a.io = io;
    if (io) {
        a.export_current = [&state, io](EditorAccess&) { state.export_current_preset(*io); };
        a.export_all = [&state, io](EditorAccess&) { return state.export_user_presets(*io); };
    }
    return a;
}

// Returns null when the session has no preset store, so the caller must check before pushing the
// panel.
std::unique_ptr<PresetBrowser> browser_for(const EditorReader& editor, BrowserActions actions) {
    const PresetSession& s = editor.session();
    if (!s.store) return nullptr;
    const auto [w, h] = editor.faceplate_size();
    return std::make_unique<PresetBrowser>(PresetBrowser::rect_in(w, h), *s.store, s.factory, editor,
                                           std::move(actions));
}

// ---- building ----

Rect PresetBrowser::rect_in(float w, float h) noexcept {
    // Leaves at least 8 units free on each side, unless rounding shifts it: for w = 300, and a
    // `MAX_W` that is not smaller, bw is 284 and the left edge is 8. Rounding puts the corner on
    // whole units.
    const float bw = std::min(w - 16.f, MAX_W), bh = std::min(h - 16.f, MAX_H);
    return Rect{std::round((w - bw) / 2.f), std::round((h - bh) / 2.f), bw, bh};
}

PresetBrowser::PresetBrowser(const Rect& rect, SharedStore store, std::span<const FactoryPreset> factory,
                             const EditorReader& editor, BrowserActions actions)
    : rect_(rect),
      place_(initial_place(editor)),
      query_(Rect{}, ""),
      shared_(std::make_shared<BrowserShared>(std::move(store), factory)),
      actions_(std::move(actions)) {
    // The field is built with an empty rectangle and gets its real one here, computed from
    // `rect_`.
    query_.set_rect(search_rect());
    const PresetSession& s = editor.session();
    // Recording the session as it is now keeps the first `update` from taking it for a change and
    // moving `place_`.
    seen_name_ = s.name;
    seen_place_ = s.place;
    seen_status_ = s.status;
    window_ = editor.faceplate_size();
    rebuild_places();
    rebuild_presets(editor);
}

// Replaces the places list, so it must not run while that list is handling input. The selection is
// worked out afresh from `place_`; if no row matches, nothing is selected.
void PresetBrowser::rebuild_places() {
    rows_ = shared_->place_rows();
    std::vector<std::string> labels;
    std::vector<bool> dim;
    std::optional<size_t> current;
    for (size_t i = 0; i < rows_.size(); ++i) {
        labels.push_back(rows_[i].label());
        dim.push_back(rows_[i].kind == PlaceRow::Kind::Header);
        if (rows_[i].kind == PlaceRow::Kind::Place && rows_[i].place == place_) current = i;
    }
    // The callback captures `this`, so the browser must stay at the same address while the list
    // lives. It just notes the row; rebuilding from inside it would destroy the list, and this
    // callback with it, during the call.
    places_ = std::make_unique<List>(places_rect(), std::move(labels), [this](size_t row, EditorAccess&) {
        pending_ = Pending::Place;
        pending_row_ = row;
        return Reply::handled();
    });
    places_->with_dimmed(std::move(dim));
    if (current) places_->with_selected(*current);
}

// Collects factory presets and then the store's, filters them, and replaces `entries_` and the
// preset list together. Reads `place_` and the text of the search field, so both must be set
// before the call.
void PresetBrowser::rebuild_presets(const EditorReader& editor) {
    const PresetSession& s = editor.session();
    editor_name_ = s.name;
    editor_place_ = s.place;
    // Both sides are lowered and the query is trimmed, so " Pad " finds "Warm Pad". A query of
    // nothing but spaces counts as empty and shows the current place.
    const std::string search = text::to_lower(utf8::trim(query_.text()));
    std::vector<PresetEntry> all;
    for (const FactoryPreset& f : shared_->factory)
        all.push_back(PresetEntry{std::string(f.name), Place::factory(std::string(f.folder))});
    for (const Folder& folder : shared_->store.tree())
        for (const std::string& name : folder.presets) all.push_back(PresetEntry{name, Place::user(folder.name)});

    entries_.clear();
    std::vector<std::string> labels;
    for (PresetEntry& e : all) {
        if (search.empty()) {
            if (e.place != place_) continue;
            labels.push_back(e.name);
        } else {
            // A search ignores `place_` and runs over both the bank and the store, which is why
            // its labels also name the place: equal names in two folders could not be told apart
            // otherwise.
            if (text::to_lower(e.name).find(search) == std::string::npos) continue;
            labels.push_back(e.name + "  ·  " + place_text(e.place));
        }
        // Must follow the label lines, since they read the entry that is moved away here.
        entries_.push_back(std::move(e));
    }
    presets_ = std::make_unique<List>(presets_rect(), std::move(labels), [this](size_t row, EditorAccess&) {
        pending_ = Pending::Preset;
        pending_row_ = row;
        return Reply::handled();
    });
    if (s.name) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            // With a known place both name and place must match. With a name alone the first entry
            // of that name is marked, and the loop stops there so that one row at most is
            // selected.
            if (entries_[i].name == *s.name && (!s.place || entries_[i].place == *s.place)) {
                presets_->with_selected(i);
                break;
            }
        }
    }
}

// ---- geometry ----

float PresetBrowser::places_width() const noexcept { return std::clamp(rect_.w * 0.36f, 100.f, 170.f); }

// The area that takes the press, 26 units square; `draw` puts the 18 unit cross around the same
// centre, 4 units in from each edge.
Rect PresetBrowser::close_box() const noexcept { return Rect{rect_.x + rect_.w - 27.f, rect_.y + 1.f, 26.f, 26.f}; }

// Ends 31 units before the panel's right edge, 4 units short of the close box.
Rect PresetBrowser::search_rect() const noexcept { return Rect{rect_.x + 5.f, rect_.y + 5.f, rect_.w - 36.f, 18.f}; }

Rect PresetBrowser::places_rect() const noexcept {
    // The lists start below the search row and end 29 units above the bottom edge, where the
    // footer band begins. For a panel 400 wide the places take 144 (36 %, held between 100 and
    // 170), from 4 to 148, and the presets run from 152 to 396.
    return Rect{rect_.x + 4.f, rect_.y + 27.f, places_width(), rect_.h - 56.f};
}

Rect PresetBrowser::presets_rect() const noexcept {
    const float wp = places_width();
    return Rect{rect_.x + wp + 8.f, rect_.y + 27.f, rect_.w - wp - 12.f, rect_.h - 56.f};
}

// Computed anew for drawing and for presses, so the drawn buttons and their hit areas agree. The
// label is also the button's identity: `press_button` compares these same strings, so a text
// changed here must be changed there.
std::vector<std::pair<std::string, Rect>> PresetBrowser::footer() const {
    std::vector<std::string> labels;
    if (actions_.io) {
        labels = {"Export", "Import"};
        if (actions_.io->can_share()) labels.emplace_back("Share");
    }
    for (const char* l : {"Random", "Init", "Save", "Save As…"}) labels.emplace_back(l);
    std::vector<float> natural;
    float sum = 0.f;
    for (const std::string& l : labels) {
        natural.push_back(dialog::text_width(l, Transform::identity()) + 16.f);
        sum += natural.back() + 4.f;
    }
    // Shrinks the buttons and gaps when they do not fit, and never widens them. With a sum of 500
    // in a panel 406 wide, g is 0.8: the first button starts 5 units from the left edge, and one
    // of natural width 76 becomes 60 wide.
    const float g = std::min((rect_.w - 6.f) / sum, 1.f);
    std::vector<std::pair<std::string, Rect>> buttons;
    float tail = sum;  // the sum over this button and the ones after it
    for (size_t i = 0; i < labels.size(); ++i) {
        // Measuring from the right edge keeps the row right-aligned, and rounding each edge on its
        // own keeps errors from adding up along the row.
        const float left = std::round(rect_.x + rect_.w - 1.f - tail * g);
        buttons.emplace_back(labels[i], Rect{left, rect_.y + rect_.h - 25.f, std::floor(g * natural[i]), BUTTON_H});
        tail -= natural[i] + 4.f;
    }
    return buttons;
}

// The menu dots' hit area, from 31 to 9 units left of the list's right edge; `draw` places the
// dots at its middle, 20 units from that edge.
Rect PresetBrowser::glyph_area(const List& list, size_t row) noexcept {
    const Rect r = list.row_rect(row);
    const Rect l = list.rect();
    const float right = l.x + l.w - 1.f - 8.f;
    return Rect{right - 22.f, r.y, 22.f, r.h};
}

std::optional<Rect> PresetBrowser::opaque() const {
    // The corners are rounded, so the outer 3 units are not claimed as covered. A panel of 6 units
    // or less in either direction would leave nothing after the inset.
    if (rect_.w > 6.f && rect_.h > 6.f) return dialog::inset(rect_, 3.f);
    return std::nullopt;
}

std::optional<std::string> PresetBrowser::status() const {
    // A message from the browser's own actions hides a problem reported by the store until it is
    // cleared.
    if (shared_->status) return shared_->status;
    return shared_->store.problem();
}

// Finds the row under `p` that has a menu: user presets and named user folders. Factory rows,
// headers, New Folder and the user root have none. The returned list pointer holds until the next
// rebuild, and `row_menu` relies on the folder being present.
std::optional<std::pair<const List*, size_t>> PresetBrowser::glyph_row(Point p) const {
    if (auto row = presets_->row_at(p.x, p.y); row && entries_[*row].place.kind == Place::Kind::User)
        return std::pair{presets_.get(), *row};
    if (auto row = places_->row_at(p.x, p.y)) {
        const PlaceRow& r = rows_[*row];
        if (r.kind == PlaceRow::Kind::Place && r.place.kind == Place::Kind::User && r.place.folder)
            return std::pair{places_.get(), *row};
    }
    return std::nullopt;
}

std::optional<size_t> PresetBrowser::target_at(Point p) const {
    if (!drag_) return std::nullopt;
    const auto row = places_->row_at(p.x, p.y);
    if (!row) return std::nullopt;
    const PlaceRow& r = rows_[*row];
    // A drop is possible on user places alone, the root included, and not on the place the preset
    // is already in.
    if (r.kind != PlaceRow::Kind::Place || r.place.kind != Place::Kind::User) return std::nullopt;
    if (r.place == entries_[drag_->row].place) return std::nullopt;
    return row;
}

// Keeps the ghost inside the panel's right edge: with that edge at 400 and a ghost 80 wide, a
// pointer at 380 gives x = 319 rather than 390.
Rect PresetBrowser::ghost_rect(Point p) const {
    const float w = dialog::text_width(entries_[drag_->row].name, Transform::identity()) + 12.f;
    const float x = std::min(p.x + 10.f, rect_.x + rect_.w - 1.f - w);
    const float y = std::clamp(p.y - 9.f, rect_.y + 1.f, rect_.y + rect_.h - 19.f);
    return Rect{x, y, w, List::ROW};
}

Rect PresetBrowser::target_rect(size_t row) const {
    const Rect r = places_->row_rect(row);
    return Rect{places_->rect().x + 1.f, r.y, places_width() - 2.f, List::ROW};
}

Cursor PresetBrowser::cursor(float x, float y) const {
    if (presets_->row_at(x, y) || places_->row_at(x, y)) return Cursor::PointingHand;
    return Cursor::Arrow;
}

// ---- drawing ----

void PresetBrowser::draw(Surface& dst, const Transform& t, const EditorReader& editor) {
    const Theme theme = theme::current();
    dialog::fill_rounded(dst, rect_, theme.surface, t);

    query_.draw(dst, t, editor);
    if (query_.len() == 0) {
        const Rect s = search_rect();
        dialog::label(dst, SEARCH_HINT, s.x + 8.f, s, theme.text_dim, t);
    }
    const bool over_close = pointer_ && close_box().contains(pointer_->x, pointer_->y);
    draw_close(dst, Rect{rect_.x + rect_.w - 23.f, rect_.y + 5.f, 18.f, 18.f}, over_close, t);

    places_->draw(dst, t, editor);
    presets_->draw(dst, t, editor);

    // `drag_` is set from the press on, so the dots vanish as soon as a user preset is held, even
    // before it moves.
    if (!drag_ && pointer_) {
        if (auto g = glyph_row(*pointer_)) {
            const Rect l = g->first->rect();
            const Rect r = g->first->row_rect(g->second);
            dialog::dots(dst, theme.text, t, l.x + l.w - 1.f - 19.f, r.y + 9.f);
        }
    }

    const std::vector<std::pair<std::string, Rect>> buttons = footer();
    if (const std::optional<std::string> message = status()) {
        // The message band stops 4 units before the first button, and its width is held at zero
        // when the buttons reach the left edge.
        const float right = buttons.empty() ? rect_.x + rect_.w : buttons.front().second.x - 4.f;
        const Rect band{rect_.x + 1.f, rect_.y + rect_.h - 29.f, std::max(right - rect_.x - 1.f, 0.f), 28.f};
        dialog::label(dst, *message, rect_.x + 7.f, band, theme.text, t);
    }
    for (const auto& [label, r] : buttons) {
        if (pointer_ && r.contains(pointer_->x, pointer_->y)) dialog::fill_rounded(dst, r, theme.hover, t);
        dialog::outline_in(dst, r, theme.outline, t, dialog::device_pixel(t));
        dialog::label(dst, label, r.x + r.w / 2.f - dialog::text_width(label, t) / 2.f, r, theme.text, t);
    }

    // Drawn after the lists and buttons so that the ghost and the drop outline lie on top of them.
    if (dragging()) {
        if (target_) dialog::outline_in(dst, target_rect(*target_), DROP_OUTLINE, t, 2.f);
        const Rect g = ghost_rect(drag_->last);
        dialog::fill_rounded(dst, g, theme.surface, t);
        dialog::outline(dst, g, t);
        dialog::label(dst, entries_[drag_->row].name, g.x + 6.f, g, theme.text, t);
    }
    dialog::outline(dst, rect_, t);
}

// ---- input ----

Reply PresetBrowser::input(const RawInput& event, EditorAccess& editor) {
    // Kept for the menus and dialogs, which are placed within the faceplate and are opened from
    // methods that do not ask for its size.
    window_ = editor.faceplate_size();
    Reply reply = std::visit(
        Overloaded{
            [&](const raw::PointerDown& e) { return press(e.position, event, editor); },
            [&](const raw::PointerMove& e) { return move(e.position, event, editor); },
            [&](const raw::PointerUp& e) { return release(e.position, event, editor); },
            [&](const raw::Wheel& e) {
                // The wheel follows the pointer over the places; anywhere else it goes to the
                // presets.
                if (places_->rect().contains(e.position.x, e.position.y)) return places_->input(event, editor);
                return presets_->input(event, editor);
            },
            [&](const raw::KeyChange& e) {
                if (is_list_key(e.key)) return presets_->input(event, editor);
                const std::string before = query_.text();
                Reply r = query_.input(event, editor);
                // An edit changes the filter, so the presets are rebuilt and the whole panel is
                // redrawn instead of what the field alone asked for. Keys that leave the text
                // alone, such as cursor moves, skip the rebuild.
                if (query_.text() != before) {
                    rebuild_presets(editor);
                    return Reply::handled();
                }
                return r;
            },
            [&](const raw::PointerLeave&) {
                pointer_.reset();
                return Reply::handled();
            },
            [](const auto&) { return Reply::ignored(); },
        },
        event.kind);
    // A list's action only notes the row: the list is rebuilt after it has finished.
    if (pending_ != Pending::None) reply = std::move(reply).and_then(run_pending(editor));
    // The search field's own answers (Enter) mean nothing here.
    if (reply.kind() == Reply::Kind::Close && !std::holds_alternative<raw::PointerDown>(event.kind))
        return Reply::handled();
    // Close thus leaves this method from a press alone, as with the close box; Open and Replace
    // pass through for any event.
    return reply;
}

// The order of the tests matters where areas overlap: the dots lie within a list row, so they are
// tested before the lists, or the press would go to the row instead.
Reply PresetBrowser::press(Point p, const RawInput& event, EditorAccess& editor) {
    pointer_ = p;
    if (close_box().contains(p.x, p.y)) return Reply::close();
    // Joining with Handled turns an Ignored or a Repaint of the field into a redraw of the whole
    // panel.
    if (search_rect().contains(p.x, p.y)) return query_.input(event, editor).and_then(Reply::handled());
    for (const auto& [label, r] : footer())
        if (r.contains(p.x, p.y)) return press_button(label, r, editor);
    if (auto g = glyph_row(p); g && glyph_area(*g->first, g->second).contains(p.x, p.y))
        return row_menu(*g->first, g->second, p, editor);
    if (places_->rect().contains(p.x, p.y)) return places_->input(event, editor);
    if (presets_->rect().contains(p.x, p.y)) {
        // Arms a drag for user presets; factory ones cannot be moved. The list gets the press as
        // well, so a press that never becomes a drag remains an ordinary click.
        if (auto row = presets_->row_at(p.x, p.y); row && entries_[*row].place.kind == Place::Kind::User)
            drag_ = Drag{*row, p, p, false};
        return presets_->input(event, editor);
    }
    return Reply::handled();
}

Reply PresetBrowser::move(Point p, const RawInput& event, EditorAccess& editor) {
    pointer_ = p;
    if (drag_) {
        const Point from = drag_->press;
        // Small movements are swallowed until the pointer is more than `DRAG_START` from the press
        // point, so a shaky click does not start a drag. Once `moving` is set, coming back near
        // that point does not undo it.
        if (!drag_->moving && std::hypot(p.x - from.x, p.y - from.y) <= DRAG_START) return Reply::handled();
        std::vector<Rect> damage;
        // The old ghost and target must be collected before `last` and `target_` are overwritten,
        // otherwise their pixels would stay on screen. The new ones are added after, and just
        // these rectangles are repainted.
        if (drag_->moving) damage.push_back(ghost_rect(drag_->last));
        if (target_) damage.push_back(target_rect(*target_));
        drag_->moving = true;
        drag_->last = p;
        target_ = target_at(p);
        damage.push_back(ghost_rect(p));
        if (target_) damage.push_back(target_rect(*target_));
        return Reply::repaint(std::move(damage));
    }
    query_.input(event, editor);
    places_->input(event, editor);
    presets_->input(event, editor);
    return Reply::handled();  // hover of rows, glyphs, buttons and the close box
}

// Ends a drag or passes the release on to the field and both lists.
Reply PresetBrowser::release(Point p, const RawInput& event, EditorAccess& editor) {
    pointer_ = p;
    // The drag state is taken out first, so it is clear on every path and before `update` can
    // replace the entries that `drag_->row` indexes.
    const std::optional<Drag> drag = std::exchange(drag_, std::nullopt);
    const std::optional<size_t> target = std::exchange(target_, std::nullopt);
    if (drag && drag->moving) {
        // The list still holds the press that began the drag; releasing it far away keeps the drop
        // from also activating the preset.
        presets_->input(release_outside(event.time_ms), editor);
        if (target) {
            // `e` refers into `entries_`, so it must not be used after the `update` below, which
            // may rebuild them. On failure `done` sets `changed`, which makes that `update`
            // rebuild and the message appear.
            const PresetEntry& e = entries_[drag->row];
            const Status moved =
                browser::move_preset(*shared_, PresetPath{e.place.folder, e.name}, rows_[*target].place.folder, editor);
            if (!moved) shared_->done(moved.error());
            update(editor);
        }
        return Reply::handled();
    }
    query_.input(event, editor);
    places_->input(event, editor);
    presets_->input(event, editor);
    return Reply::handled();
}

Reply PresetBrowser::run_pending(EditorAccess& editor) {
    // Cleared before acting, so a noted row is acted on once.
    const Pending what = std::exchange(pending_, Pending::None);
    if (what == Pending::Place) return activate_place(pending_row_, editor);
    if (what == Pending::Preset && pending_row_ < entries_.size()) load(pending_row_, editor);
    return Reply::handled();
}

Reply PresetBrowser::activate_place(size_t row, EditorAccess& editor) {
    if (row >= rows_.size()) return Reply::handled();
    // A copy, because `rebuild_places` replaces `rows_`.
    const PlaceRow r = rows_[row];
    switch (r.kind) {
        // A header is no place: rebuilding puts the selection back on the row of `place_`.
        case PlaceRow::Kind::Header: rebuild_places(); return Reply::handled();
        case PlaceRow::Kind::Place:
            place_ = r.place;
            // The text is cleared before `rebuild_presets`, which would otherwise go on showing
            // search results instead of the chosen place.
            query_.set_text("");
            rebuild_places();
            rebuild_presets(editor);
            return Reply::handled();
        case PlaceRow::Kind::NewFolder: break;
    }
    Result<std::string> created = shared_->store.create_folder();
    if (!created) {
        shared_->status = created.error();
        return Reply::handled();
    }
    place_ = Place::user(created.value());
    query_.set_text("");
    rebuild_places();
    rebuild_presets(editor);
    // The new folder's row is known after the rebuild alone; the rename field is then opened
    // exactly over it. If the row is not found, the folder still exists and is shown, without the
    // field.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind != PlaceRow::Kind::Place || rows_[i].place != place_) continue;
        const Rect rr = places_->row_rect(i);
        const Rect l = places_->rect();
        return Reply::open(browser::folder_rename(shared_, created.value(), Rect{l.x, rr.y, l.w, List::ROW}, true));
    }
    return Reply::handled();
}

void PresetBrowser::load(size_t row, EditorAccess& editor) {
    // A copy, because `update` at the end can rebuild `entries_`.
    const PresetEntry entry = entries_[row];
    // A temporary session that carries just the two preset sources, enough to open the entry
    // without touching the editor's own session. If opening fails, the editor keeps its present
    // preset.
    PresetSession source;
    source.factory = shared_->factory;
    source.store = shared_->store;
    Result<Preset> opened = open_entry(source, entry);
    if (!opened) {
        shared_->status = opened.error();
        return;
    }
    editor.load_preset(opened.value());
    editor.set_preset_place(entry.place);
    // Cleared before `update`, which may then put in a new status from the session; the other
    // order would wipe it.
    shared_->status.reset();
    update(editor);
}

Reply PresetBrowser::row_menu(const List& list, size_t row, Point p, EditorAccess&) {
    const browser::Frame frame{rect_, window_.first, window_.second};
    const Rect r = list.row_rect(row);
    const Rect l = list.rect();
    const Rect row_box{l.x, r.y, l.w, List::ROW};
    // The list's address tells presets from places, so `list` must be one of the browser's own two
    // lists.
    if (&list == presets_.get()) {
        const PresetEntry& e = entries_[row];
        return Reply::open(browser::preset_menu(shared_, PresetPath{e.place.folder, e.name}, row_box, p, frame));
    }
    const std::string folder = *rows_[row].place.folder;
    return Reply::open(browser::folder_menu(shared_, folder, row_box, p, frame, rows_[row].place == place_));
}

std::unique_ptr<Panel> PresetBrowser::save_as(EditorAccess& editor) const {
    const Rect r = dialog::centred_over(SAVE_AS_W, SAVE_AS_H, rect_, window_.first, window_.second);
    // From a factory place no folder is suggested, since user presets cannot be saved there. The
    // dialog may be null, which callers check.
    const std::optional<std::string> fallback = place_.kind == Place::Kind::User ? place_.folder : std::nullopt;
    return save_preset_as(editor, r, fallback);
}

Reply PresetBrowser::press_button(const std::string& label, const Rect& button, EditorAccess& editor) {
    if (label == "Random") {
        if (actions_.randomise) actions_.randomise(editor);
        shared_->done(std::nullopt);
    } else if (label == "Init") {
        editor.init_preset();
        shared_->done(std::nullopt);
    } else if (label == "Save") {
        // With no save action, or no user place to save to, Save turns into Save As. A failure
        // shows the session's status; success needs nothing here, as `update` follows the session.
        const SaveOutcome saved = actions_.save_in_place ? actions_.save_in_place(editor) : SaveOutcome::NoUserPlace;
        if (saved == SaveOutcome::NoUserPlace) {
            if (auto dialog = save_as(editor)) return Reply::open(std::move(dialog));
        } else if (saved == SaveOutcome::Failed) {
            shared_->done(editor.session().status);
        }
    } else if (label == "Save As…") {
        if (auto dialog = save_as(editor)) return Reply::open(std::move(dialog));
    } else if (label == "Export" && actions_.io) {
        const float h = 42.f;
        // Held 2 units inside the window's right edge, with the left margin winning when the
        // window is too narrow for both.
        const float x = std::max(std::min(button.x, window_.first - 2.f - MENU_W), 2.f);
        const float y = button.y > window_.second - 2.f ? std::max(button.y - 2.f * h, 2.f) : button.y - h;
        // The menu is a panel of its own, so its callback holds copies of the shared state and the
        // actions rather than `this`, and does not depend on the browser.
        std::shared_ptr<BrowserShared> shared = shared_;
        BrowserActions actions = actions_;
        return Reply::open(std::make_unique<List>(
            Rect{x, y, MENU_W, h}, std::vector<std::string>{"This preset…", "All user presets…"},
            [shared, actions](size_t i, EditorAccess& e) {
                if (i == 0) {
                    if (actions.export_current) actions.export_current(e);
                } else if (actions.export_all) {
                    // No message leaves the present status as it is.
                    if (std::optional<std::string> message = actions.export_all(e)) shared->done(std::move(message));
                }
                return Reply::close();
            }));
    } else if (label == "Import" && actions_.io) {
        actions_.io->import_file();
    } else if (label == "Share" && actions_.io) {
        const PresetText current = actions_.current_text ? actions_.current_text(editor) : PresetText{};
        // A returned text is an error and is shown; none means success.
        const std::optional<std::string> error = actions_.io->share(current.text);
        shared_->done(error ? *error : std::string("Link copied"));
    }
    return Reply::handled();
}

// ---- following the editor ----

Reply PresetBrowser::update(const EditorReader& editor) {
    const PresetSession& s = editor.session();
    // Comparing with the values last seen lets the browser follow the editor without pulling the
    // user back to the preset's place on calls where the session stayed the same.
    const bool moved = s.name != seen_name_ || s.place != seen_place_ || s.status != seen_status_;
    if (moved) {
        seen_name_ = s.name;
        seen_place_ = s.place;
        seen_status_ = s.status;
        if (s.place) place_ = *s.place;
        // A session without a status does not clear the browser's own message.
        if (s.status) shared_->status = s.status;
    }
    if (!moved && !shared_->changed) return Reply::ignored();
    shared_->changed = false;
    // Applied after the session's place, so a place asked for through `done` wins when both
    // changed. It is taken out so that it counts once.
    if (shared_->requested) place_ = *std::exchange(shared_->requested, std::nullopt);
    rows_ = shared_->place_rows();
    const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const PlaceRow& r) {
        return r.kind == PlaceRow::Kind::Place && r.place == place_;
    });
    // The place may be gone, for instance after its folder was renamed or removed, so the view
    // falls back to the user root.
    if (!listed) place_ = Place::user(std::nullopt);
    rebuild_places();
    rebuild_presets(editor);
    return Reply::handled();
}

}  // namespace tapestrel
