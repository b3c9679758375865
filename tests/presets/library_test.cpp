// Preset libraries: reader messages, export bytes, import into a store with renames and skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "presets/dir_store.h"
#include "presets/library.h"

using tapestrel::AppVersion;
using tapestrel::Library;
using tapestrel::MemoryStore;
using tapestrel::PresetPath;

namespace {

// The identity the tests pass to export, check and import. The product name is matched without
// regard to case, and 0.1.7 accepts presets stamped 0.1.x but refuses 0.2.0. Passing std::nullopt
// in its place turns those checks off.
const AppVersion APP{"Poly-Bramlet", "0.1.7"};

// Builds a small preset text. `extra` goes in between the name and `p4` lines as it stands, so it
// must end with a newline or the `p4` line would run on from it.
std::string preset(std::string_view name, std::string_view extra = "") {
    return "# tapestrel preset\nformat = 1\nname = " + std::string(name) + "\n" + std::string(extra) + "p4 = 0.5\n";
}

// The first line that isn't blank decides, after trimming spaces and a carriage return. The marker
// further down doesn't count, so a text that opens with `library = 1` is refused.
TEST(LibraryReader, TellsLibrariesFromPresets) {
    EXPECT_TRUE(tapestrel::is_library("\n  \n# tapestrel preset library\nlibrary = 1\n"));
    EXPECT_TRUE(tapestrel::is_library("  # tapestrel preset library  \r\n"));
    EXPECT_FALSE(tapestrel::is_library("# tapestrel preset\nname = X\n"));
    EXPECT_FALSE(tapestrel::is_library("library = 1\n# tapestrel preset library\n"));
    EXPECT_FALSE(tapestrel::is_library(""));
    EXPECT_EQ(tapestrel::parse_library("# tapestrel preset\nname = X\n").error(),
              "not a preset library (its first line isn't \"# tapestrel preset library\")");
}

struct LibraryError {
    const char* text;
    const char* error;
};
class LibraryMessages : public ::testing::TestWithParam<LibraryError> {};

// Runs once for each entry in the list below. The ASSERT comes first because error() only has a
// meaning when parsing failed.
TEST_P(LibraryMessages, RefusesWithTheMessage) {
    const auto r = tapestrel::parse_library(GetParam().text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
}

// Line numbers count from 1 with the marker line included, and a trailing comment is cut from the
// quoted text, so "stray words # note" is reported as "stray words". `[Drafts/]` and `[]` open no
// preset body, so a `name` line after them is judged as header text and refused. A missing
// `library` line can only be known once the text ends, so that message has no line number.
INSTANTIATE_TEST_SUITE_P(
    Reader, LibraryMessages,
    ::testing::Values(
        LibraryError{"# tapestrel preset library\nlibrary = 2\n",
                     "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
        LibraryError{"# tapestrel preset library\nlibrary = 1.0\n",
                     "line 2: preset library version \"1.0\" is not supported (this build reads version 1)"},
        LibraryError{"# tapestrel preset library\nlibrary = 1\nauthor = me\n",
                     "line 3: expected `library = 1` or a `[folder/name]` section, found \"author = me\""},
        LibraryError{"# tapestrel preset library\nlibrary = 1\nstray words # note\n",
                     "line 3: expected `library = 1` or a `[folder/name]` section, found \"stray words\""},
        LibraryError{"# tapestrel preset library\n[A]\nname = A\n", "no `library = ...` line"},
        LibraryError{"# tapestrel preset library\nlibrary = 1\n[Drafts/]\nname = Lost\n",
                     "line 4: expected `library = 1` or a `[folder/name]` section, found \"name = Lost\""},
        LibraryError{"# tapestrel preset library\nlibrary = 1\n[]\nname = Lost\n",
                     "line 4: expected `library = 1` or a `[folder/name]` section, found \"name = Lost\""}));

// One text covers the lenient side of the reader. Mixed line endings, `+1` for the version,
// comments after a value and blanks after a `]` are accepted, and a repeated key keeps its last
// value, so 0.1.2 wins over 0.0.1. After `[Drafts/]` and `[]` the reader is back in the header
// area, where a comment line is allowed.
TEST(LibraryReader, SectionsFoldersAndHeaderKeys) {
    const auto r = tapestrel::parse_library(
        "# tapestrel preset library\r\n"
        "library = +1\r\n"
        "product = poly-bramlet # comment\r\n"
        "version = 0.0.1\n"
        "version = 0.1.2\n"
        "\n"
        "[Warm Pad]\n"
        "\n"
        "name = Warm Pad\n"
        "  [not a section]\n"
        "\n\n"
        "[Bass/Deep Sub]  \n"
        "name = Deep Sub\n"
        "[Drafts/]\n"
        "[]\n"
        "# header area again\n"
        "[a/b/c]\n"
        "name = c\n");
    ASSERT_TRUE(r.ok()) << r.error();
    const Library& lib = r.value();
    EXPECT_EQ(lib.product, std::optional<std::string>("poly-bramlet"));
    EXPECT_EQ(lib.version, std::optional<std::string>("0.1.2"));
    // Only a head ending in "/" is listed here. Bass is known just through its preset's path.
    EXPECT_EQ(lib.folders, std::vector<std::string>{"Drafts"});
    ASSERT_EQ(lib.presets.size(), 3u);
    EXPECT_EQ(lib.presets[0].first, PresetPath::root("Warm Pad"));
    // Blank lines around the body are dropped. The indented bracket line stays in the body because
    // a section head has to start in the first column.
    EXPECT_EQ(lib.presets[0].second, "name = Warm Pad\n  [not a section]\n");
    EXPECT_EQ(lib.presets[1].first, PresetPath::make("Bass", "Deep Sub"));
    EXPECT_EQ(lib.presets[1].second, "name = Deep Sub\n");
    EXPECT_EQ(lib.presets[2].first, PresetPath::make("a", "b/c"));  // split at the first "/"
    // Passes although the library says "poly-bramlet" 0.1.2: case is ignored in the product, and
    // 0.1.2 belongs to the 0.1.x that 0.1.7 reads.
    EXPECT_TRUE(tapestrel::check_library(lib, APP).ok());
    Library foreign = lib;
    foreign.product = "Other";
    EXPECT_EQ(tapestrel::check_library(foreign, APP).error(), "it is a Other preset, not Poly-Bramlet");
}

TEST(LibraryExport, WritesTheExactBytes) {
    MemoryStore store;
    // The extra blank lines and spaces at the end are stored, but the expected export has the text
    // ending in a single newline.
    ASSERT_TRUE(store.write(PresetPath::root("Warm Pad"), preset("Warm Pad") + "\n\n  ").ok());
    ASSERT_TRUE(store.write(PresetPath::make("Bass", "Deep Sub"), preset("Deep Sub")).ok());
    ASSERT_TRUE(store.add_folder("Drafts").ok());
    const auto [text, count] = tapestrel::export_library(store, APP);
    // Counts presets only; the empty folder Drafts is written but not counted.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(text,
              "# tapestrel preset library\nlibrary = 1\nproduct = Poly-Bramlet\nversion = 0.1.7\n"
              "\n[Warm Pad]\n" + preset("Warm Pad") +
              "\n[Bass/Deep Sub]\n" + preset("Deep Sub") +
              "\n[Drafts/]\n");
    MemoryStore empty;
    // With no identity the product and version lines are left out, and an empty store adds no
    // sections.
    EXPECT_EQ(tapestrel::export_library(empty, std::nullopt),
              (std::pair<std::string, size_t>{"# tapestrel preset library\nlibrary = 1\n", 0}));
}

TEST(LibraryImport, ExportThenImportReproducesTheStore) {
    MemoryStore source;
    ASSERT_TRUE(source.write(PresetPath::root("Warm Pad"), preset("Warm Pad")).ok());
    // The brackets sit in the middle of a line, so reading the export back must not take them for
    // a section head.
    ASSERT_TRUE(source.write(PresetPath::make("Bass", "Deep Sub"), preset("Deep Sub", "comment = [x]\n")).ok());
    ASSERT_TRUE(source.write(PresetPath::make("Bass", "Growl"), preset("Growl")).ok());
    ASSERT_TRUE(source.add_folder("Drafts").ok());
    const auto lib = tapestrel::parse_library(tapestrel::export_library(source, APP).first);
    ASSERT_TRUE(lib.ok()) << lib.error();
    MemoryStore target;
    const auto result = tapestrel::import_library(target, lib.value(), APP);
    EXPECT_EQ(result.summary(), "Imported 3 presets");
    // Equal trees show that folders and names came through, including the empty Drafts. The loop
    // then compares the texts, which a tree doesn't hold.
    EXPECT_EQ(target.tree(), source.tree());
    for (const auto& folder : source.tree())
        for (const auto& name : folder.presets)
            EXPECT_EQ(target.read({folder.name, name}), source.read({folder.name, name}));
}

// Names clash without regard to case. "Deep Sub" meets the stored "deep sub", and "Deep Sub 2" is
// taken too, so the two incoming presets become "Deep Sub 3" and "Deep Sub 4". Both spellings of
// the folder, "bass" and "BASS", lead to the existing Bass.
TEST(LibraryImport, RenamesClashesAndSkipsBadItems) {
    MemoryStore store;
    ASSERT_TRUE(store.write(PresetPath::make("Bass", "deep sub"), preset("deep sub")).ok());
    ASSERT_TRUE(store.write(PresetPath::make("Bass", "Deep Sub 2"), preset("Deep Sub 2")).ok());
    const std::string text =
        "# tapestrel preset library\nlibrary = 1\n"
        "[bass/]\n"
        "[Uncategorised/]\n"
        "[bass/Deep Sub]\n" + preset("Deep Sub") +
        "[BASS/Deep Sub]\n" + preset("Deep Sub") +
        "[Bass/No Name]\nformat = 1\n"
        "[Bass/.hidden]\n" + preset("x") +
        "[Future]\n" + preset("Future", "version = 0.2.0\n") +
        "[New/  Spaced  ]\n" + preset("Spaced");
    const auto lib = tapestrel::parse_library(text);
    // Parsing succeeds despite the bad names and the missing `name` line. Those are judged item by
    // item during import, so a bad item costs only itself.
    ASSERT_TRUE(lib.ok()) << lib.error();
    const auto result = tapestrel::import_library(store, lib.value(), APP);
    // The three are Deep Sub 3, Deep Sub 4 and Spaced. Trimming the blanks around "Spaced" is not
    // counted as a rename.
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(result.renamed, 2u);
    EXPECT_EQ(result.skipped,
              (std::vector<std::string>{
                  "folder \u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another",
                  "\u201cBass/No Name\u201d: no `name = ...` line",
                  "\u201cBass/.hidden\u201d: \".hidden\" can't be a preset name (no / \\ : or leading dot)",
                  "\u201cFuture\u201d: it was made by Poly-Bramlet 0.2.0; this is 0.1.7, which reads 0.1.x"}));
    // The summary counts all skips but quotes only the first reason.
    EXPECT_EQ(result.summary(),
              "Imported 3 presets (2 renamed, 4 skipped: folder \u201cUncategorised\u201d: \"Uncategorised\" is "
              "the root's name; choose another)");
    const auto tree = store.tree();
    ASSERT_EQ(tree.size(), 3u);  // root, Bass (reused, its own spelling), New
    EXPECT_EQ(tree[1].name, std::optional<std::string>("Bass"));
    EXPECT_EQ(tree[1].presets, (std::vector<std::string>{"deep sub", "Deep Sub 2", "Deep Sub 3", "Deep Sub 4"}));
    EXPECT_EQ(tree[2].presets, std::vector<std::string>{"Spaced"});
    // The section text is written as it stood in the file.
    EXPECT_EQ(store.read(PresetPath::make("Bass", "Deep Sub 3")), preset("Deep Sub"));
    // Without an identity, the version is not checked.
    MemoryStore other;
    // The fourth is Future, whose 0.2.0 is now accepted. The preset without a name line and the
    // one with a leading dot are still left out.
    EXPECT_EQ(tapestrel::import_library(other, lib.value(), std::nullopt).imported, 4u);
}

// "preset" is singular for exactly 1, and the parentheses vanish when nothing was renamed or
// skipped.
TEST(LibraryImport, Summary) {
    tapestrel::LibraryImport r;
    r.imported = 1;
    r.renamed = 1;
    EXPECT_EQ(r.summary(), "Imported 1 preset (1 renamed)");
    r.imported = 0;
    r.renamed = 0;
    EXPECT_EQ(r.summary(), "Imported 0 presets");
    r.imported = 10;
    r.renamed = 2;
    r.skipped = {"\u201cBass/Deep Sub\u201d: no `name = ...` line", "second"};
    EXPECT_EQ(r.summary(), "Imported 10 presets (2 renamed, 2 skipped: \u201cBass/Deep Sub\u201d: no `name = ...` line)");
}

}  // namespace

namespace {

// The first Pad keeps its name and the other 1999 are numbered. The numbers 2 to 2001 are 2000
// values, less the 3 that is already taken.
TEST(LibraryImport, ManyClashesOfOneNameAreNumberedInOrder) {
    MemoryStore store;
    ASSERT_TRUE(store.write(PresetPath::root("Pad 3"), preset("Pad 3")).ok());
    std::string text = "# tapestrel preset library\nlibrary = 1\n";
    for (int i = 0; i < 2000; ++i) text += "[Pad]\n" + preset("Pad");
    const auto lib = tapestrel::parse_library(text);
    ASSERT_TRUE(lib.ok());
    const auto result = tapestrel::import_library(store, lib.value(), APP);
    EXPECT_EQ(result.imported, 2000u);
    EXPECT_EQ(result.renamed, 1999u);
    const auto names = store.tree().front().presets;
    // Checked before the set comparison, because a set would hide a name listed twice.
    ASSERT_EQ(names.size(), 2001u);
    std::set<std::string> expected = {"Pad"};
    for (int k = 2; k <= 2001; ++k) expected.insert("Pad " + std::to_string(k));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);  // "Pad 3" kept, skipped over
}

}  // namespace

