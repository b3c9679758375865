// The editor state's preset actions: stepping through factory and user presets (wrapping, from
// outside the list, past presets that have gone or do not parse), saving in place and under a
// path, the current sound as text, and random sounds from seeds and from the session's stream.
#include "editor/editor_state.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "small_faceplate.h"
#include "support/case_name.h"

namespace tapestrel {
namespace {

// One parameter of each kind, so that the fallback randomiser draws every kind.
constexpr std::string_view SHAPES[] = {"Saw", "Square", "Pulse"};
// Ids run from 1 while table positions run from 0, so `p1` in a preset text is Cutoff at position
// 0. The defaults in table order are {0.5, 0, 1, 0}, which is what the tests expect wherever a
// parameter was left alone.
const std::array<ParamSpec, 4> TABLE = {
    ParamSpec::continuous("Cutoff", 0.f, 1.f, 0.5f).with_id(1),
    ParamSpec::stepped("Shape", SHAPES, 0).with_id(2),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f).with_id(3),
    ParamSpec::toggle("Mono", false).with_id(4),
};
constexpr uint32_t CUTOFF = 0, GAIN = 2;

// Every listed preset has its own Cutoff, so the sound shows which one was loaded.
const FactoryPreset BANK[] = {
    {"Bass", "Deep", "name = Deep\np1 = 0.1\n"},
    {"Bass", "Thud", "name = Thud\np1 = 0.2\n"},
    {"Keys", "Bell", "name = Bell\np1 = 0.3\n"},
};

std::string preset_text(std::string_view name, float cutoff) {
    return "# tapestrel preset\nname = " + std::string(name) + "\np1 = " + std::to_string(cutoff) + "\n";
}

/// A store that lists a root preset "Ghost" it cannot read, as a folder does whose file became
/// unreadable after it was listed.
class GhostStore final : public PresetStore {
public:
    MemoryStore inner;

    std::vector<Folder> tree() const override {
        std::vector<Folder> t = inner.tree();
        // The first folder is the user root, which is there even for an empty store, so `front()`
        // has something to refer to. `inner` is not given a "Ghost" by the tests, so listing and
        // reading disagree about it.
        t.front().presets.push_back("Ghost");
        // Puts the added name where a real file would stand: with Broken and Mine in the root,
        // Ghost comes between them, and the stepping test counts on that.
        sort_names(t.front().presets);
        return t;
    }
    std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
    Status write(const PresetPath& p, std::string_view text) override { return inner.write(p, text); }
    Status remove(const PresetPath& p) override { return inner.remove(p); }
    Status add_folder(std::string_view n) override { return inner.add_folder(n); }
    Status rename_folder(std::string_view a, std::string_view b) override { return inner.rename_folder(a, b); }
    Status remove_folder(std::string_view n) override { return inner.remove_folder(n); }
};

/// The listed presets: Deep, Thud (Bass), Bell (Keys), then Mine (user root), Air, Warm (user
/// folder Pads).
class PresetActions : public ::testing::Test {
protected:
    PresetActions() : state_(TABLE, std::make_unique<testing::RecordingLink>()) {
        auto store = std::make_unique<MemoryStore>();
        // Taken before the move below, which leaves `store` null. The object itself stays where it
        // is, so tests can read and write it behind the state's back.
        store_ = store.get();
        EXPECT_TRUE(store->write(PresetPath::root("Mine"), preset_text("Mine", 0.4f)));
        EXPECT_TRUE(store->write(PresetPath::make("Pads", "Warm"), preset_text("Warm", 0.6f)));
        EXPECT_TRUE(store->write(PresetPath::make("Pads", "Air"), preset_text("Air", 0.5f)));
        state_.set_presets(std::move(store), BANK);
        state_.set_app_version("Tester", "1.2.3");
    }
    void drag(uint32_t p, float v) {
        state_.edit([&](Edit& e) {
            e.begin(p);
            e.set(p, v);
            e.end(p);
        });
    }
    const PresetSession& session() const { return state_.session(); }
    float cutoff() const { return state_.model().value(CUTOFF); }

