#include "platform/civil_time.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>

namespace {
// A record at the recorder's present or after it, far ahead of the record after it, was
// written after the clocks were read, over the oldest place of a full memory. The clocks were
// read up to a minute before it came due.
constexpr std::int64_t LATE_RECORD_S = 120;

constexpr std::int64_t DAY_S = 86400;
}  // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t utc_minute_of_s(std::int64_t utc_s) { return floor_div(utc_s, 60); }
std::int64_t utc_minute_of_ms(std::int64_t utc_ms) { return floor_div(utc_ms, 60'000); }

std::string utc_minute_iso(std::int64_t minute) {
    const SystemTime t = civil_fields(minute * 60);
    char text[64];  // room for any 16-bit field, as the compiler counts
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:00Z", unsigned{t.year}, unsigned{t.month}, unsigned{t.day},
                  unsigned{t.hour}, unsigned{t.minute});
    return text;
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

bool civil_date_exists(std::int64_t year, unsigned month, unsigned day) {
    static constexpr unsigned LONGEST[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= LONGEST[month] + (month == 2 && leap ? 1 : 0);
}

std::int64_t civil_seconds(std::int64_t year, const SystemTime& t) {
    return days_from_civil(year, t.month, t.day) * DAY_S + std::int64_t{t.hour} * 3600 + t.minute * 60 + t.second;
}

std::int64_t civil_seconds(const SystemTime& t) { return civil_seconds(t.year, t); }

SystemTime civil_fields(std::int64_t civil_s) {
    const std::int64_t days = floor_div(civil_s, DAY_S);
    const std::int64_t of_day = civil_s - days * DAY_S;
    // The inverse of days_from_civil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    SystemTime t;
    t.year = static_cast<std::uint16_t>(year_of_era + era * 400 + (month <= 2));
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.day_of_week = static_cast<std::uint16_t>(days + 4 - floor_div(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<std::uint16_t>(of_day / 3600);
    t.minute = static_cast<std::uint16_t>(of_day % 3600 / 60);
    t.second = static_cast<std::uint16_t>(of_day % 60);
    return t;
}

std::int32_t zone_offset_at(std::int64_t utc_s) {
    const std::time_t t = static_cast<std::time_t>(utc_s);
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

std::int64_t local_civil_seconds(std::int64_t utc_s) { return utc_s + zone_offset_at(utc_s); }

std::vector<std::int64_t> local_to_utc_candidates(std::int64_t local) {
    // The offsets in force a day either side cover every change of time a zone makes.
    const std::int64_t before = zone_offset_at(local - DAY_S);
    const std::int64_t after = zone_offset_at(local + DAY_S);
    std::vector<std::int64_t> found;
    for (const std::int64_t offset : {before, after}) {
        const std::int64_t utc = local - offset;
        if (zone_offset_at(utc) == offset && std::find(found.begin(), found.end(), utc) == found.end())
            found.push_back(utc);
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) found.push_back(local - before);
    return found;
}

std::vector<std::int64_t> local_to_utc_candidates(const SystemTime& local) {
    return local_to_utc_candidates(civil_seconds(local));
}

std::int64_t clock_offset_s(const SystemTime& clock, const SystemTime& computer) {
    const std::int64_t computer_s = civil_seconds(computer);
    std::optional<std::int64_t> best;
    for (std::int64_t year = computer.year - 1; year <= computer.year + 1; ++year) {
        if (!civil_date_exists(year, clock.month, clock.day)) continue;
        const std::int64_t offset = civil_seconds(year, clock) - computer_s;
        if (!best || std::llabs(offset) < std::llabs(*best)) best = offset;
    }
    return best.value_or(0);
}

RecordedTimes::RecordedTimes(const SystemTime& clock_now, const SystemTime& computer_local_now, std::int64_t now_utc_s,
                             int interval_minutes)
    : offset_s_(clock_offset_s(clock_now, computer_local_now)),
      // A recorder writes on whole minutes of its clock, and two clocks read at one moment
      // agree only to the second either ticked in: the offset taken to the nearest minute
      // files a record at the minute its clock showed, not a minute early whenever the
      // recorder's second happened to turn before the computer's.
      record_offset_s_(floor_div(offset_s_ + 30, 60) * 60),
      now_utc_s_(now_utc_s),
      interval_s_(std::int64_t{std::max(1, interval_minutes)} * 60),
      clock_now_(civil_seconds(computer_local_now) + offset_s_),
      newer_(clock_now_) {}

RecordedTimes::Placed RecordedTimes::next(const SystemTime& t) {
    const int newer_year = civil_fields(newer_).year;
    bool in_doubt = false, written_after_reading = false;
    std::optional<std::int64_t> placed;
    // Four years back reach the 29 February before the newer record's.
    for (int year = newer_year + 1; year >= newer_year - 4; --year) {
        if (!civil_date_exists(year, t.month, t.day)) continue;
        const std::int64_t s = civil_seconds(year, t);
        if (s > clock_now_ + RECORD_AHEAD_LIMIT_S) continue;
        if (s > newer_ + RECORD_AHEAD_LIMIT_S) {
            in_doubt = true;
            written_after_reading = written_after_reading || s >= clock_now_ - LATE_RECORD_S;
            continue;
        }
        if (!in_doubt) placed = s;
        break;
    }
    if (!placed) return {std::nullopt, !written_after_reading};
    newer_ = *placed;
    // The recorder's time less the offset is the computer's local time of the record.
    const std::vector<std::int64_t> candidates = local_to_utc_candidates(*placed - record_offset_s_);
    const std::int64_t newer = previous_utc_.value_or(now_utc_s_ + interval_s_);
    const std::int64_t expected = newer - interval_s_;
    std::int64_t utc = candidates.front();
    for (const std::int64_t c : candidates)
        if (c < newer && (utc >= newer || std::llabs(c - expected) < std::llabs(utc - expected))) utc = c;
    previous_utc_ = utc;
    return {utc, false};
}
