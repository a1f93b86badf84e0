// The readout conversation answer by answer: which request follows which answer, what a
// failure ends, and that answers out of turn or beyond the memory change nothing.
#include "memory/memory_readout.h"

#include <gtest/gtest.h>

#include "state/requests.h"
#include "tests/archive/row_printing.h"
#include "tests/support/scoped_zone.h"
#include "tools/vt310-sim/simulator.h"

namespace {
// A failed answer, split into the two message values that readout_page and readout_complete take.
constexpr PageAnswer FAILED = encode_page_answer(false);
// The computer's clock at completion: 11 March 2020, 12:00.
const SystemTime TODAY{2020, 3, 3, 11, 12, 0, 0, 0};

// All words are equal, so each row read from such a page has that word as its pressure, as in the
// test of failed pages.
std::array<std::uint16_t, MEMORY_PAGE_WORDS> page_filled_with(std::uint16_t word) {
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> page;
    page.fill(word);
    return page;
}

std::uint32_t page_request(int page) { return request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(page)); }

// Plays the whole conversation with good answers: the requests the window places, in order.
std::vector<std::uint32_t> converse(MemoryReadout& readout, std::int64_t info, std::int64_t final_info) {
    std::vector<std::uint32_t> asked;
    ReadoutStep step = readout_memory_info(readout, 1, info);
    // Keeps answering while the step asks for a page. A full memory needs 128 pages, so the cap of
    // 200 only stops a conversation that never ends.
    while (step.kind == ReadoutStep::ASK && decode_job_request(step.request).job == JOB_READ_MEMORY_PAGE) {
        asked.push_back(step.request);
        if (asked.size() > 200) break;
        step = readout_page(readout, 0, 0, page_filled_with(0x1234));
    }
    // A request other than a page is the final info, which is answered with final_info. A FINISH
    // already carries the info the readout is completed with.
    if (step.kind == ReadoutStep::ASK) {
        asked.push_back(step.request);
        step = readout_complete(readout, 1, final_info, TODAY);
    } else if (step.kind == ReadoutStep::FINISH) {
        step = readout_complete(readout, 1, step.info, TODAY);
    }
    EXPECT_EQ(step.kind, ReadoutStep::COMPLETE);
    return asked;
}

