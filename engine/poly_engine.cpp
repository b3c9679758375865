#include "engine/poly_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/denormals.h"
#include "engine/params/choices.h"
#include "engine/params/curves.h"
#include "engine/params/decode.h"
#include "engine/params/param_index.h"

namespace bramlet {

namespace {

constexpr double TWO_POW_31 = 2147483648.0;
/// All Sound Off's fade to silence: a raised cosine this long, whose gain changes by at most
/// pi / (2 x its frames) per frame; as long as it can be while the output still reaches exact
/// zeros well within 2 ms of the event.
constexpr double SILENCE_FADE_S = 0.0018;
/// The modulation results' smoothing: each of the pitches' two stages, and the others' one.
constexpr double PITCH_SMOOTHING_S = 0.0013;
constexpr double SMOOTHING_S = 0.005;
/// Pitch bend at either end, semitones (the Pitch Bend source is the bend over this, -1..1).
constexpr double PITCH_BEND_RANGE_ST = 2.0;

static_assert(WIDTH_LABELS.size() == MAX_STACK, "Width offers every stack up to the largest");

// A released voice stays active for the matrix until its envelope has reached exactly zero and no
// fade is running, so modulation does not drop out during the tail.
bool active_for_matrix(const BramletVoice& v) noexcept { return v.gate || v.envelope.level > 0.0 || v.fading; }

// The elements of a braced list are evaluated left to right, so the lanes receive successive
// generators in lane order.
std::array<ostrel_dsp::AvalancheNoise, BANK_LANES> next_noise() noexcept {
    return {ostrel_dsp::AvalancheNoise::next(), ostrel_dsp::AvalancheNoise::next(),
            ostrel_dsp::AvalancheNoise::next(), ostrel_dsp::AvalancheNoise::next()};
}

}  // namespace

std::unique_ptr<PolyEngine> PolyEngine::build(double sample_rate_hz, KernelIsa isa) {
    // Written as a negated comparison so that NaN is refused too; `sample_rate_hz <= 0.0` would
    // let it through.
    if (!(sample_rate_hz > 0.0)) {
        std::fprintf(stderr, "sample rate must be positive, not %g\n", sample_rate_hz);
        std::abort();
    }
    return std::unique_ptr<PolyEngine>(new PolyEngine(sample_rate_hz, isa));
}

PolyEngine::PolyEngine(double sample_rate_hz, KernelIsa isa)
    : sample_rate_(sample_rate_hz),
      isa_(isa),
      fx_(sample_rate_hz),
      channel_(sample_rate_hz),
      silence_fade_frames_(static_cast<uint32_t>(std::max(1.0, std::round(SILENCE_FADE_S * sample_rate_hz)))) {
    for (auto& v : voices_) v = BramletVoice(sample_rate_hz, true);
    for (auto& b : banks_) b = std::make_unique<PathBank>(next_noise(), sample_rate_hz, isa);
    const double ctrl = sample_rate_hz / CONTROL_PERIOD;
    lfo_.rate = ctrl;
    repeat_.rate = ctrl;
    const double fast = 1.0 - std::exp(-1.0 / (PITCH_SMOOTHING_S * ctrl));
    const double slow = 1.0 - std::exp(-1.0 / (SMOOTHING_S * ctrl));
    for (auto& s : smoothers_) s.set_coefficients(fast, slow);
    shared_smoothers_.set_coefficients(fast, slow);
    for (auto& b : banks_) b->set_sample_rate(sample_rate_hz);
    reset();
}

PolyEngine::~PolyEngine() = default;

// ---------------------------------------------------------------------------------------------
// Parameters

void PolyEngine::set_param(uint32_t index, float value) noexcept {
    // A NaN or infinity stored here would spread into pitches, gains and filter states, so the old
    // value is kept.
    if (!std::isfinite(value)) return;
    // Panel, effects and engine are asked in turn, and the first that accepts the index ends the
    // search.
    if (apply_panel(panel_, index, value)) return;
    if (fx_.set_param(index, value)) return;
    set_engine_param(index, value);
}

bool PolyEngine::set_engine_param(uint32_t index, double value) noexcept {
    switch (index) {
        case P::SYNC: repeat_sync_ = toggle_on(value); return true;
        case P::GAIN: gain_ = value; return true;
        case P::WIDTH: alloc_.set_width(choice_index(value, last_choice(WIDTH_LABELS)) + 1); return true;
        case P::MODE: alloc_.set_solo(toggle_on(value)); return true;
        case P::LEGATO: alloc_.set_legato(toggle_on(value)); return true;
        case P::DETUNE: detune_cents_ = value; return true;
        case P::SPREAD: spread_ = value; return true;
        case P::PHASE: alloc_.set_phase(value); return true;
        case P::DIST: alloc_.set_distribution(choice_index(value, last_choice(DIST_LABELS))); return true;
        default: break;
    }
    if (index >= P::MOD_FIRST && index < P::MOD_FIRST + MOD_FIELDS * MOD_SLOTS) {
        const uint32_t rel = index - P::MOD_FIRST;
        matrix_.slot(rel / MOD_FIELDS).set(rel % MOD_FIELDS, value);
        return true;
    }
    return false;
}

void PolyEngine::set_tempo(double bpm) noexcept {
    // A tempo that is zero, negative or not finite leaves the last good one in force, as the
    // synced repeat rate is derived from it.
    if (!(std::isfinite(bpm) && bpm > 0.0)) return;
    tempo_bpm_ = bpm;
    fx_.set_tempo(bpm);
}

// ---------------------------------------------------------------------------------------------
// Notes and voice allocation

void PolyEngine::note(const tapestrel::NoteEvent& e) noexcept {
    if (silence_fade_.active()) {
        // While All Sound Off fades out, events wait for its end (a burst too long for the
        // queue ends the fade here).
        if (pending_count_ < PENDING_CAPACITY) {
            pending_[pending_count_++] = e;
            return;
        }
        finish_silence();
        if (silence_fade_.active()) {  // a second All Sound Off among them fades again
            if (pending_count_ < PENDING_CAPACITY) pending_[pending_count_++] = e;
            return;
        }
    }
    apply(e);
}

void PolyEngine::apply(const tapestrel::NoteEvent& e) noexcept {
    using Kind = tapestrel::NoteEvent::Kind;
    switch (e.kind) {
        case Kind::NoteOn: note_on(static_cast<uint8_t>(e.key & 0x7f), e.velocity); break;
        case Kind::NoteOff: note_off(static_cast<uint8_t>(e.key & 0x7f)); break;
        case Kind::PitchBend:
            if (std::isfinite(e.bend)) pitch_bend_st_ = static_cast<double>(e.bend) * PITCH_BEND_RANGE_ST;
            break;
        case Kind::Control: controller(e.controller & 0x7f, e.value & 0x7f); break;
        case Kind::ChannelPressure: channel_pressure_ = (e.value & 0x7f) / 127.0; break;
        case Kind::PolyPressure:
            for (uint32_t v = 0; v < MAX_VOICES; ++v)
                if (alloc_.holds_key(v, static_cast<uint8_t>(e.key & 0x7f))) poly_pressure_[v] = (e.value & 0x7f) / 127.0;
            break;
        case Kind::ProgramChange: break;  // sounds are the plug-in's to load
    }
}

void PolyEngine::controller(uint8_t number, uint8_t value) noexcept {
    switch (number) {
        case 1: mod_wheel_ = value / 127.0; break;
        case 7: channel_.set_volume(value); break;
        case 10: channel_.set_balance(value); break;
        case 11: channel_.set_expression(value); break;
        case 64: alloc_.set_pedal(value >= 64); break;
        case 120: all_sound_off(); break;
        case 121: reset_controllers(); break;
        // All Notes Off, and the mode messages (omni off/on, mono, poly), which end every note
        // as well.
        case 123:
        case 124:
        case 125:
        case 126:
        case 127: all_notes_off(); break;
        default: break;
    }
}

void PolyEngine::all_notes_off() noexcept { alloc_.all_notes_off(); }

void PolyEngine::reset_controllers() noexcept {
    mod_wheel_ = 0.0;
    channel_pressure_ = 0.0;
    poly_pressure_ = {};
    pitch_bend_st_ = 0.0;
    alloc_.set_pedal(false);
    channel_.reset_controllers();
}

void PolyEngine::all_sound_off() noexcept {
    // Nothing to hear: nothing to fade.
    if (activity() == tapestrel::Activity::Silent) {
        silence_now();
        return;
    }
    silence_fade_.start(silence_fade_frames_);
}

void PolyEngine::silence_now() noexcept {
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        voices_[v].reset();
        banks_[v / BANK_LANES]->reset(v % BANK_LANES);
        smoothers_[v].snap(ModResults{});
    }
    snap_ = {};
    alloc_.silence();
    fx_.clear_tails();
}

