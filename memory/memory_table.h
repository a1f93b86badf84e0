#pragma once
// The instrument's logging memory as a table: raw records decoded into rows, the rows put in
// the order the instrument wrote them, each given a year, and the texts of the table's cells.
// A record holds no year: it is derived from the order of the rows and today's date.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/command_protocol.h"
#include "platform/local_time.h"
#include "state/app_state.h"

constexpr int RECORD_BYTES = 6;
constexpr int PAGE_RECORDS = 32;
constexpr int PAGE_BYTES = PAGE_RECORDS * RECORD_BYTES;  // 192

// One decoded record.
struct MemoryRow {
    SystemTime time;              // year from the table; seconds, milliseconds and weekday 0
    std::uint32_t pressure = 0;   // tenths of hPa, 0..65535
    bool valid = false;           // the check byte matches the other five bytes
};

// A record's six bytes b0..b5, in the order the page words arrive, low byte of each first.
MemoryRow decode_record(const std::uint8_t* bytes);

// The 192 bytes of a page as the words arrived, each word low byte first.
std::array<std::uint8_t, PAGE_BYTES> page_bytes(const std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words);

// month * 256 + day: orders the rows of one year.
std::uint32_t date_key(const SystemTime& time);

// Whether a row takes part in the walk of the years: a sound record whose month and day can
// be a calendar date in some year. Unread and damaged records do not.
bool dates_the_walk(const MemoryRow& row);
// Whether a record has a time to file it at: it dates the walk and its hour and minute are
// ones a clock shows. Back-fill and the readout's hand-over to the archive take no other.
bool record_has_a_time(const MemoryRow& row);

// Gives every row its year: the newest row falls in today's year, or in the year before when
// its date lies after today, and every step back in month and day starts a new year. Rows
// that do not date the walk change no year; they take the year of the rows before them.
void assign_years(std::vector<MemoryRow>& rows, const SystemTime& today);

// The table of `record_count` rows read into `pages` (page p at byte 192 p): row i from memory
// position (first_position + i) modulo 4096, a position whose page was not read giving an
// all-zero record. `current_oldest` is where the oldest record was once the pages were read:
// the rows between the two positions were written again during the readout, and those whose
// time agrees with `now` (read after they were written) move to the end. Then the years.
std::vector<MemoryRow> build_record_table(const std::vector<std::uint8_t>& pages, int first_position, int record_count,
                                          int current_oldest, const SystemTime& now);

// The list's columns: number, date, time, pressure.
constexpr int MEMORY_COLUMNS = 4;
constexpr int COLUMN_NUMBER = 0;
constexpr int COLUMN_DATE = 1;
constexpr int COLUMN_TIME = 2;
constexpr int COLUMN_PRESSURE = 3;

// The text of a cell of row `index` (0 for the oldest): "0001".., the user's short date, the
// time without seconds, the pressure with the user's decimal separator. A date or time that is
// not a calendar value (an unread or damaged record) shows as "?????".
std::string memory_cell_text(const MemoryRow& row, std::size_t index, int column);