namespace {

// Each head is put between brackets unchanged, so "Drafts/" with an empty body declares a folder.
// Any other body must end with a newline, or the next head would not start its own line.
std::string library_of(const std::vector<std::pair<std::string, std::string>>& sections) {
    std::string text = "# tapestrel preset library\nlibrary = 1\n";
    for (const auto& [head, body] : sections) text += "[" + head + "]\n" + body;
    return text;
}

// A preset over the stores' limit is refused at import with its reason, the rest go in, and
// everything the directory store then lists can be read.
TEST(LibraryImport, APresetOverTheLimitIsSkippedAndEverythingListedReads) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/bramlet-library-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir(tmpl);
    tapestrel::DirStore store(dir / "presets");
    // The comment's value alone is as long as the limit, so the whole text is over it whatever the
    // other lines add.
    const std::string big = preset("Big", "comment = " + std::string(tapestrel::MAX_PRESET_BYTES, 'x') + "\n");
    const auto lib = tapestrel::parse_library(library_of({{"Small", preset("Small")}, {"Pads/Big", big}}));
    ASSERT_TRUE(lib.ok()) << lib.error();
    const auto result = tapestrel::import_library(store, lib.value(), APP);
    EXPECT_EQ(result.summary(), "Imported 1 preset (1 skipped: \u201cPads/Big\u201d: the preset is larger than 1 MiB)");
    for (const auto& folder : store.tree())
        for (const auto& name : folder.presets) EXPECT_TRUE(store.read({folder.name, name})) << name;
    EXPECT_EQ(store.tree().front().presets, std::vector<std::string>{"Small"});
    std::filesystem::remove_all(dir);
}

