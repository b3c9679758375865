// Shared pieces of the conformance suite: the built module loaded as a host loads it, the
// parameter list as the host sees it, and short renders through the strict processor.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/module_test.h"
#include "tools/host/clap_host.h"
#include "tools/host/strict_process.h"

namespace conformance {

using namespace tapestrel::host;

/// One parameter as "clap.params" describes it.
struct ParamInfo {
    clap_id id = 0;
    std::string name;
    uint32_t flags = 0;
    double min = 0, max = 0, def = 0;
    bool stepped() const { return (flags & CLAP_PARAM_IS_STEPPED) != 0; }
};

inline std::vector<ParamInfo> param_infos(const Plugin& p) {
    std::vector<ParamInfo> out;
    const auto* params = p.params();
    const uint32_t n = params->count(p.clap());
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (!params->get_info(p.clap(), i, &info)) continue;
        out.push_back({info.id, info.name, info.flags, info.min_value, info.max_value, info.default_value});
    }
    return out;
}

/// The value a host expects to read back after sending `v`: narrowed to 32 bits, limited to
/// the range, rounded for stepped parameters.
inline double applied(const ParamInfo& p, double v) {
    float f = static_cast<float>(v);
    f = std::fmin(std::fmax(f, static_cast<float>(p.min)), static_cast<float>(p.max));
    if (p.stepped()) f = std::round(f);
    return f;
}

/// A random value inside the range (whole steps for stepped parameters).
inline double random_value(const ParamInfo& p, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (p.stepped()) {
        const auto steps = static_cast<uint64_t>(std::llround(p.max - p.min)) + 1;
        return p.min + static_cast<double>(rng() % steps);
    }
    return p.min + (p.max - p.min) * u(rng);
}

/// Fixture: the module loaded once per test, a host offering every extension, and short
/// renders through the strict processor.
class ModuleTest : public test_support::ModuleTest {
protected:
    /// Renders `total` frames in blocks of `block` with `first` applied in the first block;
    /// returns the processor (its problems and what it rendered).
    static void render(Plugin& p, StrictProcessor& sp, uint32_t total, uint32_t block, const EventList& first = {},
                       const clap_event_transport_t* transport = nullptr) {
        const EventList none;
        for (uint32_t done = 0; done < total; done += block) {
            const uint32_t n = std::min(block, total - done);
            sp.run(p.clap(), n, done == 0 ? first : none, transport);
        }
    }

    static void flush(Plugin& p, const EventList& in) {
        OutputEvents out;
        p.flush(in, out);
    }
};

/// Energy of channel 0 of a render.
inline double energy_of(const std::vector<std::vector<float>>& r) {
    double e = 0;
    for (float v : r.at(0)) e += double(v) * v;
    return e;
}
inline double energy(const StrictProcessor& sp) { return energy_of(sp.rendered()); }

/// Problems as one message for a failing expectation.
inline std::string problems_text(const StrictProcessor& sp) {
    std::string s;
    for (const auto& p : sp.problems()) s += p + "\n";
    return s;
}

/// Empty when both renders hold the same samples bit for bit, else where they first differ.
inline std::string difference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return "channel counts differ";
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return "lengths differ on channel " + std::to_string(c);
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return "channel " + std::to_string(c) + " differs from sample " + std::to_string(i) + " (" +
                       std::to_string(a[c][i]) + " vs " + std::to_string(b[c][i]) + ")";
    }
    return "";
}

#define EXPECT_CONFORMS(sp) EXPECT_TRUE((sp).problems().empty()) << ::conformance::problems_text(sp)

}  // namespace conformance
