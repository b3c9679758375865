/*
 * Converts parameter positions into the seconds, hertz, cents and ratios the engine plays, and
 * many of them back into positions. The functions keep no state and can be called in any order.
 * Most forward curves clamp their position first, while the inverses return unlimited positions,
 * apart from the two for the reverb. Glide time and vibrato depth both go through the audio taper.
 */
#include "engine/params/curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dsp/fast_math.h"

namespace bramlet {

namespace {
// Replaces infinities as well as NaN, so an infinite speed gives the fallback and not the end of
// the range that a clamp alone would pick.
double finite_or(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }
}  // namespace

double audio_taper::of(double x) noexcept {
    const double c = std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0);
    // Position 0.25 gives (3 - 1) / 80 = 0.025.
    return (std::pow(81.0, c) - 1.0) / 80.0;
}

namespace {
// Within 4e-12 of 81/80, the value for which the rewritten taper reaches 0 at position 0: 1 -
// 81/80 * (1 - 1/81) = 0.
constexpr double AUDIO_K = 1.0124999999963293;
constexpr double AUDIO_L = 4.394449154672439;  // ln 81
}  // namespace

// For y = 0.1 the logarithm is taken of 1 - 0.9 / 1.0125 = 1/9, which gives position 0.5. A y of 1
// gives exactly 1; below about -0.0125 the logarithm's argument is negative and the result is NaN.
double audio_taper::position_of(double y) noexcept { return 1.0 + std::log(1.0 + (1.0 - y) / -AUDIO_K) / AUDIO_L; }

// ---- cutoffs ----

double cutoff::clamp_to_travel(double x) noexcept {
    // NaN needs its own test because std::clamp returns it unchanged; infinities end up at the
    // ends of the travel.
    return std::clamp(std::isnan(x) ? 0.0 : x, static_cast<double>(TRAVEL_OCT.min),
                      static_cast<double>(TRAVEL_OCT.max));
}

double cutoff::hertz(double x) noexcept {
    if (std::isnan(x)) return BASE_HZ;
    // The clamp is far wider than the travel, so positions outside 0..10 still change the
    // frequency, while even 20 * 2^1000 remains a finite double.
    return BASE_HZ * ostrel_dsp::fast_exp2(std::clamp(x, -1000.0, 1000.0));
}

double cutoff::position(double hz) noexcept { return std::log2(hz / BASE_HZ); }

// ---- VCO 1 ----

double vco1::footage_divisor(uint32_t scale) noexcept { return ostrel_dsp::fast_exp2(4.0 - static_cast<double>(scale)); }

// ---- envelope ----

namespace {
constexpr double ATTACK_SHORTEST_S = 0.002;
constexpr double LOG2_500 = 8.965784284662087;  // attack times run 2 ms * 500^a
constexpr double LN_500 = 6.214608098422191;
/// ln(ATTACK_TARGET / (ATTACK_TARGET - 1)): charging toward 1.5 from 0, the level crosses 1
/// after ln 3 time constants.
constexpr double LN3 = 1.0986122886681098;
constexpr double DECAY_SHORTEST_S = 0.15;
constexpr double RELEASE_SUSTAINED_S = 0.3;
constexpr double RELEASE_SHORT_S = 0.01;
}  // namespace

// Position 0.5 gives 2 ms * sqrt(500), about 45 ms.
double envelope::attack_seconds(double a) noexcept {
    return a < 0.0 ? ATTACK_SHORTEST_S : ATTACK_SHORTEST_S * ostrel_dsp::fast_exp2(LOG2_500 * std::min(a, 1.0));
}

double envelope::attack_position(double seconds) noexcept { return std::log(seconds / ATTACK_SHORTEST_S) / LN_500; }

// Dividing by ln 3 makes attack_seconds the time to reach level 1, not the time constant: a 1 s
// attack has a time constant of about 0.91 s.
double envelope::attack_tau_s(double a, bool long_env) noexcept {
    return time_scale(long_env) * attack_seconds(a) / LN3;
}

double envelope::decay_tau_s(double d, bool long_env) noexcept {
    const double c = std::clamp(d, 0.0, 1.0);
    // Returns before the division by zero. Just below 1 the time constant is already very long, so
    // the hold continues the curve.
    if (c >= 1.0) return INFINITY;
    // At d = 0.5 this is 0.15 / 0.125 = 1.2 s, or 13.2 s with Long.
    return time_scale(long_env) * DECAY_SHORTEST_S / ((1.0 - c) * (1.0 - c) * (1.0 - c));
}