// A clash with a name at the length limit is numbered within the limit, cut at a character's
// end.
TEST(LibraryImport, NumberedNamesStayWithinTheNameLimit) {
    const std::string ascii(tapestrel::MAX_NAME_BYTES, 'a');
    std::string accented(tapestrel::MAX_NAME_BYTES - 3, 'b');
    // Brings the name to exactly MAX_NAME_BYTES: the b's, two bytes for "é" and one for "x".
    // Adding " 2" leaves room for two bytes fewer than the limit, which falls inside the "é", so
    // the whole character goes and only the b's remain.
    accented += "\xC3\xA9x";  // ..."éx": cutting two bytes off would split the "é"
    MemoryStore store;
    ASSERT_TRUE(store.write(PresetPath::root(ascii), preset("A")).ok());
    ASSERT_TRUE(store.write(PresetPath::root(accented), preset("B")).ok());
    const auto lib = tapestrel::parse_library(library_of({{ascii, preset("A")}, {accented, preset("B")}}));
    ASSERT_TRUE(lib.ok()) << lib.error();
    const auto result = tapestrel::import_library(store, lib.value(), APP);
    EXPECT_EQ(result.summary(), "Imported 2 presets (2 renamed)");
    const std::vector<std::string> listed = store.tree().front().presets;
    const std::set<std::string> names(listed.begin(), listed.end());
    EXPECT_EQ(names, (std::set<std::string>{ascii, accented, std::string(tapestrel::MAX_NAME_BYTES - 2, 'a') + " 2",
                                            std::string(tapestrel::MAX_NAME_BYTES - 3, 'b') + " 2"}));
}

