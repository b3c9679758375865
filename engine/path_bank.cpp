/*
 * Turns each voice's panel and modulation values into the numbers a SIMD kernel renders from, four
 * lanes to a bank. Once per control period control() writes a lane's start values and per-sample
 * steps into the shared BankState; the kernel picked by variant_ then runs those ramps.
 * LaneControl remembers the last targets and inputs, so each ramp starts where the previous one
 * aimed and costly curves are recomputed only on change. After a reset, control() must have run on
 * all lanes before settle() can warm up the filters. The functions at the end choose kernel tables
 * by what the CPU supports.
 */
#include "engine/path_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/dsp/diode_ring.h"
#include "engine/dsp/fast_math.h"
#include "engine/dsp/one_pole.h"
#include "engine/dsp/ring_edge_table.h"
#include "engine/effect_vco.h"

namespace bramlet {

namespace {

// One full turn of a 32-bit phase, so an increment is hz / fs2 * 2^32: 1000 Hz at fs2 = 96000
// gives about 44739243.
constexpr double TWO_POW_32 = 4294967296.0;
constexpr double WHITE_SHELF_HZ = 1058.2110577918575;
constexpr double PITCHED_SHELF_HZ = 7.218893413702332;

// Bounds a pitch in octaves so that its power of two stays finite: 2^1000 is about 1.07e301, still
// within a double.
double clean_pitch(double p) noexcept { return std::isnan(p) ? 0.0 : std::clamp(p, -1000.0, 1000.0); }

/// Nearest integer increment for a frequency, at most 0.45 fs2, then divided by `divisor`.
uint32_t increment_for(double hz, double fs2, double divisor) noexcept {
    // The limit comes before the division, so a divided oscillator tops out lower: with divisor 2
    // at 0.225 fs2.
    const double inc = std::min(hz / fs2 * TWO_POW_32, 0.45 * TWO_POW_32) / divisor;
    // Converting NaN or an out-of-range double to uint32_t is undefined, so both are caught here;
    // NaN gives increment 0, an oscillator that stands still.
    const double r = ostrel_dsp::fast_round(std::clamp(std::isnan(inc) ? 0.0 : inc, 0.0, TWO_POW_32 - 1.0));
    return static_cast<uint32_t>(r);
}

/// Per-sample step from `from` to `to` over the ramp: the nearest integer, shortened by one
/// where 64 steps would carry the increment past 0 or 2^32 - 1 (it would wrap).
int32_t increment_step(uint32_t from, uint32_t to) noexcept {
    if (from == to) return 0;  // a held pitch: what the rest gives, without its steps
    const double diff = static_cast<double>(to) - static_cast<double>(from);
    double step = ostrel_dsp::fast_round(diff / BANK_RAMP_SAMPLES);
    step = std::clamp(step, static_cast<double>(std::numeric_limits<int32_t>::min()),
                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    // Rounding can overshoot the target. From 100 to 0 the step is -1.5625, rounded to -2, which
    // would end at -28 and wrap to a huge increment; shortened to -1 the ramp ends at 36, and the
    // next period starts from the exact target again.
    const double end = static_cast<double>(from) + step * BANK_RAMP_SAMPLES;
    if (end < 0.0) step += 1.0;
    if (end > TWO_POW_32 - 1.0) step -= 1.0;
    return static_cast<int32_t>(step);
}

uint32_t variant_for(const VoicePanel& p) noexcept {
    uint32_t row = 0;
    switch (p.wave) {
        case Wave::Triangle: row = 0; break;
        case Wave::Square: row = 1; break;
        case Wave::Sawtooth: row = 2; break;
        case Wave::ChorusI:
        case Wave::ChorusII: row = 3; break;
    }
    uint32_t col = 0;
    switch (p.select) {
        case Select::Duet: col = 0; break;
        case Select::RingLo:
        case Select::RingHi:
        case Select::RingFix: col = 1; break;
        case Select::PitchedNoise: col = 2; break;
        case Select::WhiteNoise: col = 3; break;
    }
    return row * SELECT_COLUMNS + col;
}

}  // namespace

// Keeps only the noise seeds, which every reset() of a lane loads again. The pair and triple
// kernel pointers stay null where the instruction set has no such table, so test them before use.
PathBank::PathBank(const std::array<ostrel_dsp::AvalancheNoise, BANK_LANES>& noise, double host_rate_hz,
                   KernelIsa isa) noexcept
    : taps_(ostrel_dsp::make_decimator_taps()),
      kernels_(render_table(isa).data()),
      pair_kernels_(pair_render_table(isa) ? pair_render_table(isa)->data() : nullptr),
      triple_kernels_(triple_render_table(isa) ? triple_render_table(isa)->data() : nullptr),
      isa_(isa) {
    for (uint32_t l = 0; l < BANK_LANES; ++l) seeds_[l] = noise[l].seed();
    ostrel_dsp::ring_edge_table();  // built here, never first on the audio thread
    // Must come before the resets: their resting filter gains are computed from fs2_.
    set_sample_rate(host_rate_hz);
    for (uint32_t l = 0; l < BANK_LANES; ++l) reset(l);
}

// Recomputes all that depends on the rate. The negated test also stops on NaN, which a plain `<=
// 0` would let through.
void PathBank::set_sample_rate(double host_rate_hz) noexcept {
    if (!(host_rate_hz > 0.0)) {
        std::fprintf(stderr, "sample rate must be positive, was %g\n", host_rate_hz);
        std::abort();
    }
    // Oscillators and filters run at twice the host rate, so increments and filter gains are
    // computed against fs2_, not the host rate.
    fs2_ = 2.0 * host_rate_hz;
    // The chorus LFO's increments of Chorus I and Chorus II.
    chorus_inc_ = {static_cast<uint32_t>(ostrel_dsp::fast_round(vco1::CHORUS_I_HZ / fs2_ * TWO_POW_32)),
                   static_cast<uint32_t>(ostrel_dsp::fast_round(vco1::CHORUS_II_HZ / fs2_ * TWO_POW_32))};
    // control() reuses increments and filter gains while their inputs are unchanged; without this,
    // a held note would keep values made for the old rate.
    for (LaneControl& c : lanes_) c.forget_inputs();
    // A 5 ms time constant counted in control ticks. At 48 kHz, fs2 is 96000, so 480 samples or
    // 7.5 ticks, and each tick covers about 12.5 % of the remaining distance. At one tick or less
    // the position simply jumps.
    const double ticks = 0.005 * fs2_ / BANK_RAMP_SAMPLES;
    position_smoothing_ = ticks > 1.0 ? 1.0 - std::exp(-1.0 / ticks) : 1.0;
    // A higher rate spreads white noise over a wider band; the square root keeps its power per
    // hertz. It is 1 at a 48 kHz host rate and about 1.414 at 96 kHz.
    state_.noise_scale = static_cast<float>(std::sqrt(fs2_ / 96000.0));
    state_.white_g = static_cast<float>(ostrel_dsp::one_pole_gain(WHITE_SHELF_HZ, fs2_));
    state_.pitched_g = static_cast<float>(ostrel_dsp::one_pole_gain(PITCHED_SHELF_HZ, fs2_));
}

// Brings one lane to silence and leaves the other lanes alone. The values common to the bank
// (chorus increment and depth, variant_) stay until the next control().
void PathBank::reset(uint32_t l) noexcept {
    BankState& s = state_;
    s.phase1[l] = s.inc1[l] = 0;
    s.step1[l] = 0;
    s.incf1[l] = s.stepf1[l] = 0.f;
    s.phase2[l] = s.inc2[l] = 0;
    s.step2[l] = 0;
    s.incf2[l] = s.stepf2[l] = 0.f;
    s.chorus_phase[l] = 0;
    s.effect[l] = s.effect_step[l] = 0.f;
    s.vca[l] = s.vca_step[l] = 0.f;
    // At rest the filters are open: the high-pass at the bottom of its travel, the low-pass at the top.
    const double hp_g = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(cutoff::TRAVEL_OCT.min), fs2_);
    const double lp_g = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(cutoff::TRAVEL_OCT.max), fs2_);
    s.hp_g[l] = static_cast<float>(hp_g);
    s.lp_g[l] = static_cast<float>(lp_g);
    s.hp_g_step[l] = s.lp_g_step[l] = 0.f;
    const auto k0 = static_cast<float>(ostrel_dsp::resonance_feedback(0.0, ostrel_dsp::LOW_PASS_Q_MAX));
    s.hp_k[l] = s.lp_k[l] = k0;
    for (ostrel_dsp::DiodeRingState* f : {&s.hp, &s.lp}) f->s1[l] = f->s2[l] = f->w1[l] = f->w2[l] = f->fb[l] = 0.f;
    // -1 has all bits set, so as a mask it lets the stream through; control() sets both masks anew
    // at every tick.
    s.vco2_mask[l] = s.ring_mask[l] = -1;
    // Reloading the seed makes a lane's noise repeat exactly after each reset.
    s.noise[l] = seeds_[l];
    s.white_shelf[l] = s.pitched_shelf[l] = 0.f;
    s.fir_vco1.clear_lane(l);
    s.fir_vco2.clear_lane(l);
    s.fir_ring.clear_lane(l);
    s.decimator.clear_lane(l);

