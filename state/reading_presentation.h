#pragma once
// How a reading reaches the user: the pressure text of the display, the status line and
// the date and time of the reading in the main window.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "state/app_state.h"

// What format_pressure returns, passed on to the display as DISPLAY_SET_TEXT's wparam.
constexpr std::uint32_t PRESSURE_TEXT_STEADY = 0x1;
constexpr std::uint32_t PRESSURE_TEXT_BLINKING = 0x80000001;

constexpr int QUANTITY_PRESSURE = 0;
// The display control keeps its text in a 20-byte buffer with the NUL.
constexpr std::size_t PRESSURE_TEXT_MAX = 19;
constexpr std::size_t READING_TIME_TEXT_MAX = 59;

// `value` in tenths as one-decimal text: no grouping, `separator` before the tenths, and a
// "0" before it for |x| < 1 only when leading_zero is 1 ("-0,5" or "-,5").
std::string format_tenths(std::int32_t value, std::string_view separator, int leading_zero);

// The text of a measured value of `quantity` (only QUANTITY_PRESSURE exists), "?????" for
// NO_VALUE, with " hPa" appended when with_unit; the decimal separator is "." when `point`,
// the locale's otherwise. Returns PRESSURE_TEXT_BLINKING when the value is missing or the
// status has a calibration or sensor error, PRESSURE_TEXT_STEADY otherwise. An unknown
// quantity gives "?????" and PRESSURE_TEXT_BLINKING.
std::uint32_t format_pressure(std::uint32_t status, std::int32_t value, int quantity, bool with_unit,
                              std::string& out, bool point);

// The status line for a status word: the most important condition only.
std::string status_text(std::uint32_t status);

// Whether a time of the instrument is within 15 minutes of the computer's local time
// (of `now`, in the second form). A time that is no valid calendar time never agrees.
bool clocks_agree(const SystemTime& time);
bool clocks_agree(const SystemTime& time, const SystemTime& now);

// Shows the current pressure, the status line and the time of the reading (nullptr: none).
// Runs on the communication thread; takes the state lock only to read the pressure.
void show_reading(AppState& state, std::uint32_t status, const SystemTime* time);