TEST(MemoryReadout, PagesAreAskedOneByOneAndAFullMemoryIsAskedAboutOnceMore) {
    const struct {
        const char* what;
        std::int64_t info;
        int pages;
        bool final_info;
        std::size_t rows;
    } cases[] = {
        {"an empty memory still has page 0 read", 0, 1, false, 0},
        {"33 records are two pages", encode_memory_info({33, 0}), 2, false, 33},
        {"32 records are one page", encode_memory_info({32, 0}), 1, false, 32},
        {"a full memory", encode_memory_info({4096, 4000}), 128, true, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReadout readout;
        const std::vector<std::uint32_t> asked = converse(readout, c.info, c.info);
        std::vector<std::uint32_t> expected;
        for (int page = 0; page < c.pages; ++page) expected.push_back(page_request(page));
        if (c.final_info) expected.push_back(request_code_for(JOB_MEMORY_INFO, 1));
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(readout.last_page, c.pages - 1);
        EXPECT_EQ(readout.stage, ReadoutStage::SHOWING_TABLE);
        EXPECT_EQ(readout.rows.size(), c.rows);
        // The page buffer is emptied once the rows are built.
        EXPECT_TRUE(readout.pages.empty());
    }
}

// A failed first info places no request and leaves the readout waiting, with no current page.
TEST(MemoryReadout, AFailedInfoReadsNothing) {
    MemoryReadout readout;
    EXPECT_EQ(readout_memory_info(readout, 0, 0).kind, ReadoutStep::NOTHING);
    EXPECT_EQ(readout.stage, ReadoutStage::WAITING_FOR_INFO);
    EXPECT_EQ(readout.current_page, NO_VALUE);
    EXPECT_TRUE(readout.pages.empty());
}

TEST(MemoryReadout, AFailedPageEndsTheReadoutWithTheRowsReadSoFar) {
    const struct {
        const char* what;
        std::int64_t info;
        int pages_before;  // pages read before the one that fails
        std::int32_t records_read;
    } cases[] = {
        {"100 records, the second page fails", encode_memory_info({100, 0}), 1, 32},
        {"100 records, the first page fails", encode_memory_info({100, 0}), 0, 0},
        {"100 records, the last page fails", encode_memory_info({100, 0}), 3, 96},
        // From position 7 on: the rows read are those of positions 7..31, then 0..6 at the end.
        {"a wrapped memory, the second page fails", encode_memory_info({4096, 7}), 1, 32},
        {"a wrapped memory from page 2, the second page fails", encode_memory_info({4096, 70}), 1, 32},
        {"a full memory, the last page fails", encode_memory_info({4096, 0}), 127, 4064},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReadout readout;
        readout_memory_info(readout, 1, c.info);
        for (int page = 0; page < c.pages_before; ++page)
            ASSERT_EQ(readout_page(readout, 0, 0, page_filled_with(0x1111)).kind, ReadoutStep::ASK);
        // After a failure the page buffer holds whatever it held: none of it is taken.
        const ReadoutStep step = readout_page(readout, FAILED.wparam, FAILED.lparam, page_filled_with(0x2222));
        // Not the final info, even for a full memory: the link is rebuilt and would drop it.
        ASSERT_EQ(step.kind, ReadoutStep::FINISH);
        EXPECT_EQ(readout.current_page, NO_VALUE);
        // Once a page has failed, a late page answer is ignored.
        EXPECT_EQ(readout_page(readout, 0, 0, page_filled_with(0x3333)).kind, ReadoutStep::NOTHING);
        ASSERT_EQ(readout_complete(readout, 1, step.info, TODAY).kind, ReadoutStep::COMPLETE);
        EXPECT_EQ(readout.end, ReadoutEnd::INTERRUPTED);
        EXPECT_EQ(readout.records_read, c.records_read);
        // The table still has one row for every record in the info. Rows that were not read stay
        // zero.
        ASSERT_EQ(readout.rows.size(), static_cast<std::size_t>(info_record_count(c.info)));
        // Rows from the pages read hold their words; those from the failed page and all after it
        // are zero records.
        std::int32_t rows_read = 0;
        for (std::size_t i = 0; i < readout.rows.size(); ++i) {
            // Row i sits at position (oldest + i) mod 4096. With oldest 70, rows 4026..4057 fall
            // on positions 0..31 of the one page read.
            const std::size_t position = (static_cast<std::size_t>(info_oldest_position(c.info)) + i) % 4096;
            const bool read = position < static_cast<std::size_t>(c.pages_before) * 32;
            ASSERT_EQ(readout.rows[i].pressure, read ? 0x1111u : 0u) << position;
            rows_read += read;
        }
        EXPECT_EQ(rows_read, c.records_read);
    }
}

TEST(MemoryReadout, AFailedFinalInfoShowsTheFullMemoryAsItStandsInTheMemory) {
    // Positions 4000..4095, the oldest, carry the time of today: had the failed answer's zero
    // been taken as where the oldest record is now, they would move to the end as new ones.
    std::vector<std::array<std::uint16_t, MEMORY_PAGE_WORDS>> pages(128);
    // Each record's first field is its position, so a row's pressure tells which position it came
    // from.
    for (int position = 0; position < 4096; ++position) {
        const bool today = position >= 4000;
        sim::Record record{static_cast<std::uint16_t>(position), 0, 12, 1, 3};  // 1 March 12:00
        if (today) record = {static_cast<std::uint16_t>(position), 55, 11, 11, 3};  // 11 March 11:55
        const auto words = sim::encode_record(record);
        // Each record takes three words, placed at position % 32 × 3 within page position / 32.
        std::copy(words.begin(), words.end(), pages[position / 32].begin() + position % 32 * 3);
    }
    for (const bool asked_of_the_instrument : {true, false}) {
        SCOPED_TRACE(asked_of_the_instrument ? "a full memory" : "the window's own completion");
        MemoryReadout readout;
        // 4096 records ask the instrument for the final info. 4000 records from position 0 end
        // with the window's own FINISH instead.
        const std::int64_t info = asked_of_the_instrument ? encode_memory_info({4096, 4000}) : encode_memory_info({4000, 0});
        ReadoutStep step = readout_memory_info(readout, 1, info);
        for (int page = 0; step.kind == ReadoutStep::ASK && decode_job_request(step.request).job == JOB_READ_MEMORY_PAGE; ++page)
            step = readout_page(readout, 0, 0, pages[static_cast<std::size_t>(page)]);
        // A failed answer: success flag 0 and info 0.
        const ReadoutStep completion = readout_complete(readout, 0, 0, TODAY);
        if (!asked_of_the_instrument) {
            // Only the instrument can fail the final info: a failed completion is none of its.
            EXPECT_EQ(completion.kind, ReadoutStep::NOTHING);
            EXPECT_EQ(readout.stage, ReadoutStage::WAITING_FOR_FINAL_INFO);
            continue;
        }
        ASSERT_EQ(completion.kind, ReadoutStep::COMPLETE);
        // The rows keep the order from the first info. They start at position 4000 and end at
        // 3999, even though those records carry today's time.
        EXPECT_EQ(readout.end, ReadoutEnd::ORDER_UNCHECKED);
        EXPECT_EQ(readout.records_read, 4096);
        ASSERT_EQ(readout.rows.size(), 4096u);
        EXPECT_EQ(readout.rows.front().pressure, 4000u);
        EXPECT_EQ(readout.rows.back().pressure, 3999u);
        // The flag picks which of two reasons the status line gives for the unchecked order.
        EXPECT_EQ(readout_status_text(readout, false), "Kolejność niesprawdzona: brak łączności");
        EXPECT_EQ(readout_status_text(readout, true), "Kolejność niesprawdzona: zegary niezgodne");
    }
}

TEST(MemoryReadout, TheStatusLineAndTheBoxCountTheRecordsRead) {
    MemoryReadout whole;
    // A completed readout counts all 33 records whatever the flag.
    converse(whole, encode_memory_info({33, 0}), 0);
    EXPECT_EQ(readout_status_text(whole, false), "Liczba odczytanych rekordów: 33");
    EXPECT_EQ(readout_status_text(whole, true), "Liczba odczytanych rekordów: 33");

    MemoryReadout cut;
    readout_memory_info(cut, 1, encode_memory_info({2000, 0}));
    // 13 pages of 32 give the 416 records that the status line and the box report.
    for (int page = 0; page < 13; ++page) readout_page(cut, 0, 0, page_filled_with(0x1234));
    // The failed page is passed as an empty array; a failure takes none of its words.
    const ReadoutStep step = readout_page(cut, FAILED.wparam, FAILED.lparam, {});
    readout_complete(cut, 1, step.info, TODAY);
    // The table holds all 2000 records, as in the info, though only 416 were read.
    EXPECT_EQ(cut.rows.size(), 2000u);
    EXPECT_EQ(readout_status_text(cut, false), "Liczba odczytanych rekordów: 416");
    EXPECT_EQ(readout_interrupted_text(cut), "Odczyt pamięci został przerwany.\nLiczba odczytanych rekordów: 416 z 2000.");
}

// The record count is capped at 4096 (0xFFFF and 4097 both give 4096). The oldest position is
// taken modulo 4096 (4096 gives 0, 0xFFFF gives 4095).
TEST(MemoryReadout, AMemoryInfoBeyondTheMemoryIsKeptWithinIt) {
    const struct {
        const char* what;
        std::int64_t info;
        std::int32_t count, oldest;
    } cases[] = {
        {"more records than the memory holds", encode_memory_info({0xFFFF, 0}), 4096, 0},
        {"4097 records", encode_memory_info({4097, 0}), 4096, 0},
        {"the oldest past the end", encode_memory_info({4096, 0xFFFF}), 4096, 4095},
        {"the oldest at 4096", encode_memory_info({4096, 4096}), 4096, 0},
        {"both", encode_memory_info({0xFFFF, 0xFFFF}), 4096, 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryReadout readout;
        const std::vector<std::uint32_t> asked = converse(readout, c.info, c.info);
        EXPECT_EQ(readout.record_count, c.count);
        EXPECT_EQ(readout.first_position, c.oldest);
        // 128 page requests, then the final info, since every case counts as a full memory.
        ASSERT_EQ(asked.size(), 129u);
        EXPECT_EQ(asked[127], page_request(127));
        EXPECT_EQ(readout.rows.size(), 4096u);
    }
}

TEST(MemoryReadout, AnswersOutOfTurnChangeNothing) {
    const auto page = page_filled_with(0x1234);
    MemoryReadout readout;
    // Neither a page nor a completion is accepted before the first info.
    EXPECT_EQ(readout_page(readout, 0, 0, page).kind, ReadoutStep::NOTHING);
    EXPECT_EQ(readout_complete(readout, 1, 0, TODAY).kind, ReadoutStep::NOTHING);
    EXPECT_TRUE(readout.pages.empty());

    readout_memory_info(readout, 1, encode_memory_info({40, 0}));
    // A second info is ignored, and the count stays at the first one's 40.
    EXPECT_EQ(readout_memory_info(readout, 1, encode_memory_info({4096, 0})).kind, ReadoutStep::NOTHING) << "a repeated info";
    EXPECT_EQ(readout.record_count, 40);
    EXPECT_EQ(readout_complete(readout, 1, 0, TODAY).kind, ReadoutStep::NOTHING) << "completion before the pages";
    readout_page(readout, 0, 0, page);
    // 40 records are two pages, so the second page answer finishes with the original info.
    const ReadoutStep last = readout_page(readout, 0, 0, page);
    ASSERT_EQ(last.kind, ReadoutStep::FINISH);
    EXPECT_EQ(last.info, encode_memory_info({40, 0}));
    EXPECT_EQ(readout_page(readout, 0, 0, page).kind, ReadoutStep::NOTHING) << "a late page";
    // After the window's own FINISH, a failed completion is ignored and the readout goes on
    // waiting.
    EXPECT_EQ(readout_complete(readout, 0, last.info, TODAY).kind, ReadoutStep::NOTHING) << "a failed final info";
    EXPECT_EQ(readout.stage, ReadoutStage::WAITING_FOR_FINAL_INFO);
    EXPECT_EQ(readout_complete(readout, 1, last.info, TODAY).kind, ReadoutStep::COMPLETE);
    // Only the first successful completion is taken, so the rows stay at 40.
    EXPECT_EQ(readout_complete(readout, 1, last.info, TODAY).kind, ReadoutStep::NOTHING) << "a second completion";
    EXPECT_EQ(readout.rows.size(), 40u);
}

}  // namespace

namespace {
TEST(MemoryReadout, OnlySoundRecordsOfRealDatesGoToTheArchive) {
    // UTC makes utc_minute and the rows' local times refer to the same minutes.
    ScopedZone zone("UTC");
    const SystemTime good{2020, 3, 0, 2, 10, 30, 0, 0};
    const SystemTime february_30{2020, 2, 0, 30, 10, 30, 0, 0};
    const SystemTime hour_25{2020, 3, 0, 2, 25, 0, 0, 0};
    // Only the first row reaches the archive. The others are rejected for being marked not valid,
    // for 30 February, for hour 25 and for an all-zero time.
    const std::vector<MemoryRow> rows{{good, 10132, true}, {good, 10133, false}, {february_30, 10134, true},
                                      {hour_25, 10135, true}, {SystemTime{}, 0, true}};
    MemorySurvey clocks;
    // The instrument's clock matches the computer's, at 12:00 on 2 March.
    clocks.computer_time = clocks.instrument_time = {2020, 3, 0, 2, 12, 0, 0, 0};
    clocks.utc_s = utc_minute(2020, 3, 2, 12, 0) * 60;
    clocks.interval = 1;
    // The one minute row carries the record's minute, its pressure in three fields and 1, with the
    // memory as its source.
    EXPECT_EQ(readout_minute_rows(rows, clocks),
              (std::vector<MinuteRow>{{utc_minute(2020, 3, 2, 10, 30), 10132, 10132, 10132, 1, RowSource::MEMORY}}));
}
}  // namespace
