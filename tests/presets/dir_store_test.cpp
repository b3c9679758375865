// The directory store against a temporary XDG_DATA_HOME: layout, listing rules, every
// operation's messages, and the cases where a careless store would lose or expose files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "presets/dir_store.h"
#include "presets/file_io.h"

namespace fs = std::filesystem;
using tapestrel::DirStore;
using tapestrel::Folder;
using tapestrel::PresetPath;

namespace {

// A file that can't be opened reads as an empty string, so comparing with a text that isn't empty
// also proves that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes behind the store's back, to plant files it did not make. The folder must exist already: a
// failed open goes unreported, and the file is simply not there.
void spit(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Sets an environment variable for one test and restores it afterwards.
class EnvVar {
public:
    // A null value unsets the variable, which is a different case from setting it to "". The old
    // value is copied into a string before the change, since setenv may invalidate the pointer
    // that getenv returned.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // An empty old_ means the variable was not set before, so it is unset again rather than left
    // behind as an empty string.
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Borrowed, not copied: the name must outlive this object, as the string literals passed in
    // these tests do.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test a data directory of its own under /tmp and a store that found it through
// XDG_DATA_HOME, so the user's real presets are not touched. data_ is that directory and root_ the
// preset folder within it; files put in data_ but not in root_ play the part of things outside the
// store's reach.
class DirStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bramlet-dirstore-XXXXXX";
        // mkdtemp replaces the X's in tmpl itself with a unique ending, so the array has to be
        // writable and is read only after the call.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        data_ = fs::path(tmpl);
        // Must come before default_for, which takes the data directory from the environment.
        xdg_ = std::make_unique<EnvVar>("XDG_DATA_HOME", data_.c_str());
        auto s = DirStore::default_for("Ostrel Labs", "Poly-Bramlet");
        ASSERT_TRUE(s.has_value());
        store_ = std::make_unique<DirStore>(std::move(*s));
        // Only worked out, not created. Tests that plant files directly make it first; the others
        // rely on the store's write or add_folder to do so.
        root_ = data_ / "Poly-Bramlet" / "presets";
    }
    void TearDown() override {
        std::error_code ec;
        // Gives the owner full access to the top directory again, since entries can't be removed
        // from one that isn't writable. Errors go to ec, so a failed clean-up neither throws nor
        // fails the test.
        fs::permissions(data_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(data_, ec);
    }
    // Lists names as they are on disk, hidden ones included, so a temporary file left behind shows
    // up. They are sorted by byte value because a directory is read in no particular order.
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path data_;
    fs::path root_;
    // Held for the whole test; the old value comes back when the fixture is destroyed, after
    // TearDown.
    std::unique_ptr<EnvVar> xdg_;
    std::unique_ptr<DirStore> store_;
};

TEST(DirStoreDefault, DataDirectoryFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        // The expected root, or nothing where no store can be made.
        std::optional<std::string> root;
    };
    // An absolute XDG_DATA_HOME wins. Unset, empty and relative ones all fall back to .local/share
    // under HOME, and when HOME isn't an absolute path either there is no store. The first
    // argument of default_for appears in none of the expected paths.
    const Case cases[] = {
        {"/data", "/home/u", "/data/Poly-Bramlet/presets"},
        {nullptr, "/home/u", "/home/u/.local/share/Poly-Bramlet/presets"},
        {"", "/home/u", "/home/u/.local/share/Poly-Bramlet/presets"},
        {"relative/dir", "/home/u", "/home/u/.local/share/Poly-Bramlet/presets"},
        {nullptr, nullptr, std::nullopt},
        {"relative", "also/relative", std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both are restored at the end of each round, so no case sees the variables of the one
        // before.
        EnvVar x("XDG_DATA_HOME", c.xdg);
        EnvVar h("HOME", c.home);
        const auto s = DirStore::default_for("Ostrel Labs", "Poly-Bramlet");
        ASSERT_EQ(s.has_value(), c.root.has_value()) << (c.xdg ? c.xdg : "(unset)");
        if (s) {
            EXPECT_EQ(s->root_path(), fs::path(*c.root));
        }
    }
}

TEST_F(DirStoreTest, TreeOfAMissingRootIsEmptyAndCreatesNothing) {
    // The root is listed as a folder without a name even when it doesn't exist, so callers find it
    // at the front of the tree in any case.
    EXPECT_EQ(store_->tree(), (std::vector<Folder>{Folder{std::nullopt, {}}}));
    EXPECT_FALSE(store_->read(PresetPath::root("X")).has_value());
    EXPECT_FALSE(fs::exists(data_ / "Poly-Bramlet"));
}

TEST_F(DirStoreTest, LayoutOnDisk) {
    // The name is trimmed before it becomes a file name, and this first write creates the missing
    // root. The next one creates the folder "Bass" in the same way.
    ASSERT_TRUE(store_->write(PresetPath::root("  Warm Pad "), "pad\n").ok());
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Deep"), "deep\n").ok());
    EXPECT_EQ(slurp(root_ / "Warm Pad.preset"), "pad\n");
    EXPECT_EQ(slurp(root_ / "Bass" / "Deep.preset"), "deep\n");
    EXPECT_EQ(listing(root_), (std::vector<std::string>{"Bass", "Warm Pad.preset"}));  // no temporary left
    EXPECT_EQ(listing(root_ / "Bass"), std::vector<std::string>{"Deep.preset"});
    EXPECT_EQ(store_->read(PresetPath::make("Bass", "Deep")), std::optional<std::string>("deep\n"));
    // Replacing keeps one whole file.
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Deep"), "second\n").ok());
    EXPECT_EQ(slurp(root_ / "Bass" / "Deep.preset"), "second\n");
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "Bass").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The tree goes one folder deep, so what lies in "Keys/Deeper" stays out. Hidden names are
// skipped, as are other extensions, and the extension's case counts: "B.PRESET" is not a preset.
TEST_F(DirStoreTest, ListsOnlyPresetsAndFolders) {
    fs::create_directories(root_ / ".cache");
    // Left out of the tree because the name belongs to the root; add_folder refuses it for the
    // same reason.
    fs::create_directories(root_ / "uncategorised");
    fs::create_directories(root_ / ".git");
    fs::create_directories(root_ / "Keys" / "Deeper");
    fs::create_directories(data_ / "outside");
    spit(data_ / "outside" / "Far.preset", "far");
    // A folder that is a link is not listed, so "Far" doesn't appear, whereas the link to a file
    // within the root further down is listed under its own name.
    fs::create_directory_symlink(data_ / "outside", root_ / "Linked");
    for (const char* f : {"a.preset", "B.PRESET", ".hidden.preset", "notes.txt", ".x.preset.1-2-3.tmp"})
        spit(root_ / f, "x");
    spit(root_ / "Keys" / "b.preset", "x");
    spit(root_ / "Keys" / "A.preset", "x");
    spit(root_ / "Keys" / "Deeper" / "c.preset", "x");
    fs::create_directory(root_ / "dir.preset");
    // 0xFF can't occur in UTF-8, so this name can't be given as text and is left out.
    spit(root_ / std::string("bad\xff.preset"), "x");
    fs::create_symlink(root_ / "a.preset", root_ / "alias.preset");
    // Its target does not exist, so there would be nothing to read and it is not listed.
    fs::create_symlink(root_ / "missing", root_ / "dangling.preset");
    // A directory named like a preset is a folder, not a preset.
    EXPECT_EQ(store_->tree(), (std::vector<Folder>{{std::nullopt, {"a", "alias"}},
                                                   {std::string("dir.preset"), {}},
                                                   {std::string("Keys"), {"A", "b"}}}));
}

// What is listed can be read: a file whose stem is no preset name as it is (a name the rules
// refuse, one with white space to trim, one over the length limit) is not listed.
TEST_F(DirStoreTest, ListsOnlyPresetsWhoseNamesItCanRead) {
    fs::create_directories(root_);
    const std::string longest(tapestrel::MAX_NAME_BYTES, 'y');
    // Two of these may be listed: "ok" and the name of exactly MAX_NAME_BYTES. One byte more is
    // too long. The padded names are left out because a lookup trims them: " padded" would be
    // sought as "padded.preset", which isn't there.
    for (const std::string& stem : {std::string("a:b"), std::string(" padded"), std::string("tail "),
                                    std::string(tapestrel::MAX_NAME_BYTES + 1, 'z'), longest, std::string("ok")})
        spit(root_ / (stem + ".preset"), "name = x\n");
    const std::vector<Folder> tree = store_->tree();
    EXPECT_EQ(tree, (std::vector<Folder>{{std::nullopt, {"ok", longest}}}));
    // Each listed name is passed back to read, which is the rule under test: what the tree offers
    // must open.
    for (const std::string& name : tree.front().presets)
        EXPECT_EQ(store_->read(PresetPath::root(name)), std::optional<std::string>("name = x\n")) << name;
}

TEST_F(DirStoreTest, ReadStaysInsideTheRootAndRefusesHugeFiles) {
    fs::create_directories(root_);
    fs::create_directories(data_ / "outside");
    spit(data_ / "outside" / "secret.preset", "secret");
    // The link's own name is a good one and its target can be read, so the refusal has to come
    // from where the link leads.
    fs::create_symlink(data_ / "outside" / "secret.preset", root_ / "Peek.preset");
    EXPECT_FALSE(store_->read(PresetPath::root("Peek")).has_value());
    fs::create_directory_symlink(data_ / "outside", root_ / "Out");
    EXPECT_FALSE(store_->read(PresetPath::make("Out", "secret")).has_value());
    EXPECT_FALSE(store_->read(PresetPath::make("..", "outside/secret")).has_value());
    // Two steps up from root_ is data_, so this path, if simply joined, would reach the real file
    // planted above. A file that happens to be missing can't explain the refusal.
    EXPECT_FALSE(store_->read(PresetPath::root("../../outside/secret")).has_value());

    // One byte over the limit is refused, while "Max" below, exactly at the limit, is read.
    spit(root_ / "Big.preset", std::string(tapestrel::MAX_PRESET_FILE_BYTES + 1, 'x'));
    EXPECT_FALSE(store_->read(PresetPath::root("Big")).has_value());
    // The store's read just returns nothing on failure, so the reason is checked through the
    // function that gives one.
    EXPECT_EQ(tapestrel::read_text_file(root_ / "Big.preset", tapestrel::MAX_PRESET_FILE_BYTES).error(),
              (root_ / "Big.preset").string() + " is larger than 1 MiB");
    spit(root_ / "Max.preset", std::string(tapestrel::MAX_PRESET_FILE_BYTES, 'x'));
    EXPECT_TRUE(store_->read(PresetPath::root("Max")).has_value());
    // The byte 0xF6 is a letter in Latin-1 but can't occur in UTF-8, so the file is refused as a
    // whole instead of giving damaged text.
    spit(root_ / "Latin1.preset", "name = Fl\xf6te\n");
    EXPECT_FALSE(store_->read(PresetPath::root("Latin1")).has_value());
    // Opening a pipe for reading normally waits until someone opens it for writing, and here
    // nobody does. A plain blocking open would stop the test run at this point.
    ASSERT_EQ(::mkfifo((root_ / "Pipe.preset").c_str(), 0600), 0);
    EXPECT_FALSE(store_->read(PresetPath::root("Pipe")).has_value());  // and does not hang
}

TEST_F(DirStoreTest, WriteNeverFollowsAPlantedLinkAtTheTemporaryName) {
    fs::create_directories(root_);
    spit(data_ / "victim", "precious");
    // A link waits at a name that is easily foretold from the preset's. Opening that name for
    // writing in the ordinary way would follow the link and empty the victim.
    fs::create_symlink(data_ / "victim", root_ / ".Deep.preset.tmp");
    ASSERT_TRUE(store_->write(PresetPath::root("Deep"), "new\n").ok());
    EXPECT_EQ(slurp(data_ / "victim"), "precious");
    EXPECT_EQ(slurp(root_ / "Deep.preset"), "new\n");
}

TEST_F(DirStoreTest, WriteMessagesAndFailures) {
    EXPECT_EQ(store_->write(PresetPath::root("../x"), "t").error(),
              "\"../x\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(store_->write(PresetPath::make("../up", "x"), "t").error(),
              "\"../up\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_FALSE(fs::exists(data_ / "x.preset"));
    // A folder that is a link to elsewhere is refused.
    fs::create_directories(root_);
    fs::create_directories(data_ / "elsewhere");
    fs::create_directory_symlink(data_ / "elsewhere", root_ / "Out");
    const auto r = store_->write(PresetPath::make("Out", "x"), "t");
    ASSERT_FALSE(r.ok());
    // Just the middle of the message is compared; the batch test further down checks the whole
    // text, paths included.
    EXPECT_NE(r.error().find(" is outside the preset folder "), std::string::npos) << r.error();
    EXPECT_FALSE(fs::exists(data_ / "elsewhere" / "x.preset"));
    // A failed write leaves the old preset whole.
    ASSERT_TRUE(store_->write(PresetPath::root("Keep"), "old\n").ok());
    // The superuser may write whatever the permission bits say, so the failure can't be staged
    // when running as root.
    if (::geteuid() != 0) {
        // Without write permission on the directory no new file can be made in it, so the save
        // fails at its temporary file, before the old preset is touched.
        fs::permissions(root_, fs::perms::owner_write, fs::perm_options::remove);
        const auto w = store_->write(PresetPath::root("Keep"), "new\n");
        // Restored before the checks: a failing ASSERT leaves the test at once, and TearDown
        // resets the permissions of data_ alone, not of root_.
        fs::permissions(root_, fs::perms::owner_write, fs::perm_options::add);
        ASSERT_FALSE(w.ok());
        // rfind with position 0 tests for a prefix. The error starts with the temporary file's
        // path; the rest of that name varies and is left open.
        EXPECT_EQ(w.error().rfind((root_ / ".Keep.preset.").string(), 0), 0u) << w.error();
        EXPECT_EQ(slurp(root_ / "Keep.preset"), "old\n");
    }
}

// The longest names the rules take (in any script) save, rename and save over on disk, their
// temporary names within the file system's limit; longer ones and larger texts are refused
// before anything is written.
TEST_F(DirStoreTest, TheLongestNamesSaveRenameAndSaveOver) {
    // Each of these characters takes four bytes, so with a limit of 226 the loop stops at 224
    // bytes, or 56 characters. The limit counts bytes, not characters.
    std::string emoji_name;
    while (emoji_name.size() + 4 <= tapestrel::MAX_NAME_BYTES) emoji_name += "\xF0\x9F\x8E\xB9";
    const std::string ascii_name(tapestrel::MAX_NAME_BYTES, 'a');
    const std::string other_name(tapestrel::MAX_NAME_BYTES, 'b');
    const std::string folder(tapestrel::MAX_NAME_BYTES, 'F');
    // Two rounds: the longest plain name in the root, then the emoji name inside a folder whose
    // own name is as long as allowed.
    for (const auto& [dir, name] : {std::pair{std::optional<std::string>(), ascii_name},
                                    std::pair{std::optional<std::string>(folder), emoji_name}}) {
        SCOPED_TRACE(name.size());
        const PresetPath path{dir, name};
        ASSERT_TRUE(store_->write(path, "first\n").ok());
        ASSERT_TRUE(store_->write(path, "second\n").ok());  // over itself
        EXPECT_EQ(store_->read(path), std::optional<std::string>("second\n"));
        ASSERT_TRUE(store_->rename(path, other_name).ok());
        // Saves over the renamed file too, so a temporary name has to be made for this second long
        // name as well.
        ASSERT_TRUE(store_->write(PresetPath{dir, other_name}, "third\n").ok());
        EXPECT_EQ(store_->read(PresetPath{dir, other_name}), std::optional<std::string>("third\n"));
        EXPECT_FALSE(store_->exists(path));
        // Clears the round's preset so that the last listing holds just the folder and "Keep".
        ASSERT_TRUE(store_->remove(PresetPath{dir, other_name}).ok());
    }

    const std::string too_long(300, 'x');
    EXPECT_EQ(store_->write(PresetPath::root(too_long), "t").error(),
              "a preset name can be at most 226 bytes long; this one is 300");
    ASSERT_TRUE(store_->write(PresetPath::root("Keep"), "old\n").ok());
    EXPECT_EQ(store_->rename(PresetPath::root("Keep"), too_long).error(),
              "a preset name can be at most 226 bytes long; this one is 300");
    EXPECT_EQ(store_->add_folder(too_long).error(), "a folder name can be at most 226 bytes long; this one is 300");
    // The size is checked before the file is replaced, so "Keep" still holds its old text below.
    EXPECT_EQ(store_->write(PresetPath::root("Keep"), std::string(tapestrel::MAX_PRESET_BYTES + 1, 'x')).error(),
              "the preset is larger than 1 MiB");
    EXPECT_EQ(slurp(root_ / "Keep.preset"), "old\n");
    EXPECT_EQ(listing(root_), (std::vector<std::string>{folder, "Keep.preset"}));  // no temporary left
}

// The texts are 200000 bytes of a single letter each, so a file caught half written would be too
// short or mixed and would equal neither. Each read must also find a file: replacing a preset may
// leave no moment in which it is absent.
TEST_F(DirStoreTest, ConcurrentWritersLeaveOneWholeFile) {
    const std::string a(200000, 'a');
    const std::string b(200000, 'b');
    // A second store on the same root, as another instance of the plug-in would have. The two
    // objects share nothing but the directory, so the order between them has to come from the file
    // system.
    DirStore other(root_);
    std::thread t([&] {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(other.write(PresetPath::root("Same"), b).ok());
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store_->write(PresetPath::root("Same"), a).ok());
        const auto seen = store_->read(PresetPath::root("Same"));
        ASSERT_TRUE(seen.has_value());
        EXPECT_TRUE(*seen == a || *seen == b);
    }
    // The other writer must be finished before the last look, or its temporary file could still be
    // in the listing.
    t.join();
    const std::string final_text = slurp(root_ / "Same.preset");
    EXPECT_TRUE(final_text == a || final_text == b);
    EXPECT_EQ(listing(root_), std::vector<std::string>{"Same.preset"});
}

TEST_F(DirStoreTest, RemoveAndAddFolder) {
    EXPECT_EQ(store_->remove(PresetPath::root("Nope")).error(), "no preset \"Nope\"");
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Deep"), "t").ok());
    EXPECT_TRUE(store_->remove(PresetPath::make("Bass", "Deep")).ok());
    EXPECT_FALSE(fs::exists(root_ / "Bass" / "Deep.preset"));
    EXPECT_EQ(store_->add_folder("Bass").error(), "a folder called \"Bass\" already exists");
    // A plain file takes the name just as a folder does, since the two can't stand side by side in
    // one directory.
    spit(root_ / "Plain", "a file");
    EXPECT_EQ(store_->add_folder("Plain").error(), "a folder called \"Plain\" already exists");
    EXPECT_EQ(store_->add_folder("Uncategorised").error(), "\"Uncategorised\" is the root's name; choose another");
    EXPECT_TRUE(store_->add_folder(" Leads ").ok());
    EXPECT_TRUE(fs::is_directory(root_ / "Leads"));
    // create_folder chooses the name itself and returns it, so the caller learns what was made.
    EXPECT_EQ(store_->create_folder().value(), "New Folder");
    EXPECT_TRUE(fs::is_directory(root_ / "New Folder"));
}

TEST_F(DirStoreTest, RenameAndMove) {
    ASSERT_TRUE(store_->write(PresetPath::root("Pad"), "pad").ok());
    ASSERT_TRUE(store_->write(PresetPath::root("Lead"), "lead").ok());
    EXPECT_EQ(store_->rename(PresetPath::root("Pad"), "Lead").error(), "a preset called \"Lead\" already exists");
    EXPECT_EQ(slurp(root_ / "Lead.preset"), "lead");
    // The names differ in case alone and "pad" is free, so this is an ordinary rename. The test
    // after this one covers the case where both spellings are in use.
    EXPECT_TRUE(store_->rename(PresetPath::root("Pad"), "pad").ok());  // no "pad" beside it
    EXPECT_EQ(slurp(root_ / "pad.preset"), "pad");
    EXPECT_FALSE(fs::exists(root_ / "Pad.preset"));
    EXPECT_EQ(store_->rename(PresetPath::root("Gone"), "Other").error(), "no preset \"Gone\"");
    EXPECT_EQ(store_->rename(PresetPath::root("pad"), "a/b").error(),
              "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
    // A move needs an existing folder and does not create one, unlike write; the preset stays
    // where it was.
    EXPECT_EQ(store_->move_to(PresetPath::root("pad"), std::string("Missing")).error(), "no folder \"Missing\"");
    EXPECT_TRUE(fs::exists(root_ / "pad.preset"));
    ASSERT_TRUE(store_->add_folder("Soft").ok());
    EXPECT_TRUE(store_->move_to(PresetPath::root("pad"), std::string("Soft")).ok());
    EXPECT_EQ(slurp(root_ / "Soft" / "pad.preset"), "pad");
    // No folder given means back to the root.
    EXPECT_TRUE(store_->move_to(PresetPath::make("Soft", "pad"), std::nullopt).ok());
    EXPECT_TRUE(fs::exists(root_ / "pad.preset"));
}

TEST_F(DirStoreTest, CaseOnlyRenameBesideAnotherPresetIsRefused) {
    // On a case-sensitive file system "Pad" and "pad" are two presets: renaming one onto the
    // other's spelling must not overwrite it.
    ASSERT_TRUE(store_->write(PresetPath::root("Pad"), "upper").ok());
    // Needs a case-sensitive file system; elsewhere this write would land on "Pad" and the checks
    // below could not hold.
    ASSERT_TRUE(store_->write(PresetPath::root("pad"), "lower").ok());
    EXPECT_EQ(store_->rename(PresetPath::root("Pad"), "pad").error(), "a preset called \"pad\" already exists");
    EXPECT_EQ(slurp(root_ / "pad.preset"), "lower");
    EXPECT_EQ(slurp(root_ / "Pad.preset"), "upper");
    // Same for folders.
    ASSERT_TRUE(store_->add_folder("Bass").ok());
    ASSERT_TRUE(store_->add_folder("bass").ok());
    ASSERT_TRUE(store_->write(PresetPath::make("bass", "Keep"), "k").ok());
    EXPECT_EQ(store_->rename_folder("Bass", "bass").error(), "a folder called \"bass\" already exists");
    // The second try is made with "bass" empty. POSIX rename replaces an empty directory without
    // complaint, so the refusal has to come from the store's own check and not from the system
    // call.
    fs::remove(root_ / "bass" / "Keep.preset");
    EXPECT_EQ(store_->rename_folder("Bass", "bass").error(), "a folder called \"bass\" already exists");
    EXPECT_TRUE(fs::is_directory(root_ / "Bass"));
}

TEST_F(DirStoreTest, RenameFolder) {
    // The new name is judged before the old folder is looked up: "Nope" doesn't exist, yet the
    // message is about ".bad".
    EXPECT_EQ(store_->rename_folder("Nope", ".bad").error(), "\".bad\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(store_->rename_folder("Nope", "Good").error(), "no folder \"Nope\"");
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Deep"), "t").ok());
    ASSERT_TRUE(store_->add_folder("Keys").ok());
    EXPECT_EQ(store_->rename_folder("Bass", "Keys").error(), "a folder called \"Keys\" already exists");
    // Renaming a folder to its present name succeeds, although that name is of course in use.
    EXPECT_TRUE(store_->rename_folder("Bass", "Bass").ok());
    EXPECT_TRUE(store_->rename_folder("Bass", "Low").ok());
    EXPECT_EQ(store_->read(PresetPath::make("Low", "Deep")), std::optional<std::string>("t"));
    EXPECT_TRUE(store_->rename_folder("Low", "low").ok());  // case only, nothing else there
    EXPECT_TRUE(fs::is_directory(root_ / "low"));
    spit(root_ / "File", "x");
    EXPECT_EQ(store_->rename_folder("File", "Other").error(), "\"File\" is not a folder");
    // Two steps up from root_ is data_, a directory that does exist. A name that can't be a
    // folder's is reported as missing rather than looked up on disk.
    EXPECT_EQ(store_->rename_folder("../..", "Other").error(), "no folder \"../..\"");
}

TEST_F(DirStoreTest, RemoveFolderDeletesOnlyWhatItOwns) {
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Deep"), "t").ok());
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Sub"), "t").ok());
    // Shaped like one of the store's own temporary files, so it counts as the store's and doesn't
    // keep the folder alive.
    spit(root_ / "Bass" / ".Deep.preset.1-1-abc.tmp", "stale");
    EXPECT_TRUE(store_->remove_folder("Bass").ok());
    EXPECT_FALSE(fs::exists(root_ / "Bass"));
    EXPECT_EQ(store_->remove_folder("Bass").error(), "no folder \"Bass\"");

    // A folder holding files of the user's is kept whole, presets and all.
    ASSERT_TRUE(store_->write(PresetPath::make("Mixed", "Deep"), "t").ok());
    spit(root_ / "Mixed" / "notes.txt", "mine");
    // Counts as one entry whatever it holds: "notes.txt" and "sub" make the 2 in the message, and
    // "inner.preset" is not counted apart. All of this has to be found out before the first preset
    // is deleted, since "Deep" must still be there afterwards.
    fs::create_directories(root_ / "Mixed" / "sub");
    spit(root_ / "Mixed" / "sub" / "inner.preset", "inner");
    EXPECT_EQ(store_->remove_folder("Mixed").error(),
              "the folder \"Mixed\" was kept: it holds 2 files that aren't presets");
    EXPECT_EQ(listing(root_ / "Mixed"), (std::vector<std::string>{"Deep.preset", "notes.txt", "sub"}));
    EXPECT_EQ(slurp(root_ / "Mixed" / "sub" / "inner.preset"), "inner");

    // A link named like a preset goes with the folder; its target is never touched.
    ASSERT_TRUE(store_->write(PresetPath::make("Linking", "Deep"), "t").ok());
    spit(data_ / "target.preset", "target");
    fs::create_symlink(data_ / "target.preset", root_ / "Linking" / "Link.preset");
    EXPECT_TRUE(store_->remove_folder("Linking").ok());
    EXPECT_FALSE(fs::exists(root_ / "Linking"));
    EXPECT_EQ(slurp(data_ / "target.preset"), "target");

    // A folder that links elsewhere is not a folder of ours.
    fs::create_directories(data_ / "elsewhere");
    spit(data_ / "elsewhere" / "x.preset", "x");
    fs::create_directory_symlink(data_ / "elsewhere", root_ / "Linked");
    EXPECT_EQ(store_->remove_folder("Linked").error(), "\"Linked\" is not a folder");
    EXPECT_TRUE(fs::exists(data_ / "elsewhere" / "x.preset"));
    // The parent directory exists on disk, yet ".." is no folder name, so it gets the same answer
    // as a missing folder.
    EXPECT_EQ(store_->remove_folder("..").error(), "no folder \"..\"");
}

// ---- batches ----

// A batch's presets stay hidden until its commit, which puts each whole in place without
// replacing anything and leaves no temporary file; a batch dropped uncommitted leaves nothing.
TEST_F(DirStoreTest, ABatchPutsItsPresetsInPlaceAtCommitAndNeverReplaces) {
    ASSERT_TRUE(store_->write(PresetPath::make("Bass", "Taken"), "mine\n").ok());
    {
        // The block ends the batch's life before the directory is listed, so files left by a
        // committed batch would show up too.
        auto batch = store_->batch();
        EXPECT_TRUE(batch->add_folder("Drafts").ok());
        // Differs from the store's own add_folder, which refuses a folder that exists. A plain
        // file in the way is still an error, as "Plain" shows.
        EXPECT_TRUE(batch->add_folder("Bass").ok()) << "a folder there already is taken";
        spit(root_ / "Plain", "a file");
        EXPECT_EQ(batch->add_folder("Plain").error(), "a folder called \"Plain\" already exists");
        ASSERT_TRUE(batch->add(PresetPath::root("Warm"), "warm\n").ok());
        // Accepted although the name is in use: the clash is looked for at commit, when the file
        // is put in place.
        ASSERT_TRUE(batch->add(PresetPath::make("Bass", "Taken"), "theirs\n").ok());
        ASSERT_TRUE(batch->add(PresetPath::make("Keys", "Soft"), "soft\n").ok());  // a new folder
        // A refused add leaves no entry in the batch, which is why commit returns three results
        // and not four.
        EXPECT_EQ(batch->add(PresetPath::root("Big"), std::string(tapestrel::MAX_PRESET_BYTES + 1, 'x')).error(),
                  "the preset is larger than 1 MiB");
        // Folders appear at once, "Keys" included, which was made for the preset inside it; "Warm"
        // and "Soft" are on disk but not listed yet. "Plain" is a file and so not part of the
        // tree.
        EXPECT_EQ(store_->tree(), (std::vector<Folder>{{std::nullopt, {}},
                                                       {std::string("Bass"), {"Taken"}},
                                                       {std::string("Drafts"), {}},
                                                       {std::string("Keys"), {}}}));

        // One result for each accepted preset, in the order they were added. The clash at index 1
        // doesn't stop the one after it.
        const std::vector<tapestrel::Status> results = batch->commit();
        ASSERT_EQ(results.size(), 3u);
        EXPECT_TRUE(results[0].ok());
        EXPECT_EQ(results[1].error(), "a preset called \"Bass/Taken\" already exists");
        EXPECT_TRUE(results[2].ok());
    }
    EXPECT_EQ(slurp(root_ / "Warm.preset"), "warm\n");
    EXPECT_EQ(slurp(root_ / "Bass" / "Taken.preset"), "mine\n");
    EXPECT_EQ(slurp(root_ / "Keys" / "Soft.preset"), "soft\n");
    EXPECT_EQ(listing(root_), (std::vector<std::string>{"Bass", "Drafts", "Keys", "Plain", "Warm.preset"}));
    EXPECT_EQ(listing(root_ / "Bass"), std::vector<std::string>{"Taken.preset"});

    {
        // Goes out of scope without a commit, so its destructor has to remove the waiting files,
        // both in the root and in the folder.
        auto dropped = store_->batch();
        ASSERT_TRUE(dropped->add(PresetPath::root("Never"), "never\n").ok());
        ASSERT_TRUE(dropped->add(PresetPath::make("Keys", "Never"), "never\n").ok());
    }
    EXPECT_EQ(listing(root_), (std::vector<std::string>{"Bass", "Drafts", "Keys", "Plain", "Warm.preset"}));
    EXPECT_EQ(listing(root_ / "Keys"), std::vector<std::string>{"Soft.preset"});
}

TEST_F(DirStoreTest, ABatchStaysInsideTheRoot) {
    fs::create_directories(root_);
    fs::create_directories(data_ / "elsewhere");
    fs::create_directory_symlink(data_ / "elsewhere", root_ / "Out");
    auto batch = store_->batch();
    // The message gives the folder's path as it was asked for, but the root with its links
    // resolved, hence the call to canonical.
    EXPECT_EQ(batch->add(PresetPath::make("Out", "x"), "t").error(),
              (root_ / "Out").string() + " is outside the preset folder " + fs::canonical(root_).string());
    EXPECT_EQ(batch->add(PresetPath::make("..", "x"), "t").error(),
              "\"..\" can't be a folder name (no / \\ : or leading dot)");
    // Both presets were refused, so there is nothing to put in place and no result to report.
    EXPECT_TRUE(batch->commit().empty());
    EXPECT_TRUE(fs::is_empty(data_ / "elsewhere"));
}

TEST_F(DirStoreTest, RootThatCannotBeCreated) {
    // With a file where a parent directory belongs, the root can't be created, and the system's
    // "Not a directory" is passed on after the root's path. Listing and reading treat the same
    // situation as an empty store.
    spit(data_ / "Poly-Bramlet", "a file where the product folder should be");
    const std::string expected = root_.string() + ": Not a directory";
    EXPECT_EQ(store_->write(PresetPath::root("X"), "t").error(), expected);
    EXPECT_EQ(store_->add_folder("Bass").error(), expected);
    EXPECT_EQ(store_->tree(), (std::vector<Folder>{Folder{std::nullopt, {}}}));
    EXPECT_FALSE(store_->read(PresetPath::root("X")).has_value());
}

TEST_F(DirStoreTest, EveryOperationStaysInsideTheRoot) {
    fs::create_directories(root_);
    fs::create_directories(data_ / "elsewhere");
    spit(data_ / "elsewhere" / "x.preset", "x");
    fs::create_directory_symlink(data_ / "elsewhere", root_ / "Out");
    ASSERT_TRUE(store_->write(PresetPath::root("Home"), "h").ok());
    // Moving into a linked folder is refused as "not a folder", while removing through one is
    // refused below for leading outside the root. In both cases the files stay where they are.
    EXPECT_NE(store_->move_to(PresetPath::root("Home"), std::string("Out")).error().find("is not a folder"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root_ / "Home.preset"));
    EXPECT_EQ(store_->remove(PresetPath::make("Out", "x")).error(),
              (root_ / "Out").string() + " is outside the preset folder " + fs::canonical(root_).string());
    EXPECT_TRUE(fs::exists(data_ / "elsewhere" / "x.preset"));
}

}  // namespace
