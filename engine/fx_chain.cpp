/*
 * Runs the stereo signal through chorus, delay and reverb, applies the caller's gain and then the
 * limiter. set_param() and set_tempo() only store values and mark them as changed; the next
 * update(), which process() calls first, lets fan() hand the whole set to the effects. process()
 * then works in short chunks, and each chunk takes the cheapest path that its running effects
 * allow. The input peak and a slowly falling level are measured on the way, both before the gain.
 */
#include "engine/fx_chain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/check.h"
#include "base/denormals.h"
#include "engine/dsp/fdn_reverb.h"
#include "engine/dsp/fx_kernel.h"
#include "engine/dsp/stereo_chorus.h"
#include "engine/dsp/stereo_delay.h"
#include "engine/dsp/stereo_limiter.h"
#include "engine/params/choices.h"
#include "engine/params/curves.h"
#include "engine/params/decode.h"
#include "engine/params/param_index.h"

namespace bramlet {

using ostrel_dsp::Bypassable;
using ostrel_dsp::FdnReverb;
using ostrel_dsp::Glide;
using ostrel_dsp::StereoChorus;
using ostrel_dsp::StereoDelay;
using ostrel_dsp::StereoLimiter;

// set_param() limits the division index by the labels, and the same index selects the beats, so
// the two tables must have equal lengths.
static_assert(effects::DELAY_DIVISION_BEATS.size() == DELAY_DIVISION_LABELS.size());

namespace {
/// Turns anything that is not a finite number into 0 before it can enter an effect's memory.
float to_effect_sample(double x) noexcept {
    // The check follows the narrowing because a finite double such as 1e300 has no finite float.
    const auto f = static_cast<float>(x);
    return std::isfinite(f) ? f : 0.f;
}
}  // namespace

struct FxChain::Impl {
    double fs;
    FxSettings settings;
    bool changed = true;
    float tempo_bpm = 120.f;
    bool tempo_known = false;  // a tempo was given since construction or reset
    // Set by set_tempo() and used up by fan(), because the delay's new target exists only after
    // its set_params() has run.
    bool land_delay = false;   // the next push puts the delay time on its target at once
    StereoChorus chorus;
    StereoDelay delay;
    FdnReverb reverb;
    Bypassable<StereoLimiter> limiter;
    Glide depth;  // chorus depth, stepped once per chunk
    StereoPeak peak;
    // Envelope of the sound after the effects but before gain and limiter, with a decay time
    // constant of 3 s.
    double level = 0.0;
    // Has one entry more than a chunk has frames, since follow() needs the powers 0 to n and n may
    // be MAX_CHUNK.
    std::array<double, MAX_CHUNK + 1> level_decay{};  // per-frame decay to the power 0..64
    std::array<float, MAX_CHUNK> buf_l{}, buf_r{};

    explicit Impl(double sample_rate_hz)
        : fs(sample_rate_hz),
          chorus(sample_rate_hz),
          delay(sample_rate_hz),
          reverb(sample_rate_hz),
          limiter(ostrel_dsp::master_limiter(sample_rate_hz)) {
        // Counts the 50 ms time constant in chunks: at 48 kHz with 64 frames it is 37.5 chunks, a
        // coefficient of about 0.026. The lower limit of one chunk keeps the coefficient at or
        // below 0.63.
        depth.coeff = 1.0 - std::exp(-1.0 / std::max(0.05 * fs / MAX_CHUNK, 1.0));
        depth.jump(settings.chorus_depth);
        const double d = std::exp(-1.0 / (3.0 * fs));
        level_decay[0] = 1.0;
        for (size_t j = 1; j < level_decay.size(); ++j) level_decay[j] = level_decay[j - 1] * d;
    }

    // Takes the depth from the glide, not from the settings, so it has to be called again after
    // each step of the glide.
    StereoChorus::Params chorus_params() const noexcept {
        StereoChorus::Params p;
        p.rate = settings.chorus_rate;
        p.depth = static_cast<float>(depth.current);
        p.mix = settings.chorus_mix;
        p.hiss = settings.chorus_hiss;
        p.drift = settings.chorus_drift;
        p.ripple = settings.chorus_ripple;
        p.on = settings.chorus_on;
        p.mode = settings.chorus_mode;
        return p;
    }

