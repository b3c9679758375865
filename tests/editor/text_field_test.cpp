// The one-line text field (typing, the length limit, pasting, the caret and selection from keys
// and pointer, scrolling, the text-prompt hook) and the tooltip's placement.
#include "editor/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/tip.h"
#include "fake_editor.h"
#include "support/case_name.h"

namespace tapestrel {
namespace {

using testing::Asker;
using testing::FakeEditor;
using Kind = Reply::Kind;

// FakeEditor is built over a parameter table, so one entry is supplied; no test here reads or sets
// it.
const ParamSpec TABLE[] = {ParamSpec::continuous("Level", 0.f, 1.f, 0.f)};

RawInput key(Key k, Modifiers m = {}, bool pressed = true) { return {raw::KeyChange{k, m, pressed}, 0.0}; }
// The character's code point serves as the key's code, so typed text and named keys reach the
// field through the same KeyChange event.
RawInput chr(char32_t c, Modifiers m = {}) { return key(Key{static_cast<uint32_t>(c)}, m); }
// Pointer helpers fix y at 15, which lies inside the {10, 10, 200, 20} fields, so a test only has
// to choose x.
RawInput down(float x, Modifiers m = {}) { return {raw::PointerDown{m, {x, 15.f}, PointerButton::primary()}, 0.0}; }
RawInput move(float x) { return {raw::PointerMove{{}, {x, 15.f}}, 0.0}; }
RawInput up(float x) { return {raw::PointerUp{{}, {x, 15.f}, PointerButton::primary()}, 0.0}; }
Modifiers shift() { return Modifiers{true, false, false, false}; }
Modifiers command() { return Modifiers{false, false, true, true}; }

// GoogleTest builds a new fixture for each test, so a clipboard or prompt hook set on `editor` in
// one test does not carry over to the next.
class Field : public ::testing::Test {
protected:
    /// Feeds a text typed key by key.
    void type(TextField& f, std::u32string_view text) {
        // Replies are dropped here; a test that cares whether a key was taken calls `input`
        // itself.
        for (char32_t c : text) f.input(chr(c), editor);
    }
    FakeEditor editor{TABLE};
};

// The whole of "Init" starts selected as 0 to 4, so the first typed character replaces all four,
// and caret and anchor meet behind it at 1.
TEST_F(Field, ANewFieldShowsItsTextSelectedAndTypingReplacesIt) {
    TextField f({10, 10, 200, 20}, "Init");
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{0, 4}));
    EXPECT_EQ(f.title(), "Name");
    EXPECT_TRUE(f.input(chr(U'P'), editor).kind() == Kind::Handled);
    EXPECT_EQ(f.text(), "P");
    EXPECT_EQ(f.caret(), 1u);
    EXPECT_EQ(f.anchor(), 1u);
}

TEST_F(Field, HoldsAtMost64CharactersTypedOrPasted) {
    TextField f({10, 10, 200, 20}, std::string(64, 'x'));
    // End has to come first: a new field starts with everything selected, and the insert below
    // would then replace the text instead of meeting the limit.
    f.input(key(Key::END), editor);  // nothing selected
    f.insert(U'y');
    EXPECT_EQ(f.text(), std::string(64, 'x')) << "a 65th character is refused";
    f.input(chr(U'a', command()), editor);
    f.insert(U'y');
    EXPECT_EQ(f.text(), "y") << "typing over a selection of a full field works";

    // With the lone "y" selected, the paste has all 64 places to fill, and the last 36 of its 100
    // characters are cut off.
    f.input(chr(U'a', command()), editor);
    f.paste(std::string(100, 'q'));
    EXPECT_EQ(f.text(), std::string(64, 'q'));
    EXPECT_EQ(f.len(), 64u);
    EXPECT_EQ(f.caret(), 64u);
}

