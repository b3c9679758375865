// Parameters as hosts drive them: defaults after init, random sets of every parameter (hidden
// ones too), the range ends and values past them, dense automation, foreign event spaces,
// cookies, the main-thread flush against processing, and text conversion round trips.
#include "conformance/conformance.h"

#include <algorithm>
#include <cstring>

namespace conformance {
namespace {

// Sends parameter events to the plug-in as a host does and reads the values back, expecting exact
// matches. SetUp creates the instance and lists its parameters but does not start it: a test that
// processes audio on it starts it first, while the default, flush and text tests use it inactive.
// Expected values mostly come from `applied`, which mirrors the narrowing, limiting and rounding
// the plug-in has to do. Audio runs through a StrictProcessor, whose collected problems are
// checked after the blocks, often with a chord sounding so that changes act on live notes.
class Params : public ModuleTest {
protected:
    void SetUp() override {
        plugin = make();
        infos = param_infos(*plugin);
        // param_infos skips an index whose get_info fails, so equal sizes prove that all were
        // described and that position i in `infos` is the plug-in's index i.
        ASSERT_EQ(infos.size(), plugin->params()->count(plugin->clap()));
        ASSERT_FALSE(infos.empty());
    }
    void start(uint32_t max_block = 1024) {
        ASSERT_TRUE(plugin->start(48000, 1, max_block));
    }
    static void chord(EventList& e, uint32_t at = 0) {
        e.note_on(at, 45, 0.9);
        e.note_on(at, 57, 0.8);
        e.note_on(at, 64, 0.6);
    }
    /// Every parameter's host value equals `expect[i]` exactly.
    void expect_values(const std::vector<double>& expect, const char* what) {
        for (size_t i = 0; i < infos.size(); ++i)
            EXPECT_EQ(plugin->value(infos[i].id), expect[i]) << what << ": " << infos[i].name;
    }

