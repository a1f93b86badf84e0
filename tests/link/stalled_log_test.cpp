// A log file on a disk that stops answering: the writer waits alone. Polling, the display and
// the end of the run go on whatever the disk does.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "station/shutdown.h"
#include "tests/link/link_fixture.h"
#include "tests/support/stalled_disk.h"

namespace {
using namespace std::chrono_literals;

// Logging every second to a file in `files`, which the writer opens as the program does.
void log_every_second(AppState& state, const TempFolder& files) {
    set_log_file_name(state, files.file("run.txt").c_str());
    state.log_enabled = true;
    state.log_format = LogFormat::LIST;
    state.log_interval_s = 1;
    state.log_event->set();
    state.log_file = ::open(log_file_name(state).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

bool shows_pressure(const WindowCall& c, const std::string& text) {
    return c.kind == WindowCall::SEND && c.window == DISPLAY_WINDOW && c.message.text.find(text) != std::string::npos;
}

TEST_F(LinkTest, PollingAndTheDisplayGoOnWhileTheLogWriteIsStuck) {
    TempFolder files;
    log_every_second(state, files);
    StalledDisk disk;
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(disk.wait_stuck());

    // A new pressure reaches the display, cycle after cycle, while the line is not written.
    sim.set_pressure(9876);
    const std::size_t mark = ui.mark();
    ASSERT_TRUE(ui.wait_until([mark](const std::vector<WindowCall>& calls) {
        std::size_t cycles = 0, shown = 0;
        for (std::size_t i = mark; i < calls.size(); ++i) {
            cycles += posted_message(MSG_CYCLE_DONE)(calls[i]);
            shown += shows_pressure(calls[i], "987.6");
        }
        return cycles >= 5 && shown >= 5;
    }));
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_STATUS), "Pomiar --> OK");

    disk.release();
    ASSERT_TRUE(ui.wait_until([mark](const std::vector<WindowCall>& calls) {
        for (std::size_t i = mark; i < calls.size(); ++i)
            if (calls[i].kind == WindowCall::SET_TEXT && calls[i].item == ITEM_LOG_STATUS) return true;
        return false;
    }));
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_LOG_STATUS), "Rejestracja do pliku co 00h 00m 01s --> OK");
}

TEST_F(LinkTest, AStuckLogWriteDoesNotHoldUpTheEndOfTheRun) {
    // A run of its own, so that its state is gone before the stuck write returns.
    TempFolder files;
    auto run_state = std::make_unique<AppState>();
    set_defaults(*run_state);
    run_state->port_number = 1;
    run_state->main_window = MAIN_WINDOW;
    run_state->display_window = DISPLAY_WINDOW;
    run_state->log_event = std::make_unique<ManualResetEvent>();
    log_every_second(*run_state, files);
    auto run = std::make_unique<ProgramCommunicationThread>();
    StalledDisk disk;
    ASSERT_TRUE(sim.start(com_link(1)));
    run->start(*run_state);
    ASSERT_TRUE(disk.wait_stuck());

    const auto start = std::chrono::steady_clock::now();
    end_run(*run_state, *run);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(run->running());
    EXPECT_EQ(run_state->log_file, -1);

    // The writer left behind touches nothing of the ended run when its write comes back:
    // no window call (and no freed memory, which the address sanitizer run would see).
    run.reset();
    run_state.reset();
    const std::size_t mark = ui.mark();
    disk.release();
    ASSERT_TRUE(disk.wait_returned_and_closed());
    EXPECT_TRUE(ui.calls_since(mark).empty());
}
}  // namespace
