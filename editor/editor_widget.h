// Widgets of faceplate controls that draw from the editor state rather than from a display
// state alone (the live meters and scope), and `Drawn`, which lets a shared drawing object
// (the preset field) stand as a control's widget. Header-only. [main thread] only.
#pragma once

#include <utility>

#include "base/fatal.h"
#include "editor/editor_access.h"
#include "editor/shared_cell.h"
#include "ui/raster.h"
#include "ui/widget.h"

namespace tapestrel {

/// A control's widget that follows the editor state: `update` reads what it shows and says
/// whether its picture changed; `draw` paints it. The compositor calls it as a `Widget`, and
/// the display state is not used.
class EditorWidget : public Widget {
public:
    /// Takes what it shows from the editor; true when the picture changed (the view then
    /// damages the control).
    virtual bool update(const EditorReader& editor) = 0;
    virtual void draw(Surface& dst, const Rect& rect, const Transform& t) = 0;

    /// As a control's widget: the display state is not used unless a widget overrides this.
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState&) override { draw(dst, rect, t); }
};

/// A `Widget` that draws a shared object, borrowing it for the duration of the call. `T` has
/// `draw(Surface&, const Rect&, const Transform&)`. Drawing while the object is borrowed
/// elsewhere is a programming error.
template <class T>
class Drawn final : public Widget {
public:
    explicit Drawn(SharedCell<T> cell) : cell_(std::move(cell)) {}
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState&) override {
        auto obj = cell_.try_borrow_mut();
        if (!obj) fatal("a drawn object is in use while it is drawn");
        (*obj)->draw(dst, rect, t);
    }
    const SharedCell<T>& cell() const noexcept { return cell_; }

private:
    SharedCell<T> cell_;
};

}  // namespace tapestrel
