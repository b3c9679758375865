/*
 * Checks two lookups with tables of cases: key names to Key codes, and control kinds to default
 * cursors. A name that is one valid UTF-8 character becomes its code point, while named keys take
 * codes from 0x110000 upwards, just past the last Unicode code point, so both fit one number range
 * without clashing. The tested modifier names share one code, and names that fit none of these
 * groups are unidentified. Each table row runs as a separate test.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/cursor.h"
#include "ui/input.h"

namespace tapestrel {
namespace {

struct NameCase {
    std::string name;
    Key key;
    const char* why;
};

class KeyFromName : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyFromName, GivesTheKeyOfItsName) {
    const NameCase& c = GetParam();
    // Parameterised tests are named by index by default, so the reason is added to the failure
    // message to tell the rows apart.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Key::from_name(c.name), c.key);
}

// The character rows follow UTF-8 decoding: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Some rejected
// rows would also yield numbers if decoded loosely: C0 AF gives 0x2F, a slash in two bytes instead
// of one, and F4 90 80 80 gives 0x110000, which is the code of Enter. U+FFFD must come back as
// itself, so it cannot double as an error mark.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyFromName,
    ::testing::Values(
        NameCase{"Enter", {0x110000}, "named"}, NameCase{"Escape", {0x110001}, "named"},
        NameCase{"Backspace", {0x110002}, "named"}, NameCase{"Delete", {0x110003}, "named"},
        NameCase{"Tab", {0x110004}, "named"}, NameCase{"ArrowUp", {0x110005}, "named"},
        NameCase{"ArrowDown", {0x110006}, "named"}, NameCase{"ArrowLeft", {0x110007}, "named"},
        NameCase{"ArrowRight", {0x110008}, "named"}, NameCase{"Home", {0x110009}, "named"},
        NameCase{"End", {0x11000A}, "named"}, NameCase{"PageUp", {0x11000B}, "named"},
        NameCase{"PageDown", {0x11000C}, "named"},
        NameCase{"Shift", Key::MODIFIER, "modifier"}, NameCase{"Control", Key::MODIFIER, "modifier"},
        NameCase{"Alt", Key::MODIFIER, "modifier"}, NameCase{"AltGraph", Key::MODIFIER, "modifier"},
        NameCase{"Meta", Key::MODIFIER, "modifier"}, NameCase{"CapsLock", Key::MODIFIER, "modifier"},
        NameCase{"Fn", Key::MODIFIER, "modifier"}, NameCase{"a", {0x61}, "one ASCII character"},
        NameCase{" ", {0x20}, "the space bar"}, NameCase{"A", {0x41}, "letter case is kept"},
        NameCase{"\xC3\xA9", {0xE9}, "two-byte character"}, NameCase{"\xE2\x82\xAC", {0x20AC}, "three bytes"},
        NameCase{"\xF0\x9F\x98\x80", {0x1F600}, "four bytes"},
        NameCase{"\xEF\xBF\xBD", {0xFFFD}, "the replacement character itself is a character"},
        NameCase{"", Key::UNIDENTIFIED, "empty"}, NameCase{"F1", Key::UNIDENTIFIED, "unknown name"},
        NameCase{"escape", Key::UNIDENTIFIED, "names are case-sensitive"},
        NameCase{"ab", Key::UNIDENTIFIED, "two characters"},
        NameCase{"e\xCC\x81", Key::UNIDENTIFIED, "a letter and a combining accent are two"},
        NameCase{"\xC3", Key::UNIDENTIFIED, "truncated sequence"},
        NameCase{"\xC0\xAF", Key::UNIDENTIFIED, "overlong form"},
        NameCase{"\xED\xA0\x80", Key::UNIDENTIFIED, "surrogate"},
        NameCase{"\xF4\x90\x80\x80", Key::UNIDENTIFIED, "beyond U+10FFFF"},
        NameCase{"\xE9", Key::UNIDENTIFIED, "a Latin-1 byte is not UTF-8"}));

TEST(Key, OnlyCodesBelowTheNamedRangeAreCharacters) {
    EXPECT_TRUE(Key::from_name("\xF4\x8F\xBF\xBF").is_character()) << "U+10FFFF";
    // ENTER is 0x110000, one above the U+10FFFF checked before it, so the two checks pin the
    // boundary from both sides.
    EXPECT_FALSE(Key::ENTER.is_character());
    EXPECT_FALSE(Key::UNIDENTIFIED.is_character());
}

struct CursorCase {
    ControlTag tag;
    Cursor cursor;
};

class DefaultCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(DefaultCursor, FollowsHowTheKindIsUsed) {
    EXPECT_EQ(default_cursor(GetParam().tag), GetParam().cursor);
}

// The rows are written out by hand, so a new ControlTag is tested here only once it gets its own
// row.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, DefaultCursor,
    ::testing::Values(CursorCase{ControlTag::Knob, Cursor::VerticalArrows},
                      CursorCase{ControlTag::Fader, Cursor::VerticalArrows},
                      CursorCase{ControlTag::Selector, Cursor::VerticalArrows},
                      CursorCase{ControlTag::Toggle, Cursor::PointingHand},
                      CursorCase{ControlTag::Button, Cursor::PointingHand},
                      CursorCase{ControlTag::Dropdown, Cursor::PointingHand},
                      CursorCase{ControlTag::Preset, Cursor::PointingHand},
                      CursorCase{ControlTag::Action, Cursor::PointingHand},
                      CursorCase{ControlTag::Radio, Cursor::PointingHand},
                      CursorCase{ControlTag::Tab, Cursor::PointingHand},
                      CursorCase{ControlTag::Scope, Cursor::Arrow}, CursorCase{ControlTag::Meter, Cursor::Arrow},
                      CursorCase{ControlTag::Canvas, Cursor::Arrow}));

}  // namespace
}  // namespace tapestrel
