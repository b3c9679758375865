/*
 * Advances a voice's envelope, glide, bender and vibrato by one control tick, then turns them into
 * pitch, amplitude and pan ramps for its bank lane. The work is split in two: tick() moves the
 * state and consumes the trigger flags, and apply() reads that state together with the matrix
 * results, so tick() has to come first. The repeat clock's flags and the LFO value arrive as
 * arguments. Costly functions are cached behind their last input, which starts as NaN so that the
 * first comparison fails.
 */
#include "engine/voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/fast_math.h"
#include "engine/effect_vco.h"
#include "engine/path_bank.h"

namespace bramlet {

namespace {
// A NaN time would never match the cache key in RcEnvelope::factor().
double finite_or(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }
}  // namespace

double RcEnvelope::factor(Stage s, double input, bool long_env) noexcept {
    if (s == factor_stage && input == factor_input && long_env == factor_long && dt == factor_dt) return factor_value;
    factor_stage = s;
    factor_input = input;
    factor_long = long_env;
    factor_dt = dt;
    double tau = 0.0;
    switch (s) {
        case Stage::Attack: tau = envelope::attack_tau_s(input, long_env); break;
        case Stage::Decay: tau = envelope::decay_tau_s(input, long_env); break;
        // For Release the input is the sustain switch as 1.0 or 0.0, so one cache key serves all
        // three stages.
        case Stage::Release: tau = envelope::release_tau_s(input != 0.0, long_env); break;
    }
    factor_value = ostrel_dsp::fast_exp(-dt / tau);
    return factor_value;
}

void RcEnvelope::tick(bool gate, bool retrigger, double attack, double decay, bool sustain, bool long_env) noexcept {
    using envelope::ATTACK_TARGET;
    // A retrigger wins over a closed gate and attacks from the current level, not from zero.
    // Reopening the gate alone does not leave Release.
    if (retrigger) stage = Stage::Attack;
    else if (!gate) stage = Stage::Release;
    switch (stage) {
        case Stage::Attack: {
            // Aiming above 1 lets the curve reach 1 in finite time. From level 0 with a factor of
            // 0.9, the first tick gives 1.5 - 1.5 * 0.9 = 0.15 and the second 0.285.
            level = ATTACK_TARGET + (level - ATTACK_TARGET) * factor(Stage::Attack, finite_or(attack, 0.0), long_env);
            if (level >= 1.0) {
                level = 1.0;
                stage = Stage::Decay;
            }
            break;
        }
        case Stage::Decay: {
            const double d = std::clamp(finite_or(decay, 1.0), 0.0, 1.0);
            if (d < 1.0) level *= factor(Stage::Decay, d, long_env);  // at 1 the level holds
            break;
        }
        case Stage::Release: level *= factor(Stage::Release, sustain ? 1.0 : 0.0, long_env); break;
    }
    // Ends the exponential tail at an exact zero, which apply() needs to see before it forces the
    // amplitude to 0.
    if (level < envelope::LEVEL_FLOOR) level = 0.0;
}

void PortamentoGlide::set_scale(double s) noexcept {
    if (s != scale) {
        scale = s;
        // NaN never compares equal, so the next gliding tick recomputes the coefficient with the
        // new scale.
        last_time = std::numeric_limits<double>::quiet_NaN();
    }
}

void PortamentoGlide::tick(double target_hz, double glide_time, bool portamento) noexcept {
    if (!portamento || !started) {
        // Following the target even with portamento off means that switching it on later glides
        // from the last note.
        current_hz = target_hz;
        started = true;
        return;
    }
    if (!(glide_time == last_time)) {
        last_time = glide_time;
        const double tau = glide::seconds(glide_time) * scale * rate;
        // tau is in ticks: 100 gives a coefficient of about 0.01, and 1 or less jumps straight to
        // the target.
        coefficient = tau > 1.0 ? 1.0 - std::exp(-1.0 / tau) : 1.0;
    }
    current_hz += coefficient * (target_hz - current_hz);
    // The approach is asymptotic; landing exactly lets the pitch cache in apply() hit again.
    if (std::fabs(target_hz - current_hz) < 1e-6) current_hz = target_hz;
}

void VibratoLfo::tick(double speed) noexcept {
    // The value is taken before the phase moves, so the first tick after a reset gives 0. Phases
    // 0.25, 0.5 and 0.75 give 1, 0 and -1.
    if (phase < 0.25) triangle = 4.0 * phase;
    else if (phase < 0.75) triangle = 2.0 - 4.0 * phase;
    else triangle = 4.0 * phase - 4.0;
    if (!(speed == cached_speed_)) {  // the rate only changes with the setting
        cached_speed_ = speed;
        cached_hz_ = vibrato::rate_hz(speed);
    }
    phase += cached_hz_ / rate;
    phase -= std::floor(phase);
}

double repeat_clock::rate_hz(const RepeatSettings& s) noexcept {
    if (s.synced_hz > 0.0) return s.synced_hz * std::exp2(s.offset_oct);
    return free_rate_hz(s.speed, s.offset_oct);
}

void SharedRepeat::tick(bool any_trigger, bool any_gate, const RepeatSettings& s) noexcept {
    // previous_any_gate comes from the tick before, so a note added to held ones does not restart
    // the clock. The early return keeps the phase at 0 for this tick.
    if (any_trigger && !previous_any_gate) {
        phase = 0.0;
        ticked = true;
        gate = true;
        previous_any_gate = any_gate;
        return;
    }
    previous_any_gate = any_gate;
    if (!(s.speed == cached_settings_.speed && s.offset_oct == cached_settings_.offset_oct &&
          s.synced_hz == cached_settings_.synced_hz)) {
        cached_settings_ = s;
        cached_hz_ = repeat_clock::rate_hz(s);
    }
    // The cap leaves at most one wrap per tick, so a single subtraction is enough, and the gate
    // still closes in every cycle.
    phase += std::min(cached_hz_ / rate, 0.25);
    ticked = phase >= 1.0;
    if (ticked) phase -= 1.0;
    gate = phase < 0.5;
}

BramletVoice::BramletVoice(double sample_rate, bool can_idle_flag) noexcept {
    ctrl = sample_rate / CONTROL_PERIOD;
    can_idle = can_idle_flag;
    const double bender_ticks = bender::TIME_S * ctrl;
    bender_coefficient = bender_ticks > 1.0 ? std::exp(-1.0 / bender_ticks) : 0.0;
    reset();
}

void BramletVoice::reset() noexcept {
    // Assigning a default voice wipes the rate constants, so they are carried across. glide.scale
    // does go back to 1.0, and a stacked voice needs set_scale() again.
    const double c = ctrl;
    const double bc = bender_coefficient;
    const bool ci = can_idle;
    *this = BramletVoice{};
    ctrl = c;
    bender_coefficient = bc;
    can_idle = ci;
    idle = ci;
    bank_idle = ci;
    envelope.dt = 1.0 / c;
    glide.rate = c;
    left_ramp.from = left_ramp.to = 1.0;
    right_ramp.from = right_ramp.to = 1.0;
}

void BramletVoice::tick(bool repeat_gate, bool repeat_ticked, const VoicePanel& panel, const ModResults* env_mod,
                        double base_pitch_oct) noexcept {
    bool env_retrigger = trigger || retrigger;
    if (!panel.repeat_on) {
        envelope_gate = gate;
        repeat_latch = false;
    } else {
        // A note started in the clock's closed half would otherwise stay silent until the next
        // cycle. The latch holds its gate open until the clock ticks, then the clock's own gate
        // takes over.
        repeat_latch = gate && !repeat_ticked && (repeat_latch || env_retrigger);
        env_retrigger = env_retrigger || (gate && repeat_ticked);
        envelope_gate = gate && (repeat_gate || repeat_latch);
    }
    // The envelope is frozen during a cut fade. A reused voice needs fold_fade() before this tick,
    // or its attack is lost when the flags are cleared below.
    if (!fading) {
        double attack = panel.attack;
        double decay = panel.decay;
        if (env_mod != nullptr) {
            attack += (*env_mod)[dest::ATTACK] + (*env_mod)[dest::ENV_LENGTH];
            decay += (*env_mod)[dest::DECAY] + (*env_mod)[dest::ENV_LENGTH];
        }
        envelope.tick(envelope_gate, env_retrigger, attack, decay, panel.sustain, panel.long_env);
    }

    if (trigger) delay_ramp = 0.0;
    if (gate) delay_ramp = std::min(1.0, delay_ramp + 1.0 / (vibrato::DELAY_RISE_S * ctrl));
    vibrato_gate = panel.vibrato_on ? 1.0 : panel.delay_vibrato ? delay_ramp : 0.0;

    if (!panel.bender) {
        bender_offset_hz = 0.0;
    } else if (trigger) {
        bender_offset_hz = bender::DROP_HZ;
    } else {
        bender_offset_hz *= bender_coefficient;
        if (bender_offset_hz > -0.001) bender_offset_hz = 0.0;
    }

    // A NaN pitch would stick in the glide, whose next value builds on its last.
    const double p = std::isnan(base_pitch_oct) ? 0.0 : std::clamp(base_pitch_oct, -1000.0, 1000.0);
    if (!(p == pitch_oct_input)) {
        pitch_oct_input = p;
        pitch_exp2 = ostrel_dsp::fast_exp2(p);
    }
    const double frequency = effect_vco::C2_HZ * pitch_exp2 + bender_offset_hz;
    glide.tick(frequency, panel.glide_time, panel.portamento);

    trigger = false;
    retrigger = false;
}

void BramletVoice::apply(double lfo, const ModResults& m, bool snap, const VoicePanel& panel, PathBank& bank,
                         uint32_t lane) noexcept {
    const double depth = panel.vibrato_depth + m[dest::VIBRATO_DEPTH];
    if (!(depth == depth_input)) {
        depth_input = depth;
        depth_taper = audio_taper::of(depth);
    }
    // The deviation is vibrato::depth_hz(depth), taken apart to scale its factors in turn.
    const double b = depth_taper;
    vibrato_hz = vibrato_gate * vibrato::DEPTH_HZ * b * lfo;
    // The cutoff sweep leaves out vibrato_gate, so it ignores the delay ramp and the pitch vibrato
    // switch.
    const double cutoff_vibrato = panel.cutoff_vibrato ? cutoff::VIBRATO_SWEEP_OCT * b * lfo : 0.0;

    // Bender and vibrato are offsets in Hz and could pull a low note to zero or below, where log2
    // has no finite value.
    const double hz = std::max(glide.current_hz + vibrato_hz, 1.0);
    if (!(hz == pitch_hz_input)) {
        pitch_hz_input = hz;
        pitch_log2 = std::log2(hz / effect_vco::C2_HZ);
    }
    pitch_oct = pitch_log2 + m[dest::PITCH] / 12.0;

    // Taken before the fade's last step zeroes the level, so the bank still receives the old level
    // alongside an amplitude of 0.
    const double level_before_fade = envelope.level;
    if (envelope.level > 0.0 || gate || fading) {
        if (fading) {
            // At a control rate of 1500 Hz the fade spans 7.5 ticks, so the eighth step would pass
            // zero and is clamped there.
            fade_gain = std::max(fade_gain - 1.0 / (0.005 * ctrl), 0.0);
            amp = amp_at_cut * fade_gain;
            if (fade_gain == 0.0) {
                envelope.level = 0.0;
                envelope.stage = RcEnvelope::Stage::Release;
                fading = false;
                fade_gain = 1.0;
            }
        } else {
            amp = std::clamp(m[dest::AMP], 0.0, 1.0);
        }
    } else {
        // With the gate up and the level at zero, no matrix routing can keep the voice sounding.
        amp = 0.0;
    }

    // The sums read the engine's panel, not the fresh copy: loading a copied field back
    // straight after the copy's wider stores stalls (the load cannot be forwarded from them).
    VoicePanel modulated = panel;
    modulated.balance = panel.balance + m[dest::BALANCE];
    modulated.low_pass_offset = panel.low_pass_offset + (m[dest::LOW_PASS] + m[dest::CUTOFF]);
    modulated.high_pass_offset = panel.high_pass_offset + (m[dest::HIGH_PASS] + m[dest::CUTOFF]);
    modulated.reso = panel.reso + m[dest::RESO];
    modulated.env_amount = panel.env_amount + m[dest::FILTER_ENV];
    modulated.vco1_pitch_offset_oct = panel.vco1_pitch_offset_oct + m[dest::VCO1_PITCH] / 12.0;
    bank.control(lane, modulated, pitch_oct, m[dest::VCO2_PITCH] / 12.0, cutoff_vibrato, level_before_fade, amp);

    double left = 1.0;
    double right = 1.0;
    if (m[dest::PAN] != 0.0) {
        // Equal-power pan scaled so that the centre is 1 on both sides: 0.5 gives about 0.54 left
        // and 1.31 right.
        const double a = (std::clamp(m[dest::PAN], -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
        left = std::numbers::sqrt2 * std::cos(a);
        right = std::numbers::sqrt2 * std::sin(a);
    }
    // Snapping sets the gains at once with no step, so the voice does not sweep over from its
    // previous position.
    if (snap) {
        left_ramp.from = left_ramp.to = left;
        right_ramp.from = right_ramp.to = right;
        left_ramp.step = right_ramp.step = 0.0;
        left_gain = left;
        right_gain = right;
    } else {
        left_ramp.aim(left);
        right_ramp.aim(right);
    }

    if (amp > QUIET_AMP) {
        quiet_count = 0;
        idle = false;
    } else if (can_idle) {
        quiet_count += 1;
        if (quiet_count >= QUIET_TICKS) {
            // Held one short of the limit, so each further quiet tick keeps the voice idle and the
            // count cannot overflow. A reset voice starts there too and idles on its first quiet
            // tick.
            quiet_count = QUIET_TICKS - 1;
            idle = true;
        }
    }
}

void BramletVoice::start_fade() noexcept {
    if (fading) return;
    fading = true;
    amp_at_cut = amp;
    fade_gain = 1.0;
}

void BramletVoice::fold_fade() noexcept {
    if (!fading) return;
    // A level of 0.8 cut down to a fade gain of 0.25 becomes 0.2, and the new attack climbs from
    // there without a jump.
    envelope.level *= fade_gain;
    fading = false;
    fade_gain = 1.0;
}

}  // namespace bramlet
