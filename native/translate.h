// From X11 event fields to the editor's raw input: pointer buttons, wheel steps, modifier flags
// and key names. Plain values in and out, so this header carries no X11 types. Private to
// native/. [main thread]
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/geometry.h"
#include "ui/input.h"

namespace tapestrel {

/// What a core pointer button does: a button of the editor, or a wheel step in lines.
struct ButtonAction {
    std::optional<PointerButton> button;  // buttons 1-3 and 8 and up
    std::optional<Vec2> wheel_lines;      // buttons 4-7 (up, down, left, right)
};
ButtonAction button_action(uint8_t x_button) noexcept;

/// The modifier flags of an event's state mask: shift, control (with command), mod1 as alt.
Modifiers modifiers_of(uint16_t x_state) noexcept;

/// The key name `Key::from_name` knows for a keysym ("Enter", "PageUp", or the key's text);
/// none for modifier keys, which the editor never sees. Keys without text give their keysym
/// name (which the editor does not know).
std::optional<std::string> key_name(uint32_t keysym);

}  // namespace tapestrel
