#pragma once
// "Barograf": the archive's curve of one instrument over 3 hours to 28 days, the minute being
// measured growing at its right edge, and beside it the current pressure, the three-hour
// tendency, the pressure reduced to sea level and the unit. Not modal. The desktop program
// shows it in-process and feeds it the readings of its poll cycles; vt310-barograph shows it
// beside whichever program polls, fed by the publishing service.

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_rows.h"
#include "barograph/archive_worker.h"
#include "barograph/barograph_view.h"
#include "barograph/pressure_units.h"
#include "barograph/tendency.h"
#include "platform/window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class BarographChart;

// What one picture of the curve shows. With a sentence, the picture is that sentence alone:
// there is nothing to draw a grid for.
struct BarographPicture {
    std::vector<MinuteRow> rows;  // oldest first, within [start, end)
    std::int64_t start = 0, end = 0;
    std::optional<std::int64_t> live_minute;  // the minute being measured, marked at its point
    PressureUnit unit = PressureUnit::HPA;
    std::string sentence;  // no grid, this text instead
    std::string note;      // over the grid: no rows in the shown span
    std::string title;     // a line above the grid (the saved picture names what it shows)
    // The extremes the pressure axis is made for, in tenths of hPa; without them, the rows'.
    std::optional<std::pair<std::int32_t, std::int32_t>> axis_tenths;
};

// Draws the picture into `area`. Rows are drawn a pixel column at a time (mean as the line,
// minimum to maximum as the band), so 28 days of minutes cost about as much as 3 hours.
class QPainter;
void paint_barograph(QPainter& painter, const QRect& area, const BarographPicture& picture);
// The same picture in two parts: all but the minute being measured, and that minute over it.
void paint_barograph_base(QPainter& painter, const QRect& area, const BarographPicture& picture);
// Returns the columns the minute was drawn in (null without one).
QRect paint_barograph_live(QPainter& painter, const QRect& area, const BarographPicture& picture);

class BarographWindow final : public QWidget {
    Q_OBJECT
public:
    using OpenArchive = std::function<std::unique_ptr<ArchiveRows>()>;
    using Clock = std::function<std::int64_t()>;  // seconds since the epoch

    // `open_archive` gives the archive's reader, or nothing while there is no archive yet; it
    // is asked again at each refresh until it gives one.
    explicit BarographWindow(OpenArchive open_archive, QWidget* parent = nullptr, Clock clock = {});
    ~BarographWindow() override;

    // A reading of the instrument with this serial number, in tenths of hPa, taken at
    // `seconds` (since the epoch); NO_VALUE when the cycle had none.
    void add_reading(std::uint32_t serial, std::int32_t tenths, std::int64_t seconds);
    // The instrument heard live, or none (no link, the program polling it closed).
    void set_live_instrument(std::optional<std::uint32_t> serial);
    // Reads the archive again, on the window's worker: done every minute by the window itself.
    void refresh();
    // Whether a reading of the archive is on its way; for tests and the tools, waiting for it
    // while serving events.
    bool reading() const { return reading_; }
    void wait_for_archive();
    void choose_instrument(std::uint32_t serial);
    void set_unit(PressureUnit unit);
    void set_view(const BarographView& view);
    void press(ViewKey key);
    // Scrolling by the mouse: minutes back (negative) or forward.
    void scroll_by(std::int64_t minutes);

    // The memory of the instrument `serial` as the program that polls it knows it: back-fill's
    // progress or its end, how full the memory is and when it wraps. Shown only while that
    // instrument is the one chosen; empty: nothing is shown.
    void set_memory_lines(const std::string& text, std::optional<std::uint32_t> serial);
    // The lines shown; empty while they are of another instrument than the chosen one.
    std::string memory_lines() const;

    void save_picture();
    void save_data();

    // What the window shows, for its tests and the tools.
    std::optional<std::uint32_t> instrument() const { return serial_; }
    const BarographView& view() const { return view_; }
    const BarographPicture& picture() const { return picture_; }
    // Changes whenever the picture but its minute being measured changes.
    std::uint64_t picture_version() const { return picture_version_; }
    std::optional<Tendency> tendency() const { return tendency_; }
    std::string pressure_text() const;
    std::string tendency_text() const;
    std::string sea_level_text() const;
    std::string state_text() const;
    QImage render(QSize size) const;
    BarographChart* chart() const { return chart_; }
    QLineEdit* height_field() const { return height_; }
    // Why the height typed last was refused; empty when it was taken.
    std::string height_note() const;
    QComboBox* instrument_choice() const { return instruments_; }
    WindowHandle handle() const { return handle_; }
    std::int64_t now_minute() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void bind_keys();
    void go_oldest();
    std::pair<std::int64_t, std::int64_t> wanted_rows() const;
    void ask_archive();
    void answered(ArchiveAnswer answer);
    void update_instruments(const std::vector<std::uint32_t>& serials);
    void load_rows();
    void show_values();
    void show_memory_lines();
    void settle_picture();
    void height_entered();
    void show_height_note(const std::string& text);
    std::optional<double> current_hpa() const;
    std::string default_file_name(const char* extension) const;

    OpenArchive open_archive_;  // handed to the worker, which alone reads the archive
    std::unique_ptr<ArchiveWorker> worker_;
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
    BarographView view_;
    PressureUnit unit_ = PressureUnit::HPA;
    std::optional<int> height_m_;
    std::optional<std::int64_t> oldest_;  // oldest row known of the chosen instrument
    struct ArchiveCache {
        std::uint32_t serial;
        std::int64_t first, last;
        std::vector<MinuteRow> rows;
    };
    std::optional<ArchiveCache> cache_;  // the archive's rows last read, until the minute moves on
    std::optional<Tendency> tendency_;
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
        std::string sentence, note;
        friend bool operator==(const BaseKey&, const BaseKey&) = default;
    };
    BaseKey base_key_;
    std::string archive_problem_;
    std::string memory_text_;
    std::optional<std::uint32_t> memory_serial_;
    bool archive_missing_ = true;

    BarographChart* chart_ = nullptr;
    QComboBox* instruments_ = nullptr;
    QLabel* instrument_label_ = nullptr;
    QLabel* pressure_ = nullptr;
    QLabel* tendency_label_ = nullptr;
    QLineEdit* height_ = nullptr;
    QLabel* height_note_ = nullptr;
    QLabel* sea_level_ = nullptr;
    QComboBox* units_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* memory_ = nullptr;
    std::vector<QToolButton*> span_buttons_;
    WindowHandle handle_ = NO_WINDOW;
};

// The curve's own widget: draws the window's picture, and turns the mouse into scrolling
// (wheel or drag) and zooming (Ctrl and the wheel).
class BarographChart final : public QWidget {
    Q_OBJECT
public:
    explicit BarographChart(BarographWindow& window);
    // The window's picture changed: redraws what changed of it.
    void picture_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BarographWindow& window_;
    QPixmap base_;  // the picture but its minute being measured, as last drawn
    std::uint64_t base_version_ = 0;
    QRect live_area_;  // where the minute being measured was drawn last
    std::optional<int> drag_x_;
    int wheel_rest_ = 0;
};
