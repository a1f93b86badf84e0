// The history list's own refresh: with nothing requested, the job executor rebuilds the list
// on every 401st poll cycle, so the values a user sees follow the instrument's history. The
// executor is called here as the poll cycle calls it, against a peer on a pseudo-terminal
// whose answer is queued before the call, the desktop's views making the list.
#include "link/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop_views.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/support/pty_peer.h"
#include "tests/support/recording_windows.h"
#include "tests/support/scoped_locale.h"

namespace {
constexpr WindowHandle MAIN = 7;
constexpr WindowHandle REQUESTER = 21;

class JobScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port.open(instrument.device()));
        set_defaults(state);
        state.main_window = MAIN;
        state.history[0] = 5;  // one point, five minutes back
        state.history_count = 1;
        install_job_views(&views);
    }
    void TearDown() override { install_job_views(nullptr); }

    // One poll cycle's turn of the executor; true when it rebuilt the history list.
    bool cycle() {
        const std::size_t mark = ui.mark();
        EXPECT_TRUE(run_job(port, state, schedule));
        const auto calls = ui.calls_since(mark);
        return std::any_of(calls.begin(), calls.end(), [](const WindowCall& c) {
            return c.kind == WindowCall::LIST_CHANGE && c.window == MAIN && c.item == ITEM_HISTORY_LIST &&
                   c.text == "reset";
        });
    }

    // Idle cycles until the list is rebuilt, the instrument holding `value` for the point:
    // how many it took, or 0 when none did within `limit`.
    int cycles_until_refresh(const std::string& value, int limit = 1000) {
        instrument.send("his:" + value + "\r\n");
        for (int n = 1; n <= limit; ++n)
            if (cycle()) return n;
        return 0;
    }

    std::vector<std::string> history_lines() const {
        std::vector<std::string> out;
        for (const auto& line : ui.list_lines(MAIN, ITEM_HISTORY_LIST)) out.push_back(line.text);
        return out;
    }
    using Lines = std::vector<std::string>;

    ScopedLocale locale{"C"};
    PtyPeer instrument;
    SerialPort port;
    RecordingWindows ui;
    DesktopViews views;
    AppState state;
    JobSchedule schedule;
};

TEST_F(JobScheduleTest, WithNothingRequestedTheListIsRebuiltOnEvery401stCycle) {
    EXPECT_EQ(cycles_until_refresh("10132"), 401);
    EXPECT_EQ(instrument.receive_line(), "his 5\r");
    EXPECT_EQ(history_lines(), Lines{"005 min. : 1013.2 hPa"});

    EXPECT_EQ(cycles_until_refresh("10140"), 401);
    EXPECT_EQ(history_lines(), Lines{"005 min. : 1014.0 hPa"});
}

TEST_F(JobScheduleTest, ARequestedRefreshRunsAtOnceAndLeavesTheCountAsItWas) {
    for (int n = 1; n <= 100; ++n) ASSERT_FALSE(cycle()) << n;
    // As the history point window asks after adding a point: with no window to answer.
    instrument.send("his:10132\r\n");
    place_request(state, request_code_for(JOB_REFRESH_HISTORY), NO_WINDOW);
    EXPECT_TRUE(cycle());
    EXPECT_EQ(history_lines(), Lines{"005 min. : 1013.2 hPa"});

    EXPECT_EQ(cycles_until_refresh("10140"), 300);
    EXPECT_EQ(history_lines(), Lines{"005 min. : 1014.0 hPa"});
}

TEST_F(JobScheduleTest, AJobDueWithTheRefreshPutsItOffToTheNextIdleCycle) {
    for (int n = 1; n <= 400; ++n) ASSERT_FALSE(cycle()) << n;
    instrument.send("erd:188\r\nerd:24910\r\nxme:done\r\n");
    place_erase_request(state, 188u << 16 | 24910u, REQUESTER);
    EXPECT_FALSE(cycle());
    EXPECT_EQ(instrument.receive_line(), "erd 0\r");
    EXPECT_EQ(instrument.receive_line(), "erd 1\r");
    EXPECT_EQ(instrument.receive_line(), "xme 2750\r");
    EXPECT_EQ(ui.posted(MSG_MEMORY_ERASED, REQUESTER).size(), 1u);

    EXPECT_EQ(cycles_until_refresh("10132"), 1);
    EXPECT_EQ(history_lines(), Lines{"005 min. : 1013.2 hPa"});
}
}  // namespace
