/*
 * Builds a whole parameter set from one generator: random_sound draws a flavour, expand runs that
 * flavour's recipe on a Sound filled with the defaults, and safe makes the last corrections. A
 * recipe first draws a few macro values (U1, U2, ...), then reuses each for several related
 * settings, with fresh jitter from j(), so that those settings move together. Everything draws
 * from the same generator by reference, so one draw added, removed or moved changes all that
 * follows it, including the sound's name. Modulation slots are handed out in rising order from
 * slot 1.
 */
#include "product/flavours.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "product/params.h"

namespace bramlet::flavours {

using tapestrel::Rng;

namespace {

// The destinations as `dst`: inside the recipes `dest` is a routing's destination index.
namespace dst = dest;
constexpr uint8_t LIN = curve::LIN, BIPOLAR = curve::BIPOLAR;

// Takes its arguments in reading order (source, destination, curve, range), which is not the field
// order of RouteSpec. flip is fixed at 0, so routes built here keep the sign of their range and
// cost no sign draw.
constexpr RouteSpec R(uint8_t source, uint8_t dest, uint8_t curve, float lo, float hi) {
    return RouteSpec{lo, hi, curve, dest, source, 0};
}

// BASS_KEY is written for each bass sound; the _A tables go to routes(), which may take none of
// their rows, and the _B tables to play_route(), which takes one. Rows are chosen by index modulo
// the row count, so reordering or adding rows changes which route a seed gets.
constexpr RouteSpec BASS_KEY = R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f);
constexpr RouteSpec BASS_A[] = {R(src::VELOCITY, dst::CUTOFF, LIN, 0.15f, 0.4f),
                                R(src::NOTE_RANDOM, dst::CUTOFF, BIPOLAR, 0.03f, 0.1f),
                                R(src::LFO, dst::CUTOFF, LIN, 0.02f, 0.08f)};
constexpr RouteSpec BASS_B[] = {R(src::VELOCITY, dst::FILTER_ENV, LIN, 0.2f, 0.5f),
                                R(src::MOD_WHEEL, dst::CUTOFF, LIN, 0.2f, 0.5f),
                                R(src::AFTERTOUCH, dst::CUTOFF, LIN, 0.1f, 0.3f)};
constexpr RouteSpec KEYS_A[] = {R(src::ENV, dst::BALANCE, LIN, 0.2f, 0.6f), R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f),
                                R(src::NOTE_RANDOM, dst::PITCH, BIPOLAR, 0.1f, 0.18f),
                                R(src::LFO, dst::PAN, LIN, 0.1f, 0.4f)};
constexpr RouteSpec KEYS_B[] = {R(src::VELOCITY, dst::CUTOFF, LIN, 0.2f, 0.5f),
                                R(src::VELOCITY, dst::FILTER_ENV, LIN, 0.2f, 0.5f),
                                R(src::MOD_WHEEL, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.5f)};
constexpr RouteSpec POLY_A[] = {R(src::LFO, dst::CUTOFF, LIN, 0.03f, 0.12f),
                                R(src::CHORUS_LFO, dst::BALANCE, LIN, 0.1f, 0.3f),
                                R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f),
                                R(src::NOTE_RANDOM, dst::PITCH, BIPOLAR, 0.1f, 0.18f),
                                R(src::NOTE_RANDOM, dst::CUTOFF, BIPOLAR, 0.03f, 0.1f)};
constexpr RouteSpec POLY_B[] = {R(src::MOD_WHEEL, dst::CUTOFF, LIN, 0.2f, 0.5f),
                                R(src::MOD_WHEEL, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.5f),
                                R(src::AFTERTOUCH, dst::CUTOFF, LIN, 0.15f, 0.4f),
                                R(src::VELOCITY, dst::CUTOFF, LIN, 0.15f, 0.4f)};
constexpr RouteSpec BRASS_A[] = {R(src::VELOCITY, dst::FILTER_ENV, LIN, 0.2f, 0.5f),
                                 R(src::ENV, dst::PITCH, LIN, 0.1f, 0.18f), R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f),
                                 R(src::NOTE_RANDOM, dst::PITCH, BIPOLAR, 0.1f, 0.18f)};
