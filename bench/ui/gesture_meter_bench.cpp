// Editor-tick work besides the faceplate: the gesture recogniser following one fader drag over
// the product's layout, and the repaint of a level meter and the scope at zoom 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>
#include <vector>

#include "product/faceplate/faceplate.h"
#include "ui/gestures.h"
#include "ui/meter.h"
#include "ui/scope.h"

namespace {

using namespace tapestrel;

const Control& control_named(std::string_view name) {
    for (const Control& c : bramlet::LAYOUT.controls)
        if (c.name == name) return c;
    std::abort();
}

/// Hover onto the fader, press, 100 moves up and down its length, release.
std::vector<RawInput> drag_sequence(const Rect& r) {
    const float cx = r.x + r.w / 2.f, top = r.y + 2.f, travel = r.h - 4.f;
    std::vector<RawInput> seq;
    double t = 0.0;
    seq.push_back({raw::PointerMove{{}, {cx, top}}, t});
    seq.push_back({raw::PointerDown{{}, {cx, top}, PointerButton::primary()}, t += 16});
    for (int i = 0; i < 100; ++i) {
        const float phase = static_cast<float>(i) / 50.f;  // down and back up
        const float y = top + travel * (phase <= 1.f ? phase : 2.f - phase);
        seq.push_back({raw::PointerMove{{}, {cx, y}}, t += 8});
    }
    seq.push_back({raw::PointerUp{{}, {cx, top}, PointerButton::primary()}, t += 8});
    return seq;
}

void fader_drag(benchmark::State& st) {
    const std::vector<RawInput> seq = drag_sequence(control_named("attack").rect);
    const uint16_t pages[] = {0};
    std::vector<AddressedEvent> out;
    out.reserve(256);
    for (auto _ : st) {
        GestureRecognizer rec;
        rec.set_shown_pages(bramlet::LAYOUT, pages);
        out.clear();
        for (const RawInput& in : seq) rec.handle(bramlet::LAYOUT, in, out);
        rec.tick(seq.back().time_ms + 1000.0, out);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(seq.size()));
    st.counters["events"] = static_cast<double>(out.size());
}
BENCHMARK(fader_drag)->Unit(benchmark::kMicrosecond);

/// One repaint of the output meter (stereo, bars at -9 dB, holds at -3 dB) and the scope (a
/// 1024-sample window of a sine) at zoom 2, each into a surface of its own size.
void meter_and_scope(benchmark::State& st) {
    constexpr float ZOOM = 2.f;
    const Rect meter_rect = control_named("level").rect, scope_rect = control_named("output").rect;
    Meter meter(MeterStyle{}, std::make_shared<MeterReading>(MeterReading{2, {-9.f, -10.f}, {-3.f, -4.f}}));
    auto window = std::make_shared<std::vector<float>>(1024);
    for (size_t i = 0; i < window->size(); ++i)
        (*window)[i] = 0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 97.0));
    Scope scope(ScopeStyle{}, window);
    auto meter_surface = Surface::create(static_cast<int32_t>(std::ceil(meter_rect.w * ZOOM)),
                                         static_cast<int32_t>(std::ceil(meter_rect.h * ZOOM)));
    auto scope_surface = Surface::create(static_cast<int32_t>(std::ceil(scope_rect.w * ZOOM)),
                                         static_cast<int32_t>(std::ceil(scope_rect.h * ZOOM)));
    const Transform to_meter = Transform::scale(ZOOM, ZOOM).pre_translate(-meter_rect.x, -meter_rect.y);
    const Transform to_scope = Transform::scale(ZOOM, ZOOM).pre_translate(-scope_rect.x, -scope_rect.y);
    const ColorF black{0.f, 0.f, 0.f, 1.f};
    for (auto _ : st) {
        clear(*meter_surface, black);
        meter.draw(*meter_surface, meter_rect, to_meter, {});
        clear(*scope_surface, black);
        scope.draw(*scope_surface, scope_rect, to_scope, {});
        benchmark::DoNotOptimize(meter_surface->data());
        benchmark::DoNotOptimize(scope_surface->data());
    }
}
BENCHMARK(meter_and_scope)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