    EditorState state_;
    MemoryStore* store_ = nullptr;  // owned by the state's shared store
};

struct Listed {
    const char* name;
    Place place;
    float cutoff;
};
const Listed DEEP{"Deep", Place::factory("Bass"), 0.1f}, THUD{"Thud", Place::factory("Bass"), 0.2f},
    BELL{"Bell", Place::factory("Keys"), 0.3f}, MINE{"Mine", Place::user(std::nullopt), 0.4f},
    AIR{"Air", Place::user("Pads"), 0.5f}, WARM{"Warm", Place::user("Pads"), 0.6f};

TEST_F(PresetActions, ListsTheFactoryBankThenUserFoldersInTreeOrder) {
    std::vector<PresetEntry> expected;
    for (const Listed& l : {DEEP, THUD, BELL, MINE, AIR, WARM}) expected.push_back(PresetEntry{l.name, l.place});
    EXPECT_EQ(all_presets(session()), expected);
}

TEST_F(PresetActions, StepsThroughEveryPresetAndWrapsAroundBothWays) {
    // The state starts with no current preset, so the first forward step lands on Deep; the
    // seventh entry, Deep again, is the wrap from Warm.
    const std::vector<Listed> order = {DEEP, THUD, BELL, MINE, AIR, WARM, DEEP};
    for (const Listed& l : order) {
        SCOPED_TRACE(l.name);
        drag(GAIN, 1.5f);  // an edit in between must not disturb the walk
        EXPECT_EQ(state_.step_preset(true), std::nullopt);
        EXPECT_EQ(session().name, l.name);
        EXPECT_EQ(session().place, l.place);
        EXPECT_FLOAT_EQ(cutoff(), l.cutoff);
        EXPECT_EQ(state_.model().value(GAIN), 1.f) << "unnamed parameters go to their defaults";
        EXPECT_FALSE(session().modified);
    }
    // The walk ended on the last entry, so the way back starts one before it. The first step back
    // is therefore the wrap from Deep to Warm, and five more lead to Deep at the front of the
    // list.
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        SCOPED_TRACE(it->name);
        state_.step_preset(false);
        EXPECT_EQ(session().name, it->name);
        EXPECT_EQ(session().place, it->place);
    }
    state_.step_preset(false);
    EXPECT_EQ(session().name, "Warm") << "back from the first is the last";
}

struct StartCase {
    std::optional<std::string> name;
    std::optional<Place> place;
    bool forward;
    Listed lands_on;
    const char* why;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.why; }
};
class StepStart : public PresetActions, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StepStart, LandsOnTheNeighbourOfTheCurrentPreset) {
    const StartCase& c = GetParam();
    SCOPED_TRACE(c.why);
    // These two facts are set without loading anything, so the sound is still the table's
    // defaults. The cutoff starts at 0.5, which no case expects, so the value checked below must
    // come from the loaded preset.
    state_.set_preset_name(c.name);
    state_.set_preset_place(c.place);
    state_.step_preset(c.forward);
    EXPECT_EQ(session().name, c.lands_on.name);
    EXPECT_EQ(session().place, c.lands_on.place);
    EXPECT_FLOAT_EQ(cutoff(), c.lands_on.cutoff);
}

// The search goes by name and place together, or by name alone if the place is unknown. Thud
// without a place is found in Bass and leads to Bell. Air at factory Bass is not found, so forward
// starts at Deep; by name alone the user's Air would have been found and led to Warm.
INSTANTIATE_TEST_SUITE_P(
    From, StepStart,
    ::testing::Values(
        StartCase{std::nullopt, std::nullopt, true, DEEP, "a sound with no name starts at the first"},
        StartCase{std::nullopt, std::nullopt, false, WARM, "... and backwards at the last"},
        StartCase{"Bell", Place::factory("Keys"), true, MINE, "the factory bank leads into the user presets"},
        StartCase{"Mine", Place::user(std::nullopt), false, BELL, "and back"},
        StartCase{"Thud", std::nullopt, true, BELL, "with no place, the first preset of that name"},
        StartCase{"Air", Place::factory("Bass"), true, DEEP, "a name not listed at its place is not listed"},
        StartCase{"Lost", Place::user("Pads"), false, WARM, "a preset that is no longer listed"}),
    test_support::case_name<StartCase>);

