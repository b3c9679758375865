// The preset text format: reader messages and edge cases, writer bytes, loading into a
// parameter table, version checks and the factory bank check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "presets/preset.h"
#include "model/utf8.h"
#include "presets/test_specs.h"

using tapestrel::AppVersion;
using tapestrel::FactoryPreset;
using tapestrel::Preset;
using preset_test::SPECS;

namespace {

// Starts with the quote that closes the key, so the text put before it must end right after the
// key. The tests of unknown keys build their expected text from it, so a change to the reader's
// list of keys is made here once.
const std::string UNKNOWN_KEY_TAIL =
    "\" (expected `format`, `product`, `version`, `name`, `category`, `author`, `comment` or `p<id>`)";

std::string unknown_key(int line, std::string_view key) {
    return "line " + std::to_string(line) + ": unknown key \"" + std::string(key) + UNKNOWN_KEY_TAIL;
}

// ---- reader ----

struct ParseCase {
    const char* text;
    const char* error;  // nullptr: parses
    const char* why;
};

class ParseMessages : public ::testing::TestWithParam<ParseCase> {};

// Compares the complete message, so a changed word, quote or line number fails the row. Rows with
// a null error only have to parse; what they parse to is checked in the PresetReader tests.
TEST_P(ParseMessages, GivesExactlyTheMessage) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const auto r = Preset::parse(c.text);
    if (c.error == nullptr) {
        EXPECT_TRUE(r.ok()) << r.error();
    } else {
        // ASSERT leaves the test body on failure, so error() is not asked of a result that parsed.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

// The format is compared as a number, which is why `+1` and `01` pass. 4294967297 is 2^32 + 1 and
// would wrap to 1 in 32 bits, so that row fails if the reader ever narrows the number before
// comparing. A bad line is reported at its own place in the text, whereas a missing name has no
// line to point to and its message carries no number.
INSTANTIATE_TEST_SUITE_P(
    Reader, ParseMessages,
    ::testing::Values(
        ParseCase{"name = X", nullptr, "only a name"},
        ParseCase{"format = +1\nname = X\n", nullptr, "format with plus"},
        ParseCase{"format = 01\nname = X\n", nullptr, "format with leading zero"},
        ParseCase{"format = -1\nname = X\n",
                  "line 1: preset format \"-1\" is not supported (this build reads format 1)", "negative format number"},
        ParseCase{"name = X\nformat = 2\n",
                  "line 2: preset format \"2\" is not supported (this build reads format 1)", "unsupported format on line 2"},
        ParseCase{"name = X\nformat = 4294967297\n",
                  "line 2: preset format \"4294967297\" is not supported (this build reads format 1)",
                  "format number past 32 bits"},
        ParseCase{"name = X\nformat =\n",
                  "line 2: preset format \"\" is not supported (this build reads format 1)", "empty format"},
        ParseCase{"name = X\np4 = abc\n", "line 2: \"abc\" is not a number", "value that is not a number"},
        ParseCase{"name = X\np4 =\n", "line 2: \"\" is not a number", "empty value"},
        ParseCase{"name = X\np4 = 0x10\n", "line 2: \"0x10\" is not a number", "hexadecimal value"},
        ParseCase{"name = X\np4 = 1,5\n", "line 2: \"1,5\" is not a number", "decimal comma"},
        ParseCase{"name = X\np4 = nan(1)\n", "line 2: \"nan(1)\" is not a number", "nan with a payload"},
        ParseCase{"name = X\np4 = 1 2\n", "line 2: \"1 2\" is not a number", "two numbers"},
        ParseCase{"just words # a comment\nname = X", "line 1: expected `key = value`, found \"just words\"",
                  "a line without = is quoted trimmed and without its comment"},
        ParseCase{"# c\n\n   \nbroken\nname = X",
                  "line 4: expected `key = value`, found \"broken\"", "line numbers count blank and comments"},
        ParseCase{"# c\r\n\r\nbroken\r\nname = X\r\n",
                  "line 3: expected `key = value`, found \"broken\"", "CR LF lines count the same"},
        ParseCase{"format = 1\n", "no `name = ...` line", "no name line"},
        ParseCase{"", "no `name = ...` line", "empty text has no name line"}));

struct KeyCase {
    const char* key;
};
class UnknownKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UnknownKeys, AreErrorsNotIgnored) {
    const std::string key = GetParam().key;
    const auto r = Preset::parse("name = X\n" + key + " = 1\n");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), unknown_key(2, tapestrel::utf8::trim(key)));
}

