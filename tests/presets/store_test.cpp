// Stores: name rules, name order, the memory store and the generic operations, the shared
// handle, and the import/export helpers.
#include <gtest/gtest.h>

#include "presets/store.h"

using tapestrel::Folder;
using tapestrel::MemoryStore;
using tapestrel::PresetPath;

namespace {

// Trimming takes only the outer blanks: the space inside "Warm Pad" stays. '#', '=', quotes and
// non-ASCII letters come back unchanged, and a dot is refused only at the front, so "a.b" passes.
TEST(NameRules, ValidNames) {
    EXPECT_EQ(tapestrel::valid_name("  Warm Pad  ").value(), "Warm Pad");
    EXPECT_EQ(tapestrel::valid_name("Lead #2 = \"best\"").value(), "Lead #2 = \"best\"");
    EXPECT_EQ(tapestrel::valid_name("Flöte über").value(), "Flöte über");
    EXPECT_EQ(tapestrel::valid_name("a.b").value(), "a.b");
}

// One refused input with the whole message expected for it. Both are std::string so that a case
// can carry a NUL byte.
struct BadName {
    std::string name;
    std::string error;
};
class InvalidNames : public ::testing::TestWithParam<BadName> {};

// The ASSERT ends the case if a name is accepted, so error() is read only from a result that holds
// one.
TEST_P(InvalidNames, AreRefusedBeforeAnyPathIsBuilt) {
    const auto r = tapestrel::valid_name(GetParam().name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
}

// Blank and empty names both count as missing. The NUL case needs explicit lengths, since a plain
// literal would end at "a", a valid name; its message is 54 bytes: 5 for the quoted name and 49
// for the rest. Control characters (tab, 0x7f, U+0085) and the byte 0xff, which UTF-8 never uses,
// get the same wording as a slash. The "z" after \x85 matters too: a hex digit there would be read
// as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    NameRules, InvalidNames,
    ::testing::Values(BadName{"   ", "a preset needs a name"}, BadName{"", "a preset needs a name"},
                      BadName{".hidden", "\".hidden\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"..", "\"..\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"../x", "\"../x\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"a/b", "\"a/b\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"a:b", "\"a:b\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"a\\b", "\"a\\b\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"a\tb", "\"a\tb\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{std::string("a\0b", 3),
                              std::string("\"a\0b\" can't be a preset name (no / \\ : or leading dot)", 54)},
                      BadName{"a\x7f", "\"a\x7f\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"a\xc2\x85z", "\"a\xc2\x85z\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{"bad\xff", "\"bad\xff\" can't be a preset name (no / \\ : or leading dot)"},
                      BadName{std::string(300, 'x'), "a preset name can be at most 226 bytes long; this one is 300"}));

// The limit counts bytes of UTF-8 after trimming: a name that fits with room for the directory
// store's temporary name around it, whatever its script.
TEST(NameRules, LengthIsLimitedInBytesOfTheTrimmedName) {
    const std::string emoji = "\xF0\x9F\x8E\xB9";  // U+1F3B9, 4 bytes
    std::string longest_emoji;
    for (int i = 0; i < 56; ++i) longest_emoji += emoji;  // 224 bytes
    // The literal lengths and messages below are built on 226, so a changed limit stops the test
    // here instead of failing line after line.
    ASSERT_EQ(tapestrel::MAX_NAME_BYTES, 226u);
    EXPECT_TRUE(tapestrel::valid_name(std::string(226, 'x')));
    // 230 bytes come in and 226 remain after trimming, so the length must be measured on the
    // trimmed name.
    EXPECT_TRUE(tapestrel::valid_name("  " + std::string(226, 'x') + "  "));
    EXPECT_TRUE(tapestrel::valid_name(longest_emoji));
    EXPECT_EQ(tapestrel::valid_name(std::string(227, 'x')).error(),
              "a preset name can be at most 226 bytes long; this one is 227");
    // 57 characters make 57 * 4 = 228 bytes, two over. A limit counted in characters would let
    // this name through.
    EXPECT_EQ(tapestrel::valid_name(longest_emoji + emoji).error(),
              "a preset name can be at most 226 bytes long; this one is 228");
    EXPECT_EQ(tapestrel::valid_folder_name(std::string(227, 'x')).error(),
              "a folder name can be at most 226 bytes long; this one is 227");
    // The name "x" is fine; the folder's error comes out of valid_path unchanged, worded for a
    // folder.
    EXPECT_EQ(tapestrel::valid_path({std::string(300, 'f'), "x"}).error(),
              "a folder name can be at most 226 bytes long; this one is 300");
}

// The root's name is compared after trimming and without regard to case, but the message quotes it
// as typed. Only the whole name is reserved, which is why "Uncategorised 2" passes.
TEST(NameRules, FolderNames) {
    EXPECT_EQ(tapestrel::valid_folder_name("uncategorised").error(), "\"uncategorised\" is the root's name; choose another");
    EXPECT_EQ(tapestrel::valid_folder_name(" UNCATEGORISED ").error(), "\"UNCATEGORISED\" is the root's name; choose another");
    EXPECT_EQ(tapestrel::valid_folder_name("").error(), "a folder needs a name");
    EXPECT_EQ(tapestrel::valid_folder_name(".git").error(), "\".git\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(tapestrel::valid_folder_name(" Bass ").value(), "Bass");
    EXPECT_EQ(tapestrel::valid_folder_name("Uncategorised 2").value(), "Uncategorised 2");
    const auto p = tapestrel::valid_path({std::string(" ../up "), "x"});
    EXPECT_EQ(p.error(), "\"../up\" can't be a folder name (no / \\ : or leading dot)");
    // Both parts come back trimmed, so it is the returned path that has to be used, not the one
    // passed in.
    EXPECT_EQ(tapestrel::valid_path({std::string(" Bass "), " Deep "}).value(), PresetPath::make("Bass", "Deep"));
}

// Names equal in lower case fall back to byte order: "B" (0x42) comes before "b" (0x62), and
// "Banana" before "banana". The space (0x20) puts "a b" ahead of "ab". "Ä" and "ä" both start with
// the byte 0xC3, above all of ASCII, so they follow "cherry".
TEST(NameOrder, LowerCaseFirstThenBytes) {
    std::vector<std::string> names = {"cherry", "banana", "Banana", "apple", "b", "B", "a", "Äpfel", "äpfel", "ab", "a b"};
    tapestrel::sort_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a b", "ab", "apple", "B", "b", "Banana", "banana", "cherry",
                                               "Äpfel", "äpfel"}));
}