constexpr RouteSpec BRASS_B[] = {R(src::AFTERTOUCH, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                                 R(src::MOD_WHEEL, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                                 R(src::VELOCITY, dst::CUTOFF, LIN, 0.2f, 0.5f),
                                 R(src::AFTERTOUCH, dst::CUTOFF, LIN, 0.15f, 0.4f)};
// Seven rows is the most that routes() looks at; an eighth row here would never be drawn.
constexpr RouteSpec PAD_A[] = {R(src::LFO, dst::CUTOFF, LIN, 0.04f, 0.15f),
                               R(src::LFO, dst::PAN, LIN, 0.2f, 0.6f),
                               R(src::CHORUS_LFO, dst::CUTOFF, LIN, 0.05f, 0.2f),
                               R(src::CHORUS_LFO, dst::BALANCE, LIN, 0.1f, 0.3f),
                               R(src::NOTE_RANDOM, dst::PITCH, BIPOLAR, 0.1f, 0.2f),
                               R(src::NOTE_RANDOM, dst::CUTOFF, BIPOLAR, 0.05f, 0.15f),
                               R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f)};
constexpr RouteSpec PAD_B[] = {R(src::MOD_WHEEL, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.6f),
                               R(src::MOD_WHEEL, dst::CUTOFF, LIN, 0.2f, 0.5f),
                               R(src::AFTERTOUCH, dst::CUTOFF, LIN, 0.15f, 0.4f)};
constexpr RouteSpec LEAD_A[] = {R(src::LFO, dst::CUTOFF, LIN, 0.03f, 0.12f), R(src::KEY, dst::CUTOFF, LIN, 0.1f, 0.25f),
                                R(src::VELOCITY, dst::CUTOFF, LIN, 0.15f, 0.4f),
                                R(src::NOTE_RANDOM, dst::PITCH, BIPOLAR, 0.1f, 0.18f)};
constexpr RouteSpec LEAD_B[] = {R(src::AFTERTOUCH, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.7f),
                                R(src::MOD_WHEEL, dst::VIBRATO_DEPTH, LIN, 0.3f, 0.8f),
                                R(src::AFTERTOUCH, dst::CUTOFF, LIN, 0.15f, 0.4f),
                                R(src::MOD_WHEEL, dst::CUTOFF, LIN, 0.2f, 0.5f)};
constexpr RouteSpec PLUCK_A[] = {R(src::KEY, dst::DECAY, LIN, -0.15f, -0.05f),
                                 R(src::VELOCITY, dst::FILTER_ENV, LIN, 0.2f, 0.5f),
                                 R(src::NOTE_RANDOM, dst::CUTOFF, BIPOLAR, 0.03f, 0.1f)};
constexpr RouteSpec PLUCK_B[] = {R(src::VELOCITY, dst::CUTOFF, LIN, 0.2f, 0.5f),
                                 R(src::VELOCITY, dst::FILTER_ENV, LIN, 0.2f, 0.5f),
                                 R(src::MOD_WHEEL, dst::DECAY, LIN, 0.2f, 0.5f)};

// Labels by position.
namespace scale {
// Held as floats because parameter values are floats, so that a picked label can be stored
// directly.
constexpr float F32 = 0, F16 = 1, F8 = 2, F4 = 3, F2 = 4;
}
namespace wave {
constexpr float TRIANGLE = 0, SQUARE = 1, SAWTOOTH = 2, CHORUS_I = 3, CHORUS_II = 4;
}
namespace select {
constexpr float DUET = 0, RING_LO = 1, RING_HI = 2, RING_FIX = 3, PITCHED_NOISE = 4, WHITE_NOISE = 5;
}

// Each of these is also in just_intervals(); listing them apart makes them more frequent, it does
// not add new ratios. All lie between 1 and 4, the range the VCO 2 position can express.
constexpr std::array<double, 8> COMMON_RATIOS = {1.2, 1.25, 1.5, 2, 2.4, 2.5, 3, 4};

float flag(bool b) noexcept { return b ? 1.f : 0.f; }

}  // namespace

// Repeats the first draw of random_sound on a fresh generator, so the flavour is known without
// building the sound. The two expressions must stay the same, and random_sound must be given a
// generator that has not been drawn from yet.
Flavour Flavour::of(tapestrel::Seed seed) noexcept {
    Rng rng = seed.rng();
    return Flavour{static_cast<uint8_t>(rng.next() % 8)};
}

// Keeps a reference to the generator, which must outlive the Sound, but its own copy of the
// defaults. The size check matters because at() and the values_ accesses below do no bounds
// checking.
Sound::Sound(Rng& rng, std::span<const float> defaults) : rng_(rng), values_(defaults.begin(), defaults.end()) {
    tapestrel::check(values_.size() == PARAM_COUNT, "a random sound starts from one default per parameter");
}

// Costs one draw per call, so two calls with the same x give related but different results. With x
// = 0.95 and u = 0.9 the jitter is 0.08, and 1.03 is clamped to 1.
float Sound::j(float x) noexcept {
    const float jitter = 0.2f * u() - 0.1f;
    return std::clamp(x + jitter, 0.f, 1.f);
}

// The macro sets the likely count and the draw only tips it near a rounding boundary. With k = 2
// and macro = 0.8, u = 0.1 gives 1.6 - 0.24 = 1.36, so 1, while u = 0.9 gives 1.84, so 2. Clamping
// comes before the cast because converting a negative float to unsigned is undefined.
uint32_t Sound::n(float macro, uint32_t k) noexcept {
    const float kf = static_cast<float>(k);
    const float r = std::round(kf * macro + (0.6f * u() - 0.3f));
    return static_cast<uint32_t>(std::clamp(r, 0.f, kf));
}

