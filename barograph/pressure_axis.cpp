#include "barograph/pressure_axis.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Labels of `step` from the multiple at or below `low` to the one at or above `high`; a
// millionth of a step is the arithmetic's, not the data's.
std::pair<long long, long long> label_range(double low, double high, double step) {
    return {static_cast<long long>(std::floor(low / step + 1e-6)), static_cast<long long>(std::ceil(high / step - 1e-6))};
}
}  // namespace

PressureAxis pressure_axis(double low_hpa, double high_hpa, PressureUnit unit) {
    if (low_hpa > high_hpa) std::swap(low_hpa, high_hpa);
    const double low = from_hpa(low_hpa, unit), high = from_hpa(high_hpa, unit);
    const double least = from_hpa(PRESSURE_AXIS_LEAST_HPA, unit);
    const double middle = (low + high) / 2;
    const double height = std::max(least, (high - low) * 1.1);
    const double want_low = middle - height / 2, want_high = middle + height / 2;

    PressureAxis axis;
    long long first = 0, last = 0;
    // From a step far too fine for the height upward: the first that leaves no more labels
    // than the most.
    for (int power = static_cast<int>(std::floor(std::log10(height))) - 2;; ++power) {
        bool found = false;
        for (const double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * std::pow(10.0, power);
            const auto [a, b] = label_range(want_low, want_high, step);
            if (b - a + 1 <= PRESSURE_AXIS_MOST_LABELS) {
                axis.step = step;
                first = a;
                last = b;
                found = true;
                break;
            }
        }
        if (found) break;
    }
    // Too few labels where the data lie across two coarse steps: the axis grows by whole
    // steps, one at each end in turn, the lower first.
    for (bool lower = true; last - first + 1 < PRESSURE_AXIS_FEWEST_LABELS; lower = !lower) (lower ? first : last) += lower ? -1 : 1;
    axis.decimals = axis.step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(axis.step) - 1e-9));
    const double scale = std::pow(10.0, axis.decimals);
    for (long long k = first; k <= last; ++k) axis.labels.push_back(std::round(static_cast<double>(k) * axis.step * scale) / scale);
    axis.low = axis.labels.front();
    axis.high = axis.labels.back();
    return axis;
}