    LaneControl& c = lanes_[l];
    // Clears `initialised`, so the next control() counts as a first tick. The gain targets must be
    // set after this assignment, which would wipe them.
    c = LaneControl{};
    fresh_lanes_ &= ~(1u << l);
    c.hp_g_target = hp_g;
    c.lp_g_target = lp_g;
}

// Takes x as a fraction of a turn, the same for both oscillators: 0.25 becomes 1073741824. At x =
// 1 the phase is held to 2^32 - 1, since 2^32 does not fit. Call it after reset(), which zeroes
// the phases.
void PathBank::set_start_phase(uint32_t lane, double x) noexcept {
    const double v = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0) * TWO_POW_32;
    const auto phase = static_cast<uint32_t>(std::min(std::floor(v), TWO_POW_32 - 1.0));
    state_.phase1[lane] = phase;
    state_.phase2[lane] = phase;
}

// Prepares one lane's next control period. Each ramp runs from the last tick's target to this
// tick's, so a change is reached at the end of the period. A first tick has no earlier target:
// pitch and effect level are then taken at once.
void PathBank::control(uint32_t l, const VoicePanel& panel, double pitch_oct, double vco2_offset_oct,
                       double cutoff_vibrato_oct, double envelope_level, double amp) noexcept {
    BankState& s = state_;
    LaneControl& c = lanes_[l];
    const bool first = !c.initialised;
    c.initialised = true;
    if (first) fresh_lanes_ |= 1u << l;

    // Oscillator increments: 8' (scale 2) sounds pitch 0 at C2 two octaves below VCO1_BASE_HZ.
    const LaneControl::Vco1Inputs vco1{pitch_oct, panel.vco1_pitch_offset_oct, panel.scale};
    // The exponential is skipped while pitch, offset and scale hold. Anything else the increment
    // comes to depend on must join the compared inputs, or its changes would go unnoticed.
    if (!(vco1 == c.vco1_inputs)) {
        c.vco1_inputs = vco1;
        const double f1 = VCO1_BASE_HZ * ostrel_dsp::fast_exp2(clean_pitch(clean_pitch(pitch_oct) + panel.vco1_pitch_offset_oct));
        const double divisor = vco1::footage_divisor(panel.scale);
        c.vco1_inc = increment_for(f1, fs2_, divisor);
    }
    const LaneControl::Vco2Inputs vco2{pitch_oct, vco2_offset_oct, panel.vco2, panel.fine, panel.tuning, panel.select};
    if (!(vco2 == c.vco2_inputs)) {
        c.vco2_inputs = vco2;
        c.vco2_inc = increment_for(effect_vco::hertz(panel, clean_pitch(pitch_oct) + vco2_offset_oct), fs2_, 1.0);
    }
    const uint32_t inc1 = c.vco1_inc;
    const uint32_t inc2 = c.vco2_inc;
    const int32_t step1 = first ? 0 : increment_step(c.inc1_target, inc1);
    const int32_t step2 = first ? 0 : increment_step(c.inc2_target, inc2);
    // Starts from the exact last target, not from where the rounded ramp ended, so errors never
    // add up: 1000 to 1100 steps by 2 and ends at 1128, but the next period starts at 1100.
    s.inc1[l] = first ? inc1 : c.inc1_target;
    s.inc2[l] = first ? inc2 : c.inc2_target;
    s.step1[l] = step1;
    s.step2[l] = step2;
    // Float copies for the same ramps, to be kept in step with the integers. A float holds 24
    // significant bits, so large increments are rounded here.
    s.incf1[l] = static_cast<float>(s.inc1[l]);
    s.incf2[l] = static_cast<float>(s.inc2[l]);
    s.stepf1[l] = static_cast<float>(step1);
    s.stepf2[l] = static_cast<float>(step2);
    c.inc1_target = inc1;
    c.inc2_target = inc2;

    // Chorus LFO of the bank.
    const bool chorus_two = panel.wave == Wave::ChorusII;
    // Written to all lanes at once, and variant_ below is also one per bank: the lane controlled
    // last decides, so lanes of one bank need the same wave and effect selection.
    s.chorus_inc = ostrel_dsp::simd::splat_u(chorus_two ? chorus_inc_[1] : chorus_inc_[0]);
    s.chorus_depth = ostrel_dsp::simd::splat(chorus_two ? vco1::CHORUS_II_DEPTH : vco1::CHORUS_I_DEPTH);

    variant_ = variant_for(panel);

    // A linear ramp of a float target over the next period; with `direct` the target is taken
    // as is.
    auto ramp = [&](F32x4& value, F32x4& step, double& previous, double target, bool direct) {
        if (direct) {
            value[l] = static_cast<float>(target);
            step[l] = 0.f;
        } else {
            value[l] = static_cast<float>(previous);
            step[l] = static_cast<float>((target - previous) / BANK_RAMP_SAMPLES);
        }
        previous = target;
    };

    // Effect crossfade and which effect streams need band-limiting.
    const double balance = std::isnan(panel.balance) ? 0.0 : panel.balance;
    const double effect_target = panel.effect ? std::clamp(balance, 0.0, 1.0) : 0.0;
    // Must be read before ramp() overwrites the old target. When the effect goes from 0.3 to 0,
    // this tick still fades, so its stream stays on; the next tick finds both at 0 and masks it
    // off.
    const bool effect_moving = effect_target != 0.0 || (!first && c.effect_target != 0.0);
    ramp(s.effect, s.effect_step, c.effect_target, effect_target, first);
    const bool ring_select = panel.select == Select::RingLo || panel.select == Select::RingHi ||
                             panel.select == Select::RingFix || panel.select == Select::PitchedNoise;
    s.vco2_mask[l] = (effect_moving && panel.select == Select::Duet) ? -1 : 0;
    s.ring_mask[l] = (effect_moving && ring_select) ? -1 : 0;

    // Filter positions: smoothed at control rate, swept by envelope and cutoff vibrato.
    double hp = cutoff::clamp_to_travel(panel.high_pass + panel.high_pass_offset);
    double lp = cutoff::clamp_to_travel(panel.low_pass + panel.low_pass_offset);
    // With `stop` on, the low-pass cannot pass below the high-pass; it is pushed up to it.
    if (panel.stop && lp < hp) lp = hp;
    c.hp_pos_target = hp;
    c.lp_pos_target = lp;
    if (first) {
        // A lane's first tick finds its filters resting where the panel puts them, as every
        // later note finds them: no sweep from the reset positions, and the gains ramp from
        // the resting gains (envelope at 0).
        c.hp_pos = hp;
        c.lp_pos = lp;
        c.hp_g_target = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(hp + cutoff_vibrato_oct), fs2_);
        c.lp_g_target = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(lp + cutoff_vibrato_oct), fs2_);
    }
    auto smooth = [&](double& current, double target) {
        // An exponential approach would go on creeping; snapping within 1e-9 octave makes the
        // position constant, so the gain comparisons below can match and skip their work.
        if (std::fabs(target - current) >= 1e-9) current += (target - current) * position_smoothing_;
        else current = target;
    };
    smooth(c.hp_pos, hp);
    smooth(c.lp_pos, lp);
    // The targets are in order already, but the smoothed positions may still be crossed, for
    // instance just after `stop` is switched on.
    if (panel.stop && c.lp_pos < c.hp_pos) c.lp_pos = c.hp_pos;
    const double env = std::clamp(std::isnan(panel.env_amount) ? 0.0 : panel.env_amount, 0.0, 1.0);
    // Added after the smoothing, so envelope and vibrato move both filters without its 5 ms lag.
    const double offset = cutoff_vibrato_oct + cutoff::ENV_SWEEP_OCT * env * envelope_level;
    if (!(c.hp_pos + offset == c.hp_travel)) {
        c.hp_travel = c.hp_pos + offset;
        c.hp_g = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(c.hp_travel), fs2_);
    }
    if (!(c.lp_pos + offset == c.lp_travel)) {
        c.lp_travel = c.lp_pos + offset;
        c.lp_g = ostrel_dsp::DiodeRing::integrator_gain(cutoff::hertz(c.lp_travel), fs2_);
    }
    const double hp_g = c.hp_g;
    const double lp_g = c.lp_g;
    // The filter gains always ramp.
    s.hp_g[l] = static_cast<float>(c.hp_g_target);
    s.hp_g_step[l] = static_cast<float>((hp_g - c.hp_g_target) / BANK_RAMP_SAMPLES);
    s.lp_g[l] = static_cast<float>(c.lp_g_target);
    s.lp_g_step[l] = static_cast<float>((lp_g - c.lp_g_target) / BANK_RAMP_SAMPLES);
    c.hp_g_target = hp_g;
    c.lp_g_target = lp_g;
    const double reso = std::isnan(panel.reso) ? 0.0 : panel.reso;
    // Feedback is not ramped: it holds for the whole period and changes in a step between periods.
    if (!(reso == c.reso)) {
        c.reso = reso;
        c.hp_k = static_cast<float>(ostrel_dsp::resonance_feedback(reso, ostrel_dsp::HIGH_PASS_Q_MAX));
        c.lp_k = static_cast<float>(ostrel_dsp::resonance_feedback(reso, ostrel_dsp::LOW_PASS_Q_MAX));
    }
    s.hp_k[l] = c.hp_k;
    s.lp_k[l] = c.lp_k;

    // Amplifier: always ramps, at a lane's first tick from silence (its reset level), so the
    // first note after a reset rises like every later one instead of jumping.
    const double vca = amp <= QUIET_AMP ? 0.0 : (amp - QUIET_AMP) / (1.0 - QUIET_AMP);
    ramp(s.vca, s.vca_step, c.vca_target, vca, false);
}