void Sound::route(const RouteSpec& r, float x) {
    // Slots 1 to 7 are available; the test comes before j(), so a full matrix leaves the generator
    // where it was.
    if (next_slot_ > 7) return;
    const uint32_t k = next_slot_++;
    const float t = j(x);
    const float span = r.hi - r.lo;
    float depth = r.lo + span * t;
    // The flip test comes first so that only a route with flip = 1 spends a draw on its sign.
    if (r.flip == 1 && chance(0.5f)) depth = -depth;
    values_[mod_param(k, MOD_ON)] = 1.f;
    values_[mod_param(k, MOD_SOURCE)] = r.source;
    values_[mod_param(k, MOD_DEST)] = r.dest;
    values_[mod_param(k, MOD_CURVE)] = r.curve;
    // Zero means no scaling source, as in fx(), where a real one is stored as its index plus one.
    // It is written explicitly so that nothing from the slot's defaults scales the route.
    values_[mod_param(k, MOD_SCALE_BY)] = 0.f;
    values_[mod_param(k, MOD_SCALE_CURVE)] = 0.f;
    values_[mod_param(k, MOD_DEPTH)] = depth;
}

void Sound::routes(std::span<const RouteSpec> table, uint32_t count, float x) {
    // Works on a copy, since the tables are constant and chosen rows have to be removed. Its size
    // matches the seven slots that route() can fill.
    std::array<RouteSpec, 7> candidates{};
    size_t left = std::min<size_t>(table.size(), candidates.size());
    std::copy_n(table.begin(), left, candidates.begin());
    for (uint32_t step = 0; step < count && left > 0; ++step) {
        // The last candidate replaces the chosen one and the list shrinks, so no row comes up
        // twice. From A, B, C, index 0 takes A and leaves C, B. If count exceeds the rows, the
        // loop ends when none are left.
        const size_t i = o() % left;
        const RouteSpec chosen = candidates[i];
        candidates[i] = candidates[left - 1];
        --left;
        route(chosen, x);
    }
}

// The table must not be empty, because its size is the divisor of the pick.
void Sound::play_route(std::span<const RouteSpec> table) {
    const RouteSpec& r = table[o() % table.size()];
    // A route to vibrato depth needs a vibrato that is running. Depth is set to 0 so that
    // switching it on adds no fixed amount of its own; when a recipe has already enabled either
    // vibrato, its depth is left alone. Recipes must therefore make their vibrato choices before
    // calling this.
    if (r.dest == dst::VIBRATO_DEPTH && values_[P::VIBRATO] < 0.5f && values_[P::DELAY_VIBRATO] < 0.5f) {
        values_[P::VIBRATO] = 1.f;
        values_[P::VIBRATO_DEPTH] = 0.f;
    }
    // Drawn after the row is picked and before the jitter inside route(); the order is part of
    // what a seed means.
    const float x = u();
    route(r, x);
}

// Solo takes its width from x and ignores w, which is why solo callers pass an empty array.
// Otherwise w[i] is the weight of width i + 1 and x shapes only detune and spread.
void Sound::voicing(bool solo, std::array<float, 5> w, float x) {
    uint32_t width = 1;
    if (solo) {
        // Both numbers are drawn before branching, so each solo width costs two draws whichever
        // way it goes.
        const float u1 = u();
        const uint64_t o2 = o();
        if (u1 < 0.9f) {
            // Here x acts as the chance of 16 rather than 8: x = 0.7 gives 16 whenever the second
            // draw, read as a uniform number, is below 0.7.
            width = x > Rng::uniform_of(o2) ? 16 : 8;
        } else {
            // The remaining tenth of solo sounds spread evenly over 1 to 7; a remainder of 4 gives
            // width 5.
            width = static_cast<uint32_t>(o2 % 7) + 1;
        }
    } else {
        width = rng_.pick<uint32_t>({{1, w[0]}, {2, w[1]}, {3, w[2]}, {4, w[3]}, {5, w[4]}});
    }
    values_[P::MODE] = flag(solo);
    // The parameter stores a position counted from zero, so width 1 is stored as 0 and width 16 as
    // 15.
    values_[P::WIDTH] = static_cast<float>(width - 1);
    // A single voice has nothing to detune or spread, so those stay at their defaults and their
    // draws are not spent. Solo detune runs from 6 to 25, the other from 4 to 20.
    if (width >= 2) {
        values_[P::DETUNE] = solo ? 6.f + 19.f * j(x) : 4.f + 16.f * j(x);
        values_[P::SPREAD] = 0.3f + 0.59999996f * j(x);
    }
    // The distribution is drawn only from three voices up; a pair keeps the default.
    if (width >= 3) values_[P::DIST] = static_cast<float>(o() % 3);
}

