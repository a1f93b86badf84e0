// The archive writer beside the link, as the program runs it with the log writer: against the
// simulator on a real pseudo-terminal, and on a disk that stops answering.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "station/shutdown.h"
#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "link/cycle_observers.h"
#include "tests/archive/row_printing.h"
#include "tests/link/link_fixture.h"
#include "tests/support/stalled_disk.h"

namespace {
using namespace std::chrono_literals;

constexpr std::uint32_t SIM_SERIAL = 12345678;

class ArchiveLinkTest : public LinkTest {
protected:
    // The program's pair of observers, the archive's on the test's clock.
    MakeCycleObserver observers() {
        return all_cycle_observers({start_log_writer, [this](AppState& s) {
                                        return start_archive_writer(s, {path, [this] { return now_ms.load(); }});
                                    }});
    }
    std::vector<MinuteRow> rows() { return open_archive_reader(path)->rows(SIM_SERIAL, INT64_MIN, INT64_MAX); }
    bool wait_rows(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (rows().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::optional<std::uint32_t> serial() {
        std::lock_guard lock(state.lock);
        return state.instrument_serial;
    }
    // Makes the archive as an earlier run left it, so that a stalled disk stalls a minute's
    // write, not the file's making.
    void make_archive() {
        std::string problem, moved_to;
        ASSERT_TRUE(ArchiveDatabase::open(path, problem, moved_to)) << problem;
    }

    TempFolder files;
    const std::string path = files.file("archive.sqlite");
    std::atomic<std::int64_t> now_ms{29'000'000LL * 60'000};
};

TEST_F(ArchiveLinkTest, PolledReadingsOfTheIdentifiedInstrumentMakeLiveRows) {
    sim.set_pressure(10155);
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.CommunicationThread::start(state, observers());
    ASSERT_TRUE(wait_cycles(3));
    EXPECT_EQ(serial(), SIM_SERIAL);
    // The minute ends on the computer's clock; the readings of the next are not yet a row.
    now_ms += 60'000;
    const std::size_t polled = cycles();
    ASSERT_TRUE(wait_rows(1));
    sim.set_pressure(10165);
    ASSERT_TRUE(wait_cycles(polled + 3));
    comm.stop_and_join();
    const auto kept = rows();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].mean, 10155);
    EXPECT_GE(kept[0].count, 2);
    EXPECT_EQ(kept[0].source, RowSource::LIVE);
    EXPECT_EQ(kept[1].minute, kept[0].minute + 1);
    // The end of the run wrote the minute in progress; a reading or two may predate the change.
    EXPECT_EQ(kept[1].maximum, 10165);
    EXPECT_GE(kept[1].count, 2);
}

TEST_F(ArchiveLinkTest, TheSerialNumberIsKnownWhileTheInstrumentIsAndNoLonger) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.CommunicationThread::start(state, observers());
    ASSERT_TRUE(wait_identifications(SIM_SERIAL, 1));
    ASSERT_TRUE(wait_cycles(1));
    EXPECT_EQ(serial(), SIM_SERIAL);
    const std::size_t mark = ui.mark();
    sim.hang_up();
    ASSERT_TRUE(wait_no_link_reports(mark, 1));
    EXPECT_EQ(serial(), std::nullopt);
}

TEST_F(ArchiveLinkTest, PollingGoesOnWhileTheArchiveIsStuckAndItsMinutesAreWrittenLater) {
    make_archive();
    StalledDisk disk;
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.CommunicationThread::start(state, observers());
    ASSERT_TRUE(wait_cycles(2));
    now_ms += 60'000;
    ASSERT_TRUE(disk.wait_stuck());
    // Cycle after cycle while the write does not return; more minutes end meanwhile.
    for (int minute = 0; minute < 3; ++minute) {
        const std::size_t polled = cycles();
        ASSERT_TRUE(wait_cycles(polled + 2));
        now_ms += 60'000;
    }
    ASSERT_TRUE(wait_cycles(cycles() + 2));
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_STATUS), "Pomiar --> OK");
    EXPECT_TRUE(rows().empty());
    disk.release();
    ASSERT_TRUE(wait_rows(4));
    comm.stop_and_join();
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(ArchiveLinkTest, AStuckArchiveWriteDoesNotHoldUpTheEndOfTheRun) {
    make_archive();
    StalledDisk disk;
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.CommunicationThread::start(state, observers());
    ASSERT_TRUE(wait_cycles(2));
    now_ms += 60'000;
    ASSERT_TRUE(disk.wait_stuck());

    const auto start = std::chrono::steady_clock::now();
    end_run(state, comm);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(comm.running());
    // The writer left behind ends when its write comes back, and closes its files.
    disk.release();
    EXPECT_TRUE(disk.wait_returned_and_closed());
}

}  // namespace
