// The preset browser in the editor view over the small faceplate, driven by raw input: opened
// by the preset field's middle, loading, searching, saving a factory preset, renaming, moving
// by drag, deleting folders, the footer with and without a platform import/export service,
// and store failures shown without losing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/dialogs.h"
#include "editor/editor_view.h"
#include "editor/preset_browser.h"
#include "fake_editor.h"
#include "full_repaint.h"
#include "presets/dir_store.h"
#include "small_faceplate.h"
#include "support/temp_data_home.h"

namespace tapestrel {
namespace {

using testing::RecordingLink;
using testing::SMALL_TABLE;

/// The small faceplate in a window where the browser has its full size (520 x 320 at 20, 20).
const Layout WIDE_LAYOUT{testing::SMALL_CONTROLS, {}, 560.f, 360.f};

// These four build one raw event stamped with time t. A pointer event is aimed at p with the
// primary button, and key reports a press with no matching release, so keyboard input in these
// tests is made of presses alone.
RawInput down(Point p, double t) { return {raw::PointerDown{{}, p, PointerButton::primary()}, t}; }
RawInput up(Point p, double t) { return {raw::PointerUp{{}, p, PointerButton::primary()}, t}; }
RawInput move_to(Point p, double t) { return {raw::PointerMove{{}, p}, t}; }
RawInput key(Key k, double t) { return {raw::KeyChange{k, {}, true}, t}; }
// The tests aim at the middle of a rectangle, so a press lands well inside it. The browser's own
// rectangle {20, 20, 520, 320}, for example, gives (280, 180).
Point centre(const Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }
Point middle_of_preset_field() { return centre(testing::SMALL_CONTROLS[testing::PRESET_FIELD].rect); }

/// A preset text of the small faceplate: attack `attack`, named `name`.
std::string preset_text(const std::string& name, float attack) {
    // The values are positional in SMALL_TABLE. Attack goes first, and the second parameter is
    // held at 1, so two fixture presets differ in name and attack alone.
    const float values[] = {attack, 1.f};
    return Preset::capture(name, SMALL_TABLE, values).to_text(SMALL_TABLE);
}

// Holds an editor state with a four-preset factory bank and an in-memory user store, the view over
// it, and helpers that act through raw input. Each preset has its own attack value, 1 to 8, so a
// loaded value tells which preset it came from.
class Browser : public ::testing::Test {
protected:
    Browser() {
        // Filled before bank_, which indexes into it. The index matches the attack value minus
        // one: texts_[2] is "Mirror Horn" with attack 3.
        texts_ = {preset_text("Deep Sub", 1.f), preset_text("Calm Mirror", 2.f), preset_text("Mirror Horn", 3.f),
                  preset_text("Glass", 4.f)};
        bank_ = {FactoryPreset{"Bass", "Deep Sub", texts_[0]}, FactoryPreset{"Brass", "Calm Mirror", texts_[1]},
                 FactoryPreset{"Brass", "Mirror Horn", texts_[2]}, FactoryPreset{"Keys", "Glass", texts_[3]}};
        auto store = std::make_unique<MemoryStore>();
        // Pads goes in before Leads on purpose of nothing but insertion order: the browser lists
        // Leads first, so a test that names rows must not count on the order used here.
        EXPECT_TRUE(store->add_folder("Pads"));
        EXPECT_TRUE(store->add_folder("Leads"));
        EXPECT_TRUE(store->write(PresetPath::make("Pads", "Warm"), preset_text("Warm", 5.f)));
        EXPECT_TRUE(store->write(PresetPath::make("Pads", "Cold"), preset_text("Cold", 6.f)));
        EXPECT_TRUE(store->write(PresetPath::root("Mirrorball"), preset_text("Mirrorball", 7.f)));
        // A preset whose text names it otherwise: the listed name is the one that counts.
        EXPECT_TRUE(store->write(PresetPath::make("Leads", "Renamed"), preset_text("Old Name", 8.f)));
        state_ = std::make_unique<EditorState>(WIDE_LAYOUT, SMALL_TABLE, testing::small_bindings(),
                                               std::make_unique<RecordingLink>());
        state_->set_presets(std::move(store), bank_);
        // Built after set_presets, so the state already has its store and bank when the view first
        // sees it.
        view_ = std::make_unique<EditorView>(*state_,
                                             std::make_unique<EmbeddedRaster>(pngs_, ColorF{0.1f, 0.1f, 0.1f, 1.f}));
        frame_ = *Surface::create(560, 360);
        // Gives frame_ a complete picture before any input, so that later renders into the same
        // surface have something to update and frame_is_full() has something to compare.
        view_->render(*state_, frame_);
    }
    // The body runs while both state_ and view_ are still alive, which close needs. Doing this
    // after member destruction has begun would be too late.
    ~Browser() override { view_->close(*state_); }

