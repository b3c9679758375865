// What the editor shows against what the engine plays: for each timed or pitched parameter,
// the number in the parameter's text (the table's display conversion) at three settings, and
// the same quantity measured on the engine's output (a time to a level, a time constant, a
// pitch, a modulation rate or depth, a filter corner).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_test_util.h"
#include "product/params.h"

namespace bramlet {
namespace {

using test::Stereo;

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t TICK = 32;  // frames per control tick, the resolution of every timed setting

using Settings = std::vector<std::pair<uint32_t, float>>;

/// The number the parameter's text shows at a plain value ("0.150 s" -> 0.15).
double displayed(uint32_t index, float plain) {
    const std::string text = PARAMS[index].format(plain);
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    EXPECT_NE(end, text.c_str()) << "not a number: " << text;
    return d;
}

std::unique_ptr<PolyEngine> engine_with(const Settings& settings, double rate = RATE) {
    auto e = test::make_engine(rate);
    for (const auto& [index, value] : settings) e->set_param(index, value);
    return e;
}

Settings with(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Key `key` held from frame 0 for `seconds`.
Stereo play(const Settings& settings, uint8_t key, double seconds, double rate = RATE) {
    auto e = engine_with(settings, rate);
    test::note_on(*e, key);
    return test::render(*e, static_cast<uint32_t>(seconds * rate), BLOCK);
}

// ---- amplitude: the level of a note whose period is a whole number of frames ----

// A4 (880 Hz at 8') at 44 kHz: 50 frames a period, so the RMS over any 50 frames is the
// level, whatever the phase (a voice that starts below the quiet threshold starts its
// oscillator later).
constexpr double LEVEL_RATE = 44000.0;
constexpr uint8_t LEVEL_KEY = 81;
constexpr size_t LEVEL_PERIOD = 50;

/// RMS over the period centred on each tick's centre, with that time.
std::vector<std::pair<double, double>> rms_per_tick(const std::vector<float>& y) {
    std::vector<std::pair<double, double>> r;
    for (size_t centre = TICK / 2; centre + LEVEL_PERIOD / 2 <= y.size(); centre += TICK) {
        if (centre < LEVEL_PERIOD / 2) continue;
        double sum = 0.0;
        for (size_t i = centre - LEVEL_PERIOD / 2; i < centre + LEVEL_PERIOD / 2; ++i) sum += double(y[i]) * y[i];
        r.emplace_back(static_cast<double>(centre) / LEVEL_RATE, std::sqrt(sum / LEVEL_PERIOD));
    }
    return r;
}

/// The output's level per tick over its full level: that of the same note at the shortest
/// attack, the decay held (its mean from 20 ms on).
std::vector<std::pair<double, double>> gain_per_tick(const Settings& s, double seconds) {
    const Settings full_level = {{P::ATTACK, 0.f}, {P::DECAY, 1.f}, {P::LONG, 0.f}, {P::REPEAT, 0.f}};
    const auto full = rms_per_tick(play(with(s, full_level), LEVEL_KEY, 0.2, LEVEL_RATE).left);
    double top = 0.0, n = 0.0;
    for (const auto& [t, rms] : full)
        if (t > 0.02) top += rms, n += 1;
    top /= n;
    auto g = rms_per_tick(play(s, LEVEL_KEY, seconds, LEVEL_RATE).left);
    for (auto& p : g) p.second /= top;
    return g;
}

/// The amplifier's level from the envelope's: the amplifier opens from 0 at level 0.01.
double level_of_gain(double g) { return 0.01 + 0.99 * g; }

/// Seconds from the note until the output is within 0.5 % of its full level (the attack ends
/// on full level with a kink: 0.995 comes about 1 % of the attack time before it).
double attack_time(const Settings& s, double) {
    for (const auto& [t, gain] : gain_per_tick(s, 4.0))
        if (gain >= 0.995) return t;
    return INFINITY;
}

/// The decay's time constant while the key is held: the slope of the log level, fitted from
/// 30 ms after the note (the attack at 0 is over) over 1.5 time constants, at most 2 s.
double decay_tau(const Settings& s, double expected_s) {
    const double from = 0.03;
    const double to = from + std::min(1.5 * expected_s, 2.0);
    const auto g = gain_per_tick(s, to + 0.01);
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (const auto& [t, gain] : g) {
        if (t < from || t > to) continue;
        const double l = std::log(level_of_gain(gain));
        n += 1;
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st);
    return -1.0 / slope;
}

/// The repeat clock's rate: the envelope retriggers once per cycle; onsets are the ticks where
/// the output rises through half its full level, over 3 s.
double repeat_rate(const Settings& s, double) {
    const auto g = gain_per_tick(s, 3.0);
    std::vector<double> onsets;
    for (size_t k = 1; k < g.size(); ++k)
        if (g[k - 1].second < 0.5 && g[k].second >= 0.5) onsets.push_back(g[k].first);
    if (onsets.size() < 3) return 0.0;
    return static_cast<double>(onsets.size() - 1) / (onsets.back() - onsets.front());
}

// ---- pitch: the frequency of a triangle wave, period by period ----

// The triangle under a low-pass at 2560 Hz: at C5 (523.25 Hz) it crosses zero in a straight
// enough line that the frequency of each period reads to about 0.01 Hz.

/// (time, frequency) of each period between upward zero crossings from `from_s` on.
std::vector<std::pair<double, double>> frequency_track(const std::vector<float>& x, double from_s) {
    std::vector<double> crossings;
    for (size_t i = static_cast<size_t>(from_s * RATE) + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f) crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    std::vector<std::pair<double, double>> f;
    for (size_t k = 1; k < crossings.size(); ++k)
        f.emplace_back((crossings[k] + crossings[k - 1]) / 2.0 / RATE, RATE / (crossings[k] - crossings[k - 1]));
    return f;
}

const Settings TRIANGLE = {{P::WAVE, 0.f}, {P::LOW_PASS, 7.f}};
constexpr uint8_t PITCH_KEY = 72;

/// The glide's time constant in Hz: solo mode, key 60 held, then key 72 while it is held; the
/// slope of log(distance to 523.25 Hz), fitted while the distance falls from 80 % to 10 % of
/// the jump.
double glide_tau(const Settings& s, double) {
    auto e = engine_with(with(with(TRIANGLE, {{P::MODE, 1.f}, {P::PORTAMENTO, 1.f}}), s));
    test::note_on(*e, PITCH_KEY - 12);
    test::render(*e, static_cast<uint32_t>(0.3 * RATE), BLOCK);
    test::note_on(*e, PITCH_KEY);
    const Stereo out = test::render(*e, static_cast<uint32_t>(6.0 * RATE), BLOCK);
    const double from_hz = 261.6255653005986, to_hz = 523.2511306011972;
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (const auto& [t, hz] : frequency_track(out.left, 0.0)) {
        const double d = (to_hz - hz) / (to_hz - from_hz);
        if (d > 0.8 || d < 0.1) continue;
        const double l = std::log(d);
        n += 1;
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    return -1.0 / ((n * stl - st * sl) / (n * stt - st * st));
}

/// Vibrato on: the frequency swings around its mean; its rate from the upward crossings of
/// the mean over 2 s.
double vibrato_rate(const Settings& s, double) {
    const auto f = frequency_track(play(with(with(TRIANGLE, {{P::VIBRATO, 1.f}}), s), PITCH_KEY, 2.3).left, 0.3);
    double mean = 0.0;
    for (const auto& p : f) mean += p.second;
    mean /= static_cast<double>(f.size());
    std::vector<double> ups;
    for (size_t k = 1; k < f.size(); ++k)
        if (f[k - 1].second < mean && f[k].second >= mean) {
            const double a = f[k - 1].second - mean, b = f[k].second - mean;
            ups.push_back(f[k - 1].first + (f[k].first - f[k - 1].first) * (-a / (b - a)));
        }
    if (ups.size() < 3) return 0.0;
    return static_cast<double>(ups.size() - 1) / (ups.back() - ups.front());
}

/// Vibrato on at its slowest (2 Hz): half the frequency's swing over 2 s.
double vibrato_depth(const Settings& s, double) {
    const Settings slow = with(TRIANGLE, {{P::VIBRATO, 1.f}, {P::VIBRATO_SPEED, 0.f}});
    const auto f = frequency_track(play(with(slow, s), PITCH_KEY, 2.3).left, 0.3);
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& p : f) {
        lo = std::min(lo, p.second);
        hi = std::max(hi, p.second);
    }
    return (hi - lo) / 2.0;
}

// ---- filter corners: the harmonics of a low sawtooth, filtered over open ----

/// The response in dB at each harmonic of key 24 (32.7 Hz) below 16 kHz: the spectrum with
/// `s` over the spectrum with both filters open, at the open spectrum's peak bin of each.
std::vector<std::pair<double, double>> response_db(const Settings& s) {
    constexpr size_t N = 1 << 16;
    const double f0 = 32.70319566257483;
    const Settings open = {{P::LOW_PASS, 10.f}, {P::HIGH_PASS, 0.f}};
    const auto filtered = test::spectrum(play(with(open, s), 24, 0.3 + N / RATE).left, size_t(0.3 * RATE), N);
    const auto reference = test::spectrum(play(open, 24, 0.3 + N / RATE).left, size_t(0.3 * RATE), N);
    std::vector<std::pair<double, double>> r;
    for (int k = 1; k * f0 < 16000.0; ++k) {
        const auto centre = static_cast<size_t>(std::lround(k * f0 * N / RATE));
        size_t best = centre;
        for (size_t b = centre - 2; b <= centre + 2; ++b)
            if (reference[b] > reference[best]) best = b;
        r.emplace_back(k * f0, test::db(filtered[best] / reference[best]));
    }
    return r;
}

/// Where the response crosses -3.01 dB, interpolated in log frequency between harmonics: the
/// first crossing going up in frequency (`falling` for the low-pass, rising for the high-pass).
double corner_hz(const Settings& s, bool falling) {
    const auto r = response_db(s);
    constexpr double CORNER_DB = -3.0103;
    for (size_t k = 1; k < r.size(); ++k) {
        const double a = r[k - 1].second - CORNER_DB, b = r[k].second - CORNER_DB;
        if (falling ? (a > 0 && b <= 0) : (a < 0 && b >= 0)) {
            const double t = a / (a - b);
            return std::exp(std::log(r[k - 1].first) + t * (std::log(r[k].first) - std::log(r[k - 1].first)));
        }
    }
    return 0.0;
}
double low_pass_corner(const Settings& s, double) { return corner_hz(s, true); }
double high_pass_corner(const Settings& s, double) { return corner_hz(s, false); }

// ---- the table ----

struct Row {
    const char* name;
    uint32_t param;
    std::array<float, 3> settings;
    Settings others;  // the rest of the sound
    /// What the engine does with the sound, in the displayed unit; `expected` is the
    /// displayed number times `scale` (a guide for how long to listen).
    double (*measure)(const Settings&, double expected);
    double scale;  // what the engine does over what the editor shows (Long: eleven times)
    double tolerance;  // relative
    double slack;      // absolute, in the displayed unit
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Settings SUSTAIN = {{P::SUSTAIN, 1.f}};
const Settings LONG = {{P::LONG, 1.f}};
const Settings SUSTAIN_LONG = {{P::SUSTAIN, 1.f}, {P::LONG, 1.f}};

// The attack comes out up to a few ticks late (the envelope runs on control ticks, the
// amplifier ramps over the next one, the band-limiting adds its delay): a slack of 2.5 ms.
// The texts round the times to 1 ms, which the tolerances take in. Sustain lengthens the
// release, not the decay while the key is held; Long stretches both, and the attack, by 11.
// The low-pass saturates under a full sawtooth, which pulls its corner down by about 2 %.
const Row ROWS[] = {
    {"Attack", P::ATTACK, {0.3f, 0.5f, 0.7f}, {}, attack_time, 1.0, 0.02, 0.0025},
    {"AttackLong", P::ATTACK, {0.2f, 0.4f, 0.6f}, LONG, attack_time, 11.0, 0.02, 0.0025},
    {"Decay", P::DECAY, {0.2f, 0.4f, 0.6f}, {}, decay_tau, 1.0, 0.01, 0.0},
    {"DecaySustain", P::DECAY, {0.2f, 0.4f, 0.6f}, SUSTAIN, decay_tau, 1.0, 0.01, 0.0},
    {"DecayLong", P::DECAY, {0.2f, 0.4f, 0.6f}, LONG, decay_tau, 11.0, 0.01, 0.0},
    {"DecaySustainLong", P::DECAY, {0.2f, 0.4f, 0.6f}, SUSTAIN_LONG, decay_tau, 11.0, 0.01, 0.0},
    {"GlideTime", P::GLIDE_TIME, {0.3f, 0.6f, 0.9f}, {}, glide_tau, 1.0, 0.02, 0.0},
    {"VibratoSpeed", P::VIBRATO_SPEED, {0.2f, 0.5f, 0.8f}, {{P::VIBRATO_DEPTH, 0.7f}}, vibrato_rate, 1.0, 0.01, 0.0},
    {"VibratoDepth", P::VIBRATO_DEPTH, {0.3f, 0.6f, 0.9f}, {}, vibrato_depth, 1.0, 0.02, 0.0},
    {"RepeatSpeed", P::REPEAT_SPEED, {0.2f, 0.5f, 0.8f}, {{P::REPEAT, 1.f}}, repeat_rate, 1.0, 0.01, 0.0},
    {"LowPass", P::LOW_PASS, {5.f, 7.f, 8.5f}, {}, low_pass_corner, 1.0, 0.03, 0.0},
    {"HighPass", P::HIGH_PASS, {3.f, 5.f, 7.f}, {}, high_pass_corner, 1.0, 0.03, 0.0},
};

class DisplayAgainstEngine : public ::testing::TestWithParam<Row> {};

TEST_P(DisplayAgainstEngine, TheNumberShownIsWhatTheEnginePlays) {
    const Row& row = GetParam();
    for (const float x : row.settings) {
        const double shown = displayed(row.param, x);
        const double expected = shown * row.scale;
        const double measured = row.measure(with(row.others, {{row.param, x}}), expected);
        std::printf("[ %s ] at %.3g shows %s, expected %.5g, measured %.5g (%+.2f %%)\n", row.name, double(x),
                    PARAMS[row.param].format(x).c_str(), expected, measured, 100.0 * (measured / expected - 1.0));
        EXPECT_NEAR(measured, expected, row.tolerance * expected + row.slack)
            << row.name << " at " << x << " shows " << PARAMS[row.param].format(x);
    }
}

INSTANTIATE_TEST_SUITE_P(TimedAndPitched, DisplayAgainstEngine, ::testing::ValuesIn(ROWS),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace bramlet
