// The editor's preset import pipeline: single presets are loaded (not stored) and libraries go
// into the user store; texts of another product are refused; files dropped on the editor are
// picked by their names and read with the import rules (regular UTF-8 files of bounded size);
// the import and export service's events become imports and status messages, also through the
// view's tick and its drops.
#include "editor/editor_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/editor_view.h"
#include "presets/dir_store.h"
#include "presets/library.h"
#include "small_faceplate.h"
#include "support/case_name.h"
#include "support/temp_data_home.h"

namespace tapestrel {
namespace {

namespace fs = std::filesystem;

// The preset texts address a parameter by its id, so "p1" is Cutoff, while the model is read by
// table index, where Cutoff is 0. Its default of 0.5 is what the tests look for when nothing was
// to load.
const std::array<ParamSpec, 2> TABLE = {
    ParamSpec::continuous("Cutoff", 0.f, 1.f, 0.5f).with_id(1),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f).with_id(2),
};

// Builds the text of a single preset that sets Cutoff alone. std::to_string writes six decimals,
// so 0.9f becomes "0.900000" and the value read back is compared with EXPECT_FLOAT_EQ. The default
// product is the fixture's own identity; another one makes the text foreign.
std::string preset_text(std::string_view name, float cutoff, std::string_view product = "Tester") {
    return "# tapestrel preset\nname = " + std::string(name) + "\nproduct = " + std::string(product) +
           "\nversion = 1.2.0\np1 = " + std::to_string(cutoff) + "\n";
}

// Builds a library of two presets, Warm in the root and Deep in the folder Bass. The product goes
// into the library's own head; both presets inside still say Tester, so a refusal of a foreign
// library has to come from that head.
std::string library_text(std::string_view product) {
    return std::string(LIBRARY_HEADER) + "\nlibrary = 1\nproduct = " + std::string(product) +
           "\nversion = 1.2.0\n\n[Warm]\n" + preset_text("Warm", 0.7f) + "\n[Bass/Deep]\n" + preset_text("Deep", 0.2f);
}

/// A preset service whose events a test queues, and which records the files exported through it
/// and the identifiers dropped on it.
struct QueuedIo final : PresetIo {
    // Handed out from the front, so events reach the editor in the order in which a test pushed
    // them.
    std::deque<IoEvent> events;
    std::vector<std::pair<std::string, std::string>> exported;  // suggested name, text
    std::vector<uint32_t> dropped;
    // The answer that import_dropped gives. The identifiers are recorded whichever way it is set.
    bool takes_drops = true;

    void export_file(std::string_view name, std::string_view text) override {
        exported.emplace_back(std::string(name), std::string(text));
    }
    void import_file() override {}
    bool import_dropped(std::span<const uint32_t> ids) override {
        // Replaces what an earlier drop left, so the vector holds the latest drop and not a
        // running list.
        dropped.assign(ids.begin(), ids.end());
        return takes_drops;
    }
    std::optional<IoEvent> take_event() override {
        // An empty queue answers with nullopt, which is how a caller that drains the service knows
        // when to stop.
        if (events.empty()) return std::nullopt;
        // The event is moved out before pop_front, which destroys the element it came from.
        IoEvent e = std::move(events.front());
        events.pop_front();
        return e;
    }
};

/// An editor with a user store holding "Mine" and the identity Tester 1.2.3, and a folder of
/// files to drop.
class Import : public ::testing::Test {
protected:
    // Fills the store before handing it over, since set_presets takes ownership of it. The checks
    // here are EXPECT and not ASSERT, because a fatal GoogleTest assertion returns from the
    // function and can't be used in a constructor. dir_ is already initialised when the body runs,
    // although it is declared last.
    Import() : state_(TABLE, std::make_unique<testing::RecordingLink>()) {
        auto store = std::make_unique<MemoryStore>();
        EXPECT_TRUE(store->write(PresetPath::root("Mine"), preset_text("Mine", 0.4f)));
        state_.set_presets(std::move(store), {});
        state_.set_app_version("Tester", "1.2.3");
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Import() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& contents) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the contents are on disk before the path is returned. Binary mode keeps the bytes as
        // given, which matters for the texts that are not UTF-8.
        std::ofstream(dir_ / name, std::ios::binary) << contents;
        return (dir_ / name).string();
    }
    // Returns the folders by value, so a list taken before an import stays as it was and can be
    // compared with the one after it.
    std::vector<Folder> tree() { return state_.store()->tree(); }
    float cutoff() const { return state_.model().value(0); }