    // Press and release at the same point, with the clock moved on by 50 before each, so the two
    // events have different times.
    void click(Point p) {
        view_->handle(*state_, down(p, t_ += 50.0));
        view_->handle(*state_, up(p, t_ += 50.0));
    }
    // Sends one key per char, so it suits ASCII text. A character of several UTF-8 bytes would
    // arrive as several keys; type_chars of the disk fixture handles those.
    void type(std::string_view text) {
        for (char c : text) view_->handle(*state_, key(Key{static_cast<uint32_t>(c)}, t_ += 10.0));
    }
    /// Opens the browser from the preset field and keeps hold of it.
    PresetBrowser& open() {
        click(middle_of_preset_field());
        auto top = view_->top_panel();
        // EXPECT and not ASSERT, because ASSERT returns void and cannot be used in a function that
        // returns a reference.
        EXPECT_TRUE(top);
        // Keeps the browser's own panel, so browser() still reaches it while a menu, a name field
        // or a dialog is on top.
        cell_ = *top;
        return browser();
    }
    // Needs cell_ to be set, by open() or by the test itself. The borrow ends when this returns
    // and only the plain reference goes out, so the reference is used without holding the borrow.
    // The cast throws std::bad_cast if the panel is of another type.
    PresetBrowser& browser() {
        auto p = cell_->try_borrow_mut();
        return dynamic_cast<PresetBrowser&>(***p);
    }
    // Gives null both when no panel is open and when the top one is not a T. So top<SaveAs>()
    // being null shows that no save dialog is on top, and top<PresetBrowser>() equal to &browser()
    // shows that nothing covers the browser.
    template <class T>
    T* top() {
        auto cell = view_->top_panel();
        if (!cell) return nullptr;
        auto p = cell->try_borrow_mut();
        return dynamic_cast<T*>(&***p);
    }
    /// The centre of row `row` of a list of the browser.
    static Point row_point(const List& list, size_t row) { return centre(list.row_rect(row)); }
    // Finds the row in the places list, skipping rows that are not places, such as the headings
    // and the new folder row. In the fixture Factory Bass is row 1 and the user folder Pads is row
    // 7. The index holds until the list changes, so tests look it up again after a change.
    std::optional<size_t> place_row(const Place& place) {
        const auto& rows = browser().place_rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == PlaceRow::Kind::Place && rows[i].place == place) return i;
        return std::nullopt;
    }
    // Looks through the entries now listed, so the right place must be shown first. The first
    // match wins, and a name not listed gives nullopt.
    std::optional<size_t> preset_row(const std::string& name) {
        const auto& entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return i;
        return std::nullopt;
    }
    // An unlisted place makes value() throw, which fails the test here and not at some later click
    // on a wrong row.
    void show(const Place& place) { click(row_point(browser().places(), place_row(place).value())); }
    /// Presses the menu glyph of a row: the pointer moves there first, as a hand does.
    void press_glyph(const List& list, size_t row) {
        const Point p = centre(PresetBrowser::glyph_area(list, row));
        view_->handle(*state_, move_to(p, t_ += 10.0));
        click(p);
    }
    // Picks an item from the menu on top, so a press on a glyph or on Export must come first. The
    // text has to match exactly. A failed ASSERT leaves this helper but not the test that called
    // it.
    void choose(const std::string& item) {
        List* menu = top<List>();
        ASSERT_NE(menu, nullptr);
        const auto& items = menu->items();
        const auto at = std::find(items.begin(), items.end(), item);
        ASSERT_NE(at, items.end()) << item;
        // The iterator distance is the row number: in {"Uncategorised", "Leads"}, "Leads" is at 1.
        click(row_point(*menu, static_cast<size_t>(at - items.begin())));
    }
    void press_footer(const std::string& label) {
        // Returns straight after the click, so the loop does not go on over a footer that the
        // click may have changed. The label must match in full, including the single "…" character
        // of "Save As…".
        for (const auto& [l, r] : browser().footer())
            if (l == label) return click(centre(r));
        FAIL() << "no footer button " << label;
    }
    // Goes by way of the midpoint, so the browser gets two moves between press and release, as in
    // a real drag, and not one jump.
    void drag(Point from, Point to) {
        view_->handle(*state_, down(from, t_ += 50.0));
        view_->handle(*state_, move_to(Point{(from.x + to.x) / 2.f, (from.y + to.y) / 2.f}, t_ += 20.0));
        view_->handle(*state_, move_to(to, t_ += 20.0));
        view_->handle(*state_, up(to, t_ += 50.0));
    }
    // Asks the state each time, since set_presets can put another store in place. Changes made
    // through this go round the browser, whose lists may then be out of date.
    PresetStore& store() { return *state_->store(); }
    /// The frame after a render equals a full repaint: what changed was damaged.
    ::testing::AssertionResult frame_is_full() { return testing::frame_is_full(*view_, *state_, frame_); }

