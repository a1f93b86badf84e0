// Back-fill's walk over a memory image under the zone of Warsaw: which pages it reads, where it
// stops, the UTC minute of every record across the changes of time, a clock off, bad records,
// a wrapped memory and a walk resumed after a lost link.
#include "memory/backfill.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "tests/support/scoped_zone.h"
#include "tools/vt310-sim/simulator.h"

namespace {
constexpr int POSITIONS = 4096;

class WarsawTime : public ::testing::Test {
    ScopedZone zone_{"Europe/Warsaw"};
};

std::int64_t utc_of(int year, int month, int day, int hour, int minute) {
    return utc_minute(year, month, day, hour, minute) * 60;
}

SystemTime calendar(std::int64_t seconds, bool local) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    return SystemTime{static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1), 0,
                      static_cast<std::uint16_t>(tm.tm_mday), static_cast<std::uint16_t>(tm.tm_hour),
                      static_cast<std::uint16_t>(tm.tm_min), static_cast<std::uint16_t>(tm.tm_sec), 0};
}

// The instrument's clock at UTC second `utc`: the computer's local time and the offset.
SystemTime instrument_clock(std::int64_t utc, std::int64_t offset_s) {
    const SystemTime local = calendar(utc, true);
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    return calendar(timegm(&tm) + offset_s, false);
}

// The instrument's memory: the records of `utcs` (oldest first) from position `first`.
struct MemoryImage {
    std::vector<std::uint16_t> words = std::vector<std::uint16_t>(POSITIONS * 3, 0);
    std::int32_t count = 0;
    std::int32_t first = 0;
    std::map<std::int64_t, std::int32_t> pressures;  // by UTC minute, the records kept

    MemoryImage(const std::vector<std::int64_t>& utcs, std::int64_t offset_s, int first_position = 0)
        : MemoryImage(utcs, std::vector<std::int64_t>(utcs.size(), offset_s), first_position) {}
    // Each record with its clock's offset when it was written.
    MemoryImage(const std::vector<std::int64_t>& utcs, const std::vector<std::int64_t>& offsets, int first_position = 0)
        : first(first_position) {
        // A memory that wrapped keeps the newest 4096.
        const std::size_t skip = utcs.size() > POSITIONS ? utcs.size() - POSITIONS : 0;
        for (std::size_t i = skip; i < utcs.size(); ++i) {
            const SystemTime t = instrument_clock(utcs[i], offsets[i]);
            const auto pressure = static_cast<std::uint16_t>(9800 + i % 700);
            const auto record = sim::encode_record({pressure, static_cast<std::uint8_t>(t.minute), static_cast<std::uint8_t>(t.hour),
                                                    static_cast<std::uint8_t>(t.day), static_cast<std::uint8_t>(t.month)});
            const std::size_t position = static_cast<std::size_t>(first + count) % POSITIONS;
            std::copy(record.begin(), record.end(), words.begin() + static_cast<std::ptrdiff_t>(position * 3));
            pressures[utcs[i] / 60] = pressure;
            ++count;
        }
    }
    std::array<std::uint8_t, PAGE_BYTES> page(int p) const {
        std::array<std::uint16_t, MEMORY_PAGE_WORDS> w{};
        std::copy_n(words.begin() + p * MEMORY_PAGE_WORDS, MEMORY_PAGE_WORDS, w.begin());
        return page_bytes(w);
    }
    void spoil(int position) { words[static_cast<std::size_t>(position) * 3 + 2] ^= 0x00FF; }
};

std::vector<std::int64_t> every(std::int64_t first_utc, int interval_min, int count) {
    std::vector<std::int64_t> utcs;
    for (int i = 0; i < count; ++i) utcs.push_back(first_utc + std::int64_t{i} * interval_min * 60);
    return utcs;
}

BackfillStart start_for(const MemoryImage& memory, std::int64_t now_utc, std::int64_t offset_s, int interval,
                        std::vector<std::int64_t> held) {
    BackfillStart start;
    start.serial = 7;
    start.record_count = memory.count;
    start.oldest_position = memory.first;
    start.interval_minutes = interval;
    start.computer_time = calendar(now_utc, true);
    start.instrument_time = instrument_clock(now_utc, offset_s);
    start.now_utc_s = now_utc;
    start.held_minutes = std::move(held);
    return start;
}

struct Walked {
    std::vector<MinuteRow> rows;
    std::vector<int> pages;
};

