/*
 * Stores one parameter value in the panel field that its position selects, converting the float on
 * the way. Sliders are kept as plain doubles, switches go through `toggle_on`, and multi-way
 * choices through `choice_index`, which is given the last index of the matching label list. The
 * result tells the caller whether the position belonged to the panel.
 */
#include "engine/voice_panel.h"

#include "engine/params/param_index.h"

namespace bramlet {

bool apply_panel(VoicePanel& p, uint32_t position, float value) noexcept {
    const double v = value;
    switch (position) {
        // Stays a bare index, while the other choices are cast to enums whose enumerators must
        // therefore follow the order of their label lists.
        case P::SCALE: p.scale = static_cast<uint8_t>(choice_index(v, last_choice(SCALE_LABELS))); return true;
        case P::WAVE: p.wave = static_cast<Wave>(choice_index(v, last_choice(WAVE_LABELS))); return true;
        case P::SELECT: p.select = static_cast<Select>(choice_index(v, last_choice(SELECT_LABELS))); return true;
        // Slider values are stored without clamping, so the range has to hold before the call.
        case P::BALANCE: p.balance = v; return true;
        case P::VCO2: p.vco2 = v; return true;
        case P::EFFECT: p.effect = toggle_on(v); return true;
        case P::FINE: p.fine = v; return true;
        case P::TUNING: p.tuning = static_cast<Tuning>(choice_index(v, last_choice(TUNING_LABELS))); return true;
        case P::HIGH_PASS: p.high_pass = v; return true;
        case P::LOW_PASS: p.low_pass = v; return true;
        case P::STOP: p.stop = toggle_on(v); return true;
        case P::RESO: p.reso = v; return true;
        case P::ENV: p.env_amount = v; return true;
        case P::ATTACK: p.attack = v; return true;
        case P::DECAY: p.decay = v; return true;
        case P::SUSTAIN: p.sustain = toggle_on(v); return true;
        case P::LONG: p.long_env = toggle_on(v); return true;
        case P::VIBRATO_SPEED: p.vibrato_speed = v; return true;
        case P::VIBRATO_DEPTH: p.vibrato_depth = v; return true;
        case P::VIBRATO: p.vibrato_on = toggle_on(v); return true;
        case P::DELAY_VIBRATO: p.delay_vibrato = toggle_on(v); return true;
        case P::CUTOFF_VIBRATO: p.cutoff_vibrato = toggle_on(v); return true;
        case P::REPEAT_SPEED: p.repeat_speed = v; return true;
        case P::REPEAT: p.repeat_on = toggle_on(v); return true;
        case P::GLIDE_TIME: p.glide_time = v; return true;
        case P::PORTAMENTO: p.portamento = toggle_on(v); return true;
        case P::BENDER: p.bender = toggle_on(v); return true;
        // The panel is left untouched here. The modulation offsets and `synced_repeat_hz` have no
        // case, so no parameter can overwrite them.
        default: return false;
    }
}

}  // namespace bramlet
