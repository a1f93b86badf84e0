#include "memory/memory_readout.h"

#include <algorithm>
#include <new>
#include <set>

#include "platform/civil_time.h"
#include "state/requests.h"

namespace {
ReadoutStep ask(std::uint32_t request) { return {ReadoutStep::ASK, request, 0}; }

ReadoutStep ask_for_page(const MemoryReadout& readout) {
    return ask(request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(readout.current_page)));
}
}  // namespace

std::int32_t info_record_count(std::int64_t info) {
    return std::min<std::int32_t>(decode_memory_info(info).record_count, MEMORY_RECORDS);
}

std::int32_t info_oldest_position(std::int64_t info) { return decode_memory_info(info).oldest_position % MEMORY_RECORDS; }

ReadoutStep readout_memory_info(MemoryReadout& readout, std::uint64_t wparam, std::int64_t info) {
    if (readout.stage != ReadoutStage::WAITING_FOR_INFO) return {};
    readout.record_count = info_record_count(info);
    if (wparam == 0) return {};  // the status line keeps what it says (no link, or the clocks)
    readout.first_position = info_oldest_position(info);
    readout.current_page = 0;
    readout.last_page = readout.record_count > 0 ? (readout.record_count - 1) / PAGE_RECORDS : 0;
    try {
        readout.pages.assign(static_cast<std::size_t>(readout.last_page + 1) * PAGE_BYTES, 0);
    } catch (const std::bad_alloc&) {
        readout.current_page = NO_VALUE;
        return {ReadoutStep::OUT_OF_MEMORY};
    }
    readout.stage = ReadoutStage::READING_PAGES;
    return ask_for_page(readout);
}

ReadoutStep readout_page(MemoryReadout& readout, std::uint64_t wparam, std::int64_t lparam,
                         const std::array<std::uint16_t, MEMORY_PAGE_WORDS>& page) {
    if (readout.stage != ReadoutStage::READING_PAGES) return {};
    const bool failed = !page_answer_ok({wparam, lparam});
    if (!failed) {
        const auto bytes = page_bytes(page);
        std::copy(bytes.begin(), bytes.end(), readout.pages.begin() + std::ptrdiff_t{readout.current_page} * PAGE_BYTES);
        readout.pages_read = readout.current_page + 1;
        if (readout.current_page < readout.last_page) {
            ++readout.current_page;
            return ask_for_page(readout);
        }
    }
    // A failed page leaves the page buffer with no page of this position (the previous page,
    // or words that failed their check): its rows and those after it stay zero records.
    readout.current_page = NO_VALUE;
    readout.stage = ReadoutStage::WAITING_FOR_FINAL_INFO;
    if (failed) readout.end = ReadoutEnd::INTERRUPTED;
    // A full memory may have moved on while it was read: where its oldest record is now tells.
    // Not after a failed page: the link is being rebuilt, and the info would only fail.
    if (!failed && readout.record_count == MEMORY_RECORDS) {
        readout.final_info_asked = true;
        return ask(request_code_for(JOB_MEMORY_INFO, 1));
    }
    return {ReadoutStep::FINISH, 0, encode_memory_info({readout.record_count, readout.first_position})};
}

ReadoutStep readout_complete(MemoryReadout& readout, std::uint64_t wparam, std::int64_t info, const SystemTime& now) {
    if (readout.stage != ReadoutStage::WAITING_FOR_FINAL_INFO) return {};
    // Only the instrument fails the final info; the window's own completion never does.
    if (wparam == 0 && !readout.final_info_asked) return {};
    readout.stage = ReadoutStage::SHOWING_TABLE;
    std::int32_t current_oldest = info_oldest_position(info);
    if (wparam == 0) {
        readout.end = ReadoutEnd::ORDER_UNCHECKED;
        current_oldest = readout.first_position;
    }
    try {
        readout.rows = build_record_table(readout.pages, readout.first_position, readout.record_count, current_oldest, now);
    } catch (const std::bad_alloc&) {
        readout.rows.clear();
        readout.pages = {};
        return {ReadoutStep::OUT_OF_MEMORY};
    }
    readout.records_read = 0;
    const std::int32_t positions_read = readout.pages_read * PAGE_RECORDS;
    for (std::int32_t i = 0; i < readout.record_count; ++i)
        if ((readout.first_position + i) % MEMORY_RECORDS < positions_read) ++readout.records_read;
    readout.pages = {};
    return {ReadoutStep::COMPLETE};
}

std::string readout_status_text(const MemoryReadout& readout, bool clocks_apart) {
    if (readout.end == ReadoutEnd::ORDER_UNCHECKED)
        return clocks_apart ? "Kolejność niesprawdzona: zegary niezgodne" : "Kolejność niesprawdzona: brak łączności";
    return "Liczba odczytanych rekordów: " + std::to_string(readout.records_read);
}

std::string readout_interrupted_text(const MemoryReadout& readout) {
    return "Odczyt pamięci został przerwany.\nLiczba odczytanych rekordów: " + std::to_string(readout.records_read) +
           " z " + std::to_string(readout.record_count) + ".";
}

std::vector<MinuteRow> readout_minute_rows(const std::vector<MemoryRow>& rows, const MemorySurvey& clocks) {
    // Newest first, as back-fill walks the memory: a record's year and its hour of an autumn
    // night follow from the record written after it.
    RecordedTimes times(clocks.instrument_time, clocks.computer_time, clocks.utc_s, std::max<int>(1, clocks.interval));
    std::set<std::int64_t> filed;
    std::vector<MinuteRow> minutes;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!record_has_a_time(*row)) continue;
        const RecordedTimes::Placed placed = times.next(row->time);
        if (!placed.utc_s) continue;
        const std::int64_t minute = utc_minute_of_s(*placed.utc_s);
        // Of two records of one minute (a clock set back) the newer stands, as in back-fill,
        // which hands the newer to the archive first and the archive keeps the first.
        if (!filed.insert(minute).second) continue;
        const auto pressure = static_cast<std::int32_t>(row->pressure);
        minutes.push_back({minute, pressure, pressure, pressure, 1, RowSource::MEMORY});
    }
    std::sort(minutes.begin(), minutes.end(), [](const MinuteRow& a, const MinuteRow& b) { return a.minute < b.minute; });
    return minutes;
}
