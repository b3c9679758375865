/*
 * Runs one file dialog over its own session bus connection. `start` subscribes to the expected
 * signal path and then sends the call; nothing more happens until `poll` pumps the bus, which runs
 * `on_reply` and `on_response` inside `sd_bus_process`. Both callbacks receive the dialog itself
 * as user data and report by setting `outcome_`; once it is set they leave it alone, so the first
 * result stands. The reply yields the request's path, which the destructor needs to close a dialog
 * that is still open.
 */
#include "native/portal.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "native/xdnd.h"

namespace tapestrel {

namespace {

std::string errno_text(int negative_errno) { return std::error_code(-negative_errno, std::generic_category()).message(); }

/// A token for the request's object path: letters, digits and underscores only.
std::string next_token() {
    // The process id and a running count make the token differ between dialogs of one process:
    // process 4321 gets tapestrel_4321_1, then tapestrel_4321_2.
    static std::atomic<unsigned> counter{0};
    char buf[48];
    std::snprintf(buf, sizeof buf, "tapestrel_%ld_%u", static_cast<long>(::getpid()), counter.fetch_add(1) + 1);
    return buf;
}

/// Appends one `{sv}` entry holding a string.
int append_string_entry(sd_bus_message* m, const char* key, const std::string& value) {
    return sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
}

// Writes one filter as a name and a list of patterns, type 0 being the portal's code for a glob.
// "Preset" with the extension "preset" becomes ("Preset", [(0, "*.preset")]). The first negative
// result is returned, leaving containers open, so the caller must give the message up.
int append_filter(sd_bus_message* m, const DialogRequest& request) {
    int r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r < 0) return r;
    if ((r = sd_bus_message_append(m, "s", request.filter_name.c_str())) < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'a', "(us)")) < 0) return r;
    for (const std::string& ext : request.extensions)
        if ((r = sd_bus_message_append(m, "(us)", 0u, ("*." + ext).c_str())) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    return sd_bus_message_close_container(m);
}

// Builds the options dictionary. Entries with plain values are appended in one call; the two
// filter entries are opened level by level because the number of extensions varies. Each container
// must be closed in reverse order before the next entry begins.
int append_options(sd_bus_message* m, const DialogRequest& request, const std::string& token) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if ((r = append_string_entry(m, "handle_token", token)) < 0) return r;
    if ((r = sd_bus_message_append(m, "{sv}", "modal", "b", 1)) < 0) return r;
    // filters: a(sa(us)), and the same one as the current filter
    if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0) return r;
    if ((r = sd_bus_message_append(m, "s", "filters")) < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'v', "a(sa(us))")) < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'a', "(sa(us))")) < 0) return r;
    if ((r = append_filter(m, request)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0) return r;
    if ((r = sd_bus_message_append(m, "s", "current_filter")) < 0) return r;
    // This variant holds the filter struct directly, without the array level used for "filters",
    // so one close fewer follows.
    if ((r = sd_bus_message_open_container(m, 'v', "(sa(us))")) < 0) return r;
    if ((r = append_filter(m, request)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    if (request.save) {
        if ((r = append_string_entry(m, "current_name", request.suggested_name)) < 0) return r;
    } else {
        if ((r = sd_bus_message_append(m, "{sv}", "multiple", "b", 0)) < 0) return r;
    }
    return sd_bus_message_close_container(m);
}

/// The first local path among the Response's results ("uris"), if any.
int read_first_path(sd_bus_message* m, std::optional<std::string>& path) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // Entering returns 0 at the end of the array, which ends the loop, and a negative value on a
    // malformed message, which is caught after it.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if (std::strcmp(key, "uris") != 0) {
            // An entry can only be left once its contents are consumed, so values of other keys
            // are skipped explicitly.
            if ((r = sd_bus_message_skip(m, "v")) < 0) return r;
        } else {
            if ((r = sd_bus_message_enter_container(m, 'v', "as")) < 0) return r;
            if ((r = sd_bus_message_enter_container(m, 'a', "s")) < 0) return r;
            const char* uri = nullptr;
            while ((r = sd_bus_message_read(m, "s", &uri)) > 0) {
                // The remaining strings are still read after a path is found, since the array must
                // be at its end before it can be exited.
                if (path) continue;
                const std::vector<std::string> paths = x11::file_paths_from_uri_list(uri);
                if (!paths.empty()) path = paths.front();
            }
            if (r < 0) return r;
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

std::string portal_parent(uint32_t window) {
    if (window == 0) return {};
    char buf[24];
    // Window 44040199 gives "x11:2a00007". The longest result is 12 characters and the terminator.
    std::snprintf(buf, sizeof buf, "x11:%x", static_cast<unsigned>(window));
    return buf;
}

std::unique_ptr<PortalDialog> PortalDialog::start(const DialogRequest& request, std::string& error) {
    std::unique_ptr<PortalDialog> d(new PortalDialog());
    int r = sd_bus_open_user(&d->bus_);
    if (r < 0) {
        // A null bus tells the destructor that there is no connection to flush or close.
        d->bus_ = nullptr;
        error = "no session bus: " + errno_text(r);
        return nullptr;
    }
    const char* unique = nullptr;
    // The unique name exists only after the bus has greeted us, so this call waits for the
    // connection to be set up.
    if ((r = sd_bus_get_unique_name(d->bus_, &unique)) < 0) {
        error = "no session bus: " + errno_text(r);
        return nullptr;
    }
    // The portal answers on /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being
    // our unique name without its ':' and with '.' as '_'. Listen there before calling, so
    // that an answer quicker than the call's reply is not missed.
    const std::string token = next_token();
    // A unique name of ":1.42" becomes "1_42", so the path ends in request/1_42/ followed by the
    // token. The same token goes into the options, otherwise the portal would answer elsewhere.
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.') c = '_';
    d->expected_path_ = std::string(PORTAL_OBJECT) + "/request/" + sender + "/" + token;
    // This variant waits for the bus to confirm the match, so the subscription is in force before
    // the call below leaves.
    r = sd_bus_match_signal(d->bus_, &d->expected_slot_, nullptr, d->expected_path_.c_str(), REQUEST_INTERFACE,
                            "Response", &PortalDialog::on_response, d.get());
    if (r < 0) {
        error = "cannot listen on the session bus: " + errno_text(r);
        return nullptr;
    }

    sd_bus_message* m = nullptr;
    r = sd_bus_message_new_method_call(d->bus_, &m, PORTAL_SERVICE, PORTAL_OBJECT, FILE_CHOOSER_INTERFACE,
                                       request.save ? "SaveFile" : "OpenFile");
    // Each step runs only if the previous ones succeeded, so a single check after the chain covers
    // them all.
    if (r >= 0) r = sd_bus_message_append(m, "ss", portal_parent(request.parent_window).c_str(), request.title.c_str());
    if (r >= 0) r = append_options(m, request, token);
    if (r >= 0) r = sd_bus_call_async(d->bus_, &d->call_slot_, m, &PortalDialog::on_reply, d.get(), 0);
    // Drops our reference on success and failure alike; a null message, left when creation failed,
    // is accepted.
    sd_bus_message_unref(m);
    if (r < 0) {
        error = "cannot call the file dialog portal: " + errno_text(r);
        return nullptr;
    }
    return d;
}

PortalDialog::~PortalDialog() {
    // A dialog still open is asked to close.
    if (bus_ && !outcome_ && !request_path_.empty()) close_request();
    // The slots go before the bus. Releasing them removes the callbacks, which hold a raw pointer
    // to this object; null slots are accepted.
    sd_bus_slot_unref(call_slot_);
    sd_bus_slot_unref(expected_slot_);
    sd_bus_slot_unref(handle_slot_);
    // Flushing pushes out a Close message that may still be queued before the connection ends.
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void PortalDialog::close_request() {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, PORTAL_SERVICE, request_path_.c_str(), REQUEST_INTERFACE, "Close") >= 0) {
        // Nobody will be there to read an answer, as the destructor closes the connection right
        // after sending.
        sd_bus_message_set_expect_reply(m, 0);
        sd_bus_send(bus_, m, nullptr);
    }
    sd_bus_message_unref(m);
}

int PortalDialog::on_reply(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* d = static_cast<PortalDialog*>(self);
    // The call gets a single reply, so its slot is finished; unref returns null, which keeps the
    // destructor from releasing it twice.
    d->call_slot_ = sd_bus_slot_unref(d->call_slot_);
    // The Response signal may have been handled before this reply, and its outcome is kept.
    if (d->outcome_) return 0;
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        // No portal, or one without a file chooser: another dialog service may serve.
        d->unavailable_ = true;
        d->outcome_ = dialog_outcome::Failed{e->message ? e->message : (e->name ? e->name : "the portal failed")};
        return 0;
    }
    const char* handle = nullptr;
    if (sd_bus_message_read(reply, "o", &handle) < 0 || !handle) {
        d->outcome_ = dialog_outcome::Failed{"the file dialog portal gave an unreadable answer"};
        return 0;
    }
    // The handle points into the reply message, so it is copied. A non-empty path also tells
    // `poll` that a portal took the call.
    d->request_path_ = handle;
    if (d->request_path_ != d->expected_path_) d->watch(d->request_path_);  // an older portal
    return 0;
}

