#pragma once
// The archive's writer: beside the link (a CycleObserver of the communication thread) it
// gathers the good readings (good_reading of state/reading.h) of every UTC minute, and a thread of its own writes each finished
// minute to the archive. Nothing of it runs under the state lock or on the window thread, and
// a disk that stops answering stops the archive alone, never polling, the display or the end
// of the program.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/minute_rows.h"
#include "link/communication_thread.h"
#include "state/app_state.h"

// How long the end of a run waits for a writer stuck in the disk before leaving it behind.
constexpr auto ARCHIVE_WRITER_STOP_WAIT = std::chrono::milliseconds(1000);
// Minutes kept in memory while the archive cannot be written (a week); the oldest go first.
constexpr std::size_t ARCHIVE_PENDING_LIMIT = 7 * 24 * 60;

struct ArchiveWriterOptions {
    std::string path;  // the database; empty: archive_path()
    // Milliseconds since 1970-01-01 00:00 UTC that a reading is filed under; empty: the time
    // the reading was taken. Tests that run the link move time with it.
    std::function<std::int64_t()> now_ms;
    std::size_t pending_limit = ARCHIVE_PENDING_LIMIT;
};

// What runs beside the link for the archive. The thread starts at once; the minute being
// gathered when the run ends is written (partial: its count says how many readings).
std::unique_ptr<CycleObserver> start_archive_writer(AppState& state, ArchiveWriterOptions options);
// The same with the archive in its place and the computer's clock: what programs give the
// communication thread, combined with the log writer by all_cycle_observers (see
// link/cycle_observers.h).
std::unique_ptr<CycleObserver> start_archive_writer(AppState& state);

// Who hears of the archive's problems: a failed write (said once until a write succeeds
// again) and a damaged file moved aside (said once). The line is for a user to read. A
// program without windows keeps the default, one line on stderr; the desktop program shows
// it over its main window. Called on the archive's thread.
using ArchiveReporter = std::function<void(const std::string& line)>;
// Installs `reporter` (an empty one puts the default back); returns the one before.
ArchiveReporter install_archive_reporter(ArchiveReporter reporter);

// Hands memory rows already in UTC minutes (a memory readout's or a back-fill's, which file
// each record by one rule, see RecordedTimes) of instrument `serial` to the running archive
// writer, which merges them (source memory) on its own thread. False when no archive writer
// runs; the rows are then not archived.
bool archive_memory_rows(std::uint32_t serial, const std::vector<MinuteRow>& rows);

// Hands a back-fill's floor of instrument `serial` (none: reached) to the running archive
// writer, which writes it after every row handed before it, in the same transaction as the
// last of them. False when no archive writer runs.
bool archive_backfill_floor(std::uint32_t serial, std::optional<std::int64_t> floor);

// Whether a writer that its run's end left behind is still in a call to the disk. Such a
// thread may hold the process: one in the kernel's uninterruptible sleep (a frozen disk, a
// hard network mount) keeps it from ending until the call returns, SIGKILL included.
bool archive_writer_stuck();

// The file the running archive writer writes; empty when none runs. Who compares the archive
// with the instrument's memory reads this one.
std::string running_archive_path();