void Sound::effects(float p_chorus, float p_delay, float p_reverb, float x) {
    enum { CHORUS, DELAY, REVERB };
    // Keeps the factor between 0.3 and 1 for x in 0 to 1, so a low macro makes effects rarer
    // without ruling them out. Bass passes at most 0.5, so g stays at or below 0.65 and its chorus
    // chance at or below 0.1625.
    const float g = 0.7f * x + 0.3f;
    const float p[3] = {p_chorus, p_delay, p_reverb};
    std::array<int, 3> candidates{};
    size_t count = 0;
    // All three effects spend their draw here, before any effect settings are drawn.
    for (int e = CHORUS; e <= REVERB; ++e)
        if (g * p[e] > u()) candidates[count++] = e;
    // Stable, so equal probabilities keep the order of the enum. In keys(), chorus and reverb are
    // both 0.6 and chorus goes first; if delay (0.3) is a candidate too, it is the one dropped
    // below. The order also fixes which effect draws its settings first.
    std::stable_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](int a, int b) { return p[a] > p[b]; });
    for (size_t i = 0; i < std::min<size_t>(count, 2); ++i) {
        switch (candidates[i]) {
            case CHORUS:
                values_[P::CHORUS_ON] = 1.f;
                values_[P::CHORUS_MODE] = static_cast<float>(o() & 1);
                values_[P::CHORUS_RATE] = 0.7f + 0.59999996f * u();
                values_[P::CHORUS_DEPTH] = 0.5f + 0.5f * u();
                values_[P::CHORUS_MIX] = 0.3f + 0.3f * u();
                values_[P::CHORUS_DRIFT] = 0.3f * u();
                values_[P::CHORUS_RIPPLE] = 0.2f * u();
                values_[P::CHORUS_HISS] = 0.03f * u();
                break;
            case DELAY:
                values_[P::DELAY_ON] = 1.f;
                // Synced delays pick a division by weight and leave the free time at its default;
                // the others draw only a time, between 0.15 and 0.8. The weights add up to 12, so
                // divisions 6 and 9 each come up a quarter of the time.
                if (chance(0.85f)) {
                    values_[P::DELAY_SYNC] = 1.f;
                    values_[P::DELAY_DIVISION] =
                        rng_.pick<float>({{3.f, 1.f}, {6.f, 3.f}, {7.f, 2.f}, {8.f, 1.f}, {9.f, 3.f}, {10.f, 2.f}});
                } else {
                    values_[P::DELAY_TIME] = 0.15f + 0.65f * u();
                }
                values_[P::DELAY_FEEDBACK] = 0.2f + 0.40000004f * j(x);
                values_[P::DELAY_MIX] = 0.1f + 0.20000002f * j(x);
                values_[P::DELAY_PING_PONG] = flag(chance(0.6f));
                // Centred on zero, so the colour leans either way equally often.
                values_[P::DELAY_COLOUR] = u() - 0.5f;
                break;
            default:
                values_[P::REVERB_ON] = 1.f;
                values_[P::REVERB_SIZE] = 0.3f + 0.59999996f * j(x);
                values_[P::REVERB_DECAY] = 0.4f + 0.45000002f * j(x);
                values_[P::REVERB_MIX] = 0.15f + 0.25f * j(x);
                values_[P::REVERB_DAMP] = 0.2f + 0.40000004f * u();
                break;
        }
    }
}

