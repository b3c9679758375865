// What an open editor costs the host's main thread, through the built module in a private X
// server: the editor at zoom 2 in a DAW's window, the host's main loop (timers, descriptor
// callbacks) running for 10 s, while an audio thread renders blocks at real-time pace, once in
// silence and once with a chord held (meters and scope moving). Reported as the CPU time of
// the plug-in's main-thread callbacks (timer, descriptor, main-thread callback) over the wall
// time, in percent of one core (`editor_cpu_pct`); the whole main thread with the test host's
// loop and the X server's own share are reported beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/xvfb.h"
#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// CPU seconds (user + system) of the X server process, from /proc.
double server_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t server_pid() {
    // The newest Xvfb of this user: the one the fixture started.
    FILE* p = popen("pgrep -n Xvfb", "r");
    if (p == nullptr) return -1;
    int pid = -1;
    if (fscanf(p, "%d", &pid) != 1) pid = -1;
    pclose(p);
    return pid;
}

void open_editor_cost(benchmark::State& state, bool chord) {
    bramlet_test::Xvfb server;
    if (!server.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t parent = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1800, 1000, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn, parent);
    xcb_flush(conn);

    Module module(default_module_path());
    Host host;
    Plugin plugin(module, host);
    plugin.init();
    const auto* gui = plugin.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    gui->create(plugin.clap(), "x11", false);
    gui->set_scale(plugin.clap(), 1.0);
    gui->set_size(plugin.clap(), 1684, 896);
    clap_window_t window{};
    window.api = "x11";
    window.x11 = parent;
    if (!gui->set_parent(plugin.clap(), &window)) {
        state.SkipWithError("the editor did not open");
        return;
    }
    gui->show(plugin.clap());
    plugin.start(48000.0, 256, 256);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        constexpr uint32_t FRAMES = 256;
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * FRAMES / 48000);
        auto next = std::chrono::steady_clock::now();
        OutputEvents out;
        EventList first;
        if (chord)
            for (int key : {57, 60, 64, 67, 71}) first.note_on(0, static_cast<int16_t>(key), 0.8);
        EventList none;
        bool started = false;
        while (!stop.load()) {
            out.clear();
            plugin.process(FRAMES, started ? none : first, out);
            started = true;
            next += period;
            std::this_thread::sleep_until(next);
        }
    });

    host.run_main(plugin.clap(), 1000);  // settle: the first full paint, the meters rising
    const pid_t xpid = server_pid();
    for (auto _ : state) {
        const double cpu0 = thread_cpu_s(), x0 = server_cpu_s(xpid), editor0 = host.main_callback_cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        host.run_main(plugin.clap(), 10000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The plug-in's callbacks on the main thread: the editor's cost. The whole thread
        // includes the test host's own loop.
        state.counters["editor_cpu_pct"] = 100.0 * (host.main_callback_cpu_s() - editor0) / wall;
        state.counters["main_thread_cpu_pct"] = 100.0 * (thread_cpu_s() - cpu0) / wall;
        state.counters["x_server_cpu_pct"] = 100.0 * (server_cpu_s(xpid) - x0) / wall;
    }
    stop = true;
    audio.join();
    gui->destroy(plugin.clap());
    xcb_disconnect(conn);
}

void BM_OpenEditorSilent(benchmark::State& state) { open_editor_cost(state, false); }
void BM_OpenEditorChord(benchmark::State& state) { open_editor_cost(state, true); }

BENCHMARK(BM_OpenEditorSilent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OpenEditorChord)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
