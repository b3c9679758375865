// A path bank: the audio of four voices, one per vector lane, at twice the host rate.
//
// Each lane is a complete voice path: VCO 1 (wave and footage from the panel), VCO 2, the
// effect source chosen by Select (VCO 2, ring carrier, pitched or white noise), a crossfade,
// the nonlinear high-pass and low-pass, and the amplifier; the bank band-limits every
// oscillator stream and decimates back to the host rate. `control` runs once per lane and
// control tick [audio thread] and sets targets that the render ramps reach over the next
// BANK_RAMP_SAMPLES bank samples; `render` runs the kernel of the current wave/select pair.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "engine/bank_state.h"
#include "engine/dsp/avalanche_noise.h"
#include "engine/limits.h"
#include "engine/params/curves.h"
#include "engine/voice_panel.h"

namespace bramlet {

/// At or below this amplitude a lane's amplifier is shut (above it the amplifier opens from 0
/// at this amplitude to 1 at 1), and its voice counts as quiet.
inline constexpr double QUIET_AMP = 0.01;

/// What VCO 1 sounds at pitch 0 of `control` (key 36) at 2': C4. Each longer footage is an
/// octave lower (vco1::footage_divisor), so at 8' pitch 0 sounds C2 and key 60 sounds C4.
inline constexpr double VCO1_BASE_HZ = 261.6255653005986;

class PathBank {
public:
    /// Host samples a freshly reset bank runs in silence before its first render (see render):
    /// those that fill the band-limiting histories (two bank samples each).
    static constexpr uint32_t SETTLE_FRAMES = (ostrel_dsp::BAND_FIR_TAP_COUNT + 1) / 2;

    /// Builds the bank with its four noise generators at `host_rate_hz` [main thread].
    PathBank(const std::array<ostrel_dsp::AvalancheNoise, BANK_LANES>& noise, double host_rate_hz,
             KernelIsa isa = best_kernel_isa()) noexcept;
    PathBank(const PathBank&) = delete;
    PathBank& operator=(const PathBank&) = delete;

    /// fs2 = 2 * host rate; recomputes the rate-dependent constants. A non-positive rate stops.
    void set_sample_rate(double host_rate_hz) noexcept;
    /// Silences one lane: phases, ramps, filters, histories, noise back to its seed. Its first
    /// `control` call afterwards takes the pitch, effect level and filter positions directly;
    /// the amplifier and filter gains ramp from rest (silence, filters at those positions).
    void reset(uint32_t lane) noexcept;
    /// Both oscillator phases of a lane = clamp(x, 0, 1) * 2^32 (saturating).
    void set_start_phase(uint32_t lane, double x) noexcept;
    /// The per-tick update of one lane. Pitch and offsets in octaves (pitch 0 = C2, key 36; VCO 1
    /// sounds it at C2 at 8', two octaves up at 2'), envelope level and amp 0..1.
    void control(uint32_t lane, const VoicePanel& panel, double pitch_oct, double vco2_offset_oct,
                 double cutoff_vibrato_oct, double envelope_level, double amp) noexcept;
    /// Renders `frames` host samples of all four lanes into out[frames][4]. When all four lanes
    /// were reset and have had their first control call since, the bank first runs
    /// SETTLE_FRAMES samples with the amplifiers shut, ramps held and oscillators wound back
    /// to end on their start phases: the notes then find their band-limiting histories and
    /// filters running, as every later note does, instead of stepping out of zeros.
    void render(float* out, uint32_t frames) noexcept {
        if (fresh_lanes_ != 0) [[unlikely]]
            settle();
        kernels_[variant_](state_, taps_, out, frames);
    }

    /// Renders `frames` host samples of two banks, `a` into out_a and `b` into out_b, the same
    /// as a.render(out_a, frames) then b.render(out_b, frames); in one pass of eight lanes where
    /// the build has the two-bank kernels and both banks play the same variant.
    static void render_pair(PathBank& a, float* out_a, PathBank& b, float* out_b, uint32_t frames) noexcept {
        if (a.pair_kernels_ == nullptr || a.pair_kernels_ != b.pair_kernels_ || a.variant_ != b.variant_) {
            a.render(out_a, frames);
            b.render(out_b, frames);
            return;
        }
        if (a.fresh_lanes_ != 0) [[unlikely]]
            a.settle();
        if (b.fresh_lanes_ != 0) [[unlikely]]
            b.settle();
        a.pair_kernels_[a.variant_](a.state_, b.state_, a.taps_, out_a, out_b, frames);
    }

