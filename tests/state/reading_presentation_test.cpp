#include "state/reading_presentation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "state/messages.h"
#include "tests/support/recording_windows.h"
#include "tests/support/scoped_locale.h"

namespace {

// `time` moved by whole seconds, through the calendar of its own fields.
SystemTime shifted(const SystemTime& time, std::int64_t seconds) {
    using namespace std::chrono;
    // Going through sys_seconds lets an offset cross midnight, a month end or a year end:
    // 2024-01-01 00:05:00 moved by -900 s becomes 2023-12-31 23:50:00.
    const sys_days day{year{time.year} / month{time.month} / std::chrono::day{time.day}};
    const sys_seconds moved = day + hours{time.hour} + minutes{time.minute} + std::chrono::seconds{time.second} +
                              std::chrono::seconds{seconds};
    const sys_days moved_day = floor<days>(moved);
    const year_month_day ymd{moved_day};
    // floor rounds down to the day's start, so moved - moved_day is never negative and the hours
    // stay within 0 to 23, even for a backward shift.
    const hh_mm_ss<std::chrono::seconds> clock{moved - moved_day};
    // Copying the whole time first keeps the fields that are not recomputed here, such as
    // milliseconds, as they were.
    SystemTime out = time;
    out.year = static_cast<std::uint16_t>(int{ymd.year()});
    out.month = static_cast<std::uint16_t>(unsigned{ymd.month()});
    out.day = static_cast<std::uint16_t>(unsigned{ymd.day()});
    out.hour = static_cast<std::uint16_t>(clock.hours().count());
    out.minute = static_cast<std::uint16_t>(clock.minutes().count());
    out.second = static_cast<std::uint16_t>(clock.seconds().count());
    return out;
}

TEST(FormatTenths, OneDecimalWithTheGivenSeparatorAndLeadingZero) {
    const struct {
        std::int32_t value;
        const char* separator;
        int leading_zero;
        const char* expected;
    } cases[] = {
        {10132, ",", 1, "1013,2"},
        {10132, ".", 0, "1013.2"},
        {12345678, ",", 1, "1234567,8"},  // never grouped
        {-5, ",", 1, "-0,5"},
        {-5, ",", 0, "-,5"},
        {5, ",", 0, ",5"},
        {0, ".", 1, "0.0"},
        {0, ".", 0, ".0"},
        {-10, ",", 0, "-1,0"},
        {INT32_MIN, ",", 1, "-214748364,8"},
        {INT32_MAX - 1, ".", 1, "214748364.6"},
        {7, "\u066B", 1, "0\u066B7"},
    };
    // The separator is a whole string, so the two-byte U+066B is placed intact. A value between -9
    // and 9 gets a "0" before the separator only when leading_zero is 1: -5 gives "-0,5" with it
    // and "-,5" without it.
    for (const auto& c : cases)
        EXPECT_EQ(format_tenths(c.value, c.separator, c.leading_zero), c.expected)
            << c.value << " '" << c.separator << "' " << c.leading_zero;
}

TEST(FormatPressure, TextUnitAndSeparator) {
    ScopedLocale polish("pl_PL.UTF-8");
    // Under pl_PL the separator is a comma. decimal_point forces a point instead, and with_unit
    // appends " hPa".
    EXPECT_EQ(format_pressure(10132, {.with_unit = true}), "1013,2 hPa");
    EXPECT_EQ(format_pressure(10132, {.decimal_point = true}), "1013.2");
    EXPECT_EQ(format_pressure(-5), "-0,5");
    const std::string lowest = format_pressure(INT32_MIN, {.with_unit = true});
    EXPECT_EQ(lowest, "-214748364,8 hPa");
    // The lowest int32 with its unit, "-214748364,8 hPa" at 16 characters, must fit within
    // PRESSURE_TEXT_MAX.
    EXPECT_LE(lowest.size(), PRESSURE_TEXT_MAX);

    // NO_VALUE shows as five question marks, still followed by the unit when one is asked for.
    EXPECT_EQ(format_pressure(NO_VALUE, {.with_unit = true}), "????? hPa");
    EXPECT_EQ(format_pressure(NO_VALUE, {.decimal_point = true}), "?????");

    // A second ScopedLocale switches to C, where the separator is a point.
    ScopedLocale posix("C");
    EXPECT_EQ(format_pressure(10132, {.with_unit = true}), "1013.2 hPa");
}

TEST(PressureBlinks, WhenMissingOrOnCalibrationAndSensorErrorsOnly) {
    const struct {
        std::uint32_t status;
        bool blinks;
    } cases[] = {
        {0, false},
        {STATUS_CALIBRATION_ERROR, true},
        {STATUS_SENSOR0_ERROR, true},
        {STATUS_SENSOR1_ERROR, true},
        {STATUS_SENSOR2_ERROR, true},
        {STATUS_OVER_RANGE, false},
        {STATUS_NO_RTC | STATUS_RTC_NOT_SET | STATUS_NO_MEMORY, false},
        {STATUS_WAITING | STATUS_NO_LINK, false},
    };
    // With the same pressure of 10132, only the calibration and sensor error bits make it blink;
    // the range, clock, memory, waiting and link bits do not.
    for (const auto& c : cases) EXPECT_EQ(pressure_blinks(c.status, 10132), c.blinks) << std::hex << c.status;
    // A missing value blinks even under status 0.
    EXPECT_TRUE(pressure_blinks(0, NO_VALUE));
}

TEST(StatusText, FirstConditionFromTheTopWins) {
    const struct {
        std::uint32_t status;
        const char* expected;
        bool fault;  // what the logger's journal says at warning
    } cases[] = {
        {0x10008, "Oczekiwanie na wynik pomiaru...", false},
        {STATUS_NO_LINK | 0xFF, "Brak łączności z przyrządem", true},
        {0xFE, "Błąd kalibracji", true},
        {0xF4, "Błąd czujnika nr 0", true},
        {0xE4, "Błąd czujnika nr 1", true},
        {0xC4, "Błąd czujnika nr 2", true},
        {0x82, "Brak pamięci rejestrującej", true},
        {0x6, "Zegar czasu rzeczywistego nieustawiony", true},
        {0x5, "Przekroczenie zakresu pomiaru", true},
        {STATUS_NO_RTC, "Pomiar --> OK", false},
        {0, "Pomiar --> OK", false},
    };
    // Each word carries several condition bits, and the expected line is the one for whichever of
    // its bits comes first in the order the cases list. STATUS_NO_RTC alone names no condition and
    // reads as OK.
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.status), c.expected) << std::hex << c.status;
        // Waiting and OK are not faults; every other named condition is.
        EXPECT_EQ(status_names_a_fault(c.status), c.fault) << std::hex << c.status;
    }
}

