// The panel settings every voice reads (the synth panel's switches and sliders).
#pragma once

#include <cstdint>

#include "engine/params/choices.h"
#include "engine/params/decode.h"

namespace bramlet {

/// Values as the parameters carry them (positions 0..1 where not said otherwise). Defaults are
/// the parameter defaults. The three offsets are always 0 on the engine's panel; a voice's
/// control tick adds its modulation to a copy of it.
struct VoicePanel {
    uint8_t scale = 2;  // 0..4: 32', 16', 8', 4', 2'
    Wave wave = Wave::Sawtooth;
    Select select = Select::Duet;
    double balance = 0.0;
    double vco2 = 0.0;
    bool effect = true;
    double fine = 0.0;  // -1..1
    Tuning tuning = Tuning::Free;
    double high_pass = 0.0;  // octaves above 20 Hz (cutoff::TRAVEL_OCT)
    double low_pass = 10.0;
    bool stop = true;
    double reso = 0.0;
    double env_amount = 0.0;
    double attack = 0.0;
    double decay = 1.0;
    bool sustain = false;
    bool long_env = false;
    double vibrato_speed = 0.5;
    double vibrato_depth = 0.5;
    bool vibrato_on = false;
    bool delay_vibrato = false;
    bool cutoff_vibrato = false;
    double repeat_speed = 0.5;
    double repeat_rate_offset_oct = 0.0;  // always 0 in the product
    double synced_repeat_hz = 0.0;        // written by the engine; 0 when Sync is off
    bool repeat_on = false;
    double glide_time = 0.5;
    bool portamento = false;
    bool bender = false;
    // Per-voice modulation offsets (octaves).
    double high_pass_offset = 0.0;
    double low_pass_offset = 0.0;
    double vco1_pitch_offset_oct = 0.0;

    bool operator==(const VoicePanel&) const = default;
};

/// Sets the panel field of parameter position 0..23 or 25..27; false for any other position.
bool apply_panel(VoicePanel& panel, uint32_t position, float value) noexcept;

}  // namespace bramlet
