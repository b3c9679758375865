// `Table`: a grid of parameter cells under a header of column titles, one row per item (the
// modulation matrix: one row per slot), with an optional close box.
//
// Cells show and edit parameters: a lamp toggled by a press, a choice opening a menu of its
// labels, a value bar dragged sideways (300 px the whole range, a tenth of that with Shift;
// Command-click resets it), a label, an action button and the row's flag text. Every change is
// a gesture of its own (begin, values, end), so the host records it as it would a faceplate
// control. A row can be drawn dimmed, and can mark choices of its menus as dimmed.
//
// The table draws from the values it last saw; `update` compares them with the editor's and
// repaints only the rows in which something shown changed. [main thread] only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "editor/list.h"
#include "editor/panel.h"
#include "ui/text.h"

namespace tapestrel {

/// A column: its title and width in logical pixels. Columns are laid out left to right.
struct Column {
    std::string title;
    float width = 0.f;
};

/// Takes a chosen choice in place of a plain set (a product rule for what else changes).
using ChoiceSetter = std::function<void(uint32_t choice, EditorAccess& editor)>;

/// The kinds of cells.
namespace cell {
/// A fixed text.
struct Label {
    std::string text;
};
/// A lamp, lit at a value of at least 0.5; a press flips it.
struct Toggle {
    uint32_t param = 0;
};
/// The current choice's label; a press opens the menu of choices.
struct Choice {
    uint32_t param = 0;
};
/// As `Choice`, but a chosen index goes to the setter.
struct ChoiceWithSetter {
    ChoiceSetter setter;
    uint32_t param = 0;
};
/// As `Choice`, with each choice's picture in the cell and the menu.
struct GlyphChoice {
    std::shared_ptr<const List::GlyphDrawer> drawer;
    uint32_t param = 0;
};
/// A bar and the formatted value; dragged sideways, reset with Command.
struct Value {
    uint32_t param = 0;
};
/// A label that runs an action on a press.
struct Action {
    std::string label;
    std::function<void(EditorAccess& editor)> run;
};
/// The row's flag text.
struct Flag {};
}  // namespace cell

using Cell = std::variant<cell::Label, cell::Toggle, cell::Choice, cell::ChoiceWithSetter, cell::GlyphChoice,
                          cell::Value, cell::Action, cell::Flag>;

/// One row: a cell per column and what it asks of the editor to be drawn.
struct Row {
    using DimWhen = std::function<bool(const EditorReader& editor)>;
    using DimChoicesWhen = std::function<bool(const EditorReader& editor, uint32_t param, uint32_t choice)>;
    using FlagText = std::function<std::optional<std::string>(const EditorReader& editor)>;

    Row() = default;
    explicit Row(std::vector<Cell> row_cells) : cells(std::move(row_cells)) {}

    std::vector<Cell> cells;
    DimWhen dimmed;                 // the whole row is drawn in the dim colour
    DimChoicesWhen dimmed_choices;  // choices of its menus drawn in the dim colour
    FlagText flag;                  // a short text; the row is drawn in the accent colour while it has one

    Row&& dim_when(DimWhen f) && {
        dimmed = std::move(f);
        return std::move(*this);
    }
    Row&& dim_choices_when(DimChoicesWhen f) && {
        dimmed_choices = std::move(f);
        return std::move(*this);
    }
    Row&& with_flag(FlagText f) && {
        flag = std::move(f);
        return std::move(*this);
    }
};

class Table final : public Panel {
public:
    static constexpr float HEADER = 20.f;
    static constexpr float ROW = 20.f;
    /// Pointer travel in logical pixels that drags a value across its whole range.
    static constexpr float DRAG_SPAN = 300.f;
    /// Most rows a cell's choice menu shows at once.
    static constexpr size_t MENU_ROWS = 10;
    /// The colour of the column titles.
    static constexpr Color TITLE_COLOUR{141, 141, 146, 255};

    /// A table over the editor's parameters, showing their current values; no close box.
    Table(const Rect& rect, std::vector<Column> columns, std::vector<Row> rows, const EditorReader& editor);

    /// Shows a close box at the top right that closes the table.
    Table& with_close_box(bool on = true) noexcept {
        close_box_ = on;
        return *this;
    }

    /// Reads the current values, dim flags and flag texts; the rows in which anything shown
    /// changed since the last refresh.
    std::vector<size_t> refresh(const EditorReader& editor);

    /// The menu of `param`'s choices for the cell `cell` (at least 100 wide, 130 with
    /// pictures), below it when all its rows fit there or there is more room below, else above
    /// it, inside a window `window_w` x `window_h`; the current choice is selected. Choosing a
    /// row hands it to `setter`, or else sets the parameter, and closes the menu.
    std::unique_ptr<List> menu(uint32_t param, const Rect& cell, ChoiceSetter setter,
                               std::shared_ptr<const List::GlyphDrawer> glyph, float window_w, float window_h,
                               std::vector<bool> dimmed) const;

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    std::optional<Rect> opaque() const override;
    Reply update(const EditorReader& editor) override;

    // ---- geometry ----

    /// The rows' area below the header.
    Rect body() const noexcept;
    /// The square that answers presses on the close box.
    Rect close_box() const noexcept { return Rect{rect_.x + rect_.w - 21.f, rect_.y + 1.f, 20.f, 20.f}; }
    /// The left edge of column `column`.
    float column_x(size_t column) const noexcept;
    /// The whole rectangle of a cell (it may reach beyond the body when scrolled).
    Rect cell_rect(size_t row, size_t column) const noexcept;
    /// The part of `r` inside the body.
    Rect visible(const Rect& r) const noexcept;
    /// The cell under a point, as (row, column).
    std::optional<std::pair<size_t, size_t>> cell_at(float x, float y) const noexcept;
    float max_scroll() const noexcept;
    bool scrolls() const noexcept { return max_scroll() > 0.f; }

    // ---- what it shows ----

    const std::vector<Row>& rows() const noexcept { return rows_; }
    const std::vector<Column>& columns() const noexcept { return columns_; }
    /// The value of `param` as last seen.
    float value(uint32_t param) const { return values_.at(param); }
    bool row_dimmed(size_t row) const { return caches_.at(row).dim; }
    const std::optional<std::string>& row_flag(size_t row) const { return caches_.at(row).flag; }
    std::optional<std::pair<size_t, size_t>> hovered_cell() const noexcept { return hovered_; }
    bool close_hovered() const noexcept { return close_hovered_; }
    float scroll() const noexcept { return scroll_; }
    /// The parameter being dragged, if any.
    std::optional<uint32_t> dragging() const noexcept;

private:
    struct RowCache {
        bool dim = false;
        std::optional<std::string> flag;
    };
    struct Drag {
        uint32_t param = 0;
        float start = 0.f;    // the normalised value at the press
        float start_x = 0.f;  // the pointer x at the press
    };

    Reply press(const raw::PointerDown& e, EditorAccess& editor);
    void end_drag(EditorAccess& editor);
    void draw_cell(Surface& dst, const Transform& t, size_t row, size_t column, Color colour);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::span<const ParamSpec> specs_;
    std::vector<float> values_;
    std::vector<RowCache> caches_;
    std::optional<std::pair<size_t, size_t>> hovered_;
    bool close_hovered_ = false;
    std::optional<Drag> drag_;
    Rect rect_;
    float scroll_ = 0.f;
    bool close_box_ = false;
    float window_w_ = 0.f, window_h_ = 0.f;
    Lettering lettering_;
};

}  // namespace tapestrel
