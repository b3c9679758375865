// bramlet-window: opens the plug-in's editor the way a DAW does and photographs it.
//
//   bramlet-window [--plugin MODULE.clap] [--zoom Z] [--chord] [--seconds S] --out FILE.png
//
// Loads the module with the in-process host, makes a top-level window on a private X server
// (Xvfb, started and stopped here; the current DISPLAY is left alone), opens the editor in it
// through "clap.gui" at zoom Z, runs the host's main loop (timers and descriptor callbacks) for
// S seconds while an audio thread renders blocks at real-time pace (with --chord a chord is
// held, so the meters and the scope move), and writes what the X server shows in the editor's
// window to FILE.png.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/xvfb.h"
#include "tools/host/clap_host.h"
#include "ui/raster.h"

namespace {

// Exits with status 2 and never returns, so code after a failed check can use the checked value
// without a fallback.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "bramlet-window: %s\n", msg.c_str());
    std::exit(2);
}

// The whole argument must parse: "1.5x" stops at the x and an empty string moves nothing, so both
// are refused. strtod also accepts "inf" and "nan", which the finite test turns away.
double number(const char* text, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v)) fail(std::string(what) + " must be a number");
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tapestrel::host;
    std::string module_path = default_module_path(), out;
    double zoom = 1.0, seconds = 1.0;
    bool chord = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Moves i on to the value, so the loop's own increment then steps past it to the next
        // option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--plugin") module_path = value();
        else if (a == "--zoom") zoom = number(value(), "--zoom");
        else if (a == "--seconds") seconds = number(value(), "--seconds");
        else if (a == "--chord") chord = true;
        else if (a == "--out") out = value();
        else if (a == "--help" || a == "-h") {
            std::puts("bramlet-window [--plugin MODULE.clap] [--zoom Z] [--chord] [--seconds S] --out FILE.png");
            return 0;
        } else fail("unknown argument " + std::string(a));
    }
    if (out.empty()) fail("--out FILE.png is needed");
    if (!(seconds > 0.0 && seconds <= 600.0)) fail("--seconds must be above 0 and at most 600");

    bramlet_test::Xvfb server;
    if (!server.ok()) fail("could not start Xvfb (Debian package xvfb)");
    // With a null name XCB takes the display from the DISPLAY variable of this process, so the
    // server object has to exist before this call.
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) fail("could not connect to the private X server");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t parent = xcb_generate_id(conn);
    // Requests are only queued until the flush below; the window has to exist on the server before
    // the editor is given its id as parent.
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 1800, 1000, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn, parent);
    xcb_flush(conn);

    int status = 0;
    {
        // Destruction runs in reverse at the end of this scope: the plug-in goes first, then the
        // host it talks to, then the module that holds its code. The X connection is closed after
        // all three.
        Module module(module_path);
        Host host;
        Plugin plugin(module, host);
        if (!plugin.init()) fail("the plug-in refused init");
        const auto* gui = plugin.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        if (gui == nullptr) fail("the plug-in has no editor");
        // The last argument says the window is not floating, so the editor is embedded through
        // set_parent below.
        gui->create(plugin.clap(), "x11", false);
        // The GUI scale stays at 1, so zoom acts through the window size alone. An editor that
        // reports 900 by 500 is asked for 1350 by 750 at zoom 1.5; adjust_size may then change
        // both numbers to a size the editor accepts, and set_size gets that result.
        gui->set_scale(plugin.clap(), 1.0);
        uint32_t w = 0, h = 0;
        gui->get_size(plugin.clap(), &w, &h);
        w = static_cast<uint32_t>(std::lround(w * zoom));
        h = static_cast<uint32_t>(std::lround(h * zoom));
        gui->adjust_size(plugin.clap(), &w, &h);
        gui->set_size(plugin.clap(), w, h);
        clap_window_t window{};
        window.api = "x11";
        window.x11 = parent;
        if (!gui->set_parent(plugin.clap(), &window)) fail("the editor did not open");
        gui->show(plugin.clap());
        // The rate and block length here must agree with FRAMES and the period in the audio thread
        // below.
        if (!plugin.start(48000.0, 256, 256)) fail("the plug-in did not start");

        std::atomic<bool> stop{false};
        std::thread audio([&] {
            constexpr uint32_t FRAMES = 256;
            // 256 frames at 48000 Hz last 5333333 ns after integer division. The LL suffix
            // matters, because the product of 256000000000 does not fit in 32 bits.
            const auto period = std::chrono::nanoseconds(1'000'000'000LL * FRAMES / 48000);
            auto next = std::chrono::steady_clock::now();
            // The chord goes out with the first block only. Later blocks carry the empty list and
            // no note-off is sent, so the notes stay held until the end.
            EventList first, none;
            if (chord)
                for (int key : {57, 60, 64, 67}) first.note_on(0, static_cast<int16_t>(key), 0.8);
            OutputEvents events;
            for (bool started = false; !stop.load(); started = true) {
                events.clear();
                plugin.process(FRAMES, started ? none : first, events);
                // The deadline advances from the previous deadline, not from the current time. A
                // late block therefore causes no lasting drift: sleep_until returns at once until
                // the thread has caught up.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        // Runs on this thread while the audio thread keeps processing; 1.5 seconds are passed as
        // 1500 ms.
        host.run_main(plugin.clap(), seconds * 1000.0);

        // The editor's window is the DAW window's only child.
        auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
        if (tree == nullptr || xcb_query_tree_children_length(tree) != 1) fail("no editor window was found");
        const xcb_window_t editor = xcb_query_tree_children(tree)[0];
        std::free(tree);
        auto* geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, editor), nullptr);
        if (geometry == nullptr) fail("the editor window has gone");
        const int32_t width = geometry->width, height = geometry->height;
        std::free(geometry);
        auto shot = tapestrel::Surface::create(width, height);
        if (!shot) fail("out of memory");
        // Each request fetches a single row, so the source needs no stride and only the surface's
        // own stride enters the address.
        for (int32_t y = 0; y < height; ++y) {
            auto* row = xcb_get_image_reply(
                conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, editor, 0, static_cast<int16_t>(y),
                                    static_cast<uint16_t>(width), 1, ~0u),
                nullptr);
            if (row == nullptr) fail("could not read the window");
            const auto* words = reinterpret_cast<const uint32_t*>(xcb_get_image_data(row));
            uint8_t* dst = shot->data() + static_cast<size_t>(y) * static_cast<size_t>(shot->stride());
            for (int32_t x = 0; x < width; ++x) {
                // A 24-bit window leaves the top byte without a defined value. Setting it turns
                // 0x00204060 into 0xFF204060, so the PNG shows no holes.
                const uint32_t word = words[x] | 0xFF000000u;  // opaque
                std::memcpy(dst + 4 * x, &word, 4);
            }
            std::free(row);
        }
        shot->mark_dirty();
        std::string error;
        if (!tapestrel::write_png(*shot, out, &error)) fail("could not write " + out + ": " + error);
        std::printf("editor window %dx%d at zoom %g (%s): %s\n", width, height, zoom, chord ? "chord held" : "silent",
                    out.c_str());

        // The audio thread uses the plug-in and local variables by reference, so it must be
        // finished before the editor and the plug-in are destroyed. Destroying a thread that is
        // still joinable would also end the program.
        stop = true;
        audio.join();
        gui->destroy(plugin.clap());
    }
    xcb_disconnect(conn);
    return status;
}
