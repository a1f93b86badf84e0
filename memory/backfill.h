#pragma once
// Back-fill: after an outage of the computer's side, the minutes the instrument recorded by
// itself are read from its memory into the archive. Pages are read newest first, and reading
// stops at the first record the archive already holds at or below the floor: the minute a
// back-fill set out to reach, kept in the archive until one reaches it, so a back-fill cut
// short leaves no hole for good. A record's year follows from its neighbours and the
// instrument's present date; its time is the instrument's clock less the offset between the
// two clocks measured at the start, taken through the zone's rules of the record's own day;
// the repeated hour of the autumn change is told apart by the order of the records and the
// recording interval.
//
// Back-fill is a conversation like the memory readout's: whoever drives it (a window, or a
// program without windows) places the request it names, hands it each answer, and hands the
// rows it returns to the archive. Nothing here touches the link, the archive or a window.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_rows.h"
#include "memory/memory_table.h"
#include "platform/civil_time.h"

// What the start of a back-fill knows: the memory information, the two clocks read at one
// moment, and the archive's minutes of this instrument around the memory's span.
struct BackfillStart {
    std::uint32_t serial = 0;
    std::int32_t record_count = 0;    // at most 4096
    std::int32_t oldest_position = 0;
    std::int32_t interval_minutes = 1;
    SystemTime instrument_time;       // month, day, hour, minute, second; the year is ignored
    SystemTime computer_time;         // the computer's local time at the same moment, with year
    std::int64_t now_utc_s = 0;       // that moment in seconds since 1970 UTC
    std::vector<std::int64_t> held_minutes;  // UTC minutes the archive holds for `serial`, ascending
    // Records the archive holds above this minute are passed over; the first it holds at or
    // below it ends the walk. A back-fill that set out to reach it and was cut short (the link
    // lost, the program ended) may have left holes above it. Empty: the first record the
    // archive holds ends the walk.
    std::optional<std::int64_t> floor;
    // The whole memory is walked, whatever the archive holds: before an erase, every record
    // is compared with the archive.
    bool whole_memory = false;
};

// A stretch of UTC minutes, both ends included.
struct MinuteSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
    friend bool operator==(const MinuteSpan&, const MinuteSpan&) = default;
};

class Backfill {
public:
    explicit Backfill(BackfillStart start);

    // The page to ask for next; empty once the back-fill is over.
    std::optional<int> next_page() const;
    // The page asked for arrived (its 192 bytes): the rows the archive lacks from it, as
    // memory rows, to hand to the archive at once.
    std::vector<MinuteRow> take_page(const std::array<std::uint8_t, PAGE_BYTES>& bytes);

    // The page asked for could not be read: its records are passed over, their minutes named
    // as a gap, and the walk goes on below it. The rows of pages read before that it reaches.
    std::vector<MinuteRow> skip_page();

    bool finished() const { return !next_page(); }
    int pages_read() const { return pages_read_; }
    // The pages the gap is expected to cover: known from the start, grown if the walk goes on.
    int pages_expected() const;
    std::int64_t minutes_filled() const { return static_cast<std::int64_t>(filled_minutes_.size()); }
    int records_skipped() const { return skipped_; }
    // Sound records no year places: ahead of the present date or of the record after them by
    // more than RECORD_AHEAD_LIMIT_S in every year near it, or a 29 February of no year near
    // it. They are neither archived nor taken as archived (they count among the skipped).
    int records_unplaced() const { return unplaced_; }
    std::int64_t clock_offset() const { return times_.clock_offset(); }
    std::optional<std::int64_t> floor() const { return start_.floor; }
    // The oldest minute handed to the archive so far.
    std::optional<std::int64_t> oldest_filled() const { return oldest_filled_; }
    // When the memory's oldest record came before the archive was reached: the minutes the
    // memory no longer held (it wrapped during the outage), from after the archive's newest
    // row before them to before that oldest record.
    std::optional<MinuteSpan> lost() const { return lost_; }
    // The minutes of the pages passed over (skip_page), newest first.
    const std::vector<MinuteSpan>& unread() const { return unread_; }
    // The minute of every sound record walked so far, held or not, ascending.
    const std::set<std::int64_t>& record_minutes() const { return record_minutes_; }

private:
    int position_of(int k) const;  // memory position of the k-th record, newest first
    bool held(std::int64_t minute) const;
    void walk();
    void close_unread(std::optional<std::int64_t> below);

    BackfillStart start_;
    RecordedTimes times_;  // each record's year and UTC time, newest first
    std::vector<std::optional<std::array<std::uint8_t, PAGE_BYTES>>> pages_;
    int k_ = 0;  // the next record of the walk, 0 the newest
    bool stopped_ = false;
    int pages_read_ = 0;
    int pages_expected_ = 0;
    int skipped_ = 0;
    int unplaced_ = 0;
    std::optional<std::int64_t> oldest_filled_;
    std::optional<std::int64_t> oldest_record_minute_;
    std::optional<MinuteSpan> lost_;
    std::set<int> unread_pages_;
    std::optional<std::int64_t> unread_above_;  // the minute above the pages passed over now
    int unread_records_ = 0;
    std::vector<MinuteSpan> unread_;
    std::set<std::int64_t> filled_minutes_;
    std::set<std::int64_t> record_minutes_;
    std::vector<MinuteRow> out_;
};

// How full the memory is and when it fills or starts writing over its oldest records (local
// date and time), from a memory survey made at `survey.utc_s`.
std::string memory_forecast_text(const MemorySurvey& survey);

// The status line while back-fill runs: "Uzupełnianie archiwum z pamięci przyrządu: 12 z 45 stron".
std::string backfill_progress_text(int pages_read, int pages_expected);
// The line while the whole memory is compared with the archive before an erase.
std::string audit_progress_text(int pages_read, int pages_expected);
// The line at its end: how many minutes were filled and, where the memory wrapped during the
// outage, from when to when nothing could be filled (local times). `cut_short`: the link was lost.
std::string backfill_end_text(const Backfill& backfill, bool cut_short);
