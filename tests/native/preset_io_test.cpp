// The window's preset file service against a private session bus: a stand-in for the desktop's
// file dialog portal (answering on its own thread) checks what the dialogs ask for and answers
// with a file or a cancel; without a portal a stand-in dialog program on PATH answers; with
// neither the user is told what to install. Imports reach the editor as their status messages,
// exports replace their file whole.
#include "native/preset_io.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/dialogs.h"
#include "editor/editor_state.h"
#include "editor/editor_view.h"
#include "editor/list.h"
#include "editor/preset_browser.h"
#include "model/utf8.h"
#include "native/dialog_process.h"
#include "presets/library.h"
#include "product/factory.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "support/case_name.h"

// Runs NativePresetIo against real D-Bus traffic and real child processes. One bus daemon serves
// the whole program, and a test's fixture decides who answers a dialog: FakePortal claims the
// portal's name on that bus, while Fallback leaves it unclaimed and puts a shell script on PATH. A
// test sets the answer first, starts an import or export, polls until the dialog has closed, then
// compares events, recorded arguments and files. The environment and working folder belong to the
// whole process, so Service puts back the ones that decide which dialog is found.
extern char** environ;

namespace tapestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id keeps two runs at the same time out of each other's files.
const fs::path SCRATCH = fs::temp_directory_path() / ("preset-io-test-" + std::to_string(::getpid()));

// A file that is missing reads as an empty string, which lets callers poll for a file another
// process has yet to write.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and the
// next line can read it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

/// An engine link that goes nowhere: these tests need the editor only for its presets.
struct NullLink final : EngineLink {
    // A member because telemetry() hands out a reference to it.
    TelemetryReader reader;
    void send(const EngineEvent&) override {}
    void poll_host(const HostValueSink&) override {}
    void load(std::span<const float>) override {}
    TelemetryReader& telemetry() override { return reader; }
};

// ---- a private session bus for the whole test program ----

class SessionBus final : public ::testing::Environment {
public:
    // Starts the daemon, reads the address it prints and exports it, so later connections to the
    // user bus in this process and its children land on the private one.
    void SetUp() override {
        fs::create_directories(SCRATCH);
        const fs::path config = SCRATCH / "bus.conf";
        // With unix:dir the daemon picks a socket name inside SCRATCH itself, which is why its
        // address has to be read back. The policy lets any client own any name, as FakePortal
        // needs in order to pose as the portal.
        write(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:dir=" + SCRATCH.string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                          "<allow own=\"*\"/></policy></busconfig>\n");
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the daemon. The dup2 action below makes a copy
        // as its stdout without that flag, so only the copy survives the exec.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string config_arg = "--config-file=" + config.string();
        // The fixed size leaves spare null entries after the terminator. With --nofork the spawned
        // process stays the daemon itself, so pid_ is the process to signal and reap.
        std::array<char*, 6> argv = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                                     const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
        ASSERT_EQ(::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Read a byte at a time up to the newline. The parent's write end is closed by now, so a
        // daemon that dies early ends the loop with an empty address instead of blocking it.
        std::string address;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(fds[0]);
        ASSERT_FALSE(address.empty()) << "the bus daemon printed no address";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // Kept apart from the environment because a test may point the variable at a dead bus, and
        // Service restores it from here.
        address_ = address;
    }
    void TearDown() override {
        // A failed spawn must not reach kill: given -1 it signals every process the user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // With an error code remove_all reports a failure instead of throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(SCRATCH, ignored);
    }
    static const std::string& address() { return address_; }

private:
    pid_t pid_ = -1;
    static inline std::string address_;
};

// Registered while statics are initialised, so the bus is up before the first test. GoogleTest
// owns and deletes the environment.
const auto* const BUS = ::testing::AddGlobalTestEnvironment(new SessionBus);

// ---- a stand-in for the desktop's file dialog portal ----

constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_OBJECT = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

struct PortalCall {
    std::string method;  // "OpenFile" or "SaveFile"
    // Window identifier as sent, such as "x11:1a2b".
    std::string parent;
    std::string title;
    std::string filter_name;
    // The patterns of all filters in the request, in the order read.
    std::vector<std::string> globs;
    // None when the request carried no such option, which differs from an empty name.
    std::optional<std::string> current_name;
};

// Answers on its own thread, which alone uses the bus connection between the constructor and the
// join. The test's thread touches only the fields guarded by mutex_, through answer(), release()
// and calls().
class FakePortal {
public:
    // Choose responds with code 0 and the URI, Cancel with code 1 and no URI, and Hold sends no
    // response until release() is called.
    enum class Answer { Choose, Cancel, Hold };

