#include "memory/memory_table.h"

#include <algorithm>
#include <cstdio>

#include "platform/locale_format.h"
#include "state/reading_presentation.h"

namespace {
constexpr const char* NOT_A_CALENDAR_VALUE = "?????";

std::size_t position_offset(int position) { return static_cast<std::size_t>(position) * RECORD_BYTES; }

// Whether the row's time of day exists: formatting one that does not would fail.
bool time_of_day_exists(const SystemTime& time) { return time.hour < 24 && time.minute < 60; }
}  // namespace

MemoryRow decode_record(const std::uint8_t* b) {
    MemoryRow row;
    row.pressure = b[0] + 256u * b[1];
    row.time.minute = b[2];
    row.time.hour = b[3] & 0x7F;
    row.time.day = static_cast<std::uint16_t>((b[3] >> 7) * 16 + (b[5] >> 4));
    row.time.month = b[5] & 0x0F;
    const std::uint8_t sum = static_cast<std::uint8_t>(b[0] + b[1] + b[2] + b[3] + b[5]);
    row.valid = b[4] == static_cast<std::uint8_t>(~sum);
    return row;
}

std::array<std::uint8_t, PAGE_BYTES> page_bytes(const std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words) {
    std::array<std::uint8_t, PAGE_BYTES> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return bytes;
}

std::uint32_t date_key(const SystemTime& time) { return std::uint32_t{time.month} * 256 + time.day; }

bool dates_the_walk(const MemoryRow& row) {
    static constexpr std::uint16_t LONGEST_MONTH[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::uint16_t month = row.time.month;
    return row.valid && month >= 1 && month <= 12 && row.time.day >= 1 && row.time.day <= LONGEST_MONTH[month];
}

bool record_has_a_time(const MemoryRow& row) { return dates_the_walk(row) && time_of_day_exists(row.time); }

void assign_years(std::vector<MemoryRow>& rows, const SystemTime& today) {
    if (rows.empty()) return;
    // Walk forward counting the turns of the year, then start that many years back. An unread
    // or damaged record tells nothing of the order: taken as a date it would turn the year.
    int year = today.year;
    std::uint32_t previous = 0;
    for (const MemoryRow& row : rows) {
        if (!dates_the_walk(row)) continue;
        if (date_key(row.time) < previous) --year;
        previous = date_key(row.time);
    }
    if (date_key(today) < previous) --year;
    previous = 0;
    for (MemoryRow& row : rows) {
        if (dates_the_walk(row)) {
            if (date_key(row.time) < previous) ++year;
            previous = date_key(row.time);
        }
        // A row left out of the walk takes the year of its place, so a damaged record whose
        // month and day are whole still shows a date beside its neighbours.
        row.time.year = static_cast<std::uint16_t>(year);
    }
}

std::vector<MemoryRow> build_record_table(const std::vector<std::uint8_t>& pages, int first_position, int record_count,
                                          int current_oldest, const SystemTime& now) {
    std::vector<MemoryRow> rows;
    if (record_count <= 0) return rows;
    const int count = std::min(record_count, MEMORY_RECORDS);
    const int first = ((first_position % MEMORY_RECORDS) + MEMORY_RECORDS) % MEMORY_RECORDS;
    rows.reserve(static_cast<std::size_t>(count));
    static constexpr std::uint8_t UNREAD[RECORD_BYTES] = {};
    for (int i = 0; i < count; ++i) {
        const std::size_t at = position_offset((first + i) % MEMORY_RECORDS);
        rows.push_back(decode_record(at + RECORD_BYTES <= pages.size() ? pages.data() + at : UNREAD));
    }

    // Records the instrument wrote over the oldest ones while the pages were read. Those read
    // after they were written are the newest rows, not the oldest: they go to the end.
    const int oldest = ((current_oldest % MEMORY_RECORDS) + MEMORY_RECORDS) % MEMORY_RECORDS;
    const int written = std::min((oldest - first + MEMORY_RECORDS) % MEMORY_RECORDS, count);
    if (written > 0) {
        int newer = 0;
        for (int i = 0; i < written; ++i) {
            MemoryRow& row = rows[static_cast<std::size_t>(i)];
            row.time.year = now.year;
            // Just after midnight of New Year's Eve, a record of a few minutes ago is last year's.
            SystemTime last_year = row.time;
            last_year.year = static_cast<std::uint16_t>(now.year - 1);
            if (clocks_agree(row.time, now) || clocks_agree(last_year, now)) ++newer;
        }
        std::rotate(rows.begin(), rows.begin() + newer, rows.end());
    }
    assign_years(rows, now);
    return rows;
}

std::string memory_cell_text(const MemoryRow& row, std::size_t index, int column) {
    switch (column) {
    case COLUMN_NUMBER: {
        char number[24];
        std::snprintf(number, sizeof number, "%04li", static_cast<long>(index) + 1);
        return number;
    }
    case COLUMN_DATE: {
        // Date and time are shown apart: a damaged time of day must not hide the date.
        SystemTime day = row.time;
        day.hour = day.minute = 0;
        std::string date = format_short_date(day);
        return date.empty() ? NOT_A_CALENDAR_VALUE : date;
    }
    case COLUMN_TIME: {
        if (!time_of_day_exists(row.time)) return NOT_A_CALENDAR_VALUE;
        SystemTime time_of_day{};
        time_of_day.year = 2000;
        time_of_day.month = 1;
        time_of_day.day = 1;
        time_of_day.hour = row.time.hour;
        time_of_day.minute = row.time.minute;
        std::string time = format_time_without_seconds(time_of_day);
        return time.empty() ? NOT_A_CALENDAR_VALUE : time;
    }
    case COLUMN_PRESSURE: {
        return format_pressure(static_cast<std::int32_t>(row.pressure));
    }
    default: return {};
    }
}
