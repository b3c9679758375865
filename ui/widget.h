// Widgets: how each control draws itself. Every control owns one `Widget`; the compositor calls
// `draw` with the control's logical rectangle, a transform from logical units to the surface
// (uniform scale and a translation) and the control's display state for this frame. Widgets
// draw inside their rectangle (anti-aliasing may spill one device pixel) and keep no per-frame
// state besides the last scale their frames were requested at.
//
// Sprite widgets draw pre-rendered frames of a skin one to one onto device pixels; vector
// widgets are the fallbacks for controls without a skin. [editor thread]
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/image.h"
#include "ui/layout.h"
#include "ui/raster.h"

namespace tapestrel {

/// The display state of one control for one frame (16 bytes).
struct WidgetState {
    float value = 0.f;    // normalised 0..1 (a toggle is on at >= 0.5)
    float origin = 0.f;   // where a value arc starts (0.5 for bipolar parameters)
    uint16_t steps = 0;   // discrete positions; 0 continuous, 2 for toggles
    bool hovered = false;
    bool active = false;   // owns the current press or drag
    bool held = false;     // the button went down here and is still down
    bool selected = false; // tabs: its page is shown
    bool dimmed = false;
    uint8_t spare = 0;
    friend constexpr bool operator==(const WidgetState&, const WidgetState&) = default;
};
static_assert(sizeof(WidgetState) == 16);

class Widget {
public:
    virtual ~Widget() = default;
    virtual void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& state) = 0;
    /// True when the widget draws its own inactive look; otherwise the compositor dims it.
    virtual bool draws_dimmed() const { return false; }
};

// ---- geometry shared with gesture handling ----

/// Cap height of faders and selectors: min(0.6 w, 0.25 h).
constexpr float cap_height(const Rect& r) noexcept { return (0.6f * r.w < 0.25f * r.h) ? 0.6f * r.w : 0.25f * r.h; }

struct FaderGeometry {
    Rect rect;
    float cap = 0.f;
    static FaderGeometry of(const Rect& r) noexcept { return {r, cap_height(r)}; }
    /// The cap's rectangle at `value`.
    Rect cap_rect(float value) const noexcept;
    /// The value whose cap centre is at pointer y.
    float value_at(float pointer_y) const noexcept;
};

/// Rotation by (clamp(value) - 0.5) x sweep degrees about (cx, cy).
Transform knob_rotation(float cx, float cy, float value, float sweep_deg) noexcept;
/// min(count - 1, round(clamp(value) x (count - 1))); 0 for an empty strip.
size_t filmstrip_frame(size_t count, float value) noexcept;

// ---- vector widgets ----

using Palette5 = std::array<ColorF, 5>;

class Knob final : public Widget {
public:
    Palette5 colours = default_colours();
    static Palette5 default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
    /// Polyline of an arc (angles in degrees clockwise from 12 o'clock), one segment per ~3
    /// device pixels, 2 to 512 segments.
    static Path arc(float cx, float cy, float radius, float from_deg, float to_deg, float scale);
};

class Fader final : public Widget {
public:
    Palette5 colours = default_colours();
    static Palette5 default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Selector final : public Widget {
public:
    std::array<ColorF, 6> colours = default_colours();
    static std::array<ColorF, 6> default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Bat final : public Widget {
public:
    std::array<ColorF, 3> colours = default_colours();
    static std::array<ColorF, 3> default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Lamp final : public Widget {
public:
    std::array<ColorF, 3> colours = default_colours();
    static std::array<ColorF, 3> default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Push final : public Widget {
public:
    std::array<ColorF, 2> colours = default_colours();
    static std::array<ColorF, 2> default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Field final : public Widget {
public:
    std::array<ColorF, 4> colours = default_colours();
    static std::array<ColorF, 4> default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

class Tab final : public Widget {
public:
    Palette5 colours = default_colours();
    static Palette5 default_colours() noexcept;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
};

/// Draws nothing: a canvas whose content comes from elsewhere.
class Blank final : public Widget {
public:
    void draw(Surface&, const Rect&, const Transform&, const WidgetState&) override {}
};

// ---- sprite widgets ----

class SpriteKnob final : public Widget {
public:
    explicit SpriteKnob(SkinHandle skin);
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
    /// Facet frame (1..F-1) shown for `value` on a faceted skin.
    static size_t facet_frame(size_t frames, float sweep_deg, float period_deg, float value) noexcept;

private:
    SkinHandle skin_;
    float sweep_deg_;
    float period_deg_;
};

class SpriteFader final : public Widget {
public:
    enum class Mode : uint8_t { Fader, Selector };
    SpriteFader(SkinHandle skin, Mode mode);
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
    bool draws_dimmed() const override;

private:
    SkinHandle skin_;
    Mode mode_;
    std::array<ColorF, 6> colours_ = Selector::default_colours();
};

class SpriteSwitch final : public Widget {
public:
    explicit SpriteSwitch(SkinHandle skin) : skin_(std::move(skin)) {}
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
    static size_t frame_for(size_t frames, float value) noexcept;

private:
    SkinHandle skin_;
};

class SpriteTab final : public Widget {
public:
    explicit SpriteTab(SkinHandle skin) : skin_(std::move(skin)) {}
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& s) override;
    static size_t frame_for(size_t frames, float value, bool selected) noexcept;

private:
    SkinHandle skin_;
};

/// The vector fallback for a kind (scope, meter and canvas draw nothing here: their live
/// content is drawn by editor widgets).
std::unique_ptr<Widget> default_widget(const ControlKind& kind);
/// The widget of a control: a sprite widget when it has a skin its kind can use, else the
/// fallback.
std::unique_ptr<Widget> widget_for(const Control& control, SkinCache& skins);

/// Draws a sprite frame with its top-left at logical (x, y), one frame pixel per device pixel,
/// rotated by `rotate_deg` about the frame's centre. With a uniform scale the device origin is
/// snapped to whole pixels so frames stay sharp and consistent with each other.
void draw_frame(Surface& dst, const Surface& frame, float x, float y, const Transform& t, float rotate_deg = 0.f);

}  // namespace tapestrel
