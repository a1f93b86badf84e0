#pragma once
// A time zone for one test (TZ, read again by localtime_r after tzset, also once it is put
// back), and UTC minutes from calendar fields.

#include <time.h>

#include <cstdint>
#include <ctime>

#include "tests/support/scoped_locale.h"

// TZ for one test; localtime_r reads it again after tzset, also once it is put back.
struct TzsetOnExit {
    ~TzsetOnExit() { tzset(); }
};
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : variable_("TZ", zone) { tzset(); }

private:
    TzsetOnExit reread_;  // destroyed after the variable is restored
    ScopedVariable variable_;
};

inline std::int64_t utc_minute(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<std::int64_t>(timegm(&t)) / 60;
}
