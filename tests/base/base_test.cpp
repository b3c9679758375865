// The base library: `fatal` and `check` end the program with exactly their message in every
// build (NDEBUG included) and without allocating.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "base/check.h"
#include "base/fatal.h"
#include "support/allocation_scope.h"

namespace {

TEST(Fatal, WritesTheMessageAndOneNewlineThenAborts) {
    EXPECT_DEATH(tapestrel::fatal("control \"knob.gain\" got no editor widget"),
                 "^control \"knob.gain\" got no editor widget\n$");
    EXPECT_EXIT(tapestrel::fatal("x"), testing::KilledBySignal(SIGABRT), "^x\n$");
}

TEST(Check, PassesQuietlyWhenTheConditionHolds) {
    testing::internal::CaptureStderr();
    tapestrel::check(true, "never shown");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Check, StopsWithItsMessageWhenTheConditionFails) {
    // The suites run in Release builds (NDEBUG defined) too: the check must not vanish there.
    EXPECT_EXIT(tapestrel::check(1 + 1 == 3, "one and one make two"), testing::KilledBySignal(SIGABRT),
                "^one and one make two\n$");
}

// A failing check on the audio thread must not allocate on its way out. The child counts its
// allocations from before the check and reports the count from the abort signal's handler.
const test_support::AllocationScope* g_scope = nullptr;

extern "C" void report_allocations(int) {
    char line[32] = "allocations: ";
    size_t at = std::strlen(line);
    uint64_t n = g_scope->allocations();
    char digits[20];
    size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) line[at++] = digits[--k];
    line[at++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, at);
}

[[noreturn]] void fail_a_check_while_counting() {
    std::signal(SIGABRT, report_allocations);
    static test_support::AllocationScope scope;
    g_scope = &scope;
    tapestrel::check(false, "the chorus, delay and reverb give finite samples");
    std::abort();  // not reached
}

TEST(Check, AFailedCheckAllocatesNothing) {
    EXPECT_DEATH(fail_a_check_while_counting(), "^the chorus, delay and reverb give finite samples\nallocations: 0\n$");
}

}  // namespace
