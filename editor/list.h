// `List`: a scrolling column of text rows, 18 high, with an optional small picture before each
// row's text. It is every pop-up menu of the editor (a drop-down's values, a table cell's
// choices, the Save As folder list) and the preset browser's two lists.
//
// A row is activated by a press and a release on the same row, or by Enter on the selected
// row; the list's action then answers for it (a menu answers Close). The pointer, the wheel,
// a scroll bar (thumb drag and paging presses beside it) and the arrow, page, Home and End keys
// move the selection and the view. Dimmed rows are only drawn dimmer: an owner that treats
// some rows as inert decides so in its action. [main thread] only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/panel.h"
#include "ui/text.h"

namespace tapestrel {

class List final : public Panel {
public:
    /// What activating row `row` does; its answer is the list's.
    using Action = std::function<Reply(size_t row, EditorAccess& editor)>;
    /// Draws a row's picture into the glyph box in the row's colour.
    using GlyphDrawer =
        std::function<void(Surface& dst, const Rect& box, size_t row, Color colour, const Transform& t)>;

    static constexpr float ROW = 18.f;

    /// How many rows, from 1 to `most`, a list fits into `space` logical pixels.
    static float rows_fitting(float space, float most) noexcept;
    /// The height of a list showing `rows` rows.
    static constexpr float height_for(float rows) noexcept { return ROW * rows + 6.f; }

    /// Nothing selected, hovered or pressed, nothing dimmed, no pictures, scrolled to the top.
    List(const Rect& rect, std::vector<std::string> items, Action action);

    /// Rows whose flag is true are drawn dimmed (rows past the flags are not).
    List& with_dimmed(std::vector<bool> flags);
    /// Draws a picture before every row's text.
    List& with_glyph(std::shared_ptr<const GlyphDrawer> drawer);
    /// Selects `row` and scrolls so that it is centred when the list can scroll that far; a row
    /// past the end changes nothing.
    List& with_selected(size_t row);

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    std::optional<Rect> opaque() const override;

    // ---- what it shows ----

    const std::vector<std::string>& items() const noexcept { return items_; }
    std::optional<size_t> selected() const noexcept { return selected_; }
    std::optional<size_t> hovered() const noexcept { return hovered_; }
    float scroll() const noexcept { return scroll_; }
    bool dimmed(size_t row) const noexcept { return row < dimmed_.size() && dimmed_[row]; }

    // ---- geometry ----

    /// The visible height of the rows: h - 6.
    float visible_height() const noexcept { return rect_.h - 6.f; }
    /// How far the list scrolls: content height - visible height (scrolls only when above 0).
    float max_scroll() const noexcept { return ROW * static_cast<float>(items_.size()) - visible_height(); }
    bool scrolls() const noexcept { return max_scroll() > 0.f; }
    /// The width of a row: w - 10 beside a scroll bar, else w - 2.
    float row_width() const noexcept { return rect_.w - (scrolls() ? 10.f : 2.f); }
    /// The row under a point, if any.
    std::optional<size_t> row_at(float x, float y) const noexcept;
    /// The visible part of a row.
    Rect row_rect(size_t row) const noexcept;
    /// The scroll bar's thumb: (top, bottom), in whole logical pixels.
    std::pair<float, float> thumb() const noexcept;
    /// The thumb's height before rounding.
    float thumb_height() const noexcept;

private:
    Reply activate(size_t row, EditorAccess& editor);
    Reply key(Key key);
    /// Scrolls to `y` limited to the list's range; whether the scroll changed.
    bool scroll_to(float y) noexcept;

    std::optional<size_t> selected_, hovered_, pressed_;
    std::vector<std::string> items_;
    std::vector<bool> dimmed_;
    Lettering lettering_;
    Action action_;
    Rect rect_;
    std::shared_ptr<const GlyphDrawer> glyph_;
    struct ThumbDrag {
        float press_y = 0.f;
        float press_scroll = 0.f;
    };
    std::optional<ThumbDrag> drag_;
    float scroll_ = 0.f;
};

}  // namespace tapestrel