// Runs the kernel unheard so that filters and decimators start out filled with the notes' own
// signal instead of zeros. Call it after control() and before rendering. It acts only if all four
// lanes are fresh (bits 1111, or 15), since the kernel advances the whole bank and would disturb
// lanes already sounding; otherwise it just clears the marks.
void PathBank::settle() noexcept {
    const bool whole_bank = fresh_lanes_ == (1u << BANK_LANES) - 1;
    fresh_lanes_ = 0;
    if (!whole_bank) return;
    BankState& s = state_;
    // Everything the run must leave as it found it: the ramps (held during the run, the
    // amplifier shut) and the noise generators.
    struct Held {
        U32x4 inc1, inc2;
        I32x4 step1, step2;
        F32x4 incf1, stepf1, incf2, stepf2;
        F32x4 effect, effect_step, vca, vca_step, hp_g, hp_g_step, lp_g, lp_g_step;
        std::array<uint64_t, BANK_LANES> noise;
    };
    const Held held{s.inc1,   s.inc2,        s.step1, s.step2,    s.incf1, s.stepf1,    s.incf2, s.stepf2,
                    s.effect, s.effect_step, s.vca,   s.vca_step, s.hp_g,  s.hp_g_step, s.lp_g,  s.lp_g_step,
                    {s.noise[0], s.noise[1], s.noise[2], s.noise[3]}};
    s.step1 = s.step2 = I32x4{};
    s.stepf1 = s.stepf2 = s.effect_step = s.vca = s.vca_step = s.hp_g_step = s.lp_g_step = F32x4{};
    // Wind the oscillators back by the run, so that it ends on the phases the notes start from.
    const U32x4 run = ostrel_dsp::simd::splat_u(2 * SETTLE_FRAMES);
    s.phase1 -= s.inc1 * run;
    s.phase2 -= s.inc2 * run;
    s.chorus_phase -= s.chorus_inc * run;

    // Holds one period of output, overwritten or left unread: only the state the kernel leaves
    // behind matters.
    alignas(32) std::array<float, CONTROL_PERIOD * BANK_LANES> scratch;
    for (uint32_t done = 0; done < SETTLE_FRAMES; done += CONTROL_PERIOD)
        kernels_[variant_](s, taps_, scratch.data(), std::min(CONTROL_PERIOD, SETTLE_FRAMES - done));

    // Puts back the ramps control() prepared and the noise position; phases and filter memories
    // keep what the run gave them.
    s.inc1 = held.inc1;
    s.inc2 = held.inc2;
    s.step1 = held.step1;
    s.step2 = held.step2;
    s.incf1 = held.incf1;
    s.stepf1 = held.stepf1;
    s.incf2 = held.incf2;
    s.stepf2 = held.stepf2;
    s.effect = held.effect;
    s.effect_step = held.effect_step;
    s.vca = held.vca;
    s.vca_step = held.vca_step;
    s.hp_g = held.hp_g;
    s.hp_g_step = held.hp_g_step;
    s.lp_g = held.lp_g;
    s.lp_g_step = held.lp_g_step;
    std::copy_n(held.noise.begin(), BANK_LANES, s.noise);
}

}  // namespace bramlet

