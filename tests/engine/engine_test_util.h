// Helpers for engine tests: render a PolyEngine into buffers and measure the result.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bridge/note_event.h"
#include "engine/params/param_index.h"
#include "engine/poly_engine.h"

namespace bramlet::test {

inline const char* isa_name(KernelIsa isa) { return isa == KernelIsa::Avx2 ? "Avx2" : "Baseline"; }

/// The kernel builds this machine can run (the AVX2 one only where the CPU has it).
inline std::vector<KernelIsa> runnable_isas() {
    std::vector<KernelIsa> v{KernelIsa::Baseline};
    if (cpu_has_avx2()) v.push_back(KernelIsa::Avx2);
    return v;
}

struct Stereo {
    std::vector<float> left, right;
};

/// Renders `frames` frames in blocks of `block` into a stereo pair, through the engine interface
/// the processor uses.
inline Stereo render(tapestrel::Engine& e, uint32_t frames, uint32_t block = 256) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(block, frames - done);
        float* ch[2] = {out.left.data() + done, out.right.data() + done};
        e.process(std::span<float* const>(ch, 2), n);
        done += n;
    }
    return out;
}

inline void note_on(tapestrel::Engine& e, uint8_t key, float velocity = 1.f) {
    e.note(tapestrel::NoteEvent::note_on(0, key, velocity));
}
inline void note_off(tapestrel::Engine& e, uint8_t key) { e.note(tapestrel::NoteEvent::note_off(0, key, 0.f)); }
/// A MIDI 1.0 message, decoded as the processor decodes it (nothing for what decodes to nothing).
inline void midi(tapestrel::Engine& e, uint8_t st, uint8_t d1, uint8_t d2) {
    if (const auto ev = tapestrel::NoteEvent::from_midi(st, d1, d2)) e.note(*ev);
}

/// A built engine starts at the parameter table's defaults, where the processor's seeding at
/// activation puts it (the product's tests hold the two together).
inline std::unique_ptr<PolyEngine> make_engine(double rate = 48000.0, KernelIsa isa = best_kernel_isa()) {
    return PolyEngine::build(rate, isa);
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

inline double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(double(x[i])));
    return p;
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

/// Magnitude spectrum (Blackman-Harris window, radix-2 FFT) of x[from, from + n), n a power of 2.
inline std::vector<double> spectrum(const std::vector<float>& x, size_t from, size_t n) {
    std::vector<std::complex<double>> a(n);
    double wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * double(i) / double(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        wsum += w;
        a[i] = double(x[from + i]) * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    std::vector<double> mag(n / 2);
    for (size_t k = 0; k < n / 2; ++k) mag[k] = 2.0 * std::abs(a[k]) / wsum;
    return mag;
}

/// Amplitude of the component at exactly `hz` (windowed DFT at that frequency, no scalloping).
inline double tone_amplitude(const std::vector<float>& x, size_t from, size_t n, double hz, double rate) {
    std::complex<double> acc = 0;
    double wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * double(i) / double(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        wsum += w;
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
    }
    return 2.0 * std::abs(acc) / wsum;
}

/// Frequency of the strongest spectral peak, refined by parabolic interpolation of the dB
/// magnitudes around the top bin.
inline double peak_hz(const std::vector<float>& x, double rate, size_t from = 0, size_t n = 1 << 15,
                      double min_hz = 20.0) {
    const auto mag = spectrum(x, from, n);
    size_t best = 1;
    const auto lo = size_t(min_hz * double(n) / rate);
    for (size_t k = std::max<size_t>(lo, 1); k + 1 < mag.size(); ++k)
        if (mag[k] > mag[best]) best = k;
    const double a = db(mag[best - 1]), b = db(mag[best]), c = db(mag[best + 1]);
    const double d = 0.5 * (a - c) / (a - 2 * b + c);
    return (double(best) + d) * rate / double(n);
}

/// The first sample index whose absolute value exceeds `threshold`, or -1.
inline long first_above(const std::vector<float>& x, double threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(double(x[i])) > threshold) return long(i);
    return -1;
}

}  // namespace bramlet::test
