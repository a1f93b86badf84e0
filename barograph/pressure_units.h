#pragma once
// The units the barograph shows a pressure in. The archive and the instrument keep tenths
// of a hectopascal; the others are conversions for the eye.

#include <cstdint>
#include <string>
#include <string_view>

enum class PressureUnit : std::int32_t { HPA = 0, MMHG = 1, INHG = 2 };

// hPa per unit: the conventional millimetre of mercury (13.5951 g/cm3 under standard
// gravity, 133.322387415 Pa) and the inch of mercury, 25.4 of those millimetres.
constexpr double HPA_PER_MMHG = 1.33322387415;
constexpr double HPA_PER_INHG = 33.8638864034;

double from_hpa(double hpa, PressureUnit unit);
std::string_view unit_name(PressureUnit unit);
// Decimals that keep about a tenth of a hectopascal: 1 for hPa and mmHg, 2 for inHg.
int unit_decimals(PressureUnit unit);
// `value` with this many decimals and a point, in every locale; rounded to nearest.
std::string fixed_decimals(double value, int decimals);
// `hpa` in the unit with its decimals and the locale's separator, without the unit's name.
std::string format_in_unit(double hpa, PressureUnit unit, std::string_view separator);
