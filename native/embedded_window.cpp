/*
 * Hosts an editor view in a child window of a host's X11 window, over its own xcb connection.
 * Events travel from pump() through handle_event() and deliver() into the WindowView. draw() then
 * has the view render into frame_ and hands the changed rectangles to the Presenter. The host
 * drives this through drain(), for events waiting on fd(), and tick(), for timers, deferred work
 * and animation. busy_ marks calls into the view, so that a call coming back from it is stored or
 * dropped instead of nesting. open() must succeed before the window is used, and zoom_ times
 * system_scale_ links logical units to pixels throughout.
 */
#include "native/embedded_window.h"

#include <xcb/xcb.h>
#define explicit explicit_  // xkb.h names a struct member `explicit`
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xcb_cursor.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <variant>

#include "native/clipboard_reader.h"
#include "native/presenter.h"
#include "native/preset_io.h"
#include "native/translate.h"
#include "native/xdnd.h"
#include "ui/zoom.h"

namespace tapestrel {

namespace {

/// However often the timers fire, the editor ticks at most this often.
constexpr double MIN_TICK_INTERVAL_MS = 8.0;

/// Milliseconds since the first use of the steady clock in this process.
double editor_clock_ms() {
    // A function-local static is initialised once, on the first call, so that call returns roughly
    // 0 and later values never go backwards.
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count();
}

std::string hex(uint64_t v) {
    // The longest result is "0x", 16 digits and the terminator, 19 bytes, so 24 cannot truncate a
    // 64-bit value.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

/// Theme names for each cursor code, the first that loads wins.
constexpr std::array<std::array<const char*, 3>, 8> CURSOR_NAMES = {{
    {"left_ptr", "default", nullptr},
    {"hand2", "pointer", "hand1"},
    {"grabbing", "closedhand", "fleur"},
    {"sb_v_double_arrow", "ns-resize", nullptr},
    {"sb_h_double_arrow", "ew-resize", nullptr},
    {"bd_double_arrow", "nwse-resize", "size_fdiag"},
    {"fd_double_arrow", "nesw-resize", "size_bdiag"},
    {"xterm", "text", nullptr},
}};

/// What XKB events share: their kind sits in the second byte.
struct XkbAnyEvent {
    uint8_t response_type;
    uint8_t xkb_type;
    uint16_t sequence;
    xcb_timestamp_t time;
    // The device id sits at the same offset in the three XKB events selected in setup_keyboard(),
    // so on_xkb_event() can filter on it before knowing which event it has.
    uint8_t device_id;
};

class XcbWindow;

/// The editor's clipboard source while a window is open: the state may outlive the window, so
/// it reaches the window through a link the window cuts when it closes.
struct ClipboardLink {
    // Set to the window by open() and back to null by the destructor; a reader must test it even
    // when the link itself is still alive.
    XcbWindow* window = nullptr;
};

// Holds the link weakly, so it neither keeps it alive nor touches a closed window: a link that is
// gone and a link that was cut both give no text.
class WindowClipboard final : public ClipboardSource {
public:
    explicit WindowClipboard(std::weak_ptr<ClipboardLink> link) : link_(std::move(link)) {}
    std::optional<std::string> text() override;

private:
    std::weak_ptr<ClipboardLink> link_;
};

class XcbWindow final : public EmbeddedWindow {
public:
    XcbWindow(WindowSettings settings, std::unique_ptr<WindowView> view)
        : settings_(std::move(settings)), view_(std::move(view)) {
        // Input, ticks and clipboard requests all call the clock without testing it, so an empty
        // one is replaced here.
        if (!settings_.clock) settings_.clock = editor_clock_ms;
        zoom_ = nearest_zoom(settings_.zoom);
        // NaN, infinity, zero and negative scales become 1.0, because logical() divides by this
        // value and size_at() multiplies by it.
        system_scale_ = std::isfinite(settings_.system_scale) && settings_.system_scale > 0 ? settings_.system_scale : 1.0;
    }
    ~XcbWindow() override;
    XcbWindow(const XcbWindow&) = delete;
    XcbWindow& operator=(const XcbWindow&) = delete;

    // Gives false with the reason in `error`. What was made up to that point stays in the members,
    // and the destructor releases it.
    bool open(uint64_t parent, std::string& error);

    void show() override {
        if (!usable()) return;
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    void hide() override {
        if (!usable()) return;
        xcb_unmap_window(connection_, window_);
        xcb_flush(connection_);
    }
    int fd() const noexcept override { return connection_ ? xcb_get_file_descriptor(connection_) : -1; }
    void drain() override;
    void tick() override;
    bool set_zoom(float zoom) override;
    float zoom() const noexcept override { return zoom_; }
    bool set_system_scale(double scale) override;
    std::pair<uint32_t, uint32_t> size() const noexcept override { return {width_, height_}; }
    void set_badge(std::optional<std::string> text) override;
    uint32_t window_id() const noexcept override { return window_; }
    /// The clipboard's text for a paste: an answer that has arrived, once; otherwise asks the
    /// clipboard's owner and gives nothing now. The answer arrives as an event, and the key
    /// that asked for it is then handed to the view again.
    std::optional<std::string> clipboard_text();
    // Waits for the reply to a harmless request. The server handles a connection's requests in
    // order, so everything sent earlier has been processed when this returns.
    void sync() override {
        if (usable()) std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    /// Marks the window as inside a view call: a call re-entering from there does nothing or
    /// leaves its work for the next tick.
    struct Busy {
        // A flag and not a counter: the end of an inner scope would clear it while the outer view
        // call still runs. Open one only where busy_ is known to be false.
        explicit Busy(XcbWindow& w) : w_(w) { w_.busy_ = true; }
        ~Busy() { w_.busy_ = false; }
        XcbWindow& w_;
    };

    // An xcb connection that has failed never recovers, so once this turns false it stays false.
    bool usable() const noexcept { return connection_ && !xcb_connection_has_error(connection_); }
    /// Handles every event the connection has queued; true when the editor saw any.
    bool pump();
    void handle_event(const xcb_generic_event_t* event);
    void deliver(RawKind kind);
    void on_key(const xcb_key_press_event_t* event, bool pressed);
    void on_xkb_event(const xcb_generic_event_t* event);
    /// Drops and clipboard answers arrive here: client messages (the drag-and-drop protocol)
    /// and selection notifications and requests, handed to the drop target and the clipboard
    /// reader.
    void on_selection_or_client_message(const xcb_generic_event_t* event);

    void setup_keyboard();
    bool load_keymap();
    // Runs the setters that were put off while the view was busy; called from tick(), where busy_
    // is false.
    void apply_pending();
    void inner_tick();
    void draw();
    /// The window's size in pixels at a zoom step and display scale; none when a window or
    /// frame of that size cannot be made (`surface_size_ok`).
    std::optional<std::pair<uint32_t, uint32_t>> size_at(float zoom, double scale) const noexcept;
    /// Why there is no window at a zoom step and display scale.
    std::string too_large(float zoom, double scale) const;
    /// New size for the window, then a new scale for the view, frame and presenter. An error
    /// text, empty on success: a size `size_at` refuses changes nothing; a frame or buffer that
    /// cannot be allocated leaves the window without a frame (nothing is drawn) until the next
    /// scale that succeeds.
    std::string apply_scale();
    /// Takes a new zoom step and display scale; on failure puts the old ones back.
    bool rescale(float zoom, double scale);
    void update_focus();
    void set_cursor(Cursor cursor);
    // Window pixels to the view's units: with a zoom and display scale that multiply to 3, pixel
    // 300 becomes 100.
    Point logical(int16_t x, int16_t y) const noexcept {
        const double total = zoom_ * system_scale_;
        return {static_cast<float>(x / total), static_cast<float>(y / total)};
    }

    WindowSettings settings_;
    std::unique_ptr<WindowView> view_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t parent_ = 0;
    xcb_window_t window_ = 0;
    std::unique_ptr<Presenter> presenter_;
    Surface frame_;

    float zoom_ = 1.0f;
    double system_scale_ = 1.0;
    uint32_t width_ = 0, height_ = 0;
    /// 0 nothing special, 1 present the whole last frame again (exposed), 2 present everything.
    int present_mode_ = 2;
    bool busy_ = false;
    // A draw was asked for while the view was busy; the next tick that is not busy turns it into a
    // full present.
    bool draw_pending_ = false;
    std::optional<float> pending_zoom_;
    std::optional<double> pending_scale_;
    // The outer optional says whether a change is waiting, the inner one is the new badge, so a
    // pending removal differs from nothing pending.
    std::optional<std::optional<std::string>> pending_badge_;
    // False until the first tick, which therefore runs without regard to the minimum interval.
    bool ticked_ = false;
    double last_tick_ms_ = 0.0;
    // True while the editor holds the keyboard focus it took for a text field; update_focus()
    // gives the focus back only in that case.
    bool focus_taken_ = false;

    xcb_cursor_context_t* cursor_context_ = nullptr;
    // Filled on first use by set_cursor() and freed in the destructor; XCB_CURSOR_NONE marks a
    // shape not loaded yet.
    std::array<xcb_cursor_t, 8> cursors_{};
    Cursor cursor_ = Cursor::Arrow;

    // The event code that all XKB events share, 0 when XKB could not be set up.
    uint8_t xkb_first_event_ = 0;
    int32_t keyboard_device_ = -1;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    // Null when there is no usable keyboard, in which case on_key() ignores every key.
    xkb_state* key_state_ = nullptr;

    std::optional<x11::DropTarget> drop_target_;
    std::optional<x11::ClipboardReader> clipboard_;
    std::shared_ptr<ClipboardLink> clipboard_link_;
    /// The key event being handled, and the one that asked for the clipboard's text.
    std::optional<raw::KeyChange> current_key_;
    xcb_timestamp_t current_key_time_ = XCB_CURRENT_TIME;
    std::optional<raw::KeyChange> paste_key_;
    /// The clipboard's answer, kept for the replayed key.
    std::optional<std::string> pasted_;
};

std::optional<std::string> WindowClipboard::text() {
    const auto link = link_.lock();
    if (!link || link->window == nullptr) return std::nullopt;
    return link->window->clipboard_text();
}

// Checks the parent, creates the window, then attaches presenter, keyboard, drop target and
// clipboard, and finally maps, scales and draws. The presenter has to come before apply_scale(),
// which resizes it.
bool XcbWindow::open(uint64_t parent, std::string& error) {
    if (parent == 0) {
        error = "Invalid parent window handle: the window id is 0";
        return false;
    }
    // X window ids have 32 bits. Without this test the cast below would turn 0x100000001 into
    // window 1, somebody else's window.
    if (parent > UINT32_MAX) {
        error = "Invalid parent window handle: " + hex(parent) + " does not fit 32 bits";
        return false;
    }
    parent_ = static_cast<xcb_window_t>(parent);
    // xcb_connect returns an object even on failure, so the error is queried separately and the
    // object still has to be disconnected, which the destructor does.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        error = "cannot connect to the X server";
        return false;
    }
    xcb_generic_error_t* err = nullptr;
    // This round trip proves that the parent exists and also tells its root window, from which the
    // screen is found below.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, parent_), &err);
    if (!geometry) {
        std::free(err);
        error = "Invalid parent window handle: no window " + hex(parent) + " on the X server";
        return false;
    }
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(connection_)); s.rem; xcb_screen_next(&s))
        if (s.data->root == geometry->root) screen_ = s.data;
    std::free(geometry);
    if (!screen_) {
        error = "the parent window's screen is unknown";
        return false;
    }

    // Checked before anything is created, so an impossible size ends with a readable message and
    // not with an X error.
    const auto size = size_at(zoom_, system_scale_);
    if (!size) {
        error = too_large(zoom_, system_scale_);
        return false;
    }
    std::tie(width_, height_) = *size;
    window_ = xcb_generate_id(connection_);
    // The values must follow the bit order of the mask, background before event mask. With no
    // background pixmap the server does not clear exposed areas, which avoids a flash before the
    // frame is presented.
    const uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY,
    };
    // The checked form waits for the server's verdict. The parent may have vanished since the
    // geometry request, which shows up here as a bad window error.
    err = xcb_request_check(connection_, xcb_create_window_checked(
                                             connection_, XCB_COPY_FROM_PARENT, window_, parent_, 0, 0,
                                             static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), 0,
                                             XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                             XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values));
    if (err) {
        error = err->error_code == XCB_WINDOW
                    ? "Invalid parent window handle: no window " + hex(parent) + " on the X server"
                    : "cannot create the window (X error " + std::to_string(err->error_code) + ")";
        std::free(err);
        // The id was generated but names no window, so it is cleared to keep the destructor from
        // destroying it.
        window_ = 0;
        return false;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(settings_.title.size()), settings_.title.data());