    // Members are destroyed in reverse order: cell_ and view_ go before state_, pngs_, bank_ and
    // texts_, which they were built on. Keep that order when adding members.
    std::vector<std::string> texts_;
    std::vector<FactoryPreset> bank_;
    EmbeddedPngs pngs_{};
    std::unique_ptr<EditorState> state_;
    std::unique_ptr<EditorView> view_;
    // Empty until open() or a test sets it; browser() dereferences it without a check.
    std::optional<SharedPanel> cell_;
    Surface frame_;
    // The one clock behind the events and ticks. The helpers advance it before stamping, so input
    // reaches the view in time order.
    double t_ = 0.0;
};

// With no preset loaded there is no current place to show, so the browser falls back to the first
// folder of the bank.
TEST_F(Browser, OpensFromThePresetFieldOnTheBanksFirstFolder) {
    PresetBrowser& b = open();
    EXPECT_EQ(b.place(), Place::factory("Bass"));
    EXPECT_EQ(b.presets().items(), (std::vector<std::string>{"Deep Sub"}));
    // The three leading spaces are part of the item text. User folders come sorted, with the root
    // shown first as "Uncategorised".
    EXPECT_EQ(b.places().items(),
              (std::vector<std::string>{"FACTORY", "   Bass", "   Brass", "   Keys", "USER", "   Uncategorised",
                                        "   Leads", "   Pads", "   + New Folder"}));
    // Rows 0 and 4 are the FACTORY and USER headings, set apart from the places below them.
    EXPECT_TRUE(b.places().dimmed(0) && b.places().dimmed(4));
    EXPECT_EQ(b.places().selected(), std::optional<size_t>(1));
    // The window is 560 x 360, and 20 on each side leaves 560 - 40 = 520 by 360 - 40 = 320.
    EXPECT_EQ(b.rect(), (Rect{20.f, 20.f, 520.f, 320.f}));
    view_->render(*state_, frame_);
}

// Uses no fixture or view, because browser_for builds the browser from the state alone.
TEST(BrowserWithoutBank, OpensOnTheUserRoot) {
    EditorState state(WIDE_LAYOUT, SMALL_TABLE, testing::small_bindings(), std::make_unique<RecordingLink>());
    state.set_presets(std::make_unique<MemoryStore>(), {});
    auto b = browser_for(state, BrowserActions::of(state));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->place(), Place::user(std::nullopt));
    // An empty bank drops the FACTORY heading altogether, while the user root and the new folder
    // row are there even for an empty store.
    EXPECT_EQ(b->places().items(), (std::vector<std::string>{"USER", "   Uncategorised", "   + New Folder"}));

    // Without a store there is nothing to browse, and browser_for gives null instead of an empty
    // browser.
    state.set_presets(nullptr, {});
    EXPECT_FALSE(browser_for(state, BrowserActions::of(state)));
}

TEST_F(Browser, OpensOnTheCurrentPresetsPlaceOrThePlaceOfItsName) {
    // Sets a name without a place, so the browser has to find "Cold" by name, which leads to the
    // user folder Pads.
    state_->set_preset_name("Cold");
    EXPECT_EQ(open().place(), Place::user("Pads"));
    EXPECT_EQ(browser().presets().selected(), preset_row("Cold"));
    // The browser has to go first, because open() clicks the preset field of the faceplate beneath
    // it.
    view_->close_panel();
    state_->set_preset_place(Place::factory("Keys"));
    state_->set_preset_name("Glass");
    EXPECT_EQ(open().place(), Place::factory("Keys"));
}

TEST_F(Browser, SearchListsMatchesOfEveryPlaceAndClearingReturns) {
    open();
    // No click into a field is needed: keys typed at the open browser go to its search. Case is
    // ignored and the match may be anywhere in the name, so "mirror" finds "Calm Mirror" as well
    // as "Mirrorball".
    type("mirror");
    EXPECT_EQ(browser().presets().items(),
              (std::vector<std::string>{"Calm Mirror  ·  Factory · Brass", "Mirror Horn  ·  Factory · Brass",
                                        "Mirrorball  ·  User · Uncategorised"}));
    // Six backspaces for the six letters of "mirror". Once the search is empty, the place shown
    // before it comes back.
    for (int i = 0; i < 6; ++i) view_->handle(*state_, key(Key::BACKSPACE, t_ += 10.0));
    EXPECT_EQ(browser().place(), Place::factory("Bass"));
    EXPECT_EQ(browser().presets().items(), (std::vector<std::string>{"Deep Sub"}));
}

TEST_F(Browser, ClickingAPresetLoadsItUnderItsListedName) {
    open();
    show(Place::user("Leads"));
    click(row_point(browser().presets(), preset_row("Renamed").value()));
    // The text inside the preset says "Old Name", so this fails if the load takes the name from
    // the text and not from the list.
    EXPECT_EQ(state_->session().name, std::optional<std::string>("Renamed"));
    EXPECT_EQ(state_->session().place, std::optional<Place>(Place::user("Leads")));
    // 8 is the attack written for "Renamed" in the fixture, so the sound was loaded and not just
    // its name.
    EXPECT_FLOAT_EQ(state_->model().value(testing::ATTACK), 8.f);
    EXPECT_EQ(browser().presets().selected(), preset_row("Renamed"));
}

TEST_F(Browser, APresetThatHasGoneOrDoesNotParseSaysWhy) {
    open();
    show(Place::user("Pads"));
    // Both changes go straight to the store, behind the browser's back. One preset then fails on
    // parsing and the other on reading.
    ASSERT_TRUE(store().write(PresetPath::make("Pads", "Cold"), "not a preset"));
    ASSERT_TRUE(store().remove(PresetPath::make("Pads", "Warm")));
    // The list still shows both until it is rebuilt.
    click(row_point(browser().presets(), preset_row("Warm").value()));
    EXPECT_EQ(browser().status(), std::optional<std::string>("“Warm” has gone"));
    click(row_point(browser().presets(), preset_row("Cold").value()));
    ASSERT_TRUE(browser().status());
    // rfind from position 0 tests for a prefix. The reason that follows comes from the parser, and
    // its wording is left open here.
    EXPECT_EQ(browser().status()->rfind("“Cold”: ", 0), 0u) << *browser().status();
    // Neither failed load touched the session, which still has no preset name.
    EXPECT_EQ(state_->session().name, std::nullopt);
}

