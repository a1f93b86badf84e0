// A tool's test seams read from the environment: a number the tool cannot use is as if unset,
// so that a mistyped seam never gives a wait of zero or a negative one.
#include "platform/stop_signals.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/scoped_locale.h"

TEST(StopSignals, MillisecondsFromTheEnvironmentTakeOnlyAWholeNumberNotBelowTheLeast) {
    using std::chrono::milliseconds;
    const struct {
        const char* text;
        long long least;
        std::optional<milliseconds> expected;
    } cases[] = {
        {nullptr, 0, std::nullopt},
        {"", 0, std::nullopt},
        {"250", 1, milliseconds(250)},
        {"0", 0, milliseconds(0)},  // "at once" where a caller allows it
        {"0", 1, std::nullopt},     // and no value where it does not
        {"-5", 0, std::nullopt},
        {"12ms", 0, std::nullopt},
        {"ten", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const ScopedVariable variable("VT310_TEST_SEAM_MS", c.text);
        EXPECT_EQ(milliseconds_from_environment("VT310_TEST_SEAM_MS", c.least), c.expected)
            << (c.text ? c.text : "(unset)") << " at least " << c.least;
    }
}
