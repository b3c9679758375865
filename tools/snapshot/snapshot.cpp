// bramlet-snapshot: renders the faceplate to a PNG without a window.
//
//   bramlet-snapshot --zoom Z [--scale S] [--page N] [--no-badge] [--set NAME=TEXT]... --out FILE.png
//
// Every control shows its parameter's default, or the value given with --set (NAME is the
// parameter's name or the control's name, TEXT is read as the parameter reads typed text).
// Zoom steps: 0.75, 1, 1.25, 1.5, 2. Pages of the effects: 0 chorus, 1 delay, 2 reverb.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "product/faceplate/faceplate.h"
#include "product/faceplate/layout_data.h"
#include "product/faceplate/preview.h"
#include "product/params.h"
#include "ui/compositor.h"
#include "ui/zoom.h"

namespace {

// Ends the program with status 2, while main() returns 1 for exceptions and failed writes. Because
// it is noreturn, callers may use an optional right after `if (!x) fail(...)`.
[[noreturn]] void fail(const std::string& msg) {
    std::cerr << "bramlet-snapshot: " << msg << "\n";
    std::exit(2);
}

std::optional<float> read_number(std::string_view s) {
    // Needed because strtof() on an empty string converts nothing and leaves `end` at the start,
    // which is also the end, so the test below would accept it as 0.
    if (s.empty()) return std::nullopt;
    // strtof() needs a terminated string, which a string_view doesn't promise.
    std::string t(s);
    char* end = nullptr;
    const float v = std::strtof(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Parameter names win over control names. A control without a parameter has a negative index and
// counts as not found.
std::optional<uint32_t> find_param(std::string_view name) {
    for (uint32_t i = 0; i < bramlet::PARAM_COUNT; ++i)
        if (bramlet::PARAMS[i].name == name) return i;
    const int row = bramlet::faceplate::find_row(name);
    if (row >= 0 && bramlet::faceplate::CONTROL_ROWS[static_cast<size_t>(row)].param >= 0)
        return static_cast<uint32_t>(bramlet::faceplate::CONTROL_ROWS[static_cast<size_t>(row)].param);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<float> zoom;
    float display_scale = 1.f;
    int page = 0;
    bool badge = true;
    std::string out;
    // Indexed like PARAMS. Each --set overwrites one entry, so the last one for a parameter wins.
    auto values = bramlet::default_values();

    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Moves `i` on to the value, so the main loop doesn't read it as an option. It must be
        // called just once per option.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) fail(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--zoom") {
            const auto z = read_number(value());
            bool step = false;
            // Exact comparison works because quarters such as 0.75 and 1.25 have exact binary
            // forms; `1.50` also matches 1.5.
            for (float s : tapestrel::ZOOM_STEPS) step = step || (z && *z == s);
            if (!step) fail("--zoom must be one of 0.75, 1, 1.25, 1.5, 2");
            zoom = z;
        } else if (a == "--scale") {
            const auto s = read_number(value());
            if (!s || !(*s >= 0.25f && *s <= 8.f)) fail("--scale must be a number from 0.25 to 8");
            display_scale = *s;
        } else if (a == "--page") {
            const auto p = read_number(value());
            // Compared before the cast, so `1.5` is refused rather than cut down to page 1.
            if (!p || !(*p == 0.f || *p == 1.f || *p == 2.f)) fail("--page must be 0 (chorus), 1 (delay) or 2 (reverb)");
            page = static_cast<int>(*p);
        } else if (a == "--no-badge") {
            badge = false;
        } else if (a == "--set") {
            const std::string_view kv = value();
            // Splits at the first '=', so the text may contain more of them. Blanks around name
            // and text are kept, unlike in the script command `host`.
            const size_t eq = kv.find('=');
            if (eq == std::string_view::npos) fail("--set needs NAME=TEXT, got \"" + std::string(kv) + "\"");
            const std::string_view name = kv.substr(0, eq), text = kv.substr(eq + 1);
            const auto index = find_param(name);
            if (!index) fail("no parameter or control named \"" + std::string(name) + "\"");
            const auto v = bramlet::PARAMS[*index].parse(text);
            if (!v) fail("cannot read \"" + std::string(text) + "\" for " + std::string(bramlet::PARAMS[*index].name));
            values[*index] = *v;
        } else if (a == "--out") {
            out = value();
        } else {
            fail("unknown argument \"" + std::string(a) + "\"");
        }
    }
    // Checked after the loop so that options may come in any order.
    if (!zoom) fail("--zoom is required");
    if (out.empty()) fail("--out is required");

    try {
        tapestrel::Compositor comp(bramlet::LAYOUT);
        // Zoom 1.5 with scale 2 gives a scale of 3. It is set before frame_size() is asked for the
        // size of the image.
        comp.set_scale(*zoom * display_scale);
        // The same page number goes to preview_states() below, so the control states belong to the
        // page being drawn.
        comp.show_page(0, static_cast<uint16_t>(page));
        // Joined by the compiler, so BRAMLET_VERSION must be a string literal.
        if (badge) comp.set_badge("v" BRAMLET_VERSION);
        const auto [w, h] = comp.frame_size();
        auto target = tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!target) fail("cannot make a " + std::to_string(w) + " x " + std::to_string(h) + " image");
        tapestrel::EmbeddedRaster background(bramlet::FACEPLATE);
        const auto states = bramlet::preview_states(values, static_cast<uint16_t>(page));
        comp.render(*target, states, background);
        std::string err;
        if (!tapestrel::write_png(*target, out, &err)) {
            std::cerr << "bramlet-snapshot: cannot write " << out << ": " << err << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "bramlet-snapshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