// A store that counts what an import asks of it.
struct CountingStore final : tapestrel::PresetStore {
    MemoryStore inner;
    // Mutable because tree() is const and still has to count.
    mutable size_t trees = 0;
    size_t batches = 0, folders_added = 0, writes = 0;
    std::vector<tapestrel::Folder> tree() const override { return ++trees, inner.tree(); }
    std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
    tapestrel::Status write(const PresetPath& p, std::string_view t) override { return ++writes, inner.write(p, t); }
    tapestrel::Status remove(const PresetPath& p) override { return inner.remove(p); }
    tapestrel::Status add_folder(std::string_view n) override { return ++folders_added, inner.add_folder(n); }
    tapestrel::Status rename_folder(std::string_view a, std::string_view b) override {
        return inner.rename_folder(a, b);
    }
    tapestrel::Status remove_folder(std::string_view n) override { return inner.remove_folder(n); }
    // Uses the base class's batch, not inner's. A batch taken from inner would work on inner
    // directly and pass by the counters for writes and folders.
    std::unique_ptr<tapestrel::StoreBatch> batch() override { return ++batches, PresetStore::batch(); }
};

// In steps of a fixed number of items, an import lists the store once and asks for one batch
// a step, whatever the library's size; each folder and preset costs one store operation.
TEST(LibraryImporter, StepsTakeTheBudgetsItemsAndListTheStoreOnce) {
    // The total of 33,000 is a multiple of the 1000 items a step, which the exact division for the
    // step count below relies on.
    constexpr size_t FOLDERS = 30'000, PRESETS = 3'000;
    std::string text = "# tapestrel preset library\nlibrary = 1\n";
    for (size_t i = 0; i < FOLDERS; ++i) text += "[Folder " + std::to_string(i) + "/]\n";
    // The lower-case "folder" must find the "Folder" declared above; otherwise folders_added would
    // exceed FOLDERS. Each Pad has a folder to itself, so nothing is renamed.
    for (size_t i = 0; i < PRESETS; ++i) text += "[folder " + std::to_string(i) + "/Pad]\n" + preset("Pad");
    auto lib = tapestrel::parse_library(text);
    ASSERT_TRUE(lib.ok()) << lib.error();

    CountingStore store;
    // The importer takes the library over, so `lib` must not be used after this.
    tapestrel::LibraryImporter importer(std::move(lib).value(), APP);
    EXPECT_EQ(importer.items_total(), FOLDERS + PRESETS);
    size_t steps = 0;
    size_t last_done = 0;
    bool more = true;
    while (more) {
        // step() returns whether items remain. The step that handles the last item already returns
        // false, so there is no extra empty step.
        more = importer.step(store, tapestrel::ImportBudget{1000});
        ++steps;
        EXPECT_EQ(importer.items_done(), std::min(last_done + 1000, FOLDERS + PRESETS));
        last_done = importer.items_done();
    }
    EXPECT_EQ(steps, (FOLDERS + PRESETS) / 1000);
    EXPECT_TRUE(importer.done());
    // A step after the end does nothing, and the batch count checked below shows that it asks for
    // no batch either.
    EXPECT_FALSE(importer.step(store));
    EXPECT_EQ(store.trees, 1u);
    EXPECT_EQ(store.batches, steps);
    EXPECT_EQ(store.folders_added, FOLDERS);
    EXPECT_EQ(store.writes, PRESETS);
    EXPECT_EQ(importer.result().summary(), "Imported 3000 presets");
    // The one extra entry is the root.
    EXPECT_EQ(store.inner.tree().size(), FOLDERS + 1);
}

