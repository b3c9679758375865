// The oscilloscope: its style, the trigger that picks a steady window out of the captured
// history, and the `Scope` widget that draws a shared list of samples as a trace. [editor thread]
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ui/geometry.h"
#include "ui/raster.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace tapestrel {

/// A straight line across the scope: its colour and width in logical units.
struct ScopeLine {
    ColorF colour;
    float width = 1.f;
    friend constexpr bool operator==(const ScopeLine&, const ScopeLine&) = default;
};

struct ScopeStyle {
    /// Drawn over the trace at the centre when present.
    std::optional<ScopeLine> zero_line;
    ColorF trace = Color{226, 38, 46, 255}.to_float();
    /// How often a new window is captured; 0 captures on every tick.
    double refresh_ms = 0.0;
    /// The sample value that reaches the top (and, negated, the bottom) of the trace area; must
    /// not be negative.
    float full_scale = 1.0f;
    /// How far below zero the signal must dip before a rising zero crossing triggers.
    float hysteresis = 0.01f;
    /// Logical units.
    float trace_width = 1.0f;
    friend bool operator==(const ScopeStyle&, const ScopeStyle&) = default;
};

/// The start of a `window`-sample window of `samples`: the last rising zero crossing, at or
/// before the newest possible start, that follows a dip below −`hysteresis`; the newest start
/// (size − window) when there is none, and 0 when the samples do not exceed the window.
size_t trigger(std::span<const float> samples, size_t window, float hysteresis) noexcept;

/// The coverage of a stroked polyline (round caps and joins) whose points run left to right,
/// worked out one device pixel column at a time: along each of `SUBCOLUMNS` vertical lines
/// across a column, the stroke's exact vertical extent; each row of the column is then covered
/// by the share of those lines' extents that falls in it. However thin the stroke and however
/// many points share a column, every point and every part between two points shows on the
/// line nearest to it, so each column reaches the highest and lowest of its points (a spike
/// one point wide still shows). The cost grows with the columns and the points, not with how
/// far the trace travels up and down, which is what makes a busy scope trace cheap to draw.
class TraceCoverage {
public:
    static constexpr int SUBCOLUMNS = 4;

    /// Fills `mask` with the coverage of the polyline `points` (finite, in device pixels, x
    /// never decreasing) stroked with `radius` (half the width), within `clip`.
    void cover(std::span<const Point> points, float radius, const IRect& clip, CoverageMask& mask);

private:
    // The stroke's extent along each line (line i at x = area.x + (i + 0.5) / SUBCOLUMNS).
    std::vector<float> top_, bottom_;
};

/// Draws a shared list of samples as a polyline spread over the control's width, centred
/// vertically; an empty list draws a flat line. Samples beyond full scale are clipped, and a
/// sample that is not a number is drawn at the centre. Under a transform that only scales
/// (evenly) and moves, as the compositor's, the trace is drawn through `TraceCoverage`, whose
/// cost does not grow with how busy the signal is; other transforms stroke the polyline.
class Scope final : public Widget {
public:
    explicit Scope(ScopeStyle style = {},
                   std::shared_ptr<std::vector<float>> samples = std::make_shared<std::vector<float>>())
        : style_(style), samples_(std::move(samples)) {}

    /// A negative or not-a-number full scale in the style is a programming error.
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& state) override;

    const ScopeStyle& style() const noexcept { return style_; }
    const std::shared_ptr<std::vector<float>>& samples() const noexcept { return samples_; }

private:
    ScopeStyle style_;
    std::shared_ptr<std::vector<float>> samples_;
    // Kept between draws so that drawing allocates nothing once their sizes settle.
    std::vector<Point> points_;
    TraceCoverage coverage_;
    CoverageMask mask_;
    Path zero_line_;  // kept so that its storage is reused
};

}  // namespace tapestrel