    EditorState state_;
    // The process id keeps test processes that run side by side out of each other's folder.
    fs::path dir_ = fs::temp_directory_path() / ("editor-import-" + std::to_string(::getpid()));
};

TEST_F(Import, APresetIsLoadedWithNoPlaceAndTheStoreStaysAsItWas) {
    // Gives the session a place first, so that finding none afterwards shows that the import
    // cleared it.
    state_.set_preset_place(Place::user(std::nullopt));
    const std::vector<Folder> before = tree();
    state_.import_and_flash(preset_text("Glass", 0.9f));
    EXPECT_EQ(state_.session().status, "Imported “Glass”");
    EXPECT_EQ(state_.session().name, "Glass");
    EXPECT_EQ(state_.session().place, std::nullopt);
    EXPECT_FLOAT_EQ(cutoff(), 0.9f);
    EXPECT_EQ(tree(), before);
}

TEST_F(Import, APresetOfAnotherProductOrThatDoesNotParseIsRefusedAndNothingLoads) {
    // Called directly, the import hands its reason back as an error. The message names both
    // products, and the status checked below is the same reason behind "Couldn't import: ".
    const Result<std::string> other = state_.import_preset_text(preset_text("Alien", 0.9f, "Other Synth"));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("Other Synth"), std::string::npos) << other.error();
    EXPECT_NE(other.error().find("Tester"), std::string::npos) << other.error();

    state_.import_and_flash(preset_text("Alien", 0.9f, "Other Synth"));
    EXPECT_EQ(state_.session().status, "Couldn't import: " + other.error());
    state_.import_and_flash("just some words");
    ASSERT_TRUE(state_.session().status);
    // rfind with position 0 tests for a prefix. The reason that follows comes from the preset
    // reader and is left open here.
    EXPECT_EQ(state_.session().status->rfind("Couldn't import: ", 0), 0u) << *state_.session().status;
    // Cutoff still has its default and the session has no name, after three refused attempts.
    EXPECT_FLOAT_EQ(cutoff(), 0.5f);
    EXPECT_EQ(state_.session().name, std::nullopt);
}

TEST_F(Import, ALibraryGoesIntoTheStoreWithItsSummaryAndLeavesTheSoundAlone) {
    state_.import_and_flash(library_text("Tester"));
    EXPECT_EQ(state_.session().status, "Imported 2 presets");
    // A section without a slash lands in the root folder; "[Bass/Deep]" becomes the preset Deep in
    // the folder Bass, which the store did not have before.
    EXPECT_TRUE(state_.store()->exists(PresetPath::root("Warm")));
    EXPECT_TRUE(state_.store()->exists(PresetPath::make("Bass", "Deep")));
    EXPECT_FLOAT_EQ(cutoff(), 0.5f);

    // The export of the user presets carries them back out, with the editor's identity.
    const auto [text, count] = state_.export_library_text();
    // Mine from the fixture plus the imported Warm and Deep.
    EXPECT_EQ(count, 3u);
    const Result<Library> parsed = parse_library(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->product, "Tester");
    // The imported library said 1.2.0. The export carries 1.2.3, which the fixture set through
    // set_app_version.
    EXPECT_EQ(parsed->version, "1.2.3");
}

