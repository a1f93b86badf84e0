#pragma once
// The weekly chart a paper barograph's drum draws, laid out without Qt: seven days of one
// instrument on one sheet, a line of the grid at each local midnight named by its weekday and
// date, the hours between, the curve, and the texts a kept chart carries (the instrument and
// its serial number, the station's height and the quantity drawn, the week's highest and
// lowest with their times, the tendency at its end). The window prints it and the command line
// writes it as PDF from this one layout, so both sheets say the same.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_rows.h"

inline constexpr std::int64_t WEEK_MINUTES = 7 * 1440;

// What the curve and its axis are: the station's own pressure, or that pressure reduced to
// sea level by the station's height (QNH).
enum class WeekQuantity { STATION, QNH };

// The pressure axis: from `low` to `high` hPa, a label every `step`, `decimals` after the
// separator.
struct WeekAxis {
    double low = 0, high = 0, step = 1;
    int decimals = 0;
    friend bool operator==(const WeekAxis&, const WeekAxis&) = default;
};
// The barograph's axis rule for data from `low` to `high` hPa: the one place the chart asks for it.
WeekAxis week_axis(double low, double high);

struct WeekDayLine {
    std::int64_t minute = 0;  // a local midnight, UTC
    std::string weekday;      // "poniedziałek"
    std::string date;         // the locale's short date
};
struct WeekHourLine {
    std::int64_t minute = 0;  // a whole local hour, UTC
    int hour = 0;             // 1..23: midnights are day lines
};
struct WeekExtreme {
    std::int32_t tenths = 0;  // in the quantity drawn
    std::int64_t minute = 0;  // its first minute
};

struct WeekChart {
    std::uint32_t serial = 0;
    std::int64_t start = 0, end = 0;  // [start, end): seven days of UTC minutes
    WeekQuantity quantity = WeekQuantity::STATION;
    std::optional<int> height_m;
    std::vector<MinuteRow> rows;  // oldest first, in the quantity drawn (tenths of hPa)
    std::vector<WeekDayLine> days;
    std::vector<WeekHourLine> hours;
    WeekAxis axis;
    std::vector<double> axis_values;       // the labelled pressures, low to high
    std::vector<std::string> axis_labels;  // their texts
    std::optional<WeekExtreme> highest, lowest;
    // The sheet's texts, in the order they are printed.
    std::string title;       // "Barogram tygodniowy: 07.12.2026 – 13.12.2026"
    std::string instrument;  // "Przyrząd VT-310 nr 12345"
    std::string station;     // the height and the quantity drawn
    std::string highest_text, lowest_text;
    std::string tendency_text;
};

// The chart of `serial` for the seven days ending at `end` (exclusive) from the archive's rows
// of those days (station pressure, oldest first). QNH without a height draws station pressure.
WeekChart week_chart(std::uint32_t serial, const std::vector<MinuteRow>& rows, std::int64_t end, WeekQuantity quantity,
                     std::optional<int> height_m);

// The end of the seven days whose last day is `date` ("YYYY-MM-DD", a local calendar day): the
// local midnight after it, as a UTC minute. None for any other text or a day that does not exist.
std::optional<std::int64_t> week_end_of_date(std::string_view date);

// The file name a saved week is offered under: "barograf-tydzien-12345-2026-12-13.pdf", the
// date of its last day.
std::string week_file_name(const WeekChart& chart);