TEST_F(Browser, SaveOnAFactoryPresetOffersItsCategoryFolderAndCreatesIt) {
    open();
    click(row_point(browser().presets(), 0));  // Deep Sub, Factory Bass
    ASSERT_EQ(state_->session().place, std::optional<Place>(Place::factory("Bass")));
    press_footer("Save");
    SaveAs* dialog = top<SaveAs>();
    ASSERT_NE(dialog, nullptr);
    // The store has no folder "Bass" yet. The dialog offers the factory category as a folder, and
    // saving is what creates it.
    EXPECT_EQ(dialog->folder(), std::optional<std::string>("Bass"));
    EXPECT_EQ(dialog->name().text(), "Deep Sub");
    click(centre(dialog->save_button()));
    // The dialog has closed, so the pointer fetched above is not used from here on.
    EXPECT_EQ(top<SaveAs>(), nullptr);
    EXPECT_TRUE(store().exists(PresetPath::make("Bass", "Deep Sub")));
    // The session moves from the factory preset to the saved copy, and the browser follows, so a
    // further Save would write in place.
    EXPECT_EQ(state_->session().place, std::optional<Place>(Place::user("Bass")));
    EXPECT_EQ(browser().place(), Place::user("Bass"));
    EXPECT_EQ(browser().presets().items(), (std::vector<std::string>{"Deep Sub"}));
}

TEST_F(Browser, SaveOnAUserPresetWritesInPlace) {
    open();
    show(Place::user("Pads"));
    click(row_point(browser().presets(), preset_row("Warm").value()));
    state_->edit([](Edit& e) { e.set(testing::ATTACK, 9.f); });
    press_footer("Save");
    // No dialog came up: a preset that already has a user place is written directly.
    EXPECT_EQ(top<PresetBrowser>(), &browser());
    const Result<Preset> saved = Preset::parse(*store().read(PresetPath::make("Pads", "Warm")));
    ASSERT_TRUE(saved);
    // The edited 9 has replaced the fixture's 5, read back from the stored text and not from the
    // live model.
    EXPECT_EQ(saved->values_for(SMALL_TABLE)[testing::ATTACK], 9.f);
    EXPECT_EQ(state_->session().status, std::optional<std::string>("Saved “Warm”"));
}

TEST_F(Browser, RenamingOntoAnExistingNameKeepsTheFieldOpenAndSaysWhy) {
    open();
    show(Place::user("Pads"));
    press_glyph(browser().presets(), preset_row("Warm").value());
    choose("Rename");
    TextField* field = top<TextField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->title(), "Preset Name");
    EXPECT_EQ(field->rect(), browser().presets().row_rect(preset_row("Warm").value())) << "none of the row shows beside it";
    // Typing replaces the name the field opened with, so the result is "Cold" and not "WarmCold",
    // as the message below confirms.
    type("Cold");
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    // The same field is still on top after Enter, so the user can correct the name without
    // starting again.
    EXPECT_EQ(top<TextField>(), field);
    EXPECT_EQ(browser().status(), std::optional<std::string>("a preset called \"Pads/Cold\" already exists"));
    EXPECT_EQ(store().read(PresetPath::make("Pads", "Warm")), preset_text("Warm", 5.f));
    EXPECT_EQ(store().read(PresetPath::make("Pads", "Cold")), preset_text("Cold", 6.f));

    // Four backspaces remove "Cold", which the refused rename left in the field.
    for (int i = 0; i < 4; ++i) view_->handle(*state_, key(Key::BACKSPACE, t_ += 10.0));
    // The spaces at both ends are trimmed before the rename, so the preset is stored as "Hot".
    type(" Hot ");
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    EXPECT_EQ(top<PresetBrowser>(), &browser());
    EXPECT_TRUE(store().exists(PresetPath::make("Pads", "Hot")));
    // The rename that succeeds also clears the message left by the one that failed.
    EXPECT_EQ(browser().status(), std::nullopt);
    EXPECT_TRUE(preset_row("Hot"));
}

TEST_F(Browser, RenamingTheCurrentPresetRenamesTheSound) {
    open();
    show(Place::user("Pads"));
    click(row_point(browser().presets(), preset_row("Warm").value()));
    press_glyph(browser().presets(), preset_row("Warm").value());
    choose("Rename");
    type("Hot");
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    // The session takes the new name without a reload. Otherwise it would go on pointing at a
    // preset that is no longer there.
    EXPECT_EQ(state_->session().name, std::optional<std::string>("Hot"));
    EXPECT_EQ(browser().presets().selected(), preset_row("Hot"));
}