    // The object is added before the name is claimed, so a client that finds the service finds its
    // methods too. The thread starts last, once the connection is fully set up.
    FakePortal() {
        EXPECT_GE(sd_bus_open_user(&bus_), 0);
        EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, PORTAL_OBJECT, FILE_CHOOSER_INTERFACE, VTABLE, this), 0);
        EXPECT_GE(sd_bus_request_name(bus_, PORTAL_SERVICE, 0), 0);
        thread_ = std::thread([this] { run(); });
    }
    // The loop sees the flag within about one 10 ms wait. The connection is closed only after the
    // join, and closing it gives up the portal's name, so a later test without a FakePortal finds
    // no portal.
    ~FakePortal() {
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    /// How the next dialogs end: with `uri` chosen, cancelled, or held until `release`.
    void answer(Answer a, std::string uri = {}) {
        std::lock_guard lock(mutex_);
        answer_ = a;
        uri_ = std::move(uri);
    }
    /// Ends the held dialog with `uri` chosen.
    void release(std::string uri) {
        std::lock_guard lock(mutex_);
        uri_ = std::move(uri);
        release_ = true;
    }
    // Gives a copy, so the caller can inspect it while the thread goes on recording.
    std::vector<PortalCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // sd-bus wants a plain function. `self` is the pointer given with the vtable, so the call is
    // passed on to that instance.
    static int on_call(sd_bus_message* m, void* self, sd_bus_error*) {
        return static_cast<FakePortal*>(self)->serve(m);
    }
    // Both methods take the parent window, the title and a dictionary of options, and return the
    // path of a request object. The outcome follows later as a signal on that path.
    static constexpr sd_bus_vtable VTABLE[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", &FakePortal::on_call, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    // Reads one filter, a name with a list of (kind, pattern) pairs. Failures come back as
    // negative values. The strings belong to the message and are therefore copied into `call`.
    static int read_filter(sd_bus_message* m, PortalCall& call) {
        const char* name = nullptr;
        int r = sd_bus_message_enter_container(m, 'r', "sa(us)");
        if (r < 0 || (r = sd_bus_message_read(m, "s", &name)) < 0) return r;
        call.filter_name = name;
        if ((r = sd_bus_message_enter_container(m, 'a', "(us)")) < 0) return r;
        uint32_t kind = 0;
        const char* glob = nullptr;
        while ((r = sd_bus_message_read(m, "(us)", &kind, &glob)) > 0) call.globs.push_back(glob);
        // A read of 0 marks the end of the list, and only a negative one is an error. The list is
        // left here and the enclosing struct on the next line.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
        return sd_bus_message_exit_container(m);
    }

    // Records the request, returns its handle and then responds or holds it. Options may come in
    // any order, and a malformed message returns its error before anything is recorded.
    int serve(sd_bus_message* m) {
        PortalCall call;
        call.method = sd_bus_message_get_member(m);
        // The token falls back to "t" when the caller sends no handle_token.
        const char *parent = nullptr, *title = nullptr, *token = "t";
        int r = sd_bus_message_read(m, "ss", &parent, &title);
        if (r < 0) return r;
        call.parent = parent;
        call.title = title;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
        // Gives 1 for each entry entered and 0 at the end of the dictionary, so a negative value
        // after the loop is the only failure left to report.
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
            const std::string k = key;
            if (k == "handle_token") {
                r = sd_bus_message_read(m, "v", "s", &token);
            } else if (k == "current_name") {
                const char* name = nullptr;
                r = sd_bus_message_read(m, "v", "s", &name);
                if (r >= 0) call.current_name = name;
            } else if (k == "filters") {
                if ((r = sd_bus_message_enter_container(m, 'v', "a(sa(us))")) < 0) return r;
                if ((r = sd_bus_message_enter_container(m, 'a', "(sa(us))")) < 0) return r;
                // Gives 0 while another filter follows and a positive value at the end of the
                // array.
                while ((r = sd_bus_message_at_end(m, false)) == 0)
                    if ((r = read_filter(m, call)) < 0) return r;
                // Leaves the array, then the variant around it. The dictionary entry itself is
                // left after the branches, the same for every key.
                if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
                r = sd_bus_message_exit_container(m);
            } else {
                // Unknown options still have to be consumed, since a container cannot be left with
                // unread content.
                r = sd_bus_message_skip(m, "v");
            }
            if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        // The portal protocol builds the request path from the caller's bus name without its colon
        // and with dots turned into underscores. A sender of ":1.42" with token "t" gives
        // /org/freedesktop/portal/desktop/request/1_42/t.
        std::string sender = sd_bus_message_get_sender(m) + 1;
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string path = std::string(PORTAL_OBJECT) + "/request/" + sender + "/" + token;
        // The handle goes out before any Response signal, so the caller receives them in that
        // order.
        if ((r = sd_bus_reply_method_return(m, "o", path.c_str())) < 0) return r;
        // Held to the end of the method: recording the call and storing the held path become
        // visible together, and respond() reads uri_ under the same lock.
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (answer_ == Answer::Hold)
            held_ = path;
        else
            respond(path, answer_ == Answer::Choose ? 0u : 1u);
        // A positive result tells sd-bus that the call has been handled, as the reply has already
        // been sent.
        return 1;
    }

    // Called with mutex_ held, since it reads uri_, and only on the portal's thread.
    void respond(const std::string& path, uint32_t code) {
        sd_bus_message* s = nullptr;
        sd_bus_message_new_signal(bus_, &s, path.c_str(), REQUEST_INTERFACE, "Response");
        sd_bus_message_append(s, "u", code);
        // The dictionary is opened even for a cancel, because the signal's signature needs it
        // whether or not it has entries.
        sd_bus_message_open_container(s, 'a', "{sv}");
        if (code == 0) sd_bus_message_append(s, "{sv}", "uris", "as", 1, uri_.c_str());
        sd_bus_message_close_container(s);
        sd_bus_send(bus_, s, nullptr);
        sd_bus_message_unref(s);
    }

    void run() {
        while (!stop_) {
            {
                // Released before messages are processed: serve() locks the same mutex on this
                // thread and would deadlock if it were still held. A release that comes before any
                // dialog is held stays pending until one is.
                std::lock_guard lock(mutex_);
                if (release_ && !held_.empty()) {
                    respond(held_, 0);
                    held_.clear();
                    release_ = false;
                }
            }
            // Drains everything queued before sleeping, as each call handles at most one message.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            // The wait is in microseconds. Its 10 ms limit is what lets the loop notice stop_ and
            // release_, neither of which wakes the bus.
            sd_bus_wait(bus_, 10'000);
        }
    }

    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<PortalCall> calls_;
    Answer answer_ = Answer::Cancel;
    std::string uri_;
    // Request path of the held dialog, empty when there is none.
    std::string held_;
    bool release_ = false;
};

/// Every event the service gives until its dialog has closed.
std::vector<IoEvent> settle(NativePresetIo& io) {
    std::vector<IoEvent> events;
    // A dialog that does not end becomes a failed expectation after ten seconds, not a test run
    // that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        while (std::optional<IoEvent> e = io.take_event()) events.push_back(std::move(*e));
        // Asked after the events have been drained, so those already waiting in the closing turn
        // are part of the result.
        if (!io.dialog_open()) break;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(io.dialog_open()) << "the dialog never ended";
    return events;
}

std::string file_uri(const fs::path& p) {
    std::string uri = "file://";
    for (char c : p.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

/// Keeps PATH, HOME, the working folder and the bus address as they were.
class Service : public ::testing::Test {
protected:
    // The members' initialisers have run by now, so cwd_ already holds the folder to return to.
    // Clearing dir_ first gives each test an empty folder.
    Service() {
        if (const char* p = std::getenv("PATH")) path_ = p;
        if (const char* h = std::getenv("HOME")) home_ = h;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Service() override {
        ::setenv("PATH", path_.c_str(), 1);
        // An unset HOME is restored as unset, which is not the same as an empty one.
        if (home_)
            ::setenv("HOME", home_->c_str(), 1);
        else
            ::unsetenv("HOME");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", SessionBus::address().c_str(), 1);
        // Moves out first, because the current folder may be the one inside dir_ that the next
        // line deletes.
        fs::current_path(cwd_);
        fs::remove_all(dir_);
    }
    /// Makes an empty working folder of the test's the current one and gives it.
    fs::path work_in_own_folder() {
        const fs::path work = dir_ / "work";
        fs::create_directories(work);
        fs::current_path(work);
        return work;
    }
    /// Runs one export (of "Out.preset") or import to its end: the message of its failure, none
    /// when it did not end in one failure.
    static std::optional<std::string> failure_of(bool exporting) {
        NativePresetIo io(0);
        if (exporting)
            io.export_file("Out.preset", "text");
        else
            io.import_file();
        const std::vector<IoEvent> events = settle(io);
        // Exactly one event, and that one a failure. A success, a cancel or a failure followed by
        // something else all give none.
        const auto* failed = events.size() == 1 ? std::get_if<io_event::Failed>(&events[0]) : nullptr;
        return failed ? std::optional<std::string>(failed->message) : std::nullopt;
    }
    // Counts direct children only, without descending into subfolders.
    static size_t entries(const fs::path& folder) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Named after the running test. A parameterised name contains a slash, so it becomes nested
    // folders, which create_directories handles.
    fs::path dir_ = SCRATCH / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string path_;
    std::optional<std::string> home_;
    fs::path cwd_ = fs::current_path();
};

// ---- through the portal ----

struct DialogCase {
    const char* why;
    std::optional<std::string> suggested;  // none: an import
    const char* method;
    const char* title;
    const char* filter;
    std::vector<std::string> globs;
    std::optional<std::string> current_name;
};

class PortalDialogs : public Service, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(PortalDialogs, AskForTheirTitleFilterAndNameOverTheWindowAndACancelSaysNothing) {
    const DialogCase& c = GetParam();
    FakePortal portal;
    portal.answer(FakePortal::Answer::Cancel);
    // The window id is written in hexadecimal without a prefix, so 0x1a2b is expected below as
    // "x11:1a2b".
    NativePresetIo io(0x1a2b);
    if (c.suggested)
        io.export_file(*c.suggested, "text");
    else
        io.import_file();
    // A cancel closes the dialog without producing any event, not even a failure.
    EXPECT_TRUE(settle(io).empty());
    const std::vector<PortalCall> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, c.method);
    EXPECT_EQ(calls[0].parent, "x11:1a2b");
    EXPECT_EQ(calls[0].title, c.title);
    EXPECT_EQ(calls[0].filter_name, c.filter);
    EXPECT_EQ(calls[0].globs, c.globs);
    EXPECT_EQ(calls[0].current_name, c.current_name);
}

// The kind of export follows from the exact extension: ".presetbank" selects the library dialog,
// while ".PRESETBANK" is treated as a preset. In the name with separators, the slashes, leading
// dots and the two control bytes go, which leaves "ab.preset".
INSTANTIATE_TEST_SUITE_P(
    Service, PortalDialogs,
    ::testing::Values(
        DialogCase{"APreset", "Warm Pad.preset", "SaveFile", "Export Preset", "Preset", {"*.preset"}, "Warm Pad.preset"},
        DialogCase{"TheUserPresets", "User presets.presetbank", "SaveFile", "Export User Presets", "Preset library",
                   {"*.presetbank"}, "User presets.presetbank"},
        DialogCase{"ALibraryExtensionInCapitalsIsAPreset", "Loud.PRESETBANK", "SaveFile", "Export Preset", "Preset",
                   {"*.preset"}, "Loud.PRESETBANK"},
        DialogCase{"ANameWithSeparatorsAndControls", "../.a/b\x01\x7f.preset", "SaveFile", "Export Preset", "Preset",
                   {"*.preset"}, "ab.preset"},
        DialogCase{"AnImport", std::nullopt, "OpenFile", "Import Presets", "Preset or library",
                   {"*.preset", "*.presetbank"}, std::nullopt}),
    test_support::case_name<DialogCase>);

TEST_F(Service, ImportedPresetsAndLibrariesReachTheEditorAsTheirMessages) {
    FakePortal portal;
    EditorState state(std::span<const ParamSpec>{}, std::make_unique<NullLink>());
    state.set_presets(std::make_unique<MemoryStore>(), {});
    state.set_preset_io(std::make_unique<NativePresetIo>(0));
    // The space in the first name means the import works only if the service decodes the %20 in
    // the URI.
    const fs::path preset = dir_ / "my glass.preset", library = dir_ / "all.presetbank";
    write(preset, "# tapestrel preset\nname = Glass\n");
    // The bracketed heading carries folder and name, which is where the "Pads" and "Warm" looked
    // up at the end come from.
    write(library, std::string(LIBRARY_HEADER) + "\nlibrary = 1\n\n[Pads/Warm]\n# tapestrel preset\nname = Warm\n");

    const auto import = [&](const fs::path& p) {
        portal.answer(FakePortal::Answer::Choose, file_uri(p));
        // Clearing the old message is what lets the loop below wait for this import's own. Without
        // it the second import would return the first one's text at once.
        state.set_status(std::nullopt);
        state.preset_io()->import_file();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!state.session().status && std::chrono::steady_clock::now() < deadline) {
            // Moves the service's finished events into the editor state, a job done here by hand
            // because no editor is ticking.
            state.take_preset_io_events();
            std::this_thread::sleep_for(2ms);
        }
        return state.session().status;
    };
    EXPECT_EQ(import(preset), "Imported “Glass”");
    EXPECT_EQ(state.session().name, "Glass");
    EXPECT_EQ(import(library), "Imported 1 preset");
    EXPECT_TRUE(state.store()->exists(PresetPath::make("Pads", "Warm")));
}

TEST_F(Service, AnExportReplacesItsFileWholeAndAFailureLeavesNothingBehind) {
    FakePortal portal;
    NativePresetIo io(0);
    const fs::path target = dir_ / "Out.preset";
    // Existing content makes the export a replacement, so the test can tell that none of the old
    // text remains.
    write(target, "old");
    portal.answer(FakePortal::Answer::Choose, file_uri(target));
    io.export_file("Out.preset", "new text");
    std::vector<IoEvent> events = settle(io);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], IoEvent(io_event::Exported{"Out.preset"}));
    EXPECT_EQ(slurp(target), "new text");
    // The one entry is the target itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file stays";

    // The parent folder does not exist. The export has to fail and must not create it.
    portal.answer(FakePortal::Answer::Choose, file_uri(dir_ / "gone" / "Out.preset"));
    io.export_file("Out.preset", "new text");
    events = settle(io);
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = std::get_if<io_event::Failed>(&events[0]);
    ASSERT_NE(failed, nullptr);
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    // The rest of the text is left open.
    EXPECT_EQ(failed->message.rfind("Couldn't export: ", 0), 0u) << failed->message;
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(Service, APortalAnswerThatIsNoAbsoluteFilePathIsRefusedWithAMessage) {
    const fs::path work = work_in_own_folder();
    // Gives the folder one known entry, so the count at the end stays 1 unless an export wrote a
    // relative path there.
    write(work / "In.preset", "# tapestrel preset\nname = In\n");
    FakePortal portal;
    // Covers a bare name, file URIs without an absolute path, one whose "Out.preset" sits where
    // the host belongs, one naming another host, and an empty answer.
    for (const char* uri : {"Out.preset", "file:Out.preset", "file:./Out.preset", "file://Out.preset",
                            "file://other.host/tmp/Out.preset", ""}) {
        SCOPED_TRACE(uri);
        portal.answer(FakePortal::Answer::Choose, uri);
        EXPECT_EQ(failure_of(true), "Couldn't export: the chosen file is not a local file");
        EXPECT_EQ(failure_of(false), "Couldn't import: the chosen file is not a local file");
    }
    EXPECT_EQ(entries(work), 1u) << "nothing was written in the host's working folder";
}

TEST_F(Service, ASecondRequestWhileADialogIsOpenIsIgnored) {
    FakePortal portal;
    portal.answer(FakePortal::Answer::Hold);
    NativePresetIo io(0);
    const fs::path preset = dir_ / "a.preset";
    write(preset, "# tapestrel preset\nname = A\n");
    io.import_file();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the portal has the first request, so that the next two arrive while a dialog is
    // certainly open.
    while (portal.calls().empty() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(io.take_event(), std::nullopt);
        std::this_thread::sleep_for(2ms);
    }
    io.import_file();
    io.export_file("x.preset", "text");
    // Fifty turns of 2 ms give a wrongly started second dialog about 100 ms to show up in the
    // portal's calls.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(io.take_event(), std::nullopt);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(portal.calls().size(), 1u);
    // Only the first import is answered, and its single event carries the file's text unchanged.
    portal.release(file_uri(preset));
    const std::vector<IoEvent> events = settle(io);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], IoEvent(io_event::Imported{"# tapestrel preset\nname = A\n"}));
}

