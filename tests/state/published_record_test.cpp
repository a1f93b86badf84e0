// The reading as data between the publishing service and its readers: the record item's line
// and what a reader makes of the service's texts, without a service.
#include <gtest/gtest.h>

#include "state/app_state.h"
#include "state/published_reader.h"
#include "state/published_record.h"
#include "state/status_text.h"

namespace {
SystemTime clock_of(std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
    SystemTime time;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return time;
}

// What the service publishes reads back as what was measured: negative, zero, four digits,
// none; every status word, the program's own above 0xFFFF included; the instrument's clock
// words as it gave them, nonsense ones too, and the time taken, each known or not.
TEST(PublishedRecord, TheLineReadsBackAsItWasMade) {
    const std::optional<SystemTime> clocks[] = {std::nullopt, clock_of(12, 13, 23, 59, 7), clock_of(0, 65535, 99, 100, 0)};
    const std::optional<std::int64_t> times[] = {std::nullopt, 1797206347, -1};
    int made_count = 0;
    for (const std::int32_t tenths : {-5, 0, 10132, 99999, NO_VALUE})
        for (const std::uint32_t status : {0u, STATUS_RTC_NOT_SET, STATUS_RTC_NOT_SET | STATUS_OVER_RANGE, STATUS_NO_LINK})
            for (const std::optional<std::uint32_t> serial : {std::optional<std::uint32_t>{}, std::optional{0xFFFFFFFFu}}) {
                const auto& clock = clocks[made_count % 3];
                const auto& taken = times[made_count++ / 3 % 3];
                const PublishedRecord made{serial, tenths, status, tenths != NO_VALUE, clock, taken};
                const std::string line = published_record_text(made);
                const auto read = parse_published_record(line);
                ASSERT_TRUE(read) << line;
                EXPECT_EQ(read->serial, made.serial);
                EXPECT_EQ(read->tenths, made.tenths);
                EXPECT_EQ(read->status, made.status);
                EXPECT_EQ(read->good, made.good);
                EXPECT_EQ(read->taken, made.taken);
                ASSERT_EQ(read->clock.has_value(), made.clock.has_value()) << line;
                if (made.clock) {
                    EXPECT_EQ(read->clock->month, made.clock->month);
                    EXPECT_EQ(read->clock->day, made.clock->day);
                    EXPECT_EQ(read->clock->hour, made.clock->hour);
                    EXPECT_EQ(read->clock->minute, made.clock->minute);
                    EXPECT_EQ(read->clock->second, made.clock->second);
                }
            }
    EXPECT_EQ(published_record_text({12345678u, 10132, 2, true, clock_of(12, 13, 23, 59, 7), 1797206347}),
              "serial=12345678 tenths=10132 status=2 good=1 clock=12-13T23:59:07 taken=1797206347");
    EXPECT_EQ(published_record_text({{}, NO_VALUE, STATUS_NO_LINK, false, {}, {}}),
              "serial=none tenths=none status=131072 good=0 clock=none taken=none");
}

// Only the line the service makes, to the byte: a reader that took anything else would read
// a value the service never meant.
TEST(PublishedRecord, AnyOtherLineIsRefused) {
    for (const char* text : {
             "", "serial=1 tenths=10132 status=0 good=1",  // the words before the clock came
             "serial=1 tenths=10132 status=0 good=1 clock=none taken=none more=2",
             "serial=1 tenths=1013,2 status=0 good=1 clock=none taken=none",
             "tenths=10132 serial=1 status=0 good=1 clock=none taken=none",
             "serial=1 tenths=10132 status=-1 good=1 clock=none taken=none",
             "serial=1 tenths=10132 status=0 good=yes clock=none taken=none",
             "serial=1 tenths=2147483647 status=0 good=1 clock=none taken=none",
             "serial=1  tenths=10132 status=0 good=1 clock=none taken=none",
             "serial=01 tenths=10132 status=0 good=1 clock=none taken=none",
             "serial=1 tenths=-0 status=0 good=1 clock=none taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=none taken=none ",
             "serial=1 tenths=10132 status=0 good=1 clock=12-13T23:59:7 taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=12-13 23:59:07 taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=12-13T23:59 taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=12-13T23:59:07:00 taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=65536-13T23:59:07 taken=none",
             "serial=1 tenths=10132 status=0 good=1 clock=none taken=+5",
             "serial=1 tenths=10132 status=0 good=1 clock=none taken=-0",
             "serial=1 tenths=10132 status=0 good=1 clock=none taken=1.5",
         })
        EXPECT_FALSE(parse_published_record(text)) << text;
}

TEST(PublishedReader, TopicsAreReadWithoutRegardToCase) {
    EXPECT_EQ(serial_of_published_topic("Ciśnienie#12345678"), 12345678u);
    EXPECT_EQ(serial_of_published_topic("CIŚNIENIE#-1"), 0xFFFFFFFFu);  // "Ś" folds to "ś" as the service folds it
    EXPECT_EQ(serial_of_published_topic("ciśnienie#-2147483647"), 2147483649u);
    for (const char* topic : {"Ciśnienie#", "Ciśnienie#12x", "Temperatura#5", "Ciśnienie#4294967295", "Cisnienie#5",
                              "Ciśnienie 12", "Ciśnienie#+5"})
        EXPECT_FALSE(serial_of_published_topic(topic)) << topic;
}

// "Wynik" and "Pomiar" as the service writes them under any locale: one tenth after the
// separator, the whole hPa left out below one where the locale writes no leading zero.
TEST(PublishedReader, TheReadingTextsOfAnyLocale) {
    const struct {
        const char* text;
        std::optional<std::int32_t> tenths;
    } cases[] = {
        {"1013,2", 10132},      {"1013.2 hPa", 10132},   {"-0,5", -5},          {",5", 5},
        {"-,5", -5},            {"0.0", 0},              {"1013\xD9\xAB" "2", 10132},  // a separator of two bytes
        {"1013?2", 10132},      {"?????", NO_VALUE},     {"????? hPa", NO_VALUE},
        {"", std::nullopt},     {"1013", std::nullopt},  {"1013,", std::nullopt}, {"1013,25", std::nullopt},
        {"-", std::nullopt},    {"10-13,2", std::nullopt}, {"--5,0", std::nullopt}, {"1013,2 hPa ", std::nullopt},
        {"+5", std::nullopt},   {"1013 2", std::nullopt},
        {"214748364,7", std::nullopt},  // NO_VALUE itself is no reading
        {"-214748364,8", -2147483647 - 1},
        {"2147147483647483647,1", std::nullopt},  // fits a long, its tenths do not
        {"-99999999999999999999,0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tenths_of_published_text(c.text), c.tenths) << c.text;
    EXPECT_EQ(published_text(std::string("B\xB3\xB9" "d kalibracji\0garbage", 24)), "Błąd kalibracji");
}

// Every status line turns back into the word of the condition it names.
TEST(StatusText, EveryLineNamesItsWord) {
    for (std::uint32_t bit = 1; bit <= STATUS_NO_LINK; bit <<= 1) {
        if (bit == STATUS_NO_RTC || (bit > STATUS_NO_MEMORY && bit < STATUS_WAITING)) {
            EXPECT_EQ(status_of_text(status_text(bit)), 0u) << bit;  // no line of its own
            continue;
        }
        EXPECT_EQ(status_of_text(status_text(bit)), bit) << bit;
    }
    EXPECT_EQ(status_of_text("Pomiar --> OK"), 0u);
    EXPECT_EQ(status_of_text(status_text(STATUS_RTC_NOT_SET | STATUS_OVER_RANGE)), STATUS_RTC_NOT_SET);
    EXPECT_FALSE(status_of_text("VT-310 12345678: /dev/ttyUSB0 → /dev/ttyUSB1"));
}
}  // namespace
