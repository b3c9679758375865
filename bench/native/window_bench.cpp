// The product's editor in a real child window of a private X server at zoom 2: one knob change
// repainted and presented by the window's tick (render of the damage, conversion of the
// painted rectangles, their images sent), with and without waiting for the server to finish;
// and the presenter alone sending one knob-sized rectangle of a zoom-2 frame.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bridge/engine_link.h"
#include "native/embedded_window.h"
#include "native/presenter.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "product/params.h"
#include "tests/support/xvfb.h"

namespace {

using namespace tapestrel;

/// A parent window on the server, the editor's state and its window at zoom 2.
struct Bench {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t parent = 0;
    std::vector<float> initial;
    BridgeEnds ends;
    SharedCell<EditorState> state;
    double now_ms = 1000.0;
    std::unique_ptr<EmbeddedWindow> window;
    uint32_t knob_param = 0;

    Bench() : initial(defaults()), ends(bridge(initial, bramlet::PARAM_COUNT, 4096)),
              state(bramlet::state(std::make_unique<EditorEnd>(std::move(ends.editor)))) {
        if (xcb_connection_has_error(connection)) std::abort();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        parent = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1700, 900, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, parent);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

        knob_param = first_knob_param();
        WindowSettings settings;
        settings.zoom = 2.f;
        settings.clock = [this] { return now_ms; };
        std::string error;
        window = open_embedded(parent, settings, bramlet::editor_of(state), error);
        if (!window) {
            std::fprintf(stderr, "window_bench: %s\n", error.c_str());
            std::abort();
        }
        window->tick();
        window->sync();
    }
    ~Bench() {
        window.reset();
        xcb_disconnect(connection);
    }

    static std::vector<float> defaults() {
        std::vector<float> v;
        for (const auto& p : bramlet::PARAMS) v.push_back(p.default_value);
        return v;
    }
    /// The first parameter that a knob on the shown pages shows.
    uint32_t first_knob_param() {
        auto s = state.try_borrow();
        for (uint32_t i = 0; i < bramlet::PARAM_COUNT; ++i)
            for (ControlId id : (*s)->controls_of(i)) {
                const Control& c = bramlet::LAYOUT.controls[id.value];
                if (c.kind.tag == ControlTag::Knob && c.is_shown((*s)->shown_pages())) return i;
            }
        std::abort();
    }
    /// Turns the knob to `position` (0 to 1) as one gesture.
    void turn(float position) {
        auto s = state.try_borrow_mut();
        (*s)->edit([&](Edit& e) {
            e.begin(knob_param);
            e.set_normalized(knob_param, position);
            e.end(knob_param);
        });
    }
    void take_events() {
        while (ends.audio.take()) {
        }
    }
};

/// `presented`: the window's own work, as between two timer ticks 16 ms apart (the server has
/// long finished the previous frame; untimed here). `presented_and_drawn_by_server`: until the
/// server has copied the pixels into the window, one round trip included.
void knob_change(benchmark::State& st, bool wait_for_server) {
    Bench b;
    bool up = false;
    for (auto _ : st) {
        up = !up;
        b.turn(up ? 0.7f : 0.3f);
        b.now_ms += 16.0;
        b.window->tick();
        if (wait_for_server) {
            b.window->sync();
        } else {
            st.PauseTiming();
            b.window->sync();
            st.ResumeTiming();
        }
        b.take_events();
    }
}
BENCHMARK_CAPTURE(knob_change, presented, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(knob_change, presented_and_drawn_by_server, true)->Unit(benchmark::kMicrosecond);

/// Conversion and sending of one 58 x 58 rectangle (a knob at zoom 2) of a 1684 x 896 frame.
void present_knob_rect(benchmark::State& st) {
    Bench b;
    std::string error;
    auto presenter = Presenter::create(b.connection, b.parent, error);
    if (!presenter || !presenter->resize(1684, 896, 1.0).empty()) std::abort();
    Surface frame = *Surface::create(1684, 896);
    presenter->present(frame, {}, true, false);
    const std::vector<IRect> knob{{438, 408, 58, 58}};
    for (auto _ : st) {
        benchmark::DoNotOptimize(presenter->present(frame, knob, false, false));
        st.PauseTiming();
        std::free(xcb_get_input_focus_reply(b.connection, xcb_get_input_focus(b.connection), nullptr));
        st.ResumeTiming();
    }
    st.counters["shared_memory"] = presenter->uses_shared_memory() ? 1 : 0;
}
BENCHMARK(present_knob_rect)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const bramlet_test::Xvfb server;
    if (!server.ok()) {
        std::fprintf(stderr, "window_bench: Xvfb did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