// An infinite time constant gives position 1, matching the hold in decay_tau_s().
double envelope::decay_position(double tau_s) noexcept { return 1.0 - std::pow(DECAY_SHORTEST_S / tau_s, 1.0 / 3.0); }

double envelope::release_tau_s(bool sustain, bool long_env) noexcept {
    return sustain ? time_scale(long_env) * RELEASE_SUSTAINED_S : RELEASE_SHORT_S;
}

// An exponential fall from 1 reaches the level after tau * ln(1 / level): down to 0.001 with
// Sustain and without Long takes about 2.07 s.
double envelope::release_seconds(bool sustain, bool long_env, double level) noexcept {
    return release_tau_s(sustain, long_env) * std::log(1.0 / level);
}

// ---- glide, vibrato ----

double glide::seconds(double x) noexcept { return audio_taper::of(x) * LONGEST_S; }
double glide::position(double seconds) noexcept { return audio_taper::position_of(seconds / LONGEST_S); }

namespace {
constexpr double VIBRATO_SLOWEST_HZ = 2.0;
constexpr double VIBRATO_SPAN = 7.5;  // fastest / slowest
constexpr double LN_7_5 = 2.0149030205422647;
}  // namespace

double vibrato::rate_hz(double speed) noexcept {
    return VIBRATO_SLOWEST_HZ * std::pow(VIBRATO_SPAN, std::clamp(finite_or(speed, 0.0), 0.0, 1.0));
}
double vibrato::speed_position(double hz) noexcept { return std::log(hz / VIBRATO_SLOWEST_HZ) / LN_7_5; }

double vibrato::depth_hz(double depth) noexcept { return DEPTH_HZ * audio_taper::of(depth); }
double vibrato::depth_position(double hz) noexcept { return audio_taper::position_of(hz / DEPTH_HZ); }

// ---- repeat clock ----

namespace {
// Ordered from the longest division to the shortest, so a higher position gives a faster clock.
// This differs from the order of DELAY_DIVISION_LABELS, so indices of the two are not
// interchangeable.
constexpr std::array<RateDivision, 20> DIVISIONS = {{
    {"4/1", 16.0},      {"2/1", 8.0},         {"1/1.", 6.0},   {"1/1", 4.0},        {"1/2.", 3.0},
    {"1/1T", 8.0 / 3},  {"1/2", 2.0},         {"1/4.", 1.5},   {"1/2T", 4.0 / 3},   {"1/4", 1.0},
    {"1/8.", 0.75},     {"1/4T", 2.0 / 3},    {"1/8", 0.5},    {"1/16.", 0.375},    {"1/8T", 1.0 / 3},
    {"1/16", 0.25},     {"1/32.", 0.1875},    {"1/16T", 1.0 / 6}, {"1/32", 0.125},  {"1/32T", 1.0 / 12},
}};
constexpr double SYNCED_LOWEST_HZ = 0.05;
constexpr double SYNCED_HIGHEST_HZ = 60.0;
constexpr double REPEAT_SLOWEST_HZ = 2.0;
constexpr double REPEAT_SPAN = 12.5;  // fastest / slowest
constexpr double LN_12_5 = 2.5257286443082556;
}  // namespace

const RateDivision& RateDivision::for_position(double position) noexcept {
    // The value must be finite before the cast to an integer below. Position 0.5 gives row 10,
    // "1/8.", and position 1 gives 20, which the minimum brings back to the last row.
    const double x = std::clamp(finite_or(position, 0.0), 0.0, 1.0) * static_cast<double>(DIVISIONS.size());
    const auto i = std::min(static_cast<size_t>(x), DIVISIONS.size() - 1);
    return DIVISIONS[i];
}

double repeat_clock::synced_hz(double position, double tempo_bpm) noexcept {
    const double hz = (tempo_bpm / 60.0) / RateDivision::for_position(position).beats;
    // A tempo that is not finite gives 2 Hz. The limits take hold at the extremes: 4/1 falls below
    // 0.05 Hz under 48 bpm, and 1/32T exceeds 60 Hz above 300 bpm.
    return std::clamp(finite_or(hz, 2.0), SYNCED_LOWEST_HZ, SYNCED_HIGHEST_HZ);
}