TEST_F(Import, ALibraryOfAnotherProductOrWithoutAStoreIsRefused) {
    const std::vector<Folder> before = tree();
    state_.import_and_flash(library_text("Other Synth"));
    ASSERT_TRUE(state_.session().status);
    EXPECT_EQ(state_.session().status->rfind("Couldn't import: it is a Other Synth", 0), 0u)
        << *state_.session().status;
    EXPECT_EQ(tree(), before);

    // This editor gets no set_presets call, so it has no store for a library to go into. The text
    // itself is the one that was accepted in the test above.
    EditorState bare(TABLE, std::make_unique<testing::RecordingLink>());
    bare.import_and_flash(library_text("Tester"));
    EXPECT_EQ(bare.session().status, "Couldn't import: this editor keeps no user presets");
}

// ---- export ----

// A listed preset that cannot be read is never left out of an export silently: the status says
// so at once and again with the export's outcome; with nothing readable nothing is exported.
TEST(Export, PresetsThatCannotBeReadAreNamedNotLeftOutSilently) {
    // Made before the store, because the default directory of the store lies under this home, as
    // the path built below shows.
    test_support::TempDataHome home("editor-export");
    EditorState state(TABLE, std::make_unique<testing::RecordingLink>());
    state.set_presets(std::make_unique<DirStore>(*DirStore::default_for("Ostrel Labs", "Tester")), {});
    state.set_app_version("Tester", "1.2.3");
    auto owned = std::make_unique<QueuedIo>();
    // The state takes ownership in the next statement; the reference stays usable because moving
    // the pointer does not move the service.
    QueuedIo& io = *owned;
    state.set_preset_io(std::move(owned));
    const fs::path root = home.path() / "Tester" / "presets";
    fs::create_directories(root / "Bass");
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a line break follows it, so the file
    // can't be decoded. The store still lists it, under its file name.
    std::ofstream(root / "Bass" / "Broken.preset") << "name = Caf\xe9\n";  // not UTF-8

    // The only listed preset is the unreadable one, so the call reports a failure and the service
    // is not asked to save an empty library.
    EXPECT_EQ(state.export_user_presets(io), "Couldn't export: “Bass/Broken” can't be read");
    EXPECT_TRUE(io.exported.empty());

    ASSERT_TRUE(state.store()->write(PresetPath::root("Warm"), preset_text("Warm", 0.7f)));
    // With one readable preset the export goes ahead. The returned message is the immediate
    // warning; the same words are kept for the outcome that the service reports later.
    EXPECT_EQ(state.export_user_presets(io), "“Bass/Broken” can't be read and is left out");
    ASSERT_EQ(io.exported.size(), 1u);
    EXPECT_EQ(io.exported[0].first, "User presets.presetbank");
    const Result<Library> exported = parse_library(io.exported[0].second);
    ASSERT_TRUE(exported) << exported.error();
    // One preset, Warm: the broken file is not in the library, neither as an empty entry nor under
    // its name.
    EXPECT_EQ(exported->presets.size(), 1u);
    // The outcome arrives as a separate event and carries the name the file was saved under, which
    // may differ from the suggested "User presets.presetbank".
    io.events.push_back(io_event::Exported{"Mine.presetbank"});
    state.take_preset_io_events();
    EXPECT_EQ(state.session().status, "Exported “Mine.presetbank”; “Bass/Broken” can't be read and is left out");

    // Said once: a later export of the sound alone says nothing of it.
    state.export_current_preset(io);
    // No preset has been loaded or named in this session, so the suggested name falls back to
    // Init.
    EXPECT_EQ(io.exported.back().first, "Init.preset");
    io.events.push_back(io_event::Exported{"Init.preset"});
    state.take_preset_io_events();
    EXPECT_EQ(state.session().status, "Exported “Init.preset”");

    // The byte 0xFF can't occur in UTF-8. With two unreadable files the message gives their count
    // and names just the first in the store's order.
    std::ofstream(root / "Bass" / "Broken 2.preset") << "\xff";
    EXPECT_EQ(state.export_user_presets(io), "2 presets can't be read and are left out, the first “Bass/Broken”");
}

// ---- drops ----