    /// Renders `frames` host samples of three banks, the same as render_pair(a, b) then
    /// c.render; in one pass where the build has the three-bank kernels and all three play the
    /// same variant.
    static void render_triple(PathBank& a, float* out_a, PathBank& b, float* out_b, PathBank& c, float* out_c,
                              uint32_t frames) noexcept {
        if (a.triple_kernels_ == nullptr || a.triple_kernels_ != b.triple_kernels_ ||
            a.triple_kernels_ != c.triple_kernels_ || a.variant_ != b.variant_ || a.variant_ != c.variant_) {
            render_pair(a, out_a, b, out_b, frames);
            c.render(out_c, frames);
            return;
        }
        for (PathBank* bank : {&a, &b, &c})
            if (bank->fresh_lanes_ != 0) [[unlikely]]
                bank->settle();
        a.triple_kernels_[a.variant_](a.state_, b.state_, c.state_, a.taps_, out_a, out_b, out_c, frames);
    }

    uint32_t variant() const noexcept { return variant_; }
    uint32_t chorus_phase(uint32_t lane) const noexcept { return state_.chorus_phase[lane]; }
    void set_chorus_phase(uint32_t lane, uint32_t phase) noexcept { state_.chorus_phase[lane] = phase; }
    double bank_rate_hz() const noexcept { return fs2_; }
    KernelIsa isa() const noexcept { return isa_; }

    /// Read access for tests and tools.
    const BankState& state() const noexcept { return state_; }
    uint32_t vco1_increment_target(uint32_t lane) const noexcept { return lanes_[lane].inc1_target; }
    uint32_t vco2_increment_target(uint32_t lane) const noexcept { return lanes_[lane].inc2_target; }
    double low_pass_position(uint32_t lane) const noexcept { return lanes_[lane].lp_pos; }
    double high_pass_position(uint32_t lane) const noexcept { return lanes_[lane].hp_pos; }

private:
    void settle() noexcept;

    struct LaneControl {
        bool initialised = false;
        uint32_t inc1_target = 0;
        uint32_t inc2_target = 0;
        double effect_target = 0.0;
        double vca_target = 0.0;
        double hp_g_target = 0.0;
        double lp_g_target = 0.0;
        double hp_pos = 0.0, hp_pos_target = 0.0;
        double lp_pos = cutoff::TRAVEL_OCT.max, lp_pos_target = cutoff::TRAVEL_OCT.max;
        // The resonance the feedbacks were last computed for (they only follow its changes).
        double reso = std::numeric_limits<double>::quiet_NaN();
        float hp_k = 0.f, lp_k = 0.f;
        // Likewise the inputs the oscillator increments and the filter gains were last
        // computed from: a held note with nothing moving recomputes none of them. Inputs that
        // are not a number never match, so they are always recomputed.
        struct Vco1Inputs {
            double pitch_oct, offset_oct;
            uint8_t scale;
            bool operator==(const Vco1Inputs&) const = default;
        };
        struct Vco2Inputs {
            double pitch_oct, offset_oct, vco2, fine;
            Tuning tuning;
            Select select;
            bool operator==(const Vco2Inputs&) const = default;
        };
        Vco1Inputs vco1_inputs{NAN_INPUT, NAN_INPUT, 0};
        Vco2Inputs vco2_inputs{NAN_INPUT, NAN_INPUT, NAN_INPUT, NAN_INPUT, Tuning::Free, Select::Duet};
        uint32_t vco1_inc = 0, vco2_inc = 0;
        double hp_travel = NAN_INPUT, lp_travel = NAN_INPUT;  // filter position + sweep
        double hp_g = 0.0, lp_g = 0.0;
        /// Makes the next control call recompute everything (the sample rate changed).
        void forget_inputs() noexcept {
            vco1_inputs.pitch_oct = vco2_inputs.pitch_oct = hp_travel = lp_travel = NAN_INPUT;
        }
    };
    static constexpr double NAN_INPUT = std::numeric_limits<double>::quiet_NaN();

    BankState state_;
    ostrel_dsp::DecimatorTaps taps_;
    const RenderFn* kernels_;
    const PairRenderFn* pair_kernels_;
    const TripleRenderFn* triple_kernels_;
    KernelIsa isa_;
    uint32_t variant_ = 2 * SELECT_COLUMNS;  // Sawtooth with Duet
    double fs2_ = 96000.0;
    std::array<uint32_t, 2> chorus_inc_{};  // of Chorus I and II at fs2
    double position_smoothing_ = 1.0;
    std::array<uint64_t, BANK_LANES> seeds_{};
    std::array<LaneControl, BANK_LANES> lanes_{};
    uint32_t fresh_lanes_ = 0;  // bit per lane: first control call since reset, not yet rendered
};

}  // namespace bramlet
