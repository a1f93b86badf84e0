#include "barograph/barograph_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "barograph/barograph_csv.h"
#include "barograph/barograph_file.h"
#include "barograph/sea_level.h"
#include "barograph/station_height.h"
#include "platform/civil_time.h"
#include "platform/locale_format.h"
#include "platform/modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "state/app_state.h"
#include "state/message_boxes.h"

namespace {

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// ---- the picture ----

const QColor LIVE_LINE(0x1f, 0x4e, 0x9c);
const QColor LIVE_BAND(0x1f, 0x4e, 0x9c, 60);
const QColor MEMORY_LINE(0xc0, 0x5a, 0x00);
const QColor MEMORY_BAND(0xc0, 0x5a, 0x00, 60);
const QColor GRID(0xdd, 0xdd, 0xdd);
const QColor AXIS_TEXT(0x40, 0x40, 0x40);
const QColor NOW_MARK(0xd0, 0x20, 0x20);

SystemTime local_fields(std::int64_t minute) {
    const std::time_t seconds = static_cast<std::time_t>(minute * 60);
    std::tm local{};
    localtime_r(&seconds, &local);
    SystemTime t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.day_of_week = static_cast<std::uint16_t>(local.tm_wday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    return t;
}

// A step of 1, 2 or 5 times a power of ten, at least `rough`.
double nice_step(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

int decimals_of(double step) { return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9)); }

std::string number_text(double value, int decimals, const std::string& separator) {
    std::string text = fixed_decimals(value, decimals);
    if (text == "-0" || text.rfind("-0.", 0) == 0) {
        if (std::all_of(text.begin() + 1, text.end(), [](char c) { return c == '0' || c == '.'; })) text.erase(0, 1);
    }
    if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

struct Column {
    double x = 0;
    double mean = 0, low = 0, high = 0;
};

// One run of rows without a gap and of one source, binned a pixel column at a time.
std::vector<Column> columns_of(const std::vector<MinuteRow>& rows, std::size_t first, std::size_t last, std::int64_t start,
                               double minutes_per_pixel, double left, PressureUnit unit) {
    std::vector<Column> columns;
    long current = -1;
    double sum = 0;
    int count = 0;
    Column column;
    for (std::size_t i = first; i < last; ++i) {
        const MinuteRow& row = rows[i];
        const double x = left + (static_cast<double>(row.minute - start) + 0.5) / minutes_per_pixel;
        const long pixel = std::lround(std::floor(x));
        const double mean = from_hpa(row.mean / 10.0, unit);
        const double low = from_hpa(row.minimum / 10.0, unit), high = from_hpa(row.maximum / 10.0, unit);
        if (pixel != current) {
            if (count) {
                column.mean = sum / count;
                columns.push_back(column);
            }
            current = pixel;
            column = {x, 0, low, high};
            sum = 0;
            count = 0;
        }
        column.low = std::min(column.low, low);
        column.high = std::max(column.high, high);
        sum += mean;
        ++count;
    }
    if (count) {
        column.mean = sum / count;
        columns.push_back(column);
    }
    return columns;
}

// An archive that cannot be read is not an empty one: the sentence says which it is, and why.
std::string unreadable_sentence(const std::string& problem) {
    return problem + "\nWykres pojawi się, gdy archiwum znów da się odczytać.";
}

void draw_sentence(QPainter& painter, const QRect& area, const std::string& text) {
    painter.setPen(AXIS_TEXT);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    painter.setFont(font);
    painter.drawText(area.adjusted(30, 30, -30, -30), Qt::AlignCenter | Qt::TextWordWrap, text_of(text));
}

}  // namespace

namespace {
enum class PicturePart { BASE, LIVE };

// `live_area`, when given, gets the columns the minute being measured was drawn in.
QRect paint_part(QPainter& painter, const QRect& area, const BarographPicture& picture, PicturePart part) {
    QRect live_area;
    const bool base = part != PicturePart::LIVE, live = part != PicturePart::BASE;
    painter.save();
    if (!picture.sentence.empty()) {
        if (base) {
            painter.fillRect(area, Qt::white);
            draw_sentence(painter, area, picture.sentence);
        }
        painter.restore();
        return live_area;
    }
    if (base) painter.fillRect(area, Qt::white);
    const std::string separator = locale_decimal_separator();
    const QFontMetrics metrics(painter.font());
    const int line = metrics.height();

    // The pressure axis: the rows' extremes with a margin, at least a couple of hPa tall.
    double low = 0, high = 0;
    bool any = false;
    if (picture.axis_tenths) {
        low = from_hpa(picture.axis_tenths->first / 10.0, picture.unit);
        high = from_hpa(picture.axis_tenths->second / 10.0, picture.unit);
        any = true;
    }
    for (const MinuteRow& row : picture.axis_tenths ? std::vector<MinuteRow>() : picture.rows) {
        const double a = from_hpa(row.minimum / 10.0, picture.unit), b = from_hpa(row.maximum / 10.0, picture.unit);
        low = any ? std::min(low, a) : a;
        high = any ? std::max(high, b) : b;
        any = true;
    }
    if (!any) low = high = from_hpa(1013.0, picture.unit);
    const double least = from_hpa(2.0, picture.unit);
    if (high - low < least) {
        const double middle = (high + low) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    const double margin = (high - low) * 0.06;
    low -= margin;
    high += margin;

    const int top = area.top() + (picture.title.empty() ? 0 : line + 6) + line + 10;  // title, legend
    const int bottom = area.bottom() - 2 * line - 8;
    const int plot_height = std::max(20, bottom - top);
    const double step = nice_step((high - low) / std::max(2, plot_height / (2 * line)));
    const int decimals = decimals_of(step);
    const double first_tick = std::ceil(low / step) * step;
    int label_width = 0;
    for (double v = first_tick; v <= high; v += step)
        label_width = std::max(label_width, metrics.horizontalAdvance(text_of(number_text(v, decimals, separator))));
    const QRect plot(area.left() + label_width + 14, top, std::max(20, area.width() - label_width - 28), plot_height);
    const auto y_of = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };

    if (base) {
        if (!picture.title.empty()) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(area.left() + 8, area.top() + 4, area.width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter,
                             text_of(picture.title));
        }

        // The grid and the pressure labels, with the unit at the top.
        painter.setPen(GRID);
        for (double v = first_tick; v <= high; v += step) painter.drawLine(QPointF(plot.left(), y_of(v)), QPointF(plot.right(), y_of(v)));
        painter.setPen(AXIS_TEXT);
        for (double v = first_tick; v <= high; v += step)
            painter.drawText(QRectF(area.left(), y_of(v) - line / 2.0, label_width + 8, line), Qt::AlignRight | Qt::AlignVCenter,
                             text_of(number_text(v, decimals, separator)));
        painter.drawText(QRect(area.left(), top - line - 6, label_width + 8, line), Qt::AlignRight | Qt::AlignVCenter,
                         text_of(unit_name(picture.unit)));
    }

