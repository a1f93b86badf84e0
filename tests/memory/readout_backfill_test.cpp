// The memory readout and back-fill file a record in one minute: one memory, read out through
// the readout's conversation and walked by back-fill, each into an archive of its own, gives
// the same rows in both, across both changes of time.
#include <gtest/gtest.h>

#include <climits>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "memory/backfill.h"
#include "memory/memory_readout.h"
#include "platform/civil_time.h"
#include "tests/archive/row_printing.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
constexpr std::uint32_t SERIAL = 4711;
constexpr int OLDEST_POSITION = 1000;

// A full memory that wrapped: one record on each whole hour of a clock that follows the zone
// of Warsaw on its own (it changes its time at its own 02:00 or 03:00) and runs `offset_s`
// ahead of the computer's, from the autumn of 2025 through the spring of 2026, so it holds
// both nights of the changes of time (the repeated hour of 26 October, the skipped one of 29
// March). The oldest record is at OLDEST_POSITION.
struct WrappedMemory {
    std::vector<std::uint16_t> words = std::vector<std::uint16_t>(MEMORY_RECORDS * 3, 0xFFFF);
    std::int64_t newest_utc = 0;

    WrappedMemory(std::int64_t first_utc, std::int64_t offset_s) {
        for (int i = 0; i < MEMORY_RECORDS; ++i) {
            const std::int64_t utc = first_utc + std::int64_t{i} * 3600 - offset_s;
            const SystemTime clock = civil_fields(local_civil_seconds(utc + offset_s));
            const auto words_of = sim::encode_record({static_cast<std::uint16_t>(9900 + i % 300), static_cast<std::uint8_t>(clock.minute),
                                                      static_cast<std::uint8_t>(clock.hour), static_cast<std::uint8_t>(clock.day),
                                                      static_cast<std::uint8_t>(clock.month)});
            const std::size_t position = static_cast<std::size_t>((OLDEST_POSITION + i) % MEMORY_RECORDS);
            std::copy(words_of.begin(), words_of.end(), words.begin() + static_cast<std::ptrdiff_t>(position * 3));
            newest_utc = utc;
        }
    }
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> page_words(int page) const {
        std::array<std::uint16_t, MEMORY_PAGE_WORDS> w{};
        std::copy_n(words.begin() + page * MEMORY_PAGE_WORDS, MEMORY_PAGE_WORDS, w.begin());
        return w;
    }
};

// The two clocks as the memory info or the survey reads them, at UTC second `now`.
MemorySurvey clocks_at(std::int64_t now, std::int64_t offset_s) {
    MemorySurvey clocks;
    clocks.utc_s = now;
    clocks.computer_time = civil_fields(local_civil_seconds(now));
    clocks.instrument_time = civil_fields(local_civil_seconds(now + offset_s));
    clocks.interval = 60;
    return clocks;
}

// The readout's conversation, answered from the memory, and its hand-over's rows.
std::vector<MinuteRow> read_out(const WrappedMemory& memory, const MemorySurvey& clocks) {
    MemoryReadout readout;
    const std::int64_t info = encode_memory_info({MEMORY_RECORDS, OLDEST_POSITION});
    ReadoutStep step = readout_memory_info(readout, 1, info);
    while (step.kind == ReadoutStep::ASK && decode_job_request(step.request).job == JOB_READ_MEMORY_PAGE) {
        const PageAnswer ok = encode_page_answer(true);
        step = readout_page(readout, ok.wparam, ok.lparam, memory.page_words(readout.current_page));
    }
    EXPECT_EQ(step.kind, ReadoutStep::ASK);  // a full memory: where its oldest record is now
    EXPECT_EQ(readout_complete(readout, 1, info, clocks.computer_time).kind, ReadoutStep::COMPLETE);
    return readout_minute_rows(readout.rows, clocks);
}

// Back-fill's walk of the whole memory, page by page as the driver hands its rows over.
std::vector<std::vector<MinuteRow>> back_fill(const WrappedMemory& memory, const MemorySurvey& clocks) {
    BackfillStart start;
    start.serial = SERIAL;
    start.record_count = MEMORY_RECORDS;
    start.oldest_position = OLDEST_POSITION;
    start.interval_minutes = clocks.interval;
    start.instrument_time = clocks.instrument_time;
    start.computer_time = clocks.computer_time;
    start.now_utc_s = clocks.utc_s;
    Backfill backfill(start);
    std::vector<std::vector<MinuteRow>> pages;
    while (auto page = backfill.next_page()) {
        pages.push_back(backfill.take_page(page_bytes(memory.page_words(*page))));
        if (pages.size() > MEMORY_PAGES) break;
    }
    return pages;
}

std::vector<MinuteRow> archived(const std::string& path, const std::vector<std::vector<MinuteRow>>& batches) {
    std::string problem, moved_to;
    {
        auto database = ArchiveDatabase::open(path, problem, moved_to);
        if (!database) {
            ADD_FAILURE() << problem;
            return {};
        }
        for (const auto& batch : batches) {
            std::vector<ArchivedRow> rows;
            for (const MinuteRow& row : batch) rows.push_back({SERIAL, row});
            EXPECT_EQ(database->write(rows), ArchiveWrite::WRITTEN) << database->problem();
        }
    }
    return open_archive_reader(path)->rows(SERIAL, INT64_MIN, INT64_MAX);
}

TEST(ReadoutAndBackfill, OneMemoryAcrossBothChangesOfTimeGivesTheSameRows) {
    ScopedZone zone("Europe/Warsaw");
    TempFolder folder;
    // Clocks in step, and an instrument's a few seconds fast or slow: its records fall on whole
    // minutes of its own clock and keep them, whichever second the two clocks were read in.
    for (const std::int64_t offset_s : {0, 20, -25}) {
        SCOPED_TRACE(offset_s);
        const WrappedMemory memory(utc_minute(2025, 10, 20, 22, 0) * 60, offset_s);
        // Read out in April, under summer time: another zone offset than most records had.
        const MemorySurvey clocks = clocks_at(memory.newest_utc + 37 * 60 + 13, offset_s);
        const std::string name = std::to_string(offset_s);
        const std::vector<MinuteRow> readout = archived(folder.file("readout" + name + ".sqlite"), {read_out(memory, clocks)});
        const std::vector<MinuteRow> backfilled = archived(folder.file("backfill" + name + ".sqlite"), back_fill(memory, clocks));
        ASSERT_EQ(readout.size(), static_cast<std::size_t>(MEMORY_RECORDS));
        EXPECT_EQ(readout, backfilled);
        // Both are the minutes the records were taken in: the repeated hour twice, an hour
        // apart, and every step an hour.
        for (std::size_t i = 1; i < readout.size(); ++i) ASSERT_EQ(readout[i].minute - readout[i - 1].minute, 60) << i;
        EXPECT_EQ(readout.front().minute, utc_minute(2025, 10, 20, 22, 0) - floor_div(offset_s + 30, 60));
    }
}

}  // namespace