TEST_F(PresetActions, SameNameInTwoPlacesIsFoundByItsPlace) {
    // The store changes after `set_presets`, and the new file counts at the next step: Pads now
    // lists Air, Deep, Warm, so the step from its Deep leads to Warm. In a stale list that Deep
    // would be missing and the step would not end there.
    ASSERT_TRUE(store_->write(PresetPath::make("Pads", "Deep"), preset_text("Deep", 0.7f)));
    state_.set_preset_name("Deep");
    state_.set_preset_place(Place::user("Pads"));
    state_.step_preset(true);
    EXPECT_EQ(session().name, "Warm");
    state_.set_preset_name("Deep");
    state_.set_preset_place(std::nullopt);
    state_.step_preset(true);
    EXPECT_EQ(session().name, "Thud") << "unknown place: the first Deep, the factory one";
}

TEST(PresetStepping, PassesOverPresetsThatHaveGoneOrDoNotParseAndSaysWhy) {
    EditorState state(TABLE, std::make_unique<testing::RecordingLink>());
    auto store = std::make_unique<GhostStore>();
    ASSERT_TRUE(store->inner.write(PresetPath::root("Broken"), "name = Broken\ncolour = red\n"));
    ASSERT_TRUE(store->inner.write(PresetPath::root("Mine"), preset_text("Mine", 0.4f)));
    state.set_presets(std::move(store), BANK);  // listed: Deep Thud Bell | Broken Ghost Mine
    const std::string broken =
        "“Broken”: line 2: unknown key \"colour\" (expected `format`, `product`, `version`, `name`, "
        "`category`, `author`, `comment` or `p<id>`)";

    // No place is set, so Bell is found by its name. The step then passes Broken and Ghost before
    // Mine loads, and it reports the first of the two obstacles, not the last. Going back, Ghost
    // is met first and gives the message.
    state.set_preset_name("Bell");
    EXPECT_EQ(state.step_preset(true), broken);
    EXPECT_EQ(state.session().status, broken);
    EXPECT_EQ(state.session().name, "Mine") << "stepping is not stuck before a broken file";
    EXPECT_FLOAT_EQ(state.model().value(CUTOFF), 0.4f);

    EXPECT_EQ(state.step_preset(false), "“Ghost” has gone");
    EXPECT_EQ(state.session().status, "“Ghost” has gone");
    EXPECT_EQ(state.session().name, "Bell");

    EXPECT_EQ(state.step_preset(false), std::nullopt);
    EXPECT_EQ(state.session().status, std::nullopt) << "a clean step clears the old message";
    EXPECT_EQ(state.session().name, "Thud");
}

TEST(PresetStepping, WithNothingLoadableKeepsTheSoundAndSaysWhy) {
    EditorState state(TABLE, std::make_unique<testing::RecordingLink>());
    auto store = std::make_unique<GhostStore>();
    // An empty bank and an empty inner store leave Ghost as the one listed preset, so the step
    // finds nothing to move on to and has to end after trying it.
    state.set_presets(std::move(store), {});
    state.edit([](Edit& e) { e.set(CUTOFF, 0.9f); });
    EXPECT_EQ(state.step_preset(true), "“Ghost” has gone");
    EXPECT_EQ(state.session().name, std::nullopt);
    EXPECT_EQ(state.model().value(CUTOFF), 0.9f);

    // Without a `set_presets` call there is neither a store nor a bank. Nothing was tried and
    // failed, so unlike above there is no reason to report.
    EditorState bare(TABLE, std::make_unique<testing::RecordingLink>());
    EXPECT_EQ(bare.step_preset(true), std::nullopt) << "no presets at all: nothing to step to";
}