    /// Follower over n frames of two channels: level = max(level * d, |l|, |r|) per frame,
    /// computed as max(level * d^n, max_k(max(|l_k|, |r_k|) * d^(n-1-k))).
    template <class T>
    void follow(const T* l, const T* r, uint32_t n) noexcept {
        // The old level decays over all n frames, while a sample decays only over the frames after
        // it: for n = 3 the first gets d^2 and the last d^0.
        double m = level * level_decay[n];
        for (uint32_t k = 0; k < n; ++k) {
            const double a = std::max(std::fabs(static_cast<double>(l[k])), std::fabs(static_cast<double>(r[k])));
            // std::max returns its first argument when the comparison fails, so a NaN in a never
            // replaces m.
            m = std::max(m, a * level_decay[n - 1 - k]);
        }
        // Ends the endless decay at an exact 0.
        level = m < 1e-30 ? 0.0 : m;
    }

    /// follow() and take_input_peak() over n frames of zeros.
    void follow_silence(uint32_t n) noexcept {
        const double m = std::max(level * level_decay[n], 0.0);
        level = m < 1e-30 ? 0.0 : m;
    }
    void take_silent_peak() noexcept {
        // Same test as in take_input_peak() with a new peak of 0: it replaces a NaN, but never a
        // peak already held.
        peak.left = (std::isnan(peak.left) || 0.f > peak.left) ? 0.f : peak.left;
        peak.right = (std::isnan(peak.right) || 0.f > peak.right) ? 0.f : peak.right;
    }