    presenter_ = Presenter::create(connection_, window_, error);
    if (!presenter_) return false;
    // Without a cursor context the editor still works: set_cursor() then just remembers the shape.
    if (xcb_cursor_context_new(connection_, screen_, &cursor_context_) < 0) cursor_context_ = nullptr;
    setup_keyboard();
    drop_target_.emplace(connection_, window_);
    clipboard_.emplace(connection_, window_);
    clipboard_link_ = std::make_shared<ClipboardLink>(ClipboardLink{this});
    // The view owns this source, but the source has only a weak hold on the link, so it can
    // outlive the window.
    view_->set_clipboard(std::make_unique<WindowClipboard>(clipboard_link_));
    view_->set_preset_io(std::make_unique<NativePresetIo>(window_));

    // Mapped ahead of the first draw, because X discards drawing into a window that is not
    // viewable.
    xcb_map_window(connection_, window_);
    // Assigns the result and tests it in one step, so `error` is left empty on success.
    if (error = apply_scale(); !error.empty()) return false;
    draw();
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) {
        error = "the X connection broke while opening the window";
        return false;
    }
    return true;
}

// Order matters: the clipboard link is cut and the view cancelled first, then whatever needs the
// connection is released, and the connection itself is closed last. It also has to cope with an
// open() that stopped halfway, hence the tests on each handle.
XcbWindow::~XcbWindow() {
    busy_ = true;  // nothing re-enters from here on
    if (clipboard_link_) clipboard_link_->window = nullptr;
    if (view_) view_->cancel();
    // Released while the connection it was created with is still open.
    presenter_.reset();
    if (connection_) {
        for (xcb_cursor_t c : cursors_)
            if (c != XCB_CURSOR_NONE) xcb_free_cursor(connection_, c);
        if (window_) xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    if (cursor_context_) xcb_cursor_context_free(cursor_context_);
    if (key_state_) xkb_state_unref(key_state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    if (connection_) xcb_disconnect(connection_);
}

// Connects xkbcommon to the server's core keyboard and subscribes to its changes. Each early
// return leaves key_state_ null, so the window opens all the same but takes no keys.
void XcbWindow::setup_keyboard() {
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkb_first_event_,
                                     nullptr))
        return;  // no keyboard for the editor without XKB
    keyboard_device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keyboard_device_ < 0 || !xkb_ || !load_keymap()) return;

    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t nkn_details = XCB_XKB_NKN_DETAIL_KEYCODES;
    constexpr uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr uint16_t state_details = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                       XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                       XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    // The "affect" fields name the bits to be changed and the other fields their new values; equal
    // pairs switch on exactly the listed details.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = nkn_details;
    details.newKeyboardDetails = nkn_details;
    details.affectState = state_details;
    details.stateDetails = state_details;
    // The two zeros are the clear and select-all masks. The details are used only for events in
    // neither of them, so both stay empty.
    xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_), events, 0, 0,
                              map_parts, map_parts, &details);
}