TEST_F(Browser, DeletingTheFolderOfTheCurrentPresetKeepsItsNameButNotItsPlace) {
    open();
    show(Place::user("Pads"));
    click(row_point(browser().presets(), preset_row("Warm").value()));
    press_glyph(browser().places(), place_row(Place::user("Pads")).value());
    choose("Delete");
    Confirm* confirm = top<Confirm>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(), "Delete “Pads” and its 2 presets?");
    click(centre(confirm->action_button()));
    EXPECT_EQ(top<PresetBrowser>(), &browser());
    EXPECT_EQ(state_->session().name, std::optional<std::string>("Warm"));
    // The sound stays loaded under its name, but a place in a deleted folder would be stale, so it
    // is dropped.
    EXPECT_EQ(state_->session().place, std::nullopt);
    // The shown folder has gone too, so the browser falls back to the user root.
    EXPECT_EQ(browser().place(), Place::user(std::nullopt));
    EXPECT_EQ(browser().places().selected(), place_row(Place::user(std::nullopt)));
    EXPECT_EQ(browser().status(), std::optional<std::string>("Deleted “Pads”"));
    EXPECT_FALSE(place_row(Place::user("Pads")));
}

TEST_F(Browser, DeleteConfirmationsCountTheFoldersPresets) {
    // Added before the browser opens, so that its list includes the new folder.
    ASSERT_TRUE(store().add_folder("Empty"));
    ASSERT_TRUE(store().write(PresetPath::make("Empty", "Solo"), preset_text("Solo", 1.f)));
    open();
    press_glyph(browser().places(), place_row(Place::user("Empty")).value());
    choose("Delete");
    ASSERT_NE(top<Confirm>(), nullptr);
    EXPECT_EQ(top<Confirm>()->message(), "Delete “Empty” and its preset?");
    click(centre(top<Confirm>()->cancel_button()));
    // Cancel leaves the folder's preset in the store.
    EXPECT_TRUE(store().exists(PresetPath::make("Empty", "Solo")));

    // Emptied directly in the store while the browser is open. The next question has no count, so
    // it reflects the store's present content: one preset gives "and its preset", none gives just
    // the folder name.
    ASSERT_TRUE(store().remove(PresetPath::make("Empty", "Solo")));
    press_glyph(browser().places(), place_row(Place::user("Empty")).value());
    choose("Delete");
    ASSERT_NE(top<Confirm>(), nullptr);
    EXPECT_EQ(top<Confirm>()->message(), "Delete “Empty”?");
}

TEST_F(Browser, DeletingAPresetAsksAndThenRemovesIt) {
    open();
    show(Place::user("Pads"));
    press_glyph(browser().presets(), preset_row("Cold").value());
    choose("Delete");
    ASSERT_NE(top<Confirm>(), nullptr);
    // A preset is named with its folder, which tells it apart from one of the same name elsewhere.
    EXPECT_EQ(top<Confirm>()->message(), "Delete “Pads/Cold”?");
    click(centre(top<Confirm>()->action_button()));
    EXPECT_FALSE(store().exists(PresetPath::make("Pads", "Cold")));
    EXPECT_EQ(browser().status(), std::optional<std::string>("Deleted “Pads/Cold”"));
    EXPECT_EQ(browser().presets().items(), (std::vector<std::string>{"Warm"}));
}

TEST_F(Browser, DraggingAFactoryPresetDoesNothing) {
    PresetBrowser& b = open();
    const Point from = row_point(b.presets(), 0);
    const Point to = row_point(b.places(), place_row(Place::user("Pads")).value());
    view_->handle(*state_, down(from, t_ += 50.0));
    view_->handle(*state_, move_to(to, t_ += 20.0));
    // Factory presets cannot be moved, so the pointer leaving the row with the button held starts
    // no drag.
    EXPECT_FALSE(b.dragging());
    view_->handle(*state_, up(to, t_ += 50.0));
    // Entry 2 of the tree is Pads, after the root and Leads. Its presets are still the two from
    // the fixture.
    EXPECT_EQ(store().tree()[2].presets, (std::vector<std::string>{"Cold", "Warm"}));
    // A press on one row released elsewhere is not a click, so the factory preset is not loaded
    // either.
    EXPECT_EQ(state_->session().name, std::nullopt);
}

