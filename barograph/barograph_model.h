#pragma once
// What the barograph window shows, without the window: which instrument, the archive's rows
// last read and the minutes heard live, the picture they make, and the panel's values and
// texts. The window hands it what happens (readings, keys, the archive's answers) and shows
// what it says; the archive is read elsewhere, on the queries it asks for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_rows.h"
#include "barograph/archive_worker.h"
#include "barograph/barograph_view.h"
#include "barograph/pressure_axis.h"
#include "barograph/pressure_units.h"
#include "barograph/span_statistics.h"
#include "weather/tendency.h"
#include "platform/local_time.h"

// What the curve and its axis show: the pressure the instrument measures, or that pressure
// reduced to sea level (QNH) by the station's height. The tendency stays station pressure.
enum class BarographQuantity : std::int32_t { STATION = 0, SEA_LEVEL = 1 };

// What one picture of the curve shows. With a sentence, the picture is that sentence alone:
// there is nothing to draw a grid for.
struct BarographPicture {
    std::vector<MinuteRow> rows;  // oldest first, within [start, end)
    std::int64_t start = 0, end = 0;
    std::optional<std::int64_t> live_minute;  // the minute being measured, marked at its point
    std::int64_t row_minutes = 1;             // 60: the rows are the archive's minutes gathered into hours
    PressureUnit unit = PressureUnit::HPA;
    // Reduced to sea level at this height (metres): the rows are QNH. None: station pressure.
    std::optional<int> sea_level_height;
    std::string sentence;  // no grid, this text instead
    std::string note;      // over the grid: no rows in the shown span
    std::string title;     // a line above the grid (the saved picture names what it shows)
    // The alarms' episodes over the span, marked on the curve.
    std::vector<AlarmEpisode> episodes;
    // The extremes the pressure axis is made for, in tenths of hPa; without them, the rows'.
    std::optional<std::pair<std::int32_t, std::int32_t>> axis_tenths;
};

// The pressure axis of a picture: the rule of every barograph over the extremes it is made
// for, else over its rows' (without rows, around 1013 hPa).
PressureAxis picture_axis(const BarographPicture& picture);

// A UTC minute as the machine's local wall clock shows it.
SystemTime local_minute_fields(std::int64_t minute);
// `value` with this many decimals and the locale's separator; never "-0".
std::string decimal_text(double value, int decimals, const std::string& separator);

// The panel's tendency: the amount, its code and the code's meaning, the change in the
// forecasters' words, and the span used when it is not the exact three hours to `now`; without
// a span, the reason (`why`), never an empty text.
std::string tendency_panel_text(const std::optional<TendencySpan>& span, const std::string& why, std::int64_t now,
                                const std::string& decimal_separator);

class BarographModel {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since the epoch
    // Asks for a reading of the archive; its answer comes back through `answered`.
    using Ask = std::function<void(const ArchiveQuery&)>;

    explicit BarographModel(Ask ask, Clock clock = {});

    // The calls that change what is shown. Those returning a bool say whether the panel and
    // the picture are to be shown anew: a reading of another instrument than the one chosen
    // changes nothing there.
    bool add_reading(std::uint32_t serial, std::int32_t tenths, std::int64_t seconds);
    // The instrument heard live, or none; false when it was already.
    bool set_live_instrument(std::optional<std::uint32_t> serial);
    void refresh();  // asks for the archive again and makes the picture anew
    void answered(ArchiveAnswer answer);
    // The answer to query `id` has been waited for long enough to say so; false when it came.
    bool waited_long(std::uint64_t id);
    bool choose_instrument(std::uint32_t serial);  // false when it was the one chosen
    void set_unit(PressureUnit unit);
    // Station pressure or QNH for the curve and its axis. QNH is drawn once a height is known;
    // until then the curve stays station pressure and `quantity_text` says why.
    void set_quantity(BarographQuantity quantity);
    void set_view(const BarographView& view);
    void press(ViewKey key);
    void scroll_by(std::int64_t minutes);
    void go_oldest();
    // The font or the locale changed: the picture is drawn anew, though its rows are the same.
    void restyle() { ++picture_version_; }

    // The height typed into the field. Nothing without an instrument chosen.
    struct HeightAnswer {
        std::string note;                  // why it was refused, with the height in force; empty when taken
        std::optional<std::string> field;  // the field's text once taken (whole metres, or empty)
        bool changed = false;              // another height is in force
        bool stored = true;                // kept in the settings, not only until the window closes
        std::string unstored;              // for the state line, when not stored
    };
    std::optional<HeightAnswer> enter_height(const std::string& text);

    void set_memory_lines(const std::string& text, std::optional<std::uint32_t> serial);
    // The lines shown; empty while they are of another instrument than the chosen one.
    std::string memory_lines() const;

