#include "memory/backfill.h"

#include <algorithm>
#include <cstdio>

namespace {
std::string two(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A UTC minute as the user's local date and time: 12.12.2026 10:00.
std::string local_minute_text(std::int64_t minute) {
    const SystemTime t = civil_fields(local_civil_seconds(minute * 60));
    return two(t.day) + "." + two(t.month) + "." + std::to_string(t.year) + " " + two(t.hour) + ":" + two(t.minute);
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

Backfill::Backfill(BackfillStart start)
    : start_(std::move(start)),
      times_(start_.instrument_time, start_.computer_time, start_.now_utc_s, std::max(1, start_.interval_minutes)) {
    start_.record_count = std::clamp(start_.record_count, 0, MEMORY_RECORDS);
    start_.oldest_position = std::clamp(start_.oldest_position, 0, MEMORY_RECORDS - 1);
    start_.interval_minutes = std::max(1, start_.interval_minutes);
    std::sort(start_.held_minutes.begin(), start_.held_minutes.end());
    pages_.resize(MEMORY_PAGES);

    // The pages the gap is expected to cover, as if the records came at the interval up to
    // now: from the newest record back to the archive's newest minute at or below the floor.
    const std::int64_t now_minute = utc_minute_of_s(start_.now_utc_s);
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
            if (!unread_above_) unread_above_ = utc_minute_of_s(times_.previous_utc().value_or(start_.now_utc_s));
            ++unread_records_;
            continue;
        }
        const auto& page = pages_[static_cast<std::size_t>(position / PAGE_RECORDS)];
        if (!page) return;  // the next page is asked for
        const MemoryRow row = decode_record(page->data() + (position % PAGE_RECORDS) * RECORD_BYTES);
        // A damaged record, or one of a date no calendar has, is passed over: it says nothing
        // of the year either.
        if (!record_has_a_time(row)) {
            ++skipped_;
            continue;
        }
        const RecordedTimes::Placed placed = times_.next(row.time);
        if (!placed.utc_s) {
            ++skipped_;
            unplaced_ += placed.unplaced;
            continue;
        }
        const std::int64_t minute = utc_minute_of_s(*placed.utc_s);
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
    const std::int64_t full_minute = utc_minute_of_s(due_s);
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