    // Keeps the largest magnitude since the last take_peak(). A NaN sample fails the comparison
    // and is passed over, so ml and mr stay numbers.
    void take_input_peak(const double* l, const double* r, uint32_t n) noexcept {
        float ml = 0.f, mr = 0.f;
        for (uint32_t k = 0; k < n; ++k) {
            const auto al = static_cast<float>(std::fabs(l[k]));
            const auto ar = static_cast<float>(std::fabs(r[k]));
            ml = al > ml ? al : ml;
            mr = ar > mr ? ar : mr;
        }
        peak.left = (std::isnan(peak.left) || ml > peak.left) ? ml : peak.left;
        peak.right = (std::isnan(peak.right) || mr > peak.right) ? mr : peak.right;
    }
};

FxChain::FxChain(double sample_rate_hz) : impl_(std::make_unique<Impl>(sample_rate_hz)) {
    // The trim ramp lasts 20 ms, 960 frames at 48 kHz, and at least one frame.
    trim_.length = static_cast<uint32_t>(std::max(1.0, std::round(0.02 * sample_rate_hz)));
    // Hands over the default settings. This uses up the direct landing of the first
    // WetFade::set(), so an effect switched on later fades in.
    fan();
}

// Defined here, where Impl is a complete type, because destroying or moving the owner needs it. A
// moved-from chain has no Impl, and the methods do not check for that.
FxChain::~FxChain() = default;
FxChain::FxChain(FxChain&&) noexcept = default;
FxChain& FxChain::operator=(FxChain&&) noexcept = default;

// Stores the value in the form the effects use, such as seconds, hertz or an index, and returns
// false without marking a change when the index is not one of the chain's. Nothing reaches an
// effect before the next update(), so several changes cost one push.
bool FxChain::set_param(uint32_t index, float v) noexcept {
    FxSettings& s = impl_->settings;
    switch (index) {
        case P::TRIM: s.trim_db = effects::TRIM_DB.clamp(v); break;
        case P::CHORUS_ON: s.chorus_on = toggle_on(v); break;
        case P::CHORUS_MODE: s.chorus_mode = toggle_on(v); break;
        case P::CHORUS_RATE: s.chorus_rate = effects::CHORUS_RATE.clamp(v); break;
        case P::CHORUS_DEPTH: s.chorus_depth = v; break;
        case P::CHORUS_MIX: s.chorus_mix = v; break;
        case P::CHORUS_HISS: s.chorus_hiss = v; break;
        case P::CHORUS_DRIFT: s.chorus_drift = v; break;
        case P::CHORUS_RIPPLE: s.chorus_ripple = v; break;
        case P::DELAY_ON: s.delay_on = toggle_on(v); break;
        case P::DELAY_TIME: s.delay_time_s = v; break;
        case P::DELAY_SYNC: s.delay_sync = toggle_on(v); break;
        case P::DELAY_DIVISION: s.delay_division = choice_index(v, last_choice(DELAY_DIVISION_LABELS)); break;
        // Limited here as well as in StereoDelay, because tail_seconds() reads the setting
        // directly.
        case P::DELAY_FEEDBACK: s.delay_feedback = effects::DELAY_FEEDBACK.clamp(v); break;
        case P::DELAY_MIX: s.delay_mix = v; break;
        case P::DELAY_PING_PONG: s.delay_ping_pong = toggle_on(v); break;
        case P::REVERB_ON: s.reverb_on = toggle_on(v); break;
        case P::REVERB_SIZE: s.reverb_size = v; break;
        case P::REVERB_DECAY: s.reverb_decay_s = effects::reverb_decay_seconds(v); break;
        case P::REVERB_DAMP: s.reverb_damp = v; break;
        case P::REVERB_MIX: s.reverb_mix = v; break;
        case P::LIMIT: s.limit = toggle_on(v); break;
        case P::REVERB_LOW_CUT: s.reverb_low_cut_hz = effects::reverb_low_cut_hz(v); break;
        case P::DELAY_COLOUR: s.delay_colour = v; break;
        default: return false;
    }
    impl_->changed = true;
    return true;
}

void FxChain::set_tempo(double bpm) noexcept {
    Impl& im = *impl_;
    const auto t = static_cast<float>(bpm);
    // Read before the flag is set. Any first tempo uses it up, even one equal to the current value
    // or given while sync is off; later tempos glide.
    const bool first = !im.tempo_known;
    im.tempo_known = true;
    if (t == im.tempo_bpm) return;
    im.tempo_bpm = t;
    // With sync off the tempo is only stored; switching sync on marks a change itself and then
    // picks it up.
    if (!im.settings.delay_sync) return;
    im.changed = true;
    // The first tempo replaces the assumed one: a synced delay starts on it instead of
    // gliding there from 120 bpm (or the tempo before a reset).
    if (first) im.land_delay = true;
}

float FxChain::tempo_bpm() const noexcept { return impl_->tempo_bpm; }

void FxChain::update() noexcept {
    if (!impl_->changed) return;
    fan();
}

void FxChain::fan() noexcept {
    Impl& im = *impl_;
    const FxSettings& s = im.settings;
    im.changed = false;

    // While the chorus is off and faded out nobody hears the depth, so it jumps, which also leaves
    // process_chunk() nothing to step.
    if (im.chorus.wet_level() > 0.0 || s.chorus_on)
        im.depth.target = s.chorus_depth;  // glide from the current depth
    else
        im.depth.jump(s.chorus_depth);
    // Must follow the depth update, since chorus_params() reads the depth's current value.
    im.chorus.set_params(im.chorus_params());

    StereoDelay::Params d;
    d.division_beats = effects::delay_division_beats(s.delay_division);
    d.time_s = s.delay_time_s;
    d.tempo_bpm = im.tempo_bpm;
    d.feedback = s.delay_feedback;
    d.mix = s.delay_mix;
    d.colour = s.delay_colour;
    d.on = s.delay_on;
    d.sync = s.delay_sync;
    d.ping_pong = s.delay_ping_pong;
    im.delay.set_params(d);
    // Comes after set_params(), which sets the target that land_time() jumps to.
    if (im.land_delay) {
        im.delay.land_time();
        im.land_delay = false;
    }

    FdnReverb::Params r;
    r.size = s.reverb_size;
    r.decay_s = s.reverb_decay_s;
    r.damp = s.reverb_damp;
    r.mix = s.reverb_mix;
    r.low_cut_hz = s.reverb_low_cut_hz;
    r.on = s.reverb_on;
    im.reverb.set_params(r);

    im.limiter.set_on(s.limit);

    // Decibels to a linear factor: -6 dB gives 10^-0.3, about 0.5.
    trim_.retarget(std::pow(10.0, static_cast<double>(s.trim_db) / 20.0));
}

// Keeps the settings and the last tempo but forgets all sound. The effects are reset before fan(),
// so the settings it pushes land directly instead of gliding, and the next new tempo lands a
// synced delay too.
void FxChain::reset() noexcept {
    Impl& im = *impl_;
    im.tempo_known = false;
    im.chorus.reset();
    im.delay.reset();
    im.reverb.reset();
    im.limiter.reset();
    // Done before fan(), which would otherwise start a glide when the chorus is on.
    im.depth.jump(im.settings.chorus_depth);
    fan();
    trim_.snap();  // after fan(): a trim change still pending must not ramp either
    im.peak = {};
    im.level = 0.0;
}

// Erases the sound still held in the effects but keeps settings, wet levels and the input peak, so
// running effects carry on from empty memory.
void FxChain::clear_tails() noexcept {
    Impl& im = *impl_;
    // Memory that holds exact zeros is left alone (the delay's lines are seconds long).
    if (!im.chorus.silent()) im.chorus.clear();
    if (!im.delay.silent()) im.delay.clear();
    if (!im.reverb.silent()) im.reverb.clear();
    // Asks the kernel itself, since the wrapper also reports silence when it is bypassed with
    // samples still in the kernel's rings.
    if (!im.limiter.kernel().silent()) im.limiter.clear();
    im.level = 0.0;
}

void FxChain::process(const double* left, const double* right, const double* mono,
                      uint32_t frames, double gain, float* out_left, float* out_right,
                      float* out_mono, bool silent) noexcept {
    // Once per call, so all chunks of a block see the same settings.
    update();
    for (uint32_t done = 0; done < frames;) {
        // With chunks of 64, a block of 100 frames runs as 64 and then 36. The limit also keeps n
        // within buf_l, buf_r and level_decay.
        const uint32_t n = std::min(MAX_CHUNK, frames - done);
        process_chunk(left + done, right + done, mono + done, n, gain, out_left + done,
                      out_right + done, out_mono + done, silent);
        done += n;
    }
}

void FxChain::process_chunk(const double* left, const double* right, const double* mono,
                            uint32_t n, double gain, float* out_left, float* out_right,
                            float* out_mono, bool silent) noexcept {
    Impl& im = *impl_;
    const tapestrel::ScopedFlushDenormals no_denormals;

    // One step per chunk whatever its length, so short blocks move the depth faster in time.
    if (im.depth.current != im.depth.target) {
        im.depth.step();
        im.chorus.set_params(im.chorus_params());
    }

    // running() stays true during a fade-out, so an effect just switched off still gets its frames
    // until it is gone.
    const bool active = im.chorus.running() || im.delay.running() || im.reverb.running();
    const bool limiting = im.limiter.active();
    // The silent flag is the caller's promise that the inputs are all zeros; on this path they are
    // not read.
    if (silent && !active && !limiting) {
        // What the loops below make of zeros: a peak of 0, a follower that only decays, and
        // every output 0 x gain.
        im.take_silent_peak();
        im.follow_silence(n);
        // Multiplied out so that it matches the loops for odd gains too: a negative gain gives -0
        // and an infinite one NaN.
        const auto out = static_cast<float>(0.0 * gain);
        std::fill_n(out_left, n, out);
        std::fill_n(out_right, n, out);
        std::fill_n(out_mono, n, out);
        return;
    }
    im.take_input_peak(left, right, n);
    if (!active) {
        im.follow(left, right, n);
        for (uint32_t i = 0; i < n; ++i) {
            out_left[i] = static_cast<float>(left[i] * gain);
            out_right[i] = static_cast<float>(right[i] * gain);
        }
        if (!limiting) {
            // Only this path passes on the mono input; wherever an effect or the limiter runs, the
            // mono output is the mean of the two outputs instead.
            for (uint32_t i = 0; i < n; ++i) out_mono[i] = static_cast<float>(mono[i] * gain);
            return;
        }
        // These samples have not been through to_effect_sample(), so they go through flush_bad()
        // before the limiter stores them.
        for (uint32_t i = 0; i < n; ++i) {
            out_left[i] = ostrel_dsp::flush_bad(out_left[i]);
            out_right[i] = ostrel_dsp::flush_bad(out_right[i]);
        }
    } else {
        float* l = im.buf_l.data();
        float* r = im.buf_r.data();
        // Works on copies, so the input stays untouched. A single NaN let into the delay rings
        // would keep coming back through the feedback.
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = to_effect_sample(left[i]);
            r[i] = to_effect_sample(right[i]);
        }
        // The order shapes the sound: the delay repeats the chorused signal, and the reverb also
        // takes in the echoes.
        im.chorus.process_block(l, r, n);
        im.delay.process_block(l, r, n);
        im.reverb.process_block(l, r, n);
        for (uint32_t i = 0; i < n; ++i)
            tapestrel::audio_check(std::isfinite(l[i]) && std::isfinite(r[i]),
                                   "the chorus, delay and reverb give finite samples");
        im.follow(l, r, n);
        for (uint32_t i = 0; i < n; ++i) {
            out_left[i] = static_cast<float>(static_cast<double>(l[i]) * gain);
            out_right[i] = static_cast<float>(static_cast<double>(r[i]) * gain);
        }
    }
    // Runs after the gain, so its ceiling applies to the level that actually leaves the chain.
    if (limiting) im.limiter.process_block(out_left, out_right, n);
    for (uint32_t i = 0; i < n; ++i) out_mono[i] = (out_left[i] + out_right[i]) * 0.5f;
}