// Built once, on the first call. random_interval picks from it by index, so the order of the
// entries matters as much as their values.
const std::array<double, 24>& just_intervals() noexcept {
    static const std::array<double, 24> J = [] {
        const double base[12] = {1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                                 45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
        std::array<double, 24> out{};
        size_t k = 0;
        // Starting at 1 leaves unison out: 11 ratios from the first octave, 12 from the second
        // (beginning with 2.0) and the closing 4.0 fill the 24 places exactly.
        for (size_t i = 1; i < 12; ++i) out[k++] = base[i];
        for (size_t i = 0; i < 12; ++i) out[k++] = 2.0 * base[i];
        out[k++] = 4.0;
        return out;
    }();
    return J;
}

// A just ratio comes with tuning 1 or 2, a free one with tuning 0. Just ratios always cost the
// same number of draws, but a free ratio costs as many as it takes to find one that fits.
std::pair<float, float> random_interval(Rng& rng, float p_just) {
    const auto& J = just_intervals();
    double ratio = 1.0;
    float tuning = 0.f;
    if (rng.uniform() < p_just) {
        const float c = rng.uniform();
        const uint64_t o = rng.next();
        // Four in five just picks come from the short list, the rest from the full table, which
        // contains the short list too.
        ratio = c < 0.8f ? COMMON_RATIOS[o % COMMON_RATIOS.size()] : J[o % J.size()];
        tuning = 1.f + static_cast<float>(rng.next() & 1);
    } else {
        // Distance is measured in cents, 1200 to the octave, so the margin is musically equal at
        // every pitch. 1.51 is about 11.5 cents from 3/2 and is rejected; 1.55 is about 57 from
        // 3/2 and 55 from 8/5 and passes.
        const auto far_from = [](double r, double q) { return std::fabs(1200.0 * std::log2(r / q)) >= 25.0; };
        // Draws until a ratio fits. Wide gaps between neighbouring table entries leave room for
        // this; a much denser table or a larger margin could leave none and the loop would not
        // end.
        while (true) {
            const double r = 1.0 + 3.0 * static_cast<double>(rng.uniform());
            bool free = far_from(r, 1.0);
            for (double q : J) free = free && far_from(r, q);
            if (free) {
                ratio = r;
                break;
            }
        }
    }
    // Maps ratios 1 to 4 linearly onto positions 0 to 1: 1.5 becomes 0.1667, 2 becomes 0.3333 and
    // 4 becomes 1.
    return {tuning, static_cast<float>((ratio - 1.0) / 3.0)};
}

// Only Gain, Trim and Limit come from current; everything else is the recipe's value or a
// correction of it. It makes no draws, so changing a limit here does not shift the rest of a
// seed's sound.
std::vector<float> safe(std::span<const float> current, std::vector<float> v) {
    v[P::GAIN] = current[P::GAIN];
    v[P::TRIM] = current[P::TRIM];
    v[P::LIMIT] = current[P::LIMIT];
    v[P::STOP] = 1.f;
    // High-pass is capped before low-pass is raised to meet it. In the other order, a high-pass of
    // 9 would first push low-pass up to 9 and only then be lowered itself.
    v[P::HIGH_PASS] = std::min(v[P::HIGH_PASS], 7.643856f);
    v[P::LOW_PASS] = std::max(v[P::LOW_PASS], v[P::HIGH_PASS]);
    // Without sustain the decay alone carries the note, and fx() can draw a decay close to zero.
    if (v[P::SUSTAIN] < 0.5f) v[P::DECAY] = std::max(v[P::DECAY], 0.2f);
    v[P::CHORUS_HISS] = std::min(v[P::CHORUS_HISS], 0.09f);
    // Covers every slot, slot 0 included, although no recipe here routes to Amp: the slots a
    // recipe leaves alone still hold their defaults. Only the on switch is cleared.
    for (uint32_t s = 0; s < MOD_SLOTS; ++s)
        if (v[mod_param(s, MOD_DEST)] == static_cast<float>(dst::AMP)) v[mod_param(s, MOD_ON)] = 0.f;
    return v;
}

namespace {

// Both values describe one interval and must come from the same call. Recipes differ in p_just,
// from 0.95 in bass and brass down to 0.3 in fx.
void set_interval(Sound& s, float p_just) {
    const auto [tuning, position] = random_interval(s.rng(), p_just);
    s.at(P::TUNING) = tuning;
    s.at(P::VCO2) = position;
}

void bass(Sound& s) {
    // Declarators in one statement are initialised left to right, so U1 to U4 are drawn in that
    // order; the same holds in the other recipes. U1 drives the filter, U2 the envelope amount and
    // modulation, U3 the effects and U4 the voicing.
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F16, 3.f}, {scale::F32, 1.f}});
    s.at(P::WAVE) = r.pick<float>({{wave::SQUARE, 2.f}, {wave::SAWTOOTH, 3.f}, {wave::TRIANGLE, 0.5f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 6.f}, {select::RING_LO, 1.f}});
    s.at(P::BALANCE) = 0.3f * s.u();
    set_interval(s, 0.95f);
    s.at(P::LOW_PASS) = 2.f + 3.f * s.j(U1);
    s.at(P::RESO) = 0.05f + 0.39999998f * s.j(U1);
    s.at(P::ENV) = 0.2f + 0.5f * s.j(U2);
    s.at(P::ATTACK) = 0.1f * s.u();
    // Sustained basses get a decay of 0.3 to 0.7, the others a shorter 0.25 to 0.5 with sustain
    // left at its default.
    if (s.chance(0.6f)) {
        s.at(P::SUSTAIN) = 1.f;
        s.at(P::DECAY) = 0.3f + 0.39999998f * s.u();
    } else {
        s.at(P::DECAY) = 0.25f + 0.25f * s.u();
    }
    if (s.chance(0.35f)) {
        s.at(P::PORTAMENTO) = 1.f;
        s.at(P::GLIDE_TIME) = 0.1f + 0.25f * s.u();
    }
    s.at(P::LEGATO) = flag(s.chance(0.5f));
    // Goes first and so always takes slot 1. With at most two routes from BASS_A and one from
    // BASS_B, a bass ends by slot 4.
    s.route(BASS_KEY, U1);
    s.routes(BASS_A, s.n(U2, 2), U2);
    s.play_route(BASS_B);
    s.voicing(true, {}, U4);
    s.effects(0.25f, 0.2f, 0.1f, 0.5f * U3);
}

void keys(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F8, 4.f}, {scale::F4, 1.f}});
    s.at(P::WAVE) = r.pick<float>({{wave::TRIANGLE, 2.f},
                                   {wave::SQUARE, 2.f},
                                   {wave::SAWTOOTH, 2.f},
                                   {wave::CHORUS_I, 1.f},
                                   {wave::CHORUS_II, 1.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 5.f}, {select::RING_HI, 2.f}, {select::RING_FIX, 1.f}});
    s.at(P::BALANCE) = 0.5f * s.u();
    set_interval(s, 0.7f);
    s.at(P::LOW_PASS) = 4.f + 4.f * s.j(U1);
    s.at(P::RESO) = 0.3f * s.j(U1);
    s.at(P::ENV) = 0.1f + 0.5f * s.j(U3);
    s.at(P::ATTACK) = 0.15f * s.u();
    s.at(P::SUSTAIN) = flag(s.chance(0.6f));
    // U2 also goes to voicing, so longer decays tend to come with wider detune and spread.
    s.at(P::DECAY) = 0.15f + 0.45000002f * s.j(U2);
    s.routes(KEYS_A, s.n(U3, 2), U3);
    s.play_route(KEYS_B);
    s.voicing(false, {3.f, 3.f, 1.5f, 0.5f, 0.2f}, U2);
    s.effects(0.6f, 0.3f, 0.6f, U4);
}

