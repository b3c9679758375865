// Drops and pastes through the editor window: another client drags files onto the child
// window with the drag-and-drop protocol, or owns the clipboard, and the view receives the
// dropped paths at the drop position or the pasted text (asked for when the paste key comes,
// handed over when the owner's answer arrives).
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "native/embedded_window.h"
#include "tests/native/x_fixture.h"

namespace bramlet_test {
namespace {

// Pointer input and XdndPosition use root coordinates, so the tests add these offsets to reach a
// point of the child window.
constexpr int16_t PARENT_X = 30, PARENT_Y = 40;

/// A view that takes text and pastes on Control+V, recording what each paste got.
class PastingView final : public WindowView {
public:
    // Both vectors are shared with the fixture, because the window owns the view and the tests
    // read the records from outside it.
    explicit PastingView(std::shared_ptr<std::vector<std::optional<std::string>>> pastes,
                         std::shared_ptr<std::vector<raw::Drop>> drops)
        : pastes_(std::move(pastes)), drops_(std::move(drops)) {}
    std::pair<float, float> logical_size() const noexcept override { return {200.f, 100.f}; }
    void set_scale(float scale) override { scale_ = scale; }
    std::pair<uint32_t, uint32_t> frame_size() const noexcept override {
        return {static_cast<uint32_t>(200.f * scale_), static_cast<uint32_t>(100.f * scale_)};
    }
    void handle(const RawInput& event) override {
        if (const auto* k = std::get_if<raw::KeyChange>(&event.kind)) {
            // Only the press counts, so one keystroke delivered once leaves one record. The key
            // carries the typed character, hence both cases of the letter. An empty optional is
            // recorded when there is no clipboard source or when the source has no text to give
            // yet.
            if (k->pressed && k->modifiers.control && (k->key == Key{'v'} || k->key == Key{'V'}))
                pastes_->push_back(clipboard_ ? clipboard_->text() : std::nullopt);
        }
        if (const auto* d = std::get_if<raw::Drop>(&event.kind)) drops_->push_back(*d);
    }
    void tick(double) override {}
    std::span<const IRect> render(Surface&) override { return {}; }
    Cursor cursor() const override { return Cursor::Arrow; }
    // Constantly true, so a click is enough to make the window take the keyboard.
    bool takes_text() const override { return true; }
    void cancel() override {}
    void set_badge(std::optional<std::string>) override {}
    void set_clipboard(std::unique_ptr<ClipboardSource> source) override { clipboard_ = std::move(source); }
    void set_preset_io(std::unique_ptr<PresetIo>) override {}

private:
    std::shared_ptr<std::vector<std::optional<std::string>>> pastes_;
    std::shared_ptr<std::vector<raw::Drop>> drops_;
    std::unique_ptr<ClipboardSource> clipboard_;
    float scale_ = 1.f;
};

class WindowSelections : public XTestConnection {
protected:
    void SetUp() override {
        XTestConnection::SetUp();
        parent_ = make_parent(PARENT_X, PARENT_Y, 600, 400);
        // The peer is a second X client playing the other application. Its own connection keeps
        // its selection requests in a queue apart from the events of `connection_`.
        peer_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(peer_));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(peer_)).data;
        source_ = xcb_generate_id(peer_);
        // The source window is never mapped; it only provides an id that can own selections and be
        // named as the drag source.
        xcb_create_window(peer_, XCB_COPY_FROM_PARENT, source_, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // This round trip makes sure the server has created the source window before requests on
        // other connections can refer to it.
        std::free(xcb_get_input_focus_reply(peer_, xcb_get_input_focus(peer_), nullptr));
        WindowSettings settings;
        // With a zoom other than 1, physical and layout positions differ, so a missing conversion
        // shows up in the drop position.
        settings.zoom = 2.f;
        settings.clock = [this] { return now_ms_; };
        std::string error;
        window_ = open_embedded(parent_, settings, std::make_unique<PastingView>(pastes_, drops_), error);
        ASSERT_TRUE(window_) << error;
    }
    void TearDown() override {
        window_.reset();
        if (peer_) xcb_disconnect(peer_);
    }
    // Passing 0 for only-if-exists creates the atom when no client has named it yet. A failed
    // request gives XCB_ATOM_NONE.
    xcb_atom_t atom(std::string_view name) {
        auto* r = xcb_intern_atom_reply(peer_, xcb_intern_atom(peer_, 0, static_cast<uint16_t>(name.size()), name.data()),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }
    void send(xcb_atom_t type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window_->window_id();
        m.type = type;
        std::memcpy(m.data.data32, data.data(), sizeof m.data.data32);
        // An empty event mask makes the server deliver the message to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(peer_, 0, window_->window_id(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(peer_);
    }
    /// Runs the window's ticks and answers the peer's selection requests with `text` until
    /// `done` holds or two seconds pass.
    template <class Done>
    bool serve(const std::string& type, const std::string& text, Done done) {
        // The limit runs on real time, while the window sees only `now_ms_`, which moves 16 ms per
        // pass. That step is above the eight-millisecond tick limit, so no pass is swallowed by
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            now_ms_ += 16.0;
            window_->sync();
            window_->tick();
            while (xcb_generic_event_t* e = xcb_poll_for_event(peer_)) {
                // The mask strips the bit that marks events sent by another client, leaving the
                // plain event type.
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    answer_with_text(peer_, *reinterpret_cast<const xcb_selection_request_event_t*>(e), atom(type),
                                     text);
                }
                std::free(e);
            }
        }
        return true;
    }

