// "clap.gui" size negotiation and refusals through the loaded module, without a window, and the
// version badge of the build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include <unistd.h>

#include "plugin/gui.h"
#include "support/module_test.h"

namespace {

using namespace tapestrel::host;

// Calls the "clap.gui" function table as a host would, with no window open, and checks the sizes
// and refusals that come back. The reported size is the 842 x 448 layout times the zoom times the
// host's display scale: set_size chooses the zoom, set_scale the scale, and adjust_size answers
// what a wish would snap to without storing it. The fixture makes a fresh plug-in for each test,
// so zoom and scale start at 1. The Badge tests stand apart from it and check the version text and
// the CMake script that stamps the build.
class GuiTest : public test_support::ModuleTest {
protected:
    void SetUp() override {
        plugin = make();
        gui = plugin->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use gui
        // without a null check.
        ASSERT_NE(gui, nullptr);
    }
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        // EXPECT rather than ASSERT, because an ASSERT can only return from a void function. If
        // get_size fails without writing, the result is 0 x 0.
        EXPECT_TRUE(gui->get_size(plugin->clap(), &w, &h));
        return {w, h};
    }
    std::unique_ptr<Plugin> plugin;
    // Comes from plugin, so it is good only while plugin lives.
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F(GuiTest, OffersOnlyEmbeddedX11) {
    const clap_plugin_t* p = plugin->clap();
    EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(p, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(p, "wayland", false));
    EXPECT_FALSE(gui->is_api_supported(p, "X11", false));
    EXPECT_FALSE(gui->is_api_supported(p, nullptr, false));
    // Both outputs start with values that differ from the expected ones, so a call that returns
    // true without writing them is caught.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(p, "x11", true));
    EXPECT_FALSE(gui->create(p, "cocoa", false));
    EXPECT_TRUE(gui->create(p, "x11", false));
    gui->destroy(p);
}

TEST_F(GuiTest, SizeFollowsZoomAndHostScale) {
    const clap_plugin_t* p = plugin->clap();
    EXPECT_EQ(size(), std::make_pair(842u, 448u));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 842u);
    EXPECT_EQ(hints.aspect_ratio_height, 448u);

    ASSERT_TRUE(gui->set_size(p, 1263, 672));  // zoom 1.5, no window open
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    // 842 x 1.5 x 2 = 2526 and 448 x 1.5 x 2 = 1344: zoom and scale multiply.
    EXPECT_EQ(size(), std::make_pair(2526u, 1344u));
}

TEST_F(GuiTest, AScaleOutsideHalfToFourIsRefusedAndTheSizeStays) {
    const clap_plugin_t* p = plugin->clap();
    ASSERT_TRUE(gui->set_size(p, 1263, 672));  // zoom 1.5
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 0.49 and 4.01 lie just outside the range. NaN needs its own care, since it compares false
    // with both limits and so is neither below nor above the range.
    for (double bad : {0.0, -1.0, -0.5, std::nan(""), inf, -inf, 0.49, 4.01, 24.0, 39.0, 1e9,
                       std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
        EXPECT_FALSE(gui->set_scale(p, bad)) << bad;
        EXPECT_EQ(size(), std::make_pair(2526u, 1344u)) << "refusing " << bad << " changes nothing";
        uint32_t w = 1684, h = 896;
        ASSERT_TRUE(gui->adjust_size(p, &w, &h));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(1684u, 896u)) << "zoom 1 at scale 2, after " << bad;
    }
    bool logged = false;
    for (const HostCall& c : host.calls())
        logged = logged || (c.what == "log" && c.a == CLAP_LOG_WARNING &&
                            c.text == "display scale 39 refused: the editor takes 0.5 to 4");
    EXPECT_TRUE(logged) << "the refusal and why go to the host's log";
    // The ends of the range are taken.
    ASSERT_TRUE(gui->set_scale(p, 0.5));
    // 842 x 1.5 x 0.5 = 631.5, which rounds up to 632.
    EXPECT_EQ(size(), std::make_pair(632u, 336u));
    ASSERT_TRUE(gui->set_scale(p, 4.0));
    EXPECT_EQ(size(), std::make_pair(5052u, 2688u));
    ASSERT_TRUE(gui->set_size(p, 1u << 31, 1u << 31));  // the largest step: eight times the layout
    // Zoom 2 times scale 4 is eight: 842 x 8 = 6736 and 448 x 8 = 3584. The wish of 2147483648
    // would turn negative in a signed 32-bit integer.
    EXPECT_EQ(size(), std::make_pair(6736u, 3584u));
}