// Between steps another may change the store: a name taken meanwhile makes the import take the
// next free one (never replacing), a folder made meanwhile is taken, and one removed meanwhile is
// made again.
TEST(LibraryImporter, ChangesBetweenStepsAreRespected) {
    auto lib = tapestrel::parse_library(library_of(
        {{"Drafts/", ""}, {"Bass/One", preset("One")}, {"Bass/Two", preset("Two")}, {"Bass/Three", preset("Three")}}));
    ASSERT_TRUE(lib.ok()) << lib.error();
    MemoryStore store;
    tapestrel::LibraryImporter importer(std::move(lib).value(), std::nullopt);
    ASSERT_TRUE(importer.step(store, tapestrel::ImportBudget{1}));  // lists the store; Drafts
    // Made after the importer listed the store, so its own listing doesn't have Bass when it comes
    // to "Bass/One".
    ASSERT_TRUE(store.add_folder("Bass").ok());
    ASSERT_TRUE(importer.step(store, tapestrel::ImportBudget{1}));
    // Takes the name just before its turn, so the import has to write "Two 2", the one rename in
    // the summary.
    ASSERT_TRUE(store.write(PresetPath::make("Bass", "Two"), "mine").ok());
    ASSERT_TRUE(importer.step(store, tapestrel::ImportBudget{1}));
    // Takes One, both Twos and the folder away, so the step for Three has to make Bass again.
    ASSERT_TRUE(store.remove_folder("Bass").ok());
    while (importer.step(store, tapestrel::ImportBudget{1})) {
    }
    // Counts what was written during the import, so One and "Two 2" are included although they
    // were removed with the folder.
    EXPECT_EQ(importer.result().summary(), "Imported 3 presets (1 renamed)");
    EXPECT_EQ(store.read(PresetPath::make("Bass", "Three")), preset("Three"));
    EXPECT_FALSE(store.exists(PresetPath::make("Bass", "One")));  // gone with the folder
}

}  // namespace