void poly(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F8, 3.f}, {scale::F16, 1.f}});
    s.at(P::WAVE) = r.pick<float>(
        {{wave::SAWTOOTH, 4.f}, {wave::SQUARE, 2.f}, {wave::CHORUS_I, 1.f}, {wave::CHORUS_II, 2.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 6.f}, {select::RING_HI, 1.f}});
    s.at(P::BALANCE) = 0.1f + 0.5f * s.u();
    set_interval(s, 0.9f);
    // Between -0.2 and 0.2, applied on top of whichever interval was chosen above.
    s.at(P::FINE) = 0.4f * s.u() - 0.2f;
    s.at(P::LOW_PASS) = 5.f + 4.f * s.j(U1);
    s.at(P::RESO) = 0.4f * s.j(U1);
    s.at(P::ENV) = 0.1f + 0.4f * s.j(U2);
    s.at(P::SUSTAIN) = 1.f;
    s.at(P::ATTACK) = 0.3f * s.u();
    s.at(P::DECAY) = 0.5f + 0.5f * s.u();
    s.at(P::LONG) = flag(s.chance(0.2f));
    s.routes(POLY_A, s.n(U2, 2), U2);
    s.play_route(POLY_B);
    s.voicing(false, {2.f, 3.f, 2.f, 1.f, 0.5f}, U4);
    s.effects(0.8f, 0.35f, 0.5f, U3);
}

void brass(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F8, 3.f}, {scale::F16, 1.f}});
    s.at(P::WAVE) = r.pick<float>({{wave::SAWTOOTH, 6.f}, {wave::CHORUS_I, 1.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 8.f}, {select::RING_HI, 0.5f}});
    s.at(P::BALANCE) = 0.2f + 0.40000004f * s.u();
    set_interval(s, 0.95f);
    s.at(P::LOW_PASS) = 3.f + 3.f * s.j(U1);
    s.at(P::RESO) = 0.25f * s.j(U1);
    s.at(P::ENV) = 0.5f + 0.39999998f * s.j(U2);
    s.at(P::SUSTAIN) = 1.f;
    s.at(P::ATTACK) = 0.5f + 0.18f * s.u();
    s.at(P::DECAY) = 0.4f + 0.4f * s.u();
    // Has to come before play_route: when that picks a vibrato depth route, it finds the delayed
    // vibrato on and keeps the depth drawn here instead of resetting it to 0.
    if (s.chance(0.4f)) {
        s.at(P::DELAY_VIBRATO) = 1.f;
        s.at(P::VIBRATO_SPEED) = 0.35f + 0.25000003f * s.u();
        s.at(P::VIBRATO_DEPTH) = 0.1f + 0.15f * s.u();
    }
    s.routes(BRASS_A, s.n(U2, 2), U2);
    s.play_route(BRASS_B);
    s.voicing(false, {1.f, 3.f, 3.f, 1.f, 0.3f}, U4);
    s.effects(0.4f, 0.2f, 0.6f, U3);
}

void pad(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SUSTAIN) = 1.f;
    s.at(P::LONG) = 1.f;
    s.at(P::SCALE) = r.pick<float>({{scale::F16, 2.f}, {scale::F8, 3.f}});
    s.at(P::WAVE) = r.pick<float>({{wave::TRIANGLE, 2.f},
                                   {wave::SQUARE, 1.f},
                                   {wave::SAWTOOTH, 3.f},
                                   {wave::CHORUS_I, 2.f},
                                   {wave::CHORUS_II, 3.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 6.f}, {select::RING_HI, 1.f}, {select::RING_FIX, 1.f}});
    s.at(P::BALANCE) = 0.1f + 0.5f * s.u();
    set_interval(s, 0.9f);
    s.at(P::FINE) = 0.4f * s.u() - 0.2f;
    // Starts at 5.32, well above the highest high-pass drawn on the next line (about 2.91), so the
    // filters never cross in a pad.
    s.at(P::LOW_PASS) = 5.321928f + 2.9068909f * s.j(U1);
    s.at(P::HIGH_PASS) = 2.9068906f * s.u();
    s.at(P::RESO) = 0.35f * s.j(U1);
    s.at(P::ENV) = 0.35f * s.j(U2);
    s.at(P::ATTACK) = 0.35f + 0.45000002f * s.u();
    s.at(P::DECAY) = 0.6f + 0.39999998f * s.u();
    s.at(P::VIBRATO_SPEED) = 0.25f * s.u();
    // Pads may take three routes where the other recipes stop at two; with the one from PAD_B they
    // reach slot 4 at most.
    s.routes(PAD_A, s.n(U2, 3), U2);
    s.play_route(PAD_B);
    s.voicing(false, {0.5f, 3.f, 3.f, 2.f, 1.f}, U4);
    // Reverb is the likeliest effect: its chance runs from 0.27 at U3 = 0 to 0.9 at U3 = 1, and it
    // is first in line when more than two effects qualify.
    s.effects(0.5f, 0.35f, 0.9f, U3);
}