struct DropCase {
    // Written as one word of letters, because GoogleTest accepts no spaces or punctuation in the
    // name of a parameterised test.
    const char* why;
    std::vector<std::string> files;  // made by `make_files`, dropped in this order
    // Whether import_drop claims the drop. A file chosen by its name is claimed even when reading
    // it then fails.
    bool taken;
    // Left at nullopt when the drop is not claimed, since the editor then has nothing to report.
    std::optional<std::string> status;
    float cutoff;  // the sound afterwards
};

class Drops : public Import, public ::testing::WithParamInterface<DropCase> {
protected:
    /// Makes the fixture's files; each name says what it is.
    std::string make(const std::string& name) {
        const fs::path p = dir_ / name;
        if (name == "folder.preset") {
            fs::create_directory(p);
        } else if (name == "pipe.preset") {
            // Nobody writes to this pipe. A plain blocking open for reading would wait for a
            // writer and hang the test.
            EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        } else if (name == "huge.preset") {
            std::string big = preset_text("Huge", 0.3f);
            // Pads the valid preset to exactly 2 MiB (2 << 20 = 2097152 bytes), so its size is the
            // reason for the refusal.
            big.append((size_t{2} << 20) - big.size(), '#');
            file(name, big);
        } else if (name == "latin1.preset") {
            file(name, "# tapestrel preset\nname = Caf\xe9\np1 = 0.3\n");
        } else if (name == "b.PRESET") {
            // The upper-case extension has to be recognised as well.
            file(name, preset_text("Bee", 0.8f));
        } else if (name != "missing.preset") {
            file(name, "not a preset");
        }
        return p.string();
    }
};

TEST_P(Drops, FilesAreChosenByNameAndReadWithTheImportRules) {
    const DropCase& c = GetParam();
    std::vector<std::string> paths;
    for (const std::string& f : c.files) paths.push_back(make(f));
    // Taken after the files are made and before the drop, as single presets must leave the store
    // alone whether they load or fail.
    const std::vector<Folder> before = tree();
    EXPECT_EQ(state_.import_drop(DropPayload::files(paths)), c.taken);
    EXPECT_EQ(state_.session().status, c.status);
    EXPECT_FLOAT_EQ(cutoff(), c.cutoff);
    EXPECT_EQ(tree(), before);
}

// A drop with a preset name in it is claimed, and the status gives either the import or the reason
// it failed. The text file alone is left to others without a message. In the first case the text
// file is passed over and does not spoil the import of the preset beside it.
INSTANTIATE_TEST_SUITE_P(
    Import, Drops,
    ::testing::Values(
        DropCase{"OnlyThePresetOfATextAndAPreset", {"a.txt", "b.PRESET"}, true, "Imported “Bee”", 0.8f},
        DropCase{"NothingFromATextAlone", {"a.txt"}, false, std::nullopt, 0.5f},
        DropCase{"AFolderNamedLikeAPreset", {"folder.preset"}, true, "Couldn't import: it is not a regular file", 0.5f},
        DropCase{"APipeNamedLikeAPresetWithoutWaitingForAWriter", {"pipe.preset"}, true,
                 "Couldn't import: it is not a regular file", 0.5f},
        DropCase{"AFileOverTheLimit", {"huge.preset"}, true, "Couldn't import: the file is too large", 0.5f},
        DropCase{"TextThatIsNotUtf8", {"latin1.preset"}, true, "Couldn't import: the file is not UTF-8 text", 0.5f},
        DropCase{"AFileThatHasGone", {"missing.preset"}, true, "Couldn't import: No such file or directory", 0.5f}),
    test_support::case_name<DropCase>);

