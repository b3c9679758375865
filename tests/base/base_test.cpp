// The base library: `fatal` and `check` end the program with exactly their message in every
// build (NDEBUG included) and without allocating; the flush-to-zero guard sets FTZ and DAZ for
// its scope and gives the caller's mode back bit for bit; the two quote styles.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "base/check.h"
#include "base/denormals.h"
#include "base/fatal.h"
#include "base/quote.h"
#include "support/allocation_scope.h"

namespace {

using tapestrel::ScopedFlushDenormals;

constexpr unsigned FLUSH_BITS = ScopedFlushDenormals::FTZ | ScopedFlushDenormals::DAZ;
constexpr unsigned STATUS_FLAGS = 0x3Fu;  // sticky exception flags that arithmetic sets

unsigned control_bits() { return _mm_getcsr() & ~STATUS_FLAGS; }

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

// The guard: a fixture that puts the thread in a known host-like mode (no flushing, round to
// nearest) and restores whatever the test runner had afterwards.
class FlushGuard : public ::testing::Test {
protected:
    void SetUp() override {
        runner_ = _mm_getcsr();
        host_ = (runner_ & ~FLUSH_BITS & ~0x6000u & ~STATUS_FLAGS) | 0x1F80u;  // all exceptions masked
        _mm_setcsr(host_);
    }
    void TearDown() override { _mm_setcsr(runner_); }

    unsigned runner_ = 0;
    unsigned host_ = 0;
};

// Through volatiles so the compiler cannot fold the arithmetic at build time.
float times(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

TEST_F(FlushGuard, FlushesSubnormalResultsAndInputsOnlyInsideItsScope) {
    const float smallest_normal = std::numeric_limits<float>::min();
    const float subnormal = smallest_normal / 4.f;
    ASSERT_GT(times(smallest_normal, 0.5f), 0.f);  // the host's mode keeps subnormals
    ASSERT_EQ(times(subnormal, 2.f), subnormal * 2.f);
    {
        const ScopedFlushDenormals guard;
        EXPECT_EQ(control_bits(), (host_ | FLUSH_BITS) & ~STATUS_FLAGS);
        EXPECT_EQ(times(smallest_normal, 0.5f), 0.f);  // FTZ: a subnormal result is zero
        EXPECT_EQ(times(subnormal, 4.f), 0.f);         // DAZ: a subnormal input counts as zero
    }
    EXPECT_EQ(control_bits(), host_ & ~STATUS_FLAGS);
    EXPECT_GT(times(smallest_normal, 0.5f), 0.f);
}

TEST_F(FlushGuard, GivesBackTheCallersModeBitForBit) {
    struct Case {
        const char* what;
        unsigned caller;
    };
    const Case cases[] = {
        {"no flushing", host_},
        {"FTZ already on", host_ | ScopedFlushDenormals::FTZ},
        {"DAZ already on", host_ | ScopedFlushDenormals::DAZ},
        {"rounding toward zero", host_ | 0x6000u},
        {"an unmasked exception", host_ & ~0x0200u},  // divide-by-zero (nothing divides here)
    };
    for (const Case& c : cases) {
        _mm_setcsr(c.caller);
        {
            const ScopedFlushDenormals guard;
            EXPECT_EQ(_mm_getcsr(), c.caller | FLUSH_BITS) << c.what;
        }
        EXPECT_EQ(_mm_getcsr(), c.caller) << c.what;
    }
}

TEST_F(FlushGuard, NestsWithTheOuterScopeStillFlushing) {
    {
        const ScopedFlushDenormals outer;
        {
            const ScopedFlushDenormals inner;
            EXPECT_EQ(_mm_getcsr(), host_ | FLUSH_BITS);
        }
        EXPECT_EQ(_mm_getcsr(), host_ | FLUSH_BITS);
    }
    EXPECT_EQ(_mm_getcsr(), host_);
}

TEST(Quote, EachStyleEnclosesTheTextAsItIs) {
    struct Case {
        std::string_view text;
        std::string curly;
        std::string plain;
    };
    const Case cases[] = {
        {"Bass/Deep Bass 2", "“Bass/Deep Bass 2”", "\"Bass/Deep Bass 2\""},
        {"", "“”", "\"\""},
        {"say \"hi\"", "“say \"hi\"”", "\"say \"hi\"\""},  // nothing inside is escaped
        {"Café “x”", "“Café “x””", "\"Café “x”\""},
        {std::string_view("a\0b", 3), std::string("“a\0b”", 9), std::string("\"a\0b\"", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tapestrel::curly_quoted(c.text), c.curly) << c.plain;
        EXPECT_EQ(tapestrel::plain_quoted(c.text), c.plain) << c.plain;
    }
}

TEST(Check, TheAudioPathsCheckEndsTheProgramWhereAssertionsAreKept) {
#ifndef NDEBUG
    EXPECT_DEATH(tapestrel::audio_check(false, "a broken audio contract"), "a broken audio contract");
    tapestrel::audio_check(true, "never shown");
#else
    GTEST_SKIP() << "compiled out of builds with NDEBUG (the shipped module); the assertion build runs it";
#endif
}

}  // namespace
