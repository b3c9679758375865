// The confirm and Save As dialogs, the editor's Save As flow over a preset store, and where
// dialogs are placed.
#include "editor/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/save_preset.h"
#include "fake_editor.h"
#include "support/case_name.h"

namespace tapestrel {
namespace {

using testing::Asker;
using testing::FakeEditor;
using Kind = Reply::Kind;

// The dialogs need an editor to talk to, but no test in this file looks at this parameter's value.
const ParamSpec TABLE[] = {ParamSpec::continuous("Level", 0.f, 1.f, 0.25f).with_id(1)};

// The three helpers give every event the same second field, 0.0, so nothing in these tests depends
// on it changing between events.
RawInput down(Point p) { return {raw::PointerDown{{}, p, PointerButton::primary()}, 0.0}; }
RawInput move(Point p) { return {raw::PointerMove{{}, p}, 0.0}; }
// Pass false for a release. The dialogs act on the press alone, and the tests send releases to
// prove it.
RawInput key(Key k, bool pressed = true) { return {raw::KeyChange{k, {}, pressed}, 0.0}; }
// Aiming at the middle of a rectangle the dialog reports keeps the tests independent of fixed
// coordinates: a button at {278, 142, 72, 22} is pressed at (314, 153).
Point centre(const Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }

struct PlaceCase {
    std::string why;
    Rect over;
    Rect expected;
};

class CentredOver : public ::testing::TestWithParam<PlaceCase> {};

// The dialog is 260 x 74 and the window 842 x 448 in each case. In the first, x is 100 + (281 -
// 260) / 2 = 110.5, which rounds up to 111, and y is 100 + (131 - 74) / 2 = 128.5, which becomes
// 129.
TEST_P(CentredOver, CentresAndKeepsTwoInsideTheWindow) {
    EXPECT_EQ(dialog::centred_over(260, 74, GetParam().over, 842, 448), GetParam().expected);
}

// Plain centring would put the second case at (-125, -32), so both coordinates are raised to the
// margin of 2. The third would land at (690, 402) and is pulled back to 842 - 260 - 2 = 580 and
// 448 - 74 - 2 = 372.
INSTANTIATE_TEST_SUITE_P(Dialog, CentredOver,
                         ::testing::Values(PlaceCase{"centred and rounded", {100, 100, 281, 131}, {111, 129, 260, 74}},
                                           PlaceCase{"held off the top left", {0, 0, 10, 10}, {2, 2, 260, 74}},
                                           PlaceCase{
                                               "held off the bottom right", {800, 430, 40, 18}, {580, 372, 260, 74}}),
                         test_support::case_name<PlaceCase>);

// ---- Confirm ----

TEST(Confirm, CancelClosesTheActionButtonAndEnterRunItAndOtherPressesAreTaken) {
    FakeEditor editor(TABLE);
    int runs = 0;
    // The action's own reply is what the dialog returns, so the action decides whether the dialog
    // stays. This one answers Handled on its first run and Close on its second, which lets the two
    // runs be told apart.
    Confirm c({100, 100, 260, 74}, "Replace “Pad”?", "Replace", [&](EditorAccess&) {
        ++runs;
        return runs < 2 ? Reply::handled() : Reply::close();
    });
    // Both buttons sit 10 inside the right and bottom edges: 278 + 72 = 350 against a right edge
    // of 360, and 142 + 22 = 164 against a bottom edge of 174. The gap between them is 6.
    EXPECT_EQ(c.cancel_button(), (Rect{200, 142, 72, 22}));
    EXPECT_EQ(c.action_button(), (Rect{278, 142, 72, 22}));
    EXPECT_TRUE(c.input(down({110, 110}), editor).kind() == Kind::Handled) << "taken, nothing happens";
    EXPECT_TRUE(c.input(down(centre(c.action_button())), editor).kind() == Kind::Handled);
    EXPECT_TRUE(c.input(key(Key::ENTER), editor).kind() == Kind::Close) << "the action may run again";
    // Handled is also the first run's reply, so the count is what proves that the press at (110,
    // 110) did not run the action.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(c.input(down(centre(c.cancel_button())), editor).kind() == Kind::Close);
    EXPECT_EQ(runs, 2);
    // If the release of Enter counted as well, one keystroke would run the action twice.
    EXPECT_TRUE(c.input(key(Key::ENTER, false), editor).kind() == Kind::Ignored);
    EXPECT_FALSE(c.takes_text());

    // Nothing was hovered before, so only the button entered needs a repaint. The next move leaves
    // one button for the other, and both have to be redrawn.
    Reply r = c.input(move(centre(c.cancel_button())), editor);
    EXPECT_EQ(r.rects(), (std::vector<Rect>{c.cancel_button()}));
    r = c.input(move(centre(c.action_button())), editor);
    EXPECT_EQ(r.rects(), (std::vector<Rect>{c.cancel_button(), c.action_button()}));
    EXPECT_EQ(c.hovered(), 1);
    // A move within the hovered button changes nothing on screen, so no repaint is asked for.
    EXPECT_TRUE(c.input(move({c.action_button().x + 1, c.action_button().y + 1}), editor).kind() == Kind::Ignored);
    EXPECT_EQ(c.cursor(centre(c.cancel_button()).x, centre(c.cancel_button()).y), Cursor::PointingHand);
    EXPECT_EQ(c.cursor(110, 110), Cursor::Arrow);
}

// ---- SaveAs ----

std::vector<std::string> folders(size_t n) {
    std::vector<std::string> f;
    // Counting from 10 keeps the numbers at two digits, so alphabetical and numeric order agree
    // for the sizes used here: 12 folders run from "Folder 10" to "Folder 21".
    for (size_t i = 0; i < n; ++i) f.push_back("Folder " + std::to_string(i + 10));
    return f;
}

class SaveAsTest : public ::testing::Test {
protected:
    /// A 280 x 130 dialog whose save records its calls and fails while `failing` is set.
    SaveAs make(std::optional<std::string> folder, size_t n_folders, Rect r = {281, 159, 280, 130}) {
        // The save callback captures the fixture, so it reads `failing` at the moment of each save
        // and a test can change the outcome while the dialog is open. The dialog must not outlive
        // the fixture.
        return SaveAs(r, "Init", std::move(folder), folders(n_folders), 842, 448,
                      [this](std::string name, std::optional<std::string> f, EditorAccess&) -> Result<Reply> {
                          // Recorded before the failure check, so failed attempts count in `saves`
                          // too.
                          saves.push_back(name + " in " + f.value_or("the root"));
                          if (failing) return fail(*failing);
                          return Reply::close();
                      });
    }
    FakeEditor editor{TABLE};
    std::vector<std::string> saves;
    std::optional<std::string> failing;
};

TEST_F(SaveAsTest, TheFolderListShowsEightOfThirteenChoicesAndChoosingTheRootStoresIt) {
    // The root comes first in the list and the twelve folders follow, giving 13 choices. "Folder
    // 15" is at index 5 among the folders and therefore at row 6.
    SaveAs d = make("Folder 15", 12);
    Reply r = d.input(down(centre(d.selector())), editor);
    ASSERT_TRUE(r.kind() == Kind::Open);
    // The test now owns the list while the dialog lives on separately. A choice made in the list
    // reaches the dialog's folder, and the dialog reports the repaint at its next update.
    std::unique_ptr<Panel> panel = r.take_panel();
    auto& list = dynamic_cast<List&>(*panel);
    EXPECT_EQ(list.items().size(), 13u);
    EXPECT_EQ(list.items()[0], "Uncategorised");
    EXPECT_EQ(list.rect(), (Rect{d.selector().x, d.selector().y + 21.f, 280 - 72, 18 * 8 + 6}));
    EXPECT_EQ(list.selected(), 6u);

    EXPECT_TRUE(d.update(editor).kind() == Kind::Ignored);
    // Home moves to row 0, "Uncategorised", which stands for no folder at all: the stored result
    // is an empty optional and not a folder of that name.
    list.input({raw::KeyChange{Key::HOME, {}, true}, 0.0}, editor);
    EXPECT_TRUE(list.input({raw::KeyChange{Key::ENTER, {}, true}, 0.0}, editor).kind() == Kind::Close);
    EXPECT_EQ(d.folder(), std::nullopt);
    const Reply repaint = d.update(editor);
    EXPECT_EQ(repaint.rects(), (std::vector<Rect>{d.selector()})) << "the selector shows the new folder";
    // The change is reported once; a second update has nothing to repaint.
    EXPECT_TRUE(d.update(editor).kind() == Kind::Ignored);

    d.input(key(Key::ENTER), editor);
    EXPECT_EQ(saves, (std::vector<std::string>{"Init in the root"}));
}

TEST_F(SaveAsTest, TheFolderListOpensAboveTheSelectorWithoutRoomBelow) {
    // The list is 18 * 8 + 6 = 150 high. Under a selector inside a dialog that starts at y = 300
    // it would pass the window's bottom at 448, so it has to go above.
    SaveAs d = make(std::nullopt, 12, {281, 300, 280, 130});
    Reply r = d.input(down(centre(d.selector())), editor);
    std::unique_ptr<Panel> panel = r.take_panel();
    const Rect list = panel->rect();
    EXPECT_FLOAT_EQ(list.y + list.h, d.selector().y - 1.f);
    EXPECT_EQ(dynamic_cast<List&>(*panel).selected(), 0u);

    // In a window only 200 high the list still goes above, and its top is held at 2, the same
    // margin `centred_over` keeps.
    SaveAs cramped(
        {10, 20, 280, 130}, "Init", std::nullopt, folders(12), 400, 200,
        [](std::string, std::optional<std::string>, EditorAccess&) -> Result<Reply> { return Reply::close(); });
    Reply r2 = cramped.input(down(centre(cramped.selector())), editor);
    EXPECT_FLOAT_EQ(r2.take_panel()->rect().y, 2.f) << "above, but never above the window's top";
}

TEST_F(SaveAsTest, AnErrorKeepsTheDialogOpenWithItsMessageAndSaveRetries) {
    SaveAs d = make(std::nullopt, 2);
    failing = "a preset needs a name";
    // A failed save answers Handled, not Close, so the typed name and chosen folder are still
    // there for another try.
    EXPECT_TRUE(d.input(down(centre(d.save_button())), editor).kind() == Kind::Handled);
    EXPECT_EQ(d.error(), "a preset needs a name");
    // The message shares the buttons' margin of 10: x is 281 + 10 = 291, and y is 159 + 130 - 10 -
    // 22 = 257.
    EXPECT_EQ(d.error_rect(), (Rect{291, 257, 106, 22})) << "at the bottom left";
    failing.reset();
    EXPECT_TRUE(d.input(down(centre(d.save_button())), editor).kind() == Kind::Close);
    // One failed and one successful attempt. The Cancel press below must leave this count alone.
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_TRUE(d.input(down(centre(d.cancel_button())), editor).kind() == Kind::Close);
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_TRUE(d.input(down({290, 170}), editor).kind() == Kind::Handled) << "elsewhere the press is taken";
}

TEST_F(SaveAsTest, KeysGoToTheNameAndEnterSaves) {
    SaveAs d = make("Folder 10", 2);
    EXPECT_TRUE(d.takes_text());
    EXPECT_EQ(d.name().title(), "Save Preset As");
    // The first name, "Init", does not survive typing: the save below gets "Keys" and not
    // "InitKeys".
    for (char32_t c : std::u32string_view(U"Keys")) d.input(key(Key{static_cast<uint32_t>(c)}), editor);
    EXPECT_TRUE(d.input(key(Key{U'x'}, false), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(d.input(key(Key::ENTER), editor).kind() == Kind::Close);
    EXPECT_EQ(saves, (std::vector<std::string>{"Keys in Folder 10"}));
    const Reply press = d.input(down(centre(d.name_rect())), editor);
    EXPECT_TRUE(press.kind() == Kind::Handled) << "a press in the name goes to the field";
}

TEST_F(SaveAsTest, WithAPromptHookTheNameIsAskedForAndItsAnswerSaved) {
    Asker hook;
    editor.prompt = &hook;
    SaveAs d = make(std::nullopt, 0);
    // The first poll puts the question, passing the dialog's title and current name to the hook.
    // No press is needed for it.
    EXPECT_TRUE(d.poll(editor).kind() == Kind::Ignored);
    EXPECT_EQ(hook.asked, (std::vector<std::string>{"Save Preset As: Init"}));
    EXPECT_FALSE(d.takes_text()) << "the hook has the keyboard";
    EXPECT_TRUE(d.input(down(centre(d.name_rect())), editor).kind() == Kind::Handled);
    EXPECT_EQ(hook.asked.size(), 2u) << "a press on the name asks again";
    // An empty answer means the question was dismissed: the dialog stays open and nothing is
    // saved. Index 1 is the second question, the one the press asked.
    hook.replies[1].send(std::nullopt);
    EXPECT_TRUE(d.poll(editor).kind() == Kind::Ignored) << "dismissed";
    EXPECT_TRUE(saves.empty());
    d.input(down(centre(d.name_rect())), editor);
    hook.replies[2].send("Brass");
    // A real answer is saved by the poll that receives it, with no press on Save.
    EXPECT_TRUE(d.poll(editor).kind() == Kind::Close);
    EXPECT_EQ(saves, (std::vector<std::string>{"Brass in the root"}));
}

// ---- the editor's Save As ----

class SaveFlow : public ::testing::Test {
protected:
    // The folders are made here and not in a constructor because ASSERT_TRUE returns from the
    // function it is in, which a constructor does not allow.
    void SetUp() override {
        ASSERT_TRUE(editor.store()->add_folder("Bass"));
        ASSERT_TRUE(editor.store()->add_folder("Lead"));
    }
    // Each call builds a new dialog from the editor's state at that moment, so tests change the
    // session first and open afterwards.
    std::unique_ptr<SaveAs> open() { return save_preset_as(editor, {161, 64, 520, 320}); }
    FakeEditor editor{TABLE};
};

TEST_F(SaveFlow, StartsFromTheCurrentNameAndPlaceOrTheSoundsCategory) {
    auto fresh = open();
    EXPECT_EQ(fresh->name().text(), "New Preset");
    EXPECT_EQ(fresh->folder(), std::nullopt);
    EXPECT_EQ(fresh->folders(), (std::vector<std::string>{"Bass", "Lead"}));

    editor.set_preset_name("Wobble");
    editor.set_preset_place(Place::user("Lead"));
    auto placed = open();
    EXPECT_EQ(placed->name().text(), "Wobble");
    EXPECT_EQ(placed->folder(), "Lead");

    // A factory place does not supply the folder; the sound's category does. "bass" finds the user
    // folder "Bass" and takes its spelling, and with the place unchanged the category "Keys" then
    // gives "Keys".
    editor.set_preset_place(Place::factory("Bass"));
    editor.session_mut().category = "bass";
    EXPECT_EQ(open()->folder(), "Bass") << "a folder named like the category, whatever the case";
    editor.session_mut().category = "Keys";
    auto created = open();
    EXPECT_EQ(created->folder(), "Keys");
    EXPECT_EQ(created->folders(), (std::vector<std::string>{"Bass", "Keys", "Lead"})) << "offered, to be created";
}

TEST_F(SaveFlow, SaveChecksTheNameWritesThePresetAndSaysSo) {
    auto d = open();
    // A name of spaces alone is treated as empty. Below, the spaces around "Deep" are dropped
    // before the preset is written.
    d->name().set_text("   ");
    EXPECT_TRUE(d->save(editor).kind() == Kind::Handled);
    EXPECT_EQ(d->error(), "a preset needs a name");

    d->name().set_text("  Deep ");
    EXPECT_TRUE(d->save(editor).kind() == Kind::Close);
    EXPECT_EQ(editor.actions, (std::vector<std::string>{"write Deep"}));
    EXPECT_TRUE(editor.store()->exists(PresetPath::root("Deep")));
    EXPECT_EQ(editor.session().status, "Saved “Deep”");
}

TEST_F(SaveFlow, SavingOverAnExistingPresetAsksFirst) {
    // Written straight to the store, so it leaves no entry in `editor.actions` and the check for
    // an empty list below still means something.
    ASSERT_TRUE(editor.store()->write(PresetPath::make("Lead", "Saw"), "# tapestrel preset\nname = Saw\n"));
    editor.set_preset_name("Saw");
    editor.set_preset_place(Place::user("Lead"));
    auto d = open();
    Reply r = d->save(editor);
    // Replace hands over a panel that takes the Save As dialog's place. The write itself waits in
    // the confirm's action.
    ASSERT_TRUE(r.kind() == Kind::Replace);
    std::unique_ptr<Panel> panel = r.take_panel();
    auto& confirm = dynamic_cast<Confirm&>(*panel);
    EXPECT_EQ(confirm.message(), "Replace “Lead/Saw”?");
    EXPECT_EQ(confirm.rect(), dialog::centred_over(260, 74, d->rect(), 400, 300));
    EXPECT_TRUE(editor.actions.empty()) << "nothing written yet";
    EXPECT_TRUE(confirm.input(down(centre(confirm.action_button())), editor).kind() == Kind::Close);
    EXPECT_EQ(editor.actions, (std::vector<std::string>{"write Lead/Saw"}));
    EXPECT_EQ(editor.session().status, "Saved “Saw”");
}

}  // namespace
}  // namespace tapestrel
