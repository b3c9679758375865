// Contract checks that every build keeps: unlike `assert`, NDEBUG does not remove them, so the
// Release build the tests run checks exactly what the shipped module checks.
#pragma once

#include <string_view>

#include "base/fatal.h"

namespace tapestrel {

/// Ends the program through `fatal` with `message` when `condition` is false. Pass a literal:
/// with one, a check allocates nothing whether it holds or not, so audio-thread code may check
/// too. For programming errors only, never for bad input. [any thread]
inline void check(bool condition, std::string_view message) noexcept {
    if (!condition) [[unlikely]]
        fatal(message);
}

}  // namespace tapestrel
