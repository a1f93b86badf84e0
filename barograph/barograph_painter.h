#pragma once
// The barograph's picture drawn with QPainter: the curve, its band and gaps, the axes, their
// labels and the legend, from the values the model prepared. Rows are drawn a pixel column
// at a time (mean as the line, minimum to maximum as the band), so 28 days of minutes cost
// about as much as 3 hours.

#include <QFontMetrics>
#include <QRect>
#include <cstdint>
#include <string>

#include "barograph/barograph_model.h"

class QPainter;

// Where a picture drawn into an area puts its plot, and how minutes and pressures map onto it.
struct BarographGeometry {
    PressureAxis axis;
    QRect plot;
    int label_width = 0;
    double pad = 0;  // between the frame and the end labels
    std::int64_t start = 0;
    double minutes_per_pixel = 1;
    double y_of(double value) const;  // a pressure in the picture's unit
    double x_of(std::int64_t minute) const;
    std::int64_t minute_at(double x) const;
};
BarographGeometry barograph_geometry(const QFontMetrics& metrics, const QRect& area, const BarographPicture& picture);

// Draws the picture into `area`.
void paint_barograph(QPainter& painter, const QRect& area, const BarographPicture& picture);
// The same picture in two parts: all but the minute being measured, and that minute over it.
void paint_barograph_base(QPainter& painter, const QRect& area, const BarographPicture& picture);
// Returns the columns the minute was drawn in (null without one).
QRect paint_barograph_live(QPainter& painter, const QRect& area, const BarographPicture& picture);
// The cross-hair over a drawn picture: lines through the row's mean and its words in a box.
void paint_crosshair(QPainter& painter, const QRect& area, const BarographPicture& picture, const MinuteRow& row,
                     const std::string& text);