// Subscribes to the path the portal really uses, beside the expected one. If that fails the dialog
// ends as failed, because its answer could never be received.
void PortalDialog::watch(const std::string& request_path) {
    if (sd_bus_match_signal(bus_, &handle_slot_, nullptr, request_path.c_str(), REQUEST_INTERFACE, "Response",
                            &PortalDialog::on_response, this) < 0)
        outcome_ = dialog_outcome::Failed{"cannot listen on the session bus"};
}

int PortalDialog::on_response(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto* d = static_cast<PortalDialog*>(self);
    if (d->outcome_) return 0;
    uint32_t code = 2;
    std::optional<std::string> path;
    // The results are read only for code 0; a cancelled dialog needs none, and their content
    // cannot turn it into a failure.
    if (sd_bus_message_read(signal, "u", &code) < 0 || (code == 0 && read_first_path(signal, path) < 0)) {
        d->outcome_ = dialog_outcome::Failed{"the file dialog portal gave an unreadable answer"};
        return 0;
    }
    if (code != 0)  // 1: cancelled by the user, 2: ended some other way
        d->outcome_ = dialog_outcome::Cancelled{};
    else if (!path)
        d->outcome_ = dialog_outcome::Failed{"the chosen file is not a local file"};
    else
        d->outcome_ = chosen_path(std::move(*path));
    // A positive return tells sd-bus that the signal has been dealt with.
    return 1;
}

std::optional<DialogOutcome> PortalDialog::poll() {
    while (!outcome_) {
        // One call handles at most one message, so the loop goes on while there is progress (above
        // 0) and stops when nothing is pending (0) or an outcome exists. Later polls return the
        // same outcome again.
        const int r = sd_bus_process(bus_, nullptr);
        // If a request path is already known, a portal did take the call, and the failure is not
        // reported as a missing service.
        if (r < 0) {
            // The bus went away before anything answered.
            unavailable_ = request_path_.empty();
            outcome_ = dialog_outcome::Failed{"the session bus closed: " + errno_text(r)};
        }
        if (r <= 0) break;
    }
    return outcome_;
}

}  // namespace tapestrel