// An id needs digits after its optional plus: `p+` is refused while `p+007` is read as id 7 in the
// next test. 4294967296 is 2^32, one more than a uint32_t holds, and must not wrap to id 0. `P4`
// and `Name` show that keys are case-sensitive.
INSTANTIATE_TEST_SUITE_P(Reader, UnknownKeys,
                         ::testing::Values(KeyCase{"P4"}, KeyCase{"p"}, KeyCase{"p4x"}, KeyCase{"colour"},
                                           KeyCase{"p+"}, KeyCase{"p-"}, KeyCase{""}, KeyCase{"p-4"},
                                           KeyCase{"p4294967296"}, KeyCase{"Name"}, KeyCase{"p 4"}));

// Parameter lines are appended in text order and repeats are kept, so the indexes below count the
// p lines from the top. Choosing between repeated ids is left to values_for.
TEST(PresetReader, ValuesAndTextFields) {
    const auto r = Preset::parse(
        "# tapestrel preset\n"
        "name = A # B\n"
        "comment =\n"
        "author = me  \n"
        "p4 = 0.5 # Balance\n"
        "p4 = 0.5#x\n"
        "p+007 = -0.25\n"
        "p33 = 1e3\n"
        "p16 = .5\n"
        "p31 = -Infinity\n"
        "p1 = INF\n"
        "p2 = nan\n"
        "p3 = 1e999\n"
        "p5 = -1e-999\n"
        "p6 = +2.\n");
    ASSERT_TRUE(r.ok()) << r.error();
    const Preset& p = r.value();
    // A `#` belongs to the text in a name, but in a parameter line it starts a comment, even
    // without a space before it as in `0.5#x`.
    EXPECT_EQ(p.name, "A # B");
    // A field with nothing after the equals sign is present and empty, while a field that has no
    // line, such as category here, is nullopt. The writer and the factory check depend on this
    // difference.
    ASSERT_TRUE(p.comment.has_value());
    EXPECT_EQ(*p.comment, "");
    EXPECT_EQ(p.author, std::optional<std::string>("me"));
    EXPECT_FALSE(p.category.has_value());
    ASSERT_EQ(p.values.size(), 11u);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(p.values[0], (std::pair<uint32_t, float>{4, 0.5f}));
    EXPECT_EQ(p.values[1], (std::pair<uint32_t, float>{4, 0.5f}));
    EXPECT_EQ(p.values[2], (std::pair<uint32_t, float>{7, -0.25f}));
    EXPECT_EQ(p.values[3].second, 1000.f);
    EXPECT_EQ(p.values[4].second, 0.5f);
    EXPECT_EQ(p.values[5].second, -inf);
    EXPECT_EQ(p.values[6].second, inf);
    // NaN is not equal to itself, so EXPECT_EQ could never pass here.
    EXPECT_TRUE(std::isnan(p.values[7].second));
    // A number too large for a float becomes infinity and is not an error; one too small, as in
    // the next check, becomes zero.
    EXPECT_EQ(p.values[8].second, inf);
    EXPECT_EQ(p.values[9].second, 0.f);
    // -0.f equals 0.f, so the comparison above can't see the sign that `-1e-999` has to keep.
    EXPECT_TRUE(std::signbit(p.values[9].second));
    EXPECT_EQ(p.values[10].second, 2.f);
}

TEST(PresetReader, LaterTextFieldReplacesEarlierAndCrLfMatchesLf) {
    const std::string lf = "name = One\nname = Two\ncategory = Bass\np4 = 0.25\n";
    std::string crlf;
    // Turns each line feed into CR LF and copies other characters as they are, so the two texts
    // differ in nothing but their line ends.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto a = Preset::parse(lf);
    const auto b = Preset::parse(crlf);
    ASSERT_TRUE(a.ok() && b.ok());
    // Compares whole presets, so a carriage return left at the end of a name, category or value
    // would show up here.
    EXPECT_EQ(a.value(), b.value());
    EXPECT_EQ(a->name, "Two");
    // No line end at all after the last line.
    EXPECT_EQ(Preset::parse("name = Two\ncategory = Bass\np4 = 0.25").value().values, a->values);
}

