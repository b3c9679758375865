// The strict UTF-8 decoder and the helpers on top of it: validity, lossy repair, cutting on
// whole characters, Unicode white space.
#include "model/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

namespace utf8 = tapestrel::utf8;

struct DecodeCase {
    // A std::string and not a C string, so that a row can hold a NUL byte.
    std::string bytes;
    size_t length;  // 0: not a valid sequence
    char32_t cp;
    const char* why;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, AcceptsOnlyShortestFormsOfScalarValues) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    // This is no Unicode scalar value, so a decoder that returns a length without storing the
    // character fails the comparison below.
    char32_t cp = 0xFFFFFFFF;
    EXPECT_EQ(utf8::decode(c.bytes, 0, cp), c.length);
    if (c.length > 0) {
        EXPECT_EQ(static_cast<uint32_t>(cp), static_cast<uint32_t>(c.cp));
    }
    // Holds because each row is a single sequence, good or bad. A row with two good characters
    // would be valid as a whole, but its first length would be shorter than the string.
    EXPECT_EQ(utf8::is_valid(c.bytes), c.length == c.bytes.size());
}

using namespace std::string_literals;

// Rows sit on both sides of each limit. E0 A0 80 carries 0x20 << 6 = 0x800, the first value that
// needs three bytes, while E0 9F BF would carry 0x7FF, which fits in two and is refused. F4 90 80
// 80 would be 0x110000, one past the last scalar value. The NUL row needs the s suffix, since a
// plain literal would end at the NUL and give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Decode,
    ::testing::Values(
        DecodeCase{"A", 1, U'A', "ASCII"}, DecodeCase{"\0"s, 1, 0, "NUL is a character"},
        DecodeCase{"\x7F", 1, 0x7F, "largest one-byte"}, DecodeCase{"\xC2\x80", 2, 0x80, "smallest two-byte"},
        DecodeCase{"\xDF\xBF", 2, 0x7FF, "largest two-byte"}, DecodeCase{"\xE0\xA0\x80", 3, 0x800, "smallest three-byte"},
        DecodeCase{"\xED\x9F\xBF", 3, 0xD7FF, "just below the surrogates"},
        DecodeCase{"\xEE\x80\x80", 3, 0xE000, "just above the surrogates"},
        DecodeCase{"\xEF\xBF\xBF", 3, 0xFFFF, "largest three-byte"},
        DecodeCase{"\xF0\x90\x80\x80", 4, 0x10000, "smallest four-byte"},
        DecodeCase{"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, "largest scalar value"},
        DecodeCase{"\xC0\x80", 0, 0, "overlong NUL"}, DecodeCase{"\xC1\xBF", 0, 0, "overlong two-byte"},
        DecodeCase{"\xC0\xB0", 0, 0, "overlong digit"}, DecodeCase{"\xE0\x9F\xBF", 0, 0, "overlong three-byte"},
        DecodeCase{"\xE0\x80\xA0", 0, 0, "overlong space"}, DecodeCase{"\xF0\x8F\xBF\xBF", 0, 0, "overlong four-byte"},
        DecodeCase{"\xED\xA0\x80", 0, 0, "first surrogate"}, DecodeCase{"\xED\xBF\xBF", 0, 0, "last surrogate"},
        DecodeCase{"\xF4\x90\x80\x80", 0, 0, "just past U+10FFFF"},
        DecodeCase{"\xF7\xBF\xBF\xBF", 0, 0, "largest four-byte pattern"},
        DecodeCase{"\xF8\x88\x80\x80\x80", 0, 0, "five-byte lead"}, DecodeCase{"\xFE", 0, 0, "byte FE"},
        DecodeCase{"\xFF", 0, 0, "byte FF"}, DecodeCase{"\x80", 0, 0, "lone continuation byte"},
        DecodeCase{"\xC3", 0, 0, "truncated two-byte"}, DecodeCase{"\xE2\x82", 0, 0, "truncated three-byte"},
        DecodeCase{"\xF0\x9F\x98", 0, 0, "truncated four-byte"},
        DecodeCase{"\xC3(", 0, 0, "ASCII where a continuation belongs"},
        DecodeCase{"\xE2\x28\xA1", 0, 0, "second byte not a continuation"},
        DecodeCase{"\xF0\x9F\x98\x41", 0, 0, "last byte not a continuation"},
        DecodeCase{"\xE2\x82\xC3\xA9", 0, 0, "a new lead inside a sequence"}));