void PolyEngine::finish_silence() noexcept {
    silence_fade_.cancel();
    silence_now();
    const uint32_t n = pending_count_;
    pending_count_ = 0;
    uint32_t i = 0;
    for (; i < n && !silence_fade_.active(); ++i) apply(pending_[i]);
    // After a second All Sound Off among them, the rest wait for its fade.
    std::copy(pending_.begin() + i, pending_.begin() + n, pending_.begin());
    pending_count_ = n - i;
}

VoiceSet PolyEngine::finished_voices() const noexcept {
    VoiceSet finished;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) finished[v] = voices_[v].bank_idle && !voices_[v].fading;
    return finished;
}

void PolyEngine::free_finished() noexcept { alloc_.free_finished(finished_voices()); }

void PolyEngine::note_on(uint8_t key, float velocity_in) noexcept {
    const double velocity = std::isfinite(velocity_in) ? std::clamp(static_cast<double>(velocity_in), 0.0, 1.0) : 0.0;
    for (const VoiceChange& c : alloc_.note_on(key, velocity, finished_voices())) apply_change(c);
}

void PolyEngine::note_off(uint8_t key) noexcept { alloc_.note_off(key); }

void PolyEngine::apply_change(const VoiceChange& c) noexcept {
    const uint32_t v = c.voice;
    BramletVoice& voice = voices_[v];
    switch (c.kind) {
        case VoiceChange::Kind::Cut: voice.start_fade(); return;
        case VoiceChange::Kind::Start:
            // A voice taken while its fade runs goes on from the level actually heard.
            if (c.from_cut && voice.fading) voice.fold_fade();
            if (c.sets_phase) banks_[v / BANK_LANES]->set_start_phase(v % BANK_LANES, c.start_phase);
            voice.glide.set_scale(c.width == 1 ? 1.0 : glide::STACK_SCALE);
            stack_gain_[v] = 1.0 / std::sqrt(static_cast<double>(c.width));
            snap_[v] = c.from_free;
            break;
        case VoiceChange::Kind::Restrike:
            if (c.restart) voice.trigger = true;
            break;
    }
    sources_[v][src::NOTE_RANDOM] = c.note_random;
    sources_[v][src::SAMPLE_HOLD] = c.sample_hold;
    sources_[v][src::VELOCITY] = c.velocity;
    poly_pressure_[v] = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Reset and meters

void PolyEngine::reset() noexcept {
    alloc_.reset();
    for (auto& v : voices_) v.reset();
    for (auto& b : banks_)
        for (uint32_t l = 0; l < BANK_LANES; ++l) b->reset(l);
    sources_ = {};
    snap_ = {};
    poly_pressure_ = {};
    pitch_bend_st_ = 0.0;
    mod_wheel_ = 0.0;
    channel_pressure_ = 0.0;
    lfo_.reset();
    repeat_.reset();
    for (auto& s : smoothers_) s.snap(ModResults{});
    shared_smoothers_.snap(ModResults{});
    countdown_ = 0;
    fx_.reset();
    channel_.reset();
    silence_fade_.cancel();
    pending_count_ = 0;
}

void PolyEngine::meters(tapestrel::MeterSink& sink) noexcept {
    const StereoPeak peak = fx_.take_peak();
    sink.meter(0, peak.left, peak.right);
    const float level = fx_.output_level();
    sink.meter(1, level, level);
}

tapestrel::Activity PolyEngine::activity() const noexcept {
    if (silence_fade_.active()) return tapestrel::Activity::Sounding;
    for (uint32_t v = 0; v < MAX_VOICES; ++v)
        if (alloc_.state(v) != VoiceState::Free || voices_[v].fading || !voices_[v].bank_idle)
            return tapestrel::Activity::Sounding;
    // No bank renders: the effects get exact zeros.
    return fx_.ringing() ? tapestrel::Activity::Ringing : tapestrel::Activity::Silent;
}

uint32_t PolyEngine::tail_frames() const noexcept {
    // The voices ring on until Amp is 60 dB under the most it can be. Amp follows the released
    // envelope's level L under a bound a L^p (matrix, amp_release_bound), so L has to fall to
    // (1e-3 / max(a, 1))^(1/p), at the release's time constant (the envelope's own rule); a
    // routing that holds Amp up lasts until L reaches its floor. Then the quiet ticks before
    // the voice stops.
    const Matrix::AmpBound amp = matrix_.amp_release_bound();
    const double level = amp.exponent > 0.0 ? std::pow(1e-3 / std::max(amp.scale, 1.0), 1.0 / amp.exponent) : 0.0;
    const double release_s = envelope::release_seconds(panel_.sustain, panel_.long_env,
                                                       std::max(level, envelope::LEVEL_FLOOR)) +
                             static_cast<double>(BramletVoice::QUIET_TICKS * CONTROL_PERIOD) / sample_rate_;
    const double tail_s = release_s + fx_.tail_seconds();
    if (!std::isfinite(tail_s)) return tapestrel::TAIL_INFINITE;
    const double frames = std::ceil(tail_s * sample_rate_);
    constexpr auto LONGEST = static_cast<double>(tapestrel::TAIL_INFINITE - 1);
    return frames >= LONGEST ? tapestrel::TAIL_INFINITE - 1 : static_cast<uint32_t>(frames);
}

// ---------------------------------------------------------------------------------------------
// Rendering

void PolyEngine::prepare_block() noexcept {
    panel_.synced_repeat_hz = repeat_sync_ ? repeat_clock::synced_hz(panel_.repeat_speed, tempo_bpm_) : 0.0;
    const double b = pitch_bend_st_;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        const double k = alloc_.key(v);
        const double p = alloc_.position(v);
        base_pitch_[v] = (k - 36.0 + b) / 12.0 + detune_cents_ * p / 1200.0;
        SourceValues& s = sources_[v];
        s[src::KEY] = (k - 60.0) / 12.0;
        s[src::MOD_WHEEL] = mod_wheel_;
        s[src::AFTERTOUCH] = std::isnan(poly_pressure_[v]) ? channel_pressure_ : std::max(poly_pressure_[v], channel_pressure_);
        s[src::SPREAD] = spread_ * p;
        s[src::STACK_POS] = p;
        s[src::PITCH_BEND] = b / PITCH_BEND_RANGE_ST;
        s[src::CONSTANT] = 1.0;
    }
    fx_.update();
}

