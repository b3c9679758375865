// Colours and the editor's colour theme.
//
// `Color` is four bytes red, green, blue, alpha, not premultiplied; `ColorF` the same as floats
// 0..1 (byte / 255), which is what the raster functions take. The theme is a per-thread value:
// `current()` reads it, `with()` installs one for the duration of an action. [editor thread]
#pragma once

#include <cstdint>
#include <utility>

namespace tapestrel {

struct ColorF {
    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
    friend constexpr bool operator==(const ColorF&, const ColorF&) = default;
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr ColorF to_float() const noexcept {
        return {static_cast<float>(r) / 255.f, static_cast<float>(g) / 255.f, static_cast<float>(b) / 255.f,
                static_cast<float>(a) / 255.f};
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

/// Ten colours in a fixed order; see `Theme::defaults()`.
struct Theme {
    Color surface{0x18, 0x18, 0x1b, 255};      // fill of tooltips, drop-down fields and lists
    Color outline{0xdc, 0xdc, 0xdc, 90};       // hairline borders of the same
    Color text{0xed, 0xed, 0xed, 255};         // text in those; hovered close cross
    Color text_dim{0xed, 0xed, 0xed, 96};      // secondary text in lists
    Color glyph{0xb4, 0xb4, 0xba, 255};        // close cross when not hovered
    Color hover{0xff, 0xff, 0xff, 18};         // hover fill
    Color selection{0xe2, 0x26, 0x2e, 150};    // selected list row
    Color accent{0xff, 0x6b, 0x60, 255};       // for product drawing
    Color scroll_track{0xff, 0xff, 0xff, 14};  // list scroll bar track
    Color scroll_thumb{0xff, 0xff, 0xff, 70};  // list scroll bar thumb

    static constexpr Theme defaults() noexcept { return Theme{}; }
    friend constexpr bool operator==(const Theme&, const Theme&) = default;
};

namespace theme {

/// A copy of this thread's theme (the defaults until something installs another).
Theme current() noexcept;

/// Installs a theme for this thread and puts the previous one back on destruction.
class Restore {
public:
    explicit Restore(const Theme& t) noexcept;
    ~Restore();
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    Theme previous_;
};

/// Runs `action` with `t` as this thread's theme; the previous theme returns afterwards, also
/// when `action` throws.
template <class F>
decltype(auto) with(const Theme& t, F&& action) {
    Restore guard(t);
    return std::forward<F>(action)();
}

}  // namespace theme
}  // namespace tapestrel