double repeat_clock::free_rate_hz(double speed, double offset_oct) noexcept {
    // Only the speed is clamped; the offset in octaves applies afterwards and can leave the 2 to
    // 25 Hz range.
    return REPEAT_SLOWEST_HZ * std::pow(REPEAT_SPAN, std::clamp(finite_or(speed, 0.0), 0.0, 1.0)) *
           std::exp2(offset_oct);
}

double repeat_clock::free_position(double hz) noexcept { return std::log(hz / REPEAT_SLOWEST_HZ) / LN_12_5; }

// ---- VCO 2 ----

namespace {
// One octave of ratios above the unison. The octave itself is left out because
// coarse_ratio_tuned() gets it as 2 * 1 from the second pass.
constexpr std::array<double, 12> JUST_STEPS = {1.0,       16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0,
                                               5.0 / 4.0, 4.0 / 3.0,   45.0 / 32.0, 3.0 / 2.0,
                                               8.0 / 5.0, 5.0 / 3.0,   9.0 / 5.0,  15.0 / 8.0};


/// The coarse ratio runs 1 to 1 + COARSE_SPAN: two octaves.
constexpr double COARSE_SPAN = 3.0;
}  // namespace

// Linear in the ratio, not in pitch: the first octave ends at x = 1/3 and the second takes the
// remaining two thirds.
double effect_vco::coarse_ratio(double x) noexcept {
    return 1.0 + COARSE_SPAN * std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
}

double effect_vco::coarse_position(double semitones) noexcept {
    return (std::exp2(semitones / 12.0) - 1.0) / COARSE_SPAN;
}

double effect_vco::coarse_ratio_tuned(Tuning tuning, double x) noexcept {
    const double r = coarse_ratio(x);
    switch (tuning) {
        case Tuning::Free: return r;
        // Rounds in semitones: x = 0.5 gives ratio 2.5, or 15.86 semitones, which becomes 16 and a
        // ratio of about 2.52.
        case Tuning::Equal: return std::exp2(std::floor(12.0 * std::log2(r) + 0.5) / 12.0);
        case Tuning::Just: {
            double best = 1.0;
            double best_dist = std::fabs(std::log2(1.0 / r));
            auto offer = [&](double c) {
                // Distances are compared as logarithms, so nearest means nearest in pitch.
                const double d = std::fabs(std::log2(c / r));
                if (d < best_dist) {
                    best = c;
                    best_dist = d;
                }
            };
            for (double b : {1.0, 2.0})
                for (double j : JUST_STEPS) offer(b * j);
            // The table's highest candidate is 2 * 15/8 = 3.75, so the top of the range, 4, has to
            // be offered separately.
            offer(1.0 + COARSE_SPAN);
            return best;
        }
    }
    return r;
}

double effect_vco::fine_cents(double x) noexcept {
    return FINE_CENTS * std::clamp(std::isnan(x) ? 0.0 : x, static_cast<double>(FINE_RANGE.min),
                                   static_cast<double>(FINE_RANGE.max));
}

// ---- effects ----

namespace {
float clamp01f(float x) { return x < 0.f ? 0.f : (x > 1.f ? 1.f : x); }
}  // namespace

float effects::reverb_decay_seconds(float x) noexcept {
    const float c = clamp01f(x);
    if (c <= 0.5f) return 0.2f * std::pow(10.f, 2.f * c);
    return 2.f * std::pow(5.f, 2.f * c - 1.f);
}

float effects::reverb_decay_position(float seconds) noexcept {
    const float s = seconds < 0.2f ? 0.2f : (seconds > 10.f ? 10.f : seconds);
    // Splits at 2 s, the value at which reverb_decay_seconds() changes curve, so each half is
    // undone by its own logarithm.
    if (s <= 2.f) return 0.5f * std::log(s / 0.2f) / std::log(10.f);
    return 0.5f + 0.5f * std::log(s / 2.f) / std::log(5.f);
}

float effects::reverb_low_cut_hz(float x) noexcept { return 20.f * std::pow(50.f, clamp01f(x)); }

float effects::reverb_low_cut_position(float hz) noexcept {
    // Holding the frequency to at least 20 Hz keeps zero and negative values out of the logarithm
    // and the position within 0..1.
    const float c = hz < 20.f ? 20.f : (hz > 1000.f ? 1000.f : hz);
    return std::log(c / 20.f) / std::log(50.f);
}

}  // namespace bramlet
