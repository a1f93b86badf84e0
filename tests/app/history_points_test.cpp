/*
 * Tests the history-point list held in AppState. It covers parsing a minute count from text,
 * adding a point, deleting one by its position, and withdrawing a waiting request. Adding replaces
 * any waiting request with REFRESH_HISTORY and clears the request's window, while deleting leaves
 * the request alone. Each case builds a fresh AppState, so the list and the request fields start
 * known every time.
 */
#include "app/history_points.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/requests.h"

namespace {
// The request code that add_history_point leaves behind when it accepts a point.
constexpr std::uint32_t REFRESH_HISTORY = 0x80000;
// Any other waiting request, used to see whether a call replaced it or kept it.
constexpr std::uint32_t SOME_REQUEST = request_code_for(JOB_MEMORY_INFO, 7);
constexpr WindowHandle SOME_WINDOW = 9;

// Only the first history_count slots of the fixed array are points. Anything after them is
// ignored.
std::vector<int> points(const AppState& state) {
    return {state.history.begin(), state.history.begin() + state.history_count};
}

void set_points(AppState& state, const std::vector<int>& values) {
    // Clears the whole array first, so the slots past the count are zero.
    state.history = {};
    for (std::size_t i = 0; i < values.size(); ++i) state.history[i] = static_cast<std::uint8_t>(values[i]);
    state.history_count = static_cast<std::uint8_t>(values.size());
}

// Only plain decimal digits, with spaces around them, are read. Signs, spaces inside, hex and
// anything above 4294967295 read as 0. The range check of add_history_point then refuses that 0.
TEST(ReadHistoryMinutes, ReadsDecimalDigitsAndEverythingElseAsZero) {
    const struct { const char* text; std::uint32_t minutes; } cases[] = {
        {"15", 15}, {" 180 ", 180}, {"007", 7}, {"4294967295", 4294967295u},
        {"", 0}, {"   ", 0}, {"abc", 0}, {"12a", 0}, {"1 2", 0}, {"-1", 0}, {"+5", 0}, {"0x10", 0},
        {"4294967296", 0},  // does not fit: never wrapped to a small valid number
        {"4294967311", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_history_minutes(c.text), c.minutes) << '"' << c.text << '"';
}

// A point already in the list is not added a second time. The call still returns true and still
// asks for a refresh.
TEST(AddHistoryPoint, AppendsANewPointOnceAndAlwaysAsksForARefresh) {
    const struct { std::vector<int> before; std::uint32_t minutes; std::vector<int> after; } cases[] = {
        {{}, 1, {1}},
        {{}, 180, {180}},
        {{30, 5}, 60, {30, 5, 60}},  // appended, not sorted: positions are the list's item data
        {{30, 5, 60}, 5, {30, 5, 60}},
        {{30, 5, 60}, 60, {30, 5, 60}},
    };
    for (const auto& c : cases) {
        AppState state;
        set_points(state, c.before);
        state.request_code = SOME_REQUEST;
        state.request_window = SOME_WINDOW;
        EXPECT_TRUE(add_history_point(state, c.minutes)) << c.minutes;
        EXPECT_EQ(points(state), c.after) << c.minutes;
        EXPECT_EQ(state.request_code, REFRESH_HISTORY) << c.minutes;
        EXPECT_EQ(state.request_window, NO_WINDOW) << c.minutes;
    }
}

// 0 and anything above 180 are refused. 256 and 257 would become 0 and 1 if stored in a byte, and
// they must be refused as well. A refused call leaves the points and the waiting request as they
// were.
TEST(AddHistoryPoint, RefusesMinutesOutsideTheRangeTouchingNothing) {
    for (std::uint32_t minutes : {0u, 181u, 255u, 256u, 257u, 4294967295u}) {
        AppState state;
        set_points(state, {30});
        state.request_code = SOME_REQUEST;
        state.request_window = SOME_WINDOW;
        EXPECT_FALSE(add_history_point(state, minutes)) << minutes;
        EXPECT_EQ(points(state), std::vector<int>{30}) << minutes;
        EXPECT_EQ(state.request_code, SOME_REQUEST) << minutes;
        EXPECT_EQ(state.request_window, SOME_WINDOW) << minutes;
    }
}

// Adding 180 down to 1 fills every slot, so the minutes 1 to 180 fill HISTORY_CAPACITY exactly. A
// duplicate added to the full list is still accepted and does not grow it.
TEST(AddHistoryPoint, HoldsEveryMinuteOfTheRange) {
    AppState state;
    for (std::uint32_t minutes = 180; minutes >= 1; --minutes) ASSERT_TRUE(add_history_point(state, minutes));
    ASSERT_EQ(state.history_count, HISTORY_CAPACITY);
    EXPECT_EQ(state.history.front(), 180);
    EXPECT_EQ(state.history.back(), 1);
    EXPECT_TRUE(add_history_point(state, 90));
    EXPECT_EQ(state.history_count, HISTORY_CAPACITY);
}

// The later points move one place to the front and keep their order.
TEST(DeleteHistoryPoint, MovesTheLaterPointsToTheFront) {
    const struct { int position; std::vector<int> after; } cases[] = {
        {0, {5, 60, 15}},
        {1, {30, 60, 15}},
        {3, {30, 5, 60}},
    };
    for (const auto& c : cases) {
        AppState state;
        set_points(state, {30, 5, 60, 15});
        state.request_code = SOME_REQUEST;
        EXPECT_TRUE(delete_history_point(state, c.position)) << c.position;
        EXPECT_EQ(points(state), c.after) << c.position;
        EXPECT_EQ(state.request_code, SOME_REQUEST) << "deleting asks nothing of the instrument";
    }
}

TEST(DeleteHistoryPoint, RefusesAPositionThatHoldsNoPoint) {
    // Positions below 0, or at or past history_count, are refused and the list is unchanged. In an
    // empty list every position is refused, 0 included.
    for (int position : {-1, 2, 3, 179, 180}) {
        AppState state;
        set_points(state, {30, 5});
        EXPECT_FALSE(delete_history_point(state, position)) << position;
        EXPECT_EQ(points(state), (std::vector<int>{30, 5})) << position;
    }
    AppState empty;
    EXPECT_FALSE(delete_history_point(empty, 0));
    EXPECT_EQ(empty.history_count, 0);
}

// Both the request's code and its window are cleared.
TEST(CancelRequest, WithdrawsWhateverRequestStillWaits) {
    AppState state;
    state.request_code = SOME_REQUEST;
    state.request_window = SOME_WINDOW;
    cancel_request(state);
    EXPECT_EQ(state.request_code, 0u);
    EXPECT_EQ(state.request_window, NO_WINDOW);
}
}  // namespace
