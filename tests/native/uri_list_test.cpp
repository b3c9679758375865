// Local file paths from a dropped "text/uri-list".
#include "native/xdnd.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace tapestrel::x11 {
namespace {

// One table row: `text` goes in as the raw list and `paths` must come out in the same order. An
// empty `paths` means nothing in the text counts as a local file.
struct UriListCase {
    const char* why;
    std::string text;
    std::vector<std::string> paths;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. A failing row is then printed by its reason instead of as raw bytes.
void PrintTo(const UriListCase& c, std::ostream* os) { *os << c.why; }

class UriList : public ::testing::TestWithParam<UriListCase> {};

TEST_P(UriList, TakesLocalFilePaths) {
    EXPECT_EQ(file_paths_from_uri_list(GetParam().text), GetParam().paths);
}

using namespace std::string_literals;

// Escapes are decoded once: `%2541` becomes `%41` and is not decoded again to `A`. The NUL row
// needs the `s` suffix, because a string built from a plain literal would stop at the `\0` and the
// row would lose the URI behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UriList,
    ::testing::Values(
        UriListCase{"file URIs kept other schemes dropped",
                    "file:///tmp/a%20b.txt\r\nhttp://x/y\r\nfile://localhost/tmp/c\r\n",
                    {"/tmp/a b.txt", "/tmp/c"}},
        UriListCase{"LF lines and a last line without end", "file:///a\nfile:///b", {"/a", "/b"}},
        UriListCase{"comments and empty lines skipped", "# file:///x\r\n\r\n\nfile:///y\r\n", {"/y"}},
        UriListCase{"other hosts are not local", "file://remote/tmp/x\r\nfile://localhost.example/y", {}},
        UriListCase{"scheme and localhost in any case", "FILE://LocalHost/x\r\nFile:///y", {"/x", "/y"}},
        UriListCase{"escapes decode to bytes including UTF-8", "file:///caf%C3%a9/%2541", {"/café/%41"}},
        UriListCase{"a malformed escape skips only its URI",
                    "file:///a%2\r\nfile:///b%zz/c\r\nfile:///d%\r\nfile:///e%41", {"/eA"}},
        UriListCase{"an escaped NUL skips its URI", "file:///a%00b\r\nfile:///ok", {"/ok"}},
        UriListCase{"no authority or no path is not a file URI", "file:/tmp/x\r\nfile://\r\nfile://localhost\r\nfile:x",
                    {}},
        UriListCase{"query and fragment end the path", "file:///a%23b#frag\r\nfile:///c?q=1", {"/a#b", "/c"}},
        UriListCase{"the text ends at a NUL byte", "file:///a\r\n\0file:///b\r\n"s, {"/a"}},
        UriListCase{"other schemes only", "https://x/y\r\nsftp://host/z\r\nsmb://localhost/s", {}}),
    test_support::case_name<UriListCase>);

}  // namespace
}  // namespace tapestrel::x11