// A library file may be larger than a preset file, but each preset in it keeps to the stores'
// limit: one over it is skipped with its reason, and nothing listed afterwards is unreadable.
TEST_F(Import, ALibraryOverThePresetLimitIsReadWholeAndItsPresetsOverTheLimitAreRefused) {
    std::string big = library_text("Tester");
    // The comment line alone is 3 MiB, which puts Big over the 1 MiB limit while Warm and Deep
    // stay far below it. The same size in a ".preset" file would be refused before parsing, as
    // huge.preset is with 2 MiB.
    big += "\n[Big]\n" + preset_text("Big", 0.1f) + "comment = " + std::string(size_t{3} << 20, 'x') + "\n";
    const std::string path = file("big.presetbank", big);
    EXPECT_TRUE(state_.import_drop(DropPayload::files({path})));
    EXPECT_EQ(state_.session().status, "Imported 2 presets (1 skipped: “Big”: the preset is larger than 1 MiB)");
    EXPECT_TRUE(state_.store()->exists(PresetPath::root("Warm")));
    // Reads back whatever the store lists, Mine included, so a preset that was stored but is too
    // large to read would show up here.
    for (const Folder& f : tree())
        for (const std::string& name : f.presets) EXPECT_TRUE(state_.store()->read({f.name, name})) << name;
    EXPECT_FALSE(state_.store()->exists(PresetPath::root("Big")));
}

/// A library of `n` empty folders.
std::string folders_library(size_t n) {
    std::string text = std::string(LIBRARY_HEADER) + "\nlibrary = 1\nproduct = Tester\nversion = 1.2.0\n";
    for (size_t i = 0; i < n; ++i) text += "[Folder " + std::to_string(i) + "/]\n";
    return text;
}

// Libraries imported while one is under way wait their turn; a new store ends the import.
TEST_F(Import, LibrariesWaitTheirTurnAndANewStoreEndsTheImport) {
    // With ten steps a slice, 25 folders take slices of 10, 10 and 5.
    state_.set_import_slice(ImportBudget{10});
    state_.import_and_flash(folders_library(25));
    state_.import_and_flash(library_text("Tester"));
    // The first slice runs within import_and_flash, so 10 of 25 folders are done, which is 40%.
    // The second library is queued and leaves the status as it is.
    EXPECT_EQ(state_.session().status, "Importing… 40%");
    EXPECT_FALSE(state_.store()->exists(PresetPath::root("Warm")));
    int slices = 0;
    while (state_.importing()) {
        state_.advance_import();
        ++slices;
    }
    EXPECT_EQ(slices, 3);  // the folders' last two slices, then the presets in one
    EXPECT_EQ(state_.session().status, "Imported 2 presets");
    EXPECT_EQ(tree().size(), 27u);  // the root, 25 folders and Bass

    // The folders are already in the store, yet the import still runs in slices: it is under way
    // after the first ten.
    state_.import_and_flash(folders_library(25));
    ASSERT_TRUE(state_.importing());
    state_.set_presets(std::make_unique<MemoryStore>(), {});
    EXPECT_FALSE(state_.importing());
    // With the import ended this call has nothing to do. A slice carried over would have added
    // folders to the new store, which lists just its root.
    state_.advance_import();
    EXPECT_EQ(tree().size(), 1u);
}

TEST_F(Import, OneDropImportsAtMostTheFirst256PresetFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i)
        paths.push_back(file("p" + std::to_string(i) + ".preset", preset_text("P" + std::to_string(i), 0.f)));
    EXPECT_TRUE(state_.import_drop(DropPayload::files(paths)));
    // The files load one after another, so the session keeps the name of the last one. Counting
    // from P0, the 256th is P255; the other 44 are passed over, though the drop as a whole is
    // claimed.
    EXPECT_EQ(state_.session().name, "P255");
}

TEST_F(Import, IdentifiersGoToTheServiceAndAreNotTakenWithoutOne) {
    // No service is installed yet, and the editor can't read identifiers by itself.
    EXPECT_FALSE(state_.import_drop(DropPayload::identifiers({7, 9})));
    auto io = std::make_unique<QueuedIo>();
    QueuedIo* seen = io.get();
    state_.set_preset_io(std::move(io));
    EXPECT_TRUE(state_.import_drop(DropPayload::identifiers({7, 9})));
    EXPECT_EQ(seen->dropped, (std::vector<uint32_t>{7, 9}));
    seen->takes_drops = false;
    // The service's own answer decides whether the drop counts as taken.
    EXPECT_FALSE(state_.import_drop(DropPayload::identifiers({1})));
}

