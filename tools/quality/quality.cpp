// Aliasing report of the engine's voice paths.
//
// Every wave with Effect off, and every effect path fed by a sawtooth with Balance 1, plays one
// held note with the filter opened fully (High Pass 20 Hz, Low Pass 20480 Hz, Reso 0, Env 0),
// vibrato and the effects off. From a steady segment of the left output (2 s; for the pulse
// waves the stretch between two turnarounds of their width LFO) the tool takes a Kaiser
// spectrum (beta 18) and reads the spectrum on the predicted alias lines only: the images
// |n fs2 - x| of the bank rate and |n fs - x| of the host rate of every component x the path
// makes above the host Nyquist frequency. Lines that fall inside the main lobe of a component
// the path really makes below Nyquist cannot be told apart and are skipped. For each path it
// reports the strongest alias relative to the note's fundamental and relative to the strongest
// component of the spectrum, in dB. Ring Fix is played with VCO 2 moved by a few cents onto a
// ratio of small integers with VCO 1 (see ring_fix_tuning).
//
// Usage: bramlet_quality [--check | --harmonics] [--keys FIRST:LAST:STEP] [--isa baseline|avx2]
//   (default) the full table: 44.1 and 48 kHz, keys 36 to 96 (a column every sixth key, the
//             worst key of all in the last columns).
//   --check   a short run over the worst cases only; exits 1 when an alias is above -86 dB
//             relative to the strongest component.
//   --harmonics the level of every component below 16 kHz relative to the strongest, one per
//             line, to compare two builds' sound.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <string>
#include <vector>

#include "bridge/note_event.h"
#include "engine/poly_engine.h"
#include "product/params.h"

