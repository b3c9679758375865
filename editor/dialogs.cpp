/*
 * Draws two panels and turns raw input into replies that close them, open a list, repaint or run a
 * caller's action. Button rectangles are computed from the panel's rectangle on each use, so
 * drawing, hit testing and hover repaints agree. The folder choice lives in a cell shared with the
 * list that the selector opens: picking a row writes the cell, and a later update notices the
 * difference and repaints. Saving by button, by Enter or by a prompt's answer goes through one
 * method.
 */
#include "editor/dialogs.h"

#include <algorithm>
#include <variant>

namespace tapestrel {

namespace {

// The part of a panel reported as opaque. The inset of 3 equals the corner radius, which leaves
// the rounded corners out: a 200 x 80 panel gives 194 x 74. A panel 6 or less in either direction
// has no such part.
std::optional<Rect> inner(const Rect& r) {
    if (r.w > 6.f && r.h > 6.f) return dialog::inset(r, 3.f);
    return std::nullopt;
}

/// Which of two buttons holds a point: 0, 1 or none.
std::optional<int> button_at(const Rect& first, const Rect& second, float x, float y) {
    // The first button wins where the two overlap.
    if (first.contains(x, y)) return 0;
    if (second.contains(x, y)) return 1;
    return std::nullopt;
}

/// The answer to a move of the hover between two buttons.
Reply hover_change(std::optional<int>& hovered, std::optional<int> now, const Rect& first, const Rect& second) {
    if (now == hovered) return Reply::ignored();
    std::vector<Rect> rects;
    // Both the button left and the button entered need repainting: going from 0 to 1 gives two
    // rectangles, from none to 1 only the second.
    for (std::optional<int> h : {hovered, now})
        if (h) rects.push_back(*h == 0 ? first : second);
    // Stored only after the loop, which still needs the previous value.
    hovered = now;
    return Reply::repaint(std::move(rects));
}

// A downward arrow 6 wide and 3 high, centred on (cx, cy).
void chevron(Surface& dst, float cx, float cy, Color colour, const Transform& t) {
    stroke_path(dst, Path().move_to(cx - 3.f, cy - 1.5f).line_to(cx, cy + 1.5f).line_to(cx + 3.f, cy - 1.5f),
                Paint::solid(colour), Stroke{1.2f, LineCap::Round, LineJoin::Round}, t);
}

}  // namespace

// ---- Confirm ----

Confirm::Confirm(const Rect& rect, std::string message, std::string action_label, Action action)
    : message_(std::move(message)), action_label_(std::move(action_label)), action_(std::move(action)), rect_(rect) {}

// In a panel 300 wide this spans 140 to 212 and the action button 218 to 290, leaving a gap of 6
// between them and a margin of 10 at the right.
Rect Confirm::cancel_button() const noexcept {
    return Rect{rect_.x + rect_.w - 160.f, rect_.y + rect_.h - 32.f, 72.f, 22.f};
}
Rect Confirm::action_button() const noexcept {
    return Rect{rect_.x + rect_.w - 82.f, rect_.y + rect_.h - 32.f, 72.f, 22.f};
}
std::optional<Rect> Confirm::opaque() const { return inner(rect_); }

void Confirm::draw(Surface& dst, const Transform& t, const EditorReader&) {
    const Theme theme = theme::current();
    dialog::fill_rounded(dst, rect_, theme.surface, t);
    dialog::outline(dst, rect_, t);
    dialog::label(dst, message_, rect_.x + 10.f, Rect{rect_.x + 10.f, rect_.y + 10.f, rect_.w - 20.f, 18.f}, theme.text,
                  t);
    dialog::button(dst, "Cancel", cancel_button(), hovered_ == 0, false, t);
    dialog::button(dst, action_label_, action_button(), hovered_ == 1, true, t);
}

Cursor Confirm::cursor(float x, float y) const {
    return button_at(cancel_button(), action_button(), x, y) ? Cursor::PointingHand : Cursor::Arrow;
}

Reply Confirm::input(const RawInput& event, EditorAccess& editor) {
    if (const auto* e = std::get_if<raw::PointerDown>(&event.kind)) {
        const auto at = button_at(cancel_button(), action_button(), e->position.x, e->position.y);
        if (at == 0) return Reply::close();
        if (at == 1) return action_ ? action_(editor) : Reply::ignored();
        // A press that misses both buttons is still consumed.
        return Reply::handled();
    }
    if (const auto* e = std::get_if<raw::PointerMove>(&event.kind))
        return hover_change(hovered_, button_at(cancel_button(), action_button(), e->position.x, e->position.y),
                            cancel_button(), action_button());
    if (const auto* e = std::get_if<raw::KeyChange>(&event.kind)) {
        // Enter runs the action whichever button is hovered, and only on the press, not the
        // release.
        if (e->pressed && e->key == Key::ENTER && action_) return action_(editor);
    }
    return Reply::ignored();
}

// ---- SaveAs ----

SaveAs::SaveAs(const Rect& rect, std::string_view name, std::optional<std::string> folder,
               std::vector<std::string> folders, float window_w, float window_h, SaveAction save)
    : name_(Rect{rect.x + 62.f, rect.y + 10.f, rect.w - 72.f, 20.f}, name),
      folders_(std::move(folders)),
      folder_(FolderCell::make(folder)),
      shown_folder_(std::move(folder)),
      save_(std::move(save)),
      rect_(rect),
      window_w_(window_w),
      window_h_(window_h) {
    // The cell is initialised before shown_folder_ because it is declared first, so it reads the
    // folder before the move empties it. Both start equal, and update() stays quiet until the
    // choice changes.
    name_.with_title("Save Preset As").with_max_bytes(MAX_NAME_BYTES);
}

// Must stay equal to the rectangle the constructor gives name_, since input() uses this one to
// decide which presses reach the field.
Rect SaveAs::name_rect() const noexcept { return Rect{rect_.x + 62.f, rect_.y + 10.f, rect_.w - 72.f, 20.f}; }
Rect SaveAs::selector() const noexcept { return Rect{rect_.x + 62.f, rect_.y + 38.f, rect_.w - 72.f, 20.f}; }
// Ends 4 short of "Cancel": in a panel 300 wide it spans 10 to 136, and the button starts at 140.
Rect SaveAs::error_rect() const noexcept {
    return Rect{rect_.x + 10.f, rect_.y + rect_.h - 32.f, rect_.w - 174.f, 22.f};
}
Rect SaveAs::cancel_button() const noexcept {
    return Rect{rect_.x + rect_.w - 160.f, rect_.y + rect_.h - 32.f, 72.f, 22.f};
}
Rect SaveAs::save_button() const noexcept {
    return Rect{rect_.x + rect_.w - 82.f, rect_.y + rect_.h - 32.f, 72.f, 22.f};
}
std::optional<Rect> SaveAs::opaque() const { return inner(rect_); }

// Returns a copy, so no borrow of the cell is still held when a list row wants to change it.
std::optional<std::string> SaveAs::folder() const {
    auto f = folder_.try_borrow();
    if (!f) fatal("the chosen folder is read while it is being changed");
    return **f;
}

Reply SaveAs::save(EditorAccess& editor) {
    if (!save_) return Reply::ignored();
    // The name is passed on as typed, even when empty; judging it is left to the save action.
    Result<Reply> outcome = save_(name_.text(), folder(), editor);
    if (!outcome) {
        error_ = outcome.error();
        return Reply::handled();
    }
    return std::move(outcome).value();
}

std::unique_ptr<List> SaveAs::folder_list() const {
    // The root takes row 0, so folder i sits in row i + 1 here, in the preselection and in the row
    // handler.
    std::vector<std::string> choices{std::string(ROOT_FOLDER_NAME)};
    choices.insert(choices.end(), folders_.begin(), folders_.end());
    const Rect s = selector();
    // With 11 choices the list is 8 rows high; with 3 it is 3 rows high.
    const float h = List::height_for(static_cast<float>(std::min(choices.size(), FOLDER_ROWS)));
    Rect r{s.x, s.y + s.h + 1.f, s.w, h};
    // The list opens below the selector if it ends at least 2 above the window's bottom, otherwise
    // above it, but no higher than y = 2. For a selector at y 100 and a list 80 high, the list
    // would end at 201: a window 203 high keeps it below, one 202 high moves it up to y 19.
    if (!(window_h_ - 2.f >= s.y + s.h + 1.f + h)) r.y = std::max(s.y - 1.f - h, 2.f);

    const std::optional<std::string> chosen = folder();
    size_t selected = 0;
    if (chosen) {
        const auto it = std::find(folders_.begin(), folders_.end(), *chosen);
        // A chosen folder that is not in the list leaves the root row selected, while the cell
        // keeps its name.
        if (it != folders_.end()) selected = static_cast<size_t>(it - folders_.begin()) + 1;
    }
    // The handler captures the cell and its own copy of the folder names rather than this dialog,
    // so it does not depend on the dialog's lifetime. Row 3 stores folders[2].
    auto list =
        std::make_unique<List>(r, std::move(choices), [cell = folder_, folders = folders_](size_t row, EditorAccess&) {
            auto f = cell.try_borrow_mut();
            if (!f) fatal("the chosen folder is changed while it is in use");
            **f = row == 0 ? std::nullopt : std::optional<std::string>(folders[row - 1]);
            return Reply::close();
        });
    list->with_selected(selected);
    return list;
}

void SaveAs::draw(Surface& dst, const Transform& t, const EditorReader& editor) {
    const Theme theme = theme::current();
    dialog::fill_rounded(dst, rect_, theme.surface, t);
    dialog::outline(dst, rect_, t);
    dialog::label(dst, "Name", rect_.x + 10.f, Rect{rect_.x + 10.f, rect_.y + 10.f, 52.f, 20.f}, theme.text_dim, t);
    dialog::label(dst, "Folder", rect_.x + 10.f, Rect{rect_.x + 10.f, rect_.y + 38.f, 52.f, 20.f}, theme.text_dim, t);
    name_.draw(dst, t, editor);

    const Rect s = selector();
    dialog::outline_in(dst, s, theme.outline, t, dialog::device_pixel(t));
    // The local copy must outlive the label call, which only gets a view of its text.
    const std::optional<std::string> chosen = folder();
    dialog::label(dst, chosen ? std::string_view(*chosen) : ROOT_FOLDER_NAME, s.x + 6.f, s, theme.text, t);
    chevron(dst, s.x + s.w - 10.f, s.y + s.h / 2.f, theme.text_dim, t);

    if (error_) dialog::label(dst, *error_, error_rect().x, error_rect(), theme.text, t);
    dialog::button(dst, "Cancel", cancel_button(), hovered_ == 0, false, t);
    dialog::button(dst, "Save", save_button(), hovered_ == 1, true, t);
}

Cursor SaveAs::cursor(float x, float y) const {
    return button_at(cancel_button(), save_button(), x, y) ? Cursor::PointingHand : Cursor::Arrow;
}

Reply SaveAs::hover(float x, float y) {
    return hover_change(hovered_, button_at(cancel_button(), save_button(), x, y), cancel_button(), save_button());
}

Reply SaveAs::input(const RawInput& event, EditorAccess& editor) {
    if (const auto* e = std::get_if<raw::PointerDown>(&event.kind)) {
        const float x = e->position.x, y = e->position.y;
        if (name_rect().contains(x, y)) {
            // Once a prompt has accepted the name, pressing the field asks it again instead of
            // editing in place.
            if (prompted_) {
                name_.ask(editor);
                return Reply::handled();
            }
            return name_.input(event, editor);
        }
        if (selector().contains(x, y)) return Reply::open(folder_list());
        if (cancel_button().contains(x, y)) return Reply::close();
        if (save_button().contains(x, y)) return save(editor);
        return Reply::handled();
    }
    // Moves and releases reach the field wherever the pointer is, so a press that began inside it
    // can be followed outside its rectangle.
    if (const auto* e = std::get_if<raw::PointerMove>(&event.kind))
        return Reply::combine(name_.input(event, editor), hover(e->position.x, e->position.y));
    if (std::holds_alternative<raw::PointerUp>(event.kind)) return name_.input(event, editor);
    if (const auto* e = std::get_if<raw::KeyChange>(&event.kind)) {
        // Tested before the field sees the key, so Enter always saves.
        if (e->pressed && e->key == Key::ENTER) return save(editor);
        return name_.input(event, editor);
    }
    return Reply::ignored();
}

Reply SaveAs::poll(EditorAccess& editor) {
    // The first poll only makes the offer, and the flag is set beforehand so that it is made once;
    // later polls look for the answer.
    if (!polled_) {
        polled_ = true;
        if (name_.ask(editor)) prompted_ = true;
        return Reply::ignored();
    }
    const std::optional<PromptAnswer> answer = name_.answered();
    // An answer without text leaves the name as it was and saves nothing.
    if (!answer || !answer->text) return Reply::ignored();
    name_.set_text(*answer->text);
    Reply reply = save(editor);
    // The name has changed by now, so an ignored save is still reported as handled.
    return reply.kind() == Reply::Kind::Ignored ? Reply::handled() : std::move(reply);
}

Reply SaveAs::update(const EditorReader&) {
    std::optional<std::string> now = folder();
    if (now == shown_folder_) return Reply::ignored();
    // Remembered before replying, so one change of folder causes one repaint.
    shown_folder_ = std::move(now);
    return Reply::repaint({selector()});
}

}  // namespace tapestrel
