#include "engine/dsp/ring_edge_table.h"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/saturation.h"

namespace ostrel_dsp {

namespace {

void fill(RingEdgeTable& t) {
    // Sine coefficients of q from a fine rectangle rule (exact for a periodic function up to
    // harmonics near the grid size; q's are below -110 dB there).
    constexpr uint32_t FINE = 1u << 16;
    constexpr uint32_t TOP = 1u << (RingEdgeTable::LEVELS - 1);
    std::vector<double> sine(FINE), q(FINE);
    for (uint32_t n = 0; n < FINE; ++n) {
        const double p = double(n) / FINE;
        sine[n] = std::sin(2.0 * std::numbers::pi * p);
        const double s = 2.0 * p - 1.0;
        q[n] = tanh_pade(8.0 * s) - s;
    }
    // b_k of sin(2 pi k (p - 0.5)) = (-1)^k sin(2 pi k p).
    std::array<double, TOP + 1> b{};
    for (uint32_t k = 1; k <= TOP; ++k) {
        double acc = 0;
        for (uint32_t n = 0; n < FINE; ++n) acc += q[n] * sine[(uint64_t(k) * n) & (FINE - 1)];
        b[k] = (k % 2 ? -2.0 : 2.0) * acc / FINE;
    }
    constexpr uint32_t STRIDE = FINE / RingEdgeTable::SIZE;
    for (uint32_t level = 0; level < RingEdgeTable::LEVELS; ++level) {
        const uint32_t harmonics = 1u << level;
        for (uint32_t i = 0; i <= RingEdgeTable::SIZE; ++i) {
            double acc = 0;
            for (uint32_t k = 1; k <= harmonics; ++k)
                acc += b[k] * (k % 2 ? -1.0 : 1.0) * sine[(uint64_t(k) * i * STRIDE) & (FINE - 1)];
            t.row[level][i] = float(acc);
        }
    }
}

}  // namespace

const RingEdgeTable& ring_edge_table() noexcept {
    // Filled in place: the table is too large for a stack frame.
    static RingEdgeTable table;
    static const bool filled = (fill(table), true);
    (void)filled;
    return table;
}

}  // namespace ostrel_dsp