// ---- the browser's Export and Import buttons ----

/// The product's editor with the service a window installs, driven by raw input: the browser's
/// buttons open the portal's dialogs and the editor's ticks bring their outcome back.
class BrowserButtons : public Service {
protected:
    BrowserButtons() {
        // Installed by hand because no window is open here to do it.
        editor_->set_preset_io(std::make_unique<NativePresetIo>(0));
        state().set_app_version(std::string(bramlet::APP_VERSION.product), std::string(bramlet::APP_VERSION.version));
        const auto [w, h] = editor_->frame_size();
        frame_ = *Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    // The borrow guard is gone when the function returns, so holding the reference does not block
    // the borrows the editor makes while it ticks.
    EditorState& state() { return **editor_->state().try_borrow_mut(); }
    // Sends move, press and release 20 ms apart on the fixture's clock, then ticks and renders so
    // that panels opened by the click are in place before the caller looks for them.
    void click(Point p) {
        editor_->handle(RawInput{raw::PointerMove{{}, p}, t_ += 20.0});
        editor_->handle(RawInput{raw::PointerDown{{}, p, PointerButton::primary()}, t_ += 20.0});
        editor_->handle(RawInput{raw::PointerUp{{}, p, PointerButton::primary()}, t_ += 20.0});
        editor_->tick(t_);
        editor_->render(frame_);
    }
    static Point centre(const Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }
    template <class T>
    T* top() {
        // Null both when no panel is open and when the topmost one is of another type, so asking
        // for a type also checks what is on top.
        auto cell = editor_->view().top_panel();
        return cell ? dynamic_cast<T*>(&***cell->try_borrow_mut()) : nullptr;
    }
    PresetBrowser& open_browser() {
        for (const Control& c : bramlet::LAYOUT.controls)
            if (c.name == "program") click(centre(c.rect));
        PresetBrowser* b = top<PresetBrowser>();
        EXPECT_NE(b, nullptr);
        return *b;
    }
    void press(PresetBrowser& b, const std::string& label) {
        // Buttons are found by the label the footer reports, so the click follows the layout. An
        // unknown label fails the test.
        for (const auto& [l, r] : b.footer())
            if (l == label) return click(centre(r));
        FAIL() << "no button " << label;
    }
    /// Ticks (as the window's timer does) until the editor shows a message (cleared before the
    /// click that asked for the dialog: the answer can arrive within that click's own tick).
    std::optional<std::string> message() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            editor_->tick(t_ += 16.0);
            // The message is copied and the borrow dropped within this statement, leaving the
            // state free for the next tick.
            if (auto s = (*editor_->state().try_borrow())->session().status) return s;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // Declared before the editor and therefore destroyed after it, so the portal outlives the
    // service that talks to it.
    FakePortal portal_;
    std::unique_ptr<Editor> editor_ = bramlet::editor_with(std::make_unique<NullLink>(), std::make_unique<MemoryStore>());
    Surface frame_;
    // Time in milliseconds, shared by clicks and ticks so that it only moves forward.
    double t_ = 0.0;
};

TEST_F(BrowserButtons, ExportWritesTheCurrentPresetAndImportFilesALibraryIntoTheUserStore) {
    PresetBrowser& browser = open_browser();
    click(centre(browser.presets().row_rect(0)));  // the first preset of the bank's first folder
    // Relies on the bank's first entry being the one shown in the browser's first row.
    const std::string name = std::string(bramlet::FACTORY.front().name);
    ASSERT_EQ(state().session().name, name);

    const fs::path exported = dir_ / "Chosen.preset";
    portal_.answer(FakePortal::Answer::Choose, file_uri(exported));
    press(browser, "Export");
    // Export opens a menu over the browser. The dialog starts only when one of its rows is
    // clicked.
    auto* menu = top<List>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items(), (std::vector<std::string>{"This preset…", "All user presets…"}));
    state().set_status(std::nullopt);
    click(centre(menu->row_rect(0)));
    EXPECT_EQ(message(), "Exported “Chosen.preset”");
    ASSERT_EQ(portal_.calls().size(), 1u);
    EXPECT_EQ(portal_.calls()[0].title, "Export Preset");
    EXPECT_EQ(portal_.calls()[0].current_name, name + ".preset");
    // The file must match what the editor gives as the current preset's text, byte for byte.
    EXPECT_EQ(slurp(exported), state().current_preset_text().text);