namespace {

using namespace bramlet;

constexpr double KAISER_BETA = 18.0;
constexpr double STEADY_S = 2.0;
constexpr double LIMIT_DB = -86.0;
constexpr double TWO_POW_32 = 4294967296.0;

// --- spectrum -----------------------------------------------------------------------------

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / double(len);
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                const auto w = std::polar(1.0, ang * double(k));
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Spectrum {
    std::vector<double> mag;  // bins 0 .. fft/2
    double bin_hz = 0;
    // Half width of the window's main lobe in Hz. The Kaiser window's transform vanishes first
    // where (pi nu L)^2 - beta^2 = pi^2, nu in cycles per sample over L samples, so the main
    // lobe spans +-sqrt(beta^2 + pi^2) / pi bins of fs / L: 5.81 of them for beta 18 (2.9 Hz
    // over 2 s). Outside it the side lobes stay about 140 dB below the peak, far under the
    // levels measured here, so nothing wider than the main lobe has to be excluded.
    double lobe_hz = 0;
};

Spectrum kaiser_spectrum(const float* x, size_t len, double rate) {
    size_t n = 1;
    while (n < len) n <<= 1;
    std::vector<std::complex<double>> a(n);
    const double norm = bessel_i0(KAISER_BETA);
    for (size_t i = 0; i < len; ++i) {
        const double r = 2.0 * double(i) / double(len - 1) - 1.0;
        a[i] = double(x[i]) * bessel_i0(KAISER_BETA * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    }
    fft(a);
    Spectrum s;
    s.mag.resize(n / 2 + 1);
    for (size_t k = 0; k < s.mag.size(); ++k) s.mag[k] = std::abs(a[k]);
    s.bin_hz = rate / double(n);
    s.lobe_hz = std::sqrt(KAISER_BETA * KAISER_BETA + std::numbers::pi * std::numbers::pi) / std::numbers::pi *
                rate / double(len);
    return s;
}

// --- paths --------------------------------------------------------------------------------

struct Path {
    const char* name;
    float wave, select, effect, vco2;
    bool short_check;  // part of --check at key 96
};

constexpr Path PATHS[] = {
    {"Triangle", 0, 0, 0, 0, false},
    {"Square", 1, 0, 0, 0, true},
    {"Sawtooth", 2, 0, 0, 0, true},
    {"Chorus I", 3, 0, 0, 0, false},
    {"Chorus II", 4, 0, 0, 0, false},
    {"Duet", 2, 0, 1, 0, false},
    {"Duet, octave", 2, 0, 1, 1.f / 3.f, true},
    {"Ring Lo", 2, 1, 1, 0, true},
    {"Ring Hi", 2, 2, 1, 0, true},
    {"Ring Fix", 2, 3, 1, 0, true},
};

/// The tones a note of a path is made of, in Hz: every component is a harmonic of one of them.
struct Tones {
    double f1 = 0, f2 = 0;   // f2: VCO 2 in Duet, the second edge train of a pulse wave, or 0
    double fundamental = 0;  // the note's fundamental: VCO 1's, or VCO 2's when only it sounds
};

/// Harmonics of the tones from `from_hz` to `up_to_hz`.
std::vector<double> components(const Tones& t, double from_hz, double up_to_hz) {
    std::vector<double> out;
    for (double f0 : {t.f1, t.f2}) {
        if (f0 <= 0) continue;
        for (double k = std::max(1.0, std::ceil(from_hz / f0)); k * f0 <= up_to_hz; ++k) out.push_back(k * f0);
    }
    return out;
}

/// Ring Fix keeps VCO 2 near 110 Hz on every key, so its products j f1 +- i f2 fill the band
/// densely and no alias line could be told from them. The tool moves VCO 2 with Fine (a few
/// cents at most) onto a ratio a/b of small integers with VCO 1: every product is then a
/// harmonic of f1 / b. Returns the Fine position and b.
std::pair<float, int> ring_fix_tuning(uint8_t key) {
    const double f1 = 440.0 * std::exp2((key - 69) / 12.0);
    for (int b = 1; b <= 64; ++b) {
        const double a = std::max(1.0, std::round(110.0 * b / f1));
        const double cents = 1200.0 * std::log2(f1 * a / b / 110.0);
        if (std::fabs(cents) <= 45.0) return {float(cents / 50.0), b};
    }
    return {0.f, 1};
}

struct Cell {
    double rel_fundamental_db = -300, rel_strongest_db = -300, alias_hz = 0;
    bool measured = false;
};

/// Renders a held note of `path` and returns its steady segment with the tones it is made of.
struct Render {
    std::vector<float> segment;
    Tones tones;
};

Render render_note(const Path& p, uint8_t key, double rate, KernelIsa isa) {
    auto e = PolyEngine::build(rate, isa);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) e->set_param(i, PARAMS[i].default_value);
    e->set_param(P::WAVE, p.wave);
    e->set_param(P::SELECT, p.select);
    e->set_param(P::EFFECT, p.effect);
    e->set_param(P::BALANCE, 1.f);
    e->set_param(P::VCO2, p.vco2);
    const bool ring_fix = p.select == 3 && p.effect > 0;
    const auto [fine, divisor] = ring_fix ? ring_fix_tuning(key) : std::pair<float, int>{0.f, 1};
    e->set_param(P::FINE, fine);
    e->set_param(P::HIGH_PASS, 0.f);
    e->set_param(P::LOW_PASS, 10.f);
    e->set_param(P::RESO, 0.f);
    e->set_param(P::ENV, 0.f);
    e->set_param(P::VIBRATO, 0.f);
    e->set_param(P::CUTOFF_VIBRATO, 0.f);
    e->set_param(P::CHORUS_ON, 0.f);
    e->set_param(P::DELAY_ON, 0.f);
    e->set_param(P::REVERB_ON, 0.f);
    e->reset();
    e->note(tapestrel::NoteEvent::note_on(0, key, 1.f));

    std::vector<float> l, r;
    auto run = [&](size_t frames) {
        const size_t at = l.size();
        l.resize(at + frames);
        r.resize(at + frames);
        for (size_t done = 0; done < frames; done += 256) {
            float* ch[2] = {l.data() + at + done, r.data() + at + done};
            e->process(std::span<float* const>(ch, 2), uint32_t(std::min<size_t>(256, frames - done)));
        }
    };
    run(size_t(0.5 * rate));  // attack and filter smoothing long over

    // The voice's lane: the one whose VCO 1 has a target.
    const PathBank* bank = nullptr;
    uint32_t lane = 0;
    for (uint32_t b = 0; b < BANK_COUNT && !bank; ++b) {
        for (uint32_t ln = 0; ln < BANK_LANES; ++ln) {
            if (e->bank(b).vco1_increment_target(ln) != 0) {
                bank = &e->bank(b);
                lane = ln;
                break;
            }
        }
    }
    if (!bank) {
        std::fprintf(stderr, "no voice sounds\n");
        std::exit(2);
    }
    const double fs2 = bank->bank_rate_hz();
    Render out;
    out.tones.f1 = double(bank->vco1_increment_target(lane)) * fs2 / TWO_POW_32;
    const bool pulse = p.wave >= 3;
    const bool ring = p.select >= 1 && p.select <= 3 && p.effect > 0;
    const bool duet = p.select == 0 && p.effect > 0;
    // Ring Lo and Ring Hi (8') play VCO 2 at one and four times VCO 1: harmonics of VCO 1.
    out.tones.fundamental = out.tones.f1;
    if (ring) out.tones.f1 /= divisor;
    if (duet) {
        out.tones.f2 = double(bank->vco2_increment_target(lane)) * fs2 / TWO_POW_32;
        out.tones.fundamental = out.tones.f2;
    }
    size_t start = l.size(), len = size_t(STEADY_S * rate);
    if (pulse) {
        // Between two turnarounds of the width LFO each edge of the pulse moves at a constant
        // rate: the wave is two step trains at f0 + d and f0 - d, d = depth * LFO rate.
        const uint32_t cp = bank->chorus_phase(lane);
        const double cinc = double(bank->state().chorus_inc[lane]);
        const double depth = double(bank->state().chorus_depth[lane]);
        const double lfo_hz = cinc * fs2 / TWO_POW_32;
        const double half_period = 0.5 / lfo_hz * rate;  // host samples between turnarounds
        const double to_turn = double(0x80000000u - (cp & 0x7fffffffu)) / cinc / 2.0;
        const double margin = 0.05 * half_period;
        start += size_t(to_turn + margin) + 1;
        len = size_t(half_period - 2 * margin);
        const double d = depth * lfo_hz;
        out.tones.f2 = out.tones.f1 + d;
        out.tones.f1 -= d;
    }
    run(start + len - l.size());
    out.segment.assign(l.begin() + long(start), l.begin() + long(start + len));
    return out;
}

Cell measure(const Path& p, uint8_t key, double rate, KernelIsa isa) {
    const Render rn = render_note(p, key, rate, isa);
    const Spectrum s = kaiser_spectrum(rn.segment.data(), rn.segment.size(), rate);
    const double nyquist = rate / 2;
    const double fs2 = 2 * rate;
    const auto bins = long(s.mag.size());
    auto bin_of = [&](double hz) { return long(std::lround(hz / s.bin_hz)); };

    // Bins inside the main lobe of a component the path makes below Nyquist (and of DC).
    std::vector<uint8_t> genuine(s.mag.size(), 0);
    const long lobe = long(std::ceil(s.lobe_hz / s.bin_hz));
    auto mark = [&](double hz) {
        for (long b = std::max(0L, bin_of(hz) - lobe); b <= std::min(bins - 1, bin_of(hz) + lobe); ++b) genuine[size_t(b)] = 1;
    };
    mark(0);
    // Components below Nyquist are genuine; the alias lines are the images of those above.
    for (double f : components(rn.tones, 0, nyquist + s.lobe_hz)) mark(f);
    const std::vector<double> comps = components(rn.tones, nyquist, 3 * fs2 + nyquist);

    auto peak_near = [&](double hz, long halfwidth) {
        double best = 0;
        for (long b = std::max(0L, bin_of(hz) - halfwidth); b <= std::min(bins - 1, bin_of(hz) + halfwidth); ++b)
            best = std::max(best, s.mag[size_t(b)]);
        return best;
    };
    const double fundamental = peak_near(rn.tones.fundamental, lobe);
    const double strongest = *std::max_element(s.mag.begin() + 1, s.mag.end());

    Cell c;
    double worst = 0;
    auto alias_at = [&](double hz) {
        if (hz < 20 || hz >= nyquist) return;
        const long b0 = bin_of(hz);
        for (long b = std::max(0L, b0 - 2); b <= std::min(bins - 1, b0 + 2); ++b) {
            if (genuine[size_t(b)]) return;  // cannot be told from a component the path makes
        }
        c.measured = true;
        const double v = peak_near(hz, 2);
        if (v > worst) {
            worst = v;
            c.alias_hz = hz;
        }
    };
    for (double x : comps) {
        for (int n = 1; double(n) * fs2 <= x + nyquist; ++n) alias_at(std::fabs(double(n) * fs2 - x));
        for (int n = 1; double(n) * rate <= x + nyquist; ++n) alias_at(std::fabs(double(n) * rate - x));
    }
    if (c.measured && worst > 0) {
        c.rel_fundamental_db = 20 * std::log10(worst / fundamental);
        c.rel_strongest_db = 20 * std::log10(worst / strongest);
    }
    return c;
}

/// Levels of the path's components below 16 kHz relative to the strongest, "hz dB" per line.
void print_harmonics(const Path& p, uint8_t key, double rate, KernelIsa isa) {
    const Render rn = render_note(p, key, rate, isa);
    const Spectrum s = kaiser_spectrum(rn.segment.data(), rn.segment.size(), rate);
    const double strongest = *std::max_element(s.mag.begin() + 1, s.mag.end());
    std::vector<double> comps = components(rn.tones, 20, 16000);
    std::sort(comps.begin(), comps.end());
    for (double f : comps) {
        const auto b = long(std::lround(f / s.bin_hz));
        double v = 0;
        for (long i = std::max(0L, b - 2); i <= b + 2; ++i) v = std::max(v, s.mag[size_t(i)]);
        std::printf("%.1f %-13s %3u %9.2f %8.3f\n", rate / 1000, p.name, unsigned(key), f,
                    20 * std::log10(std::max(v, 1e-300) / strongest));
    }
}

std::string cell_text(const Cell& c, bool fundamental) {
    if (!c.measured) return "      -";
    char t[32];
    std::snprintf(t, sizeof t, "%7.1f", fundamental ? c.rel_fundamental_db : c.rel_strongest_db);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    KernelIsa isa = best_kernel_isa();
    bool check = false, harmonics = false;
    int first = 36, last = 96, step = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--harmonics") == 0) {
            harmonics = true;
        } else if (std::strcmp(argv[i], "--isa") == 0 && i + 1 < argc) {
            ++i;
            if (std::strcmp(argv[i], "baseline") == 0) isa = KernelIsa::Baseline;
            if (std::strcmp(argv[i], "avx2") == 0 && cpu_has_avx2()) isa = KernelIsa::Avx2;
        } else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc &&
                   std::sscanf(argv[++i], "%d:%d:%d", &first, &last, &step) == 3 && first >= 0 && last <= 127 &&
                   first <= last && step > 0) {
        } else {
            std::fprintf(stderr, "usage: bramlet_quality [--check | --harmonics] [--keys FIRST:LAST:STEP] [--isa baseline|avx2]\n");
            return 2;
        }
    }
    const double rates[] = {44100.0, 48000.0};
    const char* isa_name = isa == KernelIsa::Avx2 ? "AVX2" : "baseline";

    if (harmonics) {
        for (double rate : rates)
            for (const Path& p : PATHS)
                for (int k = first; k <= last; k += step) print_harmonics(p, uint8_t(k), rate, isa);
        return 0;
    }
    if (check) {
        // The cells that came out worst in the full table: the top key of every path whose
        // aliases come from the oscillators' residuals or the ring carrier.
        bool ok = true;
        for (double rate : rates) {
            for (const Path& p : PATHS) {
                if (!p.short_check) continue;
                const Cell c = measure(p, 96, rate, isa);
                const bool pass = !c.measured || c.rel_strongest_db <= LIMIT_DB;
                ok = ok && pass;
                std::printf("%-13s key 96 %5.1f kHz: %7.1f dB (strongest alias at %.0f Hz)%s\n", p.name, rate / 1000,
                            c.rel_strongest_db, c.alias_hz, pass ? "" : "  ABOVE -86 dB");
            }
        }
        return ok ? 0 : 1;
    }

    std::vector<int> keys, shown;
    for (int k = first; k <= last; k += step) keys.push_back(k);
    for (int k : keys)
        if ((k - first) % 6 == 0 || k == keys.back()) shown.push_back(k);
    for (double rate : rates) {
        std::vector<std::vector<Cell>> cells;
        for (const Path& p : PATHS) {
            cells.emplace_back();
            for (int k : keys) cells.back().push_back(measure(p, uint8_t(k), rate, isa));
        }
        for (int pass = 0; pass < 2; ++pass) {
            const bool fundamental = pass == 0;
            auto value = [&](const Cell& c) { return fundamental ? c.rel_fundamental_db : c.rel_strongest_db; };
            std::printf("\nStrongest alias relative to the %s (dB), %.1f kHz, %s kernels, keys %d to %d step %d\n",
                        fundamental ? "fundamental" : "strongest component", rate / 1000, isa_name, first, last, step);
            std::printf("%-13s", "path");
            for (int k : shown) std::printf("  key %2d", k);
            std::printf("    worst (key, alias Hz)\n");
            for (size_t pi = 0; pi < std::size(PATHS); ++pi) {
                std::printf("%-13s", PATHS[pi].name);
                size_t worst = keys.size();
                for (size_t ki = 0; ki < keys.size(); ++ki) {
                    const Cell& c = cells[pi][ki];
                    if (c.measured && (worst == keys.size() || value(c) > value(cells[pi][worst]))) worst = ki;
                    if (std::find(shown.begin(), shown.end(), keys[ki]) != shown.end())
                        std::printf(" %s", cell_text(c, fundamental).c_str());
                }
                if (worst < keys.size())
                    std::printf("   %s (%d, %.0f)\n", cell_text(cells[pi][worst], fundamental).c_str(), keys[worst],
                                cells[pi][worst].alias_hz);
                else
                    std::printf("         -\n");
            }
            std::fflush(stdout);
        }
    }
    std::printf("\nPitched Noise and White Noise are noise by design and have no alias lines to read.\n");
    return 0;
}
