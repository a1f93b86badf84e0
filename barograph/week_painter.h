#pragma once
// The weekly chart drawn with QPainter on any device: a printer's page, a PDF writer's or an
// image. One landscape sheet, as a barograph's drum chart is.

#include <QByteArray>
#include <QRectF>

#include "barograph/week_chart.h"

class QPainter;

// Draws the chart into `page` (device units; the fonts are sized to the page, not the device).
void paint_week_chart(QPainter& painter, const QRectF& page, const WeekChart& chart);
// The chart as a PDF document of one A4 landscape page.
QByteArray week_chart_pdf(const WeekChart& chart);