    // A library of that preset in a folder, chosen in the import dialog, lands in the store and
    // shows among the browser's places.
    MemoryStore shelf;
    // A separate store used only to build library text, so the user store is still without this
    // preset when the import starts.
    ASSERT_TRUE(shelf.write(PresetPath::make("Pads", "Warm"), slurp(exported)));
    const fs::path library = dir_ / "Shelf.presetbank";
    write(library, export_library(shelf, bramlet::APP_VERSION).first);
    portal_.answer(FakePortal::Answer::Choose, file_uri(library));
    state().set_status(std::nullopt);
    press(browser, "Import");
    EXPECT_EQ(message(), "Imported 1 preset");
    EXPECT_EQ(portal_.calls().back().title, "Import Presets");
    EXPECT_TRUE(state().store()->exists(PresetPath::make("Pads", "Warm")));
    // Compares addresses: it has to be the same browser, not a new one opened after the import.
    EXPECT_EQ(top<PresetBrowser>(), &browser) << "the browser stays open";
    const auto& rows = browser.place_rows();
    EXPECT_NE(std::find_if(rows.begin(), rows.end(), [](const PlaceRow& r) { return r.place == Place::user("Pads"); }),
              rows.end());
    EXPECT_EQ(state().session().name, name) << "a library leaves the sound alone";
}

