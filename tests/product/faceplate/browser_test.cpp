// The product's preset browser over a preset folder on disk (a temporary XDG_DATA_HOME), opened
// from the faceplate's preset field and driven with raw input: what it lists from the factory
// bank, saving a factory preset, a preset file renamed on disk, and failures that leave every
// file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/dialogs.h"
#include "editor/preset_browser.h"
#include "presets/dir_store.h"
#include "product/factory.h"
#include "product_editor.h"
#include "support/case_name.h"
#include "support/temp_data_home.h"

namespace bramlet::testing {
namespace {

namespace fs = std::filesystem;
using tapestrel::Place;
using tapestrel::PresetBrowser;

// Binary mode keeps the bytes as they are on disk, which the before-and-after comparisons rely on.
// A file that can't be opened reads as an empty string instead of failing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
tapestrel::Point centre(const tapestrel::Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }

// Each test gets its own editor over a directory store inside `home_`. The helpers act on the
// browser as a user would: they look up a row or button, take the centre of its rectangle and send
// raw pointer or key events to the editor, with `t_` as the clock. Call `open()` before any helper
// that goes through `browser()`.
class DiskBrowser : public ::testing::Test {
protected:
    DiskBrowser() {
        // Members are built before this body runs, so `home_` is already in place when the store
        // works out its default folder.
        auto store = tapestrel::DirStore::default_for("Ostrel Labs", "Poly-Bramlet");
        EXPECT_TRUE(store);
        // Taken now because the store is moved into the editor just below.
        root_ = store->root_path();
        editor_ = editor_with(std::make_unique<tapestrel::EditorEnd>(std::move(ends_.editor)),
                              std::make_unique<tapestrel::DirStore>(std::move(*store)));
        // This first render leaves the plain faceplate in `frame_`, and later renders paint over
        // it. The pixel comparison needs such a surface with a history.
        const auto [w, h] = editor_->frame_size();
        frame_ = *tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
        editor_->render(frame_);
    }

