// The parameters as a host sees them through "clap.params" of the loaded module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "product/params.h"
#include "support/module_test.h"
#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;

// The plug-in is initialised but not activated, so flush() here takes the main-thread path and no
// audio engine is needed.
class ParamsTest : public test_support::ModuleTest {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.init()); }

    const clap_plugin_params_t* params() { return plugin.params(); }
    // Returns nothing when the plug-in refuses the text. The start value of -999 would show up in
    // a comparison if the call reported success without writing a result.
    std::optional<double> to_value(clap_id id, const char* text) {
        double v = -999.0;
        if (!params()->text_to_value(plugin.clap(), id, text, &v)) return std::nullopt;
        return v;
    }
    void flush(const EventList& in) {
        OutputEvents out;
        plugin.flush(in, out);
    }

    // The base fixture's module and host are constructed before this member and destroyed after
    // it, so they outlive the plug-in.
    Plugin plugin{module, host};
};

TEST_F(ParamsTest, InfoForEveryRow) {
    ASSERT_EQ(params()->count(plugin.clap()), 117u);
    for (uint32_t i = 0; i < 117; ++i) {
        clap_param_info_t info;
        // Filled with a nonzero pattern, so that a field the plug-in forgets to write does not
        // pass as zero or null.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(params()->get_info(plugin.clap(), i, &info));
        const auto& spec = bramlet::PARAMS[i];
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_EQ(info.id, i + 1);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(std::string(info.name), spec.name);
        EXPECT_STREQ(info.module, "");
        // Widening a float to double is exact, so the range and default can be compared for
        // equality.
        EXPECT_EQ(info.min_value, static_cast<double>(spec.min));
        EXPECT_EQ(info.max_value, static_cast<double>(spec.max));
        EXPECT_EQ(info.default_value, static_cast<double>(spec.default_value));
        // Anything not continuous must be both stepped and an enumeration; a parameter that cannot
        // be automated must be hidden instead.
        const bool discrete = spec.kind.tag != tapestrel::KindTag::Continuous;
        const uint32_t expect = (discrete ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM : 0u) |
                                (spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN);
        EXPECT_EQ(info.flags, expect);
        // A fresh instance reports every default.
        EXPECT_EQ(plugin.value(info.id), info.default_value);
    }
    // Valid indices are 0 to 116, so 117 is the first one that has to be refused.
    clap_param_info_t info{};
    EXPECT_FALSE(params()->get_info(plugin.clap(), 117, &info));
}

// The flags are written out by hand here, so a wrong entry in the parameter table is caught, which
// a check derived from that table cannot do. The first column is the index, one less than the
// host's id.
TEST_F(ParamsTest, FlagsOfNotableRows) {
    struct Row {
        uint32_t index;
        const char* name;
        uint32_t flags;
    };
    const Row rows[] = {
        {116, "Fix", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_HIDDEN},
        {37, "Mod 1 Source", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_HIDDEN},
        {42, "Mod 1 Depth", CLAP_PARAM_IS_AUTOMATABLE},
        {0, "Scale", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE},
        {28, "Gain", CLAP_PARAM_IS_AUTOMATABLE},
        {93, "Chorus On", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE},
    };
    for (const Row& r : rows) {
        clap_param_info_t info{};
        ASSERT_TRUE(params()->get_info(plugin.clap(), r.index, &info));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.flags, r.flags) << r.name;
    }
}

struct TextCase {
    clap_id id;
    double value;
    // At most 256, which leaves room in the 300-byte buffer for the check of the byte just past
    // it.
    uint32_t capacity;
    const char* text;  // nullptr: the call returns false
};

class ValueToText : public ParamsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ValueToText, WritesTheFormattedText) {
    const auto& c = GetParam();
    char buf[300];
    // The fill value marks untouched bytes; the last check looks for it right behind the given
    // capacity.
    std::memset(buf, 0x7f, sizeof buf);
    const bool ok = params()->value_to_text(plugin.clap(), c.id, c.value, buf, c.capacity);
    if (c.text == nullptr) {
        EXPECT_FALSE(ok);
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf[c.capacity], 0x7f) << "wrote past the capacity";
}

// The capacity includes the terminator: 4 leaves three characters of "0.0 dB". The multiplication
// sign takes two bytes, so "1.00" with a space and the sign needs 5 + 2 + 1 = 8; with 7 the whole
// sign is dropped. A value of 2.6 on id 1 rounds to step 3. Ids 0 and 118 lie just outside the
// valid 1 to 117.
INSTANTIATE_TEST_SUITE_P(
    Host, ValueToText,
    ::testing::Values(TextCase{29, 1.0, 256, "0.0 dB"}, TextCase{29, 0.0, 256, "-inf dB"},
                      TextCase{29, 1.0, 4, "0.0"}, TextCase{29, 1.0, 0, nullptr},
                      TextCase{15, 1.0, 256, "inf s"}, TextCase{18, 0.5, 256, "5.48 Hz"},
                      TextCase{1, 2.0, 256, "8'"}, TextCase{1, 2.6, 256, "4'"},
                      TextCase{96, 1.0, 256, "1.00 \xC3\x97"},
                      TextCase{96, 1.0, 7, "1.00 "},  // never cut inside a character
                      TextCase{96, 1.0, 8, "1.00 \xC3\x97"}, TextCase{118, 0.0, 256, nullptr},
                      TextCase{0, 0.0, 256, nullptr}, TextCase{CLAP_INVALID_ID, 0.0, 256, nullptr}));