// ---- without a portal ----

/// A dialog program on PATH (zenity unless told otherwise) that logs its arguments and pid and
/// answers as ANSWER and CODE say; with HANG set it waits on a pipe nobody writes. HOME is a
/// folder of the test's.
class Fallback : public Service {
protected:
    // PATH becomes the test's bin folder alone, so no dialog program installed on the machine can
    // be picked up. CODE and HANG are reset because Service does not restore them. ANSWER is left
    // as it was, so a test whose program gets as far as answering must set it.
    explicit Fallback(const char* program = "zenity") {
        fs::create_directories(bin_);
        fs::create_directories(home_dir_);
        // Uses only what the shell has built in, since PATH leads nowhere else. The pid is written
        // first, so it can be read while the script hangs. Arguments are appended one to a line,
        // so a second run adds to the same log.
        write(bin_ / program, "#!/bin/sh\necho $$ > \"$FAKE_PID\"\nfor a in \"$@\"; do echo \"$a\" >> \"$FAKE_LOG\"; done\n"
                              "if [ -n \"$HANG\" ]; then read x < \"$HANG\"; fi\n"
                              "printf '%s\\n' \"$ANSWER\"\nexit \"$CODE\"\n");
        fs::permissions(bin_ / program, fs::perms::owner_all);
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("HOME", home_dir_.c_str(), 1);
        ::setenv("FAKE_LOG", (dir_ / "args").c_str(), 1);
        ::setenv("FAKE_PID", (dir_ / "pid").c_str(), 1);
        ::setenv("CODE", "0", 1);
        ::unsetenv("HANG");
    }
    // Splits the log by lines, which matches the arguments only as long as none contains a line
    // break.
    std::vector<std::string> args() {
        std::vector<std::string> lines;
        std::istringstream in(slurp(dir_ / "args"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The base class is complete before these members, so dir_ already has its value and is empty.
    fs::path bin_ = dir_ / "bin";
    fs::path home_dir_ = dir_ / "home";
};

TEST_F(Fallback, WithoutAPortalOrWithoutABusAProgramOnThePathAsksForTheFile) {
    const fs::path preset = dir_ / "b.preset";
    write(preset, "# tapestrel preset\nname = B\n");
    ::setenv("ANSWER", preset.c_str(), 1);
    for (const char* bus : {"portal absent", "no bus"}) {
        SCOPED_TRACE(bus);
        // The first turn has a working bus where nobody owns the portal's name, the second an
        // address nothing listens on. Both must end at the program.
        if (std::string_view(bus) == "no bus") ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        // The script appends to its log, so the first turn's arguments would otherwise be compared
        // again.
        fs::remove(dir_ / "args");
        NativePresetIo io(0);
        io.import_file();
        const std::vector<IoEvent> events = settle(io);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], IoEvent(io_event::Imported{"# tapestrel preset\nname = B\n"}));
        EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--title=Import Presets",
                                                    "--file-filter=Preset or library | *.preset *.presetbank"}));
    }
}