TEST(ClocksAgree, WithinFifteenMinutesExclusive) {
    SystemTime now;
    now.year = 2024, now.month = 1, now.day = 1, now.hour = 0, now.minute = 5, now.second = 0;
    const struct {
        std::int64_t offset_s;
        bool agree;
    } cases[] = {{0, true}, {899, true}, {-899, true}, {900, false}, {-900, false}, {-86400, false}};
    // The limit is exclusive: clocks 899 s apart agree, while 900 s either way or a whole day
    // apart do not.
    for (const auto& c : cases) EXPECT_EQ(clocks_agree(shifted(now, c.offset_s), now), c.agree) << c.offset_s;

    // 999 ms on top of 899 s still agree, so the part below a second does not reach the limit.
    SystemTime almost = shifted(now, 899);
    almost.milliseconds = 999;
    EXPECT_TRUE(clocks_agree(almost, now));

    // A month outside 1 to 12 on either side makes the clocks disagree rather than compare.
    SystemTime invalid = now;
    invalid.month = 13;
    EXPECT_FALSE(clocks_agree(invalid, now));
    invalid = now;
    invalid.month = 0;
    EXPECT_FALSE(clocks_agree(invalid, now));
    EXPECT_FALSE(clocks_agree(now, invalid));

    // The one-argument form measures against the computer's clock.
    EXPECT_TRUE(clocks_agree(local_time_now()));
    // An hour ahead of the computer's clock is outside the fifteen minutes.
    EXPECT_FALSE(clocks_agree(shifted(local_time_now(), 3600)));
}