TEST_F(Browser, DraggingAUserPresetOntoAFolderMovesIt) {
    open();
    show(Place::user("Pads"));
    // Taken once, before the drag: the press has to land on the row where "Warm" stands now.
    const Point from = row_point(browser().presets(), preset_row("Warm").value());
    // Over its own folder there is no target; a release there does nothing.
    view_->handle(*state_, down(from, t_ += 50.0));
    view_->handle(*state_, move_to(row_point(browser().places(), place_row(Place::user("Pads")).value()), t_ += 20.0));
    // The drag is under way even where a drop would do nothing; dragging and having a target are
    // separate.
    EXPECT_TRUE(browser().dragging());
    EXPECT_EQ(browser().drop_target(), std::nullopt);
    // A factory folder is no target either.
    view_->handle(*state_, move_to(row_point(browser().places(), place_row(Place::factory("Bass")).value()), t_));
    EXPECT_EQ(browser().drop_target(), std::nullopt);
    const Point leads = row_point(browser().places(), place_row(Place::user("Leads")).value());
    view_->handle(*state_, move_to(leads, t_ += 20.0));
    // The target is a row number of the places list, here row 6 for Leads.
    EXPECT_EQ(browser().drop_target(), place_row(Place::user("Leads")));
    EXPECT_TRUE(frame_is_full());  // the ghost and the target outline as they move
    // Away from any target, the ghost alone moves.
    view_->handle(*state_, move_to(Point{300.f, 100.f}, t_ += 20.0));
    EXPECT_TRUE(frame_is_full());
    view_->handle(*state_, move_to(Point{320.f, 200.f}, t_ += 20.0));
    EXPECT_TRUE(frame_is_full());
    view_->handle(*state_, move_to(leads, t_ += 20.0));
    view_->handle(*state_, up(leads, t_ += 50.0));
    EXPECT_TRUE(frame_is_full());

    EXPECT_FALSE(browser().dragging());
    EXPECT_FALSE(store().exists(PresetPath::make("Pads", "Warm")));
    // The text arrives unchanged, so the move carries the preset over as it is.
    EXPECT_EQ(store().read(PresetPath::make("Leads", "Warm")), preset_text("Warm", 5.f));
    EXPECT_EQ(browser().place(), Place::user("Leads"));
    EXPECT_TRUE(preset_row("Warm"));
    EXPECT_EQ(state_->session().name, std::nullopt);  // nothing was loaded
}

TEST_F(Browser, AMoveTheStoreRefusesChangesNothingAndSaysWhy) {
    // Puts a different "Warm" in the target folder. The two texts differ, so the checks below
    // would notice if either had been overwritten.
    ASSERT_TRUE(store().write(PresetPath::make("Leads", "Warm"), preset_text("Other Warm", 1.f)));
    open();
    show(Place::user("Pads"));
    drag(row_point(browser().presets(), preset_row("Warm").value()),
         row_point(browser().places(), place_row(Place::user("Leads")).value()));
    EXPECT_EQ(browser().status(), std::optional<std::string>("a preset called \"Leads/Warm\" already exists"));
    EXPECT_EQ(store().read(PresetPath::make("Pads", "Warm")), preset_text("Warm", 5.f));
    EXPECT_EQ(store().read(PresetPath::make("Leads", "Warm")), preset_text("Other Warm", 1.f));
}

TEST_F(Browser, MoveToMenuListsTheOtherFoldersAndMovesTheCurrentPreset) {
    open();
    show(Place::user("Pads"));
    click(row_point(browser().presets(), preset_row("Cold").value()));
    press_glyph(browser().presets(), preset_row("Cold").value());
    choose("Move to…");
    ASSERT_NE(top<List>(), nullptr);
    // The preset's own folder, Pads, is left out, since moving there would change nothing. The
    // names carry no indent here, unlike in the places list.
    EXPECT_EQ(top<List>()->items(), (std::vector<std::string>{"Uncategorised", "Leads"}));
    choose("Uncategorised");
    EXPECT_TRUE(store().exists(PresetPath::root("Cold")));
    // "Uncategorised" stands for the user root, a user place with no folder. The moved preset was
    // the current one, so the session's place moves with it.
    EXPECT_EQ(state_->session().place, std::optional<Place>(Place::user(std::nullopt)));
    EXPECT_EQ(browser().place(), Place::user(std::nullopt));
}

TEST_F(Browser, NewFolderRowAddsAFolderAndOffersItsName) {
    open();
    // The new folder row is the last one. The fixture has 9 rows, so the click goes to row 8.
    const auto rows = browser().place_rows().size();
    click(row_point(browser().places(), rows - 1));
    // The folder exists under a default name before anything is typed; the field that opens
    // renames it.
    EXPECT_EQ(browser().place(), Place::user("New Folder"));
    TextField* field = top<TextField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->title(), "Folder Name");
    EXPECT_EQ(field->text(), "New Folder");
    EXPECT_EQ(field->rect(), browser().places().row_rect(place_row(Place::user("New Folder")).value()));
    type("Strings");
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    EXPECT_EQ(top<PresetBrowser>(), &browser());
    EXPECT_EQ(browser().place(), Place::user("Strings"));
    EXPECT_TRUE(place_row(Place::user("Strings")));
    // The default name has gone, so the folder was renamed and not added a second time.
    EXPECT_FALSE(place_row(Place::user("New Folder")));
}

// ---- names on disk ----

/// The browser over an empty directory store in a temporary data home.
class BrowserOnDisk : public Browser {
protected:
    // The base constructor has already built everything over a MemoryStore, and home_ is set up
    // before this body runs. So default_for finds the temporary home, and the directory store then
    // replaces the one in memory.
    BrowserOnDisk() {
        auto store = DirStore::default_for("Ostrel Labs", "Poly-Bramlet");
        EXPECT_TRUE(store);
        state_->set_presets(std::make_unique<DirStore>(std::move(*store)), bank_);
    }
    // Matches where default_for puts presets; the product name is in the path and the first
    // argument is not.
    std::filesystem::path root() const { return home_.path() / "Poly-Bramlet" / "presets"; }
    /// The names in a directory of the store, sorted; none when it does not exist.
    std::vector<std::string> files(const std::filesystem::path& dir) const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms do not throw. A missing directory sets ec at once, the loop does
        // not start, and the result is empty. Subfolders are listed along with files.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // A directory is read in no particular order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // One key per code point, so a four-byte character arrives as a single key press.
    void type_chars(std::u32string_view text) {
        for (char32_t c : text) view_->handle(*state_, key(Key{static_cast<uint32_t>(c)}, t_ += 10.0));
    }
    // Moves time on without input. The text prompt depends on it: one tick asks for the name and a
    // later one takes the reply.
    void tick() { view_->tick(*state_, t_ += 16.0); }