// Builds the new keymap and state completely before dropping the old pair, so a failed reload
// keeps the keyboard working with the previous layout. The new state starts from the modifiers
// currently held.
bool XcbWindow::load_keymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(xkb_, connection_, keyboard_device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, keyboard_device_);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (key_state_) xkb_state_unref(key_state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    key_state_ = state;
    return true;
}

void XcbWindow::on_xkb_event(const xcb_generic_event_t* event) {
    const auto* any = reinterpret_cast<const XkbAnyEvent*>(event);
    // Events of other devices would otherwise overwrite the state tracked for the core keyboard.
    if (any->device_id != keyboard_device_) return;
    switch (any->xkb_type) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        // Keycodes or symbols may have changed, so keymap and state are both fetched anew.
        case XCB_XKB_MAP_NOTIFY: load_keymap(); break;
        case XCB_XKB_STATE_NOTIFY: {
            if (!key_state_) break;
            const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            // The event carries the complete modifier and group state, so this replaces the old
            // one. Without it, Shift or a layout switch would not affect the symbols found in
            // on_key().
            xkb_state_update_mask(key_state_, s->baseMods, s->latchedMods, s->lockedMods,
                                  static_cast<xkb_layout_index_t>(s->baseGroup),
                                  static_cast<xkb_layout_index_t>(s->latchedGroup), s->lockedGroup);
            break;
        }
        default: break;
    }
}

