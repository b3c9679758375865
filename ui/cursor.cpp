/*
 * Prints a cursor by its enumerator's name. A value outside the enumeration leaves the switch and
 * prints as a number, so 9 gives "Cursor(9)".
 */
#include "ui/cursor.h"

#include <ostream>

namespace tapestrel {

std::ostream& operator<<(std::ostream& os, Cursor c) {
    switch (c) {
        case Cursor::Arrow: return os << "Arrow";
        case Cursor::PointingHand: return os << "PointingHand";
        case Cursor::GrabbingHand: return os << "GrabbingHand";
        case Cursor::VerticalArrows: return os << "VerticalArrows";
        case Cursor::HorizontalArrows: return os << "HorizontalArrows";
        case Cursor::DiagonalArrowsNwSe: return os << "DiagonalArrowsNwSe";
        case Cursor::DiagonalArrowsNeSw: return os << "DiagonalArrowsNeSw";
        case Cursor::Text: return os << "Text";
    }
    // The cast to int matters: a uint8_t would be streamed as a character.
    return os << "Cursor(" << static_cast<int>(c) << ")";
}

}  // namespace tapestrel
