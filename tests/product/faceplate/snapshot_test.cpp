// The snapshot tool run as a user would: arguments in, PNG or a one-line error out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "ui/raster.h"

namespace {

// How a run ended: the exit code, or -1 if the command did not exit normally, with everything
// written to standard error.
struct ToolRun {
    int status;
    std::string err;
};

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("BRAMLET_BINARY_DIR");
        ASSERT_TRUE(bin) << "run through ctest";
        tool_ = std::filesystem::path(bin) / "tools" / "snapshot" / "bramlet-snapshot";
        ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_;
        // The process id keeps test processes running at the same time out of each other's
        // directory, which TearDown deletes whole.
        dir_ = std::filesystem::temp_directory_path() / ("bramlet-snapshot-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ToolRun run(const std::string& args) {
        const auto err = dir_ / "stderr.txt";
        // The command goes through the shell, so a value with a space, such as 'low_pass=100 Hz',
        // needs quotes inside args. Each run overwrites the error file of the last.
        const std::string cmd = tool_.string() + " " + args + " 2>" + err.string();
        const int rc = std::system(cmd.c_str());
        std::ifstream in(err);
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
    }
    std::optional<std::pair<int, int>> png_size(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        // A missing file reads as no bytes and fails to decode, so the caller gets nullopt and a
        // failed comparison.
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        auto d = tapestrel::decode_png(bytes);
        if (!d.surface) return std::nullopt;
        return std::pair{d.surface->width(), d.surface->height()};
    }
    std::filesystem::path tool_, dir_;
};

TEST_F(Snapshot, RendersZoomStepsAtTheirSizes) {
    // The smallest, a rounding one and the largest step (the compositor test covers all five).
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"0.75", {632, 336}}, {"1.25", {1053, 560}}, {"2", {1684, 896}}};
    for (const auto& [zoom, size] : cases) {
        const auto out = dir_ / (std::string("z") + zoom + ".png");
        const ToolRun r = run(std::string("--zoom ") + zoom + " --out " + out.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(png_size(out), size) << zoom;
    }
    const auto scaled = dir_ / "s.png";
    // Zoom and scale multiply: 1 * 1.5 turns 842 by 448 into 1263 by 672.
    EXPECT_EQ(run("--zoom 1 --scale 1.5 --page 2 --no-badge --out " + scaled.string()).status, 0);
    EXPECT_EQ(png_size(scaled), (std::pair{1263, 672}));
}

TEST_F(Snapshot, SetValuesChangeThePicture) {
    const auto a = dir_ / "a.png", b = dir_ / "b.png";
    ASSERT_EQ(run("--zoom 1 --out " + a.string()).status, 0);
    const ToolRun r = run("--zoom 1 --set 'Attack=1' --set 'low_pass=100 Hz' --out " + b.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
    const std::string da(std::istreambuf_iterator<char>(ia), {}), db(std::istreambuf_iterator<char>(ib), {});
    // Compares the PNG files byte for byte. The runs differ only in the two --set options and the
    // output name.
    EXPECT_NE(da, db);
}

TEST_F(Snapshot, BadArgumentsGiveOneLineAndFailure) {
    const auto out = (dir_ / "x.png").string();
    // Each entry breaks one thing: a missing, unsupported or empty zoom, no output, a page past 2,
    // an unknown parameter, a setting without a value or with an unreadable one, an unknown option
    // and a negative scale.
    for (const std::string& args :
         {std::string("--out ") + out, std::string("--zoom 3 --out ") + out, std::string("--zoom 1"),
          "--zoom 1 --page 3 --out " + out, "--zoom 1 --set Nope=1 --out " + out,
          "--zoom 1 --set Attack --out " + out, "--zoom 1 --set 'Scale=banana' --out " + out,
          "--zoom 1 --frobnicate --out " + out, "--zoom 1 --scale -2 --out " + out, std::string("--zoom")}) {
        SCOPED_TRACE(args);
        const ToolRun r = run(args);
        EXPECT_NE(r.status, 0);
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character. The check for empty text has to come
        // first, because there npos would equal size() - 1.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "exactly one line: " << r.err;
        EXPECT_EQ(r.err.rfind("bramlet-snapshot: ", 0), 0u);
    }
    // The runs that name an output share this path, so one check at the end shows that none of
    // them left a file.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
