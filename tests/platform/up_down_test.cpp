// The up-down control's steps: how far, for how long held, and where they stop.
#include "platform/up_down.h"

#include <gtest/gtest.h>

namespace {

TEST(UpDown, TheStepGrowsWithTheTimeHeld) {
    // As the cases show, {2, 10} applies from 2000 ms held and {3, 100} from 3000 ms; anything
    // shorter steps by 1.
    const std::vector<UpDownAcceleration> table{{1, 1}, {2, 10}, {3, 100}};
    const struct {
        std::int64_t held_ms;
        int increment;
    } cases[] = {{0, 1}, {999, 1}, {1999, 1}, {2000, 10}, {2999, 10}, {3000, 100}, {60000, 100}};
    for (const auto& c : cases) EXPECT_EQ(up_down_increment(table, c.held_ms), c.increment) << c.held_ms;
    // An empty table always steps by 1.
    EXPECT_EQ(up_down_increment({}, 5000), 1);
}

TEST(UpDown, StepsStopAtTheEndsOfTheRange) {
    // Arguments are value, up, step, least and most; the result is clamped, so 1435 + 10 gives
    // 1440 and 5 - 100 gives 1.
    EXPECT_EQ(up_down_step(60, true, 1, 1, 1440), 61);
    EXPECT_EQ(up_down_step(60, false, 10, 1, 1440), 50);
    EXPECT_EQ(up_down_step(1435, true, 10, 1, 1440), 1440);
    EXPECT_EQ(up_down_step(1440, true, 1, 1, 1440), 1440);
    EXPECT_EQ(up_down_step(5, false, 100, 1, 1440), 1);
    // Stepping down from above the range yields the top, 1440, not 69999.
    EXPECT_EQ(up_down_step(70000, false, 1, 1, 1440), 1440) << "a number beyond the range steps back into it";
}

TEST(UpDown, TheFieldHoldsANumberOnlyWhenItIsDigitsWithin32Bits) {
    EXPECT_EQ(up_down_field_number("1440"), 1440u);
    // 4294967295 is the largest 32-bit unsigned value; one more is refused, and so is a sign.
    EXPECT_EQ(up_down_field_number("4294967295"), 4294967295u);
    EXPECT_EQ(up_down_field_number("4294967296"), std::nullopt);
    EXPECT_EQ(up_down_field_number("????"), std::nullopt);
    EXPECT_EQ(up_down_field_number(""), std::nullopt);
    EXPECT_EQ(up_down_field_number("+5"), std::nullopt);
}

}  // namespace
