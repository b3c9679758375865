// The panel settings every voice reads (the synth panel's switches and sliders).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/params/vco2_tuning.h"

namespace bramlet {

enum class Wave : uint8_t { Triangle = 0, Square = 1, Sawtooth = 2, ChorusI = 3, ChorusII = 4 };
enum class Select : uint8_t { Duet = 0, RingLo = 1, RingHi = 2, RingFix = 3, PitchedNoise = 4, WhiteNoise = 5 };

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
    double high_pass = 0.0;  // octaves above 20 Hz, 0..10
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

/// A toggle is on from 0.5.
inline bool toggle_on(double value) noexcept { return value >= 0.5; }

/// A choice: the nearest integer (halves away from zero), negative and NaN taken as 0, at most
/// `highest`. Clamped in floating point before converting, so any float is safe.
inline uint32_t choice_index(double value, uint32_t highest) noexcept {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    return r >= static_cast<double>(highest) ? highest : static_cast<uint32_t>(r);
}

/// Sets the panel field of parameter position 0..23 or 25..27; false for any other position.
bool apply_panel(VoicePanel& panel, uint32_t position, float value) noexcept;

}  // namespace bramlet
