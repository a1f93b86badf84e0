#include "memory/backfill.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {
// A record that comes out at the instrument's present or after it, far ahead of the record
// after it, was written during the back-fill over the oldest page of a full memory: live
// polling has it. The clocks were read up to a minute before it came due.
constexpr std::int64_t LATE_RECORD_S = 120;

std::chrono::year_month_day calendar_date(int year, unsigned month, unsigned day) {
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
}

// Kept within the ranges the calendar types hold before asking them.
bool date_exists(int year, unsigned month, unsigned day) {
    return month <= 12 && day <= 31 && calendar_date(year, month, day).ok();
}

// A calendar time as seconds since 1970 with no zone: differences of two are true seconds
// only within one zone offset, which is all the callers need.
std::int64_t naive_seconds(int year, const SystemTime& t) {
    const std::int64_t days = std::chrono::sys_days{calendar_date(year, t.month, t.day)}.time_since_epoch().count();
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The zone's offset (local = UTC + offset) at UTC second `utc`.
std::int64_t zone_offset_at(std::int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// The UTC seconds a local calendar time, as naive seconds, can be (local_to_utc_candidates).
std::vector<std::int64_t> naive_to_utc_candidates(std::int64_t naive) {
    // The offsets in force a day either side cover every change of time a zone makes.
    const std::int64_t before = zone_offset_at(naive - 86400);
    const std::int64_t after = zone_offset_at(naive + 86400);
    std::vector<std::int64_t> found;
    for (const std::int64_t offset : {before, after}) {
        const std::int64_t utc = naive - offset;
        if (zone_offset_at(utc) == offset && std::find(found.begin(), found.end(), utc) == found.end())
            found.push_back(utc);
    }
    std::sort(found.begin(), found.end());
    // A time the clocks skipped never showed on a clock that follows the zone; taken with the
    // offset before the change it falls where such a clock would have shown it.
    if (found.empty()) found.push_back(naive - before);
    return found;
}

std::string two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A UTC minute as the user's local date and time: 12.12.2026 10:00.
std::string local_minute_text(std::int64_t minute) {
    const std::time_t t = static_cast<std::time_t>(minute * 60);
    std::tm tm{};
    localtime_r(&t, &tm);
    return two(tm.tm_mday) + "." + two(tm.tm_mon + 1) + "." + std::to_string(tm.tm_year + 1900) + " " +
           two(tm.tm_hour) + ":" + two(tm.tm_min);
}

// Polish plural: one, a few (2-4 but 12-14), many.
const char* plural(std::int64_t n, const char* one, const char* few, const char* many) {
    if (n == 1) return one;
    const std::int64_t tens = n % 100, units = n % 10;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
    return many;
}

// "12 z 45 stron": after "z" the count is in the genitive, singular for one page alone.
std::string pages_of_text(int pages_read, int pages_expected) {
    return std::to_string(pages_read) + " z " + std::to_string(pages_expected) +
           (pages_expected == 1 ? " strony" : " stron");
}
}  // namespace

std::int64_t clock_offset_s(const SystemTime& instrument, const SystemTime& computer) {
    const std::int64_t computer_s = naive_seconds(computer.year, computer);
    std::optional<std::int64_t> best;
    for (int year = computer.year - 1; year <= computer.year + 1; ++year) {
        if (!date_exists(year, instrument.month, instrument.day)) continue;
        const std::int64_t offset = naive_seconds(year, instrument) - computer_s;
        if (!best || std::llabs(offset) < std::llabs(*best)) best = offset;
    }
    return best.value_or(0);
}

std::vector<std::int64_t> local_to_utc_candidates(const SystemTime& local) {
    return naive_to_utc_candidates(naive_seconds(local.year, local));
}

Backfill::Backfill(BackfillStart start) : start_(std::move(start)) {
    start_.record_count = std::clamp(start_.record_count, 0, MEMORY_RECORDS);
    start_.oldest_position = std::clamp(start_.oldest_position, 0, MEMORY_RECORDS - 1);
    start_.interval_minutes = std::max(1, start_.interval_minutes);
    std::sort(start_.held_minutes.begin(), start_.held_minutes.end());
    pages_.resize(MEMORY_PAGES);
    offset_s_ = clock_offset_s(start_.instrument_time, start_.computer_time);
    // The instrument's "now" in its own calendar: the records' years count back from it.
    instrument_now_ = naive_seconds(start_.computer_time.year, start_.computer_time) + offset_s_;
    newer_ = instrument_now_;

    // The pages the gap is expected to cover, as if the records came at the interval up to
    // now: from the newest record back to the archive's newest minute at or below the floor.
    const std::int64_t now_minute = start_.now_utc_s / 60;
    std::optional<std::int64_t> newest_held;
    for (auto it = start_.held_minutes.rbegin(); it != start_.held_minutes.rend(); ++it)
        if (!start_.floor || *it <= *start_.floor) {
            newest_held = *it;
            break;
        }
    int records = start_.record_count;
    if (newest_held && !start_.whole_memory) {
        const std::int64_t gap = std::max<std::int64_t>(0, now_minute - *newest_held);
        records = static_cast<int>(std::min<std::int64_t>(records, gap / start_.interval_minutes + 1));
    }
    std::set<int> pages;
    for (int k = 0; k < records; ++k) pages.insert(position_of(k) / PAGE_RECORDS);
    pages_expected_ = std::max<int>(1, static_cast<int>(pages.size()));
    if (start_.record_count == 0) stopped_ = true;
}

int Backfill::position_of(int k) const {
    return (start_.oldest_position + start_.record_count - 1 - k + 2 * MEMORY_RECORDS) % MEMORY_RECORDS;
}

bool Backfill::held(std::int64_t minute) const {
    return std::binary_search(start_.held_minutes.begin(), start_.held_minutes.end(), minute);
}

std::optional<std::int64_t> Backfill::place(const SystemTime& t, bool& unplaced) const {
    // Records are in the order they were written, so a record lies before the one written
    // after it, or a little after it where the clock was set back. Of the years near the
    // newer record's, the latest that keeps the record within that and within the limit of
    // the instrument's present is the record's. A year that puts it far ahead of the newer
    // record yet not past the present leaves it in doubt: a turn of the year, or a clock set
    // back by days, cannot be told apart.
    std::tm newer{};
    const std::time_t newer_t = static_cast<std::time_t>(newer_);
    gmtime_r(&newer_t, &newer);
    const int newer_year = newer.tm_year + 1900;
    bool in_doubt = false, written_after_survey = false;
    // Four years back reach the 29 February before the newer record's.
    for (int year = newer_year + 1; year >= newer_year - 4; --year) {
        if (!date_exists(year, t.month, t.day)) continue;
        const std::int64_t s = naive_seconds(year, t);
        if (s > instrument_now_ + RECORD_AHEAD_LIMIT_S) continue;
        if (s > newer_ + RECORD_AHEAD_LIMIT_S) {
            in_doubt = true;
            written_after_survey = written_after_survey || s >= instrument_now_ - LATE_RECORD_S;
            continue;
        }
        if (in_doubt) break;
        return s;
    }
    unplaced = !written_after_survey;
    return std::nullopt;
}

std::optional<int> Backfill::next_page() const {
    if (stopped_ || k_ >= start_.record_count) return std::nullopt;
    return position_of(k_) / PAGE_RECORDS;
}

int Backfill::pages_expected() const { return std::max(pages_expected_, pages_read_ + (finished() ? 0 : 1)); }

std::vector<MinuteRow> Backfill::take_page(const std::array<std::uint8_t, PAGE_BYTES>& bytes) {
    const std::optional<int> page = next_page();
    if (!page) return {};
    pages_[static_cast<std::size_t>(*page)] = bytes;
    ++pages_read_;
    out_.clear();
    walk();
    return std::move(out_);
}

std::vector<MinuteRow> Backfill::skip_page() {
    const std::optional<int> page = next_page();
    if (!page) return {};
    unread_pages_.insert(*page);
    out_.clear();
    walk();
    return std::move(out_);
}

// The pages passed over end above `below`, the minute of the next record read (none: the
// memory ended); from the records they held at the interval when nothing is known below.
void Backfill::close_unread(std::optional<std::int64_t> below) {
    if (!unread_above_) return;
    const std::int64_t last = *unread_above_ - 1;
    const std::int64_t first = below ? *below + 1 : *unread_above_ - std::int64_t{unread_records_} * start_.interval_minutes;
    if (first <= last) unread_.push_back({first, last});
    unread_above_.reset();
    unread_records_ = 0;
}

void Backfill::walk() {
    for (; k_ < start_.record_count && !stopped_; ++k_) {
        const int position = position_of(k_);
        if (unread_pages_.count(position / PAGE_RECORDS)) {
            if (!unread_above_) unread_above_ = previous_utc_ ? *previous_utc_ / 60 : start_.now_utc_s / 60;
            ++unread_records_;
            continue;
        }
        const auto& page = pages_[static_cast<std::size_t>(position / PAGE_RECORDS)];
        if (!page) return;  // the next page is asked for
        const MemoryRow row = decode_record(page->data() + (position % PAGE_RECORDS) * RECORD_BYTES);
        // A damaged record, or one of a date no calendar has, is passed over: it says nothing
        // of the year either.
        if (!dates_the_walk(row) || row.time.hour > 23 || row.time.minute > 59) {
            ++skipped_;
            continue;
        }
        bool unplaced = false;
        const std::optional<std::int64_t> placed = place(row.time, unplaced);
        if (!placed) {
            ++skipped_;
            unplaced_ += unplaced;
            continue;
        }
        newer_ = *placed;
        // The instrument's time less the offset is the computer's local time of the record.
        const std::vector<std::int64_t> candidates = naive_to_utc_candidates(*placed - offset_s_);
        // Of two readings of a repeated hour, the record is the one that keeps the walk going
        // back in time nearest to one interval before the newer record.
        const std::int64_t newer = previous_utc_.value_or(start_.now_utc_s + start_.interval_minutes * 60);
        const std::int64_t expected = newer - start_.interval_minutes * 60;
        std::int64_t utc = candidates.front();
        for (const std::int64_t c : candidates)
            if (c < newer && (utc >= newer || std::llabs(c - expected) < std::llabs(utc - expected))) utc = c;
        previous_utc_ = utc;
        const std::int64_t minute = utc >= 0 ? utc / 60 : (utc - 59) / 60;
        close_unread(minute);
        oldest_record_minute_ = minute;
        record_minutes_.insert(minute);
        if (held(minute)) {
            if (start_.whole_memory || (start_.floor && minute > *start_.floor)) continue;
            stopped_ = true;
            return;
        }
        if (!filled_minutes_.insert(minute).second) continue;
        out_.push_back(MinuteRow{minute, static_cast<std::int32_t>(row.pressure), static_cast<std::int32_t>(row.pressure),
                                 static_cast<std::int32_t>(row.pressure), 1, RowSource::MEMORY});
        oldest_filled_ = std::min(oldest_filled_.value_or(minute), minute);
    }
    if (k_ >= start_.record_count && !stopped_) {
        stopped_ = true;
        close_unread(std::nullopt);
        // The whole memory was walked and the archive not reached: what lay between the
        // archive's newest minute and the oldest record was written over during the outage.
        if (oldest_record_minute_) {
            const auto it = std::lower_bound(start_.held_minutes.begin(), start_.held_minutes.end(), *oldest_record_minute_);
            if (it != start_.held_minutes.begin()) {
                const std::int64_t newest_before = *std::prev(it);
                if (*oldest_record_minute_ - newest_before > start_.interval_minutes)
                    lost_ = MinuteSpan{newest_before + 1, *oldest_record_minute_ - 1};
            }
        }
    }
}

std::string memory_forecast_text(const MemorySurvey& survey) {
    const bool wrapped = (survey.state & MEMORY_WRAPPED) != 0;
    const bool recording = (survey.state & RECORDING_ON) != 0;
    const bool continuous = (survey.state & RECORDING_CONTINUOUS) != 0;
    const int count = wrapped ? MEMORY_RECORDS : std::min<int>(survey.write_position, MEMORY_RECORDS);
    const int percent = (count * 100 + MEMORY_RECORDS / 2) / MEMORY_RECORDS;
    std::string text = "Pamięć przyrządu: " + std::to_string(count) + " z " + std::to_string(MEMORY_RECORDS) + " zapisów (" +
                       std::to_string(percent) + "%)";
    if (!recording) return text + ", rejestracja wyłączona.";
    const std::int64_t interval = std::max<std::int64_t>(1, survey.interval);
    if (wrapped && continuous) return text + ", pełna: każdy nowy zapis zastępuje najstarszy.";
    if (count >= MEMORY_RECORDS) return text + ", pełna: rejestracja stoi.";
    // Records fall on the instrument clock's multiples of the interval, counted from its
    // midnight: the next one after the survey's moment, then one each interval. The last free
    // place takes the (MEMORY_RECORDS - count)-th; continuous recording writes over the oldest
    // from the one after it.
    const SystemTime& clock = survey.instrument_time;
    const std::int64_t step = interval * 60;
    const std::int64_t clock_s = std::int64_t{clock.hour % 24} * 3600 + clock.minute % 60 * 60 + clock.second % 60;
    const std::int64_t records_on = MEMORY_RECORDS - count - (continuous ? 0 : 1);
    const std::int64_t due_s = survey.utc_s + (clock_s / step + 1) * step - clock_s + records_on * step;
    const std::int64_t full_minute = due_s >= 0 ? due_s / 60 : (due_s - 59) / 60;
    return text + (continuous ? ", od " + local_minute_text(full_minute) + " zacznie zastępować najstarsze zapisy."
                              : ", zapełni się " + local_minute_text(full_minute) + " i rejestracja stanie.");
}

std::string backfill_progress_text(int pages_read, int pages_expected) {
    return "Uzupełnianie archiwum z pamięci przyrządu: " + pages_of_text(pages_read, pages_expected);
}

std::string audit_progress_text(int pages_read, int pages_expected) {
    return "Porównywanie pamięci przyrządu z archiwum: " + pages_of_text(pages_read, pages_expected);
}

std::string backfill_end_text(const Backfill& backfill, bool cut_short) {
    const std::int64_t n = backfill.minutes_filled();
    std::string text = cut_short ? "Uzupełnianie archiwum przerwane (utracono połączenie); uzupełniono dotąd " +
                                       std::to_string(n) + " " + plural(n, "minutę", "minuty", "minut")
                                 : "Archiwum uzupełnione z pamięci przyrządu: " + std::to_string(n) + " " +
                                       plural(n, "minuta", "minuty", "minut");
    text += ".";
    if (const auto lost = backfill.lost())
        text += " Brak pomiarów od " + local_minute_text(lost->first) + " do " + local_minute_text(lost->last) +
                ": pamięć przyrządu zapisała je ponownie w czasie przerwy.";
    for (const MinuteSpan& unread : backfill.unread())
        text += " Brak pomiarów od " + local_minute_text(unread.first) + " do " + local_minute_text(unread.last) +
                ": nie udało się ich odczytać z pamięci przyrządu.";
    return text;
}
