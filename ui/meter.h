// Level meters: the style shared by every meter (range, segments, colour stops, ballistics
// rates), the ballistics that turn raw linear peaks into a falling bar and a peak hold in
// decibels, and the segmented two-column `Meter` widget that draws a shared reading.
//
// Levels are decibels relative to full scale; −∞ stands for silence. [editor thread]
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ui/raster.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace tapestrel {

inline constexpr float SILENCE_DB = -std::numeric_limits<float>::infinity();

/// A level and the colour a segment centred there takes.
struct ColourStop {
    float level_db = 0.f;
    ColorF colour;
    friend constexpr bool operator==(const ColourStop&, const ColourStop&) = default;
};

/// How every meter looks and moves.
struct MeterStyle {
    ColorF background = Color{20, 18, 19, 255}.to_float();
    double hold_ms = 1500.0;
    float floor_db = -48.f;
    float ceiling_db = 6.f;
    /// Between segments and between the two columns, logical units.
    float gap = 1.0f;
    /// Ascending levels: green up to the first, amber at the second, red from the third.
    std::array<ColourStop, 3> stops = {{
        {-18.f, Color{47, 196, 75, 255}.to_float()},
        {-6.f, Color{242, 165, 26, 255}.to_float()},
        {0.f, Color{226, 38, 46, 255}.to_float()},
    }};
    /// How far an unlit segment leans from the background towards its lit colour.
    float unlit_mix = 0.18f;
    float bar_fall_db_per_s = 24.f;
    float hold_fall_db_per_s = 24.f;
    uint16_t segments = 27;

    /// The lit colour of a segment centred at `db`: the first stop's colour at or below it, a
    /// straight mix between neighbouring stops, the last stop's colour above it. A mix that is
    /// not a valid colour (a component not finite or above 1) gives the lower stop's colour.
    ColorF colour_at(float db) const noexcept;
    /// The unlit colour: `unlit_mix` of the way from the background to `colour_at(db)`, or the
    /// background when that is not a valid colour.
    ColorF unlit_at(float db) const noexcept;

    friend bool operator==(const MeterStyle&, const MeterStyle&) = default;
};

/// What a meter shows: 0, 1 or 2 channels, each with its bar and hold level.
struct MeterReading {
    uint8_t channels = 0;
    std::array<float, 2> bar_db = {SILENCE_DB, SILENCE_DB};
    std::array<float, 2> hold_db = {SILENCE_DB, SILENCE_DB};
    friend constexpr bool operator==(const MeterReading&, const MeterReading&) = default;
};

/// The motion of one meter: the bar rises at once and falls at the style's rate; the hold
/// follows every new peak, stays for the hold time, then falls but never below the bar. A
/// level more than 1 dB below the floor becomes −∞.
struct Ballistics {
    bool updated = false;
    double last_ms = 0.0;
    /// The largest channel count seen so far (0 to 2).
    uint8_t channels = 0;
    std::array<float, 2> bar_db = {SILENCE_DB, SILENCE_DB};
    std::array<float, 2> hold_db = {SILENCE_DB, SILENCE_DB};
    /// When each hold level was last raised.
    std::array<double, 2> hold_raised_ms = {0.0, 0.0};

    /// Feeds the peaks of one tick (linear, `channels` of `levels` meaningful) at `now_ms`;
    /// true when the picture changed: a new channel appeared or a bar or hold moved by
    /// 0.05 dB or more.
    bool update(uint32_t channel_count, std::array<float, 2> levels, const MeterStyle& style, double now_ms) noexcept;
    MeterReading reading() const noexcept { return {channels, bar_db, hold_db}; }
};

/// A segmented meter of two columns drawing a shared reading (a mono reading fills both
/// columns; no channels leaves every segment unlit). Segment i, counted from the bottom, stands
/// for floor + i·step to floor + (i + 1)·step and is lit below the bar or when the hold falls
/// inside it.
class Meter final : public Widget {
public:
    explicit Meter(MeterStyle style = {}, std::shared_ptr<MeterReading> reading = std::make_shared<MeterReading>())
        : style_(style), reading_(std::move(reading)) {}

    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& state) override;

    const MeterStyle& style() const noexcept { return style_; }
    const std::shared_ptr<MeterReading>& reading() const noexcept { return reading_; }

private:
    MeterStyle style_;
    std::shared_ptr<MeterReading> reading_;
    std::vector<Rect> cells_;  // one colour run's segments while drawing, kept between draws
};

}  // namespace tapestrel