// ---- MemoryStore ----

TEST(MemoryStore, StartsWithAnEmptyRoot) {
    MemoryStore s;
    // The root is an entry without a name, present even when nothing is stored. The tree sizes
    // checked further down count it.
    EXPECT_EQ(s.tree(), (std::vector<Folder>{Folder{std::nullopt, {}}}));
}

TEST(MemoryStore, WriteTrimsAndListsInNameOrder) {
    MemoryStore s;
    ASSERT_TRUE(s.write(PresetPath::root("  Warm Pad  "), "text").ok());
    EXPECT_EQ(s.read(PresetPath::root("Warm Pad")), std::optional<std::string>("text"));
    ASSERT_TRUE(s.write(PresetPath::root("b"), "1").ok());
    ASSERT_TRUE(s.write(PresetPath::root("B"), "2").ok());
    // No folder "pad" was added before: writing a preset creates the folder it names.
    ASSERT_TRUE(s.write(PresetPath::make("pad", "x"), "3").ok());
    ASSERT_TRUE(s.write(PresetPath::make("Bass", "y"), "4").ok());
    // A plain write replaces the text under an existing path, unlike rename, move_to and a batch.
    // The tree below still lists "b" once.
    ASSERT_TRUE(s.write(PresetPath::root("b"), "replaced").ok());
    EXPECT_EQ(s.tree(), (std::vector<Folder>{{std::nullopt, {"B", "b", "Warm Pad"}},
                                             {std::string("Bass"), {"y"}},
                                             {std::string("pad"), {"x"}}}));
    EXPECT_EQ(s.read(PresetPath::root("b")), std::optional<std::string>("replaced"));
    EXPECT_EQ(s.write(PresetPath::make("Uncategorised", "x"), "").error(),
              "\"Uncategorised\" is the root's name; choose another");
    EXPECT_TRUE(s.exists(PresetPath::make("Bass", "y")));
    // Paths match by exact case, even though sorting and the reserved root name ignore it.
    EXPECT_FALSE(s.exists(PresetPath::make("bass", "y")));
}

TEST(MemoryStore, RefusesTextsOverThePresetLimit) {
    MemoryStore s;
    // The limit is inclusive: MAX_PRESET_BYTES fits and one byte more is refused, leaving no entry
    // behind.
    EXPECT_TRUE(s.write(PresetPath::root("Max"), std::string(tapestrel::MAX_PRESET_BYTES, 'x')).ok());
    EXPECT_EQ(s.write(PresetPath::root("Big"), std::string(tapestrel::MAX_PRESET_BYTES + 1, 'x')).error(),
              "the preset is larger than 1 MiB");
    EXPECT_FALSE(s.exists(PresetPath::root("Big")));
}