void PolyEngine::gate_edges() noexcept {
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        BramletVoice& voice = voices_[v];
        const bool request = alloc_.retrigger_requested(v);
        if (alloc_.gate(v)) {
            if (!voice.gate) voice.trigger = true;
            voice.gate = true;
            if (request && !voice.last_retrigger_request) voice.retrigger = true;
        } else {
            voice.gate = false;
        }
        voice.last_retrigger_request = request;
    }
}

bool PolyEngine::bank_dormant(uint32_t b) const noexcept {
    for (uint32_t l = 0; l < BANK_LANES; ++l) {
        const uint32_t v = b * BANK_LANES + l;
        const BramletVoice& voice = voices_[v];
        if (alloc_.state(v) != VoiceState::Free || !voice.idle || !voice.bank_idle || voice.gate || voice.fading ||
            voice.trigger || voice.retrigger || snap_[v] || voice.envelope.level != 0.0)
            return false;
    }
    return true;
}

void PolyEngine::control_tick() noexcept {
    ++ticks_;
    // Shared sources and results.
    SourceValues shared{};
    shared[src::LFO] = lfo_.triangle;
    shared[src::MOD_WHEEL] = mod_wheel_;
    shared[src::PITCH_BEND] = pitch_bend_st_ / PITCH_BEND_RANGE_ST;
    shared[src::CONSTANT] = 1.0;
    // Of the shared results only Vibrato Speed and Repeat Rate are used (both slow-smoothed).
    const ModResults shared_raw = matrix_.evaluate_shared(shared);
    ModResults shared_out{};
    for (uint32_t d : {dest::VIBRATO_SPEED, dest::REPEAT_RATE}) shared_out[d] = shared_smoothers_.tick_one(d, shared_raw[d]);

    bool any_trigger = false;
    bool any_gate = false;
    for (const auto& v : voices_) {
        any_trigger |= v.trigger;
        any_gate |= v.gate;
    }

    RepeatSettings rs{panel_.repeat_speed, panel_.repeat_rate_offset_oct, panel_.synced_repeat_hz};
    if (shared_out[dest::REPEAT_RATE] != 0.0) {
        rs.speed += shared_out[dest::REPEAT_RATE];
        if (rs.synced_hz > 0.0) rs.synced_hz = repeat_clock::synced_hz(std::clamp(rs.speed, 0.0, 1.0), tempo_bpm_);
    }
    repeat_.tick(any_trigger, any_gate, rs);
    if (panel_.repeat_on && repeat_.ticked)
        for (uint32_t v = 0; v < MAX_VOICES; ++v) sources_[v][src::SAMPLE_HOLD] = alloc_.draw_sample_hold(v);

    double vibrato_speed = panel_.vibrato_speed;
    if (shared_out[dest::VIBRATO_SPEED] != 0.0) vibrato_speed += shared_out[dest::VIBRATO_SPEED];
    lfo_.tick(vibrato_speed);
    const double tri = lfo_.triangle;

    const bool shapes = matrix_.shapes_envelope();
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        // A bank whose four voices are free and silent has nothing to update; it is skipped
        // until one of its voices starts (which snaps that voice's smoothers and pan).
        if (bank_dormant(b)) continue;
        PathBank& bank = *banks_[b];
        for (uint32_t lane = 0; lane < BANK_LANES; ++lane) {
            const uint32_t v = b * BANK_LANES + lane;
            BramletVoice& voice = voices_[v];
            SourceValues& s = sources_[v];
            s[src::VOICE_INDEX] = v / static_cast<double>(MAX_VOICES - 1);
            s[src::CHORUS_LFO] = 1.0 - 2.0 * std::fabs(bank.chorus_phase(lane) / TWO_POW_31 - 1.0);
            s[src::LFO] = tri;
            ModResults env_mod;  // read only when `shapes`
            if (shapes) env_mod = matrix_.evaluate(s, active_for_matrix(voice));
            voice.tick(repeat_.gate, repeat_.ticked, panel_, shapes ? &env_mod : nullptr, base_pitch_[v]);
            s[src::ENV] = voice.envelope.level;
            s[src::GATE] = voice.envelope_gate ? 1.0 : 0.0;
            s[src::DELAY] = voice.delay_ramp;
            const ModResults m = matrix_.evaluate(s, active_for_matrix(voice));
            const bool snap = snap_[v];
            if (snap) {
                snap_[v] = false;
                smoothers_[v].snap(m);
            } else {
                smoothers_[v].tick(m);
            }
            voice.apply(tri, smoothers_[v].out(), snap, panel_, bank, lane);
        }
    }

    // Bank idle bookkeeping and chorus phase alignment of banks that wake.
    bool any_woke = false;
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        bool idle = true;
        for (uint32_t l = 0; l < BANK_LANES; ++l) idle &= voices_[b * BANK_LANES + l].idle;
        for (uint32_t l = 0; l < BANK_LANES; ++l) {
            BramletVoice& voice = voices_[b * BANK_LANES + l];
            voice.woke = voice.bank_idle && !idle;
            voice.bank_idle = idle;
            any_woke |= voice.woke;
        }
    }
    if (any_woke) {
        int reference = -1;
        for (uint32_t v = 0; v < MAX_VOICES && reference < 0; ++v)
            if (!voices_[v].woke && !voices_[v].bank_idle) reference = static_cast<int>(v);
        for (uint32_t v = 0; v < MAX_VOICES && reference < 0; ++v)
            if (voices_[v].woke) reference = static_cast<int>(v);
        const auto r = static_cast<uint32_t>(reference);
        const uint32_t phase = banks_[r / BANK_LANES]->chorus_phase(r % BANK_LANES);
        for (uint32_t v = 0; v < MAX_VOICES; ++v)
            if (voices_[v].woke) banks_[v / BANK_LANES]->set_chorus_phase(v % BANK_LANES, phase);
    }
}

