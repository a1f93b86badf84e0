/*
 * Turns a CycleReading into the texts the user sees: the pressure, the status line and the reading
 * time. The pressure is built by hand from to_chars so that the locale's separator and
 * leading-zero rule apply. The reading-time text depends on whether the instrument's clock was
 * read, whether it agrees with the computer's and whether the instrument has an RTC. show_reading
 * stores the reading under the state lock first, then updates the windows without holding it.
 */
#include "state/reading_presentation.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "platform/codepage.h"
#include "platform/locale_format.h"
#include "platform/window.h"
#include "state/messages.h"

namespace {

// Status bits that make a measured value unreliable.
constexpr std::uint32_t UNRELIABLE_VALUE =
    STATUS_CALIBRATION_ERROR | STATUS_SENSOR0_ERROR | STATUS_SENSOR1_ERROR | STATUS_SENSOR2_ERROR;

// Shown for an absent pressure and when to_chars fails; format_pressure may still append the unit
// after it.
constexpr const char* MISSING_VALUE_TEXT = "?????";

}  // namespace

std::string format_tenths(std::int32_t value, std::string_view separator, int leading_zero) {
    // "%.1f" of value / 10, locale-independent: to_chars never looks at LC_NUMERIC, which a
    // desktop toolkit sets from the environment.
    char digits[32];
    // Example: 10132 gives "1013.2", and -5 gives "-0.5" before the separator and leading-zero
    // rules are applied.
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value) / 10.0, std::chars_format::fixed, 1);
    if (error != std::errc{}) return MISSING_VALUE_TEXT;
    std::string_view plain(digits, static_cast<std::size_t>(end - digits));

    std::string out;
    // The sign is taken off first, so that the whole part of "-0.5" compares as "0" for the
    // leading-zero rule.
    if (!plain.empty() && plain.front() == '-') {
        out += '-';
        plain.remove_prefix(1);
    }
    const std::size_t point = plain.find('.');
    const std::string_view whole = plain.substr(0, point);
    const std::string_view tenths = point == std::string_view::npos ? std::string_view{} : plain.substr(point + 1);
    // With leading_zero 0, -5 becomes "-" then an empty whole part, then the separator and "5", as
    // in "-,5". Any other whole part is always kept.
    if (whole != "0" || leading_zero != 0) out += whole;
    out += separator;
    out += tenths;
    return out;
}

std::string format_pressure(std::int32_t value, PressureTextOptions options) {
    std::string out = MISSING_VALUE_TEXT;
    if (value != NO_VALUE) {
        // decimal_point forces "." for the list format; otherwise the locale's separator is used.
        const std::string separator = options.decimal_point ? std::string(".") : locale_decimal_separator();
        out = format_tenths(value, separator, locale_leading_zero());
    }
    if (options.with_unit) out += " hPa";
    // The cut to PRESSURE_TEXT_MAX bytes comes after the unit is appended, so that the whole text
    // fits the display's 20-byte buffer with its NUL.
    return std::string(utf8_prefix(out, PRESSURE_TEXT_MAX));
}

bool pressure_blinks(std::uint32_t status, std::int32_t value) {
    // Over range and no memory do not make the value blink; only a missing value or a calibration
    // or sensor bit does.
    return value == NO_VALUE || (status & UNRELIABLE_VALUE) != 0;
}

bool clocks_agree(const SystemTime& time) { return clocks_agree(time, local_time_now()); }

bool clocks_agree(const SystemTime& time, const SystemTime& now) {
    // 15 minutes in file-time units of 100 ns.
    constexpr std::int64_t TOLERANCE = 9'000'000'000;
    const auto given = file_time(time);
    const auto reference = file_time(now);
    if (!given || !reference) return false;
    // Both bounds are strict: times exactly 15 minutes apart do not agree, and a time that
    // file_time cannot convert gives false.
    const std::int64_t difference = *given - *reference;
    return difference < TOLERANCE && difference > -TOLERANCE;
}

std::string following_text(std::uint32_t serial_number, std::string_view from, std::string_view to) {
    return "VT-310 " + std::to_string(serial_number) + ": " + std::string(from) + " → " + std::string(to);
}

void show_reading(AppState& state, const CycleReading& reading) {
    {
        std::lock_guard lock(state.lock);
        // The reading is noted under the lock alone, so no window call below is made while the
        // lock is held.
        state.reading = reading;
    }
    const std::uint32_t status = reading.status;
    const SystemTime& time = reading.instrument_time;
    const std::uint32_t format =
        pressure_blinks(status, reading.pressure) ? PRESSURE_TEXT_BLINKING : PRESSURE_TEXT_STEADY;
    windows().send_message(state.display_window, WindowMessage{DISPLAY_SET_TEXT, format, 0,
                                                               format_pressure(reading.pressure, {.with_unit = true})});
    windows().set_item_text(state.main_window, ITEM_STATUS, status_text(status));

    std::string reading_time;
    // The checks run in order: no clock read (month 0), then clocks more than 15 minutes apart,
    // then the no-RTC bit, and only then the long date and time without seconds on two lines.
    if (time.month == 0) {
        reading_time = "?????\r\n?????";
    } else if (!clocks_agree(time)) {
        reading_time = "Zsynchronizuj\r\nzegary";
    } else if (status & STATUS_NO_RTC) {
        reading_time = "Vorazare bez\r\nzegara RTC";
    } else {
        reading_time = format_long_date(time) + "\r\n" + format_time_without_seconds(time);
        // Only this formatted branch is cut to READING_TIME_TEXT_MAX; the fixed texts above are
        // used as they stand.
        reading_time = std::string(utf8_prefix(reading_time, READING_TIME_TEXT_MAX));
    }
    windows().set_item_text(state.main_window, ITEM_READING_TIME, reading_time);
}