TEST(MemoryStore, RemoveAndFolders) {
    MemoryStore s;
    ASSERT_TRUE(s.write(PresetPath::make("Bass", "Deep"), "t").ok());
    EXPECT_EQ(s.remove(PresetPath::make("Bass", "Gone")).error(), "no preset \"Bass/Gone\"");
    EXPECT_TRUE(s.remove(PresetPath::make("Bass", "Deep")).ok());
    // Removing its last preset left "Bass" in place, so the name is still taken.
    EXPECT_EQ(s.add_folder("Bass").error(), "a folder called \"Bass\" already exists");
    EXPECT_TRUE(s.add_folder("bass").ok());  // exact names only
    EXPECT_EQ(s.add_folder(" ").error(), "a folder needs a name");
    // The new name is checked before the old one is looked up: "Missing" doesn't exist either, yet
    // the error is about "x/y".
    EXPECT_EQ(s.rename_folder("Missing", "x/y").error(), "\"x/y\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(s.rename_folder("Missing", "New").error(), "no folder \"Missing\"");
    EXPECT_EQ(s.rename_folder("Bass", "bass").error(), "a folder called \"bass\" already exists");
    // The new name trims to the current one, which counts as success and not as a clash with
    // itself.
    EXPECT_TRUE(s.rename_folder("Bass", " Bass ").ok());
    // Puts a preset back in the folder, so that the rename below shows the contents moving along
    // and remove_folder shows them going with it.
    ASSERT_TRUE(s.write(PresetPath::make("Bass", "Deep"), "t").ok());
    EXPECT_TRUE(s.rename_folder("Bass", "Low").ok());
    EXPECT_EQ(s.read(PresetPath::make("Low", "Deep")), std::optional<std::string>("t"));
    EXPECT_EQ(s.remove_folder("Bass").error(), "no folder \"Bass\"");
    EXPECT_TRUE(s.remove_folder("Low").ok());
    EXPECT_FALSE(s.exists(PresetPath::make("Low", "Deep")));
    EXPECT_EQ(s.tree().size(), 2u);  // root and "bass"
}

TEST(MemoryStore, RenameAndMoveNeverReplace) {
    MemoryStore s;
    ASSERT_TRUE(s.write(PresetPath::root("Pad"), "pad").ok());
    ASSERT_TRUE(s.write(PresetPath::root("Lead"), "lead").ok());
    EXPECT_EQ(s.rename(PresetPath::root("Pad"), "Lead").error(), "a preset called \"Lead\" already exists");
    EXPECT_EQ(s.read(PresetPath::root("Lead")), std::optional<std::string>("lead"));
    // Renaming to the same name must leave the preset alone. A write followed by a remove on one
    // path would delete it, and the rename to "Soft Pad" below would find nothing.
    EXPECT_TRUE(s.rename(PresetPath::root("Pad"), "Pad").ok());
    EXPECT_EQ(s.rename(PresetPath::root("Pad"), " ").error(), "a preset needs a name");
    EXPECT_TRUE(s.rename(PresetPath::root("Pad"), "  Soft Pad ").ok());
    EXPECT_EQ(s.read(PresetPath::root("Soft Pad")), std::optional<std::string>("pad"));
    EXPECT_FALSE(s.exists(PresetPath::root("Pad")));
    // "Bass" doesn't exist yet; the move creates it.
    EXPECT_TRUE(s.move_to(PresetPath::root("Soft Pad"), std::string("Bass")).ok());
    EXPECT_EQ(s.read(PresetPath::make("Bass", "Soft Pad")), std::optional<std::string>("pad"));
    EXPECT_EQ(s.move_to(PresetPath::root("Nothing"), std::string("Bass")).error(), "no preset \"Nothing\"");
    EXPECT_EQ(s.move_to(PresetPath::root("Lead"), std::string(".x")).error(),
              "\".x\" can't be a folder name (no / \\ : or leading dot)");
    // No folder as the target means the root.
    EXPECT_TRUE(s.move_to(PresetPath::make("Bass", "Soft Pad"), std::nullopt).ok());
    EXPECT_TRUE(s.exists(PresetPath::root("Soft Pad")));
}