bool PolyEngine::render_run(uint32_t frames, double* left, double* right, double* mono) noexcept {
    // The running banks render two at a time (one pass of eight lanes where the kernels have
    // them); an odd count ends with three in one pass (a pair beside the bank that has none),
    // or with one alone.
    std::array<uint32_t, BANK_COUNT> running{};
    uint32_t count = 0;
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        if (!voices_[b * BANK_LANES].bank_idle) running[count++] = b;
        else
            for (uint32_t l = 0; l < BANK_LANES; ++l) voices_[b * BANK_LANES + l].step_pan(frames);
    }
    if (count == 0) {
        // Nothing sounds: the sums are zeros and only the trim ramp moves on.
        std::fill_n(left, frames, 0.0);
        std::fill_n(right, frames, 0.0);
        std::fill_n(mono, frames, 0.0);
        for (uint32_t f = 0; f < frames; ++f) fx_.step_trim();
        return true;
    }
    auto bank = [&](uint32_t k) -> PathBank& { return *banks_[running[k]]; };
    auto lanes = [&](uint32_t k) { return lane_out_[running[k]].data(); };
    uint32_t next = 0;
    for (; count - next >= 2 && count - next != 3; next += 2)
        PathBank::render_pair(bank(next), lanes(next), bank(next + 1), lanes(next + 1), frames);
    if (count - next == 3)
        PathBank::render_triple(bank(next), lanes(next), bank(next + 1), lanes(next + 1), bank(next + 2),
                                lanes(next + 2), frames);
    else if (count - next == 1)
        bank(next).render(lanes(next), frames);

    // The voices' sums, two lanes at a time: each frame keeps pairs of partial sums (lanes 0
    // and 2 of every bank in the first double, lanes 1 and 3 in the second), which meet once
    // the banks are summed; each lane's pan gains ramp sample by sample.
    using ostrel_dsp::simd::F64x2;
    std::array<F64x2, CONTROL_PERIOD> sum_mono{}, sum_left{}, sum_right{};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = running[i];
        const float* out = lane_out_[b].data();
        F64x2 gain[2], lg[2], rg[2], left_step[2], right_step[2];
        for (uint32_t l = 0; l < BANK_LANES; ++l) {
            const BramletVoice& voice = voices_[b * BANK_LANES + l];
            gain[l / 2][l % 2] = stack_gain_[b * BANK_LANES + l];
            lg[l / 2][l % 2] = voice.left_gain;
            rg[l / 2][l % 2] = voice.right_gain;
            left_step[l / 2][l % 2] = voice.left_ramp.step;
            right_step[l / 2][l % 2] = voice.right_ramp.step;
        }
        for (uint32_t f = 0; f < frames; ++f) {
            const float* o = out + f * BANK_LANES;
            const F64x2 x01 = F64x2{o[0], o[1]} * gain[0];
            const F64x2 x23 = F64x2{o[2], o[3]} * gain[1];
            lg[0] += left_step[0];
            lg[1] += left_step[1];
            rg[0] += right_step[0];
            rg[1] += right_step[1];
            sum_mono[f] += x01 + x23;
            sum_left[f] += x01 * lg[0] + x23 * lg[1];
            sum_right[f] += x01 * rg[0] + x23 * rg[1];
        }
        for (uint32_t l = 0; l < BANK_LANES; ++l) {
            BramletVoice& voice = voices_[b * BANK_LANES + l];
            voice.left_gain = lg[l / 2][l % 2];
            voice.right_gain = rg[l / 2][l % 2];
        }
    }
    for (uint32_t f = 0; f < frames; ++f) {
        const double trim = fx_.step_trim();
        left[f] = (sum_left[f][0] + sum_left[f][1]) * 0.25 * trim;
        right[f] = (sum_right[f][0] + sum_right[f][1]) * 0.25 * trim;
        mono[f] = (sum_mono[f][0] + sum_mono[f][1]) * 0.25 * trim;
    }
    return false;
}

