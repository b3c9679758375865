// bramlet-script run as a user runs it: a script file in, the editor's bridge events and prints
// on standard output, snapshots on disk, and a bad script refused with its line and reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "product/faceplate/faceplate.h"
#include "product/faceplate/preview.h"
#include "product/factory.h"
#include "product/params.h"
#include "support/temp_data_home.h"
#include "ui/compositor.h"
#include "ui/image.h"
#include "ui/raster.h"
#include "ui/widget.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool leaves behind, filled in by Script::run. status keeps -1 when the
// command did not end by a normal exit, so such a run matches none of the exit codes 0, 1 and 2
// that the tests expect.
struct ToolRun {
    int status = -1;
    std::vector<std::string> out;  // standard output, line by line
    std::string err;
};

// Reads in binary so that PNG bytes arrive unchanged. A file that cannot be opened gives an empty
// string rather than an error, so callers notice a missing file by its content.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string number(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Returns a reference into the layout itself, so nothing is copied. A name the layout lacks
// throws, which GoogleTest reports as a failure of the running test.
const tapestrel::Control& control(std::string_view name) {
    for (const tapestrel::Control& c : bramlet::LAYOUT.controls)
        if (c.name == name) return c;
    throw std::logic_error("no control " + std::string(name));
}

// Gives each test a folder of its own and a way to run the tool in it. The process id in the
// folder's name keeps test processes running side by side apart; tests within one process run in
// turn, each removing the folder when it ends.
class Script : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("BRAMLET_SCRIPT");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // start a tool whose path is unknown.
        ASSERT_TRUE(tool) << "run through ctest";
        tool_ = tool;
        dir_ = fs::temp_directory_path() / ("bramlet-script-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the script, starts the tool through the shell and collects its exit code and both
    // streams. The three files are overwritten by each call, so a test may call this in a loop,
    // but the results of an earlier run survive only in its ToolRun. The shell splits options into
    // words, which lets one string carry a flag and its value, as in "--zoom 3".
    ToolRun run(const std::string& script, const std::string& options = "") {
        const fs::path file = dir_ / "test.script", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(file) << script;
        const std::string cmd = tool_.string() + " " + options + " " + file.string() + " >" + out.string() + " 2>" +
                                err.string();
        const int rc = std::system(cmd.c_str());
        ToolRun r;
        // std::system returns a wait status, not the exit code, and WEXITSTATUS has a meaning only
        // once WIFEXITED holds. On Linux an exit code of 2 comes back as 512 and is turned into 2
        // here.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        std::istringstream lines(slurp(out));
        // getline drops the newline and adds no empty entry after the last one: "a\nb\n" gives two
        // lines, and no output gives an empty vector.
        for (std::string line; std::getline(lines, line);) r.out.push_back(line);
        r.err = slurp(err);
        return r;
    }
    // Callers test the optional before using the surface, as that is how a snapshot that was not
    // written or does not decode shows up. The span only views bytes, which therefore has to
    // outlive the decoding.
    std::optional<tapestrel::Surface> read_png(const fs::path& p) {
        const std::string bytes = slurp(p);
        return tapestrel::decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())).surface;
    }

    fs::path tool_, dir_;
};

/// The largest difference of any colour channel between two images inside `r` (device pixels).
int largest_difference(const tapestrel::Surface& a, const tapestrel::Surface& b, const tapestrel::IRect& r) {
    // An empty rectangle gives 0, which would satisfy an upper bound without comparing a pixel.
    // The drag test therefore also asks for a large difference over the same area.
    int worst = 0;
    // bottom() and right() are exclusive, so a rectangle with y 10 and height 5 covers rows 10 to
    // 14.
    for (int32_t y = r.y; y < r.bottom(); ++y)
        for (int32_t x = r.x; x < r.right(); ++x) {
            const tapestrel::Color p = a.rgba_at(x, y), q = b.rgba_at(x, y);
            // The channels are widened to int before subtracting, so 10 against 250 counts as 240
            // whichever image is the darker one.
            for (const auto& [u, v] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}, {p.a, q.a}})
                worst = std::max(worst, std::abs(int{u} - int{v}));
        }
    return worst;
}