    // The time axis, in local time: ticks at whole local hours or days, dates under midnights.
    const std::int64_t span = std::max<std::int64_t>(1, picture.end - picture.start);
    const double minutes_per_pixel = static_cast<double>(span) / plot.width();
    const auto x_of = [&](std::int64_t minute) {
        return plot.left() + static_cast<double>(minute - picture.start) / minutes_per_pixel;
    };
    const int time_width = metrics.horizontalAdvance(text_of(format_time_without_seconds(local_fields(picture.start)))) + 16;
    const int date_width = metrics.horizontalAdvance(text_of(format_short_date(local_fields(picture.start)))) + 16;
    std::int64_t tick = 1440;
    for (std::int64_t candidate : {10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080}) {
        const int needed = candidate < 1440 ? time_width : date_width;
        if (candidate / minutes_per_pixel >= needed) {
            tick = candidate;
            break;
        }
        tick = candidate;
    }
    const int label_top = plot.bottom() + 4;
    const std::vector<TimeTick> ticks = base ? time_ticks(picture.start, picture.end, tick) : std::vector<TimeTick>();
    for (const TimeTick& mark : ticks) {
        const double x = x_of(mark.minute);
        painter.setPen(mark.midnight ? QColor(0xb0, 0xb0, 0xb0) : GRID);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.setPen(AXIS_TEXT);
    for (const AxisLabel& label : base ? time_axis_labels(ticks, picture.start, minutes_per_pixel, plot.left(), time_width,
                                                          date_width, tick >= 1440)
                                       : std::vector<AxisLabel>()) {
        const SystemTime fields = local_fields(label.minute);
        painter.drawText(QRectF(label.left, label_top + label.row * line, label.right - label.left, line), Qt::AlignCenter,
                         text_of(label.date ? format_short_date(fields) : format_time_without_seconds(fields)));
    }
    if (base) {
        painter.setPen(QColor(0x90, 0x90, 0x90));
        painter.drawRect(plot);
    }

    // The curve: each run of rows without a gap and of one source; a run of another source
    // starts at the last point of the one before, so a change of source is not taken for a gap.
    painter.save();
    painter.setClipRect(plot.adjusted(0, -2, 1, 2));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const std::vector<MinuteRow>& rows = picture.rows;
    // The minute being measured is drawn over the rest: it changes with every reading, the
    // rest once a minute, so a window keeps the rest's picture and draws the minute alone.
    const bool has_live = picture.live_minute && !rows.empty() && rows.back().minute == *picture.live_minute;
    const std::size_t count = !base ? 0 : has_live ? rows.size() - 1 : rows.size();
    std::size_t run = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const bool ends = i == count || gap_before(rows, i) || rows[i].source != rows[i - 1].source;
        if (!ends) continue;
        const bool joined = run > 0 && !gap_before(rows, run);
        const std::size_t from = joined ? run - 1 : run;
        const bool memory = rows[run].source == RowSource::MEMORY;
        const std::vector<Column> columns = columns_of(rows, from, i, picture.start, minutes_per_pixel, plot.left(), picture.unit);
        QPainterPath band;
        QPolygonF curve;
        curve.reserve(static_cast<qsizetype>(columns.size()));
        for (const Column& c : columns) curve << QPointF(c.x, y_of(c.mean));
        if (columns.size() > 1) {
            band.moveTo(columns.front().x, y_of(columns.front().high));
            for (const Column& c : columns) band.lineTo(c.x, y_of(c.high));
            for (auto c = columns.rbegin(); c != columns.rend(); ++c) band.lineTo(c->x, y_of(c->low));
            band.closeSubpath();
            // The band is a column a pixel wide wherever rows are dense: smoothing its edges
            // would cost more than the curve itself and show nothing.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillPath(band, memory ? MEMORY_BAND : LIVE_BAND);
            // A dashed line stroked wide and smoothed costs a hundred times a solid one (a
            // quarter of a second for four weeks of records): the records' line is a thin
            // dashed one the rasterizer draws at once.
            painter.setRenderHint(QPainter::Antialiasing, !memory);
            QPen pen(memory ? MEMORY_LINE : LIVE_LINE, memory ? 0 : 1.6);
            if (memory) pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.drawPolyline(curve);
            painter.setRenderHint(QPainter::Antialiasing, true);
        } else if (!columns.empty()) {
            const Column& c = columns.front();
            painter.setPen(QPen(memory ? MEMORY_LINE : LIVE_LINE, 1.6));
            painter.drawLine(QPointF(c.x, y_of(c.low)), QPointF(c.x, y_of(c.high)));
            painter.setBrush(memory ? MEMORY_LINE : LIVE_LINE);
            painter.drawEllipse(QPointF(c.x, y_of(c.mean)), 2.0, 2.0);
            painter.setBrush(Qt::NoBrush);
        }
        run = i;
    }
    if (live && has_live) {
        const std::size_t n = rows.size();
        const MinuteRow& now_row = rows.back();
        const double x = x_of(now_row.minute) + 0.5 / minutes_per_pixel;
        const double mean = y_of(from_hpa(now_row.mean / 10.0, picture.unit));
        const double low_y = y_of(from_hpa(now_row.minimum / 10.0, picture.unit));
        const double high_y = y_of(from_hpa(now_row.maximum / 10.0, picture.unit));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(x - 0.5, high_y, 1.0, std::max(1.0, low_y - high_y)), LIVE_BAND);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(LIVE_LINE, 1.6));
        if (n >= 2 && !gap_before(rows, n - 1)) {
            // Joined to the point the rest's curve ends on: the column of the row before.
            const long pixel = std::lround(std::floor(x_of(rows[n - 2].minute) + 0.5 / minutes_per_pixel));
            std::size_t first = n - 2;
            while (first > 0 && !gap_before(rows, first) && rows[first - 1].source == rows[n - 2].source &&
                   std::lround(std::floor(x_of(rows[first - 1].minute) + 0.5 / minutes_per_pixel)) == pixel)
                --first;
            const std::vector<Column> last = columns_of(rows, first, n - 1, picture.start, minutes_per_pixel, plot.left(), picture.unit);
            if (!last.empty()) {
                painter.drawLine(QPointF(last.back().x, y_of(last.back().mean)), QPointF(x, mean));
                live_area = QRect(static_cast<int>(std::floor(std::min(last.back().x, x))), area.top(), 0, area.height());
            }
        } else {
            painter.drawLine(QPointF(x, low_y), QPointF(x, high_y));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(NOW_MARK);
        painter.drawEllipse(QPointF(x, mean), 3.5, 3.5);
        painter.setBrush(Qt::NoBrush);
        const int left = live_area.isNull() ? static_cast<int>(std::floor(x)) : live_area.left();
        live_area = QRect(QPoint(left - 6, area.top()), QPoint(static_cast<int>(std::ceil(x)) + 6, area.bottom()));
    }
    painter.restore();
    if (!base) {
        painter.restore();
        return live_area;
    }