Walked run(Backfill& backfill, const MemoryImage& memory) {
    Walked result;
    while (auto page = backfill.next_page()) {
        result.pages.push_back(*page);
        const auto rows = backfill.take_page(memory.page(*page));
        result.rows.insert(result.rows.end(), rows.begin(), rows.end());
        if (result.pages.size() > 200) break;
    }
    return result;
}

std::vector<std::int64_t> minutes_of(const std::vector<MinuteRow>& rows) {
    std::vector<std::int64_t> m;
    for (const MinuteRow& r : rows) m.push_back(r.minute);
    std::sort(m.begin(), m.end());
    return m;
}

std::vector<std::int64_t> minute_range(std::int64_t first, std::int64_t last, int step = 1) {
    std::vector<std::int64_t> m;
    for (std::int64_t x = first; x <= last; x += step) m.push_back(x);
    return m;
}
}  // namespace

using BackfillTest = WarsawTime;

// A summer noon; the instrument recorded every minute, the program was away for `gap` minutes
// before now and had archived every minute before the gap. The pages read are those the gap
// covers and the one where the archive is met; a gap longer than the memory names the lost part.
TEST_F(BackfillTest, OutagesOfEveryLengthFillExactlyTheGap) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;  // 12:00:20 in Warsaw
    const std::int64_t now_minute = now / 60;
    struct Case {
        int gap;       // minutes missing, the newest one the minute before now
        int recorded;  // records the instrument wrote in all
        int first;     // position of the oldest record when the memory is full
    } cases[] = {{10, 600, 0}, {180, 2000, 0}, {1440, 4000, 0}, {6000, 9000, 1234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        const std::int64_t newest = (now_minute - 1) * 60;
        MemoryImage memory(every(newest - std::int64_t{c.recorded - 1} * 60, 1, c.recorded), 0, c.first);
        const std::int64_t gap_first = now_minute - c.gap;
        std::vector<std::int64_t> held = minute_range(gap_first - 9000, gap_first - 1);
        Backfill backfill(start_for(memory, now, 0, 1, held));
        const int expected_pages = backfill.pages_expected();
        const Walked r = run(backfill, memory);

        const std::int64_t oldest_kept = now_minute - std::min(c.recorded, POSITIONS);
        const auto filled = minutes_of(r.rows);
        EXPECT_EQ(filled, minute_range(std::max(gap_first, oldest_kept), now_minute - 1));
        EXPECT_EQ(backfill.minutes_filled(), static_cast<std::int64_t>(filled.size()));
        for (const MinuteRow& row : r.rows) {
            EXPECT_EQ(row.source, RowSource::MEMORY);
            EXPECT_EQ(row.count, 1);
            EXPECT_EQ(row.mean, memory.pressures.at(row.minute));
        }
        const int gap_records = std::min(c.gap, POSITIONS);
        EXPECT_LE(static_cast<int>(r.pages.size()), (gap_records + 31) / 32 + 2);
        EXPECT_LE(std::abs(expected_pages - static_cast<int>(r.pages.size())), 1);
        if (c.gap > POSITIONS) {
            ASSERT_TRUE(backfill.lost());
            EXPECT_EQ(*backfill.lost(), (MinuteSpan{gap_first, oldest_kept - 1}));
            EXPECT_NE(backfill_end_text(backfill, false).find("Brak pomiarów od "), std::string::npos);
        } else {
            EXPECT_FALSE(backfill.lost());
        }
    }
}

TEST_F(BackfillTest, NothingMissingReadsOnePageAndFillsNothing) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;
    const std::int64_t now_minute = now / 60;
    MemoryImage memory(every((now_minute - 100) * 60, 1, 100), 0);
    Backfill backfill(start_for(memory, now, 0, 1, minute_range(now_minute - 200, now_minute - 1)));
    const Walked r = run(backfill, memory);
    EXPECT_EQ(r.pages, std::vector<int>{3});
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(backfill_end_text(backfill, false), "Archiwum uzupełnione z pamięci przyrządu: 0 minut.");
}

