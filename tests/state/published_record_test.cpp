// The reading as data between the publishing service and its readers: the record item's line.
#include <gtest/gtest.h>

#include "state/app_state.h"
#include "state/published_record.h"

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

}  // namespace