    std::optional<std::uint32_t> instrument() const { return serial_; }
    const std::vector<std::uint32_t>& instruments() const { return known_; }  // in the chooser
    std::optional<int> height() const { return height_m_; }
    const BarographView& view() const { return view_; }
    PressureUnit unit() const { return unit_; }
    BarographQuantity quantity() const { return quantity_; }
    // Which pressure the curve shows, for the panel.
    std::string quantity_text() const;
    const BarographPicture& picture() const { return picture_; }
    // Changes whenever the picture but its minute being measured changes.
    std::uint64_t picture_version() const { return picture_version_; }
    bool reading() const { return reading_; }
    std::optional<Tendency> tendency() const { return tendency_; }
    std::string pressure_text() const;
    std::string tendency_text() const;
    std::string sea_level_text() const;
    // What the sea-level figure is, over it; empty while there is none (no station height).
    std::string sea_level_title() const;
    // The alarms of the chosen instrument in force as the archive last told, one a line, or
    // that there are none.
    std::string alarms_text() const;
    // The tendency as the panel tells it: over about three hours when the archive lacks the
    // exact three (the span said); none with the reason in tendency_text().
    const std::optional<TendencySpan>& tendency_span() const { return tendency_span_; }
    // The shown span's highest and lowest with their times, mean and change; none without rows.
    std::optional<SpanStatistics> statistics() const;
    // The same for the panel, in the unit and the locale, of the finished minutes; "–"
    // without rows.
    std::string statistics_text() const;
    // The row under the cross-hair at `minute`: the shown row nearest to it within `reach`
    // minutes either way (a pixel's worth), none in a gap.
    std::optional<MinuteRow> row_near(std::int64_t minute, std::int64_t reach) const;
    // The row `steps` rows after (negative: before) the row at `minute`; from none, the newest.
    std::optional<MinuteRow> row_beside(std::optional<std::int64_t> minute, int steps) const;
    // What the cross-hair says of a row: its minute (its hour, gathered), mean, minimum and
    // maximum, and whether it was measured live or kept in the instrument's memory.
    std::string crosshair_text(const MinuteRow& row) const;
    // The files "Zapisz dane…" and "Zapisz tabelę dni…" write: what they hold in comment lines,
    // then the shown span's rows, or its days.
    std::string data_csv() const;
    std::string day_table_csv_text() const;
    std::string state_text() const;
    std::string window_title() const;
    std::string instrument_label() const;  // over the chooser
    // The picture with a title line naming the instrument and the span, as it is saved.
    BarographPicture titled_picture() const;
    std::string default_file_name(const char* extension) const;
    std::int64_t now_minute() const;

private:
    std::pair<std::int64_t, std::int64_t> wanted_rows() const;
    // The hours a view drawn from hours wants: the span up to the whole hour before the
    // minutes the tendency reads; empty for a view drawn from minutes.
    std::pair<std::int64_t, std::int64_t> wanted_hours() const;
    bool hours_held(std::pair<std::int64_t, std::int64_t> wanted) const;
    void ask_archive();
    void load_rows();
    void settle_picture();
    std::optional<double> current_hpa() const;
    // What a saved file's comment lines say of it before its statistics.
    std::vector<std::string> file_comments() const;

    Ask ask_;
    ArchiveQuery asked_;        // the query last asked
    bool reading_ = false;      // its answer has not come yet
    bool answered_ = false;     // an answer came
    bool slow_ = false;         // the answer has been waited for long enough to say so
    Clock clock_;
    std::optional<std::uint32_t> serial_;
    std::optional<std::uint32_t> live_serial_;
    std::optional<std::int32_t> last_reading_;  // the newest good reading of the live instrument
    std::vector<std::uint32_t> known_;          // instruments in the chooser
    LiveMinutes live_;
    std::optional<std::uint32_t> live_rows_of_;  // the instrument live_ gathered the readings of
    std::vector<MinuteRow> merged_;              // the archive's rows with live_'s, of the last load_rows
    BarographView view_;
    PressureUnit unit_ = PressureUnit::HPA;
    BarographQuantity quantity_ = BarographQuantity::STATION;
    std::optional<int> height_m_;
    std::optional<MinuteRow> newest_station_;  // the shown span's newest minute, station pressure
    std::optional<std::int64_t> oldest_;  // oldest row known of the chosen instrument
    struct ArchiveCache {
        std::uint32_t serial;
        std::int64_t first, last;
        std::vector<MinuteRow> rows;
        std::vector<AlarmEpisode> episodes;
    };
    std::optional<ArchiveCache> cache_;  // the archive's rows last read, until the minute moves on
    std::optional<ArchiveCache> hours_;  // the hours last read, until the hour moves on
    std::optional<Tendency> tendency_;
    std::optional<TendencySpan> tendency_span_;
    std::string tendency_why_;  // why there is no span
    BarographPicture picture_;
    std::uint64_t picture_version_ = 0;
    std::uint64_t reads_ = 0;  // readings of the archive so far
    // What the picture but its minute being measured was drawn from, to tell when it changes.
    struct BaseKey {
        std::uint64_t reads = 0;
        std::int64_t start = 0, end = 0;
        std::size_t rows = 0;
        MinuteRow newest;
        std::optional<std::pair<std::int32_t, std::int32_t>> axis;
        PressureUnit unit = PressureUnit::HPA;
        std::optional<int> sea_level_height;
        std::string sentence, note;
        friend bool operator==(const BaseKey&, const BaseKey&) = default;
    };
    BaseKey base_key_;
    std::string archive_problem_;
    std::string memory_text_;
    std::optional<std::uint32_t> memory_serial_;
    bool archive_missing_ = true;
};