// A record with a failed check byte in the middle of the gap is passed over, and the walk goes
// on past it to the archive; so is a record of a date no calendar has.
TEST_F(BackfillTest, BadRecordsAreSkippedAndNeverEndTheWalk) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;
    const std::int64_t now_minute = now / 60;
    MemoryImage memory(every((now_minute - 300) * 60, 1, 300), 0);
    memory.spoil(150);
    const auto bad_date = sim::encode_record({10000, 10, 10, 31, 2});  // 31 February
    std::copy(bad_date.begin(), bad_date.end(), memory.words.begin() + 160 * 3);
    Backfill backfill(start_for(memory, now, 0, 1, minute_range(now_minute - 400, now_minute - 201)));
    const Walked r = run(backfill, memory);
    auto expected = minute_range(now_minute - 200, now_minute - 1);
    std::erase(expected, now_minute - 300 + 150);
    std::erase(expected, now_minute - 300 + 160);
    EXPECT_EQ(minutes_of(r.rows), expected);
    EXPECT_EQ(backfill.records_skipped(), 2);
}

// The instrument's clock 20 minutes ahead or behind, or across midnight of New Year: each
// record lands on the computer's minute it was taken in.
TEST_F(BackfillTest, ClockOffsetsAndTheTurnOfTheYear) {
    struct Case {
        std::int64_t now;
        std::int64_t offset_s;
    } cases[] = {
        {utc_of(2026, 6, 15, 10, 0) + 20, 20 * 60},
        {utc_of(2026, 6, 15, 10, 0) + 20, -20 * 60 - 7},
        {utc_of(2027, 1, 1, 0, 30), 0},  // 01:30 on 1 January in Warsaw; records from the old year
        {utc_of(2026, 12, 31, 22, 50), 20 * 60},  // the instrument already in the new year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset_s);
        const std::int64_t now_minute = c.now / 60;
        const auto utcs = every((now_minute - 180) * 60, 1, 180);
        MemoryImage memory(utcs, c.offset_s);
        Backfill backfill(start_for(memory, c.now, c.offset_s, 1, minute_range(now_minute - 300, now_minute - 121)));
        EXPECT_EQ(backfill.clock_offset(), c.offset_s);
        const Walked r = run(backfill, memory);
        // An offset of a part of a minute moves each record into the minute before, the oldest
        // of the gap into the archive's newest: there the walk stops.
        const std::int64_t shift = c.offset_s % 60 != 0 ? 1 : 0;
        EXPECT_EQ(minutes_of(r.rows), minute_range(now_minute - 120, now_minute - 1 - shift));
    }
}

// Records every `interval` minutes through the night summer time ends (25 October 2026, 03:00
// CEST back to 02:00 CET) or begins (29 March 2026, 02:00 CET on to 03:00 CEST): every record
// keeps its own UTC minute, the repeated hour's twice, and nothing is filled twice.
TEST_F(BackfillTest, TheChangesOfTime) {
    struct Case {
        std::int64_t first_utc;
        int interval;
    } cases[] = {
        {utc_of(2026, 10, 24, 21, 0), 1},  {utc_of(2026, 10, 24, 21, 0), 10}, {utc_of(2026, 10, 24, 21, 0), 60},
        {utc_of(2026, 3, 28, 22, 0), 1},   {utc_of(2026, 3, 28, 22, 0), 10},  {utc_of(2026, 3, 28, 22, 0), 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first_utc << " every " << c.interval);
        const int count = 8 * 60 / c.interval;  // eight hours across the change
        const auto utcs = every(c.first_utc, c.interval, count);
        MemoryImage memory(utcs, 0);
        const std::int64_t now = utcs.back() + 30;
        Backfill backfill(start_for(memory, now, 0, c.interval, {c.first_utc / 60 - 60}));
        const Walked r = run(backfill, memory);
        std::vector<std::int64_t> expected;
        for (const std::int64_t u : utcs) expected.push_back(u / 60);
        EXPECT_EQ(minutes_of(r.rows), expected);
        EXPECT_EQ(r.rows.size(), expected.size());
    }
}

// A back-fill cut short handed the newest part of the gap to the archive; the next one, given
// the floor the first set out to reach, passes over what that part and the new live rows hold
// and fills the rest.
TEST_F(BackfillTest, AWalkResumedAfterALostLinkFillsTheRestOfTheGap) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;
    const std::int64_t now_minute = now / 60;
    MemoryImage memory(every((now_minute - 1000) * 60, 1, 1000), 0);
    // Archived: up to 800 minutes ago; the first back-fill reached 500 minutes ago; live rows
    // from 400 to 300 minutes ago; an outage since.
    std::vector<std::int64_t> held = minute_range(now_minute - 1500, now_minute - 801);
    for (auto m : minute_range(now_minute - 500, now_minute - 301)) held.push_back(m);
    BackfillStart start = start_for(memory, now, 0, 1, held);
    start.floor = now_minute - 801;
    Backfill backfill(start);
    const Walked r = run(backfill, memory);
    auto expected = minute_range(now_minute - 800, now_minute - 501);
    for (auto m : minute_range(now_minute - 300, now_minute - 1)) expected.push_back(m);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(minutes_of(r.rows), expected);
}

