#pragma once
// The user's locale formatting, through ICU only (no glibc locale needs to be installed).
// The locale comes from the environment as a POSIX program reads it: LC_ALL, then
// LC_NUMERIC (numbers) or LC_TIME (dates and times), then LANG. It is read on every call,
// so a change of the environment takes effect at the next text formatted.
// Every text is UTF-8; an empty text means ICU could not format.

#include <string>
#include <string_view>

#include "platform/local_time.h"

enum LocaleCategory { LOCALE_NUMERIC, LOCALE_TIME };

// The ICU locale of a POSIX locale name: "pl_PL.UTF-8" -> "pl_PL", "sr_RS@latin" ->
// "sr_RS"; "C", "POSIX", "C.UTF-8" or empty -> "en_US_POSIX".
std::string icu_locale_from_posix(std::string_view posix_name);
// The ICU locale the environment chooses for the category.
std::string locale_name(LocaleCategory category);

// The first character of the locale's decimal separator ("," for pl_PL).
std::string locale_decimal_separator();
// 1 when the locale writes "0,5", 0 when it writes ",5" (ICU's minimum integer digits).
int locale_leading_zero();

// Dates and times in the locale's own formats. The fields are taken as they stand: no time
// zone is applied. Month 0, 31 February and the like give an empty text.
std::string format_short_date(const SystemTime& time);
std::string format_long_date(const SystemTime& time);
// A short weekday with the day and the month, in the locale's order: "pon., 14.12".
std::string format_weekday_and_date(const SystemTime& time);
// The month and the year, in the locale's order: "12.2026".
std::string format_month_and_year(const SystemTime& time);
std::string format_time_with_seconds(const SystemTime& time);
std::string format_time_without_seconds(const SystemTime& time);

// Fixed pictures, the same in every locale: "2024.01.12" and "14:05:07".
std::string format_date_yyyy_mm_dd(const SystemTime& time);
std::string format_time_hh_mm_ss(const SystemTime& time);