    EditorState& state() { return **editor_->state().try_borrow_mut(); }
    // Press and release lie 50 apart on `t_`, and the tick comes at the release's time: the first
    // click goes down at 50, up at 100 and ticks at 100.
    void click(tapestrel::Point p) {
        editor_->handle(down(p.x, p.y, t_ += 50.0));
        editor_->handle(up(p.x, p.y, t_ += 50.0));
        editor_->tick(t_);
    }
    // Null both when no panel is open and when the top panel is something other than the browser.
    PresetBrowser* top_browser() {
        auto top = editor_->view().top_panel();
        if (!top) return nullptr;
        return dynamic_cast<PresetBrowser*>(&***top->try_borrow_mut());
    }
    /// Opens the browser from the preset field's middle.
    PresetBrowser& open() {
        click(centre_of("program"));
        PresetBrowser* b = top_browser();
        EXPECT_NE(b, nullptr);
        // Kept so that `browser()` still reaches this panel while a menu or dialog lies on top of
        // it.
        cell_ = *editor_->view().top_panel();
        return *b;
    }
    // `cell_` is empty until `open()` has run. The cast is to a reference, so a panel of another
    // type throws instead of giving null.
    PresetBrowser& browser() { return dynamic_cast<PresetBrowser&>(***cell_->try_borrow_mut()); }
    void show(const Place& place) {
        const auto& rows = browser().place_rows();
        // `rows` refers to the browser's own list, which the click may change, so the loop returns
        // straight from the click and doesn't read it again.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == tapestrel::PlaceRow::Kind::Place && rows[i].place == place)
                return click(centre(browser().places().row_rect(i)));
        // FAIL returns from this helper alone. The calling test carries on, already marked as
        // failed.
        FAIL() << "no place row";
    }
    void click_preset(const std::string& name) {
        // Compares entry names, not the texts in the list, since a search result's text also
        // carries its place. Entry `i` is drawn in row `i`.
        const auto& entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return click(centre(browser().presets().row_rect(i)));
        FAIL() << "no preset " << name;
    }
    void press_footer(const std::string& label) {
        for (const auto& [l, r] : browser().footer())
            if (l == label) return click(centre(r));
        FAIL() << "no button " << label;
    }
    // Gives the top panel when it is a `T` and null otherwise, so tests also use it to ask which
    // kind of panel is open.
    template <class T>
    T* top() {
        auto cell = editor_->view().top_panel();
        if (!cell) return nullptr;
        return dynamic_cast<T*>(&***cell->try_borrow_mut());
    }
    size_t place_row(const Place& place) {
        const auto& rows = browser().place_rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == tapestrel::PlaceRow::Kind::Place && rows[i].place == place) return i;
        // FAIL can't be used here because it returns without a value. This records the failure,
        // and row 0 keeps the caller going.
        ADD_FAILURE() << "no place row";
        return 0;
    }
    size_t preset_row(const std::string& name) {
        const auto& entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return i;
        ADD_FAILURE() << "no preset " << name;
        return 0;
    }
    /// Opens a row's menu through its glyph and chooses `item`.
    void menu(const tapestrel::List& list, size_t row, const std::string& item) {
        click(centre(PresetBrowser::glyph_area(list, row)));
        // The glyph's click has put the menu on top as a list of its own; `list` is still the one
        // in the browser beneath it.
        auto* m = top<tapestrel::List>();
        ASSERT_NE(m, nullptr);
        const auto at = std::find(m->items().begin(), m->items().end(), item);
        ASSERT_NE(at, m->items().end()) << item;
        // The item's position in the menu is its row. `m` isn't used after this click, since
        // choosing an item may close the menu.
        click(centre(m->row_rect(static_cast<size_t>(at - m->items().begin()))));
    }
    void key(tapestrel::Key k) {
        editor_->handle(RawInput{raw::KeyChange{k, {}, true}, t_ += 10.0});
        editor_->handle(RawInput{raw::KeyChange{k, {}, false}, t_ += 10.0});
    }
    // Sends one key per byte, so the text has to be ASCII: a multibyte character would arrive as
    // several keys.
    void type(const std::string& text) {
        for (char c : text) key(tapestrel::Key{static_cast<uint32_t>(c)});
    }
    /// Every file and folder under the preset folder, with the files' contents.
    std::map<std::string, std::string> files() const {
        // The map sorts by path, so two snapshots compare equal whatever order the directory is
        // walked in. Folders are entered as "/", so one that appears or vanishes shows even when
        // it is empty. Pads/Warm.preset gives two entries, "Pads" and "Pads/Warm.preset".
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            out[e.path().lexically_relative(root_).string()] = e.is_directory() ? "/" : slurp(e.path());
        return out;
    }
    void put(const fs::path& relative, const std::string& text) {
        // For a file directly in the preset folder, such as "Brass", the parent is the preset
        // folder itself, which may not exist yet.
        fs::create_directories((root_ / relative).parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the browser can read it.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }

    // Declared first, so it is set up before the other members and torn down after them: the
    // folder outlives the editor and its store.
    test_support::TempDataHome home_{"bramlet-browser-test"};
    fs::path root_;
    // Has to stay above `ends_`, whose initialiser reads it.
    std::vector<float> initial_ = defaults();
    tapestrel::BridgeEnds ends_ = tapestrel::bridge(initial_, PARAM_COUNT, 4096);
    std::unique_ptr<tapestrel::Editor> editor_;
    tapestrel::Surface frame_;
    std::optional<tapestrel::SharedPanel> cell_;
    // The time given to the last event. The helpers and tests only ever add to it, so events reach
    // the editor in order.
    double t_ = 0.0;
};

TEST_F(DiskBrowser, OpensOnTheFirstFactoryFolderWithItsPresets) {
    PresetBrowser& b = open();
    // The expectations below spell out "Bass", so a bank that starts with another folder is
    // reported here first.
    ASSERT_EQ(FACTORY.front().folder, "Bass");
    EXPECT_EQ(b.place(), Place::factory("Bass"));
    std::vector<std::string> bass;
    // Collected in bank order, which is also the order the list has to show.
    for (const auto& f : FACTORY)
        if (f.folder == "Bass") bass.emplace_back(f.name);
    EXPECT_EQ(b.presets().items(), bass);
    // Drawn over the faceplate, and what a later render repaints matches a full one.
    editor_->render(frame_);
    tapestrel::Surface full = *tapestrel::Surface::create(frame_.width(), frame_.height());
    // `full` is a new surface with nothing drawn on it, so everything has to be painted again. Any
    // pixel that differs is one the earlier partial render left stale.
    editor_->view().repaint_all();
    editor_->render(full);
    EXPECT_TRUE(same_pixels(frame_, full));
}

TEST_F(DiskBrowser, SearchFindsMirrorsOfEveryPlace) {
    open();
    // Typed in capitals while the names contain "Mirror", so the search has to ignore case.
    // Nothing is clicked first: keys go to the search as soon as the browser is open.
    for (char c : std::string("MIRROR"))
        editor_->handle(RawInput{raw::KeyChange{tapestrel::Key{static_cast<uint32_t>(c)}, {}, true}, t_ += 10.0});
    std::vector<std::string> expected;
    for (const auto& f : FACTORY)
        if (std::string(f.name).find("Mirror") != std::string::npos)
            expected.push_back(std::string(f.name) + "  ·  Factory · " + std::string(f.folder));
    // Without a match in the bank, two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(browser().presets().items(), expected);
    // The expected list is put together by this test; one entry written out in full pins its
    // format and shows that a folder other than the open one is searched.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Calm Mirror  ·  Factory · Brass"), expected.end());
}

TEST_F(DiskBrowser, SavingAFactoryPresetCreatesItsCategoryFolderOnDisk) {
    open();
    show(Place::factory("Brass"));
    click_preset("Calm Mirror");
    EXPECT_EQ(state().session().name, std::optional<std::string>("Calm Mirror"));
    press_footer("Save");
    auto top = editor_->view().top_panel();
    ASSERT_TRUE(top);
    auto* dialog = dynamic_cast<tapestrel::SaveAs*>(&***top->try_borrow_mut());
    ASSERT_NE(dialog, nullptr);
    // The dialog proposes the factory preset's category, although no folder of that name has been
    // made on disk yet.
    EXPECT_EQ(dialog->folder(), std::optional<std::string>("Brass"));
    // Copied before the click, which may close the dialog and take the button with it.
    const tapestrel::Rect save = dialog->save_button();
    click(centre(save));
    EXPECT_TRUE(fs::is_regular_file(root_ / "Brass" / "Calm Mirror.preset"));
    // After saving, the browser shows the user folder instead of the factory category of the same
    // name.
    EXPECT_EQ(browser().place(), Place::user("Brass"));
    EXPECT_EQ(state().session().status, std::optional<std::string>("Saved “Calm Mirror”"));
}

TEST_F(DiskBrowser, AFileRenamedOnDiskLoadsUnderItsFileName) {
    fs::create_directories(root_ / "Leads");
    // Written by the editor, then renamed by hand: its `name` line still says "Calm Mirror".
    state().set_preset_place(Place::factory("Brass"));
    ASSERT_TRUE(state().write_user_preset(tapestrel::PresetPath::make("Leads", "Calm Mirror")));
    fs::rename(root_ / "Leads" / "Calm Mirror.preset", root_ / "Leads" / "Bright Glass.preset");
    // Leaves the preset just written, so the name and place checked below have to come from
    // loading the renamed file.
    state().init_preset();
    open();
    show(Place::user("Leads"));
    EXPECT_EQ(browser().presets().items(), (std::vector<std::string>{"Bright Glass"}));
    click_preset("Bright Glass");
    EXPECT_EQ(state().session().name, std::optional<std::string>("Bright Glass"));
    EXPECT_EQ(state().session().place, std::optional<Place>(Place::user("Leads")));
    // A `name` line that disagrees with the file name is not reported as a problem.
    EXPECT_EQ(browser().status(), std::nullopt);
}

TEST_F(DiskBrowser, AMoveOntoAnExistingNameLeavesBothFilesAndSaysWhy) {
    fs::create_directories(root_ / "Pads");
    fs::create_directories(root_ / "Leads");
    // The two files differ in their `name` line, so an overwrite in either direction changes what
    // is read back.
    std::ofstream(root_ / "Pads" / "Warm.preset") << "format = 1\nname = Warm\n";
    std::ofstream(root_ / "Leads" / "Warm.preset") << "format = 1\nname = Other\n";
    const std::string pads = slurp(root_ / "Pads" / "Warm.preset"), leads = slurp(root_ / "Leads" / "Warm.preset");
    open();
    show(Place::user("Pads"));
    const tapestrel::Point from = centre(browser().presets().row_rect(0));
    size_t leads_row = 0;
    for (size_t i = 0; i < browser().place_rows().size(); ++i)
        if (browser().place_rows()[i].place == Place::user("Leads")) leads_row = i;
    const tapestrel::Point to = centre(browser().places().row_rect(leads_row));
    editor_->handle(down(from.x, from.y, t_ += 50.0));
    // A move halfway and another onto the folder turn the press into a drag. The check before the
    // release makes sure a drag, not a click, is being tested.
    editor_->handle(move((from.x + to.x) / 2.f, (from.y + to.y) / 2.f, t_ += 20.0));
    editor_->handle(move(to.x, to.y, t_ += 20.0));
    EXPECT_TRUE(browser().dragging());
    editor_->handle(up(to.x, to.y, t_ += 50.0));
    ASSERT_TRUE(browser().status());
    EXPECT_NE(browser().status()->find("already exists"), std::string::npos) << *browser().status();
    EXPECT_EQ(slurp(root_ / "Pads" / "Warm.preset"), pads);
    EXPECT_EQ(slurp(root_ / "Leads" / "Warm.preset"), leads);
}

// ---- nothing is lost ----

constexpr const char* WARM = "format = 1\nname = Warm\n";
// Differs from `WARM` in its name, so one file replacing the other shows in the snapshot.
constexpr const char* COLD = "format = 1\nname = Cold\n";

// Declared ahead because `LossCase` names it in its function types, while the class itself takes
// `LossCase` as its parameter.
class NothingLost;

struct LossCase {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
    // Returns nothing, which lets the cases use ASSERT inside their lambdas.
    std::function<void(NothingLost&)> act;
    // A function, because the message appears in the browser's footer for some cases and in the
    // Save As dialog for another.
    std::function<std::optional<std::string>(NothingLost&)> said;  // what the browser says
    std::string expected;
};

// The fixture's helpers are protected; naming them here makes them public, so the lambdas in the
// case table can call them.
class NothingLost : public DiskBrowser, public ::testing::WithParamInterface<LossCase> {
public:
    using DiskBrowser::browser, DiskBrowser::click_preset, DiskBrowser::key, DiskBrowser::menu, DiskBrowser::place_row,
        DiskBrowser::press_footer, DiskBrowser::preset_row, DiskBrowser::show, DiskBrowser::top, DiskBrowser::type;
};

TEST_P(NothingLost, AFailedOperationLeavesEveryFileAndSaysWhy) {
    const LossCase& c = GetParam();
    for (const auto& [path, text] : c.files) put(path, text);
    // Taken before the browser opens, so a file written merely by opening it would be caught as
    // well.
    const auto before = files();
    open();
    c.act(*this);
    // A missing message is an empty optional, which equals no text, so a silent failure fails the
    // test.
    EXPECT_EQ(c.said(*this), c.expected);
    EXPECT_EQ(files(), before);
}

std::optional<std::string> footer_message(NothingLost& t) { return t.browser().status(); }

/// The Save As dialog's message from its last colon on: the system's words after the path.
std::optional<std::string> save_as_reason(NothingLost& t) {
    auto* dialog = t.top<tapestrel::SaveAs>();
    if (!dialog || !dialog->error()) return std::nullopt;
    // The path in the message lies in a temporary folder, so only the end is compared: "…/Brass:
    // Not a directory" becomes ": Not a directory". The message has to contain a colon, or
    // `substr` throws.
    return dialog->error()->substr(dialog->error()->rfind(':'));
}

INSTANTIATE_TEST_SUITE_P(
    DiskBrowser, NothingLost,
    ::testing::Values(
        LossCase{"AFolderHoldingAFileOfTheUsers",
                 {{"Pads/Warm.preset", WARM}, {"Pads/Cold.preset", COLD}, {"Pads/notes.txt", "mine"}},
                 [](NothingLost& b) {
                     b.menu(b.browser().places(), b.place_row(Place::user("Pads")), "Delete");
                     auto* confirm = b.top<tapestrel::Confirm>();
                     ASSERT_NE(confirm, nullptr);
                     // The question counts two presets although the folder holds three files. The
                     // text file turns up only in the message after the deletion is refused.
                     EXPECT_EQ(confirm->message(), "Delete “Pads” and its 2 presets?");
                     b.key(tapestrel::Key::ENTER);
                 },
                 footer_message, "the folder \"Pads\" was kept: it holds 1 file that isn't a preset"},
        LossCase{"ARenameOntoANameInUse",
                 {{"Pads/Warm.preset", WARM}, {"Pads/Cold.preset", COLD}},
                 [](NothingLost& b) {
                     b.show(Place::user("Pads"));
                     b.menu(b.browser().presets(), b.preset_row("Warm"), "Rename");
                     // No keys are sent to clear the field, yet the message names "Pads/Cold":
                     // typing replaces the old name.
                     b.type("Cold");
                     b.key(tapestrel::Key::ENTER);
                     EXPECT_NE(b.top<tapestrel::TextField>(), nullptr) << "the field stays open";
                 },
                 footer_message, "a preset called \"Pads/Cold\" already exists"},
        LossCase{"ACategoryFolderThatIsAFile",
                 {{"Brass", "a file of the user's where the category's folder would go"}},
                 [](NothingLost& b) {
                     // The factory category is still listed although a plain file of the same name
                     // lies in the preset folder.
                     b.show(Place::factory("Brass"));
                     b.click_preset("Calm Mirror");
                     b.press_footer("Save");
                     auto* dialog = b.top<tapestrel::SaveAs>();
                     ASSERT_NE(dialog, nullptr);
                     EXPECT_EQ(dialog->folder(), std::optional<std::string>("Brass"));
                     // Enter saves. The folder can't be made where a file is, so the dialog stays
                     // on top with the system's reason.
                     b.key(tapestrel::Key::ENTER);
                 },
                 save_as_reason, ": Not a directory"}),
    test_support::case_name<LossCase>);

TEST_F(DiskBrowser, DeletingFromAReadOnlyFolderLeavesEveryFileAndSaysWhy) {
    put("Pads/Warm.preset", WARM);
    put("Pads/Cold.preset", COLD);
    // Mode 0555 lets the folder be listed and its files read. Removing a file needs write
    // permission on the folder that holds it, so each deletion is refused.
    ASSERT_EQ(::chmod((root_ / "Pads").c_str(), 0555), 0);
    // Gives write permission back however the test ends, including the early returns of ASSERT and
    // SKIP. It runs before `home_` is destroyed, so the temporary folder can still be emptied.
    struct Restore {
        fs::path dir;
        ~Restore() { ::chmod(dir.c_str(), 0755); }
    } restore{root_ / "Pads"};
    // Root is not held back by permission bits, so the probe file finds out whether the folder
    // really refuses writes. When it can be created, the deletion would succeed and there is no
    // failure to test.
    if (std::ofstream(root_ / "Pads" / "probe")) {
        fs::remove(root_ / "Pads" / "probe");
        GTEST_SKIP() << "a read-only folder takes writes here (running as root): the other cases of nothing lost "
                        "still run";
    }
    const auto before = files();
    open();
    menu(browser().places(), place_row(Place::user("Pads")), "Delete");
    key(tapestrel::Key::ENTER);
    ASSERT_TRUE(browser().status());
    EXPECT_NE(browser().status()->find("Permission denied"), std::string::npos) << *browser().status();
    EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace bramlet::testing
