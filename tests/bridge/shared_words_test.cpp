// The word-array interface, over a borrowed array and over a shared one.
#include "bridge/shared_words.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tapestrel {
namespace {

// Runs the same tests over a span on a borrowed array and over an array that owns its words, both
// reached through the SharedWords interface. The typed fixture holds one of the two holders and
// hands out that base reference, so a difference between the implementations shows as a failure in
// one of them. A last test covers the shared ownership that only the owning kind has.
struct Borrowed {
    std::array<std::atomic<uint32_t>, 8> storage{};
    // Refers to storage above, so storage must come first and a copied holder would still point at
    // the original's words.
    WordSpan words{storage};
};
struct Owned {
    WordArray words{8};
};

template <class T>
class Words : public ::testing::Test {
protected:
    T holder_;
    const SharedWords& w() { return holder_.words; }
};
using Kinds = ::testing::Types<Borrowed, Owned>;
TYPED_TEST_SUITE(Words, Kinds);

TYPED_TEST(Words, ReadModifyWriteOperationsReturnTheOldWord) {
    const SharedWords& w = this->w();
    EXPECT_EQ(w.len(), 8u);
    EXPECT_FALSE(w.is_empty());
    w.store(0, 5);
    EXPECT_EQ(w.load(0), 5u);
    EXPECT_EQ(w.swap(0, 9), 5u);
    EXPECT_EQ(w.fetch_or(0, 0x10), 9u);
    EXPECT_EQ(w.load(0), 0x19u);
    w.store(1, 0xFFFFFFFFu);
    EXPECT_EQ(w.fetch_add(1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(w.load(1), 1u) << "adds wrap";

    auto miss = w.compare_exchange(2, 1, 7);
    // The word is 0 and 1 was expected, so nothing is stored and the word found is returned.
    EXPECT_FALSE(miss.succeeded);
    EXPECT_EQ(miss.previous, 0u);
    EXPECT_EQ(w.load(2), 0u);
    auto hit = w.compare_exchange(2, 0, 7);
    EXPECT_TRUE(hit.succeeded);
    EXPECT_EQ(hit.previous, 0u);
    EXPECT_EQ(w.load(2), 7u);
}

TYPED_TEST(Words, FetchMaxComparesUnsigned) {
    const SharedWords& w = this->w();
    w.store(3, 10);
    EXPECT_EQ(w.fetch_max(3, 4), 10u);
    EXPECT_EQ(w.load(3), 10u);
    EXPECT_EQ(w.fetch_max(3, 0x80000000u), 10u);
    EXPECT_EQ(w.load(3), 0x80000000u) << "a signed comparison would keep 10";
}

TYPED_TEST(Words, LoadRangeCopiesAsManyAsTheOutputHolds) {
    const SharedWords& w = this->w();
    for (uint32_t i = 0; i < 8; ++i) w.store(i, 100 + i);
    std::array<uint32_t, 3> out{};
    // Three words from index 5 reach exactly to the end, 5 + 3 = 8.
    w.load_range(5, out);
    EXPECT_EQ(out, (std::array<uint32_t, 3>{105, 106, 107}));
    w.load_range(8, std::span<uint32_t>{});  // empty range at the end is fine
}

TYPED_TEST(Words, IndexPastTheEndStops) {
    const SharedWords& w = this->w();
    EXPECT_DEATH(w.load(8), "shared word 8 is past the end \\(8 words\\)");
    std::array<uint32_t, 3> out{};
    // The start is valid, but 6 + 3 = 9 exceeds the 8 words.
    EXPECT_DEATH(w.load_range(6, out), "past the end");
}

TEST(WordArray, CopiesShareTheWordsAndOutliveTheOriginal) {
    auto first = std::make_unique<WordArray>(2);
    WordArray copy = *first;
    first->store(1, 42);
    first.reset();
    EXPECT_EQ(copy.load(1), 42u);
    EXPECT_TRUE(WordArray(0).is_empty());
}

}  // namespace
}  // namespace tapestrel