    if (!picture.note.empty()) {
        painter.setPen(AXIS_TEXT);
        painter.drawText(plot.adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, text_of(picture.note));
    }

    // The legend above the grid.
    int x = plot.left();
    const int legend_y = top - line / 2 - 6;
    const auto legend = [&](const QColor& color, bool dashed, const char* text) {
        QPen pen(color, 1.6);
        if (dashed) pen.setStyle(Qt::DashLine);
        painter.fillRect(QRectF(x, legend_y - 5, 22, 10), dashed ? MEMORY_BAND : LIVE_BAND);
        painter.setPen(pen);
        painter.drawLine(x, legend_y, x + 22, legend_y);
        painter.setPen(AXIS_TEXT);
        const QString label = text_of(text);
        painter.drawText(QRect(x + 26, legend_y - line / 2, metrics.horizontalAdvance(label) + 4, line), Qt::AlignVCenter, label);
        x += 26 + metrics.horizontalAdvance(label) + 18;
    };
    legend(LIVE_LINE, false, "pomiary na bieżąco");
    legend(MEMORY_LINE, true, "z pamięci przyrządu");
    painter.setPen(AXIS_TEXT);
    const QString band_text = text_of("pas: minimum – maksimum minuty");
    painter.drawText(QRect(x, legend_y - line / 2, metrics.horizontalAdvance(band_text) + 4, line), Qt::AlignVCenter, band_text);
    x += metrics.horizontalAdvance(band_text) + 18;
    painter.setPen(Qt::NoPen);
    painter.setBrush(NOW_MARK);
    painter.drawEllipse(QPointF(x + 4, legend_y), 3.5, 3.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(AXIS_TEXT);
    const QString now_text = text_of("bieżąca minuta");
    painter.drawText(QRect(x + 12, legend_y - line / 2, metrics.horizontalAdvance(now_text) + 4, line), Qt::AlignVCenter, now_text);
    painter.restore();
    return live_area;
}
}  // namespace