TEST(PresetReader, FloatsAreCorrectlyRounded) {
    // Halfway between two floats rounds to even; a long tail above halfway rounds up.
    const auto r = Preset::parse("name = X\np1 = 16777217\np2 = 16777217.000001\np3 = 0.1\n");
    ASSERT_TRUE(r.ok());
    // 16777217 is 2^24 + 1, and floats of this size are 2 apart. It lies exactly between 16777216
    // and 16777218, and the tie goes to the one with the even significand, 16777216.
    EXPECT_EQ(r->values[0].second, 16777216.f);
    // The extra 0.000001 lifts the number off the tie, so the answer must be 16777218. A reader
    // that dropped the late digits would give 16777216.
    EXPECT_EQ(r->values[1].second, 16777218.f);
    EXPECT_EQ(r->values[2].second, 0.1f);
}

// ---- one valid preset, one corruption per row ----

struct Corruption {
    // Only the first match in the preset is replaced, so the text must be long enough to hit the
    // intended line.
    const char* from;  // text replaced in the valid preset
    const char* to;
    const char* error;  // nullptr: loads
    const char* why;
};

const char* VALID =
    "# tapestrel preset\n"
    "format = 1\n"
    "name = Warm Pad\n"
    "category = Pad\n"
    "p1 = 3  # Scale: 4'\n"
    "p4 = 0.5  # Balance\n"
    "p16 = 1  # Sustain: On\n";

class CorruptedPreset : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedPreset, IsRefusedCleanlyOrLoads) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    std::string text = VALID;
    const size_t at = text.find(c.from);
    // Stops a row whose text no longer occurs in VALID; without it, replace would be given npos
    // and throw.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string_view(c.from).size(), c.to);
    const auto r = Preset::parse(text);
    if (c.error) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    } else {
        ASSERT_TRUE(r.ok()) << r.error();
        // values_for returns one value for each spec whether or not the preset mentions it, so the
        // size shows a complete load. Clamped values themselves are compared in
        // LoadingSetsEveryParameter.
        EXPECT_EQ(r->values_for(SPECS).size(), SPECS.size());
    }
}

// A refused number is quoted without the `# Balance` comment that follows it on the line. The
// inserted blank line comes before p4 and moves the later lines down, which does not matter to a
// row that loads.
INSTANTIATE_TEST_SUITE_P(
    OneCorruption, CorruptedPreset,
    ::testing::Values(
        Corruption{"format = 1", "format = 3", "line 2: preset format \"3\" is not supported (this build reads format 1)",
                   "newer format"},
        Corruption{"name = Warm Pad\n", "", "no `name = ...` line", "name line removed"},
        Corruption{"p4 = 0.5", "p4 = 0..5", "line 6: \"0..5\" is not a number", "mangled number"},
        Corruption{"p4 = 0.5", "p4 = 0.5e", "line 6: \"0.5e\" is not a number", "exponent without digits"},
        Corruption{"p4 = 0.5", "p4 0.5", "line 6: expected `key = value`, found \"p4 0.5\"", "lost equals sign"},
        Corruption{"p16 = 1", "p16 = 9", nullptr, "out-of-range toggle loads clamped"},
        Corruption{"format = 1\n", "", nullptr, "format line is optional"},
        Corruption{"# tapestrel preset\n", "", nullptr, "header comment is optional"},
        Corruption{"\np4", "\n\np4", nullptr, "blank line inserted"}));

TEST(CorruptedPresetKeys, MalformedKeysNameTheirLine) {
    std::string a = VALID;
    a.replace(a.find("p16"), 3, "p16a");
    EXPECT_EQ(Preset::parse(a).error(), unknown_key(7, "p16a"));
    std::string b = VALID;
    b.replace(b.find("category"), 8, "Category");
    EXPECT_EQ(Preset::parse(b).error(), unknown_key(4, "Category"));
    std::string c = VALID;
    c.replace(c.find("\np4"), 1, "\n\xEF\xBB\xBF");  // a byte-order mark glued to a key
    EXPECT_EQ(Preset::parse(c).error(), unknown_key(6, "\xEF\xBB\xBFp4"));
    std::string d = VALID;
    // The explicit length is needed: built from the bare literal, the string would end at the zero
    // byte and insert nothing.
    d.insert(d.find("p4"), std::string("\0", 1));
    EXPECT_FALSE(Preset::parse(d).ok());
}

// ---- writer ----

