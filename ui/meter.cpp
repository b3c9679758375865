#include "ui/meter.h"

#include <algorithm>
#include <cmath>

namespace tapestrel {

namespace {

bool valid(const ColorF& c) noexcept {
    for (float v : {c.r, c.g, c.b, c.a})
        if (!std::isfinite(v) || v > 1.f) return false;
    return true;
}

/// a + t (b − a), channel by channel.
ColorF lerp(const ColorF& a, const ColorF& b, float t) noexcept {
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

/// The mix from `lo` to `hi` at `db`, or `lo`'s colour when that is not a valid colour.
ColorF mix_between(const ColourStop& lo, const ColourStop& hi, float db) noexcept {
    const float t = std::clamp((db - lo.level_db) / (hi.level_db - lo.level_db), 0.f, 1.f);
    const ColorF c = lerp(lo.colour, hi.colour, t);
    return valid(c) ? c : lo.colour;
}

/// A move of 0.05 dB or more; −∞ to −∞ is none, −∞ to a number is one.
bool moved(float before, float after) noexcept {
    if (before == after) return false;
    if (std::isinf(before) || std::isinf(after)) return true;
    return std::abs(after - before) >= 0.05f;
}

bool segment_lit(float lo_db, float step_db, float bar_db, float hold_db) noexcept {
    return lo_db < bar_db || (lo_db < hold_db && hold_db <= lo_db + step_db);
}

}  // namespace

ColorF MeterStyle::colour_at(float db) const noexcept {
    const auto& [s0, s1, s2] = stops;
    if (db <= s0.level_db) return s0.colour;
    // Not-a-number levels take the first mix, whose invalid result falls back to the first stop.
    if (!(db > s1.level_db)) return mix_between(s0, s1, db);
    if (db <= s2.level_db) return mix_between(s1, s2, db);
    return s2.colour;
}

ColorF MeterStyle::unlit_at(float db) const noexcept {
    const ColorF c = lerp(background, colour_at(db), std::clamp(unlit_mix, 0.f, 1.f));
    return valid(c) ? c : background;
}

bool Ballistics::update(uint32_t channel_count, std::array<float, 2> levels, const MeterStyle& style,
                        double now_ms) noexcept {
    // A clock that steps back counts as no time passing rather than raising the bars.
    const double dt = updated ? std::max(0.0, (now_ms - last_ms) / 1000.0) : 0.0;
    updated = true;
    last_ms = now_ms;
    const auto c = static_cast<uint8_t>(std::min<uint32_t>(channel_count, 2));
    const bool grew = c > channels;
    channels = std::max(channels, c);
    if (channels == 0) return false;

    const std::array<float, 2> bar_before = bar_db, hold_before = hold_db;
    const float gone_db = style.floor_db - 1.f;
    for (size_t ch = 0; ch < channels; ++ch) {
        const float level_db = 20.f * std::log10(levels[ch]);
        float& bar = bar_db[ch];
        float& hold = hold_db[ch];
        const float fallen = bar - style.bar_fall_db_per_s * static_cast<float>(dt);
        bar = (fallen > level_db || std::isnan(level_db)) ? fallen : level_db;
        if (hold <= level_db) {
            hold = level_db;
            hold_raised_ms[ch] = now_ms;
        } else if (now_ms - hold_raised_ms[ch] > style.hold_ms) {
            const double after_hold_s = (now_ms - hold_raised_ms[ch] - style.hold_ms) / 1000.0;
            hold = std::max(bar, hold - static_cast<float>(std::min(dt, after_hold_s)) * style.hold_fall_db_per_s);
        }
        if (bar < gone_db) bar = SILENCE_DB;
        if (hold < gone_db) hold = SILENCE_DB;
    }
    bool changed = grew;
    for (size_t ch = 0; ch < 2; ++ch)
        changed = changed || moved(bar_before[ch], bar_db[ch]) || moved(hold_before[ch], hold_db[ch]);
    return changed;
}

void Meter::draw(Surface& dst, const Rect& r, const Transform& t, const WidgetState&) {
    const MeterReading& reading = *reading_;
    const int n = std::max<int>(style_.segments, 1);
    const float gap = style_.gap;
    const float segment_h = (r.h - static_cast<float>(n - 1) * gap) / static_cast<float>(n);
    const float step_db = (style_.ceiling_db - style_.floor_db) / static_cast<float>(n);
    const float column_w = (r.w - gap) / 2.f;
    // A rectangle too small for its gaps has no room for segments.
    if (!(segment_h > 0.f) || !(column_w > 0.f)) return;
    // Segments of one colour next to each other in drawing order (both columns of a segment,
    // runs of equal colour up the meter) are filled together, one fill per colour run.
    cells_.clear();
    ColorF run_colour{};
    auto flush = [&] {
        fill_rects(dst, cells_, Paint::solid(run_colour), t);
        cells_.clear();
    };
    for (int i = 0; i < n; ++i) {
        const float lo_db = style_.floor_db + static_cast<float>(i) * step_db;
        const float centre_db = lo_db + step_db / 2.f;
        const float y = r.y + r.h - static_cast<float>(i + 1) * segment_h - static_cast<float>(i) * gap;
        for (int column = 0; column < 2; ++column) {
            // A mono reading shows channel 0 in both columns.
            const size_t ch = reading.channels >= 2 ? static_cast<size_t>(column) : 0;
            const bool lit =
                reading.channels > 0 && segment_lit(lo_db, step_db, reading.bar_db[ch], reading.hold_db[ch]);
            const ColorF colour = lit ? style_.colour_at(centre_db) : style_.unlit_at(centre_db);
            if (!cells_.empty() && !(colour == run_colour)) flush();
            run_colour = colour;
            cells_.push_back({column == 0 ? r.x : r.x + gap + column_w, y, column_w, segment_h});
        }
    }
    flush();
}

}  // namespace tapestrel