void paint_barograph(QPainter& painter, const QRect& area, const BarographPicture& picture) {
    paint_part(painter, area, picture, PicturePart::BASE);
    paint_part(painter, area, picture, PicturePart::LIVE);
}

void paint_barograph_base(QPainter& painter, const QRect& area, const BarographPicture& picture) {
    paint_part(painter, area, picture, PicturePart::BASE);
}

QRect paint_barograph_live(QPainter& painter, const QRect& area, const BarographPicture& picture) {
    return paint_part(painter, area, picture, PicturePart::LIVE);
}

// ---- the chart widget ----

void BarographChart::picture_changed() {
    // Within a minute only the minute being measured moves: its columns are drawn again, the
    // rest of the widget stays as it is on the screen.
    if (base_version_ == window_.picture_version() && !live_area_.isNull()) update(live_area_);
    else update();
}

BarographChart::BarographChart(BarographWindow& window) : QWidget(&window), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(480, 300);
    setToolTip(text_of("Kółko myszy lub przeciąganie: przesuwanie w czasie; Ctrl i kółko: powiększanie.\n"
                       "Klawisze: ← → przesuwanie, + − zakres, 1–4: 3 h, 24 h, 7 dni, 28 dni,\n"
                       "End: najnowsze pomiary, Home: najstarsze."));
}

void BarographChart::paintEvent(QPaintEvent*) {
    // The picture but the minute being measured changes once a minute or when the view moves;
    // each poll cycle between redraws that minute alone over it.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (base_.size() != pixels || base_version_ != window_.picture_version()) {
        base_ = QPixmap(pixels);
        base_.setDevicePixelRatio(ratio);
        QPainter base_painter(&base_);
        base_painter.setFont(font());
        paint_barograph_base(base_painter, rect(), window_.picture());
        base_version_ = window_.picture_version();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, base_);
    live_area_ = paint_barograph_live(painter, rect(), window_.picture());
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void BarographChart::wheelEvent(QWheelEvent* event) {
    wheel_rest_ += event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const int notches = wheel_rest_ / 120;
    wheel_rest_ %= 120;
    if (notches == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        for (int i = 0; i < std::abs(notches); ++i) window_.press(notches > 0 ? ViewKey::ZOOM_IN : ViewKey::ZOOM_OUT);
    } else {
        // Turning the wheel away goes back in time, by an eighth of the span a notch.
        window_.scroll_by(-notches * view_minutes(window_.view()) / 8);
    }
    event->accept();
}

void BarographChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_x_ = static_cast<int>(event->position().x());
    setFocus(Qt::MouseFocusReason);
}

void BarographChart::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_x_) return;
    const int x = static_cast<int>(event->position().x());
    const double per_pixel = static_cast<double>(view_minutes(window_.view())) / std::max(1, width());
    const auto minutes = static_cast<std::int64_t>(std::lround((*drag_x_ - x) * per_pixel));
    if (minutes == 0) return;
    window_.scroll_by(minutes);
    drag_x_ = x;
}

void BarographChart::mouseReleaseEvent(QMouseEvent*) { drag_x_.reset(); }

// ---- the window ----

