// File dialogs through the desktop portal's FileChooser on the session bus: the call is made
// without waiting, and the request's Response signal is read when the dialog is polled.
// [main thread] only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "native/file_dialog.h"

#include <systemd/sd-bus.h>

namespace tapestrel {

inline constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_OBJECT = "/org/freedesktop/portal/desktop";
inline constexpr const char* FILE_CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";
inline constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

class PortalDialog final : public RunningDialog {
public:
    /// Asks the portal for the dialog. Null, with the reason in `error`, when no session bus
    /// can be reached or the call cannot be sent.
    static std::unique_ptr<PortalDialog> start(const DialogRequest& request, std::string& error);
    ~PortalDialog() override;
    PortalDialog(const PortalDialog&) = delete;
    PortalDialog& operator=(const PortalDialog&) = delete;

    /// Processes what the bus has without blocking; the outcome once the portal answered.
    std::optional<DialogOutcome> poll() override;
    /// True when the poll that ended the dialog found no portal to answer the call (the caller
    /// may try another dialog service).
    bool unavailable() const noexcept { return unavailable_; }

private:
    PortalDialog() = default;
    static int on_reply(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int on_response(sd_bus_message* signal, void* self, sd_bus_error* error);
    void watch(const std::string& request_path);
    void close_request();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* call_slot_ = nullptr;
    sd_bus_slot* expected_slot_ = nullptr;  // Response on the path the portal is expected to use
    sd_bus_slot* handle_slot_ = nullptr;    // Response on the path it gave, when different
    std::string expected_path_;
    std::string request_path_;
    std::optional<DialogOutcome> outcome_;
    bool unavailable_ = false;
};

/// The portal's name for the parent window: "x11:" and the window id in hex ("" for none).
std::string portal_parent(uint32_t window);

}  // namespace tapestrel