// ---- the service's events through the view ----

class ImportView : public ::testing::Test {
protected:
    ImportView()
        : state_(testing::SMALL_LAYOUT, testing::SMALL_TABLE, testing::small_bindings(),
                 std::make_unique<testing::RecordingLink>()) {
        state_.set_presets(std::make_unique<MemoryStore>(), {});
        auto io = std::make_unique<QueuedIo>();
        // Kept before the state takes ownership, so that tests can still queue events.
        io_ = io.get();
        state_.set_preset_io(std::move(io));
        view_ = std::make_unique<EditorView>(state_, std::make_unique<EmbeddedRaster>(pngs_, ColorF{0, 0, 0, 1}));
    }
    // Closing needs the state alive. The body of the destructor runs before the members go, and
    // view_, declared last, is then destroyed first.
    ~ImportView() override { view_->close(state_); }

    EmbeddedPngs pngs_{};
    EditorState state_;
    QueuedIo* io_ = nullptr;
    std::unique_ptr<EditorView> view_;
};

TEST_F(ImportView, EachTickTakesEveryEventAndTheLastMessageShows) {
    io_->events.push_back(io_event::Imported{preset_text("Glass", 0.9f)});
    io_->events.push_back(io_event::Exported{"Warm Pad.preset"});
    // Both events are taken in one tick. The name Glass shows that the first was carried out,
    // although the message of the second replaced its own.
    view_->tick(state_, 100.0);
    EXPECT_TRUE(io_->events.empty());
    EXPECT_EQ(state_.session().name, "Glass");
    EXPECT_EQ(view_->status(), "Exported “Warm Pad.preset”");

    io_->events.push_back(io_event::Failed{"Couldn't export: disk full"});
    view_->tick(state_, 116.0);
    EXPECT_EQ(view_->status(), "Couldn't export: disk full");
}

// A library of 100,000 folders imports in slices, one a tick, while the editor keeps ticking:
// the status shows the progress, a preset dropped meanwhile loads at once, and the whole takes
// less than two seconds (in an optimised build).
TEST_F(ImportView, ALargeLibraryImportsInSlicesWhileTheEditorKeepsTicking) {
    // 100,000 folders in slices of 1,000 make 100 slices, so each slice moves the progress by one
    // percent.
    constexpr size_t FOLDERS = 100'000, SLICE = 1'000;
    state_.set_import_slice(ImportBudget{SLICE});
    const std::string library = folders_library(FOLDERS);
    const fs::path dropped = fs::temp_directory_path() / ("view-import-" + std::to_string(::getpid()) + ".preset");
    std::ofstream(dropped) << preset_text("Dropped", 0.2f);

    const auto start = std::chrono::steady_clock::now();
    // The library text is built before the clock starts, so the measured time is that of the
    // import and the ticks.
    io_->events.push_back(io_event::Imported{library});
    double now = 100.0;
    size_t ticks = 0;
    std::vector<std::string> progress;
    // The body has to run once before the condition is asked: the import begins when the first
    // tick takes the queued event.
    do {
        view_->tick(state_, now += 16.0);
        ++ticks;
        // Notes a status when it differs from the last one noted, so the list shows the messages
        // in the order the user would see them.
        if (progress.empty() || view_->status() != progress.back()) progress.push_back(view_->status().value_or(""));
        // At tick 50 the progress reads 50%. The drop's own message replaces it until the next
        // slice writes 51%.
        if (ticks == 50) {
            view_->handle(state_, RawInput{raw::Drop{DropPayload::files({dropped.string()}), {10.f, 10.f}}, now});
            EXPECT_EQ(state_.session().name, "Dropped") << "a drop is taken while the import goes on";
            EXPECT_TRUE(state_.importing());
            progress.push_back(view_->status().value_or(""));
        }
    } while (state_.importing());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(dropped);

    EXPECT_EQ(ticks, FOLDERS / SLICE);  // one slice a tick
    // One more than the imported folders, for the root.
    EXPECT_EQ(state_.store()->tree().size(), FOLDERS + 1);
    std::vector<std::string> expected;
    // The progress runs from 1 to 99, because the hundredth slice finishes the import and shows
    // the summary in place of 100%.
    for (int percent = 1; percent < 100; ++percent) {
        expected.push_back("Importing… " + std::to_string(percent) + "%");
        if (percent == 50) expected.push_back("Imported “Dropped”");
    }
    // The summary counts presets, and this library holds folders alone.
    expected.push_back("Imported 0 presets");
    EXPECT_EQ(progress, expected);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(seconds, 2.0);
#else
    (void)seconds;
#endif
}

