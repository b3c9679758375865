// The compiled-in factory bank: order, shape, consistency, and that every text is exactly
// what the generator makes from its seed (regenerated here and compared with both the
// embedded texts and the committed files; rerun tools/factory-gen after changing a flavour).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "presets/text.h"
#include "product/factory.h"
#include "product/params.h"

using bramlet::FACTORY;
using bramlet::FACTORY_SEEDS;
using bramlet::PARAMS;

namespace {

// Without the environment variable the path is relative to the working directory, so the test must
// then run from the source root.
std::filesystem::path factory_dir() {
    const char* src = std::getenv("BRAMLET_SOURCE_DIR");
    return std::filesystem::path(src ? src : ".") / "product" / "factory";
}

// Binary mode keeps line endings as they are, which a byte comparison needs. A missing file reads
// as an empty string and so fails against the generated text.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FactoryBank, OrderFoldersAndNames) {
    ASSERT_EQ(FACTORY.size(), 80u);
    // Ten entries per folder in this order, so dividing the position by ten gives the folder:
    // entry 37 belongs to index 3, Keys.
    const std::vector<std::string_view> folders = {"Bass", "Brass", "FX", "Keys", "Lead", "Pad", "Pluck", "Poly"};
    for (size_t i = 0; i < FACTORY.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FACTORY[i].folder, folders[i / 10]);
        EXPECT_EQ(FACTORY[i].folder, FACTORY_SEEDS[i].folder);
        EXPECT_EQ(FACTORY[i].name, FACTORY_SEEDS[i].name);
        // The first entry of a folder has no neighbour in the same folder to compare with. Strict
        // less-than also rules out two equal names in a row.
        if (i % 10 != 0) {
            EXPECT_LT(FACTORY[i - 1].name, FACTORY[i].name);  // byte order within a folder
        }
    }
    EXPECT_EQ(FACTORY.front().name, "Eerie Muffin");
    EXPECT_EQ(FACTORY.back().name, "Wan Cardigan");
}

TEST(FactoryBank, PassesTheBankCheck) {
    // The check returns a list of messages; comparing it with an empty list makes a failure print
    // all of them.
    EXPECT_EQ(tapestrel::check_factory(FACTORY, PARAMS), std::vector<std::string>{});
}

TEST(FactoryBank, EveryTextIsTheGeneratorsOutput) {
    for (size_t i = 0; i < FACTORY.size(); ++i) {
        SCOPED_TRACE(std::string(FACTORY_SEEDS[i].folder) + "/" + std::string(FACTORY_SEEDS[i].name));
        const std::string generated = bramlet::factory_text(FACTORY_SEEDS[i]);
        EXPECT_EQ(FACTORY[i].text, generated);
        // The path is built from the folder and name, so renaming an entry means renaming its file
        // as well.
        const auto file = factory_dir() / std::string(FACTORY[i].folder) / (std::string(FACTORY[i].name) + ".preset");
        EXPECT_EQ(slurp(file), generated) << file;
    }
    // No stray files would be embedded alongside.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(factory_dir()))
        files += e.is_regular_file();
    // The loop has already found a file for each of the 80 entries, so a total of 80 leaves no
    // room for others.
    EXPECT_EQ(files, 80u);
}

