// Records to rows, rows to the table in the order they were written with their years, and
// the texts of the table's cells.
#include "memory/memory_table.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/scoped_locale.h"
#include "tools/vt310-sim/simulator.h"

namespace {

// Fills the fields by position: year, month, a zero, day, hour, minute, then zero for the seconds
// and the last field. Each value is narrowed to 16 bits, so it must lie in 0..65535.
SystemTime date(int year, int month, int day, int hour = 12, int minute = 0) {
    const auto field = [](int value) { return static_cast<std::uint16_t>(value); };
    return {field(year), field(month), 0, field(day), field(hour), field(minute), 0, 0};
}

// Year 0 is what decode_record gives, since a record carries no year; assign_years fills it in.
// The row is marked valid so it takes part in the year walk.
MemoryRow row_on(int month, int day, int hour = 12, int minute = 0) {
    MemoryRow row;
    row.time = date(0, month, day, hour, minute);
    row.valid = true;
    return row;
}

// A row of the year tables: month and day, and whether its check byte held. {0, 0, false} is
// the zero record of a page not read.
struct Dated {
    int month, day;
    // Defaults to true, so {month, day} alone is a sound row.
    bool sound = true;
};

// A record as the instrument stores it, in the bytes of the page that carries it.
std::array<std::uint8_t, RECORD_BYTES> stored(const sim::Record& record) {
    // The record's fields, in order, are pressure, minute, hour, day and month. It encodes to
    // three 16-bit words.
    const auto words = sim::encode_record(record);
    std::array<std::uint8_t, RECORD_BYTES> bytes{};
    for (int w = 0; w < 3; ++w) {
        // Low byte first, the same order page_bytes keeps: the word 0x2794 becomes 0x94 then 0x27.
        bytes[2 * w] = static_cast<std::uint8_t>(words[w] & 0xFF);
        bytes[2 * w + 1] = static_cast<std::uint8_t>(words[w] >> 8);
    }
    return bytes;
}

// Pages for every position, each record carrying its own position as its pressure and,
// when given, a time.
std::vector<std::uint8_t> numbered_memory(int pages = MEMORY_PAGES) {
    // Each record's pressure is its position (at most 4095 here, so it fits 16 bits), which lets
    // the table tests read positions back from rows.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(pages) * PAGE_BYTES);
    for (int position = 0; position < pages * PAGE_RECORDS; ++position) {
        // Every record is 10 March 12:00. With today at 11 March 2020, no year turns and every row
        // gets 2020.
        const auto bytes = stored({static_cast<std::uint16_t>(position), 0, 12, 10, 3});
        std::copy(bytes.begin(), bytes.end(), memory.begin() + position * RECORD_BYTES);
    }
    return memory;
}

void store_at(std::vector<std::uint8_t>& memory, int position, const sim::Record& record) {
    const auto bytes = stored(record);
    // Overwrites the one position in place. The position must lie within the pages given.
    std::copy(bytes.begin(), bytes.end(), memory.begin() + position * RECORD_BYTES);
}

TEST(MemoryRecord, DecodesEveryFieldFromItsPlace) {
    // 12 May 14:30, 1013.2 hPa, by the bit layout: the day's fifth bit sits in the hour's byte.
    const std::uint8_t may_12[] = {0x94, 0x27, 30, 14, 0, 0xC5};
    // The sum of the five bytes other than byte 4, kept to its low byte. Byte 4 then holds its
    // complement, which makes the check hold.
    const std::uint8_t sum = (0x94 + 0x27 + 30 + 14 + 0xC5) & 0xFF;
    std::uint8_t checked[RECORD_BYTES];
    std::copy(std::begin(may_12), std::end(may_12), checked);
    checked[4] = static_cast<std::uint8_t>(~sum);
    const MemoryRow row = decode_record(checked);
    EXPECT_EQ(row.pressure, 10132u);
    EXPECT_EQ(row.time.month, 5);
    EXPECT_EQ(row.time.day, 12);
    EXPECT_EQ(row.time.hour, 14);
    EXPECT_EQ(row.time.minute, 30);
    EXPECT_EQ(row.time.year, 0);
    EXPECT_EQ(row.time.second, 0);
    EXPECT_TRUE(row.valid);

    // Flipping a single bit of the check byte is enough to fail the check.
    checked[4] ^= 0x01;
    EXPECT_FALSE(decode_record(checked).valid);
    // All zero bytes sum to 0, whose complement is 0xFF and not the 0 stored, so the check byte
    // built by the rule above fails.
    const std::uint8_t zero[RECORD_BYTES] = {};
    EXPECT_FALSE(decode_record(zero).valid) << "an unread record must fail its check";
}

TEST(MemoryRecord, ReadsBackWhatTheInstrumentStores) {
    // These cover pressure 0 and 65535, minute 59, hour 23, day 31 and month 12. Days 16, 17 and
    // 31 set the day's bit of value 16; days 1 and 15 leave it clear.
    const sim::Record records[] = {
        {0, 0, 0, 1, 1}, {65535, 59, 23, 31, 12}, {10132, 5, 7, 16, 2}, {9870, 45, 19, 15, 11}, {1, 1, 1, 17, 9},
    };
    for (const sim::Record& record : records) {
        // The days differ, so the trace names the failing record.
        SCOPED_TRACE(record.day);
        const MemoryRow row = decode_record(stored(record).data());
        EXPECT_EQ(row.pressure, record.pressure);
        EXPECT_EQ(row.time.minute, record.minute);
        EXPECT_EQ(row.time.hour, record.hour);
        EXPECT_EQ(row.time.day, record.day);
        EXPECT_EQ(row.time.month, record.month);
        EXPECT_TRUE(row.valid);
    }
}

TEST(MemoryRecord, PageBytesKeepTheLowByteOfEachWordFirst) {
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> words{};
    words[0] = 0x2794;
    words[95] = 0xC5FF;
    const auto bytes = page_bytes(words);
    EXPECT_EQ(bytes[0], 0x94);
    EXPECT_EQ(bytes[1], 0x27);
    // Word 95 lands at bytes 2 × 95 = 190 and 191.
    EXPECT_EQ(bytes[190], 0xFF);
    EXPECT_EQ(bytes[191], 0xC5);
}

// Traced from the cases: the walk starts at the newest row in today's year and steps back one year
// whenever a row's month and day fall after those of the next newer dated row, or after today for
// the newest. With today 3 January 2020 and rows 3/1, 2/1, 3/1: the newest 3/1 is after today, so
// 2019; 2/1 is before 3/1, so 2019; the oldest 3/1 is after 2/1, so 2018. A date equal to the
// newer one turns no year. Undated rows turn nothing; between 12/30 and 1/1 they take 2019, the
// older side's year.
TEST(MemoryYears, AssignedWalkingBackFromToday) {
    const struct {
        const char* what;
        std::vector<Dated> dates;  // oldest first
        SystemTime today;
        std::vector<int> years;
    } cases[] = {
        {"across the new year", {{12, 30}, {12, 31}, {1, 1}, {1, 2}}, date(2020, 1, 3), {2019, 2019, 2020, 2020}},
        {"the newest after today", {{1, 5}, {1, 6}}, date(2020, 1, 3), {2019, 2019}},
        {"the newest today", {{1, 2}, {1, 3}}, date(2020, 1, 3), {2020, 2020}},
        {"two turns of the year", {{3, 1}, {2, 1}, {3, 1}}, date(2020, 1, 3), {2018, 2019, 2019}},
        {"one row", {{7, 4}}, date(2021, 8, 1), {2021}},
        // Rows that are no calendar date turn no year; they take the year of their place.
        {"unread rows after the rows read", {{10, 1}, {11, 1}, {0, 0, false}, {0, 0, false}}, date(2024, 12, 13),
         {2024, 2024, 2024, 2024}},
        {"unread rows before the new year", {{12, 30}, {0, 0, false}, {1, 1}}, date(2020, 1, 3), {2019, 2019, 2020}},
        {"a record whose check byte failed", {{12, 30}, {5, 3, false}, {1, 1}}, date(2020, 1, 3), {2019, 2019, 2020}},
        {"a damaged record as the newest", {{1, 1}, {12, 24, false}}, date(2020, 1, 3), {2020, 2020}},
        {"day 0, month 13 and 31 April with a sound check byte", {{3, 1}, {3, 0}, {13, 5}, {4, 31}, {3, 2}},
         date(2020, 3, 5), {2020, 2020, 2020, 2020, 2020}},
        {"29 February is a date of some year", {{2, 28}, {2, 29}, {2, 28}}, date(2021, 3, 1), {2020, 2020, 2021}},
        {"nothing but unread rows", {{0, 0, false}, {0, 0, false}}, date(2020, 1, 3), {2020, 2020}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MemoryRow> rows;
        for (const Dated& d : c.dates) {
            rows.push_back(row_on(d.month, d.day));
            // The sound flag is written onto valid after row_on has set it, so one Dated entry
            // drives both.
            rows.back().valid = d.sound;
        }
        assign_years(rows, c.today);
        std::vector<int> years;
        for (const MemoryRow& row : rows) years.push_back(row.time.year);
        EXPECT_EQ(years, c.years);
    }
}

TEST(MemoryYears, RowsOfOneDayShareTheirYearWhateverTheirHours) {
    // The later hour comes first: only month and day count, so no year turns between them.
    std::vector<MemoryRow> rows{row_on(3, 10, 23, 0), row_on(3, 10, 1, 0), row_on(3, 11, 0, 30)};
    assign_years(rows, date(2020, 3, 11));
    for (const MemoryRow& row : rows) EXPECT_EQ(row.time.year, 2020);
}

TEST(MemoryTable, RowsFollowTheMemoryFromItsOldestRecordRoundTheRing) {
    const std::vector<std::uint8_t> memory = numbered_memory();
    // The walk starts at position 4000, runs to 4095, wraps to 0 and ends at 3999: row 96 is
    // position 0. Because the fourth argument equals the oldest position here, no row moves. A
    // record count of 0 gives no rows.
    const std::vector<MemoryRow> rows = build_record_table(memory, 4000, MEMORY_RECORDS, 4000, date(2020, 3, 11));
    ASSERT_EQ(rows.size(), 4096u);
    EXPECT_EQ(rows[0].pressure, 4000u);
    EXPECT_EQ(rows[95].pressure, 4095u);
    EXPECT_EQ(rows[96].pressure, 0u);
    EXPECT_EQ(rows[4095].pressure, 3999u);
    EXPECT_TRUE(build_record_table(memory, 0, 0, 0, date(2020, 3, 11)).empty());
}

TEST(MemoryTable, RecordsWrittenDuringTheReadoutMoveToTheEnd) {
    // From the cases, the rewritten records are 4000..4002, just below the fourth argument, 4003.
    // A record stamped 11 March 12:04, a minute before now, goes to the end after 3999. One
    // stamped 8 March 09:00 keeps its place at the front, as in "none of them".
    const SystemTime now = date(2020, 3, 11, 12, 5);
    // Positions 4000..4002 were written again while the memory was read: with the time of
    // now when their page was read after that, with their old time (days ago) otherwise.
    const struct {
        const char* what;
        std::vector<bool> read_after_writing;  // positions 4000, 4001, 4002
        std::vector<std::uint32_t> first_rows, last_rows;
    } cases[] = {
        {"all three read after they were written", {true, true, true}, {4003, 4004}, {3999, 4000, 4001, 4002}},
        {"none of them", {false, false, false}, {4000, 4001}, {3997, 3998, 3999}},
        {"the first only", {true, false, false}, {4001, 4002, 4003}, {3999, 4000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> memory = numbered_memory();
        for (int k = 0; k < 3; ++k)
            store_at(memory, 4000 + k,
                     c.read_after_writing[k] ? sim::Record{static_cast<std::uint16_t>(4000 + k), 4, 12, 11, 3}
                                             : sim::Record{static_cast<std::uint16_t>(4000 + k), 0, 9, 8, 3});
        const auto rows = build_record_table(memory, 4000, MEMORY_RECORDS, 4003, now);
        ASSERT_EQ(rows.size(), 4096u);
        for (std::size_t i = 0; i < c.first_rows.size(); ++i) EXPECT_EQ(rows[i].pressure, c.first_rows[i]) << i;
        for (std::size_t i = 0; i < c.last_rows.size(); ++i)
            EXPECT_EQ(rows[4096 - c.last_rows.size() + i].pressure, c.last_rows[i]) << i;
        EXPECT_EQ(rows.back().time.year, 2020);
    }
}

TEST(MemoryTable, ARecordWrittenJustBeforeNewYearsMidnightStillCountsAsNew) {
    std::vector<std::uint8_t> memory = numbered_memory();
    // A newest record dated after today's 1 January still moves to the end; because 31/12 falls
    // after 1/1, it steps back to 2020.
    store_at(memory, 10, {10, 58, 23, 31, 12});  // 31 Dec 23:58, read at 00:03 on 1 Jan
    const auto rows = build_record_table(memory, 10, MEMORY_RECORDS, 11, date(2021, 1, 1, 0, 3));
    EXPECT_EQ(rows.back().pressure, 10u);
    EXPECT_EQ(rows.back().time.year, 2020);
    // With position 10 moved to the end, the table starts at 11, the position after it.
    EXPECT_EQ(rows.front().pressure, 11u);
}

TEST(MemoryTable, AFailedSecondPageLeavesTheRowsReadInTheirYear) {
    // 64 daily records from 1 October, read on 13 December; the second page failed.
    std::vector<std::uint8_t> memory(2 * PAGE_BYTES);
    for (int i = 0; i < PAGE_RECORDS; ++i) {
        const int day = 1 + i % 31;
        // Day 1 + i % 31 with month 10 for i < 31: i = 30 is 31 October and i = 31 is 1 November.
        store_at(memory, i, {static_cast<std::uint16_t>(10000 + i), 0, 12, static_cast<std::uint8_t>(day),
                             static_cast<std::uint8_t>(i < 31 ? 10 : 11)});
    }
    // The second page's bytes stay zero, as a page that failed to read leaves them. Its rows have
    // no date, so they turn no year and the rows read keep 2024.
    std::fill(memory.begin() + PAGE_BYTES, memory.end(), 0);
    const auto rows = build_record_table(memory, 0, 64, 0, date(2024, 12, 13));
    ASSERT_EQ(rows.size(), 64u);
    for (int i = 0; i < PAGE_RECORDS; ++i) EXPECT_EQ(rows[i].time.year, 2024) << i;
    EXPECT_EQ(rows[0].time.month, 10);
    EXPECT_EQ(rows[0].time.day, 1);
    EXPECT_EQ(rows[31].time.month, 11);
    for (int i = PAGE_RECORDS; i < 64; ++i) EXPECT_FALSE(rows[i].valid) << i;
}

TEST(MemoryTable, APositionWhosePageWasNotReadIsAnUnreadRecord) {
    // Only pages 0 and 1 were read, yet a record count and an oldest position claim rows from
    // positions far beyond them: those rows are zero records, never bytes past the pages.
    std::vector<std::uint8_t> two_pages = numbered_memory(2);
    // Rows 0..5 are positions 4090..4095, past the two pages, so they are zero records. Row 6
    // wraps to position 0, and row 39 is position 33.
    const auto rows = build_record_table(two_pages, 4090, 40, 4090, date(2020, 3, 11));
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[5].pressure, 0u);
    EXPECT_FALSE(rows[5].valid);
    EXPECT_EQ(rows[6].pressure, 0u);  // position 0, read
    EXPECT_TRUE(rows[6].valid);
    EXPECT_EQ(rows[39].pressure, 33u);
    // A count beyond the memory is capped at 4096 rows.
    EXPECT_EQ(build_record_table(two_pages, 0, 100000, 0, date(2020, 3, 11)).size(), 4096u);
}

TEST(MemoryCells, FollowTheUsersLocale) {
    MemoryRow row = row_on(5, 12, 14, 30);
    row.time.year = 2019;
    row.pressure = 10132;
    // A zero row: month 0 and day 0 give no date, so the date cell shows question marks.
    const MemoryRow unread{};
    const struct {
        const char* locale;
        std::vector<std::string> cells, unread_cells;
    } cases[] = {
        {"pl_PL.UTF-8", {"0001", "12.05.2019", "14:30", "1013,2"}, {"4096", "?????", "00:00", "0,0"}},
        {"en_US.UTF-8", {"0001", "5/12/19", "2:30\u202FPM", "1013.2"}, {"4096", "?????", "12:00\u202FAM", "0.0"}},
        {"sv_SE.UTF-8", {"0001", "2019-05-12", "14:30", "1013,2"}, {"4096", "?????", "00:00", "0,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedLocale locale(c.locale);
        for (int column = 0; column < MEMORY_COLUMNS; ++column) {
            EXPECT_EQ(memory_cell_text(row, 0, column), c.cells[column]) << column;
            EXPECT_EQ(memory_cell_text(unread, 4095, column), c.unread_cells[column]) << column;
        }
    }
}

TEST(MemoryCells, ADamagedDateOrTimeShowsQuestionMarks) {
    ScopedLocale locale("pl_PL.UTF-8");
    const struct {
        SystemTime time;
        const char *date, *time_text;
    } cases[] = {
        {date(2019, 2, 30, 10, 5), "?????", "10:05"},
        {date(2019, 13, 1, 10, 5), "?????", "10:05"},
        {date(2019, 5, 0, 10, 5), "?????", "10:05"},
        {date(2019, 5, 1, 24, 5), "1.05.2019", "?????"},
        {date(2019, 5, 1, 10, 60), "1.05.2019", "?????"},
        {date(2020, 2, 29, 23, 59), "29.02.2020", "23:59"},
    };
    for (const auto& c : cases) {
        MemoryRow row;
        row.time = c.time;
        EXPECT_EQ(memory_cell_text(row, 0, COLUMN_DATE), c.date) << c.time.month << "/" << c.time.day;
        EXPECT_EQ(memory_cell_text(row, 0, COLUMN_TIME), c.time_text) << c.time.hour << ":" << c.time.minute;
    }
}

}  // namespace
