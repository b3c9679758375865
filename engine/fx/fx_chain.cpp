/*
 * Scales a stereo pair and a mono sum by the output gain and meters the pair before that gain.
 * Parameter calls raise a changed flag; update(), which process() and reset() also run, clears it
 * and gives the trim ramp a new linear target. The trim gain is not multiplied in here: process()
 * takes samples as trimmed already, and the caller advances the ramp frame by frame.
 */
#include "engine/fx/fx_chain.h"

#include <algorithm>
#include <cmath>

namespace bramlet {

namespace {
constexpr uint32_t FIRST_INDEX = 92;  // p93 Trim
constexpr uint32_t LAST_INDEX = 115;  // p116 Delay Colour
}  // namespace

struct FxChain::Impl {
    double sample_rate_hz;
    FxSettings settings;
    bool changed = true;
    float tempo_bpm = 120.f;
    StereoPeak peak;
    double level = 0.0;
    // Factor per frame with a time constant of 3 s: after that long without louder input the level
    // is at 1/e, about 37 %.
    double level_decay;

    explicit Impl(double fs) : sample_rate_hz(fs), level_decay(std::exp(-1.0 / (3.0 * fs))) {}
};

void FxChain::TrimRamp::retarget(double gain) noexcept {
    // An update() caused by another setting arrives with the same gain; restarting here would
    // stretch a ramp already under way.
    if (gain == target) return;
    target = gain;
    frames_left = length;
    // Measured from the current gain, even in mid-ramp, so nothing jumps: 1.0 to 0.5 over 960
    // frames moves by about -0.00052 a frame.
    increment = (target - current) / static_cast<double>(length);
}

FxChain::FxChain(double sample_rate_hz) : impl_(std::make_unique<Impl>(sample_rate_hz)) {
    trim_.length = static_cast<uint32_t>(std::max(1.0, std::round(0.02 * sample_rate_hz)));
    update();
}

FxChain::~FxChain() = default;
FxChain::FxChain(FxChain&&) noexcept = default;
FxChain& FxChain::operator=(FxChain&&) noexcept = default;

bool FxChain::set_param(uint32_t index, float value) noexcept {
    if (index < FIRST_INDEX || index > LAST_INDEX) return false;
    if (index == FIRST_INDEX) impl_->settings.trim_db = std::clamp(value, -24.f, 12.f);
    impl_->changed = true;
    return true;
}

void FxChain::set_tempo(double bpm) noexcept {
    const auto t = static_cast<float>(bpm);
    if (t == impl_->tempo_bpm) return;
    impl_->tempo_bpm = t;
    if (impl_->settings.delay_sync) impl_->changed = true;
}

float FxChain::tempo_bpm() const noexcept { return impl_->tempo_bpm; }

void FxChain::update() noexcept {
    if (!impl_->changed) return;
    impl_->changed = false;
    trim_.retarget(std::pow(10.0, static_cast<double>(impl_->settings.trim_db) / 20.0));
}

void FxChain::reset() noexcept {
    trim_.snap();
    impl_->peak = {};
    impl_->level = 0.0;
    update();
}

void FxChain::process(const double* left, const double* right, const double* mono,
                      uint32_t frames, double gain, float* out_left, float* out_right,
                      float* out_mono) noexcept {
    update();
    auto& im = *impl_;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto al = static_cast<float>(std::fabs(left[i]));
        const auto ar = static_cast<float>(std::fabs(right[i]));
        // A held NaN would fail every later comparison and stick, so the next sample replaces it.
        if (std::isnan(im.peak.left) || al > im.peak.left) im.peak.left = al;
        if (std::isnan(im.peak.right) || ar > im.peak.right) im.peak.right = ar;
        im.level = std::max({im.level * im.level_decay, std::fabs(left[i]), std::fabs(right[i])});
        out_left[i] = static_cast<float>(left[i] * gain);
        out_right[i] = static_cast<float>(right[i] * gain);
        out_mono[i] = static_cast<float>(mono[i] * gain);
    }
}

StereoPeak FxChain::take_peak() noexcept {
    const StereoPeak p = impl_->peak;
    impl_->peak = {};
    return p;
}

float FxChain::output_level() const noexcept { return static_cast<float>(impl_->level); }
const FxSettings& FxChain::settings() const noexcept { return impl_->settings; }
double FxChain::sample_rate_hz() const noexcept { return impl_->sample_rate_hz; }

}  // namespace bramlet
