// Parameter specs: tapers, clamping, formatting and parsing, on small specs and on the
// product's table.
#include "model/param_spec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "product/params.h"

namespace {

using tapestrel::ParamSpec;
using tapestrel::Taper;

// Three labels give a stepped row the range 0 to 2. Its value is an index into them, so 1 means
// "8'".
constexpr std::string_view FEET[] = {"16'", "8'", "4'"};

float inv(float x) { return x; }

// The middle value 1000 is neither the arithmetic middle of the range, 10010, nor the geometric
// one, about 632. A straight line or a plain logarithmic curve would therefore miss the row at
// position 0.5.
const ParamSpec EXP_LOG = ParamSpec::continuous("f", 20.f, 20000.f, 1000.f).with_taper(Taper::exp(1000.f));
// The range starts at 0, where a logarithm has no value, so this spec exercises the curve that the
// cases below call the fallback.
const ParamSpec EXP_ZERO = ParamSpec::continuous("e", 0.f, 10.f, 1.f).with_taper(Taper::exp(1.f));
// The two halves mirror each other around 0: halfway from the centre to the top, at 0.75, the
// value is 1, and at 0.25 it is -1.
const ParamSpec BIPOLAR_EXP =
    ParamSpec::continuous("b", -24.f, 24.f, 0.f).with_taper(Taper::bipolar_exp(1.f));
const ParamSpec STEPPED = ParamSpec::stepped("s", FEET, 1);
const ParamSpec TOGGLE = ParamSpec::toggle("t", false);
const ParamSpec PLAIN = ParamSpec::continuous("p", -10.f, 10.f, 0.f).with_unit("ct", 1);
// Has the range of PLAIN plus a display conversion that leaves numbers as they are, so the parse
// cases can reach the conversion step while their values stay easy to follow.
const ParamSpec SHOWN = ParamSpec::continuous("d", -10.f, 10.f, 0.f).with_display(inv, inv);

struct TaperCase {
    const ParamSpec* spec;
    float position;
    float plain;
    // Allowed error of denormalize only, in the parameter's own units. It grows with the value,
    // from 0.001 at 20 to 0.5 at 20000, and 0 demands an exact result.
    float tol;
    const char* why;
};

class Tapers : public ::testing::TestWithParam<TaperCase> {};

TEST_P(Tapers, DenormalizeAndBack) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    EXPECT_NEAR(c.spec->denormalize(c.position), c.plain, c.tol);
    // The way back starts from the table's plain value, not from the result above, so an error in
    // one direction cannot cancel an error in the other. Positions run from 0 to 1, so one
    // tolerance fits all rows.
    EXPECT_NEAR(c.spec->normalize(c.plain), c.position, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    ExpAndBipolarExp, Tapers,
    ::testing::Values(TaperCase{&EXP_LOG, 0.f, 20.f, 1e-3f, "log range bottom"},
                      TaperCase{&EXP_LOG, 0.5f, 1000.f, 0.05f, "log range mid"},
                      TaperCase{&EXP_LOG, 1.f, 20000.f, 0.5f, "log range top"},
                      TaperCase{&EXP_ZERO, 0.f, 0.f, 1e-6f, "fallback curve through 0"},
                      TaperCase{&EXP_ZERO, 0.5f, 1.f, 1e-5f, "fallback curve mid"},
                      TaperCase{&EXP_ZERO, 1.f, 10.f, 1e-4f, "fallback curve top"},
                      TaperCase{&BIPOLAR_EXP, 0.5f, 0.f, 0.f, "bipolar centre is exactly 0"},
                      TaperCase{&BIPOLAR_EXP, 0.25f, -1.f, 1e-5f, "quarter is -mid"},
                      TaperCase{&BIPOLAR_EXP, 0.75f, 1.f, 1e-5f, "three quarters is +mid"},
                      TaperCase{&BIPOLAR_EXP, 0.f, -24.f, 1e-4f, "bottom"}));

TEST(ParamSpecOps, ClampRoundsDiscreteHalvesAwayFromZeroAndKeepsNan) {
    EXPECT_EQ(STEPPED.clamp(1.4f), 1.f);
    EXPECT_EQ(STEPPED.clamp(1.5f), 2.f);
    // This is the row that tells the rounding rules apart: ties to even would give 0 here, while
    // 1.5 goes to 2 under both rules.
    EXPECT_EQ(STEPPED.clamp(0.5f), 1.f);
    EXPECT_EQ(STEPPED.clamp(-3.f), 0.f);
    EXPECT_EQ(STEPPED.clamp(9.f), 2.f);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this. Infinity, unlike
    // NaN, is limited to the end of the range.
    EXPECT_TRUE(std::isnan(PLAIN.clamp(NAN)));
    EXPECT_EQ(PLAIN.clamp(INFINITY), 10.f);
}

// With min equal to max, dividing by the width of the range would give 0/0, a NaN, for 3 and an
// infinity for 100. Both must come out as position 0.
TEST(ParamSpecOps, NormalizeOfDegenerateRangeIsZero) {
    const ParamSpec fixed = ParamSpec::continuous("x", 3.f, 3.f, 3.f);
    EXPECT_EQ(fixed.normalize(3.f), 0.f);
    EXPECT_EQ(fixed.normalize(100.f), 0.f);
}

TEST(ParamSpecOps, FormatLabelsNumbersAndSpecialValues) {
    // The value is rounded to an index before the label is looked up: 1.4 becomes 1, the second
    // label.
    EXPECT_EQ(STEPPED.format(1.4f), "8'");
    // A stepped row whose range runs past its labels shows the number there.
    ParamSpec wide = STEPPED;
    // Only the copy is widened. It still has three labels, so 1.4 finds one and 7 does not.
    wide.max = 10.f;
    EXPECT_EQ(wide.format(1.4f), "8'");
    EXPECT_EQ(wide.format(7.f), "7");
    EXPECT_EQ(TOGGLE.format(0.f), "Off");
    EXPECT_EQ(TOGGLE.format(1.f), "On");
    // The sign of a negative zero is kept in the text.
    EXPECT_EQ(PLAIN.format(-0.f), "-0.0 ct");
    EXPECT_EQ(PLAIN.format(2.25f), "2.2 ct");  // exact 2.25 ties to even
    EXPECT_EQ(PLAIN.format(2.45f), "2.5 ct");  // 2.45f is 2.4500000477: rounds up
    EXPECT_EQ(PLAIN.format(2.35f), "2.3 ct");  // 2.35f is 2.3499999046: rounds down
    EXPECT_EQ(PLAIN.format(123.f), "123.0 ct");  // no display: not clamped
    // NaN and the infinities are spelled out, and the number of decimals has no effect on them.
    EXPECT_EQ(tapestrel::format_fixed(NAN, 2), "NaN");
    EXPECT_EQ(tapestrel::format_fixed(-INFINITY, 2), "-inf");
}

// 1e-46 written out: below the smallest float.
const std::string TINY = "0." + std::string(45, '0') + "1";

struct ParseCase {
    const ParamSpec* spec;
    std::string text;
    // The value after rounding and clamping; nothing when the text cannot be read.
    std::optional<float> expect;
    const char* why;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, Reads) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    // Compares the optionals exactly, without a tolerance, so a row must expect a value that the
    // parser hits to the last bit, such as -3.5.
    EXPECT_EQ(c.spec->parse(c.text), c.expect);
}