/// The faceplate drawn straight from parameter values, as the snapshot tool draws it.
tapestrel::Surface faceplate_with(const std::array<float, bramlet::PARAM_COUNT>& values) {
    tapestrel::Compositor comp(bramlet::LAYOUT);
    const auto [w, h] = comp.frame_size();
    auto target = tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    tapestrel::EmbeddedRaster background(bramlet::FACEPLATE);
    comp.render(*target, bramlet::preview_states(values, 0), background);
    // *target names an object that lives on in its holder, so returning it plainly would ask for a
    // copy. The move hands the pixels over instead.
    return std::move(*target);
}

// Checks the same drag three ways: by the events sent to the host, by the printed value before and
// after undo, and by the pixels of the snapshot.
TEST_F(Script, DraggingTheAttackCapIsOneGestureAndOneUndoStep) {
    const auto& attack = bramlet::PARAMS[bramlet::P::ATTACK];
    const tapestrel::Control& fader = control("attack");
    // The press point is worked out from the layout and the parameter's default, so the test
    // follows the fader if it is moved or resized.
    const auto geometry = tapestrel::FaderGeometry::of(fader.rect);
    const tapestrel::Rect cap = geometry.cap_rect(attack.normalize(attack.default_value));
    const float x = cap.x + cap.w / 2.f, y = cap.y + cap.h / 2.f;
    constexpr int MOVES = 10;  // 40 units up in steps of 4
    // The pointer leaves before the snapshot because the reference picture is drawn from parameter
    // values alone and knows of no pointer. The snapshot comes before undo, so it shows the
    // dragged value.
    const ToolRun r = run("# the cap of the Attack fader, pressed where it is drawn\n"
                          "drag " + number(x) + " " + number(y) + " 0 -40\n"
                          "leave\n"
                          "print Attack\n"
                          "snap dragged.png\n"
                          "undo\n"
                          "print Attack\n",
                          "--out-dir " + dir_.string());
    ASSERT_EQ(r.status, 0) << r.err;

    // Each move of 4 units takes the cap 4 units of its travel further up.
    const float travel = fader.rect.h - geometry.cap;
    std::vector<float> values;
    // After k moves the cap has gone 4k units up, and dividing by the travel gives the normalized
    // value. With a travel of 80, the first move would give 0.05 and the tenth 0.5. The sum starts
    // from 0, so it relies on the default sitting at the bottom of the fader.
    for (int k = 1; k <= MOVES; ++k) values.push_back(attack.denormalize(4.f * static_cast<float>(k) / travel));
    std::vector<std::string> expected = {"PageShown 0 0", "GestureBegin 13"};
    for (float v : values) expected.push_back("ParamChanged 13 " + number(v));
    expected.push_back("GestureEnd 13");
    expected.push_back("Attack = " + attack.format(values.back()));
    // One undo has to bring back the default in a single change within its own gesture. Had the
    // ten moves been ten undo steps, the value here would be that of the ninth move.
    expected.insert(expected.end(), {"GestureBegin 13", "ParamChanged 13 0", "GestureEnd 13"});
    expected.push_back("Attack = " + attack.format(attack.default_value));

    // The sizes must agree before the loop, which indexes both vectors with the same i. It also
    // catches an extra or missing event, whatever its value.
    ASSERT_EQ(r.out.size(), expected.size()) << ::testing::PrintToString(r.out);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string_view prefix = "ParamChanged 13 ";
        // The prefix includes the parameter number, so a change reported for another parameter
        // falls through to the exact comparison and fails there.
        if (expected[i].starts_with(prefix) && r.out[i].starts_with(prefix)) {
            // Compared as numbers: the printed form is the shortest exact one.
            EXPECT_NEAR(std::stof(r.out[i].substr(prefix.size())), std::stof(expected[i].substr(prefix.size())), 1e-5f)
                << "line " << i + 1;
        } else {
            EXPECT_EQ(r.out[i], expected[i]) << "line " << i + 1;
        }
    }

    // The snapshot shows the cap where the value says, and not where it started.
    const auto snap = read_png(dir_ / "dragged.png");
    // Fatal, because the snapshot is dereferenced below.
    ASSERT_TRUE(snap);
    auto values_after = bramlet::default_values();
    values_after[bramlet::P::ATTACK] = values.back();
    // At scale 1 layout units and snapshot pixels coincide, so the fader's rectangle can be used
    // on both images.
    const tapestrel::IRect area = fader.rect.to_physical(1.f);
    // The bound of 2 leaves room for small rounding differences in drawing. The second check
    // proves that the moved cap is really inside the area: without it, an area that misses the cap
    // would pass the first one.
    EXPECT_LE(largest_difference(*snap, faceplate_with(values_after), area), 2);
    EXPECT_GT(largest_difference(*snap, faceplate_with(bramlet::default_values()), area), 40);
}

