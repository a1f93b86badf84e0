#pragma once
// The one rule of every barograph's pressure axis: the window, the picture it saves and any
// other page that draws the curve take their axis from here, so a steady day looks the same
// everywhere.
//
// The axis spans at least 10 hPa (in the unit shown: about 7.5 mmHg, 0.3 inHg), centred on
// the data, so the noise of a steady day stays a flat line; a wider span of data gets a
// twentieth of its height to spare at each end. Its ends and labels fall on round steps (1, 2
// or 5 times a power of ten of the unit: 2 hPa, 0.5 mmHg, 0.05 inHg), the smallest step that
// leaves 5 to 10 labels. The ends are the labels outside the data: the curve never touches
// the frame.

#include <vector>

#include "barograph/pressure_units.h"

// The least height of the axis, in hPa.
inline constexpr double PRESSURE_AXIS_LEAST_HPA = 10.0;
inline constexpr int PRESSURE_AXIS_FEWEST_LABELS = 5;
inline constexpr int PRESSURE_AXIS_MOST_LABELS = 10;

struct PressureAxis {
    double low = 0, high = 0;  // the axis's ends, in the unit: its first and last labels
    double step = 0;           // between two labels, in the unit
    int decimals = 0;          // the labels' decimals: those of the step
    std::vector<double> labels;  // from low to high, `step` apart
};

// The axis of data from `low_hpa` to `high_hpa` (in hPa, either order; equal for one value)
// drawn in `unit`.
PressureAxis pressure_axis(double low_hpa, double high_hpa, PressureUnit unit);
