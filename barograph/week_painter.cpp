/*
 * Draws a `WeekChart` with QPainter into any page rectangle, top to bottom. The title and
 * instrument line come first, then the axis labels and grid, then the hour and day labels under
 * the grid. Next comes the curve with its min–max band, clipped to the plot, the extremes' dots,
 * and finally the footer texts. Every length is a multiple of `u`, a thousandth of the page width,
 * so the sheet keeps its proportions on any device. `week_chart_pdf` runs the same painter on a
 * PDF writer backed by a byte buffer.
 */
#include "barograph/week_painter.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>

#include "barograph/barograph_view.h"
#include "barograph/pressure_units.h"

namespace {

// Chart texts are UTF-8, as the Polish words need.
QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QColor INK(0x1a, 0x2a, 0x80);  // a drum pen's blue
// The ink's own blue at low alpha, so the min–max band shows behind the line without hiding the
// grid.
const QColor BAND(0x1a, 0x2a, 0x80, 50);
const QColor HOUR_LINE(0xe4, 0xe4, 0xe4);
const QColor QUARTER_LINE(0xbb, 0xbb, 0xbb);
const QColor DAY_LINE(0x55, 0x55, 0x55);
const QColor PRESSURE_LINE(0xc8, 0xc8, 0xc8);
const QColor TEXT(0x20, 0x20, 0x20);

// Pixel sizes are truncated and never below 1; on a very narrow page a computed size under one
// pixel would otherwise reach zero.
QFont sized(QFont font, double pixels, bool bold = false) {
    font.setPixelSize(std::max(1, static_cast<int>(pixels)));
    font.setBold(bold);
    return font;
}

}  // namespace

