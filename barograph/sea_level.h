#pragma once
// The station's pressure reduced to sea level by the standard atmosphere (QNH): what an
// altimeter set to it would read as the station's height. It needs no temperature, so it is
// the honest reduction for an instrument that measures pressure alone.

// QNH in hPa of a station pressure (hPa) at a height above sea level (metres).
double sea_level_pressure(double station_hpa, double height_m);

// Above this height a reduction to sea level says little of the weather: meteorological
// practice reduces only below about 600 m, and the window says so for a higher station.
constexpr double SEA_LEVEL_ADVISED_BELOW_M = 600.0;

// The heights a user may enter, in whole metres: the lowest dry land to above any
// inhabited place.
constexpr int STATION_HEIGHT_MIN_M = -450;
constexpr int STATION_HEIGHT_MAX_M = 6000;
