// The editor in the host: "clap.gui", "clap.timer-support" and "clap.posix-fd-support".
//
// The window is opened in `set_parent` as a child of the host's X11 window and lives in the
// main-thread piece's `GuiHosting`. The host drives it on its main thread: a 16-ms timer when
// the host grants one, the X connection's descriptor when the host watches descriptors, and
// otherwise a small wake thread that asks the host for a main-thread callback every 16 ms (the
// thread itself never touches the window).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native/embedded_window.h"
#include "plugin/clap_abi.h"

namespace tapestrel {

/// The display scales a host may set ("clap.gui" set_scale refuses others and keeps its scale):
/// at the largest zoom step and scale 4 an editor is eight times its layout size.
inline constexpr double MIN_HOST_SCALE = 0.5;
inline constexpr double MAX_HOST_SCALE = 4.0;

/// The layout size for a zoom step and host scale, each side rounded half away from zero and
/// limited to 0 ... 2^32 - 1.
struct GuiSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const GuiSize&, const GuiSize&) = default;
};
GuiSize gui_size(float layout_w, float layout_h, float zoom, double host_scale) noexcept;

/// The zoom step a host's window size asks for, and that step's size.
struct Snapped {
    float zoom;
    GuiSize size;
};
Snapped snap(uint32_t width, uint32_t height, float layout_w, float layout_h, double host_scale) noexcept;

/// "v{version} {7-character revision} {HH:MM}": the version badge of this build.
std::string badge(const char* version);

/// Asks the host for a main-thread callback every `period_ms` until it goes.
class WakeThread {
public:
    WakeThread(const clap_host_t* host, int period_ms);
    ~WakeThread();
    WakeThread(const WakeThread&) = delete;
    WakeThread& operator=(const WakeThread&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

/// What the main thread holds for an open editor.
struct GuiHosting {
    bool created = false;
    std::unique_ptr<EmbeddedWindow> window;
    std::optional<clap_id> timer;  // the host's 16-ms timer
    int fd = -1;                   // the descriptor registered with the host, or -1
    std::unique_ptr<WakeThread> wake;
};

const void* gui_extension() noexcept;
const void* timer_extension() noexcept;
const void* fd_extension() noexcept;
/// The host's main-thread callback: drives an editor that has neither timer nor descriptor.
void gui_on_main_thread(const clap_plugin_t* plugin);
/// Closes an editor the host left open.
void gui_close(const clap_plugin_t* plugin);

}  // namespace tapestrel
