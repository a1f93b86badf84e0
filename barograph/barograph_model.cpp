/*
 * Holds the barograph window's state and turns it into a picture and its panel texts. Readings
 * from the instrument collect in live_, queries go out through ask_, and answers come back through
 * answered into cache_ and hours_. Most changes end in load_rows, which merges the cached rows
 * with the live minutes, works out the tendency, cuts the view's rows, gathers hours for long
 * views and reduces pressures to sea level. settle_picture then fixes the pressure axis and raises
 * picture_version_ only when what is drawn has changed. The text methods only read picture_ and
 * the state already held.
 */
#include "barograph/barograph_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <ctime>

#include "barograph/barograph_csv.h"
#include "barograph/sea_level.h"
#include "barograph/station_height.h"
#include "weather/alarm_texts.h"
#include "platform/civil_time.h"
#include "platform/locale_format.h"
#include "state/app_state.h"

SystemTime local_minute_fields(std::int64_t minute) { return local_time_at(minute * 60); }

std::string decimal_text(double value, int decimals, const std::string& separator) {
    std::string text = fixed_decimals(value, decimals);
    // A negative value that rounds to zero, such as -0.04 at one decimal giving "-0.0", loses its
    // sign, so no change never reads as a fall. "-0.5" keeps its sign, because it has a digit
    // other than 0.
    if (text == "-0" || text.rfind("-0.", 0) == 0) {
        if (std::all_of(text.begin() + 1, text.end(), [](char c) { return c == '0' || c == '.'; })) text.erase(0, 1);
    }
    // Only the first point is replaced, so "1013.2" with the separator "," becomes "1013,2".
    if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

PressureAxis picture_axis(const BarographPicture& picture) {
    std::optional<std::pair<std::int32_t, std::int32_t>> tenths = picture.axis_tenths;
    // With no axis settled yet, the axis spans from the lowest minimum to the highest maximum of
    // the rows.
    if (!tenths) {
        for (const MinuteRow& row : picture.rows)
            tenths = tenths ? std::pair{std::min(tenths->first, row.minimum), std::max(tenths->second, row.maximum)}
                            : std::pair{row.minimum, row.maximum};
    }
    // With no rows at all, the axis centres on 1013 hPa rather than having nothing to draw from.
    if (!tenths) return pressure_axis(1013.0, 1013.0, picture.unit);
    return pressure_axis(tenths->first / 10.0, tenths->second / 10.0, picture.unit);
}

namespace {
// An archive that cannot be read is not an empty one: the sentence says which it is, and why.
std::string unreadable_sentence(const std::string& problem) {
    return problem + "\nWykres pojawi się, gdy archiwum znów da się odczytać.";
}
}  // namespace

BarographModel::BarographModel(Ask ask, Clock clock) : ask_(std::move(ask)), clock_(std::move(clock)) {
    // Without a clock, the system time in seconds is used; tests can pass their own clock.
    if (!clock_) clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

std::int64_t BarographModel::now_minute() const {
    return utc_minute_of_s(clock_());
}

bool BarographModel::add_reading(std::uint32_t serial, std::int32_t tenths, std::int64_t seconds) {
    // The live instrument is switched first, so that minutes of another instrument are dropped
    // before this reading joins live_.
    if (live_serial_ != serial) set_live_instrument(serial);
    // A reading without a value clears the pressure shown, but it leaves the minutes already
    // gathered alone.
    if (tenths == NO_VALUE) {
        last_reading_.reset();
    } else {
        last_reading_ = tenths;
        live_.add(tenths, utc_minute_of_s(seconds));
    }
    // When another instrument is shown, nothing is redrawn, and false tells the caller so.
    if (serial_ != serial) return false;
    load_rows();
    return true;
}

bool BarographModel::set_live_instrument(std::optional<std::uint32_t> serial) {
    if (serial == live_serial_) return false;
    live_serial_ = serial;
    last_reading_.reset();
    // The minutes heard so far stay drawn until the archive has them, the instrument gone or not.
    live_.finish();
    // live_ is emptied only for an instrument other than the one its minutes belong to. An
    // instrument that drops out (nullopt) and comes back therefore keeps its minutes.
    if (serial && serial != live_rows_of_) {
        live_.clear();
        live_rows_of_ = serial;
    }
    // The instrument just heard is the one a person wants to see, unless they chose another:
    // read for it alone, not first for the one shown before.
    if (serial && serial_ != serial) choose_instrument(*serial);
    else refresh();
    return true;
}

void BarographModel::refresh() {
    // The query goes out first, so load_rows finds it in flight with the same range and does not
    // send it again.
    ask_archive();
    load_rows();
}

namespace {
// The first minute the tendency may look at: its three hours with the first mean's window, and
// the margin within which a nearer window stands in for a missing one.
std::int64_t tendency_rows_from(std::int64_t now) {
    return now - TENDENCY_MINUTES - TENDENCY_MEAN_MINUTES - TENDENCY_MARGIN_MINUTES;
}
// The first minute read as minutes in a view drawn from hours: the whole hour before the rows
// the tendency looks at. It moves on once an hour, and with it the hours read again.
std::int64_t hours_cut(std::int64_t now) {
    // Rounds down to a whole multiple of BAROGRAPH_HOUR_MINUTES, so the cut moves only when
    // tendency_rows_from crosses an hour.
    return floor_div(tendency_rows_from(now), BAROGRAPH_HOUR_MINUTES) * BAROGRAPH_HOUR_MINUTES;
}
}  // namespace

// The rows a picture of the view needs: the view and the three hours the tendency looks at.
std::pair<std::int64_t, std::int64_t> BarographModel::wanted_rows() const {
    const std::int64_t now = now_minute();
    // In an hours view, only the minutes from the cut are read; older ones come as hours. The end
    // always takes in now, the minute being measured.
    if (view_in_hours(view_)) return {hours_cut(now), std::max(view_end(view_, now), now + 1)};
    // A minute view reaches back far enough for the tendency even when the view starts later.
    return {std::min(view_start(view_, now), tendency_rows_from(now)), std::max(view_end(view_, now), now + 1)};
}

std::pair<std::int64_t, std::int64_t> BarographModel::wanted_hours() const {
    // {0, 0} means no hours, and hours_held counts an empty range as held.
    if (!view_in_hours(view_)) return {0, 0};
    const std::int64_t now = now_minute();
    const std::int64_t first = floor_div(view_start(view_, now), BAROGRAPH_HOUR_MINUTES) * BAROGRAPH_HOUR_MINUTES;
    // The start rounds down and the end rounds up to whole hours. If BAROGRAPH_HOUR_MINUTES is 60,
    // a start of 130 becomes 120 and an end of 181 becomes 240.
    const std::int64_t end = floor_div(view_end(view_, now) + BAROGRAPH_HOUR_MINUTES - 1, BAROGRAPH_HOUR_MINUTES) * BAROGRAPH_HOUR_MINUTES;
    // Hours stop at the cut, where the minutes read begin. When the view lies wholly after the
    // cut, the range is empty.
    return {first, std::max(first, std::min(end, hours_cut(now)))};
}

bool BarographModel::hours_held(std::pair<std::int64_t, std::int64_t> wanted) const {
    // Held means the cached hours are this instrument's and cover exactly the wanted range.
    return wanted.first == wanted.second ||
           (hours_ && serial_ && hours_->serial == *serial_ && hours_->first == wanted.first && hours_->last == wanted.second);
}

void BarographModel::ask_archive() {
    const auto [first, last] = wanted_rows();
    // Each query gets the next id, so answered and waited_long can tell the latest query from
    // older ones. The hours fields stay 0 unless set below, so no hours are asked for.
    asked_ = ArchiveQuery{asked_.id + 1, serial_, live_serial_, now_minute(), first, last, serial_ ? oldest_ : std::nullopt};
    // A year's hours are read once an hour, not at every minute's reading.
    if (const auto hours = wanted_hours(); !hours_held(hours)) {
        asked_.hours_first = hours.first;
        asked_.hours_last = hours.second;
    }
    reading_ = true;
    ask_(asked_);
}

bool BarographModel::waited_long(std::uint64_t id) {
    // Only the query still being waited for marks the reading as slow. True tells the caller the
    // state text changes.
    if (!reading_ || asked_.id != id) return false;
    slow_ = true;
    return true;
}

void BarographModel::answered(ArchiveAnswer answer) {
    // Only the answer to the latest query ends the reading, but an older answer still updates the
    // archive's state and may fill the cache.
    if (answer.id == asked_.id) reading_ = slow_ = false;
    answered_ = true;
    archive_missing_ = answer.missing;
    archive_problem_ = answer.problem;
    std::vector<std::uint32_t> serials = answer.instruments;
    // The live instrument is offered even before the archive holds a row of it, and the list stays
    // sorted.
    if (live_serial_ && std::find(serials.begin(), serials.end(), *live_serial_) == serials.end()) {
        serials.push_back(*live_serial_);
        std::sort(serials.begin(), serials.end());
    }
    known_ = serials;
    // An answer for an instrument left in the meantime changes only the list, not the rows shown.
    if (answer.serial && (!serial_ || serial_ == answer.serial)) {
        cache_ = ArchiveCache{*answer.serial, answer.first, answer.last, std::move(answer.rows), std::move(answer.episodes)};
        // hours_ is replaced only when the answer carries hours, which happens only when the query
        // asked for them.
        if (answer.hours_last > answer.hours_first)
            hours_ = ArchiveCache{*answer.serial, answer.hours_first, answer.hours_last, std::move(answer.hours), {}};
        // reads_ goes into the picture's key, so new rows make settle_picture work out the axis
        // again.
        ++reads_;
    }
    // The instrument measured last, chosen on the worker, is the one a person looks for first.
    if (!serial_ && answer.serial) choose_instrument(*answer.serial);
    // oldest_ only ever moves earlier, because the answer may have searched from a later minute
    // than one already known.
    if (answer.serial && serial_ == answer.serial && answer.oldest)
        oldest_ = oldest_ ? std::min(*oldest_, *answer.oldest) : *answer.oldest;
    load_rows();
}

bool BarographModel::choose_instrument(std::uint32_t serial) {
    if (serial_ == serial) return false;
    serial_ = serial;
    // The history walked for the previous instrument does not apply to this one.
    oldest_.reset();
    // The view keeps its span and follows the newest minutes again.
    view_ = {view_.span, true, 0};
    // The station height is loaded for each instrument.
    height_m_ = load_station_height(serial);
    load_rows();
    return true;
}

void BarographModel::load_rows() {
    const std::int64_t now = now_minute();
    tendency_.reset();
    tendency_span_.reset();
    tendency_why_.clear();
    // The old rows' storage is kept, so that reuse_room can hand it back to the new picture.
    std::vector<MinuteRow> shown = std::move(picture_.rows);  // its room is used again
    picture_ = {};
    picture_.unit = unit_;
    const std::int64_t start = view_start(view_, now), end = view_end(view_, now);
    picture_.start = start;
    picture_.end = end;
    if (!serial_) {
        // The order matters: no answer yet, then no archive, then an unreadable archive, and only
        // then an archive that is empty.
        picture_.sentence = !answered_ ? "Trwa odczyt archiwum pomiarów…"
            : archive_missing_
            ? "Archiwum pomiarów jeszcze nie istnieje.\nProgram zakłada je i zapisuje w nim ciśnienie co minutę, "
              "gdy tylko odczytuje je z przyrządu; wykres pojawi się po pierwszych pomiarach."
            : !archive_problem_.empty() ? unreadable_sentence(archive_problem_)
            : "W archiwum nie ma jeszcze żadnych pomiarów.\nWykres pojawi się, gdy program odczyta ciśnienie z przyrządu "
              "albo zawartość jego pamięci.";
        settle_picture();
        return;
    }
    // The view and the three hours the tendency looks at, in one reading.
    const std::int64_t tendency_first = tendency_rows_from(now);
    const auto [first, last] = wanted_rows();
    // The archive is read again (on the worker) when the minute or the view moved, or at the
    // minute's refresh; a reading of the cycle between those only merges the live minutes in
    // again. Until the rows come, those read before stand in.
    const bool cached = cache_ && cache_->serial == *serial_;
    const auto hours = wanted_hours();
    // A new query is needed when the cache is another instrument's, covers other minutes, or lacks
    // the hours now wanted.
    const bool reread = !cached || cache_->first != first || cache_->last != last || !hours_held(hours);
    // A query for the same rows and hours still in flight is not sent again, so repeated loads
    // within a poll cycle send one query.
    const bool asked = asked_.serial == serial_ && asked_.first == first && asked_.last == last && reading_ &&
                       (hours_held(hours) || (asked_.hours_first == hours.first && asked_.hours_last == hours.second));
    if (reread && !asked) ask_archive();
    const std::vector<MinuteRow> none;
    // Cached rows of another instrument are never shown for this one.
    const std::vector<MinuteRow>& archived = cached ? cache_->rows : none;
    // The live minutes are merged in only when live_ holds this instrument's minutes; otherwise
    // merged_ is emptied.
    const bool merging = live_rows_of_ == serial_;
    if (merging) live_.merge_into(archived, first, last, merged_);
    else merged_ = {};
    const std::vector<MinuteRow>& rows = merging ? merged_ : archived;
    if (!rows.empty()) oldest_ = oldest_ ? std::min(*oldest_, rows.front().minute) : rows.front().minute;

    // The rows are in minute order, which lower_bound requires. The tendency sees the minutes from
    // tendency_first up to and including now.
    auto from = std::lower_bound(rows.begin(), rows.end(), tendency_first, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    auto to = std::lower_bound(from, rows.end(), now + 1, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    const std::vector<MinuteRow> recent(from, to);
    tendency_ = three_hour_tendency(recent, now);
    // When no span can be found, tendency_why_ receives the reason that tendency_panel_text shows.
    tendency_span_ = nearest_three_hour_tendency(recent, now, &tendency_why_);
    if (cached)
        for (const AlarmEpisode& episode : cache_->episodes)
            if (episode.onset < end && (!episode.end || *episode.end >= start)) picture_.episodes.push_back(episode);

    from = std::lower_bound(rows.begin(), rows.end(), start, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    to = std::lower_bound(from, rows.end(), end, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    if (view_in_hours(view_)) {
        // The hours read, then the minutes since gathered into hours as well, but the minute
        // being measured: the picture changes once a minute, not at every reading.
        picture_.row_minutes = BAROGRAPH_HOUR_MINUTES;
        const bool held = hours_ && hours_->serial == *serial_;
        // Minutes before the cut are already in the hours read, so they are not gathered a second
        // time.
        const std::int64_t cut = held ? std::max(hours_->last, hours_cut(now)) : hours_cut(now);
        // The minute being measured is left out, because its row still changes at every reading.
        const auto live = live_serial_ == serial_ ? live_.current() : std::nullopt;
        std::vector<MinuteRow> minutes;
        for (auto row = from; row != to; ++row)
            if (row->minute >= cut && !(live && live->minute == row->minute)) minutes.push_back(*row);
        const std::vector<MinuteRow> recent = hour_rows(minutes);
        reuse_room(shown, (held ? hours_->rows.size() : 0) + recent.size());
        picture_.rows = std::move(shown);
        // assign drops whatever the reused storage held before the cached hours are copied in.
        if (held) picture_.rows.assign(hours_->rows.begin(), hours_->rows.end());
        picture_.rows.insert(picture_.rows.end(), recent.begin(), recent.end());
        // In an hours view, oldest_ can also come from the hours, which reach further back than
        // the minutes read.
        if (!picture_.rows.empty()) oldest_ = std::min(oldest_.value_or(picture_.rows.front().minute), picture_.rows.front().minute);
    } else {
        reuse_room(shown, static_cast<std::size_t>(to - from));
        picture_.rows = std::move(shown);
        picture_.rows.assign(from, to);
    }
    newest_station_.reset();
    // This is the newest minute row of the view, taken before the sea-level reduction below, so
    // current_hpa reports station pressure.
    if (from != to) newest_station_ = *(to - 1);
    if (quantity_ == BarographQuantity::SEA_LEVEL && height_m_) {
        picture_.sea_level_height = height_m_;
        const auto reduced = [h = *height_m_](std::int32_t tenths) {
            // The reduction works in hPa and rounds back to tenths. For example, 10000 tenths is
            // 1000.0 hPa; if the reduction gives 1012.34, the row holds 10123.
            return static_cast<std::int32_t>(std::lround(sea_level_pressure(tenths / 10.0, h) * 10.0));
        };
        for (MinuteRow& row : picture_.rows) {
            row.mean = reduced(row.mean);
            row.minimum = reduced(row.minimum);
            row.maximum = reduced(row.maximum);
        }
    }
    if (live_serial_ == serial_ && !view_in_hours(view_)) {
        // Only minute views mark the live minute; hours views have left it out above.
        if (auto current = live_.current()) picture_.live_minute = current->minute;
    }
    // With no row known at all, a sentence replaces the picture. When older rows exist, an empty
    // view only gets a note.
    if (!oldest_ && picture_.rows.empty()) {
        picture_.sentence = !cached && reading_ ? "Trwa odczyt archiwum pomiarów…"
            : archive_missing_
            ? "Archiwum pomiarów jeszcze nie istnieje. Wykres pojawi się po pierwszej pełnej minucie pomiarów."
            : !archive_problem_.empty() ? unreadable_sentence(archive_problem_)
            : "W archiwum nie ma jeszcze pomiarów przyrządu nr " + std::to_string(*serial_) +
                  ".\nWykres pojawi się po pierwszej minucie pomiarów.";
    } else if (picture_.rows.empty()) {
        picture_.note = "W pokazanym okresie nie ma pomiarów: przyrząd nie był wtedy odczytywany.";
    }
    settle_picture();
}

// The pressure axis keeps its extremes while the minute being measured stays within them, so a
// poll cycle redraws that minute alone; past them it grows with room to spare.
void BarographModel::settle_picture() {
    const std::vector<MinuteRow>& rows = picture_.rows;
    // has_live is set when the last row drawn is the minute being measured.
    const bool has_live = picture_.live_minute && !rows.empty() && rows.back().minute == *picture_.live_minute;
    const std::size_t count = has_live ? rows.size() - 1 : rows.size();
    // The key counts only the finished rows, and it starts from the previous axis.
    BaseKey key{reads_, picture_.start, picture_.end, count, count ? rows[count - 1] : MinuteRow{},
                base_key_.axis, unit_, picture_.sea_level_height, picture_.sentence, picture_.note};
    // Unit, sentence and note are left out here: they change the version but not the axis.
    const bool same_rows = key.reads == base_key_.reads && key.start == base_key_.start && key.end == base_key_.end &&
                           key.rows == base_key_.rows && key.newest == base_key_.newest &&
                           key.sea_level_height == base_key_.sea_level_height;
    // When the finished rows change, the axis is worked out again from their lowest minimum and
    // highest maximum.
    if (!same_rows || !key.axis) {
        key.axis.reset();
        for (std::size_t i = 0; i < count; ++i) {
            const std::pair<std::int32_t, std::int32_t> row{rows[i].minimum, rows[i].maximum};
            key.axis = key.axis ? std::pair{std::min(key.axis->first, row.first), std::max(key.axis->second, row.second)} : row;
        }
    }
    if (has_live) {
        const MinuteRow& now_row = rows.back();
        if (!key.axis) {
            // With no finished rows, the axis is the live minute's range with 10 tenths (1 hPa) on
            // each side.
            key.axis = std::pair{now_row.minimum - 10, now_row.maximum + 10};
        } else if (now_row.minimum < key.axis->first || now_row.maximum > key.axis->second) {
            // The room is a quarter of the present range, but at least 5 tenths. For an axis of
            // 10100–10140 the room is 10, so a live minimum of 10095 moves the bottom to 10085.
            const std::int32_t room = std::max<std::int32_t>(5, (key.axis->second - key.axis->first) / 4);
            if (now_row.minimum < key.axis->first) key.axis->first = now_row.minimum - room;
            if (now_row.maximum > key.axis->second) key.axis->second = now_row.maximum + room;
        }
    }
    picture_.axis_tenths = key.axis;
    // The version goes up only when the key changes, so a live minute that stays within the axis
    // leaves the version as it is.
    if (!(key == base_key_)) {
        base_key_ = key;
        ++picture_version_;
    }
}

void BarographModel::set_unit(PressureUnit unit) {
    // The rows themselves do not depend on the unit, so only the key and the version need
    // settling.
    unit_ = unit;
    picture_.unit = unit;
    settle_picture();
}

void BarographModel::set_quantity(BarographQuantity quantity) {
    if (quantity == quantity_) return;
    quantity_ = quantity;
    // A full reload is needed, because the sea-level reduction is applied to the rows in
    // load_rows.
    load_rows();
}

std::string BarographModel::quantity_text() const {
    if (quantity_ == BarographQuantity::STATION) return "Wykres: ciśnienie na poziomie stacji.";
    if (!height_m_)
        return "Wykres: ciśnienie na poziomie stacji; QNH pokaże po podaniu wysokości stacji.";
    return "Wykres: ciśnienie zredukowane do poziomu morza (QNH) dla " + std::to_string(*height_m_) + " m n.p.m.";
}

void BarographModel::set_view(const BarographView& view) {
    view_ = view;
    load_rows();
}

void BarographModel::press(ViewKey key) { set_view(view_after_key(view_, key, now_minute(), oldest_)); }

void BarographModel::scroll_by(std::int64_t minutes) { set_view(scroll_view(view_, minutes, now_minute(), oldest_)); }

void BarographModel::go_oldest() {
    const std::int64_t now = now_minute();
    BarographView view = view_;
    // The view steps back one length of itself until scroll_view returns the same view. The guard
    // caps this at 10000 steps.
    for (int guard = 0; guard < 10000; ++guard) {
        const BarographView next = scroll_view(view, -view_minutes(view), now, oldest_);
        if (next == view) break;
        view = next;
    }
    set_view(view);
}

std::optional<double> BarographModel::current_hpa() const {
    // A live reading counts only when the instrument being read live is the one shown.
    if (live_serial_ && live_serial_ == serial_ && last_reading_) return *last_reading_ / 10.0;
    // Without a live reading, the archive's newest minute stands for "now" while it is recent.
    const std::int64_t now = now_minute();
    // When no live reading is available, the newest archive minute is shown, but only if the view
    // follows and that minute is at most 2 minutes old.
    if (newest_station_ && view_.following && newest_station_->minute >= now - 2) return newest_station_->mean / 10.0;
    return std::nullopt;
}

std::string BarographModel::pressure_text() const {
    const auto hpa = current_hpa();
    if (!hpa) return "–";
    return format_in_unit(*hpa, unit_, locale_decimal_separator()) + " " + std::string(unit_name(unit_));
}

std::string tendency_panel_text(const std::optional<TendencySpan>& span, const std::string& why, std::int64_t now,
                                const std::string& separator) {
    // Never blank: without a span, the reason.
    if (!span)
        return "Brak danych: " + (why.empty() ? std::string("archiwum nie obejmuje ostatnich trzech godzin") : why) +
               " (potrzebne są pomiary sprzed 3 h, sprzed 1,5 h i bieżące).";
    const Tendency& tendency = span->tendency;
    // The sign is taken from the code, 5 and above giving a minus sign, and an amount of zero gets
    // no sign.
    const std::string sign = tendency.amount == 0 ? "" : tendency.code >= 5 ? "−" : "+";
    std::string text = sign + decimal_text(tendency.amount / 10.0, 1, separator) + " hPa, charakterystyka " +
                       std::to_string(tendency.code) + ": " + std::string(tendency_description(tendency.code)) +
                       "\nCiśnienie " + std::string(tendency_words(span->change)) + ".";
    // When the span found is not exactly the last three hours, its length is named: 170 minutes
    // reads "2 h 50 min".
    if (span->from != now - TENDENCY_MINUTES || span->to != now) {
        const std::int64_t minutes = span->to - span->from;
        text += "\nZ okresu " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min (" +
                format_time_without_seconds(local_minute_fields(span->from)) + "–" +
                format_time_without_seconds(local_minute_fields(span->to)) +
                "): w archiwum brak pomiarów z dokładnie trzech ostatnich godzin.";
    }
    return text;
}

std::string BarographModel::tendency_text() const {
    if (!serial_) return "–";
    return tendency_panel_text(tendency_span_, tendency_why_, now_minute(), locale_decimal_separator());
}

// Only episodes without an end, that is those still running, are listed.
std::string BarographModel::alarms_text() const {
    if (!serial_) return "–";
    const std::string separator = locale_decimal_separator();
    std::string text;
    if (cache_ && cache_->serial == *serial_)
        for (const AlarmEpisode& episode : cache_->episodes) {
            if (episode.end) continue;
            if (!text.empty()) text += "\n";
            text += alarm_summary(episode, separator);
        }
    return text.empty() ? "Brak alarmów." : text;
}

std::string BarographModel::sea_level_title() const {
    return height_m_ ? "Ciśnienie na poziomie morza (QNH):" : "";
}

std::string BarographModel::sea_level_text() const {
    if (!height_m_) return "Po podaniu wysokości stacji: ciśnienie zredukowane do poziomu morza (QNH).";
    const auto hpa = current_hpa();
    std::string text = "QNH: ";
    text += hpa ? format_in_unit(sea_level_pressure(*hpa, *height_m_), unit_, locale_decimal_separator()) + " " +
                      std::string(unit_name(unit_))
                : std::string("–");
    if (*height_m_ > SEA_LEVEL_ADVISED_BELOW_M)
        text += "\nUwaga: stacja leży wyżej niż ok. 600 m n.p.m.; WMO zaleca redukcję do poziomu morza tylko "
                "poniżej tej wysokości.";
    return text;
}

std::optional<SpanStatistics> BarographModel::statistics() const { return span_statistics(picture_.rows); }

std::string BarographModel::statistics_text() const {
    // The minute being measured joins the panel's figures once it is over: the panel is laid
    // out anew at most once a minute, not at every reading (the saved files take it in).
    const std::vector<MinuteRow>& rows = picture_.rows;
    // The live minute is left out of the figures while it is the last row, so the panel is laid
    // out once a minute.
    const bool live = picture_.live_minute && !rows.empty() && rows.back().minute == *picture_.live_minute;
    const auto s = span_statistics(std::span<const MinuteRow>(rows).first(live ? rows.size() - 1 : rows.size()));
    if (!s) return "–";
    const std::string separator = locale_decimal_separator();
    const std::string unit = " " + std::string(unit_name(unit_));
    const auto value = [&](double tenths) { return format_in_unit(tenths / 10.0, unit_, separator) + unit; };
    const auto when = [](std::int64_t minute) {
        const SystemTime t = local_minute_fields(minute);
        return format_short_date(t) + " " + format_time_without_seconds(t);
    };
    const double change = from_hpa(s->change() / 10.0, unit_);
    const std::string change_text = decimal_text(change, unit_decimals(unit_), separator);
    // Signed as the tendency is: "+3,2", "−1,8", and no sign for no change.
    const std::string signed_change = change_text.front() == '-' ? "−" + change_text.substr(1)
                                      : change_text.find_first_of("123456789") == std::string::npos ? change_text
                                                                                                      : "+" + change_text;
    return "Najwyżej: " + value(s->highest.tenths) + " (" + when(s->highest.minute) + ")\nNajniżej: " + value(s->lowest.tenths) +
           " (" + when(s->lowest.minute) + ")\nŚrednio: " + value(s->mean) + "\nZmiana od początku do końca: " +
           signed_change + unit;
}

std::optional<MinuteRow> BarographModel::row_near(std::int64_t minute, std::int64_t reach) const {
    const std::vector<MinuteRow>& rows = picture_.rows;
    // A gathered row stands for its whole hour: the minute under the mouse is in it.
    const std::int64_t step = std::max<std::int64_t>(1, picture_.row_minutes);
    // In an hours view, with row_minutes of 60, minute 130 is looked up as 120. A row_minutes of 0
    // or 1 leaves the minute as it is.
    const std::int64_t centre = floor_div(minute, step) * step;
    const auto at = std::lower_bound(rows.begin(), rows.end(), centre, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    if (at != rows.end() && at->minute == centre) return *at;
    const bool after = at != rows.end(), before = at != rows.begin();
    const auto distance = [&](const MinuteRow& r) { return std::llabs(r.minute - centre); };
    // Between two rows the curve joins (records of the memory a few minutes apart), the
    // nearer; beside a gap, only a row within reach.
    if (after && before && !gap_before(rows, static_cast<std::size_t>(at - rows.begin()), picture_.row_minutes))
        return distance(*(at - 1)) <= distance(*at) ? *(at - 1) : *at;
    std::optional<MinuteRow> best;
    if (before && distance(*(at - 1)) <= reach) best = *(at - 1);
    // Beside a gap, a row counts only within reach. The earlier row wins a tie, because the later
    // one must be strictly nearer.
    if (after && distance(*at) <= reach && (!best || distance(*at) < distance(*best))) best = *at;
    return best;
}

std::optional<MinuteRow> BarographModel::row_beside(std::optional<std::int64_t> minute, int steps) const {
    const std::vector<MinuteRow>& rows = picture_.rows;
    if (rows.empty()) return std::nullopt;
    if (!minute) return rows.back();
    // lower_bound finds the first row at or after the minute, and steps count from there.
    const auto at = std::lower_bound(rows.begin(), rows.end(), *minute, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    // The index is clamped to the rows: with rows at 10, 11 and 12, minute 11 and 5 steps give row
    // 12.
    const auto index = std::clamp<std::ptrdiff_t>((at - rows.begin()) + steps, 0, static_cast<std::ptrdiff_t>(rows.size()) - 1);
    return rows[static_cast<std::size_t>(index)];
}

std::string BarographModel::crosshair_text(const MinuteRow& row) const {
    const std::string separator = locale_decimal_separator();
    const SystemTime t = local_minute_fields(row.minute);
    std::string when = format_short_date(t) + " " + format_time_without_seconds(t);
    // An hour's row is shown as a range from its start to the start of the next hour.
    if (picture_.row_minutes > 1) when += "–" + format_time_without_seconds(local_minute_fields(row.minute + picture_.row_minutes));
    const auto value = [&](std::int32_t tenths) { return format_in_unit(tenths / 10.0, unit_, separator); };
    const bool live = picture_.live_minute && *picture_.live_minute == row.minute;
    return when + (picture_.sea_level_height ? " (QNH)" : "") + "\nśrednio " + value(row.mean) + " " + std::string(unit_name(unit_)) +
           "\nminimum " + value(row.minimum) + ", maksimum " + value(row.maximum) + "\n" +
           (live ? "bieżąca minuta, trwa pomiar"
            : row.source == RowSource::MEMORY
                ? (picture_.row_minutes > 1 ? "z pamięci przyrządu" : "zapis z pamięci przyrządu")
                : (picture_.row_minutes > 1 ? "pomiary na bieżąco" : "pomiar na bieżąco")) +
           (picture_.row_minutes > 1 ? ", godzina" : "");
}

// These comment lines are shared by the data file and the day table, so both describe the same
// span and quantity.
std::vector<std::string> BarographModel::file_comments() const {
    std::vector<std::string> lines;
    if (serial_) lines.push_back("instrument: " + std::to_string(*serial_));
    lines.push_back("span: " + iso_local_minute(picture_.start) + " to " + iso_local_minute(picture_.end));
    lines.push_back(picture_.sea_level_height
                        ? "pressure: reduced to sea level (QNH, standard atmosphere) for a station height of " +
                              std::to_string(*picture_.sea_level_height) + " m"
                        : std::string("pressure: at the station"));
    return lines;
}

std::string BarographModel::data_csv() const {
    std::vector<std::string> lines = file_comments();
    if (const auto s = statistics()) {
        const std::vector<std::string> more = span_statistics_comments(*s);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return barograph_csv(picture_.rows, lines);
}

std::string BarographModel::day_table_csv_text() const { return day_table_csv(day_statistics(picture_.rows), file_comments()); }

std::string BarographModel::state_text() const {
    std::string text;
    // Slow reading is mentioned only after a first answer; before that, the picture's sentence
    // already says so.
    if (slow_ && answered_) text = "Trwa odczyt archiwum pomiarów…";
    else if (!answered_) text = "";
    else if (archive_missing_) text = "Archiwum pomiarów jeszcze nie istnieje.";
    else if (!archive_problem_.empty()) text = "Archiwum: " + archive_problem_;
    if (!live_serial_) {
        if (!text.empty()) text += " ";
        text += "Brak przyrządu: nic nie odczytuje teraz ciśnienia, wykres pokazuje archiwum.";
    } else if (serial_ && live_serial_ != serial_) {
        if (!text.empty()) text += " ";
        text += "Na bieżąco odczytywany jest przyrząd nr " + std::to_string(*live_serial_) + ".";
    }
    if (!view_.following && serial_) {
        if (!text.empty()) text += " ";
        text += "Widok cofnięty w czasie (End wraca do najnowszych pomiarów).";
    }
    return text;
}

std::string BarographModel::window_title() const {
    return serial_ ? "Barograf – przyrząd nr " + std::to_string(*serial_) : std::string("Barograf");
}

std::string BarographModel::instrument_label() const {
    // A chooser of one is no choice: its number alone.
    return known_.size() == 1 ? "Przyrząd nr " + std::to_string(known_.front()) : std::string("Przyrząd:");
}

std::optional<BarographModel::HeightAnswer> BarographModel::enter_height(const std::string& text) {
    if (!serial_) return std::nullopt;
    const std::string separator = locale_decimal_separator();
    const HeightEntry entry = parse_station_height(text, separator);
    HeightAnswer answer;
    // A refused entry changes nothing; the note names the height that still applies.
    if (entry.kind == HeightEntry::REFUSED) {
        // The text stays for the user to mend; the height in force is named.
        answer.note = station_height_refusal(separator) +
                      (height_m_ ? " Obowiązuje nadal " + std::to_string(*height_m_) + " m n.p.m."
                                 : std::string(" Wysokość nie jest podana."));
        return answer;
    }
    // Any accepted entry other than metres clears the height.
    const std::optional<int> height = entry.kind == HeightEntry::METRES ? std::optional<int>(entry.metres) : std::nullopt;
    answer.field = height ? std::to_string(*height) : std::string();
    // An unchanged height neither reloads nor saves.
    if (height == height_m_) return answer;
    height_m_ = height;
    answer.changed = true;
    // The picture follows the new height before the save is tried, so it changes even when the
    // height cannot be stored.
    load_rows();
    answer.stored = save_station_height(*serial_, height_m_);
    if (!answer.stored)
        answer.unstored = "Wysokość stacji obowiązuje do zamknięcia okna: program nie ma jeszcze zapisanych ustawień.";
    return answer;
}

void BarographModel::set_memory_lines(const std::string& text, std::optional<std::uint32_t> serial) {
    memory_text_ = text;
    memory_serial_ = serial;
}

std::string BarographModel::memory_lines() const {
    // The memory lines belong to one instrument and are shown only while that instrument is
    // displayed.
    const bool shown = !memory_text_.empty() && memory_serial_ && memory_serial_ == serial_;
    return shown ? memory_text_ : std::string();
}

BarographPicture BarographModel::titled_picture() const {
    BarographPicture picture = picture_;
    // A picture showing a sentence in place of a curve gets no title.
    if (serial_ && picture.sentence.empty()) {
        picture.title = "Barograf – przyrząd nr " + std::to_string(*serial_) + ", " +
                        format_short_date(local_minute_fields(picture.start)) + " " +
                        format_time_without_seconds(local_minute_fields(picture.start)) + " – " +
                        format_short_date(local_minute_fields(picture.end - 1)) + " " +
                        format_time_without_seconds(local_minute_fields(picture.end - 1));
        if (picture.sea_level_height)
            picture.title += ", QNH dla " + std::to_string(*picture.sea_level_height) + " m n.p.m.";
    }
    return picture;
}

std::string BarographModel::default_file_name(const char* extension) const {
    const SystemTime t = local_minute_fields(now_minute());
    char name[80];
    // Serial 0 stands in the name when no instrument is chosen.
    std::snprintf(name, sizeof name, "barograf-%u-%04u-%02u-%02u.%s", serial_ ? *serial_ : 0u, t.year, t.month, t.day, extension);
    return name;
}
