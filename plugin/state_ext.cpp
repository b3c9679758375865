// "clap.state": save and load the state blob through the host's streams.
#include "plugin/call_checks.h"
#include "plugin/host_log.h"
#include "plugin/instance.h"
#include "plugin/state.h"

namespace tapestrel {

namespace {

// Larger than any blob we write by far; a stream that goes on past it is not our state.
constexpr uint64_t MAX_STATE_BYTES = 64ull << 20;

Instance& inst_of(const clap_plugin_t* p) { return *static_cast<Instance*>(p->plugin_data); }

bool write_all(const clap_ostream_t* stream, const std::vector<uint8_t>& bytes) {
    uint64_t done = 0;
    while (done < bytes.size()) {
        const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;  // "could not write state"
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool read_all(const clap_istream_t* stream, std::vector<uint8_t>& out) {
    uint8_t chunk[4096];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) return false;  // "could not read state"
        if (n == 0) return true;
        if (out.size() + static_cast<uint64_t>(n) > MAX_STATE_BYTES) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
}

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    Instance& inst = inst_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_state.save")) return false;
    if (!inst.main || stream == nullptr || stream->write == nullptr) return false;
    try {
        if (!inst.main->pump_if_free()) return false;  // "editor state is busy"
        const auto state = inst.main->editor.try_borrow();
        if (!state) return false;
        const auto blob = encode(inst.params(), (*state)->model().values(), inst.main->zoom, (*state)->ui_state());
        return write_all(stream, blob);
    } catch (...) {
        return false;
    }
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    Instance& inst = inst_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_state.load")) return false;
    if (!inst.main || stream == nullptr || stream->read == nullptr) return false;
    try {
        std::vector<uint8_t> bytes;
        if (!read_all(stream, bytes)) return false;
        auto decoded = decode(bytes, inst.shared->ids);
        if (const auto* error = std::get_if<DecodeError>(&decoded)) {
            log_message(inst, CLAP_LOG_ERROR, error->text());
            return false;  // "invalid state (details on stderr)"; nothing changed
        }
        DecodedState& s = std::get<DecodedState>(decoded);
        MainThread& main = *inst.main;
        if (!main.pump_if_free()) return false;  // "editor state is busy"
        {
            auto state = main.editor.try_borrow_mut();
            if (!state) return false;
            (*state)->handle_host(HostReload{std::move(s.values)});
            (*state)->restore_ui_state(s.pairs);
        }
        // With no editor window open a loaded zoom simply becomes the current one; an open
        // window takes it only when the host agrees to the new size.
        if (s.zoom && *s.zoom != main.zoom) {
            if (!main.gui.window) {
                main.zoom = *s.zoom;
            } else {
                const auto [w, h] = [&] {
                    auto state = main.editor.try_borrow();
                    return state ? (*state)->faceplate_size() : std::pair<float, float>{0.f, 0.f};
                }();
                const GuiSize size = gui_size(w, h, *s.zoom, main.host_scale);
                const auto* host_gui = main.host_ext<clap_host_gui_t>(CLAP_EXT_GUI);
                if (host_gui != nullptr && host_gui->request_resize != nullptr &&
                    host_gui->request_resize(main.host, size.width, size.height)) {
                    main.zoom = *s.zoom;
                    main.gui.window->set_zoom(main.zoom);
                }
            }
        }
        // The host knows it loaded the state: it is neither asked to rescan nor told that the
        // state changed, or a reopened project would read as modified.
        main.values_replaced();
        main.saved_state_seen();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const clap_plugin_state_t STATE_EXT = {state_save, state_load};

}  // namespace

const void* state_extension() noexcept { return &STATE_EXT; }

}  // namespace tapestrel
