#include "barograph/barograph_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>

#include "barograph/curve_columns.h"
#include "platform/locale_format.h"

namespace {

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QColor LIVE_LINE(0x1f, 0x4e, 0x9c);
const QColor LIVE_BAND(0x1f, 0x4e, 0x9c, 60);
const QColor MEMORY_LINE(0xc0, 0x5a, 0x00);
const QColor MEMORY_BAND(0xc0, 0x5a, 0x00, 60);
const QColor GRID(0xdd, 0xdd, 0xdd);
const QColor AXIS_TEXT(0x40, 0x40, 0x40);
const QColor NOW_MARK(0xd0, 0x20, 0x20);
const QColor WARNING_BAND(0xf0, 0xa0, 0x00, 45);
const QColor CRITICAL_BAND(0xd0, 0x20, 0x20, 45);
const QColor WARNING_MARK(0xc0, 0x80, 0x00);
const QColor CRITICAL_MARK(0xb0, 0x10, 0x10);

// The alarms' episodes as bands over the plot's whole height, behind the curve, with a mark
// on the top edge where each began; one still in force runs to the span's end.
void paint_episodes(QPainter& painter, const QRect& plot, const BarographPicture& picture,
                    const std::function<double(std::int64_t)>& x_of) {
    for (const AlarmEpisode& episode : picture.episodes) {
        const std::int64_t from = std::max(episode.onset, picture.start);
        const std::int64_t to = std::min(episode.end.value_or(picture.end), picture.end);
        if (to < from) continue;
        const bool critical = episode.level == AlarmLevel::CRITICAL;
        const double left = x_of(from), right = std::max(x_of(to), left + 2.0);
        painter.fillRect(QRectF(left, plot.top(), right - left, plot.height()), critical ? CRITICAL_BAND : WARNING_BAND);
        if (episode.onset >= picture.start) {
            const double x = x_of(episode.onset);
            const QPolygonF mark({QPointF(x - 4, plot.top()), QPointF(x + 4, plot.top()), QPointF(x, plot.top() + 6)});
            painter.setPen(Qt::NoPen);
            painter.setBrush(critical ? CRITICAL_MARK : WARNING_MARK);
            painter.drawPolygon(mark);
            painter.setBrush(Qt::NoBrush);
        }
    }
}

const QColor CROSSHAIR(0x30, 0x30, 0x30);

void draw_sentence(QPainter& painter, const QRect& area, const std::string& text) {
    painter.setPen(AXIS_TEXT);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    painter.setFont(font);
    painter.drawText(area.adjusted(30, 30, -30, -30), Qt::AlignCenter | Qt::TextWordWrap, text_of(text));
}

}  // namespace

BarographGeometry barograph_geometry(const QFontMetrics& metrics, const QRect& area, const BarographPicture& picture) {
    BarographGeometry g;
    const std::string separator = locale_decimal_separator();
    const int line = metrics.height();
    // The pressure axis by the one rule of every barograph.
    g.axis = picture_axis(picture);
    const int top = area.top() + (picture.title.empty() ? 0 : line + 6) + line + 10;  // title, legend
    const int bottom = area.bottom() - 2 * line - 8;
    const int plot_height = std::max(20, bottom - top);
    for (const double v : g.axis.labels)
        g.label_width = std::max(g.label_width, metrics.horizontalAdvance(text_of(decimal_text(v, g.axis.decimals, separator))));
    g.plot = QRect(area.left() + g.label_width + 14, top, std::max(20, area.width() - g.label_width - 28), plot_height);
    // The end labels stand inside the frame, half a line from its edges.
    g.pad = std::min(line / 2.0, g.plot.height() / 4.0);
    g.start = picture.start;
    g.minutes_per_pixel = static_cast<double>(std::max<std::int64_t>(1, picture.end - picture.start)) / g.plot.width();
    return g;
}

double BarographGeometry::y_of(double value) const {
    return plot.bottom() - pad - (value - axis.low) / (axis.high - axis.low) * (plot.height() - 2 * pad);
}

double BarographGeometry::x_of(std::int64_t minute) const {
    return plot.left() + static_cast<double>(minute - start) / minutes_per_pixel;
}