// Offers the event to the drop target first, and to the clipboard reader only if the drop target
// did not consume it. A clipboard answer ends in a second delivery of the key that asked for it.
void XcbWindow::on_selection_or_client_message(const xcb_generic_event_t* event) {
    bool consumed = false;
    if (drop_target_) {
        if (std::optional<x11::Dropped> drop = drop_target_->handle(event, consumed))
            deliver(raw::Drop{DropPayload::files(std::move(drop->paths)), logical(static_cast<int16_t>(drop->x),
                                                                                 static_cast<int16_t>(drop->y))});
    }
    if (consumed || !clipboard_) return;
    // An empty outer optional means the event settled no request; an empty inner one means the
    // request ended without text, so there is nothing to paste.
    std::optional<std::optional<std::string>> answer = clipboard_->handle(event);
    if (!answer || !paste_key_) return;
    // Copied and cleared before the replay, so that one answer replays the key once.
    const raw::KeyChange key = *paste_key_;
    paste_key_.reset();
    // The paste goes on only while the editor still takes text (the field may have closed).
    if (!*answer || !view_->takes_text()) return;
    pasted_ = std::move(**answer);
    // current_key_ is empty during this replay. If the view asks for text again after taking
    // pasted_, clipboard_text() returns nothing and starts no new request, so a paste cannot loop.
    deliver(key);
    // Drops the text if the view did not take it, else a later paste would receive this old
    // answer.
    pasted_.reset();
}