// A name field also keeps to a byte limit: wide characters fill it before 64 of them do, and
// neither typing (even over a selection) nor pasting takes it past the limit or splits one.
TEST_F(Field, ANameFieldHoldsAtMostItsBytesTypedOrPasted) {
    const std::string e_acute = "\xC3\xA9", note = "\xF0\x9F\x8E\xB5";  // 2 and 4 bytes
    TextField f({10, 10, 200, 20}, "");
    f.with_max_bytes(10);
    // The two notes and the first é use 4 + 4 + 2 = 10 bytes, so the field is exactly full; the
    // final x is refused too, as even one byte more makes 11.
    type(f, U"\U0001F3B5\U0001F3B5\u00E9\u00E9x");
    EXPECT_EQ(f.text(), note + note + e_acute) << "the second é would make 11 bytes";
    // Removing the é leaves 8 bytes, and "a" and "b" bring the field back to exactly 10 for the
    // replacement checks.
    f.input(key(Key::BACKSPACE), editor);
    f.input(chr(U'a'), editor);
    f.input(chr(U'b'), editor);
    EXPECT_EQ(f.text(), note + note + "ab");
    f.input(key(Key::ARROW_LEFT, shift()), editor);  // "b" selected
    // The selected byte counts as freed: 10 - 1 + 4 = 13, still too many. A refused insert must
    // leave both the text and the selection alone, since the next steps build on them.
    f.insert(U'\U0001F3B5');
    EXPECT_EQ(f.text(), note + note + "ab") << "a 4-byte character over a 1-byte selection would make 13";
    f.insert(U'\u00E9');
    EXPECT_EQ(f.text(), note + note + "ab") << "nor a 2-byte one: 11";
    // This extends the selection left from "b", which works only because the two refused inserts
    // did not collapse it.
    f.input(key(Key::ARROW_LEFT, shift()), editor);  // "ab" selected
    f.insert(U'\u00E9');
    EXPECT_EQ(f.text(), note + note + e_acute) << "over two bytes it makes 10";

    f.input(chr(U'a', command()), editor);
    // "xy" and two notes take 2 + 4 + 4 = 10 bytes; the third note is dropped whole.
    f.paste("xy" + note + note + note);
    EXPECT_EQ(f.text(), "xy" + note + note);
}

struct PasteCase {
    std::string why;
    std::string before;
    std::optional<size_t> caret;  // where the caret is put before pasting; none: all selected
    std::string pasted;
    std::string after;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from Field.
class Paste : public Field, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(Paste, ReplacesTheSelectionWithTheTrimmedTextControlCharactersAsSpaces) {
    const PasteCase& c = GetParam();
    TextField f({10, 10, 200, 20}, c.before);
    // Without a caret the constructor's select-all stays in place, so the paste replaces `before`
    // entirely. Otherwise End collapses the selection at a known position and Left steps back from
    // there: for "ab" and caret 1, one step.
    if (c.caret) {
        f.input(key(Key::END), editor);
        for (size_t i = f.len(); i > *c.caret; --i) f.input(key(Key::ARROW_LEFT), editor);
    }
    f.paste(c.pasted);
    EXPECT_EQ(f.text(), c.after);
}

// In the last case 62 characters leave room for two more, so two of the three é fit. The result is
// 64 characters but 66 bytes, which a count in bytes would have cut short.
INSTANTIATE_TEST_SUITE_P(
    Field, Paste,
    ::testing::Values(PasteCase{"a tab becomes a space", "", std::nullopt, "a\tb", "a b"},
                      PasteCase{"ends are trimmed", "", std::nullopt, "  Pad \n", "Pad"},
                      PasteCase{"a selection is replaced", "Init", std::nullopt, "Bass", "Bass"},
                      PasteCase{"inserted at the caret", "ab", 1, "X", "aXb"},
                      PasteCase{"a line break inside becomes a space", "", std::nullopt, "one\ntwo", "one two"},
                      PasteCase{"characters, not bytes, count", std::string(62, 'x'), 62, "\xC3\xA9\xC3\xA9\xC3\xA9",
                                std::string(62, 'x') + "\xC3\xA9\xC3\xA9"}),
    test_support::case_name<PasteCase>);

TEST_F(Field, ShiftLeftFromTheEndSelectsTheLastCharacterAndLeftCollapsesToItsStart) {
    TextField f({10, 10, 200, 20}, "abc");
    f.input(key(Key::END), editor);
    f.input(key(Key::ARROW_LEFT, shift()), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{2, 3}));
    // A plain arrow with a selection only collapses it: the caret lands on 2, the selection's
    // start, and does not go on to 1.
    f.input(key(Key::ARROW_LEFT), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{2, 2}));
    f.input(key(Key::HOME, shift()), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{0, 2}));
    // The caret itself stands at 0 here, with the anchor at 2, so Right jumps to the selection's
    // end and not one step on to 1.
    f.input(key(Key::ARROW_RIGHT), editor);
    EXPECT_EQ(f.caret(), 2u) << "Right with a selection collapses to its end";
    // Down acts as End in a one-line field, and with Shift it extends from the anchor at 2.
    f.input(key(Key::ARROW_DOWN, shift()), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{2, 3}));
}