TEST_F(ParamsTest, TextToValue) {
    EXPECT_EQ(to_value(1, " 8' "), 2.0);
    EXPECT_EQ(to_value(29, "-inf"), 0.0);
    // Compared with a tolerance because the text goes through a display conversion in floating
    // point.
    EXPECT_NEAR(*to_value(15, "1.2 s"), 0.5, 1e-6);
    EXPECT_FALSE(to_value(15, "long"));
    EXPECT_FALSE(to_value(118, "1"));
    EXPECT_FALSE(to_value(29, "\xC3("));  // not UTF-8
    EXPECT_FALSE(to_value(29, "\xC0\xB0"));  // overlong
    EXPECT_EQ(to_value(31, "solo"), 1.0);
}

TEST_F(ParamsTest, NumbersTooSmallForAFloatReadAsZeroForEveryParameter) {
    // The smallest positive float is about 1.4e-45, and 1e-46 is less than half of that, so it
    // rounds to zero.
    const std::string tiny = "0." + std::string(45, '0') + "1";  // 1e-46
    for (clap_id id = 1; id <= 117; ++id) {
        SCOPED_TRACE(id);
        // Zero itself is unreadable where the display conversion makes it infinite (Hz on a
        // logarithmic scale): the tiny number must then be unreadable too.
        const auto zero = to_value(id, "0");
        // Two empty results compare equal, so this covers both outcomes: read as zero, or refused
        // just as "0" is.
        EXPECT_EQ(to_value(id, tiny.c_str()), zero);
        EXPECT_EQ(to_value(id, (tiny + " s").c_str()), zero);
        EXPECT_EQ(to_value(id, ("-" + tiny).c_str()), to_value(id, "-0"));
    }
    // Too large for a float stays unreadable.
    EXPECT_FALSE(to_value(4, ("1" + std::string(40, '0')).c_str()));
}

// Formatting rounds, so the value itself need not survive. What must hold is that reading a text
// back and formatting it again gives the same text.
TEST_F(ParamsTest, EveryParameterTextRoundTripsThroughTheHostApi) {
    for (uint32_t id = 1; id <= 117; ++id) {
        clap_param_info_t info{};
        ASSERT_TRUE(params()->get_info(plugin.clap(), id - 1, &info));
        for (double x : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            // Five points from minimum to maximum; on stepped parameters some fall between two
            // steps, which the formatting has to cope with.
            const double value = info.min_value + (info.max_value - info.min_value) * x;
            for (double v : {value, info.default_value}) {
                const std::string t1 = plugin.text(id, v);
                const auto back = to_value(id, t1.c_str());
                ASSERT_TRUE(back) << info.name << ": " << t1;
                EXPECT_EQ(plugin.text(id, *back), t1) << info.name;
            }
        }
    }
}

TEST_F(ParamsTest, MainThreadFlushClampsRoundsAndIgnoresUnknown) {
    EventList in;
    in.param(0, 1, 2.6);        // Scale: rounds to 3
    in.param(0, 999, 0.5);      // unlisted id
    in.param(0, 29, 1.5, nullptr, 7);  // foreign event space
    in.param(0, 10, NAN);       // never applied
    flush(in);
    // 2.6 becomes 3, while the event from the foreign space leaves id 29 at its default of 1 and
    // the NaN leaves id 10 at 10.
    EXPECT_EQ(plugin.value(1), 3.0);
    EXPECT_EQ(plugin.value(29), 1.0);
    EXPECT_EQ(plugin.value(10), 10.0);

    in.clear();
    in.param(0, 1, -7.0);  // Scale: clamps to 0
    in.param(0, 29, 1e300);  // past the float range: clamps to max
    flush(in);
    EXPECT_EQ(plugin.value(1), 0.0);
    // The maximum of id 29 is 2, so 1e300 ends there and not at infinity.
    EXPECT_EQ(plugin.value(29), 2.0);
}

// Ids run from 1 to 117; these are the neighbours on both sides.
TEST_F(ParamsTest, GetValueOfUnlistedIdFails) {
    double v = 0;
    EXPECT_FALSE(params()->get_value(plugin.clap(), 0, &v));
    EXPECT_FALSE(params()->get_value(plugin.clap(), 118, &v));
}

}  // namespace