// The literal with Unicode spaces is written in two pieces because a hex escape takes every hex
// digit that follows: joined, \x83 would swallow the 4 of the label. The bytes around the label
// are an em space and a no-break space.
INSTANTIATE_TEST_SUITE_P(
    LabelsAndNumbers, Parse,
    ::testing::Values(ParseCase{&TOGGLE, "on", 1.f, "toggle label, any case"},
                      ParseCase{&TOGGLE, "OFF", 0.f, "toggle label upper case"},
                      ParseCase{&STEPPED, "  8'  ", 1.f, "label with spaces"},
                      ParseCase{&STEPPED, "\xE2\x80\x83" "4'\xC2\xA0", 2.f, "label with Unicode spaces"},
                      ParseCase{&STEPPED, "1.6", 2.f, "number rounds for a stepped row"},
                      ParseCase{&PLAIN, "abc", std::nullopt, "letters only"},
                      ParseCase{&PLAIN, "-3.5ct", -3.5f, "number then unit"},
                      ParseCase{&PLAIN, "+2", 2.f, "leading plus"},
                      ParseCase{&PLAIN, "1.2.3", std::nullopt, "two points"},
                      ParseCase{&PLAIN, "-", std::nullopt, "lone sign"},
                      ParseCase{&PLAIN, "", std::nullopt, "empty"},
                      ParseCase{&PLAIN, "99", 10.f, "clamped to the range"},
                      ParseCase{&PLAIN, "-inf", std::nullopt, "no display: inf is unreadable"},
                      ParseCase{&SHOWN, "-inf dB", std::nullopt, "display gives -inf: non-finite result"},
                      ParseCase{&SHOWN, "5,5", 5.f, "comma ends the number"},
                      ParseCase{&PLAIN, TINY, 0.f, "too small for a float reads as zero"},
                      ParseCase{&EXP_LOG, TINY + " Hz", 20.f, "too small: zero, then limited to the range"},
                      ParseCase{&SHOWN, "-" + TINY, 0.f, "too small and negative"},
                      ParseCase{&PLAIN, "1" + std::string(40, '0'), std::nullopt, "too large for a float"}));

