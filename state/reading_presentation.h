#pragma once
// How a reading reaches the user: the pressure text of the display, the status line and
// the date and time of the reading in the main window.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "state/app_state.h"
#include "state/reading.h"
#include "state/status_text.h"

// The display's DISPLAY_SET_TEXT wparam for a reading: see pressure_blinks.
constexpr std::uint32_t PRESSURE_TEXT_STEADY = 0x1;
constexpr std::uint32_t PRESSURE_TEXT_BLINKING = 0x80000001;

// The display control keeps its text in a 20-byte buffer with the NUL.
constexpr std::size_t PRESSURE_TEXT_MAX = 19;
constexpr std::size_t READING_TIME_TEXT_MAX = 59;

// `value` in tenths as one-decimal text: no grouping, `separator` before the tenths, and a
// "0" before it for |x| < 1 only when leading_zero is 1 ("-0,5" or "-,5").
std::string format_tenths(std::int32_t value, std::string_view separator, int leading_zero);

struct PressureTextOptions {
    bool with_unit = false;      // " hPa" appended
    bool decimal_point = false;  // "." whatever the locale's separator (the list format)
};

// A pressure in tenths of hPa as text, "?????" for NO_VALUE, at most PRESSURE_TEXT_MAX bytes:
// format_pressure(10132, {.with_unit = true}) is "1013,2 hPa" under a Polish locale.
std::string format_pressure(std::int32_t value, PressureTextOptions options = {});

// Whether the display blinks a reading: its value is missing, or the status has a calibration
// or sensor error, so the number cannot be trusted.
bool pressure_blinks(std::uint32_t status, std::int32_t value);


// Whether a time of the instrument is within 15 minutes of the computer's local time
// (of `now`, in the second form). A time that is no valid calendar time never agrees.
bool clocks_agree(const SystemTime& time);
bool clocks_agree(const SystemTime& time, const SystemTime& now);

// What the program says when it found its instrument on another device than the port's:
// "VT-310 12345678: /dev/ttyUSB0 → /dev/ttyUSB1".
std::string following_text(std::uint32_t serial_number, std::string_view from, std::string_view to);

// Shows the reading: the pressure on the display, its status on the status line and the
// instrument's clock in the time field (month 0: none). Runs on the communication thread;
// takes the state lock only to note the reading shown (AppState::reading).
void show_reading(AppState& state, const CycleReading& reading);
