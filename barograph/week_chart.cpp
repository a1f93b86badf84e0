/*
 * Builds a week's sheet as plain data for the printer and PDF painters. `week_chart` keeps only
 * the rows inside [start, end), reduces them to sea level when QNH is drawn, tracks the extremes,
 * and places day and hour lines at local midnights and hours. It then derives the pressure axis
 * from the extremes, composes the header and footer texts, and computes the end-of-week tendency
 * from unreduced station rows. `week_end_of_date` turns a typed calendar day into the exclusive
 * end of its week, and `week_file_name` names a saved sheet after the week's last local day.
 */
#include "barograph/week_chart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "barograph/barograph_model.h"
#include "barograph/barograph_view.h"
#include "barograph/pressure_axis.h"
#include "barograph/sea_level.h"
#include "platform/locale_format.h"
#include "weather/tendency.h"

namespace {

// Indexed by `day_of_week % 7` with Sunday at 0; the modulo keeps any out-of-range field inside
// the array.
constexpr std::array<const char*, 7> WEEKDAYS = {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"};
constexpr std::array<const char*, 7> WEEKDAYS_SHORT = {"nd.", "pn.", "wt.", "śr.", "cz.", "pt.", "sb."};

// Tenths become hPa with one decimal in the locale's separator: 10132 with a comma separator gives
// "1013,2 hPa".
std::string pressure_text(std::int32_t tenths) {
    return decimal_text(tenths / 10.0, 1, locale_decimal_separator()) + " hPa";
}

std::string moment_text(std::int64_t minute) {
    const SystemTime t = local_minute_fields(minute);
    return std::string(WEEKDAYS_SHORT[t.day_of_week % 7]) + " " + format_short_date(t) + " " + format_time_without_seconds(t);
}

// Converts tenths to hPa, reduces them with the station height, and rounds back to whole tenths so
// reduced rows keep the archive's integer unit.
std::int32_t reduced(std::int32_t tenths, int height_m) {
    return static_cast<std::int32_t>(std::lround(sea_level_pressure(tenths / 10.0, height_m) * 10.0));
}

// Whole days' counts and calendar days, for the date a user names.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    // Only the exact form YYYY-MM-DD passes this test; "2026-1-05" fails on length before any
    // digit is read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // A field counts only when `from_chars` consumes all of it, so a stray character inside "2a"
    // gives none. A leading minus is accepted here but becomes a huge unsigned month or day, which
    // `ok()` rejects.
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + length, value);
        if (error != std::errc() || end != first + length) return std::nullopt;
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (!year || !month || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // `ok()` refuses days that do not exist, such as 2026-02-30, and years before 1970 fall before
    // minute zero.
    if (!date.ok() || *year < 1970) return std::nullopt;
    return date;
}

}  // namespace

WeekAxis week_axis(double low, double high) {
    // The window's own rule: a steady week is a flat line on the sheet as on the screen.
    const PressureAxis axis = pressure_axis(low, high, PressureUnit::HPA);
    return {axis.low, axis.high, axis.step, axis.decimals};
}

