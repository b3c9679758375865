// The headless session with real audio: the engine's output and its dry mix reach the level
// and effects-input meters, which fall with the meters' ballistics after a release, and the
// output scope shows a steady, triggered trace of a held note; all of it on the frame too.
#include "tools/script/headless_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <vector>

#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"

namespace bramlet {
namespace {

using tapestrel::ControlId;

ControlId control(std::string_view name) {
    for (const tapestrel::Control& c : LAYOUT.controls)
        if (c.name == name) return c.id;
    throw std::logic_error("no control " + std::string(name));
}

const ControlId LEVEL = control("level");
const ControlId SCOPE = control("output");

tapestrel::MeterReading reading(const HeadlessSession& s, ControlId meter) {
    return (*s.state())->live().meter(meter)->published.reading;
}

/// How many pixels of a control's rectangle differ between two frames of the same size.
int changed_pixels(const tapestrel::Surface& a, const tapestrel::Surface& b, ControlId id) {
    const tapestrel::IRect r = LAYOUT.controls[id.value].rect.to_physical(1.f);
    int n = 0;
    for (int32_t y = r.y; y < r.bottom(); ++y)
        for (int32_t x = r.x; x < r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

struct Session : ::testing::Test {
    HeadlessSession session;

    void chord(bool on) {
        for (const uint8_t key : {uint8_t{60}, uint8_t{64}, uint8_t{67}}) {
            if (on)
                session.note_on(key, 100.f / 127.f);
            else
                session.note_off(key);
        }
    }
    std::vector<float> scope_window() const {
        const auto w = (*session.state())->live().window();
        return {w.begin(), w.end()};
    }
};

TEST_F(Session, AHeldChordLiftsTheMetersAndAReleaseLetsThemFallAtTheirRate) {
    session.advance(200.0);
    const tapestrel::Surface silent = session.frame().clone();
    for (const ControlId meter : {LEVEL, FX_IN_METER})
        EXPECT_TRUE(reading(session, meter).channels == 0 || reading(session, meter).bar_db[0] == tapestrel::SILENCE_DB);

    chord(true);
    session.advance(300.0);
    for (const ControlId meter : {LEVEL, FX_IN_METER}) {
        const tapestrel::MeterReading r = reading(session, meter);
        EXPECT_EQ(r.channels, 2) << meter.value;
        EXPECT_GT(r.bar_db[0], -12.f) << meter.value;
        EXPECT_GT(r.bar_db[1], -12.f) << meter.value;
        // Lit segments on the frame.
        EXPECT_GT(changed_pixels(session.frame(), silent, meter), 100) << meter.value;
    }

    // After the release each tick lowers the bar by at most the fall rate, and by exactly
    // that once the output is silent, until it drops under the floor.
    chord(false);
    const tapestrel::MeterStyle& style = (*session.state())->live().meter_style;
    const auto tick_ms = HeadlessOptions{}.tick_ms;
    const float step_db = style.bar_fall_db_per_s * static_cast<float>(tick_ms / 1000.0);
    float bar_db = reading(session, LEVEL).bar_db[0];
    int silent_ticks = 0;
    int ticks = 0;
    while (bar_db != tapestrel::SILENCE_DB && ticks < 1000) {
        session.advance(tick_ms);
        ++ticks;
        const float now_db = reading(session, LEVEL).bar_db[0];
        const bool output_silent = (*session.state())->live().output_peaks().peak[0] == 0.f;
        if (now_db == tapestrel::SILENCE_DB) {
            EXPECT_LT(bar_db - step_db, style.floor_db - 1.f + 1e-3f);  // gone only below the floor
        } else {
            EXPECT_GE(now_db, bar_db - step_db - 1e-3f) << "tick " << ticks;
            if (output_silent) {
                EXPECT_NEAR(now_db, bar_db - step_db, 1e-3f) << "tick " << ticks;
                ++silent_ticks;
            }
        }
        bar_db = now_db;
    }
    EXPECT_EQ(bar_db, tapestrel::SILENCE_DB);
    EXPECT_GT(silent_ticks, 50);
    // From about -3 dB to below the floor at 24 dB/s takes close to two seconds, not less.
    EXPECT_GE(ticks * tick_ms, 1000.0 * (-12.0 - (style.floor_db - 1.0)) / style.bar_fall_db_per_s);

    // Once the peak holds have fallen too, the meters are dark again.
    session.advance(3000.0);
    for (const ControlId meter : {LEVEL, FX_IN_METER}) EXPECT_EQ(changed_pixels(session.frame(), silent, meter), 0);
}

/// The lag (in samples) at which the window best matches itself, searched from `lo` to `hi`.
size_t period_samples(const std::vector<float>& w, size_t lo, size_t hi) {
    size_t best = lo;
    double best_score = -1e300;
    for (size_t lag = lo; lag <= hi; ++lag) {
        double score = 0.0;
        for (size_t i = 0; i + lag < w.size(); ++i) score += double{w[i]} * w[i + lag];
        score /= static_cast<double>(w.size() - lag);
        if (score > best_score) best_score = score, best = lag;
    }
    return best;
}

TEST_F(Session, TheScopeShowsASteadyTriggeredTraceOfAHeldNote) {
    session.advance(200.0);
    const tapestrel::Surface silent = session.frame().clone();
    session.note_on(69, 0.8f);  // 440 Hz
    session.advance(1000.0);
    const std::vector<float> first = scope_window();
    const tapestrel::Surface drawn = session.frame().clone();
    session.advance(100.0);
    const std::vector<float> second = scope_window();

    ASSERT_EQ(first.size(), tapestrel::Live::WINDOW_LEN);
    ASSERT_EQ(second.size(), first.size());
    const float peak = std::abs(*std::max_element(first.begin(), first.end(), [](float a, float b) {
        return std::abs(a) < std::abs(b);
    }));
    ASSERT_GT(peak, 0.05f);

    // Both windows start on a rising zero crossing ...
    for (const auto* w : {&first, &second}) {
        EXPECT_LT(std::abs((*w)[0]), 0.05f * peak);
        EXPECT_GT((*w)[1], (*w)[0]);
    }
    // ... and are the same trace: apart from the odd sample at a steep edge (the trigger
    // works in whole samples, a period is 109.09 of them), they agree closely.
    size_t apart = 0;
    double diff2 = 0.0, sum2 = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        const double d = double{first[i]} - second[i];
        apart += std::abs(d) > 0.05 * peak;
        diff2 += d * d;
        sum2 += double{first[i]} * first[i];
    }
    EXPECT_LT(apart, first.size() / 20);
    EXPECT_LT(std::sqrt(diff2 / sum2), 0.25);

    // A 440 Hz period at 48 kHz: the window holds its 9.4 periods.
    const size_t period = period_samples(first, 48000 / 880, 48000 / 220);
    EXPECT_NEAR(static_cast<double>(period), 48000.0 / 440.0, 1.5);
    const double periods = static_cast<double>(first.size()) / static_cast<double>(period);
    EXPECT_GT(periods, 9.0);
    EXPECT_LT(periods, 10.0);

    // The trace is on the frame.
    EXPECT_GT(changed_pixels(drawn, silent, SCOPE), 300);
}

}  // namespace
}  // namespace bramlet
