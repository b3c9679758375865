// The compositor: turns the layout, its widgets, the faceplate image, the shown pages, the
// version badge and a stack of overlays into pixels, repainting only damaged rectangles.
//
// Anything that changes the picture reports damage in device pixels. `render` repaints each
// pending rectangle (grown by one pixel for anti-aliasing) in a scratch buffer, bottom up:
// faceplate, page panels, controls of the shown pages, badge, overlays (each drawn whole in a
// buffer of its own and the repainted part copied in); then copies it into the caller's frame
// and returns the rectangles painted. Scratch buffers are reused, so a steady state allocates
// nothing. [editor thread]
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/raster.h"
#include "ui/widget.h"

namespace tapestrel {

/// Something drawn above the faceplate and its controls (panels, the tooltip).
class Overlay {
public:
    virtual ~Overlay() = default;
    virtual Rect rect() const = 0;
    virtual void draw(Surface& dst, const Transform& t) = 0;
    /// A logical rectangle the overlay covers completely; none by default.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
};

/// Geometry of the version badge at the bottom-left corner.
struct Badge {
    static Rect box(std::string_view text, float layout_height) noexcept;
    static constexpr float CELL = 1.5f;
};

class Compositor {
public:
    /// Widgets from `widget_for` with a fresh skin cache.
    explicit Compositor(const Layout& layout);
    /// The caller's widgets, one per control ("one widget per control is required").
    Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets);

    const Layout& layout() const noexcept { return *layout_; }
    float scale() const noexcept { return scale_; }
    /// The size a render target must have.
    std::pair<uint32_t, uint32_t> frame_size() const noexcept { return {frame_w_, frame_h_}; }
    std::span<const IRect> pending() const noexcept { return pending_; }
    std::span<const uint16_t> shown_pages() const noexcept { return shown_; }
    Widget& widget(ControlId id) { return *widgets_.at(id.value); }

    /// New scale: drops page panels, recomputes the frame, damages everything.
    void set_scale(float scale);
    /// Shows a page of a group, damaging the group's region when it changes.
    void show_page(uint16_t group, uint16_t page);
    void damage(const IRect& r);
    void damage_all();
    /// Damages a control's device rectangle unless an opaque overlay hides it.
    void damage_control(ControlId id);

    void push_overlay(std::unique_ptr<Overlay> o);
    void pop_overlay();
    void set_overlays(std::vector<std::unique_ptr<Overlay>> list);
    void set_top(std::unique_ptr<Overlay> top);
    size_t overlay_count() const noexcept { return overlays_.size(); }
    void set_badge(std::optional<std::string> text);

    /// False when the control's page is hidden; else whether its device rectangle meets pending
    /// damage or the pixel ring around it that a render repaints with it.
    bool will_draw(ControlId id) const;
    /// Drops stale substitute page panels and merges damage around overlays.
    void prepare();
    /// Paints all pending damage into `target` (exactly the frame size); one state per control.
    /// Returns the rectangles painted (before growth), empty when nothing was pending.
    std::span<const IRect> render(Surface& target, std::span<const WidgetState> states, RasterSource& faceplate);

    IRect device_rect(const Rect& r) const noexcept { return r.to_physical(scale_); }

private:
    struct PagePanel {
        std::vector<uint8_t> pixels;  // region-sized, same pixel format
        int32_t w = 0, h = 0;
        bool substitute = false;
        uint64_t generation = 0;
    };
    struct Group {
        std::optional<IRect> crop;
        std::vector<std::unique_ptr<EmbeddedRaster>> images;
        std::vector<std::optional<PagePanel>> panels;
    };
    void add_damage(const IRect& r);
    void recompute_frame();
    void draw_badge(Surface& dst, const Transform& t) const;
    /// Draws an overlay over the part of the repainted `area` (whose pixels are in the scratch).
    void draw_overlay(Overlay& o, const IRect& area);
    std::optional<IRect> badge_rect() const;

    const Layout* layout_;
    SkinCache skins_;
    std::vector<std::unique_ptr<Widget>> widgets_;
    float scale_ = 1.f;
    uint32_t frame_w_ = 1, frame_h_ = 1;
    std::vector<IRect> pending_, frame_;
    std::vector<uint16_t> shown_;
    std::vector<Group> groups_;
    std::vector<std::unique_ptr<Overlay>> overlays_;
    std::unique_ptr<Overlay> top_;
    std::optional<std::string> badge_;
    std::vector<uint8_t> scratch_, saved_;
    Surface view_;  // the rasteriser's view of scratch_
    std::vector<uint8_t> overlay_px_;  // an overlay drawn whole
    Surface overlay_view_;             // the rasteriser's view of overlay_px_
};
std::ostream& operator<<(std::ostream& os, const Compositor& c);

}  // namespace tapestrel
