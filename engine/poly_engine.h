// PolyEngine: the instrument's sound engine. 20 voices in stacks of 1 to 16, five path banks
// rendering four voices each at twice the host rate, the modulation matrix, and the master
// effects chain.
//
// Driven through tapestrel::Engine on the audio thread [audio thread]; built off it
// [main thread]. Nothing allocates, locks or waits after build. Work per process call: base
// pitches and sources once, then chunks of at most CHUNK_FRAMES frames with a control tick
// every CONTROL_PERIOD frames (the countdown carries across calls); between ticks each
// non-idle bank renders its run of frames and the voices are mixed with per-sample pan ramps.
//
// MIDI is omni: every channel's messages act alike. Besides notes, pitch bend, pressures, the
// mod wheel (controller 1) and the sustain pedal (64), the engine takes the channel messages a
// host sends for its track and its Panic: volume (7), balance (10) and expression (11) as a
// gain stage after the effects chain (ChannelMix), All Sound Off (120), Reset All Controllers
// (121), and All Notes Off (123, and the mode messages 124 to 127, which imply it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "bridge/engine.h"
#include "engine/allocation.h"
#include "engine/bank_state.h"
#include "engine/channel_mix.h"
#include "engine/dsp/gain_ramp.h"
#include "engine/fx_chain.h"
#include "engine/limits.h"
#include "engine/matrix.h"
#include "engine/path_bank.h"
#include "engine/voice.h"
#include "engine/voice_panel.h"

namespace bramlet {

class PolyEngine final : public tapestrel::Engine {
public:
    /// Builds an engine at `sample_rate_hz` [main thread]. A rate that is not positive is a
    /// programming error and stops with "sample rate must be positive, not <rate>". `isa`
    /// picks the render kernels (by default the fastest this CPU runs).
    static std::unique_ptr<PolyEngine> build(double sample_rate_hz, KernelIsa isa = best_kernel_isa());

    PolyEngine(const PolyEngine&) = delete;
    PolyEngine& operator=(const PolyEngine&) = delete;
    ~PolyEngine() override;

    void note(const tapestrel::NoteEvent& e) noexcept override;
    void process(std::span<float* const> channels, uint32_t frames) noexcept override;
    /// NaN and infinite values are ignored.
    void set_param(uint32_t index, float value) noexcept override;
    void reset() noexcept override;
    void meters(tapestrel::MeterSink& sink) noexcept override;
    void set_tempo(double bpm) noexcept override;
    /// Sounding while any voice is held, releasing, fading or not yet free, or All Sound Off
    /// is fading out; then Ringing while an effect holds a tail, Silent once every effect holds
    /// exact zeros.
    tapestrel::Activity activity() const noexcept override;
    /// The release at the envelope's own rule (envelope::release_tau_s) until Amp is 60 dB
    /// under the most it can be (Matrix::amp_release_bound; down to the envelope's floor where
    /// a routing can hold Amp up), the quiet ticks before a voice stops, and the effects'
    /// tails (FxChain::tail_seconds), in frames.
    uint32_t tail_frames() const noexcept override;

    // Read-only views for tests and tools.
    double sample_rate_hz() const noexcept { return sample_rate_; }
    KernelIsa isa() const noexcept { return isa_; }
    const Allocation& allocation() const noexcept { return alloc_.allocation(); }
    const VoiceAllocator& voice_allocator() const noexcept { return alloc_; }
    const BramletVoice& voice(uint32_t v) const noexcept { return voices_[v]; }
    const PathBank& bank(uint32_t b) const noexcept { return *banks_[b]; }
    const VoicePanel& panel() const noexcept { return panel_; }
    const Matrix& matrix() const noexcept { return matrix_; }
    const FxChain& fx() const noexcept { return fx_; }
    const SourceValues& sources(uint32_t v) const noexcept { return sources_[v]; }
    double stack_gain(uint32_t v) const noexcept { return stack_gain_[v]; }
    uint32_t width() const noexcept { return alloc_.settings().width; }
    uint32_t control_countdown() const noexcept { return countdown_; }
    /// Control ticks run since build (counts ticks, for timing tests).
    uint64_t control_ticks() const noexcept { return ticks_; }
    const SharedRepeat& repeat() const noexcept { return repeat_; }
    const VibratoLfo& vibrato() const noexcept { return lfo_; }
    const ChannelMix& channel() const noexcept { return channel_; }
    double mod_wheel() const noexcept { return mod_wheel_; }
    double pitch_bend_semitones() const noexcept { return pitch_bend_st_; }
    double channel_pressure() const noexcept { return channel_pressure_; }
    double poly_pressure(uint32_t v) const noexcept { return poly_pressure_[v]; }
    /// Frames All Sound Off takes to fade the output to silence (1.8 ms).
    uint32_t silence_fade_frames() const noexcept { return silence_fade_frames_; }

