#include "barograph/pressure_units.h"

#include <charconv>

std::string fixed_decimals(double value, int decimals) {
    // to_chars writes a point whatever locale the process has set (a Qt program sets the
    // user's), so the text is the same in every environment.
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

double from_hpa(double hpa, PressureUnit unit) {
    switch (unit) {
    case PressureUnit::MMHG: return hpa / HPA_PER_MMHG;
    case PressureUnit::INHG: return hpa / HPA_PER_INHG;
    case PressureUnit::HPA: break;
    }
    return hpa;
}

std::string_view unit_name(PressureUnit unit) {
    switch (unit) {
    case PressureUnit::MMHG: return "mmHg";
    case PressureUnit::INHG: return "inHg";
    case PressureUnit::HPA: break;
    }
    return "hPa";
}

int unit_decimals(PressureUnit unit) { return unit == PressureUnit::INHG ? 2 : 1; }

std::string format_in_unit(double hpa, PressureUnit unit, std::string_view separator) {
    std::string result = fixed_decimals(from_hpa(hpa, unit), unit_decimals(unit));
    if (const auto point = result.find('.'); point != std::string::npos) result.replace(point, 1, separator);
    return result;
}
