/*
 * Builds the small panels that rename, move and delete user presets and folders. A row menu
 * replaces itself with a rename field, a list of target folders or a confirmation, and that
 * panel's answer runs the store operation. Answers follow one order: change the store, stop with
 * its message as the status if it refuses, then bring the editor's preset name or place into line,
 * and finally call `done`. The callbacks hold the shared state by shared pointer and their other
 * data by value, since they run after the function that built them has returned.
 */
#include "editor/preset_browser_menus.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"
#include "editor/dialogs.h"

namespace tapestrel::browser {

namespace {

// Both name and place must match, so a session lacking either is never current. Callers ask after
// the store has changed but pass the old path, because the session keeps the old identity until
// they update it.
bool is_current(const EditorReader& editor, const PresetPath& path) {
    const PresetSession& s = editor.session();
    return s.name && *s.name == path.name && s.place && *s.place == Place::user(path.folder);
}

Rect confirm_rect(const Frame& frame) {
    return dialog::centred_over(PresetBrowser::CONFIRM_W, PresetBrowser::CONFIRM_H, frame.browser, frame.window_w,
                                frame.window_h);
}

/// A field over a row of a list whose rectangle across is `row`: 1 in from the list's left and
/// 2 narrower, exactly where the list draws the row, so none of the row shows beside it.
Rect field_over(const Rect& row) { return Rect{row.x + 1.f, row.y, row.w - 2.f, List::ROW}; }

// A refused name returns handled instead of close, so the field stays open for another try while
// the status shows the reason.
std::unique_ptr<Panel> preset_rename(std::shared_ptr<BrowserShared> shared, PresetPath path, const Rect& row) {
    auto field = std::make_unique<TextField>(field_over(row), path.name);
    field->with_title("Preset Name").with_max_bytes(MAX_NAME_BYTES);
    field->with_answer([shared, path](const std::string& text, EditorAccess& editor) {
        const Status renamed = shared->store.rename(path, text);
        if (!renamed) {
            shared->done(renamed.error());
            return Reply::handled();
        }
        // The value is taken without a check, which relies on the rename having refused any text
        // that `valid_name` refuses.
        if (is_current(editor, path)) editor.set_preset_name(valid_name(text).value());
        shared->done(std::nullopt);
        return Reply::close();
    });
    return field;
}

std::unique_ptr<Panel> move_menu(std::shared_ptr<BrowserShared> shared, PresetPath path, Point at,
                                 const Frame& frame) {
    // Runs parallel to the menu's labels: row i of the list moves to targets[i], and an absent
    // value is the root. The preset's own folder is left out.
    std::vector<std::optional<std::string>> targets;
    for (const Folder& f : shared->store.tree())
        if (f.name != path.folder) targets.push_back(f.name);
    std::vector<std::string> items;
    for (const auto& t : targets) items.push_back(t ? *t : std::string(ROOT_FOLDER_NAME));
    // With no other folder to offer, the menu is still one row high rather than empty.
    const float rows = static_cast<float>(std::max<size_t>(items.size(), 1));
    const Rect r = menu_rect(at.x, at.y, List::height_for(rows), frame);
    return std::make_unique<List>(r, std::move(items), [shared, path, targets](size_t i, EditorAccess& editor) {
        if (i >= targets.size()) return Reply::close();
        // A successful move has already called `done` with the target place, so only a failure is
        // reported here.
        const Status moved = move_preset(*shared, path, targets[i], editor);
        if (!moved) shared->done(moved.error());
        return Reply::close();
    });
}

std::unique_ptr<Panel> delete_preset(std::shared_ptr<BrowserShared> shared, PresetPath path, const Frame& frame) {
    return std::make_unique<Confirm>(confirm_rect(frame), "Delete " + curly_quoted(path.display()) + "?", "Delete",
                                     [shared, path](EditorAccess& editor) {
                                         const Status removed = shared->store.remove(path);
                                         if (!removed) {
                                             shared->done(removed.error());
                                             return Reply::close();
                                         }
                                         // Only the place is cleared; the name is left alone.
                                         // Without a place the sound no longer counts as a stored
                                         // user preset, so saving it leads to Save As.
                                         if (is_current(editor, path)) editor.set_preset_place(std::nullopt);
                                         shared->done("Deleted " + curly_quoted(path.display()));
                                         return Reply::close();
                                     });
}

std::unique_ptr<Panel> delete_folder(std::shared_ptr<BrowserShared> shared, std::string folder, const Frame& frame) {
    // Counted when the question is built, not when it is answered. A folder missing from the tree
    // counts as 0 and gets the plain question; 3 presets give "and its 3 presets?".
    size_t count = 0;
    for (const Folder& f : shared->store.tree())
        if (f.name == folder) count = f.presets.size();
    std::string message = "Delete " + curly_quoted(folder);
    if (count == 1)
        message += " and its preset?";
    else if (count > 1)
        message += " and its " + std::to_string(count) + " presets?";
    else
        message += "?";
    return std::make_unique<Confirm>(confirm_rect(frame), std::move(message), "Delete",
                                     [shared, folder](EditorAccess& editor) {
                                         const Status removed = shared->store.remove_folder(folder);
                                         if (!removed) {
                                             shared->done(removed.error());
                                             return Reply::close();
                                         }
                                         const std::optional<Place>& place = editor.session().place;
                                         // Only the place is compared, since deleting the folder
                                         // takes whichever of its presets is current.
                                         if (place && *place == Place::user(folder)) editor.set_preset_place(std::nullopt);
                                         shared->done("Deleted " + curly_quoted(folder));
                                         return Reply::close();
                                     });
}

}  // namespace

// Sideways the menu slides; vertically it flips so that its bottom edge sits at py. In an 800 x
// 600 window, a press at (700, 580) with height 60 gives x = 648 and, as 640 passes 598, y = 520.
// In a window too small for the menu the margin of 2 at the left and top wins.
Rect menu_rect(float px, float py, float height, const Frame& frame) noexcept {
    const float w = PresetBrowser::MENU_W;
    const float x = std::max(std::min(px, frame.window_w - 2.f - w), 2.f);
    const float y = py + height <= frame.window_h - 2.f ? py : std::max(py - height, 2.f);
    return Rect{x, y, w, height};
}

// On failure the shared state is untouched and the error goes back to the caller, who must report
// it.
Status move_preset(BrowserShared& shared, const PresetPath& path, const std::optional<std::string>& target,
                   EditorAccess& editor) {
    const Status moved = shared.store.move_to(path, target);
    if (!moved) return moved;
    if (is_current(editor, path)) editor.set_preset_place(Place::user(target));
    shared.done(std::nullopt, Place::user(target));
    return success();
}

std::unique_ptr<Panel> preset_menu(std::shared_ptr<BrowserShared> shared, PresetPath path, Rect row, Point at,
                                   const Frame& frame) {
    const Rect r = menu_rect(at.x, at.y, List::height_for(3.f), frame);
    // The labels, the row count given to `height_for` and the case numbers must stay in step. Any
    // index past 1 reaches the delete confirmation, so a label added at the end needs its own
    // case.
    return std::make_unique<List>(r, std::vector<std::string>{"Rename", "Move to…", "Delete"},
                                  [shared, path, row, frame, r](size_t i, EditorAccess&) {
                                      switch (i) {
                                          case 0: return Reply::replace(preset_rename(shared, path, row));
                                          // Opens at this menu's fitted corner, not at the
                                          // original press, and is then fitted again for its own
                                          // height.
                                          case 1: return Reply::replace(move_menu(shared, path, {r.x, r.y}, frame));
                                          default: return Reply::replace(delete_preset(shared, path, frame));
                                      }
                                  });
}

std::unique_ptr<Panel> folder_menu(std::shared_ptr<BrowserShared> shared, std::string folder, Rect row, Point at,
                                   const Frame& frame, bool shown) {
    const Rect r = menu_rect(at.x, at.y, List::height_for(2.f), frame);
    // Every row but the first leads to deletion; `shown` matters only to the rename.
    return std::make_unique<List>(r, std::vector<std::string>{"Rename", "Delete"},
                                  [shared, folder, row, frame, shown](size_t i, EditorAccess&) {
                                      if (i == 0) return Reply::replace(folder_rename(shared, folder, row, shown));
                                      return Reply::replace(delete_folder(shared, folder, frame));
                                  });
}

std::unique_ptr<Panel> folder_rename(std::shared_ptr<BrowserShared> shared, std::string folder, Rect row, bool shown) {
    auto field = std::make_unique<TextField>(field_over(row), folder);
    field->with_title("Folder Name").with_max_bytes(MAX_NAME_BYTES);
    field->with_answer([shared, folder, shown](const std::string& text, EditorAccess& editor) {
        const Status renamed = shared->store.rename_folder(folder, text);
        if (!renamed) {
            shared->done(renamed.error());
            return Reply::handled();
        }
        // The place is built from the validated name rather than the typed text, so that it
        // matches the folder as the store knows it.
        const std::string new_name = valid_folder_name(text).value();
        const std::optional<Place>& place = editor.session().place;
        if (place && *place == Place::user(folder)) editor.set_preset_place(Place::user(new_name));
        // A folder on show must be requested under its new name, as the old one no longer exists
        // in the store. Otherwise no place is requested and the browser is not asked to move.
        shared->done(std::nullopt, shown ? std::optional<Place>(Place::user(new_name)) : std::nullopt);
        return Reply::close();
    });
    return field;
}

}  // namespace tapestrel::browser
