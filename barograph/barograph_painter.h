#pragma once
// The barograph's picture drawn with QPainter: the curve, its band and gaps, the axes, their
// labels and the legend, from the values the model prepared. Rows are drawn a pixel column
// at a time (mean as the line, minimum to maximum as the band), so 28 days of minutes cost
// about as much as 3 hours.

#include <QRect>

#include "barograph/barograph_model.h"

class QPainter;

// Draws the picture into `area`.
void paint_barograph(QPainter& painter, const QRect& area, const BarographPicture& picture);
// The same picture in two parts: all but the minute being measured, and that minute over it.
void paint_barograph_base(QPainter& painter, const QRect& area, const BarographPicture& picture);
// Returns the columns the minute was drawn in (null without one).
QRect paint_barograph_live(QPainter& painter, const QRect& area, const BarographPicture& picture);