class ShowReadingTest : public ::testing::Test {
protected:
    static constexpr WindowHandle MAIN = 3;
    static constexpr WindowHandle DISPLAY = 7;

    // show_reading sends to these handles, and RecordingWindows keeps each call made to them.
    ShowReadingTest() {
        state.main_window = MAIN;
        state.display_window = DISPLAY;
    }

    // A reading of 1013,2 hPa with `status`, and the instrument's clock when given.
    void show(std::uint32_t status, const SystemTime* time, std::int32_t pressure = 10132) {
        // instrument_time stays unset when no time is given, and the reading-time text then shows
        // question marks.
        CycleReading reading;
        reading.serial = 4242;
        reading.pressure = pressure;
        reading.status = status;
        if (time) reading.instrument_time = *time;
        show_reading(state, reading);
    }

    // Only SEND calls to DISPLAY are counted; the texts set on the main window are read through
    // windows.text.
    std::vector<WindowMessage> sent_to_display() const {
        std::vector<WindowMessage> sent;
        for (const WindowCall& call : windows.calls())
            if (call.kind == WindowCall::SEND && call.window == DISPLAY) sent.push_back(call.message);
        return sent;
    }

    ScopedLocale polish{"pl_PL.UTF-8"};
    RecordingWindows windows;
    AppState state;
};

TEST_F(ShowReadingTest, DisplayAndStatusLine) {
    // Both readings blink, the first because of its calibration error and the second because
    // NO_VALUE is missing.
    show(STATUS_CALIBRATION_ERROR, nullptr);
    show(STATUS_NO_LINK, nullptr, NO_VALUE);

    const auto sent = sent_to_display();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, DISPLAY_SET_TEXT);
    EXPECT_EQ(sent[0].wparam, PRESSURE_TEXT_BLINKING);
    EXPECT_EQ(sent[0].text, "1013,2 hPa");
    EXPECT_EQ(sent[1].wparam, PRESSURE_TEXT_BLINKING);
    EXPECT_EQ(sent[1].text, "????? hPa");
    // The status line holds only the last reading's text.
    EXPECT_EQ(windows.text(MAIN, ITEM_STATUS), "Brak łączności z przyrządem");
}

TEST_F(ShowReadingTest, ReadingTimeText) {
    const SystemTime now = local_time_now();
    SystemTime no_month = now;
    no_month.month = 0;
    const SystemTime hour_late = shifted(now, -3600);
    const struct {
        const SystemTime* time;
        std::uint32_t status;
        const char* expected;
    } cases[] = {
        {nullptr, 0, "?????\r\n?????"},
        {&no_month, 0, "?????\r\n?????"},
        {&hour_late, STATUS_NO_RTC, "Zsynchronizuj\r\nzegary"},
        {&now, STATUS_NO_RTC, "Vorazare bez\r\nzegara RTC"},
    };
    // Each case is shown in turn on the same item, overwriting the one before. A missing time or
    // month 0 gives question marks, and under STATUS_NO_RTC a clock an hour off asks for the
    // clocks to be synchronised.
    for (const auto& c : cases) {
        show(c.status, c.time);
        EXPECT_EQ(windows.text(MAIN, ITEM_READING_TIME), c.expected);
    }

    // With status 0 and the current clock, the text is the date (day, month word and four-digit
    // year), then CRLF, then the hour and minute.
    show(0, &now);
    const std::string shown = windows.text(MAIN, ITEM_READING_TIME);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u", unsigned{now.hour}, unsigned{now.minute});
    EXPECT_TRUE(std::regex_match(shown, std::regex("\\d{1,2} [^ ]+ \\d{4}\r\n\\d{2}:\\d{2}"))) << shown;
    // The last five characters are the hour and minute of now, each in two digits.
    EXPECT_EQ(shown.substr(shown.size() - 5), clock);
    EXPECT_LE(shown.size(), READING_TIME_TEXT_MAX);
    EXPECT_EQ(windows.text(MAIN, ITEM_STATUS), "Pomiar --> OK");
}

}  // namespace