TEST(Utf8, DecodesAtAnOffsetAndNeverReadsPastTheEnd) {
    // Offsets: a at 0, the euro sign at 1 to 3, and the first two bytes of a four-byte character
    // at 4 and 5.
    const std::string s = "a\xE2\x82\xAC\xF0\x9F";
    char32_t cp = 0;
    EXPECT_EQ(utf8::decode(s, 1, cp), 3u);
    EXPECT_EQ(static_cast<uint32_t>(cp), 0x20ACu);
    EXPECT_EQ(utf8::decode(s, 0, cp), 1u);  // one character at a time
    EXPECT_EQ(utf8::decode(s, 4, cp), 0u);  // four-byte lead with one byte left
    EXPECT_EQ(utf8::decode(s, 3, cp), 0u);  // continuation byte
    EXPECT_FALSE(utf8::is_valid(s));
    // The first four bytes end exactly after the euro sign, so the broken tail is gone.
    EXPECT_TRUE(utf8::is_valid(s.substr(0, 4)));
    EXPECT_TRUE(utf8::is_valid(""));
}

TEST(Utf8, AppendEncodesWhatDecodeReads) {
    for (char32_t cp : {U'\0', U'z', char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
                        char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string s;
        utf8::append(s, cp);
        char32_t back = 0;
        // Since decode refuses longer forms than necessary, reading back the full size shows that
        // append wrote the shortest form and nothing after it.
        EXPECT_EQ(utf8::decode(s, 0, back), s.size()) << std::hex << static_cast<uint32_t>(cp);
        EXPECT_EQ(static_cast<uint32_t>(back), static_cast<uint32_t>(cp));
    }
}

// EF BF BD is U+FFFD, the replacement character. One is written for each bad byte, not for each
// broken sequence, so the three bytes of a surrogate become three of them and the result can be
// longer than the input.
TEST(Utf8, LossyReplacesEveryBadByteAndKeepsTheRest) {
    EXPECT_EQ(utf8::lossy("k\xFF"), "k\xEF\xBF\xBD");
    // Reading resumes at the byte after a bad one, so the good characters behind it survive. The
    // literals are split because the letter a would otherwise count as part of the hex escape.
    EXPECT_EQ(utf8::lossy("\xC0\x80" "a\xC3\xA9"), "\xEF\xBF\xBD\xEF\xBF\xBD" "a\xC3\xA9");
    EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8::lossy("x\xE2\x82"), "x\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8::lossy("ok \xF0\x9F\x98\x80"), "ok \xF0\x9F\x98\x80");
}

TEST(Utf8, CutNeverEndsInsideACharacter) {
    const std::string s = "ab\xE2\x82\xAC" "c";  // a, b, euro sign, c
    EXPECT_EQ(utf8::cut(s, 10), s);
    EXPECT_EQ(utf8::cut(s, 6), s);
    EXPECT_EQ(utf8::cut(s, 5), "ab\xE2\x82\xAC");
    // The limit counts bytes. The euro sign fills bytes 2 to 4, so limits of 3 and 4 fall inside
    // it and back up to 2, while 5 just includes it.
    EXPECT_EQ(utf8::cut(s, 4), "ab");
    EXPECT_EQ(utf8::cut(s, 3), "ab");
    EXPECT_EQ(utf8::cut(s, 2), "ab");
    EXPECT_EQ(utf8::cut(s, 0), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    // Strips a space, a tab, an em space, a no-break space, an ideographic space and a line break;
    // the space between x and y stays.
    EXPECT_EQ(utf8::trim(" \t\xE2\x80\x83x y\xC2\xA0\xE3\x80\x80\r\n"), "x y");
    EXPECT_EQ(utf8::trim_start("\xC2\x85x "), "x ");
    EXPECT_EQ(utf8::trim_end(" x\xE2\x80\xA8"), " x");
    // Not white space: zero-width space, an overlong space, a lone lead byte.
    EXPECT_EQ(utf8::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    // A lenient decoder would read C0 A0 as 0x20, a space, and strip it.
    EXPECT_EQ(utf8::trim("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
    // From the end, the space goes first; then the lone C2 is no character at all, so trimming
    // stops there and keeps it.
    EXPECT_EQ(utf8::trim("x\xC2 "), "x\xC2");
    EXPECT_EQ(utf8::trim(" \xC2\xA0 "), "");
}

}  // namespace
