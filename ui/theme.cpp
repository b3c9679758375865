/*
 * Holds one theme per thread: readers get a copy, while a guard swaps another in and later
 * restores the old.
 */
#include "ui/theme.h"

namespace tapestrel::theme {
namespace {
Theme& slot() noexcept {
    thread_local Theme current_theme = Theme::defaults();
    return current_theme;
}
}  // namespace

Theme current() noexcept { return slot(); }

Restore::Restore(const Theme& t) noexcept : previous_(slot()) { slot() = t; }
Restore::~Restore() { slot() = previous_; }

}  // namespace tapestrel::theme