// Works in two passes. While a key such as Ctrl+V is delivered, the first call stores it in
// paste_key_, sends the request and returns nothing. When the answer arrives, pasted_ is set and
// the same key delivered again, and this time the call returns the text and empties pasted_.
std::optional<std::string> XcbWindow::clipboard_text() {
    if (pasted_) {
        std::optional<std::string> text = std::move(pasted_);
        pasted_.reset();
        return text;
    }
    // Outside the delivery of a key there is nothing to replay later, so no request is made.
    if (!usable() || !clipboard_ || !current_key_) return std::nullopt;
    paste_key_ = current_key_;
    clipboard_->request(settings_.clock(), current_key_time_);
    return std::nullopt;
}

// Stops when the queue is empty, the connection breaks or the view is busy. Errors have type 0 and
// do not count as seen, so they cause no redraw in drain().
bool XcbWindow::pump() {
    bool seen = false;
    while (usable() && !busy_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) break;
        // The top bit marks events sent by another client; it is masked off so that they are
        // handled like the server's own.
        const uint8_t type = event->response_type & 0x7f;
        seen = seen || type != 0;
        handle_event(event);
        std::free(event);
    }
    return seen;
}

void XcbWindow::handle_event(const xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) return;  // an X error of a request whose answer nobody waits for
    if (xkb_first_event_ != 0 && type == xkb_first_event_) {
        on_xkb_event(event);
        return;
    }
    switch (type) {
        // Raises the mode but never lowers it: a pending full present (2) must not shrink to a
        // repeat of the last frame (1).
        case XCB_EXPOSE: present_mode_ = std::max(present_mode_, 1); break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
            const ButtonAction action = button_action(e->detail);
            const Modifiers m = modifiers_of(e->state);
            const Point p = logical(e->event_x, e->event_y);
            if (action.wheel_lines) {
                // X reports a wheel step as a button press and release; counting both would scroll
                // twice.
                if (type == XCB_BUTTON_PRESS) deliver(raw::Wheel{m, p, *action.wheel_lines});
            } else if (type == XCB_BUTTON_PRESS) {
                deliver(raw::PointerDown{m, p, *action.button});
                // Asked after the press was delivered, since that press may have just opened a
                // text field. The focus is taken once and kept until update_focus() or a focus
                // loss ends it.
                if (!focus_taken_ && view_->takes_text()) {
                    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
                    focus_taken_ = true;
                }
            } else {
                deliver(raw::PointerUp{m, p, *action.button});
            }
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            deliver(raw::PointerMove{modifiers_of(e->state), logical(e->event_x, e->event_y)});
            break;
        }
        case XCB_ENTER_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
            // Entering brings a position but no motion event, so it is passed on as a move to make
            // hovering work at once.
            deliver(raw::PointerMove{modifiers_of(e->state), logical(e->event_x, e->event_y)});
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
            // With this detail the pointer went into a child of this window and is still inside
            // the editor.
            if (e->detail != XCB_NOTIFY_DETAIL_INFERIOR) deliver(raw::PointerLeave{});
            break;
        }
        case XCB_FOCUS_OUT: {
            const auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(event);
            if (e->detail != XCB_NOTIFY_DETAIL_POINTER && e->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                // The focus has gone elsewhere. If the flag stayed set, update_focus() would later
                // pull the focus to the parent, away from whoever has it now.
                focus_taken_ = false;
                deliver(raw::FocusLost{});
            }
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            on_key(reinterpret_cast<const xcb_key_press_event_t*>(event), type == XCB_KEY_PRESS);
            break;
        case XCB_MAPPING_NOTIFY:
            // keymap_ is null when setup failed, and then there is no keyboard to refresh.
            if (keymap_) load_keymap();
            break;
        case XCB_CLIENT_MESSAGE:
        case XCB_SELECTION_NOTIFY:
        case XCB_SELECTION_REQUEST: on_selection_or_client_message(event); break;
        default: break;
    }
}

