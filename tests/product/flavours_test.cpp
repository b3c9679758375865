// Random sound flavours: the sounds of seeds 78SM8 and WBZ9G byte for byte, every bank seed's
// flavour and name, the building blocks (routes, voicing, effects, intervals) and the safety
// rules over many seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "product/factory.h"
#include "product/flavours.h"
#include "product/params.h"

namespace fl = bramlet::flavours;
namespace P = bramlet::P;
using bramlet::PARAMS;
using tapestrel::Rng;
using tapestrel::Seed;

namespace {

// One default per parameter in table order, the exact length that fl::Sound insists on.
std::vector<float> defaults() {
    std::vector<float> d;
    for (const auto& s : PARAMS) d.push_back(s.default_value);
    return d;
}

// The sound of a seed with the given current values, as the editor would make it.
tapestrel::RandomSound sound_of(std::string_view seed_text, const std::vector<float>& current) {
    // The result of parse is used without a check, so only well-formed seed texts may be passed.
    // The generator starts afresh from the seed, which makes the sound depend on nothing but the
    // arguments.
    Rng rng = Seed::parse(seed_text)->rng();
    return fl::random_sound(rng, current, defaults());
}

// Builds the entry from its arguments and does not look into the bank, so these tests also hold
// for a sound that is not in it.
std::string text_of(std::string_view folder, std::string_view name, std::string_view seed, float gain) {
    return bramlet::factory_text(bramlet::FactorySeed{folder, name, seed, gain});
}

// ---- two seeds' sounds, byte for byte ----

TEST(FlavourSeeds, Seed78SM8GivesTheKeysSoundCheeryPotatoByteForByte) {
    // Gain is an input and not drawn from the seed, which is why 0.668 comes back as p29. Any
    // change in the number or order of random draws shows up here as different values further down
    // the text.
    EXPECT_EQ(text_of("Keys", "Cheery Potato", "78SM8", 0.668f),
              "# tapestrel preset\n"
              "format = 1\n"
              "name = Cheery Potato\n"
              "category = Keys\n"
              "author = Ostrel Labs\n"
              "comment = Random Keys, seed 78SM8\n"
              "p1 = 3  # Scale: 4'\n"
              "p2 = 0  # Wave: Triangle\n"
              "p4 = 0.13926646  # Balance\n"
              "p5 = 0.16666667  # VCO 2\n"
              "p8 = 2  # Tuning: Equal\n"
              "p10 = 4.2889624  # Low Pass\n"
              "p12 = 0.022688292  # Reso\n"
              "p13 = 0.2087616  # Env\n"
              "p14 = 0.06606144  # Attack\n"
              "p15 = 0.2  # Decay\n"
              "p29 = 0.668  # Gain\n"
              "p44 = 1  # Mod 2 On: On\n"
              "p45 = 2  # Mod 2 Source: Velocity\n"
              "p46 = 5  # Mod 2 Dest: Cutoff\n"
              "p50 = 0.48603374  # Mod 2 Depth\n");
}

TEST(FlavourSeeds, SeedWBZ9GGivesTheBassSoundEerieMuffinByteForByte) {
    // This longer text shows the stored forms. Width 15 prints as 16, since the parameter holds
    // one less than the width. Matrix slots begin seven ids apart at p44, p51 and p58, and a
    // slot's fields that stay at their defaults are left out.
    EXPECT_EQ(text_of("Bass", "Eerie Muffin", "WBZ9G", 0.959f),
              "# tapestrel preset\n"
              "format = 1\n"
              "name = Eerie Muffin\n"
              "category = Bass\n"
              "author = Ostrel Labs\n"
              "comment = Random Bass, seed WBZ9G\n"
              "p1 = 1  # Scale: 16'\n"
              "p2 = 0  # Wave: Triangle\n"
              "p4 = 0.21615487  # Balance\n"
              "p5 = 0.7777778  # VCO 2\n"
              "p8 = 1  # Tuning: Just\n"
              "p10 = 4.7801228  # Low Pass\n"
              "p12 = 0.43772253  # Reso\n"
              "p13 = 0.5413076  # Env\n"
              "p14 = 0.0033271075  # Attack\n"
              "p15 = 0.596357  # Decay\n"
              "p16 = 1  # Sustain: On\n"
              "p29 = 0.959  # Gain\n"
              "p30 = 15  # Width: 16\n"
              "p31 = 1  # Mode: Solo\n"
              "p33 = 23.750647  # Detune\n"
              "p34 = 0.85988146  # Spread\n"
              "p36 = 2  # Dist: Rnd\n"
              "p44 = 1  # Mod 2 On: On\n"
              "p45 = 3  # Mod 2 Source: Key\n"
              "p46 = 5  # Mod 2 Dest: Cutoff\n"
              "p50 = 0.23704177  # Mod 2 Depth\n"
              "p51 = 1  # Mod 3 On: On\n"
              "p52 = 1  # Mod 3 Source: LFO\n"
              "p53 = 5  # Mod 3 Dest: Cutoff\n"
              "p57 = 0.058264367  # Mod 3 Depth\n"
              "p58 = 1  # Mod 4 On: On\n"
              "p59 = 4  # Mod 4 Source: Mod Wheel\n"
              "p60 = 5  # Mod 4 Dest: Cutoff\n"
              "p64 = 0.38340795  # Mod 4 Depth\n");
}

TEST(FlavourSeeds, SeedWBZ9GIsABassNamedEerieMuffin) {
    const Seed seed = *Seed::parse("WBZ9G");
    EXPECT_EQ(fl::Flavour::of(seed).name(), "Bass");
    // The index is compared as well as the name, because other code picks out flavours by index.
    EXPECT_EQ(fl::Flavour::of(seed).index(), 0);
    std::vector<float> current = defaults();
    // The gain in the current values is carried into the sound, so it is set to the bank's value
    // as the editor would have it.
    current[P::GAIN] = 0.959f;
    const auto s = sound_of("WBZ9G", current);
    EXPECT_EQ(s.name, "Eerie Muffin");
    EXPECT_EQ(s.category, "Bass");
    EXPECT_EQ(s.comment, "Random Bass");
}

// ---- every bank seed ----

TEST(FlavourBank, EverySeedsFlavourIsItsFolderAndItsNameTheBanks) {
    // The bank renamed six sounds, in the adjective only.
    const std::map<std::string_view, std::string_view> renamed = {
        {"0BBS2", "Late Porridge"}, {"35ZQJ", "Amiable Handbag"}, {"7K1A8", "Calm Kipper"},
        {"8FTM9", "Handy Handbag"}, {"8WG3C", "Eerie Spatula"},   {"RZ6AQ", "Olive Jug"}};
    for (const auto& e : bramlet::FACTORY_SEEDS) {
        SCOPED_TRACE(std::string(e.seed));
        const Seed seed = *Seed::parse(e.seed);
        // Parsing and printing must return the same text, as the seed is written into the preset's
        // comment.
        EXPECT_EQ(seed.text(), e.seed);
        EXPECT_EQ(fl::Flavour::of(seed).name(), e.folder);
        std::vector<float> current = defaults();
        current[P::GAIN] = e.gain;
        const auto s = sound_of(e.seed, current);
        EXPECT_EQ(s.category, e.folder);
        const auto it = renamed.find(e.seed);
        EXPECT_EQ(s.name, it == renamed.end() ? e.name : it->second);
        if (it != renamed.end()) {
            // Comparing from the first space onwards leaves out the adjective, so for 0BBS2 both
            // names have to end in Porridge.
            EXPECT_EQ(s.name.substr(s.name.find(' ')), std::string(e.name.substr(e.name.find(' '))));
        }
    }
}

// One seed with a known mix of effects, a fixed point for the order in which the effects are
// tested and switched on.
TEST(FlavourBank, ASNKTGetsDelayAndReverbButNoChorus) {
    const auto s = sound_of("ASNKT", defaults());
    EXPECT_EQ(s.category, "FX");
    EXPECT_EQ(s.values[P::CHORUS_ON], 0.f);
    EXPECT_EQ(s.values[P::DELAY_ON], 1.f);
    EXPECT_EQ(s.values[P::REVERB_ON], 1.f);
}

// ---- building blocks ----

class SoundFixture : public ::testing::Test {
protected:
    // Order matters here: sound_ is built from rng_ and defaults_, so both must be declared before
    // it. It also draws from this same generator, which lets tests watch rng_ to see whether
    // anything was drawn.
    Rng rng_ = Rng::from(42);
    std::vector<float> defaults_ = defaults();
    fl::Sound sound_{rng_, defaults_};
    // Counts the slots that are switched on, the default slot 0 included, so a fresh sound already
    // gives 1.
    uint32_t slots_in_use() {
        uint32_t n = 0;
        for (uint32_t k = 0; k < bramlet::MOD_SLOTS; ++k) n += sound_.at(bramlet::mod_param(k, bramlet::MOD_ON)) >= 0.5f;
        return n;
    }
};

TEST(SoundDefaults, FewerOrMoreThanOnePerParameterStopTheProgram) {
    // None at all, one too few and one too many: the length must match exactly, as values are
    // found by parameter index.
    for (const size_t count : {size_t{0}, size_t{bramlet::PARAM_COUNT - 1}, size_t{bramlet::PARAM_COUNT + 1}}) {
        const std::vector<float> wrong(count, 0.f);
        Rng rng = Rng::from(42);
        EXPECT_DEATH(fl::Sound(rng, wrong), "^a random sound starts from one default per parameter\n$") << count;
        // Here the current values have the right length, so the message can only come from the
        // defaults passed last.
        EXPECT_DEATH(fl::random_sound(rng, defaults(), wrong), "^a random sound starts from one default per parameter\n$")
            << count;
    }
}

TEST_F(SoundFixture, RoutesFillSlotsInOrderAndStopAtTheEighth) {
    const fl::RouteSpec r{0.2f, 0.5f, 3, 5, 2, 0};
    // Slot 0 is taken by the default routing, so seven routes fill slots 1 to 7 and next_slot ends
    // at 8, which means full.
    for (int i = 0; i < 7; ++i) sound_.route(r, 0.5f);
    EXPECT_EQ(sound_.next_slot(), 8u);
    EXPECT_EQ(slots_in_use(), 8u);  // the default slot and seven routes
    for (uint32_t k = 1; k < 8; ++k) {
        EXPECT_EQ(sound_.at(bramlet::mod_param(k, bramlet::MOD_SOURCE)), 2.f);
        EXPECT_EQ(sound_.at(bramlet::mod_param(k, bramlet::MOD_DEST)), 5.f);
        EXPECT_EQ(sound_.at(bramlet::mod_param(k, bramlet::MOD_CURVE)), 3.f);
        const float d = sound_.at(bramlet::mod_param(k, bramlet::MOD_DEPTH));
        // Depth runs from the first to the second number of the route as x goes from 0 to 1. With
        // x between 0.4 and 0.6 that is 0.2 + 0.3 * 0.4 = 0.32 up to 0.2 + 0.3 * 0.6 = 0.38.
        EXPECT_GE(d, 0.2f + 0.3f * 0.4f - 1e-6f);  // x = 0.5 jittered by at most 0.1
        EXPECT_LE(d, 0.2f + 0.3f * 0.6f + 1e-6f);
    }
    // A copy of the generator, so equal states afterwards prove that the full matrix costs no draw
    // and later values stay the same.
    const Rng before = rng_;
    sound_.route(r, 0.5f);  // no slot left: nothing written, nothing drawn
    EXPECT_EQ(rng_.state(), before.state());
    EXPECT_EQ(sound_.next_slot(), 8u);
}

TEST_F(SoundFixture, RoutesAreDistinctCandidates) {
    // The three candidates differ only in destination, which tells them apart in the result.
    const fl::RouteSpec table[] = {{0.1f, 0.2f, 0, 0, 0, 0}, {0.1f, 0.2f, 0, 1, 0, 0}, {0.1f, 0.2f, 0, 2, 0, 0}};
    sound_.routes(table, 5, 0.5f);  // more than the table holds: each candidate once
    // Three routes after the default slot put the next free slot at 4, although five were asked
    // for.
    EXPECT_EQ(sound_.next_slot(), 4u);
    std::vector<float> dests;
    for (uint32_t k = 1; k < 4; ++k) dests.push_back(sound_.at(bramlet::mod_param(k, bramlet::MOD_DEST)));
    // The candidates are picked in random order, so the destinations are sorted before comparing.
    std::sort(dests.begin(), dests.end());
    EXPECT_EQ(dests, (std::vector<float>{0.f, 1.f, 2.f}));
}

TEST_F(SoundFixture, PlayedVibratoDepthRouteSwitchesVibratoOn) {
    const fl::RouteSpec table[] = {{0.3f, 0.5f, 0, 12, 4, 0}};
    sound_.play_route(table);
    // The switch goes on while the depth itself is 0, so the vibrato heard comes from the route
    // and not from a fixed setting.
    EXPECT_EQ(sound_.at(P::VIBRATO), 1.f);
    EXPECT_EQ(sound_.at(P::VIBRATO_DEPTH), 0.f);
    // With delayed vibrato already on, nothing else changes.
    Rng rng2 = Rng::from(1);
    std::vector<float> d = defaults_;
    d[P::DELAY_VIBRATO] = 1.f;
    // A second sound with its own generator and defaults, since sound_ was already changed by the
    // first call.
    fl::Sound s2(rng2, d);
    s2.play_route(table);
    EXPECT_EQ(s2.at(P::VIBRATO), 0.f);
    EXPECT_EQ(s2.at(P::VIBRATO_DEPTH), 0.5f);
}

TEST_F(SoundFixture, EffectsSwitchOnTheTwoMostProbable) {
    struct Case {
        float pc, pd, pr;
        bool chorus, delay, reverb;
    };
    // x = 1 makes g = 1, so a probability of 1 always passes and 0 never does.
    const Case cases[] = {{1, 1, 1, true, true, false},   {0.5f, 1, 1, false, true, true},
                          {1, 0.5f, 1, true, false, true}, {0, 0, 0, false, false, false},
                          {0, 0, 1, false, false, true}};
    for (const auto& c : cases) {
        // The same generator start for each case, so the outcomes differ only through the
        // probabilities. With all three at 1, chorus and delay win the tie and reverb is dropped;
        // when one is lower, that one is dropped.
        Rng r = Rng::from(9);
        fl::Sound s(r, defaults_);
        s.effects(c.pc, c.pd, c.pr, 1.f);
        EXPECT_EQ(s.at(P::CHORUS_ON), c.chorus ? 1.f : 0.f);
        EXPECT_EQ(s.at(P::DELAY_ON), c.delay ? 1.f : 0.f);
        EXPECT_EQ(s.at(P::REVERB_ON), c.reverb ? 1.f : 0.f);
    }
    // Nothing passes: exactly the three test draws.
    Rng r = Rng::from(9);
    // Copied before the sound is built, so the comparison also shows that the constructor draws
    // nothing: three draws cover the constructor and the effects together.
    Rng expect = r;
    fl::Sound s(r, defaults_);
    s.effects(0, 0, 0, 1.f);
    for (int i = 0; i < 3; ++i) expect.next();
    EXPECT_EQ(r.state(), expect.state());
}

TEST_F(SoundFixture, VoicingSoloAndStacked) {
    for (uint64_t seed = 0; seed < 200; ++seed) {
        Rng r = Rng::from(seed);
        fl::Sound s(r, defaults_);
        s.voicing(true, {}, 0.7f);
        EXPECT_EQ(s.at(P::MODE), 1.f);
        // The parameter stores the width less one, so 0 means a single voice and 15 means 16.
        const float width = s.at(P::WIDTH) + 1.f;
        EXPECT_GE(width, 1.f);
        EXPECT_LE(width, 16.f);
        // Detune is only checked when there are at least two voices; a single voice has nothing to
        // be detuned against.
        if (width >= 2.f) {
            EXPECT_GE(s.at(P::DETUNE), 6.f);
            EXPECT_LE(s.at(P::DETUNE), 25.f);
        }
        Rng r2 = Rng::from(seed);
        fl::Sound stacked(r2, defaults_);
        // The only weight that is not zero is the third, so a stored width of 2, which is three
        // voices, must come out whatever the seed draws.
        stacked.voicing(false, {0.f, 0.f, 1.f, 0.f, 0.f}, 0.5f);
        EXPECT_EQ(stacked.at(P::MODE), 0.f);
        EXPECT_EQ(stacked.at(P::WIDTH), 2.f);
        EXPECT_LE(stacked.at(P::DIST), 2.f);
    }
}

TEST(Intervals, JustRatiosAndFreeRatiosKeepTheirDistance) {
    const auto& J = fl::just_intervals();
    EXPECT_DOUBLE_EQ(J.front(), 16.0 / 15.0);
    EXPECT_DOUBLE_EQ(J[10], 15.0 / 8.0);
    EXPECT_DOUBLE_EQ(J[11], 2.0);
    // The second octave repeats the first at twice the ratio: entry 22 is 15/4, double the 15/8 at
    // entry 10, twelve places earlier.
    EXPECT_DOUBLE_EQ(J[22], 15.0 / 4.0);
    EXPECT_DOUBLE_EQ(J.back(), 4.0);
    EXPECT_TRUE(std::is_sorted(J.begin(), J.end()));
    const double common[] = {1.2, 1.25, 1.5, 2, 2.4, 2.5, 3, 4};
    int free_count = 0;
    for (uint64_t seed = 0; seed < 500; ++seed) {
        Rng r = Rng::from(seed);
        const auto [tuning, position] = fl::random_interval(r, 0.5f);
        // The position covers two octaves, from ratio 1 at 0 to ratio 4 at 1. A position of 1/6
        // gives 1 + 3 / 6 = 1.5.
        const double ratio = 1.0 + 3.0 * static_cast<double>(position);
        if (tuning == 0.f) {
            // Tuning 0 marks a free ratio, which must keep clear of the just ones. The other
            // tunings must land on a known ratio.
            ++free_count;
            // 24.9 cents: the position is rounded to a float.
            EXPECT_GE(std::fabs(1200.0 * std::log2(ratio)), 24.9);
            for (double q : J) EXPECT_GE(std::fabs(1200.0 * std::log2(ratio / q)), 24.9) << ratio;
        } else {
            EXPECT_TRUE(tuning == 1.f || tuning == 2.f);
            bool known = false;
            // The small tolerance is there because the position is a float while the listed ratios
            // are doubles.
            for (double q : J) known = known || std::fabs(ratio - q) < 1e-6;
            for (double q : common) known = known || std::fabs(ratio - q) < 1e-6;
            EXPECT_TRUE(known) << ratio;
        }
    }
    // About half of the 500 seeds should be free; wide limits keep the test from hanging on the
    // exact split.
    EXPECT_GT(free_count, 150);
    EXPECT_LT(free_count, 350);
}

TEST(Safe, MakesAnySoundPlayableAndKeepsOutputSettings) {
    // Gain, trim and limit belong to the user's output, so they have to come back from current
    // even though v asks for a gain of 2.
    std::vector<float> current = defaults();
    current[P::GAIN] = 0.3f;
    current[P::TRIM] = -6.f;
    current[P::LIMIT] = 1.f;
    std::vector<float> v = defaults();
    v[P::GAIN] = 2.f;
    v[P::STOP] = 0.f;
    // The filters are given crossed over. The high pass of 9 is first brought down to 7.643856 and
    // then the low pass of 2 is raised to meet it; in the other order the low pass would end at 9.
    v[P::HIGH_PASS] = 9.f;
    v[P::LOW_PASS] = 2.f;
    // Without sustain a decay of 0.05 would leave little to hear, so it is raised to 0.2.
    v[P::SUSTAIN] = 0.f;
    v[P::DECAY] = 0.05f;
    v[P::CHORUS_HISS] = 0.5f;
    v[bramlet::mod_param(3, bramlet::MOD_ON)] = 1.f;
    // A slot aimed at destination 7 is switched off as a whole, whatever its other fields hold.
    v[bramlet::mod_param(3, bramlet::MOD_DEST)] = 7.f;
    const auto out = fl::safe(current, v);
    EXPECT_EQ(out[P::GAIN], 0.3f);
    EXPECT_EQ(out[P::TRIM], -6.f);
    EXPECT_EQ(out[P::LIMIT], 1.f);
    EXPECT_EQ(out[P::STOP], 1.f);
    EXPECT_EQ(out[P::HIGH_PASS], 7.643856f);
    EXPECT_EQ(out[P::LOW_PASS], 7.643856f);
    EXPECT_EQ(out[P::DECAY], 0.2f);
    EXPECT_EQ(out[P::CHORUS_HISS], 0.09f);
    EXPECT_EQ(out[bramlet::mod_param(3, bramlet::MOD_ON)], 0.f);
    EXPECT_EQ(out[bramlet::mod_param(0, bramlet::MOD_ON)], 1.f);  // the default slot drives Pan
    v[P::SUSTAIN] = 1.f;
    EXPECT_EQ(fl::safe(current, v)[P::DECAY], 0.05f);  // sustained sounds may decay fast
}

TEST(RandomSounds, ManySeedsObeyTheRules) {
    std::vector<float> current = defaults();
    current[P::GAIN] = 0.42f;
    current[P::TRIM] = -3.5f;
    current[P::LIMIT] = 1.f;
    current[P::STOP] = 0.f;  // the user's own settings elsewhere never leak into the sound
    current[P::WAVE] = 4.f;
    std::array<int, 8> per_flavour{};
    int solo_wide = 0, solo_total = 0, pad_five_slots = 0;
    for (uint32_t v = 0; v < 4000; ++v) {
        // Each v gives a different number, spread over the seeds by the multiplier. The largest is
        // 3999 * 8191 + 17 = 32755826, which fits in 32 bits.
        const Seed seed = Seed::from_bits(v * 8191u + 17u);
        Rng rng = seed.rng();
        const auto s = fl::random_sound(rng, current, defaults());
        const auto& x = s.values;
        SCOPED_TRACE(seed.text());
        const auto flavour = fl::Flavour::of(seed);
        ASSERT_EQ(s.category, flavour.name());
        per_flavour[flavour.index()]++;
        ASSERT_EQ(x.size(), PARAMS.size());
        // A value that clamp leaves unchanged is already legal for its parameter, so nothing would
        // shift when the sound is loaded.
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(PARAMS[i].clamp(x[i]), x[i]) << PARAMS[i].name;
        EXPECT_EQ(x[P::GAIN], 0.42f);
        EXPECT_EQ(x[P::TRIM], -3.5f);
        EXPECT_EQ(x[P::LIMIT], 1.f);
        EXPECT_EQ(x[P::STOP], 1.f);
        EXPECT_LE(x[P::HIGH_PASS], 7.643856f);
        EXPECT_GE(x[P::LOW_PASS], x[P::HIGH_PASS]);
        if (x[P::SUSTAIN] < 0.5f) {
            EXPECT_GE(x[P::DECAY], 0.2f);
        }
        EXPECT_LE(x[P::CHORUS_HISS], 0.09f);
        // The switches hold 0 or 1, so their sum is the number of effects that are on.
        EXPECT_LE(x[P::CHORUS_ON] + x[P::DELAY_ON] + x[P::REVERB_ON], 2.f);
        uint32_t slots = 0;
        for (uint32_t k = 0; k < bramlet::MOD_SLOTS; ++k) {
            // An unused slot may hold any destination, so only slots that are on are counted and
            // checked.
            if (x[bramlet::mod_param(k, bramlet::MOD_ON)] < 0.5f) continue;
            ++slots;
            EXPECT_NE(x[bramlet::mod_param(k, bramlet::MOD_DEST)], 7.f);
        }
        // Slot 0 keeps its default routing.
        for (uint32_t f = 0; f < 7; ++f) EXPECT_EQ(x[P::MOD_FIRST + f], PARAMS[P::MOD_FIRST + f].default_value);
        const uint8_t fi = flavour.index();
        if (fi == fl::Flavour::BASS || fi == fl::Flavour::PLUCK || fi == fl::Flavour::FX) {
            EXPECT_EQ(x[P::MODE], 1.f);
            ++solo_total;
            // Stored widths 7 and 15 stand for 8 and 16 voices.
            solo_wide += x[P::WIDTH] == 7.f || x[P::WIDTH] == 15.f;
        }
        if (fi == fl::Flavour::LEAD && x[P::MODE] == 0.f) {
            EXPECT_EQ(x[P::LEGATO], 0.f);
        }
        if (fi == fl::Flavour::PAD) {
            // The count includes the default slot, so a pad has room for at most four routes of
            // its own.
            EXPECT_LE(slots, 5u);
            pad_five_slots += slots == 5;
        }
        if (fi == fl::Flavour::KEYS || fi == fl::Flavour::POLY || fi == fl::Flavour::BRASS || fi == fl::Flavour::PAD) {
            EXPECT_EQ(x[P::MODE], 0.f);
        }
    }
    // Eight flavours share 4000 seeds, so 350 is far enough below the expected 500 to allow for
    // chance.
    for (int n : per_flavour) EXPECT_GT(n, 350);  // about 500 each
    // Three of the eight flavours count here, about 1500 sounds, enough for a share of 0.9 to stay
    // within 0.03. The cast comes before the division, which would otherwise be done in whole
    // numbers.
    EXPECT_NEAR(static_cast<double>(solo_wide) / solo_total, 0.9, 0.03);
    // Shows that the limit of five slots is really reached, so the check on it above has something
    // to catch.
    EXPECT_GT(pad_five_slots, 0);
}

}  // namespace
