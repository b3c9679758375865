// Sound quality report of the engine's voice paths.
//
// For every wave (Effect off) and every effect path (Sawtooth with Balance 1), plays one note at
// keys 36, 60, 84 and 96 at 48 kHz, takes a Blackman-Harris spectrum of 1.4 s of steady sound
// and prints the level of the strongest component that is not a harmonic of the note (outside
// +-25 Hz of every multiple of the fundamental, above 20 Hz) relative to the fundamental, in dB.
// Aliasing shows up here; so do the noise paths, and Ring Fix, whose carrier does not follow
// the key. Usage: bramlet_quality [baseline|avx2]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "bridge/note_event.h"
#include "engine/poly_engine.h"
#include "product/params.h"

namespace {

using namespace bramlet;

constexpr double RATE = 48000.0;
constexpr size_t FFT = 1 << 16;
constexpr double GUARD_HZ = 25.0;

std::vector<double> magnitude_spectrum(const std::vector<float>& x, size_t from) {
    std::vector<std::complex<double>> a(FFT);
    for (size_t i = 0; i < FFT; ++i) {
        const double t = 2.0 * std::numbers::pi * double(i) / double(FFT);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = double(x[from + i]) * w;
    }
    for (size_t i = 1, j = 0; i < FFT; ++i) {
        size_t bit = FFT >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= FFT; len <<= 1) {
        const auto wl = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (size_t i = 0; i < FFT; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    std::vector<double> m(FFT / 2);
    for (size_t k = 0; k < m.size(); ++k) m[k] = std::abs(a[k]);
    return m;
}

struct Path {
    const char* name;
    float wave, select, effect, balance;
};

double worst_non_harmonic_db(KernelIsa isa, const Path& p, uint8_t key) {
    auto e = PolyEngine::build(RATE, isa);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) e->set_param(i, PARAMS[i].default_value);
    e->set_param(P::WAVE, p.wave);
    e->set_param(P::SELECT, p.select);
    e->set_param(P::EFFECT, p.effect);
    e->set_param(P::BALANCE, p.balance);
    e->reset();
    e->note(tapestrel::NoteEvent::note_on(0, key, 1.f));
    const size_t skip = size_t(0.25 * RATE);
    std::vector<float> l(skip + FFT), r(skip + FFT);
    for (size_t done = 0; done < l.size(); done += 256) {
        float* ch[2] = {l.data() + done, r.data() + done};
        e->process(std::span<float* const>(ch, 2), uint32_t(std::min<size_t>(256, l.size() - done)));
    }
    const auto m = magnitude_spectrum(l, skip);
    const double f0 = 440.0 * std::exp2((key - 69) / 12.0);
    const double bin_hz = RATE / double(FFT);
    auto at = [&](double hz) {
        const auto k = size_t(std::lround(hz / bin_hz));
        double best = 0;
        for (size_t i = k - 3; i <= k + 3 && i < m.size(); ++i) best = std::max(best, m[i]);
        return best;
    };
    const double fundamental = at(f0);
    double worst = 0;
    for (size_t k = size_t(20.0 / bin_hz); k < m.size(); ++k) {
        const double hz = double(k) * bin_hz;
        const double harmonic = std::round(hz / f0);
        if (harmonic >= 1 && std::fabs(hz - harmonic * f0) <= GUARD_HZ) continue;
        if (hz < f0 - GUARD_HZ || hz >= f0 + GUARD_HZ) worst = std::max(worst, m[k]);
    }
    return 20.0 * std::log10(std::max(worst, 1e-30) / fundamental);
}

}  // namespace

int main(int argc, char** argv) {
    KernelIsa isa = best_kernel_isa();
    if (argc > 1 && std::strcmp(argv[1], "baseline") == 0) isa = KernelIsa::Baseline;
    if (argc > 1 && std::strcmp(argv[1], "avx2") == 0 && cpu_has_avx2()) isa = KernelIsa::Avx2;
    const Path paths[] = {
        {"Triangle", 0, 0, 0, 0},          {"Square", 1, 0, 0, 0},
        {"Sawtooth", 2, 0, 0, 0},          {"Chorus I", 3, 0, 0, 0},
        {"Chorus II", 4, 0, 0, 0},         {"Duet (VCO 2)", 2, 0, 1, 1},
        {"Ring Lo", 2, 1, 1, 1},           {"Ring Hi", 2, 2, 1, 1},
        {"Ring Fix", 2, 3, 1, 1},          {"Pitched Noise", 2, 4, 1, 1},
        {"White Noise", 2, 5, 1, 1},
    };
    const uint8_t keys[] = {36, 60, 84, 96};
    std::printf("Strongest non-harmonic component relative to the fundamental (dB), 48 kHz, %s kernels\n",
                isa == KernelIsa::Avx2 ? "AVX2" : "baseline");
    std::printf("%-16s", "path");
    for (uint8_t k : keys) std::printf("  key %-5u", unsigned(k));
    std::printf("\n");
    for (const Path& p : paths) {
        std::printf("%-16s", p.name);
        for (uint8_t k : keys) std::printf("  %9.1f", worst_non_harmonic_db(isa, p, k));
        std::printf("\n");
    }
    return 0;
}