void lead(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u(), U5 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F8, 3.f}, {scale::F4, 2.f}, {scale::F16, 0.5f}});
    s.at(P::WAVE) = r.pick<float>(
        {{wave::SAWTOOTH, 3.f}, {wave::SQUARE, 3.f}, {wave::CHORUS_II, 1.f}, {wave::TRIANGLE, 0.5f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 5.f}, {select::RING_HI, 1.5f}, {select::RING_LO, 1.f}});
    s.at(P::BALANCE) = 0.6f * s.u();
    set_interval(s, 0.75f);
    s.at(P::LOW_PASS) = 5.f + 4.f * s.j(U1);
    s.at(P::RESO) = 0.1f + 0.4f * s.j(U1);
    s.at(P::ENV) = 0.1f + 0.4f * s.j(U2);
    s.at(P::SUSTAIN) = 1.f;
    s.at(P::ATTACK) = 0.3f * s.u();
    s.at(P::DECAY) = 0.4f + 0.6f * s.u();
    if (s.chance(0.3f)) {
        s.at(P::DELAY_VIBRATO) = 1.f;
        s.at(P::VIBRATO_SPEED) = 0.35f + 0.25000003f * s.u();
        s.at(P::VIBRATO_DEPTH) = 0.1f + 0.20000002f * s.u();
    }
    if (s.chance(0.1f)) {
        s.at(P::REPEAT) = 1.f;
        s.at(P::SYNC) = flag(s.chance(0.7f));
        s.at(P::REPEAT_SPEED) = 0.4f + 0.4f * s.u();
    }
    if (s.chance(0.4f)) {
        s.at(P::PORTAMENTO) = 1.f;
        s.at(P::GLIDE_TIME) = 0.1f + 0.3f * s.u();
    }
    // The only recipe that can go either way, evenly split by U5. Legato is drawn for solo leads
    // only, so the two kinds consume different numbers of draws from here on.
    const bool solo = U5 < 0.5f;
    if (solo) s.at(P::LEGATO) = flag(s.chance(0.6f));
    s.routes(LEAD_A, s.n(U2, 2), U2);
    s.play_route(LEAD_B);
    s.voicing(solo, {2.f, 3.f, 2.f, 1.f, 0.f}, U4);
    s.effects(0.3f, 0.8f, 0.5f, U3);
}

void pluck(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u(), U4 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>({{scale::F8, 3.f}, {scale::F4, 2.f}, {scale::F16, 1.f}});
    s.at(P::WAVE) = r.pick<float>(
        {{wave::SQUARE, 3.f}, {wave::SAWTOOTH, 3.f}, {wave::TRIANGLE, 1.f}, {wave::CHORUS_I, 1.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 5.f}, {select::RING_HI, 1.f}, {select::RING_FIX, 1.f}});
    s.at(P::BALANCE) = 0.5f * s.u();
    set_interval(s, 0.8f);
    s.at(P::LOW_PASS) = 2.5f + 3.5f * s.j(U1);
    s.at(P::RESO) = 0.1f + 0.4f * s.j(U1);
    s.at(P::ENV) = 0.5f + 0.45f * s.j(U2);
    s.at(P::ATTACK) = 0.05f * s.u();
    // Uses U2 upside down, so a stronger filter envelope gets a shorter decay. Leaving jitter
    // aside, U2 = 0.9 gives an envelope of 0.905 and a decay of 0.225.
    s.at(P::DECAY) = 0.2f + 0.24999999f * s.j(1.f - U2);
    s.routes(PLUCK_A, s.n(U2, 2), U2);
    s.play_route(PLUCK_B);
    s.voicing(true, {}, U4);
    s.effects(0.4f, 0.6f, 0.5f, U3);
}