TEST_F(Fallback, ACancelledProgramSaysNothingAndAnExportIsWritten) {
    NativePresetIo io(0);
    ::setenv("CODE", "1", 1);
    ::setenv("ANSWER", "", 1);
    // Exit code 1 is how the program reports a cancel, so the empty answer printed with it must
    // not become an error.
    io.export_file("Warm.preset", "text");
    EXPECT_TRUE(settle(io).empty());
    // The suggested name is passed as a full path in the home folder, not as a bare name.
    EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--title=Export Preset", "--save",
                                                "--filename=" + (home_dir_ / "Warm.preset").string(),
                                                "--file-filter=Preset | *.preset"}));

    ::setenv("CODE", "0", 1);
    ::setenv("ANSWER", (dir_ / "Warm.preset").c_str(), 1);
    io.export_file("Warm.preset", "text");
    const std::vector<IoEvent> events = settle(io);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], IoEvent(io_event::Exported{"Warm.preset"}));
    EXPECT_EQ(slurp(dir_ / "Warm.preset"), "text");
}

TEST_F(Fallback, AnEmptyOrRelativeAnswerIsRefusedWithAMessageAndWritesNothing) {
    const fs::path work = work_in_own_folder();
    write(work / "In.preset", "# tapestrel preset\nname = In\n");
    // "In.preset" exists in the working folder, so an import that resolved relative paths would
    // succeed and be noticed. A tilde is not expanded, and a leading space makes a path that is no
    // longer absolute.
    for (const char* answer : {"", "Out.preset", "./Out.preset", "In.preset", "~/Out.preset", " /tmp/Out.preset"}) {
        SCOPED_TRACE(::testing::Message() << "answer \"" << answer << "\"");
        ::setenv("ANSWER", answer, 1);
        EXPECT_EQ(failure_of(true), "Couldn't export: the file dialog gave no absolute path");
        EXPECT_EQ(failure_of(false), "Couldn't import: the file dialog gave no absolute path");
    }
    EXPECT_EQ(entries(work), 1u) << "nothing was written in the host's working folder";
    // Shows that "~/Out.preset" did not end up in the home folder either.
    EXPECT_EQ(entries(home_dir_), 0u);
}

