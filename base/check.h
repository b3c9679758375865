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

/// A check on the audio path: kept in builds without NDEBUG (the test script's assertion build
/// runs the whole suite so), compiled out of the shipped module, where a host would rather play
/// on than lose its session to a broken contract. Allocates nothing. [any thread]
inline void audio_check([[maybe_unused]] bool condition, [[maybe_unused]] std::string_view message) noexcept {
#ifndef NDEBUG
    check(condition, message);
#endif
}

}  // namespace tapestrel
