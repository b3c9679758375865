// bramlet-script: drives the editor against the engine from a script, without a window.
//
//   bramlet-script [--zoom Z] [--scale S] [--out-dir DIR] [--user-presets] SCRIPT
//
// Prints every event the editor sends to the engine and whatever the script prints; writes the
// snapshots it asks for into DIR (default: the current directory). A bad script is reported
// with its line number before anything runs; the exit status is 0 for a script that ran to its
// end, 1 for a bad or failing script and 2 for a bad command line.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "tools/script/headless_session.h"
#include "tools/script/script.h"
#include "ui/zoom.h"

namespace {

[[noreturn]] void usage_error(const std::string& msg) {
    std::cerr << "bramlet-script: " << msg << "\n" << bramlet::script::USAGE;
    std::exit(2);
}

std::optional<float> read_float(std::string_view s) {
    if (const auto v = bramlet::script::read_number(s)) return static_cast<float>(*v);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    float zoom = 1.f;
    float display_scale = 1.f;
    std::filesystem::path out_dir = ".";
    std::optional<std::string> script_path;
    bool user_presets = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage_error(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--zoom") {
            const auto z = read_float(value());
            if (!z || std::ranges::find(tapestrel::ZOOM_STEPS, *z) == tapestrel::ZOOM_STEPS.end())
                usage_error("--zoom must be one of 0.75, 1, 1.25, 1.5, 2");
            zoom = *z;
        } else if (a == "--scale") {
            const auto s = read_float(value());
            if (!s || !(*s >= 0.25f && *s <= 8.f)) usage_error("--scale must be a number from 0.25 to 8");
            display_scale = *s;
        } else if (a == "--out-dir") {
            out_dir = std::string(value());
        } else if (a == "--user-presets") {
            user_presets = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << bramlet::script::USAGE;
            return 0;
        } else if (a.starts_with("--") || script_path) {
            usage_error("unexpected argument \"" + std::string(a) + "\"");
        } else {
            script_path = std::string(a);
        }
    }
    if (!script_path) usage_error("no script given");

    std::ifstream file(*script_path, std::ios::binary);
    if (!file) {
        std::cerr << "bramlet-script: cannot read " << *script_path << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();

    auto parsed = bramlet::script::parse(text.str());
    if (const auto* error = std::get_if<bramlet::script::ScriptError>(&parsed)) {
        std::cerr << *script_path << ":" << error->line << ": " << error->reason << "\n";
        return 1;
    }
    const auto& commands = std::get<std::vector<bramlet::script::Command>>(parsed);

    bramlet::HeadlessOptions options;
    options.scale = zoom * display_scale;
    options.user_presets = user_presets;
    bramlet::HeadlessSession session(options, [](const tapestrel::EngineEvent& e) {
        std::cout << bramlet::script::event_text(e) << "\n";
    });
    if (const auto error = bramlet::script::run(commands, session, std::cout, out_dir)) {
        std::cout.flush();
        std::cerr << *script_path << ":" << error->line << ": " << error->reason << "\n";
        return 1;
    }
    return 0;
}