BarographWindow::BarographWindow(OpenArchive open_archive, QWidget* parent, Clock clock)
    : QWidget(parent, Qt::Window), open_archive_(std::move(open_archive)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    setWindowTitle(text_of("Barograf"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (auto* system = dynamic_cast<QtWindowSystem*>(&windows())) handle_ = system->add_window(this);
    build();
    worker_ = std::make_unique<ArchiveWorker>(std::move(open_archive_), [this](ArchiveAnswer answer) {
        QMetaObject::invokeMethod(this, [this, answer = std::move(answer)]() mutable { answered(std::move(answer)); },
                                  Qt::QueuedConnection);
    });
    auto* timer = new QTimer(this);
    // Each minute the archive has a new row to show and the tendency moves on.
    timer->setInterval(std::chrono::seconds(60));
    connect(timer, &QTimer::timeout, this, &BarographWindow::refresh);
    timer->start();
    refresh();
    chart_->setFocus();
}

BarographWindow::~BarographWindow() { worker_.reset(); }

void BarographWindow::build() {
    chart_ = new BarographChart(*this);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);

    instrument_label_ = new QLabel(text_of("Przyrząd:"));
    instruments_ = new QComboBox;
    instruments_->setToolTip(text_of("Przyrząd, którego pomiary pokazuje wykres"));
    connect(instruments_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < known_.size()) choose_instrument(known_[static_cast<std::size_t>(index)]);
    });
    side->addWidget(instrument_label_);
    side->addWidget(instruments_);

    auto* now_title = new QLabel(text_of("Ciśnienie na poziomie stacji:"));
    pressure_ = new QLabel;
    QFont big = pressure_->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    pressure_->setFont(big);
    pressure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(now_title);
    side->addWidget(pressure_);

    auto* tendency_title = new QLabel(text_of("Tendencja trzygodzinna:"));
    tendency_label_ = new QLabel;
    tendency_label_->setWordWrap(true);
    tendency_label_->setToolTip(text_of("Zmiana ciśnienia na poziomie stacji w ciągu ostatnich 3 godzin i jej charakterystyka "
                                        "(kod 0–8 międzynarodowej tabeli meteorologicznej)"));
    side->addWidget(tendency_title);
    side->addWidget(tendency_label_);

    auto* height_row = new QHBoxLayout;
    auto* height_title = new QLabel(text_of("Wysokość stacji:"));
    height_ = new QLineEdit;
    // No validator: it would keep an emptied field or a height out of range from being
    // entered at all, silently; the entry is read and refused aloud instead.
    height_->setMaxLength(16);
    height_->setPlaceholderText(text_of("brak"));
    height_->setMaximumWidth(90);
    height_->setToolTip(text_of("Wysokość barometru nad poziomem morza w metrach, zapamiętywana dla każdego przyrządu"));
    connect(height_, &QLineEdit::editingFinished, this, &BarographWindow::height_entered);
    height_row->addWidget(height_title);
    height_row->addWidget(height_);
    height_row->addWidget(new QLabel(text_of("m n.p.m.")));
    height_row->addStretch();
    side->addLayout(height_row);
    height_note_ = new QLabel;
    height_note_->setWordWrap(true);
    height_note_->setStyleSheet("color: #b00000");
    height_note_->setVisible(false);
    side->addWidget(height_note_);
    sea_level_ = new QLabel;
    sea_level_->setWordWrap(true);
    sea_level_->setToolTip(text_of("Ciśnienie zredukowane do poziomu morza według atmosfery standardowej (QNH)"));
    side->addWidget(sea_level_);

    auto* unit_row = new QHBoxLayout;
    unit_row->addWidget(new QLabel(text_of("Jednostka:")));
    units_ = new QComboBox;
    for (PressureUnit unit : {PressureUnit::HPA, PressureUnit::MMHG, PressureUnit::INHG}) units_->addItem(text_of(unit_name(unit)));
    connect(units_, &QComboBox::activated, this, [this](int index) { set_unit(static_cast<PressureUnit>(index)); });
    unit_row->addWidget(units_);
    unit_row->addStretch();
    side->addLayout(unit_row);

    auto* spans = new QHBoxLayout;
    const char* span_names[] = {"3 h", "24 h", "7 dni", "28 dni"};
    const char* span_tips[] = {"Ostatnie 3 godziny (klawisz 1)", "Ostatnie 24 godziny (klawisz 2)", "Ostatnie 7 dni (klawisz 3)",
                               "Ostatnie 28 dni (klawisz 4)"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton;
        button->setText(text_of(span_names[i]));
        button->setToolTip(text_of(span_tips[i]));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, i] { press(static_cast<ViewKey>(static_cast<int>(ViewKey::SPAN_3H) + i)); });
        spans->addWidget(button);
        span_buttons_.push_back(button);
    }
    spans->addStretch();
    side->addLayout(spans);
    auto* newest = new QPushButton(text_of("Najnowsze pomiary"));
    newest->setToolTip(text_of("Wraca do bieżącej minuty i podąża za nią (klawisz End)"));
    newest->setFocusPolicy(Qt::NoFocus);
    connect(newest, &QPushButton::clicked, this, [this] { press(ViewKey::NEWEST); });
    side->addWidget(newest);

    memory_ = new QLabel;
    memory_->setWordWrap(true);
    memory_->setVisible(false);
    side->addWidget(memory_);

    side->addStretch();
    auto* save_picture_button = new QPushButton(text_of("Zapisz &obraz…"));
    save_picture_button->setToolTip(text_of("Zapisuje pokazany wykres jako obraz PNG"));
    connect(save_picture_button, &QPushButton::clicked, this, &BarographWindow::save_picture);
    auto* save_data_button = new QPushButton(text_of("Zapisz &dane…"));
    save_data_button->setToolTip(text_of("Zapisuje pomiary pokazanego okresu w pliku CSV"));
    connect(save_data_button, &QPushButton::clicked, this, &BarographWindow::save_data);
    side->addWidget(save_picture_button);
    side->addWidget(save_data_button);

    auto* keys = new QLabel(text_of("← →  przesuwanie  ·  + −  zakres\n1–4  3 h / 24 h / 7 dni / 28 dni\nEnd  najnowsze  ·  Home  najstarsze"));
    QFont small = keys->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    keys->setFont(small);
    keys->setStyleSheet("color: #606060");
    side->addWidget(keys);

    auto* panel = new QWidget;
    panel->setLayout(side);
    panel->setFixedWidth(250);

    state_ = new QLabel;
    state_->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(chart_, 1);
    top->addWidget(panel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addWidget(state_);
    resize(1000, 560);
    bind_keys();
}

std::int64_t BarographWindow::now_minute() const {
    return utc_minute_of_s(clock_());
}

void BarographWindow::add_reading(std::uint32_t serial, std::int32_t tenths, std::int64_t seconds) {
    if (live_serial_ != serial) set_live_instrument(serial);
    if (tenths == NO_VALUE) {
        last_reading_.reset();
    } else {
        last_reading_ = tenths;
        live_.add(tenths, utc_minute_of_s(seconds));
    }
    if (serial_ == serial) {
        load_rows();
        show_values();
    }
}

void BarographWindow::set_live_instrument(std::optional<std::uint32_t> serial) {
    if (serial == live_serial_) return;
    live_serial_ = serial;
    last_reading_.reset();
    // The minutes heard so far stay drawn until the archive has them, the instrument gone or not.
    live_.finish();
    if (serial && serial != live_rows_of_) {
        live_.clear();
        live_rows_of_ = serial;
    }
    // The instrument just heard is the one a person wants to see, unless they chose another:
    // read for it alone, not first for the one shown before.
    if (serial && serial_ != serial) choose_instrument(*serial);
    else refresh();
}

