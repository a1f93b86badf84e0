#pragma once
// "Barograf": the archive's curve of one instrument over 3 hours to a year, the minute being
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
#include "barograph/barograph_model.h"
#include "barograph/barograph_view.h"
#include "barograph/pressure_units.h"
#include "weather/tendency.h"
#include "platform/window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class BarographChart;
class WeekPrint;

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
    bool reading() const { return model_.reading(); }
    void wait_for_archive();
    void choose_instrument(std::uint32_t serial);
    void set_unit(PressureUnit unit);
    void set_quantity(BarographQuantity quantity);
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

    // The cross-hair: on the row nearest a place of the chart (none off the curve), moved by
    // rows with the keys (from none, onto the newest row), or taken away.
    void point_at(std::optional<std::int64_t> minute, std::int64_t reach = 0);
    void move_crosshair(int rows);
    std::optional<MinuteRow> crosshair_row() const;
    // What the cross-hair says; empty without one.
    std::string crosshair_text() const;

    void save_picture();
    void save_data();
    // The shown span's table of days (minimum, maximum, mean and change of each) as CSV.
    void save_day_table();
    // "Drukuj tydzień…": seven days of the chosen instrument on one sheet, printed or as PDF.
    void print_week();
    const WeekPrint& week_print() const { return *week_print_; }

    // What the window shows, for its tests and the tools.
    const BarographModel& model() const { return model_; }
    std::optional<std::uint32_t> instrument() const { return model_.instrument(); }
    const BarographView& view() const { return model_.view(); }
    const BarographPicture& picture() const { return model_.picture(); }
    // Changes whenever the picture but its minute being measured changes.
    std::uint64_t picture_version() const { return model_.picture_version(); }
    std::optional<Tendency> tendency() const { return model_.tendency(); }
    std::string pressure_text() const { return model_.pressure_text(); }
    std::string tendency_text() const { return model_.tendency_text(); }
    std::string sea_level_text() const { return model_.sea_level_text(); }
    std::string statistics_text() const { return model_.statistics_text(); }
    std::string quantity_text() const { return model_.quantity_text(); }
    std::string state_text() const { return model_.state_text(); }
    QImage render(QSize size) const;
    BarographChart* chart() const { return chart_; }
    QLineEdit* height_field() const { return height_; }
    // Why the height typed last was refused; empty when it was taken.
    std::string height_note() const;
    QComboBox* instrument_choice() const { return instruments_; }
    WindowHandle handle() const { return handle_; }
    std::int64_t now_minute() const { return model_.now_minute(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void bind_keys();
    void ask_archive(const ArchiveQuery& query);
    void answered(ArchiveAnswer answer);
    void go_oldest();
    // Shows what the model says after a call: the instrument's own widgets when another one
    // is chosen, then the panel and the picture.
    void show_model(std::optional<std::uint32_t> chosen_before);
    void show_instrument();
    void update_instruments();
    void show_values();
    void show_memory_lines();
    void height_entered();
    void show_height_note(const std::string& text);

    BarographModel model_;
    std::unique_ptr<ArchiveWorker> worker_;  // reads the archive for the model, off the window's thread
    std::unique_ptr<WeekPrint> week_print_;

    std::vector<std::uint32_t> listed_;  // the instruments in the chooser's items
    BarographChart* chart_ = nullptr;
    QComboBox* instruments_ = nullptr;
    QLabel* instrument_label_ = nullptr;
    QLabel* pressure_ = nullptr;
    QLabel* tendency_label_ = nullptr;
    QLineEdit* height_ = nullptr;
    QLabel* height_note_ = nullptr;
    QLabel* sea_level_ = nullptr;
    QLabel* sea_level_title_ = nullptr;  // over the sea-level figure while there is one
    QLabel* alarms_ = nullptr;           // the alarms in force
    QLabel* statistics_ = nullptr;
    QComboBox* units_ = nullptr;
    QComboBox* quantities_ = nullptr;
    QLabel* quantity_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* memory_ = nullptr;
    std::vector<QToolButton*> span_buttons_;
    std::optional<std::int64_t> crosshair_;  // the minute of the row under the cross-hair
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
    void leaveEvent(QEvent* event) override;

private:
    BarographWindow& window_;
    QPixmap base_;  // the picture but its minute being measured, as last drawn
    std::uint64_t base_version_ = 0;
    QRect live_area_;  // where the minute being measured was drawn last
    std::optional<int> drag_x_;
    int wheel_rest_ = 0;
};