TEST_F(ImportView, ADropOfPresetFilesIsImportedAndOthersReachTheControls) {
    const fs::path p = fs::temp_directory_path() / ("view-drop-" + std::to_string(::getpid()) + ".preset");
    std::ofstream(p) << preset_text("Dropped", 0.2f);
    view_->handle(state_, RawInput{raw::Drop{DropPayload::files({p.string()}), {10.f, 10.f}}, 50.0});
    // The file can go at once, because the view has read it by the time handle returns.
    fs::remove(p);
    EXPECT_EQ(view_->status(), "Imported “Dropped”");

    // The name alone rules this file out, so the test does not create it.
    view_->handle(state_, RawInput{raw::Drop{DropPayload::files({"/tmp/notes.txt"}), {10.f, 10.f}}, 60.0});
    EXPECT_EQ(view_->status(), "Imported “Dropped”");  // not taken: nothing new to say
}

/// A service that says when it goes.
struct WatchedIo final : PresetIo {
    explicit WatchedIo(bool* gone) : gone_(gone) {}
    ~WatchedIo() override { *gone_ = true; }
    void export_file(std::string_view, std::string_view) override {}
    void import_file() override {}
    std::optional<IoEvent> take_event() override { return std::nullopt; }
    bool* gone_;
};

TEST(EditorWindow, TheWindowsServiceGoesWithItsEditorAndALaterOneStays) {
    EmbeddedPngs pngs{};
    auto cell = SharedCell<EditorState>::make(testing::SMALL_LAYOUT, testing::SMALL_TABLE, testing::small_bindings(),
                                              std::make_unique<testing::RecordingLink>());
    bool first_gone = false, second_gone = false;
    {
        // The inner block ends the editor's life while the cell and its state go on, which is the
        // case of a closed window in a plug-in that keeps running.
        Editor editor(cell, std::make_unique<EmbeddedRaster>(pngs, ColorF{0, 0, 0, 1}));
        editor.set_preset_io(std::make_unique<WatchedIo>(&first_gone));
        // The borrow is a temporary that ends with this statement. Held longer, it would keep the
        // editor from borrowing the state.
        EXPECT_NE((*cell.try_borrow_mut())->preset_io(), nullptr);
    }
    EXPECT_TRUE(first_gone) << "a dialog left open closes with the window";
    // The state outlives the editor and must not be left pointing at the service that went with
    // it.
    EXPECT_EQ((*cell.try_borrow_mut())->preset_io(), nullptr);

    {
        Editor editor(cell, std::make_unique<EmbeddedRaster>(pngs, ColorF{0, 0, 0, 1}));
        editor.set_preset_io(std::make_unique<WatchedIo>(&first_gone));
        // Something else installs its own service while this editor is open.
        (*cell.try_borrow_mut())->set_preset_io(std::make_unique<WatchedIo>(&second_gone));
    }
    // The state's service is no longer the one this editor installed, so closing the editor must
    // leave it in place.
    EXPECT_FALSE(second_gone) << "only the editor's own service goes with it";
}

}  // namespace
}  // namespace tapestrel