void PolyEngine::process(std::span<float* const> channels, uint32_t frames) noexcept {
    if (channels.empty() || frames == 0) return;
    tapestrel::ScopedFlushDenormals no_denormals;
    prepare_block();
    gate_edges();
    alloc_.clear_retrigger_requests();

    uint32_t done = 0;
    while (done < frames) {
        const bool fading = silence_fade_.active();
        // A fade to silence ends on a chunk's last frame.
        const uint32_t chunk = std::min({CHUNK_FRAMES, frames - done, fading ? silence_fade_.frames_left() : CHUNK_FRAMES});
        uint32_t pos = 0;
        bool silent = true;
        while (pos < chunk) {
            if (countdown_ == 0) {
                control_tick();
                countdown_ = CONTROL_PERIOD;
            }
            const uint32_t run = std::min(countdown_, chunk - pos);
            silent &= render_run(run, left_.data() + pos, right_.data() + pos, mono_.data() + pos);
            countdown_ -= run;
            pos += run;
        }
        fx_.process(left_.data(), right_.data(), mono_.data(), chunk, gain_, out_left_.data(), out_right_.data(),
                    out_mono_.data(), silent);
        if (!channel_.unity()) channel_.process(out_left_.data(), out_right_.data(), out_mono_.data(), chunk);
        if (fading) {
            float* const outs[3] = {out_left_.data(), out_right_.data(), out_mono_.data()};
            silence_fade_.apply(outs, 3, chunk);
            if (!silence_fade_.active()) {
                // Silent now: the voices are freed, the tails erased, and the events that came
                // during the fade start from the next frame.
                finish_silence();
                prepare_block();
                gate_edges();
                alloc_.clear_retrigger_requests();
            }
        }
        if (channels.size() == 1) {
            std::copy_n(out_mono_.data(), chunk, channels[0] + done);
        } else {
            std::copy_n(out_left_.data(), chunk, channels[0] + done);
            std::copy_n(out_right_.data(), chunk, channels[1] + done);
            for (size_t c = 2; c < channels.size(); ++c) std::copy_n(out_mono_.data(), chunk, channels[c] + done);
        }
        done += chunk;
    }
    free_finished();
}

}  // namespace bramlet
