#include "barograph/sea_level.h"

#include <cmath>

namespace {
// The standard atmosphere's troposphere: 1013.25 hPa and 288.15 K at sea level, 6.5 K/km,
// so p = p0 (1 - L h / T0)^(g M / R L). The exponent's inverse and the height factor
// L / T0 * p0^n below are the usual rounded constants of that law.
constexpr double EXPONENT = 0.190263;
constexpr double HEIGHT_FACTOR = 8.41727e-5;
}  // namespace

double sea_level_pressure(double station_hpa, double height_m) {
    return std::pow(std::pow(station_hpa, EXPONENT) + HEIGHT_FACTOR * height_m, 1.0 / EXPONENT);
}