TEST(PresetWriter, WritesTheExactText) {
    Preset p;
    // The name has to fit on one line, so the line feed becomes a space and the outer spaces go,
    // giving `Lead #2`. The `#` can stay because the reader doesn't cut comments from names.
    p.name = "  Lead\n#2 ";
    p.product = "Poly-Bramlet";
    p.version = "0.1.7";
    p.category = "";  // present but empty: left out
    p.author = std::nullopt;
    p.comment = "a\r\n  b\n\nc";
    // Values are written in list order, not sorted by id, and the second entry for id 4 keeps its
    // own line. Id 999 has no spec, so its line gets no comment with a name.
    p.values = {{1, 3.f}, {4, 0.5f}, {16, 1.f}, {31, 1.f}, {33, -0.1399523f}, {4, 0.0033271075f}, {999, 1.f}};
    EXPECT_EQ(p.to_text(SPECS),
              "# tapestrel preset\n"
              "format = 1\n"
              "product = Poly-Bramlet\n"
              "version = 0.1.7\n"
              "name = Lead #2\n"
              "comment = a b c\n"
              "p1 = 3  # Scale: 4'\n"
              "p4 = 0.5  # Balance\n"
              "p16 = 1  # Sustain: On\n"
              "p31 = 1  # Mode: Solo\n"
              "p33 = -0.1399523  # Detune\n"
              "p4 = 0.0033271075  # Balance\n"
              "p999 = 1\n");
}

TEST(PresetWriter, EmptyNameAndNonFiniteValues) {
    Preset p;
    // The name is left empty on purpose: its line is still written, because a text without one
    // does not parse. The large and small values must come out as plain digits without an
    // exponent. 1e30f is really about 1.000000015e30, so the output is the short decimal that
    // reads back to the same float and not its exact expansion.
    p.values = {{4, std::numeric_limits<float>::infinity()}, {4, -0.f}, {4, 1e30f}, {4, 1e-30f}};
    EXPECT_EQ(p.to_text(SPECS),
              "# tapestrel preset\nformat = 1\nname = \n"
              "p4 = inf  # Balance\n"
              "p4 = -0  # Balance\n"
              "p4 = 1000000000000000000000000000000  # Balance\n"
              "p4 = 0.000000000000000000000000000001  # Balance\n");
}

TEST(PresetWriter, RoundTripKeepsEveryFloatAndField) {
    // Oracle: any preset read back from its own text is the same preset.
    std::mt19937 gen(1234);
    // Without arguments the distribution covers all of uint32_t, so any float bit pattern can turn
    // up, including infinities and denormals.
    std::uniform_int_distribution<uint32_t> bits;
    for (int trial = 0; trial < 200; ++trial) {
        Preset p;
        p.name = "Name " + std::to_string(trial);
        // Odd trials get a comment and trials not divisible by 3 get a category, so trials 0 to 3
        // already cover neither, both, category alone and comment alone.
        if (trial % 2) p.comment = "seed " + std::to_string(bits(gen));
        if (trial % 3) p.category = "Keys";
        for (int k = 0; k < 20; ++k) {
            float v;
            const uint32_t b = bits(gen);
            std::memcpy(&v, &b, sizeof v);
            // A preset holding NaN would differ from itself in the comparison below, even after a
            // perfect round trip.
            if (std::isnan(v)) v = 0.25f;
            // Ids run from 0 to 199, far more than the table holds, so ids without a spec have to
            // survive the trip as well.
            p.values.emplace_back(bits(gen) % 200, v);
        }
        const auto back = Preset::parse(p.to_text(SPECS));
        ASSERT_TRUE(back.ok()) << back.error();
        ASSERT_EQ(back.value(), p) << p.to_text(SPECS);
    }
}

TEST(PresetWriter, OneLine) {
    // A run of line breaks, with the indentation after it, becomes a single space. Breaks at
    // either end leave nothing, so a text made only of breaks ends up empty.
    EXPECT_EQ(tapestrel::one_line("a\r\n  b\n\nc"), "a b c");
    EXPECT_EQ(tapestrel::one_line("  x  "), "x");
    EXPECT_EQ(tapestrel::one_line("\n\r\n"), "");
    EXPECT_EQ(tapestrel::one_line("a\rb"), "a b");
    EXPECT_EQ(tapestrel::one_line("\xC2\xA0wide\xE3\x80\x80"), "wide");  // no-break and ideographic space
}

// ---- loading ----