std::int64_t BarographGeometry::minute_at(double x) const {
    return start + static_cast<std::int64_t>(std::floor((x - plot.left()) * minutes_per_pixel));
}

void paint_crosshair(QPainter& painter, const QRect& area, const BarographPicture& picture, const MinuteRow& row,
                     const std::string& text) {
    if (!picture.sentence.empty()) return;
    painter.save();
    const QFontMetrics metrics(painter.font());
    const BarographGeometry g = barograph_geometry(metrics, area, picture);
    const double x = g.x_of(row.minute) + 0.5 * std::max(1.0, static_cast<double>(picture.row_minutes)) / g.minutes_per_pixel;
    const double y = g.y_of(from_hpa(row.mean / 10.0, picture.unit));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(CROSSHAIR, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, g.plot.top()), QPointF(x, g.plot.bottom()));
    painter.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
    painter.setPen(QPen(CROSSHAIR, 1));
    painter.drawRect(QRectF(x - 3, y - 3, 6, 6));
    // The words in a box beside the point, on the side with room for it.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, 420, 200), Qt::TextWordWrap, text_of(text)).adjusted(-6, -4, 6, 4);
    QRect box(QPoint(0, 0), bounds.size());
    box.moveLeft(x + 12 + box.width() <= g.plot.right() ? static_cast<int>(x) + 12 : static_cast<int>(x) - 12 - box.width());
    box.moveTop(y - 12 - box.height() >= g.plot.top() ? static_cast<int>(y) - 12 - box.height() : static_cast<int>(y) + 12);
    painter.fillRect(box, QColor(0xff, 0xff, 0xf0, 235));
    painter.setPen(QColor(0x90, 0x90, 0x90));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawText(box.adjusted(6, 4, -6, -4), Qt::TextWordWrap, text_of(text));
    painter.restore();
}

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

    const BarographGeometry geometry = barograph_geometry(metrics, area, picture);
    const PressureAxis& axis = geometry.axis;
    const int top = geometry.plot.top();
    const int decimals = axis.decimals;
    const int label_width = geometry.label_width;
    const QRect plot = geometry.plot;
    const auto y_of = [&](double v) { return geometry.y_of(v); };

    if (base) {
        if (!picture.title.empty()) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(area.left() + 8, area.top() + 4, area.width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter,
                             text_of(picture.title));
        }

        // The grid and the pressure labels, with the unit at the top.
        painter.setPen(GRID);
        for (const double v : axis.labels) painter.drawLine(QPointF(plot.left(), y_of(v)), QPointF(plot.right(), y_of(v)));
        painter.setPen(AXIS_TEXT);
        for (const double v : axis.labels)
            painter.drawText(QRectF(area.left(), y_of(v) - line / 2.0, label_width + 8, line), Qt::AlignRight | Qt::AlignVCenter,
                             text_of(decimal_text(v, decimals, separator)));
        painter.drawText(QRect(area.left(), top - line - 6, label_width + 8, line), Qt::AlignRight | Qt::AlignVCenter,
                         text_of(unit_name(picture.unit)));
    }

    // The time axis, in local time: ticks at whole local hours or days, dates under midnights.
    const std::int64_t span = std::max<std::int64_t>(1, picture.end - picture.start);
    const double minutes_per_pixel = geometry.minutes_per_pixel;
    const auto x_of = [&](std::int64_t minute) { return geometry.x_of(minute); };
    const int time_width = metrics.horizontalAdvance(text_of(format_time_without_seconds(local_minute_fields(picture.start)))) + 16;
    // A span of days up to a week names each day by its weekday and date, under the day's
    // middle; a year names its months; the rest have times, or dates under the midnights.
    const bool weekdays = span > 1440 && span <= 7 * 1440;
    const bool months = span > BAROGRAPH_LONGEST_MINUTE_SPAN;
    const auto dated = [&](const SystemTime& fields) {
        return weekdays ? format_weekday_and_date(fields) : months ? format_month_and_year(fields) : format_short_date(fields);
    };
    // A label of the kind as wide as most: a two-digit day in December.
    SystemTime widest = local_minute_fields(picture.start);
    widest.month = 12;
    widest.day = 30;
    const int date_width = metrics.horizontalAdvance(text_of(dated(widest))) + 16;
    std::int64_t tick = 1440;
    for (std::int64_t candidate : {10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080}) {
        const int needed = candidate < 1440 ? time_width : date_width;
        if (!weekdays && candidate / minutes_per_pixel >= needed) {
            tick = candidate;
            break;
        }
        tick = candidate;
        if (weekdays && candidate == 1440) break;
    }
    const int label_top = plot.bottom() + 4;
    const std::vector<TimeTick> ticks = !base ? std::vector<TimeTick>()
                                        : months ? month_ticks(picture.start, picture.end)
                                                 : time_ticks(picture.start, picture.end, tick);
    for (const TimeTick& mark : ticks) {
        const double x = x_of(mark.minute);
        painter.setPen(mark.midnight ? QColor(0xb0, 0xb0, 0xb0) : GRID);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    std::vector<TimeTick> label_ticks;
    if (weekdays) {
        // Each day's label under the middle of what is shown of it, where that is wide enough.
        std::vector<std::int64_t> bounds{picture.start};
        for (const TimeTick& mark : ticks) bounds.push_back(mark.minute);
        bounds.push_back(picture.end);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
            if (static_cast<double>(bounds[i + 1] - bounds[i]) / minutes_per_pixel >= date_width)
                label_ticks.push_back({(bounds[i] + bounds[i + 1]) / 2, false, true});
    }
    painter.setPen(AXIS_TEXT);
    for (const AxisLabel& label : base ? time_axis_labels(weekdays ? label_ticks : ticks, picture.start, minutes_per_pixel,
                                                          plot.left(), time_width, date_width, tick >= 1440 || months)
                                       : std::vector<AxisLabel>()) {
        const SystemTime fields = local_minute_fields(label.minute);
        painter.drawText(QRectF(label.left, label_top + label.row * line, label.right - label.left, line), Qt::AlignCenter,
                         text_of(label.date ? dated(fields) : format_time_without_seconds(fields)));
    }
    if (base) {
        painter.setPen(QColor(0x90, 0x90, 0x90));
        painter.drawRect(plot);
    }

    if (base) paint_episodes(painter, plot, picture, x_of);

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
    const CurveScale scale{picture.start, minutes_per_pixel, static_cast<double>(plot.left()), picture.unit};
    for (const CurveRun& run : curve_runs(rows, count, picture.row_minutes, scale)) {
        const bool memory = run.source == RowSource::MEMORY;
        const std::vector<CurveColumn>& columns = run.columns;
        QPainterPath band;
        QPolygonF curve;
        curve.reserve(static_cast<qsizetype>(columns.size()));
        for (const CurveColumn& c : columns) curve << QPointF(c.x, y_of(c.mean));
        if (columns.size() > 1) {
            band.moveTo(columns.front().x, y_of(columns.front().high));
            for (const CurveColumn& c : columns) band.lineTo(c.x, y_of(c.high));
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
            const CurveColumn& c = columns.front();
            painter.setPen(QPen(memory ? MEMORY_LINE : LIVE_LINE, 1.6));
            painter.drawLine(QPointF(c.x, y_of(c.low)), QPointF(c.x, y_of(c.high)));
            painter.setBrush(memory ? MEMORY_LINE : LIVE_LINE);
            painter.drawEllipse(QPointF(c.x, y_of(c.mean)), 2.0, 2.0);
            painter.setBrush(Qt::NoBrush);
        }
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
            const std::vector<CurveColumn> last = curve_columns(rows, first, n - 1, scale);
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
    if (picture.sea_level_height) {
        // The curve is not what the instrument measured: said before anything else.
        painter.setPen(AXIS_TEXT);
        const QString qnh = text_of("QNH (" + std::to_string(*picture.sea_level_height) + " m n.p.m.):");
        painter.drawText(QRect(x, legend_y - line / 2, metrics.horizontalAdvance(qnh) + 4, line), Qt::AlignVCenter, qnh);
        x += metrics.horizontalAdvance(qnh) + 12;
    }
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
