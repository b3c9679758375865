// The drop-down control: `DropDownField`, the widget the editor view draws every drop-down
// control of a faceplate with (the field look and the current choice's label), and
// `dropdown::menu`, the list of the parameter's choices that the view opens when the control is
// clicked. Both see the editor only as an `EditorReader`. [main thread] only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/editor_widget.h"
#include "editor/list.h"
#include "ui/text.h"

namespace tapestrel {

class DropDownField final : public EditorWidget {
public:
    using Labels = std::shared_ptr<const std::vector<std::string>>;

    DropDownField(Labels labels, Lettering lettering) : labels_(std::move(labels)), lettering_(std::move(lettering)) {}

    /// What it shows comes from the control's display state, so the editor never has news.
    bool update(const EditorReader&) override { return false; }
    /// The field and the label of choice round((steps - 1) x value).
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& state) override;
    void draw(Surface& dst, const Rect& rect, const Transform& t) override { draw(dst, rect, t, WidgetState{}); }

    const std::vector<std::string>& labels() const noexcept { return *labels_; }
    /// The index of the label shown for a display state.
    static size_t shown_index(const WidgetState& state) noexcept;

    static constexpr float TEXT_SIZE = 11.f;

private:
    Labels labels_;
    Lettering lettering_;
};

namespace dropdown {

/// Most rows a drop-down's menu shows at once.
inline constexpr size_t MAX_ROWS = 12;

/// The menu of parameter `param`'s choices for a drop-down at `control` (its rectangle on the
/// faceplate): at least as wide as the control, below it when at least four rows fit there or
/// there is more room below than above, else above it, inside the faceplate, with the current
/// choice selected. Choosing a row sets the parameter to it as one gesture and closes the menu.
/// Text is measured at `scale`.
std::unique_ptr<List> menu(const EditorReader& reader, const Rect& control, uint32_t param, float scale);

}  // namespace dropdown

}  // namespace tapestrel