void BarographWindow::refresh() {
    ask_archive();
    load_rows();
    show_values();
}

// The rows a picture of the view needs: the view and the three hours the tendency looks at.
std::pair<std::int64_t, std::int64_t> BarographWindow::wanted_rows() const {
    const std::int64_t now = now_minute();
    return {std::min(view_start(view_, now), now - TENDENCY_MINUTES - TENDENCY_MEAN_MINUTES), std::max(view_end(view_, now), now + 1)};
}

void BarographWindow::ask_archive() {
    const auto [first, last] = wanted_rows();
    asked_ = ArchiveQuery{asked_.id + 1, serial_, live_serial_, now_minute(), first, last, serial_ ? oldest_ : std::nullopt};
    reading_ = true;
    worker_->ask(asked_);
    // A disk slow to answer is said to be waited for, once it is slow.
    QTimer::singleShot(1500, this, [this, id = asked_.id] {
        if (!reading_ || asked_.id != id) return;
        slow_ = true;
        show_values();
    });
}

void BarographWindow::answered(ArchiveAnswer answer) {
    if (answer.id == asked_.id) reading_ = slow_ = false;
    answered_ = true;
    archive_missing_ = answer.missing;
    archive_problem_ = answer.problem;
    std::vector<std::uint32_t> serials = answer.instruments;
    if (live_serial_ && std::find(serials.begin(), serials.end(), *live_serial_) == serials.end()) {
        serials.push_back(*live_serial_);
        std::sort(serials.begin(), serials.end());
    }
    update_instruments(serials);
    if (answer.serial && (!serial_ || serial_ == answer.serial)) {
        cache_ = ArchiveCache{*answer.serial, answer.first, answer.last, std::move(answer.rows)};
        ++reads_;
    }
    // The instrument measured last, chosen on the worker, is the one a person looks for first.
    if (!serial_ && answer.serial) choose_instrument(*answer.serial);
    if (answer.serial && serial_ == answer.serial && answer.oldest)
        oldest_ = oldest_ ? std::min(*oldest_, *answer.oldest) : *answer.oldest;
    load_rows();
    show_values();
}

