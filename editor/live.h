// The live signal data of the editor: the level meters' ballistics and the oscilloscope's
// triggered window, turned from the raw telemetry on every editor tick. It lives in the editor
// state so that meters and the scope keep their motion while no window is open; the editor
// widgets `LiveMeter` and `LiveScope` copy what changed when a view shows them.
//
// Every kind of data has its own revision counter that goes up when it changes, so a reader
// copies and repaints only what moved. [main thread] only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/telemetry.h"
#include "ui/layout.h"
#include "ui/meter.h"
#include "ui/scope.h"

namespace tapestrel {

/// Where a meter takes its levels: the plug-in output, or one of the engine's meter pairs.
struct MeterSource {
    /// None: the plug-in output.
    std::optional<uint32_t> engine_pair;

    static constexpr MeterSource output() noexcept { return {}; }
    static constexpr MeterSource pair(uint32_t k) noexcept { return {k}; }
    friend constexpr bool operator==(const MeterSource&, const MeterSource&) = default;
};

/// A meter's published reading and the revision it was published under.
struct PublishedReading {
    MeterReading reading;
    uint64_t revision = 0;
    friend constexpr bool operator==(const PublishedReading&, const PublishedReading&) = default;
};

/// The live state of one meter control.
struct LiveMeterRecord {
    ControlId control;
    MeterSource source;
    Ballistics ballistics;
    /// What the meter shows; republished (revision + 1) only when the ballistics report a change.
    PublishedReading published;
};

class Live {
public:
    /// Samples of the captured scope history.
    static constexpr size_t CAPTURE_LEN = telemetry::SCOPE_LEN;
    /// Samples of the window the scope draws.
    static constexpr size_t WINDOW_LEN = 1024;

    /// One meter record, fed by the plug-in output, for every meter control, in control order.
    explicit Live(std::span<const Control> controls = {});

    /// The telemetry step of an editor tick at `now_ms`: scope capture and trigger, engine
    /// values, frame, peaks and the meters' ballistics.
    void step(TelemetryReader& reader, double now_ms);

    /// The meter record of `control`; null when it is not a meter.
    const LiveMeterRecord* meter(ControlId control) const noexcept;
    LiveMeterRecord* meter(ControlId control) noexcept;
    std::span<const LiveMeterRecord> meters() const noexcept { return meters_; }

    std::span<const float> capture() const noexcept { return capture_; }
    /// The triggered window (empty until the first capture).
    std::span<const float> window() const noexcept { return window_; }
    bool captured() const noexcept { return captured_; }
    const std::array<float, telemetry::VALUE_COUNT>& engine_values() const noexcept { return engine_values_; }
    std::span<const uint32_t> frame() const noexcept { return frame_; }
    const TelemetryReader::Peaks& output_peaks() const noexcept { return output_peaks_; }
    /// The engine meter pairs taken by the last step.
    const std::array<std::pair<float, float>, telemetry::ENGINE_PAIRS>& engine_peaks() const noexcept {
        return engine_peaks_;
    }

    uint64_t capture_revision() const noexcept { return capture_revision_; }
    uint64_t window_revision() const noexcept { return window_revision_; }
    uint64_t values_revision() const noexcept { return values_revision_; }
    uint64_t frame_revision() const noexcept { return frame_revision_; }

    ScopeStyle scope_style;
    MeterStyle meter_style;

private:
    void step_scope(TelemetryReader& reader, double now_ms);

    std::vector<float> capture_;
    std::vector<float> window_;
    bool captured_ = false;
    double last_capture_ms_ = 0.0;
    std::array<float, telemetry::VALUE_COUNT> engine_values_{};
    std::vector<uint32_t> frame_;
    TelemetryReader::Peaks output_peaks_;
    std::array<std::pair<float, float>, telemetry::ENGINE_PAIRS> engine_peaks_{};
    std::vector<LiveMeterRecord> meters_;
    uint64_t capture_revision_ = 0;
    uint64_t window_revision_ = 0;
    uint64_t values_revision_ = 0;
    uint64_t frame_revision_ = 0;
};

}  // namespace tapestrel