    /// Events that arrive while All Sound Off fades out wait, in order, until it has silenced
    /// the engine; a longer burst ends the fade at once.
    static constexpr uint32_t PENDING_CAPACITY = 128;

private:
    PolyEngine(double sample_rate_hz, KernelIsa isa);

    /// A note on through the allocator, whose changes are then applied to the voices.
    void note_on(uint8_t key, float velocity) noexcept;
    void note_off(uint8_t key) noexcept;
    void apply_change(const VoiceChange& c) noexcept;
    void apply(const tapestrel::NoteEvent& e) noexcept;
    void controller(uint8_t number, uint8_t value) noexcept;
    /// Controller 123: every key down is let go (the pedal still holds what it holds).
    void all_notes_off() noexcept;
    /// Controller 120: fades the output out, then silence_now().
    void all_sound_off() noexcept;
    /// Controller 121.
    void reset_controllers() noexcept;
    /// Frees every voice and erases the effects' tails, keeping controllers and settings.
    void silence_now() noexcept;
    /// The end of All Sound Off's fade: silence_now(), then the events that waited.
    void finish_silence() noexcept;
    /// The voices whose bank is idle and which are not fading: those a release or cut ends.
    VoiceSet finished_voices() const noexcept;
    void free_finished() noexcept;
    bool set_engine_param(uint32_t index, double value) noexcept;

    void prepare_block() noexcept;
    void gate_edges() noexcept;
    void control_tick() noexcept;
    /// Renders and sums the sounding banks over `frames` (at most CONTROL_PERIOD); true when
    /// none sounds (the sums are then zeros).
    bool render_run(uint32_t frames, double* left, double* right, double* mono) noexcept;
    bool bank_dormant(uint32_t b) const noexcept;

    double sample_rate_;
    KernelIsa isa_;
    VoiceAllocator alloc_;
    std::array<BramletVoice, MAX_VOICES> voices_;
    std::array<std::unique_ptr<PathBank>, BANK_COUNT> banks_;
    VoicePanel panel_;
    Matrix matrix_;
    std::array<Smoothers, MAX_VOICES> smoothers_;
    Smoothers shared_smoothers_;
    std::array<SourceValues, MAX_VOICES> sources_{};
    std::array<double, MAX_VOICES> base_pitch_{};
    std::array<double, MAX_VOICES> stack_gain_{};
    std::array<bool, MAX_VOICES> snap_{};
    std::array<double, MAX_VOICES> poly_pressure_{};
    VibratoLfo lfo_;
    SharedRepeat repeat_;
    FxChain fx_;

    uint32_t countdown_ = 0;
    uint64_t ticks_ = 0;
    double detune_cents_ = 12.0;
    double spread_ = 0.0;
    bool repeat_sync_ = false;
    double pitch_bend_st_ = 0.0;
    double mod_wheel_ = 0.0;
    double channel_pressure_ = 0.0;
    double tempo_bpm_ = 120.0;
    double gain_ = 1.0;

    ChannelMix channel_;
    ostrel_dsp::CosineFadeOut silence_fade_;
    uint32_t silence_fade_frames_ = 1;
    std::array<tapestrel::NoteEvent, PENDING_CAPACITY> pending_{};
    uint32_t pending_count_ = 0;

    // Per-run scratch (sized at build).
    alignas(32) std::array<std::array<float, CONTROL_PERIOD * BANK_LANES>, BANK_COUNT> lane_out_{};
    std::array<double, CHUNK_FRAMES> left_{}, right_{}, mono_{};
    std::array<float, CHUNK_FRAMES> out_left_{}, out_right_{}, out_mono_{};
};

}  // namespace bramlet