TEST(PresetValues, LoadingSetsEveryParameter) {
    const auto r = Preset::parse(
        "name = X\n"
        "p1 = 1.5\n"     // stepped: rounds half away from zero
        "p16 = 7\n"      // toggle: clamped to 1
        "p31 = 0.5\n"    // toggle: 0.5 rounds to 1
        "p33 = inf\n"    // continuous: the maximum
        "p4 = nan\n"     // not a number: the default
        "p4 = 0.75\n"    // a later value for the same id is ignored
        "p77 = 3\n");    // unknown id: ignored
    ASSERT_TRUE(r.ok());
    // Results follow the table order p1, p4, p16, p31, p33, not the order of the lines. The `nan`
    // line settles p4: it gives the default 0, and the later 0.75 is not used in its place.
    EXPECT_EQ(r->values_for(SPECS), (std::vector<float>{2.f, 0.f, 1.f, 1.f, 50.f}));
    // With no p lines, each parameter takes its default, so loading a preset never leaves a value
    // from the previous sound.
    EXPECT_EQ(Preset::parse("name = X").value().values_for(SPECS), (std::vector<float>{2.f, 0.f, 0.f, 0.f, 12.f}));
    // Negative infinity goes to the minimum just as positive infinity goes to the maximum, -3 is
    // clamped to 0 and the toggle's -0.4 rounds to zero.
    EXPECT_EQ(Preset::parse("name = X\np1 = -inf\np33 = -3\np16 = -0.4").value().values_for(SPECS),
              (std::vector<float>{0.f, 0.f, 0.f, 0.f, 0.f}));
}

TEST(PresetValues, CaptureListsEverySpecInTableOrder) {
    // Entries match SPECS by position. All are within range, and the stepped ones are whole, so
    // values_for at the end has nothing to clamp or round and must return them unchanged.
    const std::vector<float> current = {3.f, 0.25f, 1.f, 0.f, 7.5f};
    const Preset p = Preset::capture("Mine", SPECS, current);
    EXPECT_EQ(p.name, "Mine");
    EXPECT_FALSE(p.product || p.version || p.category || p.author || p.comment);
    ASSERT_EQ(p.values.size(), SPECS.size());
    for (size_t i = 0; i < SPECS.size(); ++i) EXPECT_EQ(p.values[i], std::make_pair(SPECS[i].id, current[i]));
    EXPECT_EQ(p.values_for(SPECS), current);
}

// ---- versions ----

TEST(Versions, MajorMinor) {
    using MM = std::optional<std::pair<uint64_t, uint64_t>>;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // `MM{}` has no comma and needs none.
    EXPECT_EQ(tapestrel::major_minor("1.2.3-beta"), (MM{{1, 2}}));
    EXPECT_EQ(tapestrel::major_minor(" 0.1.7 "), (MM{{0, 1}}));
    EXPECT_EQ(tapestrel::major_minor("1-2+3"), (MM{{1, 2}}));
    // This is the largest uint64_t and still parses. The same number plus one, further down, must
    // give nullopt and not wrap to 0.
    EXPECT_EQ(tapestrel::major_minor("18446744073709551615.0.0"), (MM{{UINT64_MAX, 0}}));
    // The third part is required although it isn't returned: both a missing one and the empty one
    // in the next line are refused.
    EXPECT_EQ(tapestrel::major_minor("1.2"), MM{});
    EXPECT_EQ(tapestrel::major_minor("1.2."), MM{});
    EXPECT_EQ(tapestrel::major_minor("1.x.3"), MM{});
    EXPECT_EQ(tapestrel::major_minor("18446744073709551616.0.0"), MM{});
    EXPECT_EQ(tapestrel::major_minor("+1.2.3"), MM{});
    EXPECT_EQ(tapestrel::major_minor(""), MM{});
}

struct AcceptCase {
    std::optional<std::string> product;
    std::optional<std::string> version;
    const char* error;  // nullptr: accepted
};

class Accepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Accepts, ChecksProductAndMajorMinor) {
    const AppVersion app{"Poly-Bramlet", "0.1.7"};
    const auto& c = GetParam();
    const auto r = app.accepts(c.product, c.version);
    if (c.error == nullptr) {
        EXPECT_TRUE(r.ok()) << r.error();
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

// Product names are compared whole, ignoring case and outer spaces. Only major and minor count, so
// 0.1.99 loads in 0.1.7 while 0.2.3 does not. A missing product is taken as the app's own, which
// is why the 1.0.0 row names Poly-Bramlet in its message.
INSTANTIATE_TEST_SUITE_P(
    AppVersion, Accepts,
    ::testing::Values(
        AcceptCase{"POLY-BRAMLET", "0.1.0", nullptr}, AcceptCase{" poly-bramlet ", " 0.1.99 ", nullptr},
        AcceptCase{std::nullopt, std::nullopt, nullptr},  // 0.1.0 by default
        AcceptCase{"Poly-Bramlet", "0.2.3", "it was made by Poly-Bramlet 0.2.3; this is 0.1.7, which reads 0.1.x"},
        AcceptCase{std::nullopt, "1.0.0", "it was made by Poly-Bramlet 1.0.0; this is 0.1.7, which reads 0.1.x"},
        AcceptCase{"Poly-Bramlet", "0.1", "its version \u201c0.1\u201d isn't major.minor.patch"},
        AcceptCase{"Other Synth", "0.1.7", "it is a Other Synth preset, not Poly-Bramlet"},
        AcceptCase{"Poly-Bramlet!", "0.1.7", "it is a Poly-Bramlet! preset, not Poly-Bramlet"}));

TEST(Versions, AppVersionThatDoesNotParseReadsZero) {
    const AppVersion app{"P", "dev"};
    EXPECT_EQ(app.accepts(std::nullopt, "0.0.1").error(), "it was made by P 0.0.1; this is dev, which reads 0.0.x");
}

// ---- factory bank check ----

TEST(CheckFactory, ASoundBankHasNoProblems) {
    // The second preset has neither a format nor a category line, and neither counts as a problem:
    // the category is compared with the folder only when it is given.
    const FactoryPreset bank[] = {
        {"Bass", "Deep", "# tapestrel preset\nformat = 1\nname = Deep\ncategory = Bass\np1 = 1  # Scale: 16'\n"},
        {"Keys", "Bright", "name = Bright\np4 = 0.25\n"},
    };
    EXPECT_TRUE(tapestrel::check_factory(bank, SPECS).empty());
}

TEST(CheckFactory, ReportsEveryProblemInOrder) {
    // Names clash across folders and regardless of case, and the later preset gets the report. `p1
    // = 4` is within range and adds nothing. `p16 = 0.5` lies between 0 and 1 but is still
    // reported, because a toggle has to be 0 or 1. Broken doesn't parse, so its only report is the
    // reader's message.
    const FactoryPreset bank[] = {
        {"Bass", "Deep", "name = Deep\n"},
        {"Keys", "DEEP", "name = Other\ncategory = Pad\np4 = 2\np16 = 0.5\np1 = 4\np99 = 1\n"},
        {"Keys", "Broken", "name = Broken\np4 = x\n"},
    };
    const std::vector<std::string> expected = {
        "factory preset Keys/DEEP: another preset has this name",
        "factory preset Keys/DEEP: its `name` is \"Other\"; make it the file's name",
        "factory preset Keys/DEEP: its `category` is \"Pad\" but it is in the \"Keys\" folder",
        "factory preset Keys/DEEP: p4 (Balance) = 2 is outside 0..=1",
        "factory preset Keys/DEEP: p16 (Sustain) = 0.5 is outside 0..=1",
        "factory preset Keys/DEEP: p99 is not a param id",
        "factory preset Keys/Broken: line 2: \"x\" is not a number",
    };
    EXPECT_EQ(tapestrel::check_factory(bank, SPECS), expected);
}

TEST(CheckFactory, TextsThatDoNotSurviveARoundTrip) {
    // A comment with a line break is folded by the writer, so it reads back differently.
    const FactoryPreset bank[] = {{"Pad", "Wide", "name = Wide\ncomment = one\ncomment = two  \n"},
                                  {"Pad", "Odd", "name = Odd\nauthor =\n"}};
    // In Wide the second comment line replaces the first and loses its trailing spaces while being
    // read, so the preset already holds `two` and one written line restores it. In Odd the author
    // is an empty string before the trip and nullopt after it.
    const auto problems = tapestrel::check_factory(bank, SPECS);
    // "two" survives; an empty author is written as absent, which is a difference.
    EXPECT_EQ(problems, std::vector<std::string>{"factory preset Pad/Odd: does not survive a round trip through text"});
}

}  // namespace
