// Unit conversions of the parameters: each maps a plain value to the physical number the engine
// uses and the editor shows (to_display), and back (from_display). The parameter table uses them
// as its display conversions, so what the editor shows is what the engine uses.
#pragma once

namespace bramlet {

namespace audio_taper {
/// (81^x - 1) / 80 with x clamped to 0..1 (not a number counts as 0): 0 -> 0, 0.5 -> 0.1, 1 -> 1.
double of(double x) noexcept;
}  // namespace audio_taper

namespace display {
float percent(float x);
float from_percent(float d);
float fine_cents(float x);
float fine_position(float d);
float coarse_semitones(float x);
float coarse_position(float d);
float cutoff_hz(float x);
float cutoff_marks(float d);
float attack_seconds(float x);
float attack_position(float d);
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
