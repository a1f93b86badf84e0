#pragma once
// The shown rows as a CSV file any spreadsheet reads the same in every locale: a header
// line, times in ISO 8601 with the local zone's offset of that moment, pressures in hPa with
// a point before the tenths, commas between fields, CR LF after each line.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_rows.h"

inline constexpr const char* BAROGRAPH_CSV_HEADER = "time,mean_hPa,min_hPa,max_hPa,count,source";

// "2026-12-13T13:05:00+01:00" for the UTC minute 2026-12-13 12:05 in Central Europe.
std::string iso_local_minute(std::int64_t minute);
std::string barograph_csv(const std::vector<MinuteRow>& rows);
// The same after comment lines, each written as "# " and the line: what the rows are and what
// they come to, for a person reading the file.
std::string barograph_csv(const std::vector<MinuteRow>& rows, const std::vector<std::string>& comments);