namespace bramlet {

// Asks for FMA as well as AVX2, as they are separate CPU features. The init call matters if this
// runs before static constructors have.
bool cpu_has_avx2() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The CPU is probed once, at the first call; initialising a local static is thread-safe.
KernelIsa best_kernel_isa() noexcept {
    static const KernelIsa best = cpu_has_avx2() ? KernelIsa::Avx2 : KernelIsa::Baseline;
    return best;
}

// Checks the CPU again, so a request for Avx2 on a machine without it gets the baseline table
// instead of an illegal instruction.
const RenderTable& render_table(KernelIsa isa) noexcept {
    if (isa == KernelIsa::Avx2 && cpu_has_avx2()) return kernels_avx2::TABLE;
    return kernels_baseline::TABLE;
}

// Null means there are no pair kernels for this instruction set or CPU; there is no baseline
// version to fall back on.
const PairRenderTable* pair_render_table(KernelIsa isa) noexcept {
    if (isa == KernelIsa::Avx2 && cpu_has_avx2()) return &kernels_avx2_pairs::PAIR_TABLE;
    return nullptr;
}

const TripleRenderTable* triple_render_table(KernelIsa isa) noexcept {
    if (isa == KernelIsa::Avx2 && cpu_has_avx2()) return &kernels_avx2_triples::TRIPLE_TABLE;
    return nullptr;
}

}  // namespace bramlet