TEST_F(GuiTest, AdjustSizeSnapsToZoomSteps) {
    struct Case {
        double scale;
        uint32_t w, h, want_w, want_h;
    };
    // The zoom wished for is the geometric mean of both ratios, divided by the scale. In the first
    // row 1000/842 is 1.188 and 500/448 is 1.116, with mean 1.151, which is nearer 1.25 than 1.
    // Wishes that are too small, even 0 x 0, end at 0.75, and too large ones at 2.
    const Case cases[] = {
        {1.0, 1000, 500, 1053, 560},  // 1.25: 842 x 1.25 = 1052.5 rounds up
        {1.0, 100, 100, 632, 336},    // 0.75
        {1.0, 3000, 3000, 1684, 896}, // 2
        {1.0, 1684, 448, 1263, 672},  // the geometric mean 1.414 is nearer 1.5
        {1.0, 0, 0, 632, 336},
        {2.0, 2526, 1344, 2526, 1344},
        {2.0, 842, 448, 1263, 672},   // half the size at scale 2 is zoom 0.5 -> 0.75
    };
    const clap_plugin_t* p = plugin->clap();
    for (const Case& c : cases) {
        // One plug-in serves all rows, so the scale is set anew before each.
        ASSERT_TRUE(gui->set_scale(p, c.scale));
        uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " at " << c.scale;
        // Adjusting changes nothing else: the zoom is still 1.
        EXPECT_EQ(size(), std::make_pair(static_cast<uint32_t>(842 * c.scale), static_cast<uint32_t>(448 * c.scale)));
    }
}

TEST_F(GuiTest, ZoomIsSavedWithThePluginState) {
    ASSERT_TRUE(gui->set_size(plugin->clap(), 1684, 896));
    OutStream out;
    ASSERT_TRUE(plugin->save(out));
    // The second instance has its own zoom of 1 until load; 1684 x 896 at scale 1 can then only be
    // the saved zoom 2.
    auto other = make();
    InStream in(out.bytes);
    ASSERT_TRUE(other->load(in));
    const auto* other_gui = other->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(other_gui->get_size(other->clap(), &w, &h));
    EXPECT_EQ(w, 1684u);
    EXPECT_EQ(h, 896u);
}

TEST_F(GuiTest, SetParentWithoutAUsableHandleFails) {
    const clap_plugin_t* p = plugin->clap();
    ASSERT_TRUE(gui->create(p, "x11", false));
    // One thing is wrong in each window: here the API fits but the handle is 0, below the handle
    // is not 0 but the API is another platform's.
    clap_window_t none{};
    none.api = "x11";
    none.x11 = 0;
    clap_window_t other{};
    other.api = "win32";
    other.x11 = 0x400001;
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    EXPECT_FALSE(gui->set_parent(p, &none));
    EXPECT_FALSE(gui->set_parent(p, &other));
    size_t logged = 0;
    for (const HostCall& c : host.calls())
        if (c.what == "log" && c.a == CLAP_LOG_ERROR && c.text == "host window has no usable handle") ++logged;
    EXPECT_EQ(logged, 3u) << "each refusal goes to the host's log";
    // Showing and hiding without a window is harmless; destroy asks for no timer it never got.
    EXPECT_TRUE(gui->show(p));
    EXPECT_TRUE(gui->hide(p));
    gui->destroy(p);
    EXPECT_EQ(host.count("register_timer"), 0u);
    EXPECT_EQ(host.count("unregister_timer"), 0u);
}

/// "HH:MM" of a 24-hour clock.
bool is_time(std::string_view t) {
    // Must come first: the length check keeps the indexes used below inside the text.
    if (t.size() != 5 || t[2] != ':') return false;
    for (size_t i : {0u, 1u, 3u, 4u})
        if (t[i] < '0' || t[i] > '9') return false;
    // Hours are compared as a number, because "29" has valid digits. For minutes the tens digit is
    // enough: 23:59 passes, 24:00 and 12:60 do not.
    return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6';
}

TEST(Badge, VersionRevisionAndTime) {
    const std::string b = tapestrel::badge("0.1.7");
    // 7 characters of "v0.1.7 ", 7 of revision, a space and 5 of time make 20.
    ASSERT_EQ(b.size(), 20u) << b;
    EXPECT_EQ(b.substr(0, 7), "v0.1.7 ") << b;
    // The search starts at 7, so the answer 14 means that positions 7 to 13 are lower-case hex
    // digits.
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef", 7), 14u) << b;
    EXPECT_EQ(b[14], ' ') << b;
    EXPECT_TRUE(is_time(std::string_view(b).substr(15))) << b;
}

TEST(Badge, AFolderOutsideGitIsStampedWithZeros) {
    const char* source = std::getenv("BRAMLET_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The process id keeps test processes running side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("stamp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto out = dir / "build_stamp.h";
    // The ceiling stops git from climbing out of the new folder, so a repository further up cannot
    // supply a revision. The -D definitions stand before -P because cmake needs them there to pass
    // them to the script.
    const std::string cmd = "cd " + dir.string() + " && GIT_CEILING_DIRECTORIES=" + dir.parent_path().string() +
                            " cmake -DSOURCE_DIR=" + dir.string() + " -DOUT=" + out.string() + " -P " +
                            std::string(source) + "/plugin/build_stamp.cmake";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("#define BUILD_REVISION \"0000000\""), std::string::npos) << text.str();
    const auto at = text.str().find("#define BUILD_TIME \"");
    ASSERT_NE(at, std::string::npos) << text.str();
    // 20 is the length of the text searched for, so the five characters after its opening quote
    // are the time.
    EXPECT_TRUE(is_time(text.str().substr(at + 20, 5))) << text.str();
    std::filesystem::remove_all(dir);
}

}  // namespace