    test_support::TempDataHome home_{"browser-on-disk"};
};

// The longest name any store takes (226 bytes: here 56 four-byte characters and two letters) is
// what the name fields let one type; it saves, renames and saves over on disk. A longer name (one
// a text prompt answers) is refused in the dialog, with its reason, before anything is written.
TEST_F(BrowserOnDisk, NameFieldsTakeNamesUpToTheLimitAndALongerOneIsRefusedWithItsReason) {
    std::u32string emoji(56, U'\U0001F3B9');
    std::string longest;
    for (int i = 0; i < 56; ++i) longest += "\xF0\x9F\x8E\xB9";
    longest += "ab";
    // 56 x 4 + 2 = 226 bytes, exactly the limit, so one more byte would be too long.
    ASSERT_EQ(longest.size(), MAX_NAME_BYTES);

    auto asker = std::make_unique<testing::Asker>();
    // The state takes ownership of the asker, so this plain pointer is kept to answer it. It is
    // not used once the prompt is replaced.
    testing::Asker* prompt = asker.get();
    state_->set_text_prompt(std::move(asker));
    open();
    press_footer("Save As…");
    ASSERT_NE(top<SaveAs>(), nullptr);
    tick();  // the dialog asks the prompt for the name
    ASSERT_EQ(prompt->replies.size(), 1u);
    // A prompt's answer skips the key-by-key limit of the field, so the full 300 bytes reach the
    // dialog, which has to check the length itself.
    prompt->replies[0].send(std::string(300, 'x'));
    tick();
    SaveAs* dialog = top<SaveAs>();
    ASSERT_NE(dialog, nullptr) << "the dialog stays open";
    EXPECT_EQ(dialog->error(), std::optional<std::string>("a preset name can be at most 226 bytes long; this one is 300"));
    EXPECT_EQ(files(root()), std::vector<std::string>{});
    click(centre(dialog->cancel_button()));

    // Typed: a character that would not fit is refused, those that fit are taken.
    state_->set_text_prompt(nullptr);
    press_footer("Save As…");
    dialog = top<SaveAs>();
    ASSERT_NE(dialog, nullptr);
    // 56 emoji make 224 bytes. The 57th would make 228 and is refused, "a" and "b" bring the name
    // to 226, and "c" is refused.
    type_chars(emoji + U'\U0001F3B9' + U"abc");
    EXPECT_EQ(dialog->name().text(), longest);
    click(centre(dialog->save_button()));
    EXPECT_EQ(top<SaveAs>(), nullptr);
    EXPECT_EQ(files(root()), std::vector<std::string>{longest + ".preset"});
    EXPECT_EQ(state_->session().status, std::optional<std::string>("Saved “" + longest + "”"));

    // Over itself.
    state_->edit([](Edit& e) { e.set(testing::ATTACK, 9.f); });
    // The first save gave the session a user place, so this one writes to the same file without a
    // dialog.
    press_footer("Save");
    EXPECT_EQ(state_->session().status, std::optional<std::string>("Saved “" + longest + "”"));
    EXPECT_EQ(Preset::parse(*store().read(PresetPath::root(longest)))->values_for(SMALL_TABLE)[testing::ATTACK], 9.f);

    // Renamed to another name of the longest kind, and saved over there.
    show(Place::user(std::nullopt));
    press_glyph(browser().presets(), preset_row(longest).value());
    choose("Rename");
    ASSERT_NE(top<TextField>(), nullptr);
    // The typed text replaces the old name: 224 bytes of emoji, then "cd" up to 226, and "!" no
    // longer fits.
    type_chars(emoji + U"cd!");
    const std::string renamed = longest.substr(0, longest.size() - 2) + "cd";
    EXPECT_EQ(top<TextField>()->text(), renamed);
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    EXPECT_EQ(top<PresetBrowser>(), &browser());
    // One file is left, so the old name has gone and no temporary file stays behind.
    EXPECT_EQ(files(root()), std::vector<std::string>{renamed + ".preset"});
    EXPECT_EQ(state_->session().name, std::optional<std::string>(renamed));
    state_->edit([](Edit& e) { e.set(testing::ATTACK, 3.f); });
    // The session took the new name, so this save goes to the renamed file and does not bring the
    // old one back.
    press_footer("Save");
    EXPECT_EQ(state_->session().status, std::optional<std::string>("Saved “" + renamed + "”"));
    EXPECT_EQ(Preset::parse(*store().read(PresetPath::root(renamed)))->values_for(SMALL_TABLE)[testing::ATTACK], 3.f);

    // A new folder's name likewise.
    click(row_point(browser().places(), browser().place_rows().size() - 1));
    ASSERT_NE(top<TextField>(), nullptr);
    type_chars(emoji + U"ef!");
    view_->handle(*state_, key(Key::ENTER, t_ += 10.0));
    const std::string folder = longest.substr(0, longest.size() - 2) + "ef";
    EXPECT_EQ(browser().place(), Place::user(folder));
    // The names share their first 224 bytes, so "cd.preset" sorts before "ef". The folder has no
    // extension.
    EXPECT_EQ(files(root()), (std::vector<std::string>{renamed + ".preset", folder}));
}

