// The request slots as the communication thread meets them: a request placed while another's
// job is on the line survives that job's end, each answer goes to the window that placed what
// ran, and back-fill's background request runs only while no window's waits.
#include "state/requests.h"

#include <gtest/gtest.h>

namespace {
constexpr WindowHandle MAIN = 3, DIALOG = 9, BACKFILL = 5;
const std::uint32_t PAGE = request_code_for(JOB_READ_MEMORY_PAGE, 5);
const std::uint32_t SYNC = request_code_for(JOB_SYNC_CLOCKS);
const std::uint32_t SHOW = request_code_for(JOB_SHOW_RECORDING_PARAMETERS);

TEST(RequestsTest, AJobsEndClearsOnlyWhatItTookAndAnswersWhoPlacedIt) {
    AppState state;
    // A window's request placed while back-fill's page is on the line.
    place_background_request(state, PAGE, BACKFILL);
    const PendingRequest page = take_request(state);
    ASSERT_TRUE(page.background);
    place_request(state, SYNC, MAIN);
    EXPECT_EQ(finish_request(state, page), BACKFILL);
    EXPECT_EQ(pending_request(state).code, SYNC);
    // Back-fill's next page waits while the window's request runs first.
    place_background_request(state, request_code_for(JOB_READ_MEMORY_PAGE, 4), BACKFILL);
    const PendingRequest sync = take_request(state);
    EXPECT_EQ(sync.code, SYNC);
    EXPECT_FALSE(sync.background);
    // Another window's request placed while the first one's job runs survives its end; the
    // answer goes to the window whose job ran.
    place_request(state, SHOW, DIALOG);
    EXPECT_EQ(finish_request(state, sync), MAIN);
    EXPECT_EQ(pending_request(state).code, SHOW);
    const PendingRequest show = take_request(state);
    EXPECT_EQ(show.code, SHOW);
    // The dialog closes while its job runs: its answer goes nowhere, even once another is placed.
    cancel_request(state);
    place_request(state, SYNC, MAIN);
    EXPECT_EQ(finish_request(state, show), NO_WINDOW);
    EXPECT_EQ(pending_request(state).code, SYNC);
    finish_request(state, take_request(state));
    EXPECT_EQ(take_request(state).code, request_code_for(JOB_READ_MEMORY_PAGE, 4));
    // Withdrawn by an older ticket, the background request placed since stays.
    const std::uint64_t old = pending_background_request(state).ticket;
    const std::uint64_t now = place_background_request(state, PAGE, BACKFILL);
    withdraw_background_request(state, old);
    EXPECT_EQ(pending_background_request(state).code, PAGE);
    withdraw_background_request(state, now);
    EXPECT_EQ(take_request(state).code, 0u);
}
}  // namespace