// Hands out the peak and starts a new measurement, so each call covers only the time since the one
// before.
StereoPeak FxChain::take_peak() noexcept {
    const StereoPeak p = impl_->peak;
    impl_->peak = {};
    return p;
}

// A stopped effect may still hold old samples, but they are cleared before it runs again, so only
// running ones count.
bool FxChain::ringing() const noexcept {
    const Impl& im = *impl_;
    return (im.chorus.running() && !im.chorus.silent()) || (im.delay.running() && !im.delay.silent()) ||
           (im.reverb.running() && !im.reverb.silent()) || !im.limiter.silent();
}

// Adds the tails up because the effects run in series: the last echo still has to pass through the
// reverb and the limiter.
double FxChain::tail_seconds() const noexcept {
    const Impl& im = *impl_;
    const FxSettings& s = im.settings;
    const double frame_s = 1.0 / im.fs;
    double t = 0.0;
    if (s.chorus_on) t += ostrel_dsp::ModDelayLine::MAX_DELAY_S;
    if (s.delay_on) {
        const double feedback = s.delay_feedback;  // held to its range by set_param
        // Written as a negated comparison so that a NaN also gives an endless tail.
        if (!(feedback < 1.0)) return std::numeric_limits<double>::infinity();
        // Takes the longer of the set time and the time the glide is at now. The extra frame is
        // there because the delay reads its taps before it pushes the input.
        const double time_s =
            std::max(static_cast<double>(ostrel_dsp::delay_time_seconds(s.delay_sync, effects::delay_division_beats(s.delay_division),
                                                                        im.tempo_bpm, s.delay_time_s)),
                     im.delay.delay_samples() * frame_s) +
            frame_s;
        // Echo k comes k delay times after the input at feedback^(k - 1) of the first one; the
        // filters in the loop only take away.
        const double echoes = feedback > 1e-3 ? 1.0 + std::ceil(std::log(1e-3) / std::log(feedback)) : 1.0;
        t += echoes * time_s;
    }
    if (s.reverb_on) t += im.reverb.tail_seconds(s.reverb_decay_s, s.reverb_size);
    // The limiter holds the signal back by its look-ahead, 96 frames or 2 ms at 48 kHz.
    if (s.limit) t += static_cast<double>(im.limiter.kernel().lookahead()) * frame_s;
    return t;
}

float FxChain::output_level() const noexcept { return static_cast<float>(impl_->level); }
const FxSettings& FxChain::settings() const noexcept { return impl_->settings; }
double FxChain::sample_rate_hz() const noexcept { return impl_->fs; }

}  // namespace bramlet