// The first candidate has no number, the next ones count from 2. "new folder 2" blocks "New Folder
// 2" although the case differs, so the search goes on to 3; add_folder, by contrast, compares
// exact names.
TEST(MemoryStore, CreateFolderTakesTheFirstFreeName) {
    MemoryStore s;
    EXPECT_EQ(s.create_folder().value(), "New Folder");
    ASSERT_TRUE(s.add_folder("new folder 2").ok());
    EXPECT_EQ(s.create_folder().value(), "New Folder 3");
    EXPECT_EQ(s.create_folder().value(), "New Folder 4");
}

// A store whose remove fails: relocate leaves the preset under both paths and says why.
TEST(Relocate, RemoveFailureKeepsBothAndReportsIt) {
    // Forwards everything but remove to a MemoryStore. rename, exists and problem are not
    // overridden, so the base class's versions run on top of these methods.
    struct NoRemove final : tapestrel::PresetStore {
        MemoryStore inner;
        std::vector<Folder> tree() const override { return inner.tree(); }
        std::optional<std::string> read(const PresetPath& p) const override { return inner.read(p); }
        tapestrel::Status write(const PresetPath& p, std::string_view t) override { return inner.write(p, t); }
        tapestrel::Status remove(const PresetPath&) override { return tapestrel::fail("read-only medium"); }
        tapestrel::Status add_folder(std::string_view n) override { return inner.add_folder(n); }
        tapestrel::Status rename_folder(std::string_view a, std::string_view b) override {
            return inner.rename_folder(a, b);
        }
        tapestrel::Status remove_folder(std::string_view n) override { return inner.remove_folder(n); }
    } s;
    ASSERT_TRUE(s.write(PresetPath::root("A"), "a").ok());
    // The copy to "B" is written before "A" is removed, so a failing remove costs no data. Its
    // error is passed on as the result of the rename.
    EXPECT_EQ(s.rename(PresetPath::root("A"), "B").error(), "read-only medium");
    EXPECT_TRUE(s.exists(PresetPath::root("A")));
    EXPECT_TRUE(s.exists(PresetPath::root("B")));
    // The failure is told through the returned status alone; problem() stays empty.
    EXPECT_FALSE(s.problem().has_value());
}

// ---- SharedStore ----

TEST(SharedStore, HandlesShareOneStore) {
    tapestrel::SharedStore a(std::make_unique<MemoryStore>());
    // Copying the handle shares the store and doesn't clone it: each handle sees what the other
    // one changes.
    tapestrel::SharedStore b = a;
    EXPECT_EQ(a.use_count(), 2);
    ASSERT_TRUE(a.write(PresetPath::root("X"), "x").ok());
    EXPECT_EQ(b.read(PresetPath::root("X")), std::optional<std::string>("x"));
    EXPECT_TRUE(b.rename(PresetPath::root("X"), "Y").ok());
    EXPECT_TRUE(a.exists(PresetPath::root("Y")));
    EXPECT_EQ(b.create_folder().value(), "New Folder");
    // The root and "New Folder", which was created through the other handle.
    EXPECT_EQ(a.tree().size(), 2u);
}

// A store that calls back into the shared handle from inside an operation.
struct ReentrantStore final : tapestrel::PresetStore {
    // Not owned. It can be set only once the handle exists, and the handle is built from this
    // store.
    tapestrel::SharedStore* outer = nullptr;
    std::vector<Folder> tree() const override { return {}; }
    std::optional<std::string> read(const PresetPath&) const override { return std::nullopt; }
    tapestrel::Status write(const PresetPath& p, std::string_view t) override { return outer->write(p, t); }
    tapestrel::Status remove(const PresetPath&) override { return tapestrel::success(); }
    tapestrel::Status add_folder(std::string_view) override { return tapestrel::success(); }
    tapestrel::Status rename_folder(std::string_view, std::string_view) override { return tapestrel::success(); }
    tapestrel::Status remove_folder(std::string_view) override { return tapestrel::success(); }
};

TEST(SharedStoreDeathTest, ChangingFromInsideAnOperationEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto inner = std::make_unique<ReentrantStore>();
    // Taken before the move, which empties `inner`. The object itself stays where it is, so the
    // pointer is good for as long as `shared` holds the store.
    ReentrantStore* raw = inner.get();
    tapestrel::SharedStore shared(std::move(inner));
    raw->outer = &shared;
    // The outer write is still running when the store calls write on the same handle again. That
    // second call has to end the program; let through, it would recurse without end.
    EXPECT_DEATH((void)shared.write(PresetPath::root("X"), "x"), "changed while it is in use");
}

// ---- batches ----

