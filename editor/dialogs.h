// The dialogs: `Confirm` (a message, "Cancel" and one action button) and `SaveAs` (a preset
// name and a folder, "Cancel" and "Save"). The drawing they share is in dialog_drawing.h.
// [main thread] only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/dialog_drawing.h"
#include "editor/list.h"
#include "editor/panel.h"
#include "editor/shared_cell.h"
#include "editor/text_field.h"
#include "presets/result.h"
#include "presets/store.h"

namespace tapestrel {

class Confirm final : public Panel {
public:
    /// What the action button does (it may run again when it answers neither Close nor Replace).
    using Action = std::function<Reply(EditorAccess& editor)>;

    Confirm(const Rect& rect, std::string message, std::string action_label, Action action);

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    std::optional<Rect> opaque() const override;

    const std::string& message() const noexcept { return message_; }
    Rect cancel_button() const noexcept;
    Rect action_button() const noexcept;
    /// 0 "Cancel", 1 the action button.
    std::optional<int> hovered() const noexcept { return hovered_; }

private:
    std::optional<int> hovered_;
    std::string message_;
    std::string action_label_;
    Action action_;
    Rect rect_;
};

class SaveAs final : public Panel {
public:
    /// The chosen folder; absent is the root.
    using FolderCell = SharedCell<std::optional<std::string>>;
    /// Saves under (name, folder): the answer, or a message that keeps the dialog open.
    using SaveAction =
        std::function<Result<Reply>(std::string name, std::optional<std::string> folder, EditorAccess& editor)>;

    /// Most rows the folder list shows at once.
    static constexpr size_t FOLDER_ROWS = 8;

    SaveAs(const Rect& rect, std::string_view name, std::optional<std::string> folder, std::vector<std::string> folders,
           float window_w, float window_h, SaveAction save);

    /// Runs the save action with the field's text and the chosen folder: an error shows in the
    /// dialog, which stays open; otherwise the action's answer.
    Reply save(EditorAccess& editor);
    /// The folder list the selector opens, the chosen folder selected.
    std::unique_ptr<List> folder_list() const;

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    std::optional<Rect> opaque() const override;
    /// True except while the name waits for a text-prompt hook's answer.
    bool takes_text() const override { return !name_.prompting(); }
    /// The first poll offers the name to the text-prompt hook; a text it answers is saved.
    Reply poll(EditorAccess& editor) override;
    /// Repaints the selector when the chosen folder changed.
    Reply update(const EditorReader& editor) override;

    const TextField& name() const noexcept { return name_; }
    TextField& name() noexcept { return name_; }
    std::optional<std::string> folder() const;
    const std::optional<std::string>& error() const noexcept { return error_; }
    const std::vector<std::string>& folders() const noexcept { return folders_; }
    std::optional<int> hovered() const noexcept { return hovered_; }

    Rect name_rect() const noexcept;
    Rect selector() const noexcept;
    Rect error_rect() const noexcept;
    Rect cancel_button() const noexcept;
    Rect save_button() const noexcept;

private:
    Reply hover(float x, float y);

    std::optional<int> hovered_;
    TextField name_;
    std::vector<std::string> folders_;
    std::optional<std::string> error_;
    FolderCell folder_;
    std::optional<std::string> shown_folder_;  // the folder the selector was last repainted for
    SaveAction save_;
    Rect rect_;
    float window_w_, window_h_;
    bool polled_ = false;
    bool prompted_ = false;  // the name has been handed to a text-prompt hook
};

}  // namespace tapestrel
