#pragma once
// The conversation by which the memory readout window reads the instrument's memory through
// the communication thread: the memory info, one page per answer, and for a full memory the
// info once more, then the table. Each answer the window receives goes through one of these
// procedures, which say what the window does next. An answer that the conversation is not
// waiting for (a late or repeated one) changes nothing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_rows.h"
#include "memory/memory_table.h"
#include "state/job_words.h"

enum class ReadoutStage {
    WAITING_FOR_INFO,        // the first memory info
    READING_PAGES,           // one page request at a time
    WAITING_FOR_FINAL_INFO,  // the info again (a full memory), or the window's own completion
    SHOWING_TABLE,
};

// How the readout ended, once the table is shown.
enum class ReadoutEnd {
    WHOLE,            // every page read, and for a full memory where its oldest record is now
    INTERRUPTED,      // a page failed or the link was lost: the pages after it were not read
    ORDER_UNCHECKED,  // every page read, but the final info failed: no rows moved to the end
};

struct MemoryReadout {
    ReadoutStage stage = ReadoutStage::WAITING_FOR_INFO;
    std::int32_t record_count = 0;    // at most 4096, whatever the instrument claims
    std::int32_t first_position = 0;  // of the oldest record, 0..4095
    std::int32_t last_page = 0;       // (record_count - 1) / 32, 0 for an empty memory
    std::int32_t current_page = NO_VALUE;  // the page being read; NO_VALUE once reading ended
    std::vector<std::uint8_t> pages;  // the pages read, 192 bytes each; zeros where none was
    std::int32_t pages_read = 0;      // pages 0 to pages_read - 1 hold what the instrument sent
    bool final_info_asked = false;    // the info after the pages was asked of the instrument
    std::vector<MemoryRow> rows;      // the table, once complete
    ReadoutEnd end = ReadoutEnd::WHOLE;
    std::int32_t records_read = 0;    // rows of the table from pages read: all but after a failure
};

// What the window does after an answer.
struct ReadoutStep {
    enum Kind {
        NOTHING,        // not waited for, or a failed memory info: nothing changes
        ASK,            // place `request` (after the first info: show the progress bar first)
        FINISH,         // post the completion to itself with `info`
        COMPLETE,       // the table is built: show it
        OUT_OF_MEMORY,  // the pages or the table could not be held
    } kind = NOTHING;
    std::uint32_t request = 0;
    std::int64_t info = 0;
};

// The number of records and the position of the oldest in a memory info (its MemoryInfo),
// kept within what the memory holds: at most 4096 records at positions 0..4095.
std::int32_t info_record_count(std::int64_t info);
std::int32_t info_oldest_position(std::int64_t info);

// MSG_MEMORY_INFO: the memory info; on success the first page is asked for.
ReadoutStep readout_memory_info(MemoryReadout& readout, std::uint64_t wparam, std::int64_t info);
// MSG_MEMORY_PAGE: a page answer (its PageAnswer), the page in `page` on success. A failed
// page ends the reading: the pages not read (the failed one too) stay zero.
ReadoutStep readout_page(MemoryReadout& readout, std::uint64_t wparam, std::int64_t lparam,
                         const std::array<std::uint16_t, MEMORY_PAGE_WORDS>& page);
// MSG_MEMORY_INFO_AFTER_READ: reading is complete; the table is built with `now` as today. A
// failed final info (the link lost, or the clocks apart, after the last page) still shows the
// pages read, as they stand in the memory: nothing is known of records written meanwhile.
ReadoutStep readout_complete(MemoryReadout& readout, std::uint64_t wparam, std::int64_t info, const SystemTime& now);

// The status line under the table: how many records were read or, when the final info failed,
// that the order was not checked against records written meanwhile and why. `clocks_apart`:
// the instrument's clock was the reason.
std::string readout_status_text(const MemoryReadout& readout, bool clocks_apart);
// The box that tells of a readout cut short, and how much of it there is.
std::string readout_interrupted_text(const MemoryReadout& readout);

// The rows the archive takes of the table, by the clocks and the interval the memory info
// read (`AppState::readout_clocks`): the rule back-fill files records by (each record's year
// from the record written after it, its local time the instrument's less the measured offset
// through the zone's rules of its own day, the repeated autumn hour by the order and the
// interval), so a record read out and one back-filled land in the same minute. Records with no
// time and records no year places are left out; of two in one minute the newer stands.
std::vector<MinuteRow> readout_minute_rows(const std::vector<MemoryRow>& rows, const MemorySurvey& clocks);