// Zoom keys are tried first, then keys are dropped if the settings reserve them for text fields,
// and the rest go to the view by name.
void XcbWindow::on_key(const xcb_key_press_event_t* event, bool pressed) {
    if (!key_state_) return;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(key_state_, event->detail);
    const bool takes_text = view_->takes_text();
    // The symbol already includes Shift and the layout. XKB_KEY_3, for example, gives index 2 of
    // ZOOM_STEPS. The release is swallowed too, so the view never sees half a key stroke.
    if (settings_.zoom_keys && !takes_text && sym >= XKB_KEY_1 && sym <= XKB_KEY_5) {
        if (pressed) set_zoom(ZOOM_STEPS[sym - XKB_KEY_1]);
        return;
    }
    if (settings_.keys_only_for_text && !takes_text) return;
    const std::optional<std::string> name = key_name(sym);
    if (!name) return;
    const raw::KeyChange key{Key::from_name(*name), modifiers_of(event->state), pressed};
    // Set just for the duration of the delivery, so that clipboard_text() knows which key and
    // which server time a paste belongs to.
    current_key_ = key;
    current_key_time_ = event->time;
    deliver(key);
    current_key_.reset();
}

// The single way input reaches the view. The busy scope ends before the cursor is compared, and
// the X request is sent only when the shape has changed.
void XcbWindow::deliver(RawKind kind) {
    const RawInput input{std::move(kind), settings_.clock()};
    {
        Busy busy(*this);
        view_->handle(input);
    }
    const Cursor cursor = view_->cursor();
    if (cursor != cursor_) set_cursor(cursor);
}

void XcbWindow::set_cursor(Cursor cursor) {
    // Stored even if nothing can be loaded, so deliver() does not try again on each event.
    cursor_ = cursor;
    if (!cursor_context_) return;
    const auto code = static_cast<size_t>(cursor);
    if (code >= cursors_.size()) return;
    // Loaded the first time a shape is needed. If no name loads, the value stays XCB_CURSOR_NONE
    // and the window shows its parent's cursor.
    if (cursors_[code] == XCB_CURSOR_NONE)
        for (const char* name : CURSOR_NAMES[code]) {
            if (!name) break;
            cursors_[code] = xcb_cursor_load_cursor(cursor_context_, name);
            if (cursors_[code] != XCB_CURSOR_NONE) break;
        }
    const uint32_t value = cursors_[code];
    xcb_change_window_attributes(connection_, window_, XCB_CW_CURSOR, &value);
}