// An instrument whose clock ran a day fast while it recorded, and was set right since, holds
// records dated up to a day after its present date: they are this year's, at the minute their
// clock showed, for back-fill and for the erase's comparison alike, which therefore does not
// take the year-back rows an older back-fill left for them. A record no year places (four
// days ahead of the record written after it, yet not past the present) is neither filed nor
// taken as archived.
TEST_F(BackfillTest, RecordsAheadOfThePresentDateKeepTheirYear) {
    const std::int64_t now = utc_of(2026, 12, 13, 12, 0) + 20;  // 13:00 in Warsaw
    constexpr std::int64_t DAY = 86400, YEAR_BEFORE = 365 * 1440;
    // Every ten minutes: a day fast up to 09:55 UTC (shown as 14 December 10:55), then right.
    std::vector<std::int64_t> utcs = every(utc_of(2026, 12, 12, 10, 5), 10, 144);
    std::vector<std::int64_t> offsets(utcs.size(), DAY);
    const std::size_t fast = utcs.size();
    for (const std::int64_t u : every(utc_of(2026, 12, 13, 10, 0), 10, 12)) {
        utcs.push_back(u);
        offsets.push_back(0);
    }
    const MemoryImage memory(utcs, offsets);
    std::vector<std::int64_t> filed;  // the minute each record's clock showed: its place
    for (std::size_t i = 0; i < utcs.size(); ++i) filed.push_back((utcs[i] + offsets[i]) / 60);
    std::vector<std::int64_t> fast_filed(filed.begin(), filed.begin() + static_cast<std::ptrdiff_t>(fast));

    Backfill backfill(start_for(memory, now, 0, 10, {}));
    EXPECT_EQ(minutes_of(run(backfill, memory).rows), minutes_of([&] {
                  std::vector<MinuteRow> rows;
                  for (const std::int64_t m : filed) rows.push_back({m, 0, 0, 0, 1, RowSource::MEMORY});
                  return rows;
              }()));
    EXPECT_EQ(backfill.records_unplaced(), 0);

    // The archive holds the records set right, and the fast ones a year back.
    std::vector<std::int64_t> held(filed.begin() + static_cast<std::ptrdiff_t>(fast), filed.end());
    for (const std::int64_t m : fast_filed) held.push_back(m - YEAR_BEFORE);
    BackfillStart whole = start_for(memory, now, 0, 10, held);
    whole.whole_memory = true;
    Backfill audit(whole);
    const Walked compared = run(audit, memory);
    EXPECT_EQ(minutes_of(compared.rows), fast_filed);
    EXPECT_EQ(audit.record_minutes(), std::set<std::int64_t>(filed.begin(), filed.end()));

    // Written 12 December 11:00 UTC, then the clock put back to 8 December.
    const std::int64_t doubtful = utc_of(2026, 12, 12, 11, 0);
    const std::vector<std::int64_t> put_back = {doubtful, utc_of(2026, 12, 8, 12, 0), utc_of(2026, 12, 8, 12, 10)};
    const MemoryImage back(put_back, 0);
    Backfill in_doubt(start_for(back, now, 0, 10, {}));
    EXPECT_EQ(minutes_of(run(in_doubt, back).rows), (std::vector<std::int64_t>{put_back[1] / 60, put_back[2] / 60}));
    EXPECT_EQ(in_doubt.records_unplaced(), 1);
    EXPECT_EQ(in_doubt.record_minutes().count(doubtful / 60), 0u);
}