// A store's own batch (the memory store has no special one) writes its presets at commit, in
// order, never over a preset that is there by then, and takes a folder that is there already.
TEST(StoreBatch, WritesAtCommitAndNeverReplaces) {
    MemoryStore s;
    ASSERT_TRUE(s.write(PresetPath::root("Taken"), "mine").ok());
    auto batch = s.batch();
    EXPECT_TRUE(batch->add_folder("Bass").ok());
    EXPECT_TRUE(batch->add_folder("Bass").ok()) << "a folder there already is taken";
    EXPECT_EQ(batch->add_folder("uncategorised").error(), "\"uncategorised\" is the root's name; choose another");
    ASSERT_TRUE(batch->add(PresetPath::make("Bass", " Deep "), "deep").ok());
    // add accepts this although the path is taken: clashes are looked for at commit, while bad
    // names and oversized texts are refused at once.
    ASSERT_TRUE(batch->add(PresetPath::root("Taken"), "theirs").ok());
    // "Keys" was never added to the batch; the commit creates it along with the preset.
    ASSERT_TRUE(batch->add(PresetPath::make("Keys", "Soft"), "soft").ok());
    EXPECT_EQ(batch->add(PresetPath::root("a/b"), "x").error(), "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(batch->add(PresetPath::root("Big"), std::string(tapestrel::MAX_PRESET_BYTES + 1, 'x')).error(),
              "the preset is larger than 1 MiB");
    EXPECT_FALSE(s.exists(PresetPath::make("Bass", "Deep")));  // not before the commit

    const std::vector<tapestrel::Status> results = batch->commit();
    // One result per accepted add, in the order added: "Deep", "Taken", "Soft". The folders and
    // the two refused presets have none. An ASSERT, because the lines below index into the list.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[1].error(), "a preset called \"Taken\" already exists");
    // The clash on "Taken" doesn't stop the presets after it.
    EXPECT_TRUE(results[2].ok());
    EXPECT_EQ(s.read(PresetPath::make("Bass", "Deep")), std::optional<std::string>("deep"));
    EXPECT_EQ(s.read(PresetPath::root("Taken")), std::optional<std::string>("mine"));
    EXPECT_EQ(s.read(PresetPath::make("Keys", "Soft")), std::optional<std::string>("soft"));
}

TEST(SharedStoreDeathTest, TheStoreIsBusyForAsLongAsABatchLives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tapestrel::SharedStore shared(std::make_unique<MemoryStore>());
    {
        auto batch = shared.batch();
        ASSERT_TRUE(batch->add(PresetPath::root("X"), "x").ok());
        // Even a read is refused while the batch is alive. The death happens in a child process,
        // so here the batch carries on and commits.
        EXPECT_DEATH((void)shared.tree(), "read while it is being changed");
        EXPECT_EQ(batch->commit().size(), 1u);
    }
    EXPECT_TRUE(shared.exists(PresetPath::root("X")));  // free again once the batch is gone
}

// ---- import/export helpers ----

TEST(PresetIoHelpers, MessagesAndFileNames) {
    EXPECT_EQ(tapestrel::import_failed("no such file"), "Couldn't import: no such file");
    EXPECT_EQ(tapestrel::export_failed("disk full"), "Couldn't export: disk full");
    // Case doesn't matter, but the ending must be the last one and needs its dot: "Pad.preset.txt"
    // and a bare "preset" are refused.
    EXPECT_TRUE(tapestrel::is_import_file("Pad.preset"));
    EXPECT_TRUE(tapestrel::is_import_file("ALL.PRESETBANK"));
    EXPECT_TRUE(tapestrel::is_import_file("ÄÖ.Preset"));
    EXPECT_FALSE(tapestrel::is_import_file("Pad.preset.txt"));
    EXPECT_FALSE(tapestrel::is_import_file("preset"));
}

// Implements just these three methods, so that import_dropped, can_share and share below are the
// interface's own defaults.
struct NullIo final : tapestrel::PresetIo {
    void export_file(std::string_view, std::string_view) override {}
    void import_file() override {}
    std::optional<tapestrel::IoEvent> take_event() override { return std::nullopt; }
};

TEST(PresetIoHelpers, InterfaceDefaults) {
    NullIo io;
    const uint32_t ids[] = {7};
    EXPECT_FALSE(io.import_dropped(ids));
    EXPECT_FALSE(io.can_share());
    // The text share returns is the reason it couldn't be done, in line with can_share being
    // false.
    EXPECT_EQ(io.share("text"), std::optional<std::string>("sharing isn't available here"));
}

}  // namespace