// ---- saving ----

TEST_F(PresetActions, SaveInPlaceWritesTheSoundOverItsUserPresetAndClearsTheMark) {
    state_.set_preset_name("Mine");
    state_.set_preset_place(Place::user(std::nullopt));
    state_.step_preset(true);  // Pads/Air
    drag(CUTOFF, 0.75f);
    ASSERT_TRUE(session().modified);
    EXPECT_EQ(state_.save_preset_in_place(), SaveOutcome::Saved);
    EXPECT_EQ(session().status, "Saved “Air”");
    EXPECT_FALSE(session().modified);
    EXPECT_EQ(session().place, Place::user("Pads"));

    const auto text = store_->read(PresetPath::make("Pads", "Air"));
    ASSERT_TRUE(text);
    const auto saved = Preset::parse(*text);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "Air");
    EXPECT_EQ(saved->product, "Tester");
    EXPECT_EQ(saved->version, "1.2.3");
    EXPECT_EQ(saved->values_for(TABLE), (std::vector<float>{0.75f, 0.f, 1.f, 0.f}));
}

// Saving in place needs a user place and a name that is not empty; each case lacks one of the two.
struct NoPlaceCase {
    std::optional<std::string> name;
    std::optional<Place> place;
    const char* why;
    friend void PrintTo(const NoPlaceCase& c, std::ostream* os) { *os << c.why; }
};
class SaveWithoutUserPlace : public PresetActions, public ::testing::WithParamInterface<NoPlaceCase> {};

TEST_P(SaveWithoutUserPlace, AsksForSaveAsAndWritesNothing) {
    SCOPED_TRACE(GetParam().why);
    state_.set_preset_name(GetParam().name);
    state_.set_preset_place(GetParam().place);
    drag(CUTOFF, 0.75f);
    const auto before = store_->tree();
    EXPECT_EQ(state_.save_preset_in_place(), SaveOutcome::NoUserPlace);
    EXPECT_EQ(store_->tree(), before);
    EXPECT_EQ(session().status, std::nullopt);
    EXPECT_TRUE(session().modified);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SaveWithoutUserPlace,
    ::testing::Values(NoPlaceCase{"Deep", Place::factory("Bass"), "a factory preset"},
                      NoPlaceCase{"Eerie Muffin", std::nullopt, "a random sound"},
                      NoPlaceCase{std::nullopt, Place::user(std::nullopt), "no name"},
                      NoPlaceCase{"", Place::user(std::nullopt), "an empty name"}),
    test_support::case_name<NoPlaceCase>);

TEST_F(PresetActions, SaveInPlaceShowsWhyTheStoreRefused) {
    // The name is not empty and the place is a user one, so the request gets past the
    // `NoUserPlace` answer. The refusal concerns the name itself and is reported as `Failed`, with
    // the reason in the status.
    state_.set_preset_name(".hidden");
    state_.set_preset_place(Place::user(std::nullopt));
    EXPECT_EQ(state_.save_preset_in_place(), SaveOutcome::Failed);
    EXPECT_EQ(session().status, "\".hidden\" can't be a preset name (no / \\ : or leading dot)");
}