TEST(FactoryBank, ShapeOfEveryText) {
    // Parameters no factory sound touches: the default matrix slot, Effect, Stop, Phase, Trim,
    // Limit, Reverb Low Cut and Fix.
    std::set<uint32_t> untouched = {6, 11, 35, 93, 114, 115, 117};
    // Ids start at 1 and each matrix slot takes seven of them, so 37 to 43 are the default slot
    // and the next slot starts at 44.
    for (uint32_t id = 37; id <= 43; ++id) untouched.insert(id);
    // These ids must be listed in each text, which also means that their values have to differ
    // from the defaults.
    std::set<uint32_t> always = {4, 5, 10, 13, 14, 15, 29, 44, 50};
    size_t with_effects = 0;
    for (size_t i = 0; i < FACTORY.size(); ++i) {
        const auto& entry = FACTORY[i];
        SCOPED_TRACE(std::string(entry.name));
        const auto lines = tapestrel::text::split_lines(entry.text);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "# tapestrel preset");
        EXPECT_EQ(lines[1], "format = 1");
        EXPECT_EQ(lines[2], "name = " + std::string(entry.name));
        EXPECT_EQ(lines[3], "category = " + std::string(entry.folder));
        EXPECT_EQ(lines[4], "author = Ostrel Labs");
        EXPECT_EQ(lines[5], "comment = Random " + std::string(entry.folder) + ", seed " +
                                std::string(FACTORY_SEEDS[i].seed));
        EXPECT_EQ(entry.text.back(), '\n');
        const auto preset = tapestrel::Preset::parse(entry.text).value();
        EXPECT_GE(preset.values.size(), 15u);
        EXPECT_LE(preset.values.size(), 68u);
        // Six header lines come first and each further line holds one value: Cheery Potato has 21
        // lines and so 15 values, the least allowed above.
        EXPECT_EQ(preset.values.size(), lines.size() - 6);
        uint32_t last_id = 0;
        std::set<uint32_t> ids;
        // Starting from zero lets the first id pass, and strict growth rules out an id listed
        // twice.
        for (const auto& [id, v] : preset.values) {
            EXPECT_GT(id, last_id);  // increasing ids
            last_id = id;
            ids.insert(id);
            // Ids count from 1 while PARAMS counts from 0, hence the minus one.
            EXPECT_NE(v, PARAMS[id - 1].default_value) << "p" << id << " only differing values are listed";
            EXPECT_EQ(untouched.count(id), 0u) << "p" << id;
        }
        for (uint32_t id : always) EXPECT_EQ(ids.count(id), 1u) << "p" << id;
        EXPECT_FLOAT_EQ(preset.values_for(PARAMS)[bramlet::P::GAIN], FACTORY_SEEDS[i].gain);
        // The sum is taken before the comparison, so an entry adds at most 1 however many of the
        // three ids it lists.
        with_effects += ids.count(94) + ids.count(102) + ids.count(109) > 0;
    }
    EXPECT_GT(with_effects, 15u);
}

TEST(FactoryBank, LoadingCheeryPotatoSetsEveryParameter) {
    // Looked up by name so that a change in bank order does not matter; the assertion must come
    // before the iterator is used.
    const auto it = std::find_if(FACTORY.begin(), FACTORY.end(), [](const auto& e) { return e.name == "Cheery Potato"; });
    ASSERT_NE(it, FACTORY.end());
    // The text lists only values that differ from the defaults, and values_for fills in the rest,
    // so each parameter can be read below.
    const auto values = tapestrel::Preset::parse(it->text).value().values_for(PARAMS);
    namespace P = bramlet::P;
    EXPECT_EQ(PARAMS[P::SCALE].format(values[P::SCALE]), "4'");
    EXPECT_EQ(PARAMS[P::TUNING].format(values[P::TUNING]), "Equal");
    // Slots count from 0 here but from 1 in the text: slot 1 is what the preset calls Mod 2.
    EXPECT_EQ(values[bramlet::mod_param(1, bramlet::MOD_ON)], 1.f);
    EXPECT_EQ(PARAMS[bramlet::mod_param(1, bramlet::MOD_SOURCE)].format(values[bramlet::mod_param(1, bramlet::MOD_SOURCE)]),
              "Velocity");
    // An exact comparison is possible because the text prints enough digits to read back the same
    // float.
    EXPECT_EQ(values[bramlet::mod_param(1, bramlet::MOD_DEPTH)], 0.48603374f);
    // Everything not mentioned is at its default.
    EXPECT_EQ(PARAMS[P::MODE].format(values[P::MODE]), "Poly");
    EXPECT_EQ(values[P::WIDTH], 0.f);
    EXPECT_EQ(PARAMS[bramlet::mod_param(0, bramlet::MOD_SOURCE)].format(values[bramlet::mod_param(0, bramlet::MOD_SOURCE)]),
              "Spread");
    EXPECT_EQ(values[bramlet::mod_param(0, bramlet::MOD_DEST)], 8.f);  // Pan
    EXPECT_EQ(values[bramlet::mod_param(0, bramlet::MOD_DEPTH)], 1.f);
}

// Broken bank data stops the generator in every build, Release included.
TEST(FactoryBank, AnEntryWhoseSeedDoesNotParseStopsTheGenerator) {
    // The list covers wrong lengths, such as four or six symbols, and 78SM!, which has the right
    // length but a character that seeds do not accept. Each death runs in a child process, so the
    // loop goes on.
    for (const std::string_view bad : {"", "78SM", "78SM8X", "78SM!"})
        EXPECT_DEATH(bramlet::factory_preset(bramlet::FactorySeed{"Bass", "Broken", bad, 0.5f}),
                     "^a factory entry's seed is five seed symbols\n$")
            << bad;
}

}  // namespace