TEST(ParamSpecBuild, RulesAreEnforced) {
    const std::span<const std::string_view> none;
    EXPECT_THROW(ParamSpec::stepped("x", none, 0), std::logic_error);
    // Three labels have the indices 0 to 2, so a default of 3 is one past the last.
    EXPECT_THROW(ParamSpec::stepped("x", FEET, 3), std::logic_error);
    // STEPPED already carries its labels from stepped().
    EXPECT_THROW(STEPPED.with_labels(FEET), std::logic_error);
    // The middle value 1 is the exact centre of 0 to 2. An exponential through 0, 1 and 2 at
    // positions 0, 0.5 and 1 would need a growth factor of 1, which is a straight line and leaves
    // its scale undefined.
    EXPECT_THROW(ParamSpec::continuous("x", 0.f, 2.f, 0.f).with_taper(Taper::exp(1.f)), std::logic_error);
    // That this call throws is demanded by the first check of the test; this block compares the
    // message.
    try {
        (void)ParamSpec::stepped("x", none, 0);
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "a stepped param needs at least one label");
    }
}

// ---- the product's table ----

using bramlet::PARAMS;
namespace P = bramlet::P;

struct FormatCase {
    // Position of the row in PARAMS, which is one less than its id.
    uint32_t index;
    float value;
    const char* text;
};

class ProductFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ProductFormat, ShowsTheEngineValue) {
    const auto& c = GetParam();
    SCOPED_TRACE(std::string(PARAMS[c.index].name));
    EXPECT_EQ(PARAMS[c.index].format(c.value), c.text);
}

// Values are in engine units, and the display conversion makes the text. LOW_PASS counts octaves
// above 20 Hz: 10 gives 20 * 1024 = 20480 Hz. A GAIN of 0 has no finite decibel value and shows as
// -inf.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductFormat,
    ::testing::Values(
        FormatCase{P::GAIN, 1.f, "0.0 dB"}, FormatCase{P::GAIN, 0.f, "-inf dB"},
        FormatCase{P::LOW_PASS, 10.f, "20480 Hz"}, FormatCase{P::DECAY, 1.f, "inf s"},
        FormatCase{P::ATTACK, 0.f, "0.002 s"}, FormatCase{P::REVERB_DECAY, 0.5693234f, "2.500 s"},
        FormatCase{P::REVERB_LOW_CUT, 0.515054f, "150 Hz"}, FormatCase{P::VIBRATO_SPEED, 0.5f, "5.48 Hz"},
        FormatCase{P::DELAY_DIVISION, 10.f, "1/8."}, FormatCase{bramlet::mod_param(0, bramlet::MOD_SOURCE), 7.f, "Spread"},
        FormatCase{bramlet::mod_param(0, bramlet::MOD_DEST), 8.f, "Pan"}, FormatCase{P::VCO2, 1.f, "24.00 st"},
        FormatCase{P::FINE, -1.f, "-50.0 ct"}, FormatCase{P::GLIDE_TIME, 0.5f, "0.200 s"},
        FormatCase{P::VIBRATO_DEPTH, 1.f, "27.00 Hz"}, FormatCase{P::CHORUS_RATE, 1.f, "1.00 \xC3\x97"},
        FormatCase{P::MODE, 1.f, "Solo"}, FormatCase{P::DELAY_COLOUR, -0.5f, "-0.50"}));

