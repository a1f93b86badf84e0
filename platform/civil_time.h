#pragma once
// Civil time, one rule for every part that turns a clock's reading into a place on the time
// line: UTC minutes of a moment, days of a calendar date, the local zone's offset at a moment,
// the UTC moments a local wall-clock time can stand for, and the times of a recorder's
// records, which carry neither a year nor a zone.
//
// "Civil seconds" are a calendar time counted as seconds since 1970-01-01 00:00 with no zone:
// two of them differ by true seconds only within one zone offset.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_time.h"

// a / b rounded towards minus infinity; b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b);

// The UTC minute (minutes since 1970-01-01 00:00 UTC) a moment lies in, earlier moments too.
std::int64_t utc_minute_of_s(std::int64_t utc_s);
std::int64_t utc_minute_of_ms(std::int64_t utc_ms);
// A UTC minute as other programs read a time: "2026-12-14T04:35:00Z" (ISO 8601).
std::string utc_minute_iso(std::int64_t minute);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (the fields are not
// checked: 31 February counts on into March).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// Whether the date is one of the calendar's.
bool civil_date_exists(std::int64_t year, unsigned month, unsigned day);

// The civil seconds of `t` (its own year, or `year` in its place).
std::int64_t civil_seconds(const SystemTime& t);
std::int64_t civil_seconds(std::int64_t year, const SystemTime& t);
// The calendar fields of civil seconds, the day of the week with them.
SystemTime civil_fields(std::int64_t civil_s);

// The local zone's offset from UTC at a moment (local = UTC + offset), in seconds.
std::int32_t zone_offset_at(std::int64_t utc_s);
// The local wall clock at a moment, as civil seconds.
std::int64_t local_civil_seconds(std::int64_t utc_s);

// The UTC seconds a local wall-clock time (civil seconds) can be under the zone's rules: one;
// two, earlier first, in the hour repeated when summer time ends; and in the hour skipped when
// it begins, the one it has under the offset before the change (where a clock that was not put
// forward shows it).
std::vector<std::int64_t> local_to_utc_candidates(std::int64_t local_civil_s);
std::vector<std::int64_t> local_to_utc_candidates(const SystemTime& local);

// The seconds a clock that keeps no year is ahead of the computer's local time (negative:
// behind). The clock is taken in the year, of three around the computer's, that brings the two
// closest, so a reading at New Year works.
std::int64_t clock_offset_s(const SystemTime& clock_without_year, const SystemTime& computer_local);

// How far a record may lie ahead of the recorder's present date, or ahead of the record
// written after it: a clock that ran fast and was set right since.
constexpr std::int64_t RECORD_AHEAD_LIMIT_S = 2 * 86400;

// The UTC times of a recorder's records (month, day, hour and minute of its own clock, which
// keeps local time without a year), handed newest first in the order they were written. The
// two clocks are read at one moment, `now_utc_s`:
// - the year: a record lies before the record written after it (the newest: before the
//   recorder's present), or up to RECORD_AHEAD_LIMIT_S after it. Of the years near the newer
//   record's, it takes the latest that keeps it so and not more than the limit past the
//   present. A year that puts it further after the newer record yet not past the present
//   leaves it in doubt (a turn of the year and a clock put back by days look alike): it is not
//   placed;
// - the record's local time is its clock's less the measured offset (to the nearest minute:
//   records fall on whole minutes of the recorder's clock, and a reading of two clocks is good
//   to a second), taken through the zone's rules of its own day, not the offset of the moment
//   of reading;
// - of the two readings of an hour repeated in autumn, it takes the one that stays before the
//   newer record's UTC time nearest to one recording interval before it.
class RecordedTimes {
public:
    RecordedTimes(const SystemTime& clock_now, const SystemTime& computer_local_now, std::int64_t now_utc_s,
                  int interval_minutes);

    struct Placed {
        std::optional<std::int64_t> utc_s;  // empty: no year places the record
        // Not placed, and not one written after the clocks were read (a full memory written
        // over while it is read), which the present's own readings have: a record in doubt.
        bool unplaced = false;
    };
    // The next older record's time. A record with no time (a date no calendar has, an hour
    // past 23) must not be handed: it tells nothing of the order.
    Placed next(const SystemTime& record);

    std::int64_t clock_offset() const { return offset_s_; }
    std::int64_t now_utc_s() const { return now_utc_s_; }
    // The UTC time of the record placed last.
    std::optional<std::int64_t> previous_utc() const { return previous_utc_; }

private:
    std::int64_t offset_s_ = 0;
    std::int64_t record_offset_s_ = 0;
    std::int64_t now_utc_s_ = 0;
    std::int64_t interval_s_ = 60;
    std::int64_t clock_now_ = 0;  // the recorder's present in its own calendar
    std::int64_t newer_ = 0;      // the record placed last in the recorder's calendar
    std::optional<std::int64_t> previous_utc_;
};