    std::unique_ptr<Plugin> plugin;
    // Must not change after SetUp: tests keep pointers into it and derive a parameter's index from
    // its address.
    std::vector<ParamInfo> infos;
};

TEST_F(Params, GetValueAfterInitEqualsEachDefault) {
    for (const auto& p : infos) EXPECT_EQ(plugin->value(p.id), p.def) << p.name;
}

TEST_F(Params, FiftyRandomSetsOfEveryParameterOverFiveBlocks) {
    start();
    StrictProcessor sp;
    sp.keep_rendered = false;
    std::mt19937_64 rng(50);
    const uint32_t block = 256;
    for (int set = 0; set < 50; ++set) {
        SCOPED_TRACE(set);
        // Every parameter once, at random times across the five blocks, in time order.
        std::vector<std::pair<uint32_t, size_t>> when;
        std::vector<double> expect(infos.size());
        for (size_t i = 0; i < infos.size(); ++i) when.emplace_back(static_cast<uint32_t>(rng() % (5 * block)), i);
        std::stable_sort(when.begin(), when.end(), [](auto& a, auto& b) { return a.first < b.first; });
        size_t k = 0;
        for (uint32_t b = 0; b < 5; ++b) {
            EventList in;
            if (b == 0 && set % 5 == 0) chord(in, 1);
            // `k` runs on across the blocks. A change at time 700 falls in block 2 (512 to 767)
            // and is sent at offset 188.
            for (; k < when.size() && when[k].first < (b + 1) * block; ++k) {
                const ParamInfo& p = infos[when[k].second];
                const double v = random_value(p, rng);
                expect[when[k].second] = applied(p, v);
                in.param(when[k].first - b * block, p.id, v);
            }
            sp.run(plugin->clap(), block, in);
        }
        expect_values(expect, "after a random set");
        if (HasFailure()) break;
    }
    EXPECT_CONFORMS(sp);
    EXPECT_GT(sp.peak(), 0.f);
}

struct EndCase {
    const char* what;
    double (*value)(const ParamInfo&);
    bool ignored = false;  // not a value at all: the parameter keeps its default
};

class RangeEnds : public Params, public ::testing::WithParamInterface<EndCase> {};

// Every parameter at one end of its range or past it (the value is limited; infinities and NaN
// are no values and change nothing), then a chord.
TEST_P(RangeEnds, EveryParameterAtOnceIsLimitedAndSoundsClean) {
    start();
    EventList in;
    std::vector<double> expect;
    for (const auto& p : infos) {
        const double v = GetParam().value(p);
        in.param(0, p.id, v);
        // Infinities and NaN can't go through `applied`, which would turn plus infinity into max
        // and NaN into min; the fresh instance still holds the default.
        expect.push_back(GetParam().ignored ? p.def : applied(p, v));
    }
    // The notes come at frame 3, after the changes at frame 0, so they start under the extreme
    // values.
    chord(in, 3);
    StrictProcessor sp;
    sp.keep_rendered = false;
    render(*plugin, sp, 24000, 1024, in);
    EXPECT_CONFORMS(sp);
    expect_values(expect, GetParam().what);
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_GE(expect[i], infos[i].min);
        EXPECT_LE(expect[i], infos[i].max);
    }
}

// The offsets grow with the bound, so large bounds are passed clearly: a min of -60 becomes -121,
// a min of 0 becomes -1. The fixed -0.75 lands differently by range: 0 to 1 gives 0, -1 to 1 keeps
// it, and a stepped parameter that reaches -1 rounds it to -1.
INSTANTIATE_TEST_SUITE_P(
    Host, RangeEnds,
    ::testing::Values(EndCase{"min", [](const ParamInfo& p) { return p.min; }},
                      EndCase{"max", [](const ParamInfo& p) { return p.max; }},
                      EndCase{"below min", [](const ParamInfo& p) { return p.min - 1.0 - std::fabs(p.min); }},
                      EndCase{"above max", [](const ParamInfo& p) { return p.max + 1.0 + std::fabs(p.max); }},
                      EndCase{"negative", [](const ParamInfo&) { return -0.75; }},
                      EndCase{"far negative", [](const ParamInfo&) { return -1e12; }},
                      EndCase{"minus infinity", [](const ParamInfo&) { return -HUGE_VAL; }, true},
                      EndCase{"plus infinity", [](const ParamInfo&) { return HUGE_VAL; }, true},
                      EndCase{"NaN", [](const ParamInfo&) { return std::nan(""); }, true},
                      EndCase{"past the float range", [](const ParamInfo&) { return 1e300; }}),
    [](const auto& tp) {
        std::string s = tp.param.what;
        std::replace(s.begin(), s.end(), ' ', '_');
        return s;
    });

class ChangeEvery : public Params, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChangeEvery, DenseAutomationOfRandomParametersIsClean) {
    const uint32_t every = GetParam();
    start();
    std::mt19937_64 rng(every);
    std::vector<const ParamInfo*> automatable;
    for (const auto& p : infos)
        if (p.flags & CLAP_PARAM_IS_AUTOMATABLE) automatable.push_back(&p);
    ASSERT_FALSE(automatable.empty());
    StrictProcessor sp;
    sp.keep_rendered = false;
    const uint32_t block = 480;
    double last = 0;
    const ParamInfo* last_param = nullptr;
    for (uint32_t done = 0; done < 24000; done += block) {
        EventList in;
        if (done == 0) chord(in);
        // Carries the spacing across block borders. With every = 1000, the block at 480 starts at
        // t = 520 and gets nothing, and the one at 960 gets t = 40, which is frame 1000. The outer
        // modulo turns a full distance into 0, so a change due on a block's first frame is not
        // lost.
        for (uint32_t t = (every - done % every) % every; t < block; t += every) {
            last_param = automatable[rng() % automatable.size()];
            const double v = random_value(*last_param, rng);
            last = applied(*last_param, v);
            in.param(t, last_param->id, v);
        }
        sp.run(plugin->clap(), block, in);
    }
    EXPECT_CONFORMS(sp);
    ASSERT_NE(last_param, nullptr);
    // Only the final change is compared, since earlier ones may have been overwritten.
    EXPECT_EQ(plugin->value(last_param->id), last) << last_param->name;
}

// 1000 is longer than a 480-frame block, so some blocks carry no change; 10 puts 48 changes in
// each.
INSTANTIATE_TEST_SUITE_P(Host, ChangeEvery, ::testing::Values(1000u, 100u, 10u));

// Events of another event space are not ours, whatever their type number says.
TEST_F(Params, ForeignEventSpacesAreIgnored) {
    auto play = [&](Plugin& p, bool foreign) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns the render.
        EXPECT_TRUE(p.start(48000, 1, 512));
        EventList in;
        chord(in);
        if (foreign) {
            for (uint16_t space : {uint16_t{1}, uint16_t{0x7FFF}, uint16_t{0xFFFF}}) {
                // Taken as core events, these would set two parameters and release key 45, which
                // the chord holds.
                in.param(5, 29, 0.01, nullptr, space);  // Gain
                in.param(5, 1, 0.0, nullptr, space);    // Scale
                clap_event_note_t off{};
                off.header = {sizeof off, 9, space, CLAP_EVENT_NOTE_OFF, 0};
                off.port_index = 0;
                off.key = 45;
                in.raw(&off, sizeof off);
            }
        }
        StrictProcessor sp;
        render(p, sp, 9600, 512, in);
        EXPECT_CONFORMS(sp);
        return sp.rendered();
    };
    auto other = make();
    const auto with = play(*plugin, true);
    const auto without = play(*other, false);
    // Two silent renders would match as well.
    EXPECT_GT(energy_of(without), 0.0);
    EXPECT_EQ(difference(with, without), "");
    for (const auto& p : infos) EXPECT_EQ(plugin->value(p.id), p.def) << p.name;
}

