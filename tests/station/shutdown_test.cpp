/*
 * Checks end_run, which ends a run: with a list-format log being written, ending it stops the
 * communication thread and clears the state's log file, log event and main window, and the log
 * file on disk keeps its header and a reading. Ending a run whose thread never started leaves the
 * log file at -1.
 */
#include "station/shutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "state/messages.h"
#include "tests/link/link_fixture.h"

namespace {
TEST_F(LinkTest, EndingARunJoinsTheWorkersThenClosesTheLogFileWithEverythingWritten) {
    TempFolder files;
    const std::string log = files.file("run.txt");
    set_log_file_name(state, log.c_str());
    state.log_enabled = true;
    state.log_format = LogFormat::LIST;
    state.log_interval_s = 1;
    state.log_event->set();
    state.log_file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(state.log_file, 0);
    // Kept apart because end_run sets state.log_file to -1, so only this copy can show the
    // descriptor was closed.
    const int fd = state.log_file;
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    // The run is ended only after the log status has been set twice, so logging is under way when
    // end_run meets it.
    ASSERT_TRUE(ui.wait_for_count(
        [](const WindowCall& c) { return c.kind == WindowCall::SET_TEXT && c.item == ITEM_LOG_STATUS; }, 2));

    end_run(state, comm);
    EXPECT_FALSE(comm.running());
    EXPECT_EQ(state.log_file, -1);
    EXPECT_EQ(state.log_event, nullptr);
    EXPECT_EQ(state.main_window, NO_WINDOW);
    // fcntl fails on a descriptor that is no longer open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is closed
    std::ifstream in(log, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().rfind("Data i Godzina,Ci\x9Cnienie[hPa]\r\n", 0), 0u);
    EXPECT_NE(content.str().find(",1013.2\r\n"), std::string::npos);
}

TEST(EndRun, IsSafeWhenCommunicationNeverStarted) {
    AppState state;
    set_defaults(state);
    CommunicationThread never_started;
    end_run(state, never_started);
    EXPECT_EQ(state.log_file, -1);
}
}  // namespace
