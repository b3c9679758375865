// The panels the preset browser opens for filing: the row menus of user presets and user
// folders, the inline rename fields, the move-to menu and the delete confirmations. Each works
// on the store the browser shares and reports through `BrowserShared::done`. [main thread] only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "editor/preset_browser.h"

namespace tapestrel::browser {

/// The window the panels stay inside, and the browser they open over.
struct Frame {
    Rect browser;
    float window_w = 0.f, window_h = 0.f;
};

/// A menu `height` high whose top-left corner is (px, py) kept inside the window.
Rect menu_rect(float px, float py, float height, const Frame& frame) noexcept;

/// "Rename", "Move to…", "Delete" for a user preset; `row` is its row in the presets list.
std::unique_ptr<Panel> preset_menu(std::shared_ptr<BrowserShared> shared, PresetPath path, Rect row, Point at,
                                   const Frame& frame);
/// "Rename", "Delete" for a named user folder; `row` is its row in the places list.
std::unique_ptr<Panel> folder_menu(std::shared_ptr<BrowserShared> shared, std::string folder, Rect row, Point at,
                                   const Frame& frame, bool shown);
/// The inline field that renames `folder`; a renamed folder that was `shown` is shown again
/// under its new name.
std::unique_ptr<Panel> folder_rename(std::shared_ptr<BrowserShared> shared, std::string folder, Rect row, bool shown);
/// Moves a user preset to another user folder (absent: the root); on success the editor's
/// place follows a moved current preset and the browser is asked to show the target.
Status move_preset(BrowserShared& shared, const PresetPath& path, const std::optional<std::string>& target,
                   EditorAccess& editor);

}  // namespace tapestrel::browser