// A page that cannot be read is passed over: the walk goes on below it, and its minutes are
// named as a gap, also when it is the newest page.
TEST_F(BackfillTest, APagePassedOverIsNamedAndTheWalkGoesOnBelowIt) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;  // 12:00:20 in Warsaw
    const std::int64_t now_minute = now / 60;
    const MemoryImage memory(every((now_minute - 1000) * 60, 1, 1000), 0);  // position i: minute now - 1000 + i
    struct Case {
        int bad_page;
        MinuteSpan gap;
        const char* named;
    } cases[] = {
        {25, {now_minute - 200, now_minute - 169}, " Brak pomiarów od 15.06.2026 08:40 do 15.06.2026 09:11: nie udało się ich odczytać z pamięci przyrządu."},
        {31, {now_minute - 8, now_minute - 1}, " Brak pomiarów od 15.06.2026 11:52 do 15.06.2026 11:59: nie udało się ich odczytać z pamięci przyrządu."},
    };
    for (const Case& c : cases) {
        Backfill backfill(start_for(memory, now, 0, 1, minute_range(now_minute - 1500, now_minute - 801)));
        std::vector<MinuteRow> rows;
        while (auto page = backfill.next_page()) {
            const auto got = *page == c.bad_page ? backfill.skip_page() : backfill.take_page(memory.page(*page));
            rows.insert(rows.end(), got.begin(), got.end());
        }
        std::vector<std::int64_t> expected;
        for (auto m : minute_range(now_minute - 800, now_minute - 1))
            if (m < c.gap.first || m > c.gap.last) expected.push_back(m);
        EXPECT_EQ(minutes_of(rows), expected) << c.bad_page;
        EXPECT_EQ(backfill.unread(), std::vector<MinuteSpan>{c.gap}) << c.bad_page;
        const std::string end = backfill_end_text(backfill, false);
        EXPECT_NE(end.find(c.named), std::string::npos) << end;
    }
}

TEST(BackfillTexts, ProgressAndEnd) {
    EXPECT_EQ(backfill_progress_text(12, 45), "Uzupełnianie archiwum z pamięci przyrządu: 12 z 45 stron");
    EXPECT_EQ(backfill_progress_text(1, 1), "Uzupełnianie archiwum z pamięci przyrządu: 1 z 1 strony");
}

// How full the memory is and when it fills or starts writing over itself, in Warsaw's time:
// on the boundary of the recording interval, by the instrument's clock, that the last record
// (or the first written over the oldest) falls on.
TEST_F(BackfillTest, TheWrapForecast) {
    const std::int64_t now = utc_of(2026, 6, 15, 10, 0) + 20;  // 12:00:20 in Warsaw
    struct Case {
        std::uint16_t state, write_position, interval;
        std::uint16_t hour, minute, second;  // the instrument's clock at that moment
        const char* text;
    } cases[] = {
        // Records at 12:01, 12:02, ...: the 3072nd fills the memory at 15:12 two days on, the
        // one after it is the first written over the oldest.
        {0x3, 1024, 1, 12, 0, 20, "Pamięć przyrządu: 1024 z 4096 zapisów (25%), od 17.06.2026 15:13 zacznie zastępować najstarsze zapisy."},
        // Records at 12:10, 12:20, ...: the 96th at 04:00.
        {0x1, 4000, 10, 12, 0, 20, "Pamięć przyrządu: 4000 z 4096 zapisów (98%), zapełni się 16.06.2026 04:00 i rejestracja stanie."},
        // The instrument's clock 3 minutes 20 seconds ahead: its 12:10 is the computer's 12:06:40.
        {0x1, 4000, 10, 12, 3, 40, "Pamięć przyrządu: 4000 z 4096 zapisów (98%), zapełni się 16.06.2026 03:56 i rejestracja stanie."},
        // One free place, recorded at the next hour.
        {0x1, 4095, 60, 12, 0, 20, "Pamięć przyrządu: 4095 z 4096 zapisów (100%), zapełni się 15.06.2026 13:00 i rejestracja stanie."},
        {0x4003, 17, 1, 12, 0, 20, "Pamięć przyrządu: 4096 z 4096 zapisów (100%), pełna: każdy nowy zapis zastępuje najstarszy."},
        {0x0, 10, 1, 12, 0, 20, "Pamięć przyrządu: 10 z 4096 zapisów (0%), rejestracja wyłączona."},
    };
    for (const Case& c : cases) {
        MemorySurvey survey;
        survey.state = c.state;
        survey.write_position = c.write_position;
        survey.interval = c.interval;
        survey.utc_s = now;
        survey.instrument_time.month = 6;
        survey.instrument_time.day = 15;
        survey.instrument_time.hour = c.hour;
        survey.instrument_time.minute = c.minute;
        survey.instrument_time.second = c.second;
        EXPECT_EQ(memory_forecast_text(survey), c.text);
    }
}