/// Each dialog program's arguments for a save dialog whose name starts with '-', as the
/// program received them.
struct ProgramCase {
    const char* program;
    std::vector<std::string> args;  // "HOME" stands for the test's home folder
};

class Programs : public Fallback, public ::testing::WithParamInterface<ProgramCase> {
protected:
    // GetParam() is static, so it can be called here before the base classes are constructed.
    Programs() : Fallback(GetParam().program) {}
};

TEST_P(Programs, GetANameStartingWithADashAsAPathThatIsNoOption) {
    const fs::path chosen = dir_ / "-rf.preset";
    ::setenv("ANSWER", chosen.c_str(), 1);
    NativePresetIo io(0);
    io.export_file("-rf.preset", "text");
    const std::vector<IoEvent> events = settle(io);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], IoEvent(io_event::Exported{"-rf.preset"}));
    EXPECT_EQ(slurp(chosen), "text");
    // A copy, because the home folder is known only at run time and is filled in here. Only the
    // first "HOME" in each argument is replaced, and no case has more than one.
    std::vector<std::string> want = GetParam().args;
    for (std::string& a : want)
        if (const size_t at = a.find("HOME"); at != std::string::npos) a.replace(at, 4, home_dir_.string());
    EXPECT_EQ(args(), want);
}

// The home folder in front of the name is what keeps "-rf.preset" from being read as an option. It
// matters most for kdialog, which takes the path as an argument of its own. yad differs from
// zenity and qarma only in its first option.
INSTANTIATE_TEST_SUITE_P(
    Fallback, Programs,
    ::testing::Values(
        ProgramCase{"zenity",
                    {"--file-selection", "--title=Export Preset", "--save", "--filename=HOME/-rf.preset",
                     "--file-filter=Preset | *.preset"}},
        ProgramCase{"kdialog",
                    {"--title", "Export Preset", "--getsavefilename", "HOME/-rf.preset", "Preset (*.preset)"}},
        ProgramCase{"yad",
                    {"--file", "--title=Export Preset", "--save", "--filename=HOME/-rf.preset",
                     "--file-filter=Preset | *.preset"}},
        ProgramCase{"qarma",
                    {"--file-selection", "--title=Export Preset", "--save", "--filename=HOME/-rf.preset",
                     "--file-filter=Preset | *.preset"}}),
    [](const auto& c) { return std::string(c.param.program); });