TEST_F(Field, KeysEditByCharacterAndRefuseWhatTheyDoNotKnow) {
    // The literal is split before the final "e" because a hex escape takes every hex digit that
    // follows, and "\x9Fe" would be read as one escape.
    TextField f({10, 10, 200, 20},
                "Gr\xC3\xB6\xC3\x9F"
                "e");  // "Größe": 5 characters, 7 bytes
    EXPECT_EQ(f.len(), 5u);
    f.input(key(Key::END), editor);
    // Two presses remove "e" and the two-byte "ß", three bytes in all, so deletion goes by
    // character.
    f.input(key(Key::BACKSPACE), editor);
    f.input(key(Key::BACKSPACE), editor);
    EXPECT_EQ(f.text(), "Gr\xC3\xB6");
    f.input(key(Key::HOME), editor);
    f.input(key(Key::DELETE), editor);
    EXPECT_EQ(f.text(), "r\xC3\xB6");
    f.input(key(Key::HOME), editor);
    EXPECT_TRUE(f.input(key(Key::BACKSPACE), editor).kind() == Kind::Handled) << "nothing to delete is still a key";
    EXPECT_EQ(f.text(), "r\xC3\xB6");

    EXPECT_TRUE(f.input(key(Key::ESCAPE), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(f.input(key(Key::TAB), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(f.input(chr(U'x', command()), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(f.input(key(Key::UNIDENTIFIED), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(f.input(key(Key{U'q'}, {}, false), editor).kind() == Kind::Ignored) << "a key release";
    // U+0007 and U+0085 come from the two separate control ranges, below U+0020 and U+0080 to
    // U+009F; neither may enter the text.
    f.input(chr(U'\u0007'), editor);  // a control character
    f.input(chr(U'\u0085'), editor);
    EXPECT_EQ(f.text(), "r\xC3\xB6");
}

TEST_F(Field, CommandVPastesTheClipboardAndWithoutOneNothingHappens) {
    TextField f({10, 10, 200, 20}, "Init");
    // An ignored paste must also keep the selection, because the later one is expected to replace
    // "Init" and not to add to it.
    EXPECT_TRUE(f.input(chr(U'v', command()), editor).kind() == Kind::Ignored);
    EXPECT_EQ(f.text(), "Init");
    editor.clipboard = "Warm\tPad";
    Modifiers control;
    control.control = true;  // Control alone pastes too
    EXPECT_TRUE(f.input(chr(U'V', control), editor).kind() == Kind::Handled);
    EXPECT_EQ(f.text(), "Warm Pad");
}

TEST_F(Field, EnterHandsTheTextToTheAnswerAndItsReplyIsTheFields) {
    // The answer action captures this by reference, so it is declared before the field that stores
    // the action.
    std::vector<std::string> answered;
    TextField f({10, 10, 200, 20}, "Init");
    f.with_answer([&](const std::string& text, EditorAccess&) {
        answered.push_back(text);
        return Reply::close();
    });
    type(f, U"Lead");
    // Close is what the action returned; the field passes that reply on as its own.
    EXPECT_TRUE(f.input(key(Key::ENTER), editor).kind() == Kind::Close);
    EXPECT_EQ(answered, (std::vector<std::string>{"Lead"}));
}

TEST_F(Field, ThePointerPlacesTheCaretAtTheNearestBoundaryAndDragsASelection) {
    TextField f({10, 10, 200, 20}, "abcdef");
    // `x_of` measures from the start of the text, so pointer positions add the field's left edge
    // and its padding.
    const float left = 10.f + TextField::PAD;
    // Just right of the middle between boundaries 2 and 3 is nearer 3; just left of it, 2.
    const float mid = left + (f.x_of(2) + f.x_of(3)) / 2.f;
    f.input(down(mid + 0.3f), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{3, 3}));
    f.input(up(mid + 0.3f), editor);
    f.input(down(mid - 0.3f), editor);
    EXPECT_EQ(f.caret(), 2u);
    // The press at 2 set the anchor, and moving with the button down carries only the caret to 5.
    // The repaint covers just the field's own rectangle.
    const Reply r = f.input(move(left + f.x_of(5)), editor);
    ASSERT_TRUE(r.kind() == Kind::Repaint);
    EXPECT_EQ(r.rects(), (std::vector<Rect>{f.rect()}));
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{2, 5}));
    EXPECT_TRUE(f.input(up(left + f.x_of(5)), editor).kind() == Kind::Ignored);
    EXPECT_TRUE(f.input(move(left), editor).kind() == Kind::Ignored) << "no selecting after the release";
    // This x lies beyond the field's right edge, so the caret stops at the last boundary, 6. The
    // anchor is still 2 from the earlier drag.
    f.input(down(left + 200.f, shift()), editor);
    EXPECT_EQ(f.selection(), (std::pair<size_t, size_t>{2, 6})) << "Shift keeps the anchor";
}

TEST_F(Field, TheCaretStaysInViewOfANarrowField) {
    TextField f({0, 0, 60, 20}, "");
    type(f, U"A rather long preset name");
    const float visible = 60.f - 2.f * TextField::PAD;
    const float end = f.x_of(f.len());
    // If the text fitted, no scrolling would be needed and the next check would prove nothing, so
    // the test stops here.
    ASSERT_GT(end, visible);
    EXPECT_FLOAT_EQ(f.scroll(), end - visible);
    f.input(key(Key::HOME), editor);
    EXPECT_EQ(f.scroll(), 0.f);
    // Home left the caret at 0 with nothing selected, so twelve presses put it at 12 of the 25
    // characters.
    for (int i = 0; i < 12; ++i) f.input(key(Key::ARROW_RIGHT), editor);
    const float caret = f.x_of(12);
    EXPECT_LE(caret - f.scroll(), visible + 1e-3f);
    EXPECT_GE(caret - f.scroll(), 0.f);
}

TEST_F(Field, AHookTakesTheQuestionAndItsAnswerRunsTheAnswerAction) {
    TextField f({10, 10, 200, 20}, "Init");
    EXPECT_FALSE(f.ask(editor)) << "no hook installed";
    Asker hook;
    editor.prompt = &hook;
    f.with_title("Rename").with_answer([](const std::string&, EditorAccess&) { return Reply::handled(); });
    ASSERT_TRUE(f.ask(editor));
    EXPECT_EQ(hook.asked, (std::vector<std::string>{"Rename: Init"}));
    EXPECT_TRUE(f.prompting());
    EXPECT_TRUE(f.poll(editor).kind() == Kind::Ignored) << "pending";
    hook.replies[0].send("Bass");
    // The second send comes before the poll, so the field must see the first answer even though
    // both were sent by then.
    hook.replies[0].send("ignored: only the first answer counts");
    EXPECT_TRUE(f.poll(editor).kind() == Kind::Handled);
    EXPECT_EQ(f.text(), "Bass");
    EXPECT_FALSE(f.prompting());

    // The new action replaces the earlier one. Each `ask` below adds its own entry to
    // `hook.replies`, hence the indices 1 and 2.
    f.with_answer([](const std::string&, EditorAccess&) { return Reply::close(); });
    f.ask(editor);
    hook.replies[1].send("Lead");
    EXPECT_TRUE(f.poll(editor).kind() == Kind::Close) << "a closing answer goes through";

    f.ask(editor);
    hook.replies[2].send(std::nullopt);
    // The action still returns Close, so Ignored shows that a dismissal does not run it.
    EXPECT_TRUE(f.poll(editor).kind() == Kind::Ignored) << "a dismissal changes nothing";
    EXPECT_EQ(f.text(), "Lead");
}

TEST(Prompt, AnAnswerIsTakenOnce) {
    auto [prompt, reply] = Prompt::open();
    EXPECT_EQ(prompt.answer(), std::nullopt);
    reply.send("x");
    EXPECT_EQ(prompt.answer(), PromptAnswer{"x"});
    // `answer` gives nullopt both while waiting and after the answer is taken; `closed` tells the
    // two apart.
    EXPECT_TRUE(prompt.closed());
    EXPECT_EQ(prompt.answer(), std::nullopt);
}

// ---- the tooltip ----

struct TipCase {
    std::string why;
    Rect control;
    bool above;
    // Which horizontal rule the case expects: centred on the control, or held 2 from the
    // faceplate's left or right edge.
    enum class Side { Centred, Left, Right } side;
};

class TipPlacement : public ::testing::TestWithParam<TipCase> {};

TEST_P(TipPlacement, StaysInsideTheFaceplateBelowTheControlUnlessThereIsNoRoom) {
    const TipCase& c = GetParam();
    const float W = 842.f, H = 448.f;
    const Lettering l = Lettering::shared();
    const std::string text = "Attack  1.00 s";
    const Tip tip(text, c.control, l, W, H, 1.f);
    const Rect box = tip.rect();
    const auto [ascent, descent] = l.face->line_metrics(Tip::TEXT_SIZE);
    // Descent is subtracted because it is measured as negative below the baseline. The 6 is 3
    // above and 3 below the text, matching the origin checked at the end.
    EXPECT_FLOAT_EQ(box.h, ascent - descent + 6.f);
    EXPECT_FLOAT_EQ(box.w, l.text->width(*l.face, text, Tip::TEXT_SIZE, 1.f) + 12.f);
    if (c.above)
        EXPECT_FLOAT_EQ(box.y, c.control.y - 4.f - box.h);
    else
        EXPECT_FLOAT_EQ(box.y, c.control.y + c.control.h + 4.f);
    switch (c.side) {
        case TipCase::Side::Centred:
            EXPECT_FLOAT_EQ(box.x + box.w / 2.f, c.control.x + c.control.w / 2.f);
            break;
        case TipCase::Side::Left:
            EXPECT_FLOAT_EQ(box.x, 2.f);
            break;
        case TipCase::Side::Right:
            EXPECT_FLOAT_EQ(box.x + box.w, W - 2.f);
            break;
    }
    EXPECT_EQ(tip.text_origin(), (Point{box.x + 6.f, box.y + 3.f + ascent}));
}

// Near the bottom, the control ends at 442 and the gap of 4 leaves only 2 of the 448 height, so
// the tip goes above. Near the right edge, the control's centre is 835, and a box wider than 10
// centred there would pass 840, so it is held at that limit.
INSTANTIATE_TEST_SUITE_P(
    Tip, TipPlacement,
    ::testing::Values(TipCase{"mid faceplate", {400, 200, 29, 29}, false, TipCase::Side::Centred},
                      TipCase{"near the bottom", {400, 420, 29, 22}, true, TipCase::Side::Centred},
                      TipCase{"near the right edge", {830, 100, 10, 80}, false, TipCase::Side::Right},
                      TipCase{"near the left edge", {0, 100, 10, 80}, false, TipCase::Side::Left},
                      TipCase{"bottom right corner", {826, 410, 16, 30}, true, TipCase::Side::Right}),
    test_support::case_name<TipCase>);

}  // namespace
}  // namespace tapestrel
