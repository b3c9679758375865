/*
 * Polls a telemetry reader on each step and keeps the latest scope window, engine values, frame
 * and meter readings. Each kind has a revision counter, so a consumer can compare numbers to see
 * whether it is out of date. Peaks are read before the meters run, because the meters draw their
 * levels from them.
 */
#include "editor/live.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tapestrel {

Live::Live(std::span<const Control> controls) : capture_(CAPTURE_LEN, 0.f) {
    window_.reserve(WINDOW_LEN);
    for (const Control& c : controls)
        if (c.kind.tag == ControlTag::Meter) meters_.push_back(LiveMeterRecord{c.id, MeterSource::output(), {}, {}});
}

const LiveMeterRecord* Live::meter(ControlId control) const noexcept {
    for (const LiveMeterRecord& m : meters_)
        if (m.control == control) return &m;
    return nullptr;
}

LiveMeterRecord* Live::meter(ControlId control) noexcept {
    return const_cast<LiveMeterRecord*>(std::as_const(*this).meter(control));
}

void Live::step_scope(TelemetryReader& reader, double now_ms) {
    // The first capture skips the refresh interval. A failed read leaves the time untouched, so
    // the next step tries again at once.
    if (captured_ && now_ms - last_capture_ms_ < scope_style.refresh_ms) return;
    if (!reader.scope(std::span<float, CAPTURE_LEN>(capture_.data(), CAPTURE_LEN))) return;
    captured_ = true;
    last_capture_ms_ = now_ms;
    ++capture_revision_;
    const size_t p = trigger(capture_, WINDOW_LEN, scope_style.hysteresis);
    // A trigger point late in the capture leaves fewer samples than a full window, so the length
    // is cut to what remains.
    const std::span<const float> fresh(capture_.data() + p, std::min(WINDOW_LEN, CAPTURE_LEN - p));
    // Plain float equality: a not-a-number sample never counts as unchanged.
    if (std::equal(window_.begin(), window_.end(), fresh.begin(), fresh.end())) return;
    window_.assign(fresh.begin(), fresh.end());
    ++window_revision_;
}

void Live::step(TelemetryReader& reader, double now_ms) {
    step_scope(reader, now_ms);

    const auto values = reader.engine_values();
    // Compares bits, not floats, so an unchanged not-a-number value does not raise the revision at
    // every step.
    if (std::bit_cast<std::array<uint32_t, telemetry::VALUE_COUNT>>(values) !=
        std::bit_cast<std::array<uint32_t, telemetry::VALUE_COUNT>>(engine_values_)) {
        engine_values_ = values;
        ++values_revision_;
    }

    if (const auto frame = reader.poll_frame()) {
        frame_.assign(frame->begin(), frame->end());
        ++frame_revision_;
    }

    // Taken once per step, so that meters sharing a source see the same peaks.
    output_peaks_ = reader.take_peaks();
    for (uint32_t k = 0; k < telemetry::ENGINE_PAIRS; ++k)
        engine_peaks_[k] = reader.take_engine_peaks(k).value_or(std::pair{0.f, 0.f});

    for (LiveMeterRecord& m : meters_) {
        uint32_t channels = 2;
        std::array<float, 2> levels = {0.f, 0.f};
        if (!m.source.engine_pair) {
            channels = output_peaks_.count;
            levels = output_peaks_.peak;
        } else if (*m.source.engine_pair < telemetry::ENGINE_PAIRS) {
            // A pair number out of range keeps the two zero levels set above, and the ballistics
            // still run on them.
            const auto [l, r] = engine_peaks_[*m.source.engine_pair];
            levels = {l, r};
        }
        if (m.ballistics.update(channels, levels, meter_style, now_ms)) {
            m.published.reading = m.ballistics.reading();
            ++m.published.revision;
        }
    }
}

}  // namespace tapestrel