TEST_F(Browser, FooterWithoutPlatformServiceAndCloseBox) {
    PresetBrowser& b = open();
    std::vector<std::string> labels;
    float right = 0.f;
    for (const auto& [l, r] : b.footer()) {
        labels.push_back(l);
        EXPECT_GE(r.x, right) << l;  // in order, not overlapping
        right = r.x + r.w;
    }
    // Export, Import and Share need the platform service, so they are absent without it.
    EXPECT_EQ(labels, (std::vector<std::string>{"Random", "Init", "Save", "Save As…"}));
    // The buttons run from left to right, so right is now the edge of the last one, and this keeps
    // the whole row inside the browser.
    EXPECT_LE(right, b.rect().x + b.rect().w);
    press_footer("Random");
    // Which preset comes up is left to chance, so the test asks just that one was loaded.
    EXPECT_TRUE(state_->session().name);
    press_footer("Init");
    EXPECT_EQ(state_->session().name, std::nullopt);
    click(centre(b.close_box()));
    EXPECT_EQ(view_->panel_count(), 0u);
}

/// Records what the browser asks of the platform.
struct RecordingIo final : PresetIo {
    // Chooses the outcome of share: true reports success, false the error "no network".
    bool share_ok = true;
    std::vector<std::pair<std::string, std::string>> exported;
    int imports = 0;
    std::vector<std::string> shared;
    // The views are copied into strings, so the record stays valid after the call returns.
    void export_file(std::string_view name, std::string_view text) override {
        exported.emplace_back(std::string(name), std::string(text));
    }
    void import_file() override { ++imports; }
    bool can_share() const override { return true; }
    // nullopt means success, and a string is the reason for failure, which the browser shows as
    // its status.
    std::optional<std::string> share(std::string_view text) override {
        shared.emplace_back(text);
        if (share_ok) return std::nullopt;
        return std::string("no network");
    }
    std::optional<IoEvent> take_event() override { return std::nullopt; }
};

TEST_F(Browser, FooterWithPlatformServiceExportsImportsAndShares) {
    RecordingIo io;
    // Opened directly and not through the preset field, because the actions have to carry the
    // recording service.
    view_->open_panel(*state_, std::make_unique<PresetBrowser>(PresetBrowser::rect_in(560.f, 360.f),
                                                               *state_->session().store, bank_, *state_,
                                                               BrowserActions::of(*state_, &io)));
    // open() was not used, so the helpers need cell_ set by hand.
    cell_ = *view_->top_panel();
    std::vector<std::string> labels;
    for (const auto& [l, r] : browser().footer()) labels.push_back(l);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Export", "Import", "Share", "Random", "Init", "Save", "Save As…"}));

    press_footer("Import");
    EXPECT_EQ(io.imports, 1);

    press_footer("Export");
    choose("This preset…");
    ASSERT_EQ(io.exported.size(), 1u);
    // No preset is loaded, so the file is named after the initial sound.
    EXPECT_EQ(io.exported[0].first, "Init.preset");
    EXPECT_EQ(io.exported[0].second, state_->current_preset_text().text);

    press_footer("Export");
    choose("All user presets…");
    ASSERT_EQ(io.exported.size(), 2u);
    EXPECT_EQ(io.exported[1].first, "User presets.presetbank");
    // The bank is one text holding the user presets; finding a preset from the root shows that
    // presets outside folders are included.
    EXPECT_NE(io.exported[1].second.find("Mirrorball"), std::string::npos);

    press_footer("Share");
    EXPECT_EQ(browser().status(), std::optional<std::string>("Link copied"));
    io.share_ok = false;
    press_footer("Share");
    EXPECT_EQ(browser().status(), std::optional<std::string>("no network"));
}

TEST_F(Browser, ExportingAnEmptyUserLibrarySaysSo) {
    RecordingIo io;
    // Replaces the fixture's store with an empty one before the browser is built, since the
    // browser is handed the session's store.
    state_->set_presets(std::make_unique<MemoryStore>(), bank_);
    view_->open_panel(*state_, std::make_unique<PresetBrowser>(PresetBrowser::rect_in(560.f, 360.f),
                                                               *state_->session().store, bank_, *state_,
                                                               BrowserActions::of(*state_, &io)));
    cell_ = *view_->top_panel();
    press_footer("Export");
    choose("All user presets…");
    // The service is not called at all, so no empty bank file is offered; the user gets a message
    // instead.
    EXPECT_TRUE(io.exported.empty());
    EXPECT_EQ(browser().status(), std::optional<std::string>("No user presets to export"));
}

}  // namespace
}  // namespace tapestrel