// The output is compared as a whole, so the absence of a line counts too: a ParamChanged after the
// host line would fail the test. The value is printed once before and once after the 16 ms wait to
// show that automation becomes visible only with the tick.
TEST_F(Script, PrintsWhatTheEditorShows) {
    const ToolRun r = run("move attack\n"
                          "print tooltip\n"
                          "wait 600           # past the dwell\n"
                          "print tooltip\n"
                          "host Attack=2.5    # automation: shown at the next tick, never echoed\n"
                          "print Attack\n"
                          "wait 16\n"
                          "print Attack\n"
                          "print preset\n"
                          "click fx_1\n"
                          "print panel\n"
                          "print status\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& attack = bramlet::PARAMS[bramlet::P::ATTACK];
    // The expected text goes through the parameter's own parse and format, so the test does not
    // depend on how the value 2.5 is written out.
    const float automated = *attack.parse("2.5");
    const std::vector<std::string> expected = {
        "PageShown 0 0",
        "(none)",
        "Attack  " + attack.format(attack.default_value),
        "Attack = " + attack.format(attack.default_value),
        "Attack = " + attack.format(automated),
        "(none)",
        "PageShown 0 1",
        "(none)",
        "(none)",
    };
    EXPECT_EQ(r.out, expected);
}

// Runs the shipped example as it stands, so a change to the script language that breaks it is
// caught here.
TEST_F(Script, TheExampleScriptRunsAndDrawsItsPicture) {
    const char* source = std::getenv("BRAMLET_SOURCE_DIR");
    // Fatal, because building a path from a null pointer is undefined.
    ASSERT_TRUE(source);
    const ToolRun r = run(slurp(fs::path(source) / "tools/script/examples/chord.script"), "--out-dir " + dir_.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.back(), "(none) *");
    const auto picture = read_png(dir_ / "chord.png");
    ASSERT_TRUE(picture);
    // The size is written out as numbers rather than taken from the layout, so a change of the
    // picture's size has to be made here as well.
    EXPECT_EQ(picture->width(), 842);
    EXPECT_EQ(picture->height(), 448);
}

// The panel lines give x, y, width and height. Comparing the whole output also fixes the order in
// which the example opens its panels.
TEST_F(Script, ThePanelsExampleOpensEachPanelWhereTheReadmeSays) {
    const char* source = std::getenv("BRAMLET_SOURCE_DIR");
    ASSERT_TRUE(source);
    const ToolRun r = run(slurp(fs::path(source) / "tools/script/examples/panels.script"), "--out-dir " + dir_.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (std::vector<std::string>{"PageShown 0 0", "panel 108 199 626 182", "panel 155 53 100 186",
                                               "panel 161 64 520 320"}));
    for (const char* name : {"matrix.png", "menu.png", "save-as.png"}) EXPECT_TRUE(read_png(dir_ / name)) << name;
}

// The click at y 103 is the centre of the first row: 64 + 27 + 3 = 94 is its top, and half of a
// row 18 high adds 9. The list starts at x 161 + 170 + 8 = 339, so x 400 lies well inside it.
TEST_F(Script, ThePresetFieldsMiddleOpensTheBrowserWhoseRowsLoadPresets) {
    // The browser is 520 x 320 at (161, 64); its presets list starts 170 + 8 to the right and
    // 27 down, and its first row 3 below that. It opens on the bank's first folder.
    const ToolRun r = run("click program\n"
                          "print panel\n"
                          "click 400 103       # the first preset of the list\n"
                          "print preset\n"
                          "key Escape\n"
                          "print panel\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Guards the index size() - 2 below, which would wrap around to a huge number on output of
    // fewer than two lines.
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(r.out[1], "panel 161 64 520 320");
    // Counted from the end, because loading a preset may put bridge events between the panel line
    // and the printed name.
    EXPECT_EQ(r.out[r.out.size() - 2], std::string(bramlet::FACTORY.front().name));
    EXPECT_EQ(r.out.back(), "(none)");
}

// Each case puts one bad line into an otherwise good script and expects exit code 1, a single
// exact message and no output at all. Even PageShown, which begins the output of the scripts that
// do run, must be missing.
TEST_F(Script, ABadScriptIsRefusedWithItsLineAndReasonBeforeAnythingRuns) {
    struct Case {
        const char* line;
        // The text that follows the script's path and line number in the message.
        const char* reason;
    };
    // The numeric cases sit right at the edge of their range where they can: 0 for a click count
    // from 1 to 255, 128 for a key up to 127, 0 for a velocity from 1.
    const Case cases[] = {
        {"jump attack", "unknown command \"jump\""},
        {"move", "\"move\" needs a position (X Y or a control name)"},
        {"move 10", "\"move\" needs a Y after X"},
        {"click nowhere", "no control named \"nowhere\""},
        {"click attack 0", "a click count must be a whole number from 1 to 255, not \"0\""},
        {"down attack left", "unknown button \"left\" (primary, secondary or middle)"},
        {"drag attack 0", "\"drag\" needs a position and DX DY"},
        {"drag attack 0 -x", "\"-x\" is not a number"},
        {"drag attack 0 -10 ctrl", "unexpected \"ctrl\" (modifiers: shift)"},
        {"wheel attack", "\"wheel\" needs a position and LINES"},
        {"key Foo", "unknown key \"Foo\""},
        {"wait -5", "a wait must be from 0 to 3600000 ms, not \"-5\""},
        {"note on 128", "a key must be a whole number from 0 to 127, not \"128\""},
        {"note on 60 0", "a velocity must be a whole number from 1 to 127, not \"0\""},
        {"note up 60", "\"note\" needs on or off"},
        {"host Attack", "\"host\" needs NAME=TEXT"},
        {"host Nothing=1", "no parameter or control named \"Nothing\""},
        {"host Attack=loud", "cannot read \"loud\" for Attack"},
        {"print", "\"print\" needs a parameter name, tooltip, status, preset or panel"},
        {"print Nothing", "no parameter or control named \"Nothing\""},
        {"drop attack", "\"drop\" needs at least one path"},
        {"undo twice", "unexpected \"twice\""},
        {"snap frame.jpg", "\"snap\" needs a file name ending in .png"},
    };
    // The checks in this loop are non-fatal and carry the offending line, so one failing case
    // neither hides the others nor leaves its origin unclear.
    for (const Case& c : cases) {
        // Comments and blank lines count as lines; the good line before the bad one never runs.
        const ToolRun r = run(std::string("# a script\nclick fx_1\n\n") + c.line + "\nwait 16\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, (dir_ / "test.script").string() + ":4: " + c.reason + "\n") << c.line;
        EXPECT_TRUE(r.out.empty()) << c.line;
    }
}

TEST_F(Script, AFailureWhileRunningNamesItsLineAndEndsTheRun) {
    // A regular file stands where the output folder should be, so no snapshot can be created below
    // it, whatever rights the user running the test has.
    std::ofstream(dir_ / "not-a-folder") << "x";
    const ToolRun r = run("click fx_2\nsnap a.png\nclick fx_1\n", "--out-dir " + (dir_ / "not-a-folder").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with((dir_ / "test.script").string() + ":2: cannot write ")) << r.err;
    EXPECT_EQ(r.out, (std::vector<std::string>{"PageShown 0 0", "PageShown 0 2"}));
}

// The script itself is valid, so only the options can cause the refusal, and exit code 2 tells it
// apart from the 1 of a bad or failed script. The bare --out-dir leaves the script's path standing
// where the folder belongs, as run() puts the options before it.
TEST_F(Script, ABadCommandLineIsAUsageError) {
    for (const char* options : {"--zoom 3", "--scale 0", "--out-dir", "--colour red"}) {
        const ToolRun r = run("wait 16\n", options);
        EXPECT_EQ(r.status, 2) << options;
        EXPECT_TRUE(r.err.starts_with("bramlet-script: ")) << options << ": " << r.err;
    }
}

// ---- the preset browser over a preset folder on disk ----

// At zoom 1 the browser is 520 x 320 at (161, 64): its places list 170 wide from x 165, its
// presets list from x 339, rows 18 high with the first one's centre at y 103, and each row's
// menu glyph 19 in from the list's right edge.
constexpr float PLACE_X = 250.f, PRESET_X = 489.f, FOLDER_GLYPH_X = 315.f, PRESET_GLYPH_X = 657.f;

// Gives the "X Y" pair that the script's pointer commands take as a position.
std::string at(float x, float y) { return number(x) + " " + number(y); }
// Row 0 is at 103 and row 3 at 103 + 54 = 157. This holds for a list that has not been scrolled.
float row_y(size_t row) { return 103.f + 18.f * static_cast<float>(row); }

// Keeps the order in which folders first appear in the bank, without sorting, because factory_row
// and user_row use the positions as rows of the places list. The views point into the bank's own
// text.
std::vector<std::string_view> factory_folders() {
    std::vector<std::string_view> folders;
    for (const auto& f : bramlet::FACTORY)
        if (std::find(folders.begin(), folders.end(), f.folder) == folders.end()) folders.push_back(f.folder);
    return folders;
}

/// The row of a factory folder's preset in its list, in bank order.
size_t factory_preset_row(std::string_view folder, std::string_view name) {
    // Counts just the presets of the wanted folder. In a bank of A/x, B/y, A/z the preset z is in
    // row 1 of A, not 2, because B/y is passed over.
    size_t row = 0;
    for (const auto& f : bramlet::FACTORY) {
        if (f.folder != folder) continue;
        if (f.name == name) return row;
        ++row;
    }
    throw std::logic_error("no factory preset " + std::string(name));
}

// The pointer leads into the bank itself, which is why the loop takes its entries by reference:
// the address of a copy would dangle. A name that is not in the bank gives null.
const std::string_view* factory_text(std::string_view name) {
    for (const auto& f : bramlet::FACTORY)
        if (f.name == name) return &f.text;
    return nullptr;
}

/// bramlet-script keeping its user presets in a temporary XDG_DATA_HOME.
class BrowserScript : public Script {
protected:
    /// Writes a preset file (a factory preset's text, whatever its name line says).
    void put(const std::string& relative, std::string_view factory_name = "Calm Mirror") {
        // Makes the folders on the way first, since opening a file for writing does not create
        // them.
        fs::create_directories((presets_ / relative).parent_path());
        // factory_name has to be the name of a factory preset, as the result of factory_text is
        // dereferenced without a test.
        std::ofstream(presets_ / relative, std::ios::binary) << *factory_text(factory_name);
    }
    /// What the script printed, without the editor's bridge events.
    std::vector<std::string> printed(const std::string& script) {
        const ToolRun r = run(script, "--user-presets --out-dir " + dir_.string());
        // Non-fatal, because GoogleTest's fatal assertions return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        // Drops the event lines by their beginning, "Gesture" covering both begin and end. Rows
        // from "print presets" start with two spaces or "> ", so no preset name in them can be
        // taken for an event.
        for (const std::string& l : r.out)
            if (!l.starts_with("ParamChanged ") && !l.starts_with("Gesture") && !l.starts_with("PageShown ") &&
                l != "PresetLoaded")
                lines.push_back(l);
        return lines;
    }
    /// The places row of a user folder (none: the root) among the user's `folders` (named, in order).
    static size_t user_row(const std::optional<std::string>& folder, const std::vector<std::string>& folders) {
        // Row 0 is the factory header, the factory folders follow, then comes the user header and
        // then the root. With 8 factory folders the root is row 10 and the first user folder row
        // 11.
        const size_t root = factory_folders().size() + 2;  // after both headers
        if (!folder) return root;
        // folders must list the user's folders as the browser shows them and contain the wanted
        // one. A folder not in it would give the row after the last.
        return root + 1 + static_cast<size_t>(std::find(folders.begin(), folders.end(), *folder) - folders.begin());
    }
    static size_t factory_row(std::string_view folder) {
        const auto folders = factory_folders();
        // The 1 steps over the factory header in row 0.
        return 1 + static_cast<size_t>(std::find(folders.begin(), folders.end(), folder) - folders.begin());
    }
    /// The footer buttons' centres, from the browser itself.
    std::map<std::string, std::string> buttons() {
        std::map<std::string, std::string> centres;
        // This is a run of its own, so a test calls it before its main script and reuses the
        // positions there. With the events filtered out, each line left is one button: its label,
        // then x, y, width and height.
        for (const std::string& l : printed("click program\nprint buttons\n")) {
            std::istringstream words(l);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            const size_t n = w.size();
            std::string label = w[0];
            // A label may have several words, so the four numbers are counted from the end. "Save
            // As… 10 20 30 40" has six words: the loop adds the second one and stops, and the
            // centre becomes 10 + 15 = 25 and 20 + 20 = 40.
            for (size_t i = 1; i + 4 < n; ++i) label += " " + w[i];
            centres[label] = at(std::stof(w[n - 4]) + std::stof(w[n - 2]) / 2.f,
                                std::stof(w[n - 3]) + std::stof(w[n - 1]) / 2.f);
        }
        return centres;
    }

    // Has to be declared before presets_, which is built from its path: members are initialised in
    // the order of their declaration.
    test_support::TempDataHome home_{"bramlet-script-browser"};
    fs::path presets_ = home_.path() / "Poly-Bramlet" / "presets";
};

// Lists one folder, searches, then empties the search again with six backspaces, one for each
// letter of "mirror".
TEST_F(BrowserScript, OpensOnBassSearchesEveryPlaceAndHasNoFileButtonsWithoutAService) {
    put("Pads/Mirror Pool.preset");
    const auto out = printed("click program\nprint place\nprint presets\ntype mirror\nprint presets\n"
                             "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
                             "key Backspace\nprint presets\nprint buttons\n");
    std::vector<std::string> bass, mirrors;
    for (const auto& f : bramlet::FACTORY) {
        if (f.folder == "Bass") bass.push_back("  " + std::string(f.name));
        // The script types "mirror" in lower case while the names have "Mirror", so the search has
        // to ignore case. Each hit also names its place, with factory presets in bank order and
        // the user's after them.
        if (std::string(f.name).find("Mirror") != std::string::npos)
            mirrors.push_back("  " + std::string(f.name) + "  ·  Factory · " + std::string(f.folder));
    }
    mirrors.push_back("  Mirror Pool  ·  User · Pads");
    // Makes sure that the bank offers at least two matches beside the user's one, so that the
    // expected list really tests a search.
    ASSERT_GE(mirrors.size(), 3u);
    EXPECT_NE(std::find(mirrors.begin(), mirrors.end(), "  Calm Mirror  ·  Factory · Brass"), mirrors.end());

    std::vector<std::string> expected{"Factory · Bass"};
    expected.insert(expected.end(), bass.begin(), bass.end());
    expected.insert(expected.end(), mirrors.begin(), mirrors.end());
    expected.insert(expected.end(), bass.begin(), bass.end());  // an empty search: the place again
    // Fatal, since end() - 4 below needs that many lines. The exact count is also what proves that
    // there are no further buttons.
    ASSERT_EQ(out.size(), expected.size() + 4) << "four buttons";
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.end() - 4), expected);
    const std::vector<std::string> labels{"Random ", "Init ", "Save ", "Save As… "};
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_TRUE(out[expected.size() + i].starts_with(labels[i])) << i;
}

// Files are printed before and after the dialog is confirmed. The first print adds no line between
// the two panel lines, which shows that opening the dialog does not yet create the folder.
TEST_F(BrowserScript, SaveOnAFactoryPresetSavesIntoItsCategorysFolderMadeBySaving) {
    const auto button = buttons();
    const auto out = printed("click program\n"
                             "click " + at(PLACE_X, row_y(factory_row("Brass"))) + "\n" +
                             "click " + at(PRESET_X, row_y(factory_preset_row("Brass", "Calm Mirror"))) + "\n" +
                             "print preset\n"
                             "click " + button.at("Save") + "\n" +
                             "print panel\nprint files\n"
                             "key Enter\n"
                             "print panel\nprint files\nprint place\nprint status\n");
    EXPECT_EQ(out, (std::vector<std::string>{"Calm Mirror", "panel 281 159 280 130",  // nothing on disk yet
                                             "panel 161 64 520 320", "Brass/", "Brass/Calm Mirror.preset",
                                             "User · Brass", "Saved “Calm Mirror”"}));
}

// Cold comes before Warm in the list, so Warm is in row 1 at y 121. The menu opens at (657, 121)
// and is 150 wide, so adding 75 and 12 hits the middle of its first entry. After the refused Enter
// the panel is still the 18 high field, at 112 to 130 around that row, and both files are
// unchanged.
TEST_F(BrowserScript, ARenameOntoANameInUseSaysSoAndKeepsTheFieldOpen) {
    put("Pads/Cold.preset");
    put("Pads/Warm.preset");
    const float warm = row_y(1);
    const auto out = printed("click program\n"
                             "click " + at(PLACE_X, row_y(user_row("Pads", {"Pads"}))) + "\n" +
                             "click " + at(PRESET_GLYPH_X, warm) + "    # the row's menu opens where it was pressed\n" +
                             "print panel\n"
                             "click " + at(PRESET_GLYPH_X + 75.f, warm + 12.f) + "    # Rename\n" +
                             "type Cold\nkey Enter\n"
                             "print message\nprint panel\n"
                             "key Escape\nprint files\n");
    EXPECT_EQ(out, (std::vector<std::string>{"panel 657 121 150 60", "a preset called \"Pads/Cold\" already exists",
                                             "panel 340 112 336 18", "Pads/", "Pads/Cold.preset",
                                             "Pads/Warm.preset"}));
}

// Warm is loaded first, so that the deletion hits the folder of the current preset. The 30 below
// the menu's corner reaches Delete, where Rename is at 12. Leads and its file stay, which shows
// that only the chosen folder goes.
TEST_F(BrowserScript, DeletingTheFolderOfTheCurrentPresetKeepsItsNameButNotItsPlace) {
    put("Leads/Bright.preset");
    put("Pads/Warm.preset");
    const float pads = row_y(user_row("Pads", {"Leads", "Pads"}));
    const auto out = printed("click program\n"
                             "click " + at(PLACE_X, pads) + "\n" +
                             "click " + at(PRESET_X, row_y(0)) + "\n" +
                             "print preset\nprint place\n"
                             "click " + at(FOLDER_GLYPH_X, pads) + "\n" +
                             "click " + at(FOLDER_GLYPH_X + 75.f, pads + 30.f) + "    # Delete\n" +
                             "print panel\nkey Enter\n"
                             "print preset\nprint place\nprint message\nprint files\n");
    EXPECT_EQ(out, (std::vector<std::string>{"Warm", "User · Pads", "panel 291 187 260 74", "Warm",
                                             "User · Uncategorised", "Deleted “Pads”", "Leads/",
                                             "Leads/Bright.preset"}));
}

TEST_F(BrowserScript, DraggingMovesOnlyUserPresetsOntoAFolder) {
    // An empty folder, so that there is a row to drop onto without any preset in it.
    fs::create_directories(presets_ / "Leads");
    put("Pads/Warm.preset");
    const float leads = row_y(user_row("Leads", {"Leads", "Pads"}));
    const float pads = row_y(user_row("Pads", {"Leads", "Pads"}));
    // The drag command takes an offset, not a destination, so the start is subtracted: from x 489
    // to 250 is -239, and y counts from the first row's 103.
    const auto drag_first_onto = [](float y) {
        return "drag " + at(PRESET_X, row_y(0)) + " " + number(PLACE_X - PRESET_X) + " " + number(y - row_y(0)) + "\n";
    };
    const auto out = printed("click program\n" + drag_first_onto(leads) +  // a factory preset of Bass
                             "print place\nprint files\n"
                             "click " + at(PLACE_X, pads) + "\n" + drag_first_onto(leads) +
                             "print place\nprint presets\nprint files\n");
    // The first drag leaves the place and the files as they were, as a factory preset cannot be
    // moved. The second moves the file, the browser follows it to Leads, and the emptied Pads
    // folder remains.
    EXPECT_EQ(out, (std::vector<std::string>{"Factory · Bass", "Leads/", "Pads/", "Pads/Warm.preset", "User · Leads",
                                             "  Warm", "Leads/", "Leads/Warm.preset", "Pads/"}));
}

// The same row is printed before and after loading: the mark changes from two spaces to "> ",
// while the name stays that of the file in both the list and the preset field.
TEST_F(BrowserScript, AFileRenamedOnDiskLoadsUnderItsFileName) {
    put("Leads/Bright Glass.preset", "Calm Mirror");  // its name line says "Calm Mirror"
    const auto out = printed("click program\n"
                             "click " + at(PLACE_X, row_y(user_row("Leads", {"Leads"}))) + "\n" +
                             "print presets\n"
                             "click " + at(PRESET_X, row_y(0)) + "\n" +
                             "print preset\nprint presets\nprint message\n");
    EXPECT_EQ(out, (std::vector<std::string>{"  Bright Glass", "Bright Glass", "> Bright Glass", "(none)"}));
}

TEST_F(BrowserScript, TheBrowserExampleDrawsEachStepWhereTheReadmeSays) {
    const char* source = std::getenv("BRAMLET_SOURCE_DIR");
    ASSERT_TRUE(source);
    const auto out = printed(slurp(fs::path(source) / "tools/script/examples/browser.script"));
    EXPECT_EQ(out, (std::vector<std::string>{"  Calm Mirror  ·  Factory · Brass", "  Late Mirror  ·  Factory · FX",
                                             "  Algid Mirror  ·  Factory · Pluck"}));
    // The example saves the bank's second preset under the user's folder. Its name is taken from
    // the bank, so the check follows a renamed preset.
    EXPECT_TRUE(fs::is_regular_file(presets_ / "Bass" / (std::string(bramlet::FACTORY[1].name) + ".preset")));
    for (const char* name : {"browser-places.png", "browser-save-as.png", "browser-user.png", "browser-menu.png",
                             "browser-rename.png", "browser-search.png"})
        EXPECT_TRUE(read_png(dir_ / name)) << name;
}

}  // namespace