// Most settings here use plain u() instead of a jittered macro, so they vary independently over
// wide ranges. The macros steer only the number of routes (U1), the effects (U2) and the voicing
// (U3).
void fx(Sound& s) {
    const float U1 = s.u(), U2 = s.u(), U3 = s.u();
    Rng& r = s.rng();
    s.at(P::SCALE) = r.pick<float>(
        {{scale::F32, 1.f}, {scale::F16, 1.f}, {scale::F8, 2.f}, {scale::F4, 2.f}, {scale::F2, 1.f}});
    s.at(P::WAVE) = r.pick<float>({{wave::TRIANGLE, 1.f},
                                   {wave::SQUARE, 1.f},
                                   {wave::SAWTOOTH, 1.f},
                                   {wave::CHORUS_I, 1.f},
                                   {wave::CHORUS_II, 1.f}});
    s.at(P::SELECT) = r.pick<float>({{select::DUET, 1.f},
                                     {select::RING_LO, 2.f},
                                     {select::RING_HI, 2.f},
                                     {select::RING_FIX, 2.f},
                                     {select::PITCHED_NOISE, 2.f},
                                     {select::WHITE_NOISE, 1.f}});
    s.at(P::BALANCE) = s.u();
    set_interval(s, 0.3f);
    s.at(P::FINE) = 2.f * s.u() - 1.f;
    s.at(P::HIGH_PASS) = 4.321928f * s.u();
    // At least 5, while the high-pass above stays under 4.33, so even these wide ranges do not
    // cross.
    s.at(P::LOW_PASS) = 5.f + 5.f * s.u();
    s.at(P::RESO) = 0.9f * s.u();
    s.at(P::ENV) = s.u();
    s.at(P::ATTACK) = 0.7f * s.u();
    s.at(P::DECAY) = s.u();
    s.at(P::SUSTAIN) = flag(s.chance(0.5f));
    s.at(P::LONG) = flag(s.chance(0.3f));
    if (s.chance(0.5f)) {
        s.at(P::REPEAT) = 1.f;
        s.at(P::SYNC) = flag(s.chance(0.5f));
        s.at(P::REPEAT_SPEED) = s.u();
    }
    if (s.chance(0.4f)) {
        s.at(P::VIBRATO) = 1.f;
        s.at(P::VIBRATO_SPEED) = s.u();
        s.at(P::VIBRATO_DEPTH) = s.u();
        s.at(P::CUTOFF_VIBRATO) = flag(s.chance(0.5f));
    }
    if (s.chance(0.3f)) {
        s.at(P::PORTAMENTO) = 1.f;
        s.at(P::GLIDE_TIME) = s.u();
    }
    s.at(P::BENDER) = flag(s.chance(0.3f));

    // Free routes over every destination but Amp, each with a source it can take.
    const float count = std::clamp(std::round(6.f * U1 + (s.u() - 0.5f)), 1.f, 6.f);
    // The count lies between 1 and 6: U1 = 0.5 with a middling draw gives 3, and a result of 0 is
    // raised to 1. From slot 1 that ends at slot 6; the slot test matters only if routes are added
    // before this loop.
    for (int i = 0; i < static_cast<int>(count) && s.next_slot() <= 7; ++i) {
        // Draws from 16 values and moves those at or above Amp up by one, which skips Amp and
        // keeps the others equally likely without a redraw.
        uint8_t dest = static_cast<uint8_t>(s.o() % 16);
        if (dest >= dst::AMP) ++dest;
        std::array<uint8_t, src::COUNT> sources{};
        size_t n_sources = 0;
        for (uint8_t c = 0; c < src::COUNT; ++c)
            if (Dest::takes(dest, c)) sources[n_sources++] = c;
        // The modulo needs at least one source that the destination accepts; a destination that
        // took none would divide by zero here.
        const uint8_t source = sources[s.o() % n_sources];
        // Drawn from the same filtered list, so the scaler may be the route's own source. Stored
        // as index plus one because 0 means unscaled: source 3 is written as 4.
        const float scale_by = s.chance(0.3f) ? static_cast<float>(sources[s.o() % n_sources] + 1) : 0.f;
        const float magnitude = 0.2f + 0.8f * s.u();
        const bool negative = s.chance(0.5f);
        const float curve = static_cast<float>(s.o() % 9);
        const float scale_curve = static_cast<float>(s.o() % 9);
        // Filter destinations get 0.4 of the depth, so their range is 0.08 to 0.4 instead of 0.2
        // to 1. The sign was drawn separately, which keeps depths near zero out.
        float depth = magnitude * ((dest == dst::HIGH_PASS || dest == dst::CUTOFF) ? 0.4f : 1.f);
        if (negative) depth = -depth;
        const uint32_t k = s.next_slot();
        s.at(mod_param(k, MOD_ON)) = 1.f;
        s.at(mod_param(k, MOD_SOURCE)) = source;
        s.at(mod_param(k, MOD_DEST)) = dest;
        s.at(mod_param(k, MOD_CURVE)) = curve;
        s.at(mod_param(k, MOD_SCALE_BY)) = scale_by;
        s.at(mod_param(k, MOD_SCALE_CURVE)) = scale_curve;
        s.at(mod_param(k, MOD_DEPTH)) = depth;
        // Claims the slot just written; without it the next pass would overwrite the same one.
        s.take_slot();
    }
    s.voicing(true, {}, U3);
    s.effects(0.5f, 0.7f, 0.6f, U2);
}

}  // namespace

// The recipes see only the defaults; current is used by safe alone. FX is handled by the default
// case. The values are moved out of the Sound, so nothing may read it after the return expression.
std::vector<float> expand(Flavour flavour, Rng& rng, std::span<const float> current, std::span<const float> defaults) {
    Sound s(rng, defaults);
    switch (flavour.value) {
        case Flavour::BASS: bass(s); break;
        case Flavour::KEYS: keys(s); break;
        case Flavour::POLY: poly(s); break;
        case Flavour::BRASS: brass(s); break;
        case Flavour::PAD: pad(s); break;
        case Flavour::LEAD: lead(s); break;
        case Flavour::PLUCK: pluck(s); break;
        default: fx(s); break;
    }
    return safe(current, std::move(s.values()));
}

tapestrel::RandomSound random_sound(Rng& rng, std::span<const float> current, std::span<const float> defaults) {
    // Must remain the first draw, because Flavour::of relies on it.
    const Flavour flavour{static_cast<uint8_t>(rng.next() % 8)};
    tapestrel::RandomSound out;
    out.values = expand(flavour, rng, current, defaults);
    // Drawn after the sound from the same generator, so the name depends on how many draws the
    // recipe used; drawing it earlier would change every sound.
    out.name = tapestrel::names::name(rng);
    out.category = std::string(flavour.name());
    out.comment = "Random " + out.category;
    return out;
}

}  // namespace bramlet::flavours