WeekChart week_chart(std::uint32_t serial, const std::vector<MinuteRow>& rows, std::int64_t end, WeekQuantity quantity,
                     std::optional<int> height_m) {
    WeekChart chart;
    chart.serial = serial;
    chart.end = end;
    chart.start = end - WEEK_MINUTES;
    chart.height_m = height_m;
    // QNH needs a height, so without one the chart silently falls back to station pressure and
    // every later text follows `chart.quantity`.
    chart.quantity = height_m ? quantity : WeekQuantity::STATION;
    chart.rows.reserve(rows.size());
    for (const MinuteRow& row : rows) {
        // The caller may pass rows outside the week; they are skipped here, although the tendency
        // below still reads from `rows`.
        if (row.minute < chart.start || row.minute >= chart.end) continue;
        MinuteRow drawn = row;
        if (chart.quantity == WeekQuantity::QNH) {
            drawn.mean = reduced(row.mean, *height_m);
            drawn.minimum = reduced(row.minimum, *height_m);
            drawn.maximum = reduced(row.maximum, *height_m);
        }
        // The extremes come from the minute maxima and minima, not the means. The strict
        // comparison keeps the earliest minute when a value repeats.
        if (!chart.highest || drawn.maximum > chart.highest->tenths) chart.highest = WeekExtreme{drawn.maximum, drawn.minute};
        if (!chart.lowest || drawn.minimum < chart.lowest->tenths) chart.lowest = WeekExtreme{drawn.minimum, drawn.minute};
        chart.rows.push_back(drawn);
    }

    const auto day_line = [](std::int64_t minute) {
        const SystemTime t = local_minute_fields(minute);
        return WeekDayLine{minute, WEEKDAYS[t.day_of_week % 7], format_short_date(t)};
    };
    // Day lines are the 1440-minute ticks `time_ticks` returns between start and end.
    const std::vector<TimeTick> midnights = time_ticks(chart.start, chart.end, 1440);
    // The part of a day before the first midnight is named too, where the week starts mid-day.
    if (midnights.empty() || midnights.front().minute != chart.start) chart.days.push_back(day_line(chart.start));
    for (const TimeTick& tick : midnights) chart.days.push_back(day_line(tick.minute));
    // Ticks flagged as midnight are left out because day lines already draw them, which keeps
    // `hours` at 1..23.
    for (const TimeTick& tick : time_ticks(chart.start, chart.end, 60))
        if (!tick.midnight) chart.hours.push_back({tick.minute, local_minute_fields(tick.minute).hour});

    // With no rows, both ends are 1013 hPa, so the axis is still built from one point.
    const double low = chart.lowest ? chart.lowest->tenths / 10.0 : 1013.0;
    const double high = chart.highest ? chart.highest->tenths / 10.0 : 1013.0;
    chart.axis = week_axis(low, high);
    const std::string separator = locale_decimal_separator();
    // The step/1000 slack keeps the top label when repeated floating additions land just above
    // `high`. For example, low 1000, high 1030 and step 5 yield seven labels.
    for (double v = chart.axis.low; v <= chart.axis.high + chart.axis.step / 1000; v += chart.axis.step) {
        chart.axis_values.push_back(v);
        chart.axis_labels.push_back(decimal_text(v, chart.axis.decimals, separator));
    }

    const SystemTime first = local_minute_fields(chart.start), last = local_minute_fields(chart.end);
    chart.title = "Barogram tygodniowy: " + format_short_date(first) + " " + format_time_without_seconds(first) + " – " +
                  format_short_date(last) + " " + format_time_without_seconds(last);
    chart.instrument = "Przyrząd VT-310 nr " + std::to_string(serial);
    chart.station = std::string("Wysokość stacji: ") + (height_m ? std::to_string(*height_m) + " m n.p.m." : "nie podano.") + "  " +
                    (chart.quantity == WeekQuantity::QNH ? "Krzywa: ciśnienie zredukowane do poziomu morza (QNH), hPa."
                                                         : "Krzywa: ciśnienie na poziomie stacji, hPa.");
    chart.highest_text = chart.highest ? "Najwyższe: " + pressure_text(chart.highest->tenths) + ", " + moment_text(chart.highest->minute)
                                       : "Najwyższe: –";
    chart.lowest_text = chart.lowest ? "Najniższe: " + pressure_text(chart.lowest->tenths) + ", " + moment_text(chart.lowest->minute)
                                     : "Najniższe: –";

    // The tendency is of station pressure, whatever the curve shows: the reduction would only
    // add the same constant to both ends.
    std::vector<MinuteRow> station_rows;
    // The tendency reads the caller's unreduced rows, covering three hours plus the mean window
    // and margin before the week's end.
    for (const MinuteRow& row : rows)
        if (row.minute >= chart.end - TENDENCY_MINUTES - TENDENCY_MEAN_MINUTES - TENDENCY_MARGIN_MINUTES && row.minute < chart.end)
            station_rows.push_back(row);
    std::string why;
    // Asked for the week's last minute, `end - 1`, because `end` is exclusive.
    const auto tendency = nearest_three_hour_tendency(station_rows, chart.end - 1, &why);
    if (!tendency) {
        chart.tendency_text = "Tendencja na koniec tygodnia: brak danych" + (why.empty() ? std::string() : " (" + why + ")") + ".";
    } else {
        const std::int32_t change = tendency->change;
        // A fall takes the typographic minus sign and the amount is printed unsigned, so −1,5
        // never shows a double sign. A zero change gets no sign.
        const std::string sign = change > 0 ? "+" : change < 0 ? "−" : "";
        chart.tendency_text = "Tendencja na koniec tygodnia: " + sign + decimal_text(std::abs(change) / 10.0, 1, separator) +
                              " hPa w 3 h (" + std::string(tendency_words(change)) + "), charakterystyka " +
                              std::to_string(tendency->tendency.code) + ": " +
                              std::string(tendency_description(tendency->tendency.code));
        // When the nearest tendency found does not span exactly the last three hours, the times
        // actually used are appended.
        if (tendency->to != chart.end - 1 || tendency->from != chart.end - 1 - TENDENCY_MINUTES)
            chart.tendency_text += " (z pomiarów " + format_time_without_seconds(local_minute_fields(tendency->from)) + "–" +
                                   format_time_without_seconds(local_minute_fields(tendency->to)) + ")";
        chart.tendency_text += ".";
    }
    return chart;
}

std::optional<std::int64_t> week_end_of_date(std::string_view text) {
    const auto date = parse_date(text);
    if (!date) return std::nullopt;
    // The UTC midnight of the following day starts the search, since the week ends at the local
    // midnight that begins it.
    const std::chrono::year_month_day next{std::chrono::sys_days(*date) + std::chrono::days(1)};
    // The wall clock's midnight starting the next day, found among the local midnights near
    // the UTC one: a zone is at most a day away from UTC.
    const std::int64_t utc = std::chrono::sys_days(next).time_since_epoch().count() * 1440;
    // The search covers every 1440-minute tick from a day before that UTC midnight to a day after,
    // inclusive. The first tick whose local date is the next day wins.
    for (const TimeTick& tick : time_ticks(utc - 1440, utc + 1441, 1440)) {
        const SystemTime t = local_minute_fields(tick.minute);
        if (t.year == static_cast<int>(next.year()) && t.month == static_cast<unsigned>(next.month()) &&
            t.day == static_cast<unsigned>(next.day()))
            return tick.minute;
    }
    // None when no tick falls on that local day.
    return std::nullopt;
}

std::string week_file_name(const WeekChart& chart) {
    // `end - 1` is the last minute inside the week, so the name carries the last day rather than
    // the following midnight's day.
    const SystemTime t = local_minute_fields(chart.end - 1);
    char name[80];
    std::snprintf(name, sizeof name, "barograf-tydzien-%u-%04u-%02u-%02u.pdf", chart.serial, t.year, t.month, t.day);
    return name;
}
