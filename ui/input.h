// Raw input: what the native window hands the editor for every pointer, wheel, keyboard, focus
// and drag-and-drop event, already in logical units and stamped with the editor clock. The
// gesture recogniser turns these into events of single controls; the top panel, when one is
// open, gets them as they are.
//
// Plain records: key codes, modifier flags, pointer buttons, drop payloads and one alternative
// per kind of event. [main thread]
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/geometry.h"

namespace tapestrel {

/// A key: a character key is its Unicode code point; the other keys have codes above the
/// Unicode range (the named constants below).
struct Key {
    uint32_t code = 0;

    /// The first code above the Unicode range.
    static constexpr uint32_t NAMED_FIRST = 0x110000;

    static const Key ENTER, ESCAPE, BACKSPACE, DELETE, TAB, ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT, HOME,
        END, PAGE_UP, PAGE_DOWN;
    /// A key the editor does not know: an empty name, another multi-character name, or a name
    /// that is not one character.
    static const Key UNIDENTIFIED;
    /// Shift, Control, Alt, AltGraph, Meta, CapsLock or Fn (the window drops these before they
    /// reach the editor).
    static const Key MODIFIER;

    /// The key a key name produces: the names of the named keys ("Enter", "Escape", ...,
    /// "PageDown") and of the modifier keys, exactly as written; any other text of exactly one
    /// character (one UTF-8 encoded code point) is that character; everything else is
    /// UNIDENTIFIED.
    static Key from_name(std::string_view name);

    /// True for a character key.
    constexpr bool is_character() const noexcept { return code < NAMED_FIRST; }
    friend constexpr bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key Key::ENTER{0x110000};
inline constexpr Key Key::ESCAPE{0x110001};
inline constexpr Key Key::BACKSPACE{0x110002};
inline constexpr Key Key::DELETE{0x110003};
inline constexpr Key Key::TAB{0x110004};
inline constexpr Key Key::ARROW_UP{0x110005};
inline constexpr Key Key::ARROW_DOWN{0x110006};
inline constexpr Key Key::ARROW_LEFT{0x110007};
inline constexpr Key Key::ARROW_RIGHT{0x110008};
inline constexpr Key Key::HOME{0x110009};
inline constexpr Key Key::END{0x11000A};
inline constexpr Key Key::PAGE_UP{0x11000B};
inline constexpr Key Key::PAGE_DOWN{0x11000C};
inline constexpr Key Key::UNIDENTIFIED{0x11000D};
inline constexpr Key Key::MODIFIER{0x11000E};

std::ostream& operator<<(std::ostream& os, Key key);

/// The modifier keys held during an event. On this platform `command` is set whenever
/// `control` is.
struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool command = false;
    friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

/// Which pointer button: primary, secondary, middle, or another one with its number.
enum class Button : uint8_t { Primary = 0, Secondary = 1, Middle = 2, Other = 3 };

struct PointerButton {
    Button button = Button::Primary;
    /// For `Other`: 3 back, 4 forward, or the window system's own number; 0 for the others.
    uint16_t number = 0;

    static constexpr PointerButton primary() noexcept { return {Button::Primary, 0}; }
    static constexpr PointerButton secondary() noexcept { return {Button::Secondary, 0}; }
    static constexpr PointerButton middle() noexcept { return {Button::Middle, 0}; }
    static constexpr PointerButton other(uint16_t number) noexcept { return {Button::Other, number}; }
    friend constexpr bool operator==(const PointerButton&, const PointerButton&) = default;
};

/// What was dropped on the editor: file paths (the native window drops only these) or 32-bit
/// identifiers (handed on as they are).
struct DropPayload {
    std::variant<std::vector<std::string>, std::vector<uint32_t>> items;

    static DropPayload files(std::vector<std::string> paths) { return DropPayload{std::move(paths)}; }
    static DropPayload identifiers(std::vector<uint32_t> ids) { return DropPayload{std::move(ids)}; }
    /// The file paths of a drop of files, null otherwise.
    const std::vector<std::string>* file_paths() const noexcept {
        return std::get_if<std::vector<std::string>>(&items);
    }
    /// The identifiers of a drop of identifiers, null otherwise.
    const std::vector<uint32_t>* ids() const noexcept { return std::get_if<std::vector<uint32_t>>(&items); }
    friend bool operator==(const DropPayload&, const DropPayload&) = default;
};

/// The kinds of raw input. Positions are logical units; wheel deltas are lines.
namespace raw {

/// Files or identifiers dropped at a position (the payload says which).
struct Drop {
    DropPayload payload;
    Point position;
    friend bool operator==(const Drop&, const Drop&) = default;
};
struct PointerDown {
    Modifiers modifiers;
    Point position;
    PointerButton button;
    friend constexpr bool operator==(const PointerDown&, const PointerDown&) = default;
};
struct PointerUp {
    Modifiers modifiers;
    Point position;
    PointerButton button;
    friend constexpr bool operator==(const PointerUp&, const PointerUp&) = default;
};
struct PointerMove {
    Modifiers modifiers;
    Point position;
    friend constexpr bool operator==(const PointerMove&, const PointerMove&) = default;
};
/// The pointer left the window.
struct PointerLeave {
    friend constexpr bool operator==(const PointerLeave&, const PointerLeave&) = default;
};
struct Wheel {
    Modifiers modifiers;
    Point position;
    Vec2 delta_lines;
    friend constexpr bool operator==(const Wheel&, const Wheel&) = default;
};
/// A key went down (`pressed`) or up.
struct KeyChange {
    Key key;
    Modifiers modifiers;
    bool pressed = true;
    friend constexpr bool operator==(const KeyChange&, const KeyChange&) = default;
};
/// The window lost the keyboard focus.
struct FocusLost {
    friend constexpr bool operator==(const FocusLost&, const FocusLost&) = default;
};

}  // namespace raw

using RawKind = std::variant<raw::Drop, raw::PointerDown, raw::PointerUp, raw::PointerMove, raw::PointerLeave,
                             raw::Wheel, raw::KeyChange, raw::FocusLost>;

/// One raw input event and its time: milliseconds since the editor clock's origin.
struct RawInput {
    RawKind kind;
    double time_ms = 0.0;
    friend bool operator==(const RawInput&, const RawInput&) = default;
};

}  // namespace tapestrel