void paint_week_chart(QPainter& painter, const QRectF& page, const WeekChart& chart) {
    painter.save();
    // Sized to the sheet: a thousandth of its width is the unit of every length below.
    const double u = page.width() / 1000.0;
    const QFont base = painter.font();
    const QFont title_font = sized(base, 20 * u, true), text_font = sized(base, 12.5 * u), small_font = sized(base, 10.5 * u);
    const double text_line = QFontMetricsF(text_font).height(), small_line = QFontMetricsF(small_font).height();

    painter.fillRect(page, Qt::white);
    painter.setPen(TEXT);
    // `y` advances down the page as each header line is placed.
    double y = page.top();
    painter.setFont(title_font);
    const double title_line = QFontMetricsF(title_font).height();
    painter.drawText(QRectF(page.left(), y, page.width(), title_line), Qt::AlignLeft | Qt::AlignVCenter, text_of(chart.title));
    y += title_line + 4 * u;
    painter.setFont(sized(base, 12.5 * u, true));
    const QString instrument = text_of(chart.instrument);
    const double instrument_width = QFontMetricsF(painter.font()).horizontalAdvance(instrument);
    // The instrument is bold and measured, so the station text can start 20u after it on the same
    // line.
    painter.drawText(QRectF(page.left(), y, instrument_width + 2 * u, text_line), Qt::AlignLeft | Qt::AlignVCenter, instrument);
    painter.setFont(text_font);
    painter.drawText(QRectF(page.left() + instrument_width + 20 * u, y, page.width() - instrument_width - 20 * u, text_line),
                     Qt::AlignLeft | Qt::AlignVCenter, text_of(chart.station));
    y += text_line + 10 * u;

    // The footer's three lines and the day labels' two under the grid.
    const double footer = 3 * text_line + 8 * u;
    // Room under the grid for one small line of hour numbers and two text lines for each day's
    // weekday and date.
    const double under = small_line + 2 * text_line + 8 * u;
    painter.setFont(small_font);
    double label_width = 0;
    for (const std::string& label : chart.axis_labels)
        label_width = std::max(label_width, QFontMetricsF(small_font).horizontalAdvance(text_of(label)));
    // The unit stands over the labels, a line above the grid's top label.
    const double unit_top = y;
    y += 2 * small_line;
    // The plot starts right of the widest label plus 12u, keeps a 12u right margin, and takes the
    // height left between the header and the labels and footer below.
    const QRectF plot(page.left() + label_width + 12 * u, y, page.width() - label_width - 24 * u, page.bottom() - footer - under - y);
    // At least one minute, so an empty interval never divides by zero.
    const double minutes = static_cast<double>(std::max<std::int64_t>(1, chart.end - chart.start));
    // Linear in minutes: on a 10080-minute week, `start + 5040` lands at the plot's middle.
    const auto x_of = [&](std::int64_t minute) { return plot.left() + static_cast<double>(minute - chart.start) / minutes * plot.width(); };
    // A range of at least 0.1 hPa keeps `y_of` finite if the axis comes back flat.
    const double range = std::max(0.1, chart.axis.high - chart.axis.low);
    const auto y_of = [&](double hpa) { return plot.bottom() - (hpa - chart.axis.low) / range * plot.height(); };

    // The grid: every hour faintly, every six hours plainer, each midnight bold; the pressures.
    for (const WeekHourLine& hour : chart.hours) {
        // Hours 6, 12 and 18 are drawn plainer than the others.
        painter.setPen(QPen(hour.hour % 6 == 0 ? QUARTER_LINE : HOUR_LINE, 0.6 * u));
        painter.drawLine(QPointF(x_of(hour.minute), plot.top()), QPointF(x_of(hour.minute), plot.bottom()));
    }
    for (std::size_t i = 0; i < chart.axis_values.size(); ++i) {
        const double v = chart.axis_values[i];
        painter.setPen(QPen(PRESSURE_LINE, 0.8 * u));
        painter.drawLine(QPointF(plot.left(), y_of(v)), QPointF(plot.right(), y_of(v)));
        painter.setPen(TEXT);
        painter.drawText(QRectF(page.left(), y_of(v) - small_line / 2, label_width + 6 * u, small_line),
                         Qt::AlignRight | Qt::AlignVCenter, text_of(chart.axis_labels[i]));
    }
    painter.drawText(QRectF(page.left(), unit_top, label_width + 6 * u, small_line),
                     Qt::AlignRight | Qt::AlignVCenter, text_of(unit_name(PressureUnit::HPA)));
    for (const WeekDayLine& day : chart.days) {
        // The plot frame already draws the left edge, so a day starting exactly at `start` gets no
        // extra line.
        if (day.minute == chart.start) continue;  // the grid's edge
        painter.setPen(QPen(DAY_LINE, 1.6 * u));
        painter.drawLine(QPointF(x_of(day.minute), plot.top()), QPointF(x_of(day.minute), plot.bottom()));
    }
    painter.setPen(QPen(DAY_LINE, 1.2 * u));
    painter.drawRect(plot);

    // Under the grid: the hours 6, 12 and 18, and each day's weekday and date in its column.
    painter.setPen(TEXT);
    painter.setFont(small_font);
    for (const WeekHourLine& hour : chart.hours)
        if (hour.hour % 6 == 0)
            painter.drawText(QRectF(x_of(hour.minute) - 20 * u, plot.bottom() + 2 * u, 40 * u, small_line), Qt::AlignCenter,
                             QString::number(hour.hour));
    painter.setFont(text_font);
    for (std::size_t i = 0; i < chart.days.size(); ++i) {
        const double left = x_of(chart.days[i].minute);
        // A day's column runs to the next day line, or to the plot's right edge for the last day.
        const double right = i + 1 < chart.days.size() ? x_of(chart.days[i + 1].minute) : plot.right();
        if (right - left < 60 * u) continue;  // a sliver of a day has no room for its name
        const double top = plot.bottom() + small_line + 4 * u;
        painter.drawText(QRectF(left, top, right - left, text_line), Qt::AlignCenter, text_of(chart.days[i].weekday));
        painter.drawText(QRectF(left, top + text_line, right - left, text_line), Qt::AlignCenter, text_of(chart.days[i].date));
    }

    // The curve: the minute's mean as the pen's line, its minimum to maximum as a band; the
    // line breaks where the archive has a gap.
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const std::vector<MinuteRow>& rows = chart.rows;
    std::size_t run = 0;
    // Each pass ends a run where `gap_before` reports a gap, or at the end of `rows`. An empty
    // chart draws nothing, and a single row is a run of one.
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && !gap_before(rows, i)) continue;
        QPolygonF line;
        QPainterPath band;
        for (std::size_t k = run; k < i; ++k) {
            // Shifted half a minute, so each point sits in the middle of its minute's slot.
            const double x = x_of(rows[k].minute) + 0.5 / minutes * plot.width();
            line << QPointF(x, y_of(rows[k].mean / 10.0));
            // The band follows the maxima forward and the minima back, so each run closes as one
            // polygon.
            if (k == run) band.moveTo(x, y_of(rows[k].maximum / 10.0));
            else band.lineTo(x, y_of(rows[k].maximum / 10.0));
        }
        for (std::size_t k = i; k-- > run;)
            band.lineTo(x_of(rows[k].minute) + 0.5 / minutes * plot.width(), y_of(rows[k].minimum / 10.0));
        band.closeSubpath();
        painter.fillPath(band, BAND);
        painter.setPen(QPen(INK, 1.4 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A run of one row has no segment to draw, so it is shown as a point.
        if (line.size() > 1) painter.drawPolyline(line);
        else painter.drawPoint(line.front());
        run = i;
    }
    // The week's highest and lowest marked where they stand.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc0, 0x20, 0x20));
    // Both extremes share a red dot of radius 3u. Coordinates come from the drawn quantity,
    // matching the curve.
    for (const auto& extreme : {chart.highest, chart.lowest})
        if (extreme) painter.drawEllipse(QPointF(x_of(extreme->minute), y_of(extreme->tenths / 10.0)), 3 * u, 3 * u);
    painter.restore();

    painter.setPen(TEXT);
    painter.setFont(text_font);
    // The footer's 8u gap is skipped so its text starts below the day labels' area.
    double footer_y = page.bottom() - footer + 8 * u;
    const double half = page.width() / 2;
    painter.drawText(QRectF(page.left(), footer_y, half, text_line), Qt::AlignLeft | Qt::AlignVCenter, text_of(chart.highest_text));
    painter.drawText(QRectF(page.left() + half, footer_y, half, text_line), Qt::AlignLeft | Qt::AlignVCenter,
                     text_of(chart.lowest_text));
    footer_y += text_line;
    // The tendency sentence gets a two-line box with word wrap, since with its measurement times
    // it can exceed the width.
    painter.drawText(QRectF(page.left(), footer_y, page.width(), 2 * text_line), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     text_of(chart.tendency_text));
    painter.restore();
}

// The writer and painter live in the inner block, so the painter ends and the PDF is finished into
// `bytes` before they are returned.
QByteArray week_chart_pdf(const WeekChart& chart) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 300 dpi the page is large in device units, but the fonts follow `u` and so keep their
        // proportions.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                         QPageLayout::Millimeter));
        writer.setTitle(text_of(chart.title + " – " + chart.instrument));
        writer.setCreator(QStringLiteral("vt310-barograph"));
        QPainter painter(&writer);
        // The page rectangle is the writer's own width and height, the area inside the 10 mm
        // margins.
        paint_week_chart(painter, QRectF(0, 0, writer.width(), writer.height()), chart);
    }
    return bytes;
}
