// The product's editor in the window, with another client owning the clipboard: Save As is
// opened, a click into it takes the keyboard, Control+A and Control+V put the clipboard's text
// into its name field, and Enter saves the sound under that name.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <memory>
#include <string>

#include "bridge/engine_link.h"
#include "editor/editor_view.h"
#include "native/embedded_window.h"
#include "presets/store.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/preview.h"
#include "product/params.h"
#include "tests/native/x_fixture.h"

namespace bramlet_test {
namespace {

// Plays a user and a second X client against one editor window. The fixture's extra connection
// owns the clipboard, and each turn of its serve loop moves a fake clock, syncs and ticks the
// window, then answers the selection requests that have arrived. Nothing else in the test ticks
// the window, so every batch of injected input is followed by a serve call before its effect is
// checked.
constexpr int16_t PARENT_X = 0, PARENT_Y = 0;

class PasteIntoSaveAs : public XTestConnection {
protected:
    // Creates the atom if the server has none of that name. The reply is heap memory the caller
    // frees, and a null reply gives XCB_ATOM_NONE.
    xcb_atom_t atom(std::string_view name) {
        auto* r = xcb_intern_atom_reply(
            owner_, xcb_intern_atom(owner_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }
    /// Ticks the window and answers clipboard requests with `text` for `ms` of editor time.
    void serve(EmbeddedWindow& w, const std::string& text, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // The window's clock setting reads this value, so editor time advances 16 ms a turn
            // however long the turn really takes.
            now_ms_ += 16.0;
            w.sync();
            w.tick();
            while (xcb_generic_event_t* e = xcb_poll_for_event(owner_)) {
                // The top bit of response_type only marks events sent by another client, so it is
                // masked off before the comparison.
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    answer_with_text(owner_, *reinterpret_cast<const xcb_selection_request_event_t*>(e), atom("UTF8_STRING"),
                                     text);
                }
                std::free(e);
            }
        }
    }
    void TearDown() override {
        // Null when the test stopped before connecting. A connection that failed to open is still
        // an object and is released here too.
        if (owner_) xcb_disconnect(owner_);
    }

    xcb_connection_t* owner_ = nullptr;
    double now_ms_ = 100.0;
};

TEST_F(PasteIntoSaveAs, TheClipboardsTextNamesTheSavedPreset) {
    const xcb_window_t parent = make_parent(PARENT_X, PARENT_Y, 900, 500);
    owner_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(owner_));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(owner_)).data;
    const xcb_window_t clip = xcb_generate_id(owner_);
    // A selection is owned by a window, so this 1x1 one exists for that alone and is not mapped.
    xcb_create_window(owner_, XCB_COPY_FROM_PARENT, clip, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(owner_, clip, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // Waiting for any reply makes the server handle the earlier requests on this connection first,
    // so the clipboard has its owner before the editor asks for it.
    std::free(xcb_get_input_focus_reply(owner_, xcb_get_input_focus(owner_), nullptr));

    const auto defaults = bramlet::default_values();
    const std::vector<float> values(defaults.begin(), defaults.end());
    auto ends = tapestrel::bridge(values, bramlet::PARAM_COUNT, 4096);
    auto store = std::make_unique<tapestrel::MemoryStore>();
    // Borrowed pointer: the editor takes the store and the window takes the editor, so it is read
    // only while `w` lives.
    const tapestrel::MemoryStore* saved = store.get();
    auto editor = bramlet::editor_with(std::make_unique<tapestrel::EditorEnd>(std::move(ends.editor)), std::move(store));
    tapestrel::Editor* view = editor.get();
    WindowSettings settings;
    settings.clock = [this] { return now_ms_; };
    std::string error;
    auto w = open_embedded(parent, settings, std::move(editor), error);
    ASSERT_TRUE(w) << error;
    {
        // The block ends this mutable borrow before the window is ticked again.
        auto state = view->state().try_borrow_mut();
        ASSERT_TRUE(state);
        view->view().open_save_as(**state);
    }
    serve(*w, "", 2);
    ASSERT_TRUE(view->takes_text());
    const auto panel = view->view().top_panel_rect();
    ASSERT_TRUE(panel);
    // A click on the dialog's title row: inside the panel, on nothing that acts.
    pointer_to(static_cast<int16_t>(PARENT_X + panel->x + panel->w / 2), static_cast<int16_t>(PARENT_Y + panel->y + 6));
    click(1);
    serve(*w, "", 2);
    ASSERT_EQ(focus(), w->window_id()) << "the text field takes the keyboard";

    key(XKB_KEY_Control_L, true);
    tap(XKB_KEY_a);
    tap(XKB_KEY_v);
    key(XKB_KEY_Control_L, false);
    // A paste is a request, an answer and a read, which take more than one turn. The check mark
    // also proves that text outside ASCII survives the trip.
    serve(*w, "Glass Harp ✓", 10);
    tap(XKB_KEY_Return);
    serve(*w, "", 4);

    bool found = false;
    for (const tapestrel::Folder& f : saved->tree())
        for (const std::string& name : f.presets) found = found || name == "Glass Harp ✓";
    EXPECT_TRUE(found) << "the sound was saved under the pasted name";
    EXPECT_FALSE(view->takes_text()) << "the dialog closed after saving";
    EXPECT_EQ(focus(), parent) << "the keyboard went back to the host's window";
}

}  // namespace
}  // namespace bramlet_test
