// Decimal text to 32-bit float: the accepted forms and what happens past the float range.
#include "model/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// Each row of one table goes through read_decimal, and the result is compared with an expected
// optional float. The rows keep two kinds of odd input apart: text in a wrong form gives no value
// at all, while well-formed text outside the float range still gives one, either zero or infinity.
// The reason stored in a row is printed when that row fails, so a new form or limit needs only a
// new row.
constexpr float INF = std::numeric_limits<float>::infinity();
const std::string TINY = "0." + std::string(45, '0') + "1";  // 1e-46, below the smallest float
const std::string HUGE_NUMBER = "1" + std::string(40, '0');  // 1e40, above the largest float

struct DecimalCase {
    std::string text;
    bool exponent;
    std::optional<float> expect;
    const char* why;
};

class ReadDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimal, ReadsWholeTextOrNothing) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const auto v = tapestrel::read_decimal(c.text, c.exponent);
    // Stops the test on a mismatch, so the expected value below is read only when there is one.
    ASSERT_EQ(v.has_value(), c.expect.has_value());
    if (v) {
        EXPECT_EQ(*v, *c.expect);
        // Minus zero compares equal to zero, so the sign needs its own check, above all for texts
        // that shrink to zero.
        EXPECT_FALSE(std::signbit(*v));
    }
}

// 16777217 lies halfway between the floats 16777216 and 16777218, and the tie goes to the even
// one. 1e-45 is more than half the smallest float (about 1.4e-45) and rounds up to it, while 1e-46
// falls to zero.
INSTANTIATE_TEST_SUITE_P(
    Decimal, ReadDecimal,
    ::testing::Values(
        DecimalCase{"0", false, 0.f, "zero"}, DecimalCase{"12.5", false, 12.5f, "fraction"},
        DecimalCase{".5", false, 0.5f, "no integer digits"}, DecimalCase{"5.", false, 5.f, "no fraction digits"},
        DecimalCase{"0.1", false, 0.1f, "correctly rounded"},
        DecimalCase{"16777217", false, 16777216.f, "halfway rounds to even"},
        DecimalCase{"", false, std::nullopt, "empty"}, DecimalCase{".", false, std::nullopt, "point alone"},
        DecimalCase{"1.2.3", false, std::nullopt, "two points"},
        DecimalCase{"-1", false, std::nullopt, "signs belong to the caller"},
        DecimalCase{"+1", false, std::nullopt, "plus sign"}, DecimalCase{" 1", false, std::nullopt, "space"},
        DecimalCase{"1 ", false, std::nullopt, "trailing space"}, DecimalCase{"inf", true, std::nullopt, "word"},
        DecimalCase{"nan", true, std::nullopt, "word nan"}, DecimalCase{"0x10", true, std::nullopt, "hex"},
        DecimalCase{"1e3", false, std::nullopt, "exponent where none is allowed"},
        DecimalCase{"1e3", true, 1000.f, "exponent"}, DecimalCase{"25E-1", true, 2.5f, "upper-case E"},
        DecimalCase{"1e", true, std::nullopt, "exponent without digits"},
        DecimalCase{"1e+", true, std::nullopt, "exponent sign without digits"},
        DecimalCase{"e5", true, std::nullopt, "exponent without a number"},
        DecimalCase{TINY, false, 0.f, "too small for a float: zero"},
        DecimalCase{"1e-46", true, 0.f, "too small with an exponent"},
        DecimalCase{"100000e-51", true, 0.f, "too small though its digits are large"},
        DecimalCase{"0." + std::string(44, '0') + "1", false, std::numeric_limits<float>::denorm_min(),
                    "1e-45 rounds to the smallest float"},
        DecimalCase{HUGE_NUMBER, false, INF, "too large for a float: infinity"},
        DecimalCase{"1e39", true, INF, "too large with an exponent"},
        DecimalCase{"0.00001e44", true, INF, "too large though its digits are small"},
        DecimalCase{"340282356779733661637539395458142568448", false, INF, "rounds up past the largest float"},
        DecimalCase{"340282346638528859811704183484516925440", false, std::numeric_limits<float>::max(),
                    "the largest float"}));

}  // namespace