// Gives the keyboard back once the view no longer takes text, for example after a field closes.
// Does nothing if the editor never took the focus.
void XcbWindow::update_focus() {
    if (!focus_taken_ || view_->takes_text()) return;
    focus_taken_ = false;
    // Keys belong to the host again.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, parent_, XCB_CURRENT_TIME);
}

// Rounds the view's logical size times both factors and keeps each side at 1 or more, since X
// refuses empty windows. A view of 800 x 500 at a total of 1.5 gives 1200 x 750.
std::optional<std::pair<uint32_t, uint32_t>> XcbWindow::size_at(float zoom, double scale) const noexcept {
    const auto [lw, lh] = view_->logical_size();
    const double total = zoom * scale;
    const double w = std::max(1.0, std::round(lw * total)), h = std::max(1.0, std::round(lh * total));
    // Compared as doubles first: a product of any size (or NaN) never reaches an integer.
    if (!(w <= MAX_SURFACE_SIDE && h <= MAX_SURFACE_SIDE) ||
        !surface_size_ok(static_cast<int64_t>(w), static_cast<int64_t>(h)))
        return std::nullopt;
    return std::pair{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::string XcbWindow::too_large(float zoom, double scale) const {
    const auto [lw, lh] = view_->logical_size();
    char text[256];
    // snprintf cuts the text at the buffer's end, so even enormous sizes cannot overrun it. The
    // shift by 20 turns bytes into MiB.
    std::snprintf(text, sizeof text,
                  "the editor would be %.0f x %.0f pixels at zoom %g and display scale %g, more than a window "
                  "can be (at most %lld pixels a side and %llu MiB)",
                  std::round(lw * zoom * scale), std::round(lh * zoom * scale), static_cast<double>(zoom), scale,
                  static_cast<long long>(MAX_SURFACE_SIDE), static_cast<unsigned long long>(MAX_SURFACE_BYTES >> 20));
    return text;
}

// The steps build on each other: the view must have its new scale before frame_size() is asked,
// and the frame's size is what the presenter is resized to.
std::string XcbWindow::apply_scale() {
    const auto size = size_at(zoom_, system_scale_);
    if (!size) return too_large(zoom_, system_scale_);
    std::tie(width_, height_) = *size;
    const uint32_t values[] = {width_, height_};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    {
        Busy busy(*this);
        view_->set_scale(static_cast<float>(zoom_ * system_scale_));
    }
    present_mode_ = 2;
    const auto [fw, fh] = view_->frame_size();
    std::optional<Surface> surface;
    if (surface_size_ok(fw, fh)) surface = Surface::create(static_cast<int32_t>(fw), static_cast<int32_t>(fh));
    if (!surface) {
        // An empty surface is not valid(), which is what makes draw() return early until a later
        // scale succeeds.
        frame_ = Surface();
        return "cannot make the editor's frame of " + std::to_string(fw) + " x " + std::to_string(fh) + " pixels";
    }
    frame_ = std::move(*surface);
    if (std::string error = presenter_->resize(fw, fh, system_scale_); !error.empty()) {
        frame_ = Surface();
        return error;
    }
    return {};
}

// Callers make sure that busy_ is false and that the values differ from the current ones. The
// redraw happens on success and on failure, as the surface was remade either way.
bool XcbWindow::rescale(float zoom, double scale) {
    const float old_zoom = zoom_;
    const double old_scale = system_scale_;
    zoom_ = zoom;
    system_scale_ = scale;
    bool done = apply_scale().empty();
    if (!done) {
        // The old size was made before; it is made again.
        zoom_ = old_zoom;
        system_scale_ = old_scale;
        apply_scale();
    }
    draw();
    xcb_flush(connection_);
    return done;
}

// Renders and presents what changed. Asked for while the view is busy, it only leaves a note for
// the next tick.
void XcbWindow::draw() {
    if (busy_) {
        draw_pending_ = true;
        return;
    }
    if (!presenter_ || !frame_.valid()) return;
    std::span<const IRect> rects;
    {
        Busy busy(*this);
        rects = view_->render(frame_);
    }
    // Nothing changed and nothing was exposed, so the presenter is left alone.
    if (rects.empty() && present_mode_ == 0) return;
    const auto result = presenter_->present(frame_, rects, present_mode_ == 2, present_mode_ == 1);
    // Cleared only after a successful present; otherwise the mode stays and the next draw tries
    // the same again.
    if (std::holds_alternative<PresentKind>(result)) present_mode_ = 0;
}

void XcbWindow::inner_tick() {
    const double now = settings_.clock();
    // Timer calls at 0, 5 and 10 ms tick the view at 0 and 10, because the one at 5 comes less
    // than 8 ms after the last.
    if (ticked_ && now - last_tick_ms_ < MIN_TICK_INTERVAL_MS) return;
    ticked_ = true;
    last_tick_ms_ = now;
    Busy busy(*this);
    view_->tick(now);
}

void XcbWindow::apply_pending() {
    if (pending_badge_) {
        // Each pending value is taken out before its setter runs, so it is applied once and not
        // again on the next tick.
        auto text = std::move(*pending_badge_);
        pending_badge_.reset();
        set_badge(std::move(text));
    }
    if (pending_scale_) {
        const double s = *pending_scale_;
        pending_scale_.reset();
        set_system_scale(s);
    }
    if (pending_zoom_) {
        const float z = *pending_zoom_;
        pending_zoom_.reset();
        set_zoom(z);
    }
}

// Draws and flushes only when events were seen, so calling it with nothing waiting costs little.
void XcbWindow::drain() {
    if (!usable() || busy_) return;
    if (pump()) {
        draw();
        update_focus();
        xcb_flush(connection_);
    }
}

// Events and postponed changes come first, so that the view's tick and the single draw after it
// work with the latest state.
void XcbWindow::tick() {
    if (!usable()) return;
    if (busy_) {
        draw_pending_ = true;
        return;
    }
    // Polled here as well as in drain(): xcb may have queued events while waiting for a reply, and
    // those no longer make the descriptor readable.
    pump();
    apply_pending();
    if (draw_pending_) {
        draw_pending_ = false;
        present_mode_ = 2;
    }
    if (clipboard_) {
        clipboard_->expire(settings_.clock());
        // Once a request has been answered or has expired, its key must not be replayed by
        // something that arrives later.
        if (!clipboard_->pending()) paste_key_.reset();
    }
    inner_tick();
    draw();
    update_focus();
    xcb_flush(connection_);
}

bool XcbWindow::set_zoom(float zoom) {
    const float step = nearest_zoom(zoom);
    // Tested against the scale that will apply, including one still waiting, so a request that
    // could not be met is refused now and not silently at the next tick.
    if (!size_at(step, pending_scale_.value_or(system_scale_))) return false;
    if (!usable()) return true;
    if (busy_) {
        pending_zoom_ = step;
        return true;
    }
    // The step already in force counts as success without rebuilding the frame.
    return step == zoom_ || rescale(step, system_scale_);
}

bool XcbWindow::set_system_scale(double scale) {
    // Non-finite and non-positive scales are refused, not replaced as in the constructor; the size
    // is tested with the zoom step still waiting, if there is one.
    if (!std::isfinite(scale) || scale <= 0 || !size_at(pending_zoom_.value_or(zoom_), scale)) return false;
    if (!usable()) return true;
    if (busy_) {
        pending_scale_ = scale;
        return true;
    }
    return scale == system_scale_ || rescale(zoom_, scale);
}

// The view gets the badge even without a usable connection; only the drawing depends on one.
void XcbWindow::set_badge(std::optional<std::string> text) {
    if (busy_) {
        pending_badge_ = std::move(text);
        return;
    }
    {
        Busy busy(*this);
        view_->set_badge(std::move(text));
    }
    if (usable()) {
        draw();
        xcb_flush(connection_);
    }
}

}  // namespace

// Takes ownership of the view. On failure the half-opened window is destroyed together with the
// view, and `error` holds the reason.
std::unique_ptr<EmbeddedWindow> open_embedded(uint64_t parent, WindowSettings settings,
                                              std::unique_ptr<WindowView> view, std::string& error) {
    auto window = std::make_unique<XcbWindow>(std::move(settings), std::move(view));
    if (!window->open(parent, error)) return nullptr;
    return window;
}

}  // namespace tapestrel
