// Panels: everything the editor draws above the faceplate (text fields, tooltips, drop-down
// lists, tables, dialogs, the preset browser), and `Reply`, what a panel answers to input.
//
// The editor view keeps a stack of shared panels; the top one gets input, and each is drawn
// through a `PanelOverlay` in the compositor's overlay list. A panel sees the editor only
// through `EditorReader` (drawing, updates) and `EditorAccess` (input, ticks). Header-only so
// that the editor can be built before any concrete panel. [main thread] only.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <cstdint>
#include <vector>

#include "base/fatal.h"
#include "editor/editor_access.h"
#include "editor/shared_cell.h"
#include "ui/compositor.h"
#include "ui/cursor.h"
#include "ui/geometry.h"
#include "ui/input.h"
#include "ui/raster.h"

namespace tapestrel {

class Panel;

/// What a panel answers to input or to a tick.
class Reply {
public:
    enum class Kind : uint8_t {
        Ignored,  // the event meant nothing to the panel
        Handled,  // used; redraw the panel
        Repaint,  // used; redraw `rects()` only
        Close,    // close this panel
        Open,     // push `panel` on top of this one
        Replace,  // close this panel and put `panel` in its place
    };

    Reply() = default;

    static Reply ignored() { return Reply(Kind::Ignored); }
    static Reply handled() { return Reply(Kind::Handled); }
    static Reply close() { return Reply(Kind::Close); }
    static Reply open(std::unique_ptr<Panel> p) { return Reply(Kind::Open, std::move(p)); }
    static Reply replace(std::unique_ptr<Panel> p) { return Reply(Kind::Replace, std::move(p)); }
    /// `Repaint` with the rectangles, or `Ignored` when there are none.
    static Reply repaint(std::vector<Rect> rects) {
        if (rects.empty()) return ignored();
        Reply r(Kind::Repaint);
        r.rects_ = std::move(rects);
        return r;
    }

    /// Combines two answers: a closing or opening answer wins (a's first); Ignored yields to the
    /// other; two repaints join their rectangles (a's first); anything else is Handled.
    static Reply combine(Reply a, Reply b) {
        if (a.changes_stack()) return a;
        if (a.kind_ == Kind::Ignored || b.changes_stack()) return b;
        if (b.kind_ == Kind::Ignored) return a;
        if (a.kind_ == Kind::Repaint && b.kind_ == Kind::Repaint) {
            a.rects_.insert(a.rects_.end(), b.rects_.begin(), b.rects_.end());
            return a;
        }
        return handled();
    }
    /// `combine` as a member: this answer, then `b`.
    Reply and_then(Reply b) && { return combine(std::move(*this), std::move(b)); }

    Kind kind() const noexcept { return kind_; }
    /// Close, Open or Replace.
    bool changes_stack() const noexcept { return kind_ == Kind::Close || kind_ == Kind::Open || kind_ == Kind::Replace; }
    /// The rectangles of a Repaint (empty otherwise).
    const std::vector<Rect>& rects() const noexcept { return rects_; }
    /// The new panel of an Open or Replace, moved out.
    std::unique_ptr<Panel> take_panel() noexcept { return std::move(panel_); }

private:
    explicit Reply(Kind k, std::unique_ptr<Panel> p = nullptr) : kind_(k), panel_(std::move(p)) {}
    Kind kind_ = Kind::Ignored;
    std::vector<Rect> rects_;
    std::unique_ptr<Panel> panel_;
};

/// Something drawn above the faceplate that takes input while it is on top.
class Panel {
public:
    virtual ~Panel() = default;
    virtual Rect rect() const = 0;
    virtual void draw(Surface& dst, const Transform& t, const EditorReader& editor) = 0;
    /// The cursor over the logical point (x, y) of the panel.
    virtual Cursor cursor(float x, float y) const = 0;
    virtual Reply input(const RawInput& event, EditorAccess& editor) = 0;
    /// A rectangle the panel covers completely; the compositor skips drawing under it.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
    /// True when the panel wants keyboard text.
    virtual bool takes_text() const { return false; }
    /// Called on every tick while the panel is on top.
    virtual Reply poll(EditorAccess&) { return Reply::ignored(); }
    /// Called when the model changed.
    virtual Reply update(const EditorReader&) { return Reply::ignored(); }
};

using SharedPanel = SharedCell<std::unique_ptr<Panel>>;

/// A shared panel as a compositor overlay: its rectangle, drawing and opaque area are the
/// panel's. Drawing borrows the panel; a panel drawn while it is being changed is a programming
/// error. The editor must outlive the overlay.
class PanelOverlay final : public Overlay {
public:
    PanelOverlay(SharedPanel panel, const EditorReader& editor) : panel_(std::move(panel)), editor_(&editor) {}

    Rect rect() const override {
        auto p = panel_.try_borrow();
        if (!p) fatal("a panel is measured while it is being changed");
        return (**p)->rect();
    }
    void draw(Surface& dst, const Transform& t) override {
        auto p = panel_.try_borrow_mut();
        if (!p) fatal("a panel is drawn while it is in use");
        (**p)->draw(dst, t, *editor_);
    }
    std::optional<Rect> opaque() const override {
        auto p = panel_.try_borrow();
        if (!p) fatal("a panel is measured while it is being changed");
        return (**p)->opaque();
    }
    const SharedPanel& panel() const noexcept { return panel_; }

private:
    SharedPanel panel_;
    const EditorReader* editor_;
};

}  // namespace tapestrel