void BarographWindow::wait_for_archive() {
    QElapsedTimer waited;
    waited.start();
    while (reading_ && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void BarographWindow::update_instruments(const std::vector<std::uint32_t>& serials) {
    if (serials != known_) {
        known_ = serials;
        instruments_->clear();
        for (std::uint32_t serial : known_) instruments_->addItem(QString::number(serial));
    }
    if (serial_) {
        const auto at = std::find(known_.begin(), known_.end(), *serial_);
        if (at != known_.end()) instruments_->setCurrentIndex(static_cast<int>(at - known_.begin()));
    }
    // A chooser of one is no choice.
    instruments_->setVisible(known_.size() > 1);
    instrument_label_->setText(known_.size() == 1 ? text_of("Przyrząd nr " + std::to_string(known_.front()))
                                                   : text_of("Przyrząd:"));
    instrument_label_->setVisible(!known_.empty());
}

void BarographWindow::choose_instrument(std::uint32_t serial) {
    if (serial_ == serial) return;
    serial_ = serial;
    oldest_.reset();
    view_ = {view_.span, true, 0};
    height_m_ = load_station_height(serial);
    height_->setText(height_m_ ? QString::number(*height_m_) : QString());
    show_height_note({});
    show_memory_lines();
    setWindowTitle(text_of("Barograf – przyrząd nr " + std::to_string(serial)));
    update_instruments(known_);
    load_rows();
    show_values();
}

void BarographWindow::load_rows() {
    const std::int64_t now = now_minute();
    tendency_.reset();
    picture_ = {};
    picture_.unit = unit_;
    const std::int64_t start = view_start(view_, now), end = view_end(view_, now);
    picture_.start = start;
    picture_.end = end;
    if (!serial_) {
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
    const std::int64_t tendency_first = now - TENDENCY_MINUTES - TENDENCY_MEAN_MINUTES;
    const auto [first, last] = wanted_rows();
    // The archive is read again (on the worker) when the minute or the view moved, or at the
    // minute's refresh; a reading of the cycle between those only merges the live minutes in
    // again. Until the rows come, those read before stand in.
    const bool cached = cache_ && cache_->serial == *serial_;
    const bool reread = !cached || cache_->first != first || cache_->last != last;
    if (reread && !(asked_.serial == serial_ && asked_.first == first && asked_.last == last && reading_)) ask_archive();
    const std::vector<MinuteRow> none;
    const std::vector<MinuteRow>& archived = cached ? cache_->rows : none;
    std::vector<MinuteRow> rows = live_rows_of_ == serial_ ? live_.merged(archived, first, last) : archived;
    if (!rows.empty()) oldest_ = oldest_ ? std::min(*oldest_, rows.front().minute) : rows.front().minute;

    auto from = std::lower_bound(rows.begin(), rows.end(), tendency_first, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    auto to = std::lower_bound(from, rows.end(), now + 1, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    tendency_ = three_hour_tendency(std::vector<MinuteRow>(from, to), now);

    from = std::lower_bound(rows.begin(), rows.end(), start, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    to = std::lower_bound(from, rows.end(), end, [](const MinuteRow& r, std::int64_t m) { return r.minute < m; });
    picture_.rows.assign(from, to);
    if (live_serial_ == serial_) {
        if (auto current = live_.current()) picture_.live_minute = current->minute;
    }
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
void BarographWindow::settle_picture() {
    const std::vector<MinuteRow>& rows = picture_.rows;
    const bool has_live = picture_.live_minute && !rows.empty() && rows.back().minute == *picture_.live_minute;
    const std::size_t count = has_live ? rows.size() - 1 : rows.size();
    BaseKey key{reads_, picture_.start, picture_.end, count, count ? rows[count - 1] : MinuteRow{},
                base_key_.axis, unit_, picture_.sentence, picture_.note};
    const bool same_rows = key.reads == base_key_.reads && key.start == base_key_.start && key.end == base_key_.end &&
                           key.rows == base_key_.rows && key.newest == base_key_.newest;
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
            key.axis = std::pair{now_row.minimum - 10, now_row.maximum + 10};
        } else if (now_row.minimum < key.axis->first || now_row.maximum > key.axis->second) {
            const std::int32_t room = std::max<std::int32_t>(5, (key.axis->second - key.axis->first) / 4);
            if (now_row.minimum < key.axis->first) key.axis->first = now_row.minimum - room;
            if (now_row.maximum > key.axis->second) key.axis->second = now_row.maximum + room;
        }
    }
    picture_.axis_tenths = key.axis;
    if (!(key == base_key_)) {
        base_key_ = key;
        ++picture_version_;
    }
}

std::optional<double> BarographWindow::current_hpa() const {
    if (live_serial_ && live_serial_ == serial_ && last_reading_) return *last_reading_ / 10.0;
    // Without a live reading, the archive's newest minute stands for "now" while it is recent.
    const std::int64_t now = now_minute();
    if (!picture_.rows.empty() && view_.following && picture_.rows.back().minute >= now - 2)
        return picture_.rows.back().mean / 10.0;
    return std::nullopt;
}

std::string BarographWindow::pressure_text() const {
    const auto hpa = current_hpa();
    if (!hpa) return "–";
    return format_in_unit(*hpa, unit_, locale_decimal_separator()) + " " + std::string(unit_name(unit_));
}

std::string BarographWindow::tendency_text() const {
    if (!serial_) return "–";
    if (!tendency_)
        return "Brak danych: archiwum nie obejmuje ostatnich trzech godzin (potrzebne są pomiary sprzed 3 h, "
               "sprzed 1,5 h i bieżące).";
    const std::string sign = tendency_->amount == 0 ? "" : tendency_->code >= 5 ? "−" : "+";
    std::string amount = number_text(tendency_->amount / 10.0, 1, locale_decimal_separator());
    return sign + amount + " hPa, charakterystyka " + std::to_string(tendency_->code) + ": " +
           std::string(tendency_description(tendency_->code));
}

std::string BarographWindow::sea_level_text() const {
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

std::string BarographWindow::state_text() const {
    std::string text;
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

void BarographWindow::show_values() {
    // Every poll cycle comes here: a label is touched only when its text changed, as each
    // change lays the panel out anew.
    const auto set = [](QLabel* label, const std::string& text) {
        const QString value = text_of(text);
        if (label->text() != value) label->setText(value);
    };
    set(pressure_, pressure_text());
    set(tendency_label_, tendency_text());
    set(sea_level_, sea_level_text());
    set(state_, state_text());
    if (state_->isVisibleTo(this) == state_->text().isEmpty()) state_->setVisible(!state_->text().isEmpty());
    units_->setCurrentIndex(static_cast<int>(unit_));
    for (std::size_t i = 0; i < span_buttons_.size(); ++i) span_buttons_[i]->setChecked(static_cast<int>(i) == view_.span);
    chart_->picture_changed();
}

void BarographWindow::set_unit(PressureUnit unit) {
    unit_ = unit;
    picture_.unit = unit;
    settle_picture();
    show_values();
}

void BarographWindow::set_view(const BarographView& view) {
    view_ = view;
    load_rows();
    show_values();
}

void BarographWindow::press(ViewKey key) {
    const std::int64_t now = now_minute();
    BarographView next = view_;
    next = view_after_key(view_, key, now, oldest_);
    set_view(next);
}

void BarographWindow::scroll_by(std::int64_t minutes) {
    const std::int64_t now = now_minute();
    set_view(scroll_view(view_, minutes, now, oldest_));
}

void BarographWindow::go_oldest() {
    const std::int64_t now = now_minute();
    for (int guard = 0; guard < 10000; ++guard) {
        const BarographView next = scroll_view(view_, -view_minutes(view_), now, oldest_);
        if (next == view_) break;
        view_ = next;
    }
    set_view(view_);
}

// The chart's keys act wherever the focus is in the window, but for a field that takes them
// itself (the height's digits, arrows, Home and End).
void BarographWindow::bind_keys() {
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    const std::pair<Qt::Key, ViewKey> keys[] = {
        {Qt::Key_Left, ViewKey::OLDER},     {Qt::Key_Right, ViewKey::NEWER}, {Qt::Key_Plus, ViewKey::ZOOM_IN},
        {Qt::Key_Equal, ViewKey::ZOOM_IN},  {Qt::Key_Minus, ViewKey::ZOOM_OUT}, {Qt::Key_End, ViewKey::NEWEST},
        {Qt::Key_1, ViewKey::SPAN_3H},      {Qt::Key_2, ViewKey::SPAN_24H},  {Qt::Key_3, ViewKey::SPAN_7D},
        {Qt::Key_4, ViewKey::SPAN_28D},
    };
    for (const auto& [key, view_key] : keys) bind(QKeySequence(key), [this, view_key = view_key] { press(view_key); });
    bind(QKeySequence(Qt::Key_Home), [this] { go_oldest(); });
}

void BarographWindow::keyPressEvent(QKeyEvent* event) {
    std::optional<ViewKey> key;
    switch (event->key()) {
    case Qt::Key_Left: key = ViewKey::OLDER; break;
    case Qt::Key_Right: key = ViewKey::NEWER; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: key = ViewKey::ZOOM_IN; break;
    case Qt::Key_Minus: key = ViewKey::ZOOM_OUT; break;
    case Qt::Key_End: key = ViewKey::NEWEST; break;
    case Qt::Key_1: key = ViewKey::SPAN_3H; break;
    case Qt::Key_2: key = ViewKey::SPAN_24H; break;
    case Qt::Key_3: key = ViewKey::SPAN_7D; break;
    case Qt::Key_4: key = ViewKey::SPAN_28D; break;
    case Qt::Key_Home:
        go_oldest();
        event->accept();
        return;
    case Qt::Key_Escape: close(); event->accept(); return;
    default: QWidget::keyPressEvent(event); return;
    }
    press(*key);
    event->accept();
}

void BarographWindow::changeEvent(QEvent* event) {
    // A new locale's separator or font shows at once.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange) {
        ++picture_version_;
        show_values();
    }
    QWidget::changeEvent(event);
}

void BarographWindow::height_entered() {
    if (!serial_) return;
    const std::string separator = locale_decimal_separator();
    const HeightEntry entry = parse_station_height(height_->text().toUtf8().toStdString(), separator);
    if (entry.kind == HeightEntry::REFUSED) {
        // The text stays for the user to mend; the height in force is named.
        show_height_note(station_height_refusal(separator) +
                         (height_m_ ? " Obowiązuje nadal " + std::to_string(*height_m_) + " m n.p.m."
                                    : std::string(" Wysokość nie jest podana.")));
        return;
    }
    show_height_note({});
    const std::optional<int> height = entry.kind == HeightEntry::METRES ? std::optional<int>(entry.metres) : std::nullopt;
    height_->setText(height ? QString::number(*height) : QString());
    if (height == height_m_) return;
    height_m_ = height;
    const bool stored = save_station_height(*serial_, height_m_);
    show_values();
    if (!stored) {
        state_->setText(text_of("Wysokość stacji obowiązuje do zamknięcia okna: program nie ma jeszcze zapisanych ustawień."));
        state_->setVisible(true);
    }
}

void BarographWindow::show_height_note(const std::string& text) {
    height_note_->setText(text_of(text));
    height_note_->setVisible(!text.empty());
}

std::string BarographWindow::height_note() const { return height_note_->text().toUtf8().toStdString(); }

std::string BarographWindow::default_file_name(const char* extension) const {
    const SystemTime t = local_fields(now_minute());
    char name[80];
    std::snprintf(name, sizeof name, "barograf-%u-%04u-%02u-%02u.%s", serial_ ? *serial_ : 0u, t.year, t.month, t.day, extension);
    return name;
}

QImage BarographWindow::render(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    BarographPicture picture = picture_;
    if (serial_ && picture.sentence.empty()) {
        picture.title = "Barograf – przyrząd nr " + std::to_string(*serial_) + ", " +
                        format_short_date(local_fields(picture.start)) + " " +
                        format_time_without_seconds(local_fields(picture.start)) + " – " +
                        format_short_date(local_fields(picture.end - 1)) + " " +
                        format_time_without_seconds(local_fields(picture.end - 1));
    }
    paint_barograph(painter, image.rect(), picture);
    return image;
}

void BarographWindow::save_picture() {
    const auto choice = choose_save_file({handle_, "Zapisz obraz wykresu", {{"Obraz PNG (*.png)", "*.png"}},
                                          default_file_name("png"), 0});
    if (!choice) return;
    const QImage image = render(chart_->size().expandedTo(QSize(800, 450)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        program_message_box(handle_, "Nie można zapisać obrazu w pliku " + choice->path + ".", MB_OK | MB_ICONERROR);
        return;
    }
    save_barograph_file(choice->path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), handle_);
}

void BarographWindow::save_data() {
    const auto choice = choose_save_file({handle_, "Zapisz dane wykresu", {{"Dane CSV (*.csv)", "*.csv"}},
                                          default_file_name("csv"), 0});
    if (!choice) return;
    save_barograph_file(choice->path, barograph_csv(picture_.rows), handle_);
}

void BarographWindow::set_memory_lines(const std::string& text, std::optional<std::uint32_t> serial) {
    memory_text_ = text;
    memory_serial_ = serial;
    show_memory_lines();
}

void BarographWindow::show_memory_lines() {
    const bool shown = !memory_text_.empty() && memory_serial_ && memory_serial_ == serial_;
    memory_->setText(shown ? text_of(memory_text_) : QString());
    memory_->setVisible(shown);
}

std::string BarographWindow::memory_lines() const { return memory_->text().toUtf8().toStdString(); }
