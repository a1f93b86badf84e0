// The live reading read from the publishing service: the topic's serial number, and the
// record item's pressure, taken only when the service says the reading is good.
#include <gtest/gtest.h>

#include "barograph/published_reading.h"
#include "state/app_state.h"
#include "state/published_record.h"

TEST(PublishedReading, Topics) {
    EXPECT_EQ(serial_of_published_topic("Ciśnienie#12345678"), 12345678u);
    EXPECT_EQ(serial_of_published_topic("ciśnienie#-1"), 0xFFFFFFFFu);
    for (const char* topic : {"Ciśnienie#", "Ciśnienie#12x", "Temperatura#5", "Ciśnienie#99999999999"})
        EXPECT_FALSE(serial_of_published_topic(topic)) << topic;
}

// What the service publishes reads back as what was measured: negative, zero, four digits,
// none; every status word, the program's own above 0xFFFF included.
TEST(PublishedReading, TheRecordReadsBackAsItWasMade) {
    for (const std::int32_t tenths : {-5, 0, 10132, 99999, NO_VALUE})
        for (const std::uint32_t status : {0u, STATUS_RTC_NOT_SET, STATUS_RTC_NOT_SET | STATUS_OVER_RANGE, STATUS_NO_LINK})
            for (const std::optional<std::uint32_t> serial : {std::optional<std::uint32_t>{}, std::optional{0xFFFFFFFFu}}) {
                const PublishedRecord made{serial, tenths, status, tenths != NO_VALUE};
                const auto read = parse_published_record(published_record_text(made));
                ASSERT_TRUE(read) << published_record_text(made);
                EXPECT_EQ(read->serial, made.serial);
                EXPECT_EQ(read->tenths, made.tenths);
                EXPECT_EQ(read->status, made.status);
                EXPECT_EQ(read->good, made.good);
            }
    EXPECT_EQ(published_record_text({12345678u, 10132, 2, true}), "serial=12345678 tenths=10132 status=2 good=1");
    for (const char* text : {"", "serial=1 tenths=10132 status=0", "serial=1 tenths=10132 status=0 good=1 more=2",
                             "serial=1 tenths=1013,2 status=0 good=1", "tenths=10132 serial=1 status=0 good=1",
                             "serial=1 tenths=10132 status=-1 good=1", "serial=1 tenths=10132 status=0 good=yes",
                             "serial=1 tenths=2147483647 status=0 good=1", "serial=1  tenths=10132 status=0 good=1",
                             "serial=01 tenths=10132 status=0 good=1", "serial=1 tenths=-0 status=0 good=1",
                             "serial=1 tenths=10132 status=0 good=1 "})
        EXPECT_FALSE(parse_published_record(text)) << text;
}

// A reading counts as the service judged it, by the archive's rule: the status word, not the
// status line, decides, so a clock not set together with a range exceeded (its line names only
// the clock) is no reading.
TEST(PublishedReading, TheCycleCountsWhenTheServiceSaysItIsGood) {
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=10132 status=0 good=1"), 10132);
    EXPECT_EQ(published_reading("dane", "serial=4242 tenths=10136 status=2 good=1"), 10136);
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=10136 status=6 good=0"), NO_VALUE);
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=none status=131072 good=0"), NO_VALUE);
    EXPECT_EQ(published_reading("Dane", "Pomiar --> OK"), NO_VALUE);
    EXPECT_FALSE(published_reading("Wynik", "1013,2"));
    EXPECT_FALSE(published_reading("Status", "Pomiar --> OK"));
}
