// Seeds, the generator and the name generator: text forms, symbol rules and known outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "presets/random.h"
#include "presets/test_specs.h"

using tapestrel::Rng;
using tapestrel::Seed;

namespace {

TEST(SeedText, ParsesAndDisplays) {
    const auto s = Seed::parse("  wbz9g \t");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->text(), "WBZ9G");
    // Digit values are alphabet positions, highest five bits first.
    EXPECT_EQ(s->value, (28u << 20) | (11u << 15) | (31u << 10) | (9u << 5) | 16u);
    EXPECT_EQ(Seed{0}.text(), "00000");
    EXPECT_EQ(Seed{Seed::MAX}.text(), "ZZZZZ");
    EXPECT_EQ(Seed::parse("ZZZZZ")->value, Seed::MAX);
    EXPECT_EQ(Seed::from_bits(0xFFFFFFFFFFFFFFFFull).value, Seed::MAX);
    for (uint32_t v : {0u, 1u, 31u, 32u, 12345678u, Seed::MAX}) EXPECT_EQ(Seed::parse(Seed{v}.text())->value, v);
}

TEST(SeedText, LookalikeLettersAndInvalidText) {
    EXPECT_EQ(Seed::parse("IL0O1")->text(), "11001");
    EXPECT_EQ(Seed::parse("il0o1")->text(), "11001");
    for (const char* bad : {"WBZ9", "WBZ9GG", "WBZ9U", "WB Z9", "WBZ9-", "", "     ", "WBZ9\xc3\xa9", "W\0Z9G"})
        EXPECT_FALSE(Seed::parse(bad).has_value()) << bad;
    EXPECT_FALSE(Seed::parse(std::string_view("WB\0Z9", 5)).has_value());
}

TEST(Generator, SeedingAndSteps) {
    // SplitMix64 of 0 is a well-known constant; the state is never zero.
    EXPECT_EQ(tapestrel::mix64(0), 0xE220A8397B1DCDAFull);
    EXPECT_NE(Seed{0}.rng().state(), 0u);
    // xorshift64* by hand for one step from that state.
    uint64_t x = 0xE220A8397B1DCDAFull;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    Rng r = Rng::from(0);
    EXPECT_EQ(r.next(), x * 0x2545F4914F6CDD1Dull);
    EXPECT_EQ(r.state(), x);
    // Uniforms use the top 24 bits and stay below 1.
    EXPECT_EQ(Rng::uniform_of(0xFFFFFFFFFFFFFFFFull), 16777215.f / 16777216.f);
    EXPECT_EQ(Rng::uniform_of(0x0000010000000000ull), 1.f / 16777216.f);
    EXPECT_EQ(Rng::uniform_of(0x000000FFFFFFFFFFull), 0.f);
}

TEST(Generator, PickWalksTheWeightsInOrder) {
    // Find draws on either side of a 3:1 boundary and check the pick follows u * 4 < 3.
    int first = 0, second = 0;
    for (uint64_t s = 0; s < 400; ++s) {
        Rng a = Rng::from(s);
        Rng b = a;
        const float u = b.uniform();
        const int picked = a.pick<int>({{16, 3.f}, {32, 1.f}});
        EXPECT_EQ(picked, u * 4.f < 3.f ? 16 : 32);
        (picked == 16 ? first : second)++;
        EXPECT_EQ(a.state(), b.state()) << "a pick is exactly one draw";
    }
    EXPECT_GT(first, second);
    EXPECT_GT(second, 50);
    // Zero weights are never chosen.
    for (uint64_t s = 0; s < 100; ++s) {
        Rng a = Rng::from(s);
        EXPECT_NE((a.pick<int>({{1, 0.f}, {2, 1.f}, {3, 0.f}})), 1);
    }
}

TEST(Names, KnownSeedsAndWordLists) {
    EXPECT_EQ(tapestrel::names::ADJECTIVES.front(), "Absent");
    EXPECT_EQ(tapestrel::names::ADJECTIVES.back(), "Zesty");
    EXPECT_EQ(tapestrel::names::NOUNS.front(), "Apron");
    EXPECT_EQ(tapestrel::names::NOUNS.back(), "Zipper");
    std::set<std::string_view> unique(tapestrel::names::ADJECTIVES.begin(), tapestrel::names::ADJECTIVES.end());
    EXPECT_EQ(unique.size(), tapestrel::names::ADJECTIVE_COUNT);
    // The name follows the sound's draws; here straight from a fresh generator.
    Rng r = Rng::from(7);
    Rng copy = r;
    const uint64_t a = copy.next();
    const uint64_t n = copy.next();
    EXPECT_EQ(tapestrel::names::name(r), std::string(tapestrel::names::ADJECTIVES[a % 824]) + " " +
                                             std::string(tapestrel::names::NOUNS[n % 193]));
}

TEST(Uniform, OneDrawPerSpecWithinRange) {
    for (uint64_t s = 0; s < 50; ++s) {
        Rng r = Rng::from(s);
        const auto values = tapestrel::uniform(r, preset_test::SPECS);
        ASSERT_EQ(values.size(), preset_test::SPECS.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const auto& spec = preset_test::SPECS[i];
            EXPECT_GE(values[i], spec.min);
            EXPECT_LE(values[i], spec.max);
            if (spec.is_discrete()) {
                EXPECT_EQ(values[i], std::round(values[i]));
            }
        }
        Rng check = Rng::from(s);
        for (size_t i = 0; i < values.size(); ++i) check.next();
        EXPECT_EQ(check.state(), r.state());
    }
}

}  // namespace

namespace {

TEST(EditorSeeds, StreamAdvancesAndRerollsARepeatedKindHalfTheTime) {
    // Without a kind function: two steps from the mixed state, the second gives the seed.
    uint64_t state = 12345;
    std::optional<uint8_t> last;
    Rng expect = Rng::from(12345);
    const uint64_t next_state = expect.next();
    const Seed expected_seed = Seed::from_bits(expect.next());
    EXPECT_EQ(tapestrel::next_random_seed(state, {}, last), expected_seed);
    EXPECT_EQ(state, next_state);
    EXPECT_FALSE(last.has_value());

    // A kind function that sees every seed as the same kind: a reroll happens exactly when the
    // stream's chance draw passes, and then the following output gives the seed.
    const auto same_kind = [](Seed) -> uint8_t { return 3; };
    int rerolled = 0;
    for (uint64_t s = 0; s < 400; ++s) {
        uint64_t st = s;
        std::optional<uint8_t> remembered = 3;
        Rng r = Rng::from(s);
        r.next();
        const Seed first = Seed::from_bits(r.next());
        const bool reroll = r.uniform() < 0.5f;
        const Seed second = Seed::from_bits(r.next());
        const Seed got = tapestrel::next_random_seed(st, same_kind, remembered);
        EXPECT_EQ(got, reroll ? second : first);
        EXPECT_EQ(remembered, std::optional<uint8_t>(3));
        rerolled += reroll;
    }
    EXPECT_GT(rerolled, 150);
    EXPECT_LT(rerolled, 250);

    // A different remembered kind never rerolls.
    uint64_t st = 7;
    std::optional<uint8_t> other = 5;
    Rng r = Rng::from(7);
    r.next();
    EXPECT_EQ(tapestrel::next_random_seed(st, same_kind, other), Seed::from_bits(r.next()));
    EXPECT_EQ(other, std::optional<uint8_t>(3));
}

}  // namespace
