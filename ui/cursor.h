// Mouse cursors the editor asks the window for, by code; the window maps each code to a pointer
// shape of the window system. [main thread]
#pragma once

#include <cstdint>
#include <iosfwd>

#include "ui/layout.h"

namespace tapestrel {

enum class Cursor : uint8_t {
    Arrow = 0,             // the default arrow
    PointingHand = 1,      // something to click
    GrabbingHand = 2,      // something being dragged
    VerticalArrows = 3,    // drag up and down
    HorizontalArrows = 4,  // drag left and right
    DiagonalArrowsNwSe = 5,  // drag along the top-left to bottom-right diagonal
    DiagonalArrowsNeSw = 6,  // drag along the top-right to bottom-left diagonal
    Text = 7,              // text to type into
};

std::ostream& operator<<(std::ostream& os, Cursor c);

/// The cursor over a control whose binding has no preference: the vertical arrows for what
/// is dragged up and down (knob, fader, selector), the pointing hand for what is clicked, the
/// arrow over what takes no input (scope, meter, canvas).
constexpr Cursor default_cursor(ControlTag tag) noexcept {
    switch (tag) {
        case ControlTag::Knob:
        case ControlTag::Fader:
        case ControlTag::Selector: return Cursor::VerticalArrows;
        case ControlTag::Toggle:
        case ControlTag::Button:
        case ControlTag::Dropdown:
        case ControlTag::Preset:
        case ControlTag::Action:
        case ControlTag::Radio:
        case ControlTag::Tab: return Cursor::PointingHand;
        case ControlTag::Scope:
        case ControlTag::Meter:
        case ControlTag::Canvas: return Cursor::Arrow;
    }
    return Cursor::Arrow;
}

}  // namespace tapestrel
