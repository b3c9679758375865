// "clap.gui", "clap.timer-support" and "clap.posix-fd-support": the editor window in the host.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plugin/audio_report.h"
#include "plugin/build_stamp.h"
#include "plugin/call_checks.h"
#include "plugin/gui.h"
#include "plugin/host_log.h"
#include "plugin/instance.h"
#include "ui/zoom.h"

namespace tapestrel {

namespace {

// Period in milliseconds both of the timer asked from the host and of the wake thread that
// replaces it.
constexpr uint32_t TICK_MS = 16;

// Turns a computed side length into a pixel count: 2.5 gives 3, negative input gives 0, and 5e9
// gives 4294967295. The limit is tested before the cast because converting an out-of-range double
// to an integer is undefined.
uint32_t clamp_round(double v) noexcept {
    if (!(v > 0.0)) return 0;  // also NaN
    const double r = std::round(v);
    return r >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(r);
}

// The unzoomed, unscaled size of the editor. While the editor state can't be borrowed this is 0 by
// 0, so sizes derived from it are 0 as well.
std::pair<float, float> layout_size(MainThread& main) {
    if (auto state = main.editor.try_borrow()) return (*state)->faceplate_size();
    return {0.f, 0.f};
}

void report(const Instance& inst, const std::string& what) { log_message(inst, CLAP_LOG_ERROR, what); }

/// Edits the editor sent reach the host: a flush request while it is not processing; while it
/// is, the next block takes them (and a sleeping instance asks to be processed).
void edits_for_host(MainThread& main) {
    // The flag is copied out so that the borrow ends with the next statement; the host calls below
    // run without holding the editor state.
    bool dirty = false;
    if (auto state = main.editor.try_borrow_mut()) dirty = (*state)->take_host_dirty();
    if (!dirty) return;
    if (main.shared->processing.load(std::memory_order_relaxed)) {
        wake_if_asleep(main.shared->audio);
        return;
    }
    const auto* params = main.host_ext<clap_host_params_t>(CLAP_EXT_PARAMS);
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(main.host);
}

/// Pumps the editor, ticks the window and asks the host to flush what the editor sent, as every
/// timer tick, descriptor wake and main-thread callback does.
void drive(Instance& inst) {
    MainThread& main = *inst.main;
    // When the editor is busy the window still ticks, but the flush request and the host sync wait
    // for a later call.
    const bool free = main.pump_if_free();
    // A timer tick can arrive with no window open, so the window is tested here and not assumed.
    if (main.gui.window) main.gui.window->tick();
    if (free) {
        edits_for_host(main);
        main.sync_with_host();
    }
}

// Undoes start_driving. Everything it releases is marked as gone, so a second call finds nothing
// left to unregister. Resetting the wake thread joins it, so no callback request comes from it
// afterwards.
void stop_driving(MainThread& main) {
    GuiHosting& gui = main.gui;
    gui.wake.reset();
    if (gui.timer) {
        // The id is copied and the field cleared before the host is called, so a nested call from
        // the host doesn't unregister the same timer twice. The descriptor below is handled the
        // same way.
        const clap_id id = *gui.timer;
        gui.timer.reset();
        const auto* timers = main.host_ext<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        if (timers != nullptr && timers->unregister_timer != nullptr) timers->unregister_timer(main.host, id);
    }
    if (gui.fd >= 0) {
        const int fd = gui.fd;
        gui.fd = -1;
        const auto* fds = main.host_ext<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        if (fds != nullptr && fds->unregister_fd != nullptr) fds->unregister_fd(main.host, fd);
    }
}

/// Registers the timer and the descriptor the host offers; a wake thread stands in for a missing
/// timer.
void start_driving(MainThread& main) {
    // Needs an open window, since the descriptor is read from it without a test.
    GuiHosting& gui = main.gui;
    // A timer granted for an earlier window is kept when set_parent is called again.
    if (!gui.timer) {
        const auto* timers = main.host_ext<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        clap_id id = CLAP_INVALID_ID;
        if (timers != nullptr && timers->register_timer != nullptr && timers->register_timer(main.host, TICK_MS, &id))
            gui.timer = id;
    }
    const int fd = gui.window->fd();
    // The field holds what the host currently watches, so an unchanged descriptor isn't registered
    // twice and a changed one is unregistered first.
    if (gui.fd != fd) {
        if (gui.fd >= 0) {
            const auto* fds = main.host_ext<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
            if (fds != nullptr && fds->unregister_fd != nullptr) fds->unregister_fd(main.host, gui.fd);
            gui.fd = -1;
        }
        const auto* fds = main.host_ext<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        // The field is set only if the host accepts; otherwise it stays -1 and stop_driving has
        // nothing to unregister.
        if (fd >= 0 && fds != nullptr && fds->register_fd != nullptr &&
            fds->register_fd(main.host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            gui.fd = fd;
    }
    // The choice depends on the timer alone: with a descriptor registered but no timer, the wake
    // thread still runs, because on_fd doesn't call drive.
    if (gui.timer) {
        gui.wake.reset();
    } else if (!gui.wake && main.host != nullptr && main.host->request_callback != nullptr) {
        gui.wake = std::make_unique<WakeThread>(main.host, static_cast<int>(TICK_MS));
    }
}

/// Whether a "clap.gui", timer or descriptor call came on the main thread (reported otherwise).
bool main_call(const clap_plugin_t* plugin, std::string_view call) { return on_main_thread(instance_of(plugin), call); }

// Null when the instance has no main-thread piece; callers must test it before use.
MainThread* main_of(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    return inst.main ? inst.main.get() : nullptr;
}

// ---- clap.gui ----

bool is_x11(const char* api) { return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

bool gui_is_api_supported(const clap_plugin_t* plugin, const char* api, bool floating) {
    if (!main_call(plugin, "clap_plugin_gui.is_api_supported")) return false;
    return is_x11(api) && !floating;
}

bool gui_get_preferred_api(const clap_plugin_t* plugin, const char** api, bool* floating) {
    if (!main_call(plugin, "clap_plugin_gui.get_preferred_api")) return false;
    // Either output may be null and is then skipped.
    if (api != nullptr) *api = CLAP_WINDOW_API_X11;
    if (floating != nullptr) *floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* plugin, const char* api, bool floating) {
    if (!main_call(plugin, "clap_plugin_gui.create")) return false;
    MainThread* main = main_of(plugin);
    if (main == nullptr || !is_x11(api) || floating) return false;
    // Only notes the request. No window exists until set_parent supplies the host's parent handle.
    main->gui.created = true;
    return true;
}

void gui_destroy(const clap_plugin_t* plugin) {
    if (!main_call(plugin, "clap_plugin_gui.destroy")) return;
    MainThread* main = main_of(plugin);
    if (main == nullptr) return;
    // The descriptor comes from the window, so it is unregistered while the window still exists.
    stop_driving(*main);
    main->gui.window.reset();
    main->gui.created = false;
    // The last edits made before closing reach the host.
    if (main->editor.use() == SharedCell<EditorState>::Use::Free) {
        // The window is gone by now, but the editor state outlives it and can still hold edits not
        // yet passed on.
        edits_for_host(*main);
        main->sync_with_host();
    }
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) {
    if (!main_call(plugin, "clap_plugin_gui.set_scale")) return false;
    Instance& inst = instance_of(plugin);
    if (!inst.main) return false;
    MainThread& main = *inst.main;
    // NaN is refused too; a refused scale leaves the current one.
    if (!(scale >= MIN_HOST_SCALE && scale <= MAX_HOST_SCALE) ||
        (main.gui.window && !main.gui.window->set_system_scale(scale))) {
        char text[128];
        std::snprintf(text, sizeof text, "display scale %g refused: the editor takes %g to %g", scale, MIN_HOST_SCALE,
                      MAX_HOST_SCALE);
        log_message(inst, CLAP_LOG_WARNING, text);
        return false;
    }
    // Stored only once the range test has passed and an open window, if there is one, has accepted
    // the scale. Without a window the value waits here until set_parent hands it to the new one.
    main.host_scale = scale;
    return true;
}

bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (!main_call(plugin, "clap_plugin_gui.get_size")) return false;
    MainThread* main = main_of(plugin);
    if (main == nullptr || width == nullptr || height == nullptr) return false;
    const auto [w, h] = layout_size(*main);
    // Computed from layout, zoom and scale, not asked of the window, so the host can query the
    // size before set_parent. A layout of 800 by 600 at zoom 1.5 and scale 2 gives 2400 by 1800.
    const GuiSize size = gui_size(w, h, main->zoom, main->host_scale);
    *width = size.width;
    *height = size.height;
    return true;
}

bool gui_can_resize(const clap_plugin_t* plugin) { return main_call(plugin, "clap_plugin_gui.can_resize"); }

bool gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    if (!main_call(plugin, "clap_plugin_gui.get_resize_hints")) return false;
    MainThread* main = main_of(plugin);
    if (main == nullptr || hints == nullptr) return false;
    const auto [w, h] = layout_size(*main);
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    // The plain layout size serves as the ratio; zoom and host scale multiply both sides equally
    // and would not change it.
    hints->aspect_ratio_width = clamp_round(w);
    hints->aspect_ratio_height = clamp_round(h);
    return true;
}

bool gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (!main_call(plugin, "clap_plugin_gui.adjust_size")) return false;
    MainThread* main = main_of(plugin);
    if (main == nullptr || width == nullptr || height == nullptr) return false;
    const auto [w, h] = layout_size(*main);
    // Uses the same snapping as gui_set_size, so for an unchanged layout and scale the size
    // proposed here belongs to the zoom step that set_size would choose.
    const Snapped s = snap(*width, *height, w, h, main->host_scale);
    *width = s.size.width;
    *height = s.size.height;
    return true;
}

bool gui_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    if (!main_call(plugin, "clap_plugin_gui.set_size")) return false;
    MainThread* main = main_of(plugin);
    if (main == nullptr) return false;
    const auto [w, h] = layout_size(*main);
    // Only the zoom step is kept from the requested size; the exact pixels are dropped.
    const float zoom = snap(width, height, w, h, main->host_scale).zoom;
    // If the window refuses the step, the stored zoom stays at its old value and the two still
    // agree.
    if (main->gui.window && !main->gui.window->set_zoom(zoom)) return false;
    main->zoom = zoom;
    return true;
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    if (!main_call(plugin, "clap_plugin_gui.set_parent")) return false;
    Instance& inst = instance_of(plugin);
    if (!inst.main) return false;
    MainThread& main = *inst.main;
    if (window == nullptr || !is_x11(window->api) || window->x11 == 0) {
        report(inst, "host window has no usable handle");
        return false;
    }
    // The view is made before the window, since open_embedded takes ownership of it.
    std::unique_ptr<WindowView> view = editor_view(inst);
    if (!view) {
        report(inst, "could not open the editor window: the product has no editor");
        return false;
    }
    WindowSettings settings;
    settings.title = inst.product.identity().name;
    // Zoom and scale set while no window was open take effect here.
    settings.zoom = main.zoom;
    settings.system_scale = main.host_scale;
    settings.zoom_keys = false;
    settings.keys_only_for_text = true;
    std::string error;
    std::unique_ptr<EmbeddedWindow> opened;
    // This function is called through the host's C function table, so an exception from opening is
    // turned into an error text and doesn't leave the function.
    try {
        opened = open_embedded(static_cast<uint64_t>(window->x11), std::move(settings), std::move(view), error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Up to this point an already open editor is untouched, so a failed second set_parent leaves
    // it running.
    if (!opened) {
        report(inst, "could not open the editor: " + error);
        return false;
    }
    opened->set_badge(badge(inst.product.identity().version));
    if (main.gui.window) {
        // The descriptor belongs to the old connection.
        const auto* fds = main.host_ext<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        if (main.gui.fd >= 0 && fds != nullptr && fds->unregister_fd != nullptr) fds->unregister_fd(main.host, main.gui.fd);
        main.gui.fd = -1;
    }
    // Destroys any previous window, which is why its descriptor is unregistered above.
    // start_driving must follow, as it reads the descriptor of the new window.
    main.gui.window = std::move(opened);
    start_driving(main);
    return true;
}

bool gui_set_transient(const clap_plugin_t* plugin, const clap_window_t* window) {
    return main_call(plugin, "clap_plugin_gui.set_transient") && window != nullptr;
}
void gui_suggest_title(const clap_plugin_t* plugin, const char*) { main_call(plugin, "clap_plugin_gui.suggest_title"); }

bool gui_show(const clap_plugin_t* plugin) {
    if (!main_call(plugin, "clap_plugin_gui.show")) return false;
    MainThread* main = main_of(plugin);
    if (main != nullptr && main->gui.window) main->gui.window->show();
    // Succeeds without a window too; there is simply nothing to show.
    return true;
}

bool gui_hide(const clap_plugin_t* plugin) {
    if (!main_call(plugin, "clap_plugin_gui.hide")) return false;
    MainThread* main = main_of(plugin);
    if (main != nullptr && main->gui.window) main->gui.window->hide();
    return true;
}

// The entries are positional and must keep the order of the fields in clap_plugin_gui_t.
const clap_plugin_gui_t GUI = {gui_is_api_supported, gui_get_preferred_api, gui_create,  gui_destroy,
                               gui_set_scale,        gui_get_size,          gui_can_resize, gui_get_resize_hints,
                               gui_adjust_size,      gui_set_size,          gui_set_parent, gui_set_transient,
                               gui_suggest_title,    gui_show,              gui_hide};

// ---- clap.timer-support and clap.posix-fd-support ----

void on_timer(const clap_plugin_t* plugin, clap_id) {
    if (!main_call(plugin, "clap_plugin_timer_support.on_timer")) return;
    Instance& inst = instance_of(plugin);
    if (inst.main) drive(inst);
}

const clap_plugin_timer_support_t TIMER = {on_timer};

void on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
    if (!main_call(plugin, "clap_plugin_posix_fd_support.on_fd")) return;
    Instance& inst = instance_of(plugin);
    // A wake for a descriptor other than the current window's, such as one from a replaced window,
    // is ignored.
    if (!inst.main || !inst.main->gui.window || inst.main->gui.window->fd() != fd) return;
    inst.main->gui.window->drain();
}

const clap_plugin_posix_fd_support_t FD = {on_fd};

}  // namespace

GuiSize gui_size(float layout_w, float layout_h, float zoom, double host_scale) noexcept {
    return {clamp_round(static_cast<double>(layout_w) * zoom * host_scale),
            clamp_round(static_cast<double>(layout_h) * zoom * host_scale)};
}

Snapped snap(uint32_t width, uint32_t height, float layout_w, float layout_h, double host_scale) noexcept {
    // Dividing by the host scale brings the request back to layout units: 1600 by 1200 at scale 2
    // is looked up as 800 by 600. gui_size then multiplies the scale back in for the chosen step.
    const float zoom = zoom_for_size(layout_w, layout_h, width / host_scale, height / host_scale);
    return {zoom, gui_size(layout_w, layout_h, zoom, host_scale)};
}

std::string badge(const char* version) {
    // A null version becomes an empty text, because building a std::string from null is undefined.
    return std::string("v") + (version != nullptr ? version : "") + " " + BUILD_REVISION + " " + BUILD_TIME;
}

WakeThread::WakeThread(const clap_host_t* host, int period_ms) {
    // Started in the body, when the mutex, condition and stop flag it uses are already
    // constructed. The host pointer is used until the destructor has joined the thread.
    thread_ = std::thread([this, host, period_ms] {
        std::unique_lock lock(mutex_);
        // wait_for returns the flag: false after a full period without a stop, which leads to one
        // callback request, and true as soon as a stop is seen, which ends the loop.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(period_ms), [this] { return stop_; })) {
            // The host is called without the lock, so the destructor can set the flag in the
            // meantime.
            lock.unlock();
            host->request_callback(host);
            lock.lock();
        }
    });
}

WakeThread::~WakeThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the change can't fall between the thread's test of the flag and
        // its going to sleep, where the notification would be lost.
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for a request_callback in progress to return.
    thread_.join();
}

const void* gui_extension() noexcept { return &GUI; }
const void* timer_extension() noexcept { return &TIMER; }
const void* fd_extension() noexcept { return &FD; }

void gui_on_main_thread(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    // Callbacks can be requested for other reasons, so without a window the editor isn't driven
    // from here.
    if (inst.main && inst.main->gui.window) drive(inst);
}

// Harmless after gui_destroy, which leaves the same fields empty.
void gui_close(const clap_plugin_t* plugin) {
    Instance& inst = instance_of(plugin);
    if (!inst.main) return;
    // The instance is going: no flush request any more, only the window and what drives it.
    stop_driving(*inst.main);
    inst.main->gui.window.reset();
    inst.main->gui.created = false;
}

}  // namespace tapestrel