    xcb_window_t parent_ = 0;
    xcb_connection_t* peer_ = nullptr;
    xcb_window_t source_ = 0;
    double now_ms_ = 100.0;
    std::shared_ptr<std::vector<std::optional<std::string>>> pastes_ =
        std::make_shared<std::vector<std::optional<std::string>>>();
    std::shared_ptr<std::vector<raw::Drop>> drops_ = std::make_shared<std::vector<raw::Drop>>();
    std::unique_ptr<EmbeddedWindow> window_;
};

TEST_F(WindowSelections, DroppedFilesReachTheViewAtTheDropPositionInLayoutUnits) {
    // The peer has to own XdndSelection before the drop, because the request for the dropped data
    // goes to the owner of that selection.
    xcb_set_selection_owner(peer_, source_, atom("XdndSelection"), XCB_CURRENT_TIME);
    // Enter with text/uri-list among the three offered types, then a position and the drop.
    send(atom("XdndEnter"), {source_, 5u << 24, atom("text/plain"), atom("text/uri-list"), 0});
    const uint32_t root_x = PARENT_X + 100, root_y = PARENT_Y + 60;  // (50, 30) at zoom 2
    // The position is packed with x in the upper 16 bits: root (130, 100) becomes 0x00820064.
    // Taking off the parent's (30, 40) leaves (100, 60) physical pixels.
    send(atom("XdndPosition"), {source_, 0, (root_x << 16) | root_y, XCB_CURRENT_TIME, atom("XdndActionCopy")});
    // XdndDrop carries no coordinates, so the position the view gets has to come from the
    // XdndPosition before it.
    send(atom("XdndDrop"), {source_, 0, XCB_CURRENT_TIME, 0, 0});
    ASSERT_TRUE(serve("text/uri-list", "file:///tmp/b.PRESET\r\nfile:///tmp/with%20space.txt\r\n",
                      [&] { return !drops_->empty(); }));
    ASSERT_EQ(drops_->size(), 1u);
    const auto* paths = drops_->front().payload.file_paths();
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(*paths, (std::vector<std::string>{"/tmp/b.PRESET", "/tmp/with space.txt"}));
    EXPECT_EQ(drops_->front().position, (Point{50.f, 30.f}));
}

TEST_F(WindowSelections, APasteAsksTheClipboardOwnerAndGetsItsTextWhenTheAnswerArrives) {
    xcb_set_selection_owner(peer_, source_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // Waits until the server has recorded the new owner, since the keys below travel over a
    // different connection.
    std::free(xcb_get_input_focus_reply(peer_, xcb_get_input_focus(peer_), nullptr));
    // A click into the text-taking view gives it the keyboard.
    pointer_to(PARENT_X + 20, PARENT_Y + 20);
    click(1);
    window_->sync();
    window_->drain();
    // Fake keys go to the focused window, so without the focus the paste could not reach the view.
    ASSERT_EQ(focus(), window_->window_id());

    // Control goes down before V and up after it, so the V press carries the modifier. It is
    // already released when `serve` starts, yet the repeated key must still report Control, or the
    // view would not record a second paste.
    key(XKB_KEY_Control_L, true);
    tap(XKB_KEY_v);
    key(XKB_KEY_Control_L, false);
    ASSERT_TRUE(serve("UTF8_STRING", "Grüße, Ø", [&] { return pastes_->size() >= 2; }));
    // The key first finds nothing (the question is out), then comes again with the answer.
    EXPECT_EQ(*pastes_, (std::vector<std::optional<std::string>>{std::nullopt, std::string("Grüße, Ø")}));
}

TEST_F(WindowSelections, APasteWithNoOwnerGivesUpQuietly) {
    xcb_set_selection_owner(peer_, XCB_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    pointer_to(PARENT_X + 20, PARENT_Y + 20);
    click(1);
    window_->sync();
    window_->drain();
    key(XKB_KEY_Control_L, true);
    tap(XKB_KEY_v);
    key(XKB_KEY_Control_L, false);
    // The false result means the full two seconds passed without a second record; stopping earlier
    // could miss a key that comes again late.
    EXPECT_FALSE(serve("UTF8_STRING", "", [&] { return pastes_->size() >= 2; }));
    EXPECT_EQ(*pastes_, (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace
}  // namespace bramlet_test
