// The display conversions of the parameters: each maps a plain value to the number the editor
// shows (to_display), and back (from_display). The parameter table uses them. Where the engine
// plays a parameter through a curve, to_display is that curve (curves.h) rounded to 32 bits,
// so what the editor shows is what the engine plays, and from_display is its inverse there;
// percent and gain only show the plain value in other units.
#pragma once

#include "engine/params/curves.h"

namespace bramlet {

namespace display {
float percent(float x);
float from_percent(float d);
float fine_cents(float x);
float fine_position(float d);
float coarse_semitones(float x);
float coarse_position(float d);
float cutoff_hz(float x);
float cutoff_marks(float d);
/// The attack time with Long off.
float attack_seconds(float x);
float attack_position(float d);
/// The decay's time constant with Long off.
float decay_seconds(float x);
float decay_position(float d);
float vibrato_hz(float x);
float vibrato_position(float d);
/// 27 Hz times the audio taper.
float vibrato_depth_hz(float x);
float vibrato_depth_position(float d);
float repeat_hz(float x);
float repeat_position(float d);
/// 2 s times the audio taper.
float glide_seconds(float x);
float glide_position(float d);
float gain_db(float x);
float gain_linear(float d);
float reverb_decay_seconds(float x);
float reverb_decay_position(float d);
float reverb_low_cut_hz(float x);
float reverb_low_cut_position(float d);
}  // namespace display

}  // namespace bramlet