TEST(DialogFolder, IsAnAbsoluteHomeElseTheWorkingFolder) {
    const char* saved = std::getenv("HOME");
    // Copied at once, as the pointer from getenv may no longer hold once setenv changes the
    // variable. This test has no fixture, so it restores HOME itself at the end.
    const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::string> home;
        std::string want;
    };
    const std::string cwd = fs::current_path().string();
    // Trailing slashes are dropped, but a lone "/" stays as it is. A relative, empty or unset HOME
    // gives the working folder.
    const Case cases[] = {
        {"/home/someone", "/home/someone"},
        {"/home/someone//", "/home/someone"},
        {"/", "/"},
        {"relative/home", cwd},
        {"", cwd},
        {std::nullopt, cwd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)"));
        if (c.home)
            ::setenv("HOME", c.home->c_str(), 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(dialog_folder(), c.want);
    }
    if (home)
        ::setenv("HOME", home->c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(Fallback, AProgramStillOpenWhenTheWindowClosesIsEnded) {
    const fs::path fifo = dir_ / "never";
    // Opening a pipe for reading blocks until somebody opens it for writing. Nobody does, so the
    // script stays at its read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("HANG", fifo.c_str(), 1);
    // Outlives the block below, whose end destroys the service with the dialog still open.
    pid_t pid = 0;
    {
        NativePresetIo io(0);
        io.import_file();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The shell creates the file before it writes the number, so the loop waits for content
        // and not for the file to exist.
        while (slurp(dir_ / "pid").empty() && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(io.take_event(), std::nullopt);
            std::this_thread::sleep_for(2ms);
        }
        pid = std::stoi(slurp(dir_ / "pid"));
        // Signal 0 delivers nothing and only reports whether the process exists.
        EXPECT_EQ(::kill(pid, 0), 0) << "still running";
        EXPECT_TRUE(io.dialog_open());
    }
    errno = 0;
    // A killed process that nobody has waited for still counts as existing, so ESRCH shows that it
    // was reaped as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "killed and reaped";
}

TEST_F(Fallback, WithNeitherTheUserIsToldWhatToInstall) {
    // This was the only program on PATH and no portal is running, so nothing is left to show a
    // dialog.
    fs::remove(bin_ / "zenity");
    NativePresetIo io(0);
    io.import_file();
    std::vector<IoEvent> events = settle(io);
    io.export_file("a.preset", "text");
    // The second dialog's events are added to the first's, so the count of two means one failure
    // from each request.
    for (IoEvent& e : settle(io)) events.push_back(std::move(e));
    ASSERT_EQ(events.size(), 2u);
    const std::string imported = std::get<io_event::Failed>(events[0]).message;
    const std::string exported = std::get<io_event::Failed>(events[1]).message;
    EXPECT_EQ(imported.rfind("Couldn't import: ", 0), 0u) << imported;
    EXPECT_EQ(exported.rfind("Couldn't export: ", 0), 0u) << exported;
    EXPECT_NE(imported.find("xdg-desktop-portal"), std::string::npos) << imported;
    EXPECT_NE(imported.find("zenity"), std::string::npos) << imported;
}

// ---- names ----

TEST(CleanFileName, KeepsAUsableNameAndItsExtension) {
    EXPECT_EQ(clean_file_name("Warm Pad.preset"), "Warm Pad.preset");
    // Dots in front, both kinds of slash and the tab disappear, and the letters close up around
    // them.
    EXPECT_EQ(clean_file_name("..\\..//etc\tpasswd"), "etcpasswd");
    // Nothing usable remains here or in the empty name below, so both get the fallback name.
    EXPECT_EQ(clean_file_name("./."), "Preset");
    EXPECT_EQ(clean_file_name(""), "Preset");
    // Already within the limit at 150 + 40 + 7 = 197 bytes, but each \xc3 starts a two-byte
    // character that is not completed. A repair that lengthens the text, such as three-byte
    // replacement characters, would pass 200, so the limit has to hold after the repair.
    const std::string long_name = std::string(150, 'a') + std::string(40, '\xc3') + ".preset";  // invalid bytes
    // At 300 + 2 + 7 = 309 bytes the name must be cut, and the cut has to fall before the
    // extension.
    const std::string cleaned = clean_file_name(std::string(300, 'x') + "\u00e9.preset");
    EXPECT_LE(cleaned.size(), 200u);
    EXPECT_EQ(cleaned.substr(cleaned.size() - 7), ".preset");
    const std::string from_invalid = clean_file_name(long_name);
    EXPECT_LE(from_invalid.size(), 200u);
    EXPECT_TRUE(utf8::is_valid(from_invalid));
}

}  // namespace
}  // namespace tapestrel
