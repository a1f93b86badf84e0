// The live reading read from the publishing service: the topic's serial number, and the
// record item's pressure, taken only when the service says the reading is good.
#include <gtest/gtest.h>

#include "barograph/published_reading.h"
#include "state/app_state.h"

TEST(PublishedReading, Topics) {
    EXPECT_EQ(serial_of_published_topic("Ciśnienie#12345678"), 12345678u);
    EXPECT_EQ(serial_of_published_topic("ciśnienie#-1"), 0xFFFFFFFFu);
    for (const char* topic : {"Ciśnienie#", "Ciśnienie#12x", "Temperatura#5", "Ciśnienie#99999999999"})
        EXPECT_FALSE(serial_of_published_topic(topic)) << topic;
}

// A reading counts as the service judged it, by the archive's rule: the status word, not the
// status line, decides, so a clock not set together with a range exceeded (its line names only
// the clock) is no reading.
TEST(PublishedReading, TheCycleCountsWhenTheServiceSaysItIsGood) {
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=10132 status=0 good=1 clock=none taken=none"), 10132);
    EXPECT_EQ(published_reading("dane", "serial=4242 tenths=10136 status=2 good=1 clock=none taken=none"), 10136);
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=10136 status=6 good=0 clock=none taken=none"), NO_VALUE);
    EXPECT_EQ(published_reading("Dane", "serial=4242 tenths=none status=131072 good=0 clock=none taken=none"), NO_VALUE);
    EXPECT_EQ(published_reading("Dane", "Pomiar --> OK"), NO_VALUE);
    EXPECT_FALSE(published_reading("Wynik", "1013,2"));
    EXPECT_FALSE(published_reading("Status", "Pomiar --> OK"));
}
