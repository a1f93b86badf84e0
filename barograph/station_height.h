#pragma once
// The station's height above sea level, kept per instrument in the program's settings, beside
// its other values: "Station Height <serial>" (DWORD, whole metres as a signed number;
// 0x7FFFFFFF: none). Written only where the settings exist: a barograph run before the
// program was ever set up must not make the program think it was.

#include <cstdint>
#include <optional>

std::optional<int> load_station_height(std::uint32_t serial);
// Stores the height, or that there is none. False when the settings do not exist or the
// value could not be written: the window then keeps the height for this run only.
bool save_station_height(std::uint32_t serial, std::optional<int> height);
