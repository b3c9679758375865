// The state blob through "clap.state" of the loaded module, and the decoder on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "plugin/param_ids.h"
#include "plugin/state.h"
#include "product/params.h"
#include "support/module_test.h"
#include "tools/host/clap_host.h"

namespace {

using namespace tapestrel::host;

// Copies the four bytes out with memcpy because a record's offset need not be aligned for a
// uint32_t. The bytes are taken in the machine's own order, and nothing checks the range, so the
// caller must know that off + 4 lies within the blob.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
float f32_at(const std::vector<uint8_t>& b, size_t off) {
    float v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
// Appends the low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
// 01.
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Passes the float's bit pattern on unchanged, so a NAN can be put in a blob just like an ordinary
// number.
void put_f32(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(b, v);
}
// Builds the 12 bytes that come before the parameter records: magic, version, record count. The
// count is written as given, not tied to what the caller appends, which is how the damaged blobs
// below claim more than they hold.
std::vector<uint8_t> header(uint32_t version, uint32_t count) {
    std::vector<uint8_t> b = {'T', 'P', 'S', 'L'};
    put_u32(b, version);
    put_u32(b, count);
    return b;
}

class StateTest : public test_support::ModuleTest {
protected:
    // chunk caps the bytes the stream takes per write call; by default there is no cap. A failed
    // save marks the test as failed but still returns whatever bytes arrived.
    std::vector<uint8_t> save(Plugin& p, uint64_t chunk = UINT64_MAX) {
        OutStream s(chunk);
        EXPECT_TRUE(p.save(s));
        return s.bytes;
    }
    // Hands back the plug-in's own answer instead of expecting success, so the same helper serves
    // the tests in which a load has to fail.
    bool load(Plugin& p, std::vector<uint8_t> bytes, uint64_t chunk = UINT64_MAX) {
        InStream s(std::move(bytes), chunk);
        return p.load(s);
    }
    // Goes through flush rather than process, so a value can be set on an instance that was never
    // started.
    void set(Plugin& p, clap_id id, double v) {
        EventList in;
        in.param(0, id, v);
        OutputEvents out;
        p.flush(in, out);
    }
};

TEST_F(StateTest, FreshInstanceSavesDefaultsInIdOrder) {
    auto p = make();
    const auto blob = save(*p);
    // 12 bytes of header, 8 * 117 = 936 of records, 4 of zoom and 4 of pair count make 956 at
    // least. This has to be an ASSERT: the fixed offsets read below would otherwise run past the
    // end of a short blob.
    ASSERT_GE(blob.size(), 12u + 8 * 117 + 4 + 4);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TPSL");
    EXPECT_EQ(u32_at(blob, 4), 3u);
    EXPECT_EQ(u32_at(blob, 8), 117u);
    // Record i starts at 12 + 8 * i with its id, and its value follows four bytes later. Ids count
    // from 1, so the row at index 0 is stored with id 1.
    for (uint32_t i = 0; i < 117; ++i) {
        EXPECT_EQ(u32_at(blob, 12 + 8 * i), i + 1);
        EXPECT_EQ(f32_at(blob, 16 + 8 * i), bramlet::PARAMS[i].default_value) << i;
    }
    // The zoom follows the last record, at offset 948, and the pair count follows it at 952.
    EXPECT_EQ(f32_at(blob, 12 + 8 * 117), 1.0f);
    // The pairs hold the shown page of the "fx" group.
    const uint32_t pairs = u32_at(blob, 16 + 8 * 117);
    EXPECT_GE(pairs, 1u);
    // The pairs start at offset 956. Their bytes are searched rather than decoded, so other pairs
    // may stand beside this one in any order.
    const std::string rest(blob.begin() + 20 + 8 * 117, blob.end());
    EXPECT_NE(rest.find("page.fx"), std::string::npos);
}

TEST_F(StateTest, SaveLoadSaveIsByteIdenticalAndTellsTheLoadingHostNothing) {
    auto a = make();
    set(*a, 29, 0.37);
    set(*a, 1, 4.0);
    set(*a, 111, 0.123456);
    // Neither 23 nor 17 is a multiple of the 4-byte fields, so some fields are split between two
    // stream calls, and both directions have to carry on after a partial transfer.
    const auto blob = save(*a, 23);  // at most 23 bytes per write
    auto b = make();
    // Both instances share the fixture's host, so whatever they called while being made and set is
    // forgotten before the load is watched.
    host.clear_calls();
    ASSERT_TRUE(load(*b, blob, 17));  // at most 17 bytes per read
    // The host is loading: a rescan or a dirty mark would make its reopened project modified.
    EXPECT_EQ(host.count("rescan"), 0u);
    EXPECT_EQ(host.count("mark_dirty"), 0u);
    EXPECT_EQ(save(*b), blob);
    // Values are stored as 32-bit floats, so what comes back is the double nearest to 0.37f, not
    // 0.37 itself. Comparing with the same cast keeps the check exact.
    EXPECT_EQ(b->value(29), static_cast<double>(0.37f));
    EXPECT_EQ(b->value(111), static_cast<double>(0.123456f));
}

TEST_F(StateTest, LoadingAsksForAFlushWhenNotProcessing) {
    auto a = make();
    set(*a, 29, 0.5);
    auto b = make();
    host.clear_calls();
    // Neither instance was started, so there is no process call that could carry the loaded values
    // out. The saving of the first instance also falls after clear_calls and must not add a
    // request of its own.
    ASSERT_TRUE(load(*b, save(*a)));
    EXPECT_EQ(host.count("request_flush"), 1u);
}

TEST_F(StateTest, TheEditorsPageAndPresetIdentityTravelWithTheStateToANewInstance) {
    std::vector<float> values;
    for (const auto& spec : bramlet::PARAMS) values.push_back(spec.default_value);
    const tapestrel::StatePairs saved = {{"page.fx", "2"},
                                         {"preset.name", "Frosty Envelope"},
                                         {"preset.comment", "Cold"},
                                         {"preset.place", "factory:Pluck"},
                                         {"preset.modified", "1"}};
    // The pairs take two hops: encoded here, loaded into one instance, saved by it, loaded into a
    // second and saved again. They must therefore survive in an instance's own memory, not just in
    // the codec.
    auto a = make();
    ASSERT_TRUE(load(*a, tapestrel::encode(bramlet::PARAMS, values, 1.5f, saved)));
    auto b = make();
    ASSERT_TRUE(load(*b, save(*a)));

    // make and decode return variants; std::get throws if they hold an error instead, which ends
    // the test as failed.
    const auto ids = std::get<tapestrel::ParamIds>(tapestrel::ParamIds::make(bramlet::PARAMS));
    auto decoded = std::get<tapestrel::DecodedState>(tapestrel::decode(save(*b), ids));
    // Both lists are sorted because the order in which an instance writes its pairs is not part of
    // what is promised here.
    std::sort(decoded.pairs.begin(), decoded.pairs.end());
    auto expected = saved;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(decoded.pairs, expected);
    EXPECT_EQ(decoded.zoom, 1.5f);

    // A page the "fx" group does not have leaves the page; a folder the bank does not have
    // leaves no place; without "preset.modified" the mark is clear; without a name and comment
    // the sound before's are not kept (they would be shown and saved with this sound).
    const tapestrel::StatePairs odd = {{"page.fx", "7"}, {"preset.place", "factory:Nowhere"}};
    // Loaded over the state the second instance already holds, so leftovers would show: page "2"
    // has to stay, while the four preset texts have to go.
    ASSERT_TRUE(load(*b, tapestrel::encode(bramlet::PARAMS, values, 1.f, odd)));
    decoded = std::get<tapestrel::DecodedState>(tapestrel::decode(save(*b), ids));
    std::sort(decoded.pairs.begin(), decoded.pairs.end());
    const tapestrel::StatePairs kept = {{"page.fx", "2"}};
    EXPECT_EQ(decoded.pairs, kept);
}

TEST_F(StateTest, VersionOneSetsNamedRowsAndDefaultsTheRest) {
    auto p = make();
    set(*p, 10, 3.0);  // Low Pass, to see it go back to its default
    // A version 1 blob ends after its records: 12 + 2 * 8 = 28 bytes, with neither zoom nor pair
    // count.
    auto blob = header(1, 2);
    put_u32(blob, 1);
    put_f32(blob, 4.0f);
    put_u32(blob, 29);
    put_f32(blob, 0.25f);
    ASSERT_TRUE(load(*p, blob));
    EXPECT_EQ(p->value(1), 4.0);
    EXPECT_EQ(p->value(29), 0.25);
    EXPECT_EQ(p->value(10), 10.0);
}

TEST_F(StateTest, StoredValuesAreLimitedAndNonFiniteOnesDefault) {
    auto p = make();
    // The count of 4 includes the unlisted id, whose value must still be stepped over for the zoom
    // to be read from the right place. Version 2 has a zoom after the records but no pair list.
    auto blob = header(2, 4);
    put_u32(blob, 1);
    put_f32(blob, 2.6f);  // Scale: rounded
    put_u32(blob, 29);
    put_f32(blob, 9.0f);  // Gain: limited to 2
    put_u32(blob, 12);
    put_f32(blob, NAN);  // Reso: default
    put_u32(blob, 0xFFFFFFFFu);
    put_f32(blob, 1.f);  // unlisted id: skipped
    put_f32(blob, 1.5f);  // zoom
    ASSERT_TRUE(load(*p, blob));
    EXPECT_EQ(p->value(1), 3.0);
    EXPECT_EQ(p->value(29), 2.0);
    EXPECT_EQ(p->value(12), 0.0);
}

// One damaged blob and the message it must give. make is a plain function pointer, so the lambdas
// below can't capture anything; a null stderr_text means that one line is expected but its wording
// is left open.
struct BadBlob {
    const char* what;
    std::vector<uint8_t> (*make)();
    const char* stderr_text;
};

class BadBlobs : public StateTest, public ::testing::WithParamInterface<BadBlob> {};

TEST_P(BadBlobs, FailWithOneLineAndChangeNothing) {
    HostExtensions no_log;
    no_log.log = false;  // so the message goes to standard error
    Host quiet(no_log);
    auto p = make(quiet);
    set(*p, 29, 0.5);
    // Taken after a value was moved off its default, so a load that reset or half applied anything
    // before failing would show in the comparison at the end.
    const auto before = save(*p);
    // The capture spans the load alone, so output from making or saving the instance is not
    // counted.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load(*p, GetParam().make()));
    const std::string err = testing::internal::GetCapturedStderr();
    if (GetParam().stderr_text) {
        EXPECT_EQ(err, std::string("labs.ostrel.tapestrel.bramlet: ") + GetParam().stderr_text + "\n");
    } else {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(save(*p), before);
}

INSTANTIATE_TEST_SUITE_P(
    Decode, BadBlobs,
    ::testing::Values(
        BadBlob{"empty", [] { return std::vector<uint8_t>{}; }, "not tapestrel state (bad magic)"},
        BadBlob{"wrong magic", [] { return std::vector<uint8_t>{'T', 'P', 'S', 'X', 3, 0, 0, 0}; },
                "not tapestrel state (bad magic)"},
        BadBlob{"short header", [] { return std::vector<uint8_t>{'T', 'P', 'S', 'L', 3, 0}; }, "state is truncated"},
        BadBlob{"version 4", [] { return header(4, 0); }, "state version 4 is newer than this build supports (3)"},
        BadBlob{"version 0", [] { return header(0, 0); }, "state version 0 is newer than this build supports (3)"},
        BadBlob{"count past the end", [] { return header(3, 1000000000u); }, "state is truncated"},
        BadBlob{"no pair count", [] {
                    // No records, then a zoom; the blob stops at 16 bytes, where version 3 expects
                    // the pair count.
                    auto b = header(3, 0);
                    put_f32(b, 1.f);
                    return b;
                }, "state is truncated"},
        BadBlob{"pair cut in the middle", [] {
                    auto b = header(3, 0);
                    put_f32(b, 1.f);
                    put_u32(b, 1);
                    // The key's length, 10, as two bytes with the low one first; a single byte of
                    // the key follows.
                    b.push_back(10);
                    b.push_back(0);
                    b.push_back('p');
                    return b;
                }, "state is truncated"},
        BadBlob{"absurd pair count", [] {
                    auto b = header(3, 0);
                    put_f32(b, 1.f);
                    // Claims 4294967295 pairs with none behind it, so the count can't be used to
                    // size anything before it is held against the bytes left.
                    put_u32(b, 0xFFFFFFFFu);
                    return b;
                }, "state is truncated"},
        BadBlob{"3 MiB of random bytes", [] {
                    // The fixed seed gives the same bytes on each run, so a failure can be
                    // repeated.
                    std::mt19937 rng(7);
                    std::vector<uint8_t> b(3u << 20);
                    for (auto& x : b) x = static_cast<uint8_t>(rng());
                    return b;
                }, nullptr}));

// A text's length is stored in two bytes, so 65535 is the most it can have. The key, 70002 bytes
// long, is cut among its plain letters and fills the limit; the value is 65536 bytes, and a cut at
// 65535 would halve its last character, so the whole character goes.
TEST(StateCodec, LongTextsAreCutOnWholeCharacters) {
    const std::string key(69999, 'a');
    const std::string value = std::string(65534, 'b') + "\xC3\xA9";  // a two-byte character at the cut
    const std::vector<float> values(bramlet::PARAMS.size(), 0.f);
    const auto blob = tapestrel::encode(bramlet::PARAMS, values, 1.f, {{key + "\xE2\x82\xAC", value}});
    auto ids = std::get<tapestrel::ParamIds>(tapestrel::ParamIds::make(bramlet::PARAMS));
    auto decoded = tapestrel::decode(blob, ids);
    ASSERT_TRUE(std::holds_alternative<tapestrel::DecodedState>(decoded));
    const auto& s = std::get<tapestrel::DecodedState>(decoded);
    ASSERT_EQ(s.pairs.size(), 1u);
    EXPECT_EQ(s.pairs[0].first.size(), 65535u);
    EXPECT_EQ(s.pairs[0].second.size(), 65534u);  // the character did not fit whole
}

TEST(StateCodec, InvalidUtf8InPairsIsReplaced) {
    auto b = header(3, 0);
    put_f32(b, 1.25f);
    put_u32(b, 1);
    // 0xFF can't occur in UTF-8. It becomes U+FFFD, which takes three bytes, so the two-byte key
    // is decoded as four. The pair is written by hand: length 2, the key, then length 0 for an
    // empty value.
    const std::string key = "k\xFF";
    b.push_back(2);
    b.push_back(0);
    b.insert(b.end(), key.begin(), key.end());
    b.push_back(0);
    b.push_back(0);
    auto ids = std::get<tapestrel::ParamIds>(tapestrel::ParamIds::make(bramlet::PARAMS));
    auto decoded = tapestrel::decode(b, ids);
    ASSERT_TRUE(std::holds_alternative<tapestrel::DecodedState>(decoded));
    const auto& s = std::get<tapestrel::DecodedState>(decoded);
    EXPECT_EQ(s.pairs[0].first, "k\xEF\xBF\xBD");
    EXPECT_EQ(s.zoom, 1.25f);
}

TEST(StateCodec, ZoomSnapsToAStepAndNonFiniteIsIgnored) {
    auto ids = std::get<tapestrel::ParamIds>(tapestrel::ParamIds::make(bramlet::PARAMS));
    // 1.4 goes to the nearest step, 0.1 and 7 to the ends of the range. 1.125 lies midway between
    // the steps 1.0 and 1.25 and goes down.
    for (auto [stored, expect] : {std::pair{1.4f, 1.5f}, {0.1f, 0.75f}, {1.125f, 1.0f}, {7.f, 2.f}}) {
        auto b = header(2, 0);
        put_f32(b, stored);
        auto s = std::get<tapestrel::DecodedState>(tapestrel::decode(b, ids));
        EXPECT_EQ(s.zoom, expect) << stored;
    }
    auto b = header(2, 0);
    put_f32(b, NAN);
    EXPECT_FALSE(std::get<tapestrel::DecodedState>(tapestrel::decode(b, ids)).zoom.has_value());
}

TEST_F(StateTest, StreamErrorsFail) {
    auto p = make();
    OutStream broken;
    broken.fail = true;
    EXPECT_FALSE(p->save(broken));
    // A stream whose reads fail.
    clap_istream_t bad{};
    // A negative result is CLAP's sign of a read error, while 0 would mean the end of the stream.
    // The stream is built by hand and passed to the extension directly.
    bad.read = [](const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE(p->state()->load(p->clap(), &bad));
}

}  // namespace
