// The ring carrier's band-limited soft edge: the same wave as tanh(8 s) - s where the carrier
// is low, and no harmonic above 0.75 fs2 where it is high.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <vector>

#include "engine/dsp/ring_edge_table.h"
#include "engine/dsp/saturation.h"

namespace ostrel_dsp {
namespace {

constexpr double CYCLE = 4294967296.0;

/// One cycle of the edge at a carrier increment of `inc` cycles per sample, read at `points`
/// evenly spaced phases (lane 0 of four lanes that read the same).
std::vector<double> cycle_at(double inc, uint32_t points) {
    const RingEdgeTable& table = ring_edge_table();
    std::vector<double> out(points);
    for (uint32_t n = 0; n < points; ++n) {
        const auto phase = uint32_t(double(n) / points * CYCLE);
        out[n] = ring_edge(table, simd::splat_u(phase), simd::splat(float(inc * CYCLE)))[0];
    }
    return out;
}

double sine_coefficient(const std::vector<double>& x, int k) {
    double acc = 0;
    for (size_t n = 0; n < x.size(); ++n)
        acc += x[n] * std::sin(2.0 * std::numbers::pi * k * (double(n) / double(x.size()) - 0.5));
    return 2.0 * acc / double(x.size());
}

TEST(RingEdge, LowCarrierIsTheSoftEdgeItself) {
    // 100 Hz at 96 kHz: the top row. Away from the rational tanh's knees (where it steps by
    // 7e-4 and the band-limited wave rings) the two agree to the table's interpolation.
    const uint32_t points = 8192;
    const std::vector<double> edge = cycle_at(100.0 / 96000.0, points);
    double worst = 0;
    for (uint32_t n = 0; n < points; ++n) {
        const double s = 2.0 * n / points - 1.0;
        if (std::fabs(std::fabs(8.0 * s) - SATURATION_KNEE) < 0.3) continue;
        worst = std::max(worst, std::fabs(edge[n] - (tanh_pade(8.0 * s) - s)));
    }
    EXPECT_LT(worst, 2e-4);
}

struct RowCase {
    double inc;       // cycles per sample
    int harmonics;    // the row's top harmonic: K inc <= 0.75 < 2 K inc, at most 64
    friend std::ostream& operator<<(std::ostream& os, const RowCase& c) {
        return os << "inc " << c.inc << " -> " << c.harmonics << " harmonics";
    }
};

class RingEdgeRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(RingEdgeRow, KeepsEveryHarmonicUpToTheRowAndNoneAbove) {
    const RowCase c = GetParam();
    const std::vector<double> low = cycle_at(1e-4, 4096);
    const std::vector<double> edge = cycle_at(c.inc, 4096);
    for (int k = 1; k <= 80; ++k) {
        SCOPED_TRACE(k);
        const double want = k <= c.harmonics ? sine_coefficient(low, k) : 0.0;
        EXPECT_NEAR(sine_coefficient(edge, k), want, 2e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RingEdgeRow,
                         ::testing::Values(RowCase{0.45, 1}, RowCase{0.376, 1}, RowCase{0.374, 2},
                                           RowCase{0.0872, 8},  // Ring Hi at key 96, 48 kHz
                                           RowCase{0.0949, 4},  // the same at 44.1 kHz
                                           RowCase{0.0117, 64}, RowCase{0.005, 64}));

}  // namespace
}  // namespace ostrel_dsp