struct ProductParseCase {
    uint32_t index;
    const char* text;
    float value;
    float tol;
};

class ProductParse : public ::testing::TestWithParam<ProductParseCase> {};

TEST_P(ProductParse, ReadsThroughTheDisplayConversion) {
    const auto& c = GetParam();
    SCOPED_TRACE(std::string(PARAMS[c.index].name) + " <- " + c.text);
    const auto v = PARAMS[c.index].parse(c.text);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(*v, c.value, c.tol);
}

// Here the conversion runs backwards: 640 Hz is 20 * 2^5, so LOW_PASS reads 5, and WIDTH shows one
// more than its engine value, so "16" reads 15. The infinite texts are valid input where the
// conversion maps them to a finite value, as for GAIN and DECAY.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductParse,
    ::testing::Values(ProductParseCase{P::GAIN, "-inf", 0.f, 0.f}, ProductParseCase{P::GAIN, "0 dB", 1.f, 1e-6f},
                      ProductParseCase{P::SCALE, " 8' ", 2.f, 0.f}, ProductParseCase{P::DECAY, "inf", 1.f, 0.f},
                      ProductParseCase{P::DECAY, "1.2 s", 0.5f, 1e-5f},
                      ProductParseCase{P::LOW_PASS, "640 Hz", 5.f, 1e-5f},
                      ProductParseCase{P::WIDTH, "16", 15.f, 0.f}, ProductParseCase{P::FINE, "25", 0.5f, 1e-6f},
                      ProductParseCase{P::REVERB_LOW_CUT, "5000", 1.f, 1e-6f}));

// DECAY accepts the word "inf", so this makes sure that other words are not taken for a number.
TEST(ProductTable, DecayLettersOnlyIsUnreadable) { EXPECT_FALSE(PARAMS[P::DECAY].parse("slow").has_value()); }

TEST(ProductTable, EveryValueTextIsStable) {
    // value -> text -> value -> text gives the same text twice, at default, ends and between.
    for (const ParamSpec& p : PARAMS) {
        for (float x : {0.f, 0.1f, 0.37f, 0.5f, 0.81f, 1.f}) {
            const float v = p.denormalize(x);
            for (float value : {v, p.default_value}) {
                // Texts are compared and not values, because formatting drops digits: with one
                // decimal 2.35 becomes "2.3", which reads back as 2.3 and not 2.35, yet gives
                // "2.3" again.
                const std::string t1 = p.format(value);
                const auto back = p.parse(t1);
                ASSERT_TRUE(back.has_value()) << p.name << " could not read back " << t1;
                EXPECT_EQ(p.format(*back), t1) << p.name << " at " << value;
            }
        }
    }
}

TEST(ProductTable, IdsRunFromOneWithoutGapsAndHiddenRowsAreTheModulationFields) {
    // Fatal, because the checks below index the table by fixed positions.
    ASSERT_EQ(PARAMS.size(), 117u);
    for (uint32_t i = 0; i < PARAMS.size(); ++i) {
        EXPECT_EQ(PARAMS[i].id, i + 1);
        // The modulation block is 8 slots of 7 consecutive rows, 56 in all. The last row of each
        // slot, at offsets 6, 13 and so on up to 55, stays automatable, which leaves 48 hidden
        // rows here besides FIX.
        const bool mod_field = i >= P::MOD_FIRST && i < P::MOD_FIRST + 56 && (i - P::MOD_FIRST) % 7 != 6;
        EXPECT_EQ(!PARAMS[i].automatable, mod_field || i == P::FIX) << PARAMS[i].name;
    }
    // Slots count from 0 in code and from 1 in names, so slot 2 is "Mod 3".
    EXPECT_EQ(PARAMS[bramlet::mod_param(2, bramlet::MOD_SOURCE)].name, "Mod 3 Source");
    EXPECT_EQ(PARAMS[bramlet::mod_param(7, bramlet::MOD_DEPTH)].name, "Mod 8 Depth");
    EXPECT_EQ(PARAMS[P::TRIM].name, "Trim");
}

}  // namespace