// The plug-in gives null cookies in its parameter info; events carrying null (or anything
// else: the cookie is only a hint) still reach their parameter.
TEST_F(Params, CookiesAreOnlyHints) {
    for (const auto& p : infos) {
        clap_param_info_t info{};
        // Set to non-null first, so a cookie field left unwritten fails.
        info.cookie = &info;
        // `p` is an element of `infos`, so its distance from the start is its index.
        const uint32_t index = static_cast<uint32_t>(&p - infos.data());
        ASSERT_TRUE(plugin->params()->get_info(plugin->clap(), index, &info));
        EXPECT_EQ(info.cookie, nullptr) << p.name;
    }
    start();
    int dummy = 0;
    EventList in;
    in.param(0, 29, 0.25, nullptr);
    in.param(0, 12, 0.5, &dummy);  // Reso
    StrictProcessor sp;
    sp.run(plugin->clap(), 64, in);
    EXPECT_CONFORMS(sp);
    EXPECT_EQ(plugin->value(29), 0.25);
    EXPECT_EQ(plugin->value(12), 0.5);
}

// The same events through the main-thread flush of a never-activated instance and through
// `process` of an active one leave the same host values.
TEST_F(Params, FlushBeforeActivationMatchesProcess) {
    std::mt19937_64 rng(8);
    EventList in;
    // Times run from 0 to 399, so one 512-frame block can take the whole list.
    for (int i = 0; i < 400; ++i) {
        const ParamInfo& p = infos[rng() % infos.size()];
        const auto time = static_cast<uint32_t>(i);
        switch (rng() % 8) {
            case 0: in.param(time, p.id, p.max * 3 + 1); break;
            case 1: in.param(time, p.id, -1e9); break;
            case 2: in.param(time, p.id, std::nan("")); break;
            case 3: in.param(time, 1000 + static_cast<clap_id>(rng() % 100), 0.5); break;
            case 4: in.param(time, p.id, 0.5, nullptr, 3); break;
            case 5: in.gesture(time, p.id, (rng() & 1) != 0); break;
            case 6: in.note_on(time, static_cast<int16_t>(rng() % 128), 0.5); break;
            default: in.param(time, p.id, random_value(p, rng)); break;
        }
    }
    flush(*plugin, in);
    auto active = make();
    ASSERT_TRUE(active->start(48000, 1, 512));
    StrictProcessor sp;
    sp.run(active->clap(), 512, in);
    EXPECT_CONFORMS(sp);
    size_t changed = 0;
    for (const auto& p : infos) {
        EXPECT_EQ(plugin->value(p.id), active->value(p.id)) << p.name;
        changed += plugin->value(p.id) != p.def;
    }
    // If both paths dropped everything, the defaults would still agree; this rules that out.
    EXPECT_GT(changed, infos.size() / 3) << "the events must change many parameters";
}

// value -> text -> value -> text gives the same text, with a host's 256-byte buffer.
TEST_F(Params, TextRoundTripsAreStable) {
    std::mt19937_64 rng(256);
    for (const auto& p : infos) {
        std::vector<double> values = {p.min, p.max, p.def};
        for (int i = 0; i < 12; ++i) values.push_back(random_value(p, rng));
        for (double v : values) {
            // Filled without a zero byte, so a missing terminator is found before the text is read
            // as a string.
            std::vector<char> buffer(256, '\x7f');
            ASSERT_TRUE(plugin->params()->value_to_text(plugin->clap(), p.id, v, buffer.data(), 256)) << p.name;
            ASSERT_NE(std::memchr(buffer.data(), 0, 256), nullptr) << p.name;
            const std::string t1 = buffer.data();
            EXPECT_FALSE(t1.empty()) << p.name;
            // Starts as NaN, so a call that reports success without writing a number is not
            // mistaken for a parsed value.
            double v2 = std::nan("");
            ASSERT_TRUE(plugin->params()->text_to_value(plugin->clap(), p.id, t1.c_str(), &v2)) << p.name << ": " << t1;
            const std::string t2 = plugin->text(p.id, v2);
            // Texts are compared, not numbers, because text may round: if 0.333 shows as 0.33,
            // parsing gives 0.33, which must show as 0.33 again.
            EXPECT_EQ(t2, t1) << p.name << " at " << v;
            double v3 = std::nan("");
            ASSERT_TRUE(plugin->params()->text_to_value(plugin->clap(), p.id, t2.c_str(), &v3)) << p.name;
            EXPECT_EQ(plugin->text(p.id, v3), t2) << p.name;
        }
    }
}

}  // namespace
}  // namespace conformance