TEST_F(PresetActions, WritingAUserPresetMakesItTheCurrentOne) {
    state_.step_preset(true);  // Deep, a factory preset
    drag(CUTOFF, 0.25f);
    // Blanks around both parts are trimmed while the one inside "Low End" stays. The store had no
    // Bass folder, so the write brings it into being; it shares just its name with the factory
    // folder, as the place checked below shows.
    ASSERT_TRUE(state_.write_user_preset(PresetPath::make("  Bass ", "  Low End ")));
    EXPECT_EQ(session().name, "Low End");
    EXPECT_EQ(session().place, Place::user("Bass"));
    EXPECT_FALSE(session().modified);
    const auto text = store_->read(PresetPath::make("Bass", "Low End"));
    ASSERT_TRUE(text);
    EXPECT_EQ(Preset::parse(*text)->values_for(TABLE)[CUTOFF], 0.25f);

    const Status refused = state_.write_user_preset(PresetPath::root("a:b"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "\"a:b\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(session().name, "Low End");
}

TEST_F(PresetActions, CurrentTextIsTheSoundWithItsNameOrInit) {
    // Nothing has been named yet, so "Init" stands in, both in `name` and inside the text. Gain is
    // moved to show that the text holds the current sound and not the defaults.
    drag(GAIN, 1.75f);
    const PresetText unnamed = state_.current_preset_text();
    EXPECT_EQ(unnamed.name, "Init");
    const auto back = Preset::parse(unnamed.text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->name, "Init");
    EXPECT_EQ(back->values_for(TABLE), (std::vector<float>{0.5f, 0.f, 1.75f, 0.f}));

    Preset p;
    p.name = "Glow";
    p.comment = "soft";
    state_.load_preset(p);
    // Name and comment come back from the loaded preset, while the product is the one set in the
    // fixture, as `p` sets none.
    const Preset captured = state_.capture_preset();
    EXPECT_EQ(captured.name, "Glow");
    EXPECT_EQ(captured.comment, "soft");
    EXPECT_EQ(captured.product, "Tester");
    EXPECT_EQ(state_.current_preset_text().text, captured.to_text(TABLE));
}

TEST_F(PresetActions, FlashShowsTheMessage) {
    state_.flash_preset("Saved “Warm”");
    EXPECT_EQ(session().status, "Saved “Warm”");
}

// ---- random sounds ----

/// A randomiser in the product's manner: values and name drawn from the generator, and a record
/// of the value lists it was handed.
struct TestRandomiser {
    // Pointers rather than vectors, because the tests pass the randomiser as a temporary and its
    // call operator is const. The vectors pointed to must still exist whenever the state draws a
    // sound.
    std::vector<float>* seen_current;
    std::vector<float>* seen_defaults;
    // The order of draws is part of a seed's result: values first, then the name. Swapping the two
    // would change what a given seed produces.
    RandomSound operator()(Rng& rng, std::span<const float> current, std::span<const float> defaults) const {
        seen_current->assign(current.begin(), current.end());
        seen_defaults->assign(defaults.begin(), defaults.end());
        RandomSound s;
        s.values = uniform(rng, TABLE);
        // Replaced after the draw rather than left out of it, so the generator has moved on
        // equally far and the name drawn next does not depend on the current Gain.
        s.values[GAIN] = current[GAIN];  // keeps the user's output level
        s.name = names::name(rng);
        s.category = "Bass";
        s.comment = "Random Bass";
        return s;
    }
};

TEST_F(PresetActions, ASeedAlwaysGivesTheSameSoundNameAndComment) {
    std::vector<float> current, defaults;
    state_.set_randomiser(TestRandomiser{&current, &defaults});
    const Seed seed = *Seed::parse("WBZ9G");
    state_.set_preset_place(Place::factory("Bass"));
    // Gain 1.25 differs from its default 1, so `current` and `defaults` can be told apart below
    // and the kept level shows in the result.
    drag(GAIN, 1.25f);
    state_.randomise_preset_seeded(seed);
    EXPECT_EQ(current, (std::vector<float>{0.5f, 0.f, 1.25f, 0.f}));
    EXPECT_EQ(defaults, (std::vector<float>{0.5f, 0.f, 1.f, 0.f}));

    const std::vector<float> first(state_.model().values().begin(), state_.model().values().end());
    const std::optional<std::string> name = session().name;
    EXPECT_EQ(session().comment, "Random Bass, seed WBZ9G");
    EXPECT_EQ(session().category, "Bass");
    EXPECT_EQ(session().status, "Bass, seed WBZ9G");
    EXPECT_EQ(session().place, std::nullopt);
    EXPECT_FALSE(session().modified);
    EXPECT_EQ(first[GAIN], 1.25f);

    // Moves Cutoff and not Gain: the result must not depend on the former, while the latter is
    // carried over from the current sound and would change it.
    drag(CUTOFF, 0.01f);
    state_.randomise_preset_seeded(seed);
    EXPECT_EQ(std::vector<float>(state_.model().values().begin(), state_.model().values().end()), first);
    EXPECT_EQ(session().name, name);

    state_.randomise_preset_seeded(Seed{seed.value + 1});
    EXPECT_NE(state_.model().value(CUTOFF), first[CUTOFF]) << "another seed, another sound";
    EXPECT_EQ(session().comment, "Random Bass, seed WBZ9H");

    ASSERT_TRUE(state_.undo());
    EXPECT_EQ(state_.model().value(CUTOFF), first[CUTOFF]) << "a random sound is one undo step";
}

TEST_F(PresetActions, WithoutARandomiserEachParameterIsDrawnFromTheSeed) {
    const Seed seed = *Seed::parse("00042");
    state_.set_preset_name("Deep");
    state_.randomise_preset_seeded(seed);
    // A new generator from the same seed repeats the draws from the start, so `uniform` must give
    // the model's values. That includes Gain, which the test randomiser would have kept.
    Rng rng = seed.rng();
    EXPECT_EQ(std::vector<float>(state_.model().values().begin(), state_.model().values().end()), uniform(rng, TABLE));
    EXPECT_EQ(session().name, "Random");
    EXPECT_EQ(session().comment, "Random, seed 00042");
    EXPECT_EQ(session().status, "Random, seed 00042");
    EXPECT_EQ(session().category, std::nullopt);
}

TEST_F(PresetActions, RandomSoundsFollowTheSessionStreamAndRerollARepeatedKind) {
    std::vector<float> current, defaults;
    state_.set_randomiser(TestRandomiser{&current, &defaults});
    state_.set_random_kind([](Seed) -> uint8_t { return 3; });  // every seed the same kind
    // A copy of the session's stream, advanced by the test in step with the session.
    // `next_random_seed` updates both `stream` and `last`, so the two runs must start alike: the
    // same stream and no last kind.
    uint64_t stream = session().random_state;
    std::optional<uint8_t> last;
    std::set<uint32_t> seeds;
    for (int k = 0; k < 40; ++k) {
        // With one kind for all seeds, the second sound and those after it are repeats however
        // often they are rerolled. The rerolling therefore has to give up at some point, or this
        // loop would not end.
        const Seed expected = next_random_seed(stream, [](Seed) -> uint8_t { return 3; }, last);
        const Seed got = state_.randomise_preset();
        ASSERT_EQ(got, expected) << "sound " << k;
        EXPECT_EQ(session().comment, "Random Bass, seed " + got.text());
        seeds.insert(got.value);
    }
    EXPECT_EQ(session().last_random_kind, std::optional<uint8_t>(3));
    // Equal only if the session moved its stream on exactly as far as the copy, rerolls included.
    EXPECT_EQ(session().random_state, stream);
    EXPECT_EQ(seeds.size(), 40u) << "randomising again gives another sound";
}

TEST(RandomSeeding, OnlyTheFirstTimeIsMixedIn) {
    auto first_seed = [](std::initializer_list<double> ticks) {
        EditorState state(TABLE, std::make_unique<testing::RecordingLink>());
        for (double t : ticks) state.seed_random(t);
        return state.randomise_preset();
    };
    EXPECT_EQ(first_seed({1234.5}), first_seed({1234.5, 99.0, 5e6}));
    // 1234.5 and 1234.75 share their whole part, so the fraction of the time must count as well.
    EXPECT_NE(first_seed({1234.5}), first_seed({1234.75}));
    EXPECT_NE(first_seed({1234.5}), first_seed({}));
}

}  // namespace
}  // namespace tapestrel
