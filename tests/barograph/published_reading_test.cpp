// The live reading read from the publishing service's texts: the topic's serial number, the
// pressure in either locale's form, and a reading that counts only with a good status line.
#include <gtest/gtest.h>

#include "barograph/published_reading.h"
#include "state/app_state.h"

TEST(PublishedReading, TopicsAndPressureTexts) {
    EXPECT_EQ(serial_of_published_topic("Ciśnienie#12345678"), 12345678u);
    EXPECT_EQ(serial_of_published_topic("ciśnienie#-1"), 0xFFFFFFFFu);
    for (const char* topic : {"Ciśnienie#", "Ciśnienie#12x", "Temperatura#5", "Ciśnienie#99999999999"})
        EXPECT_FALSE(serial_of_published_topic(topic)) << topic;

    struct Case {
        const char* text;
        std::int32_t tenths;
    };
    for (const Case& c : {Case{"1013,2", 10132}, Case{"1013.2", 10132}, Case{"-0,5", -5}, Case{",5", 5}, Case{"-,5", -5},
                          Case{"?????", NO_VALUE}, Case{"1013", NO_VALUE}, Case{"1013,25", NO_VALUE}, Case{"10a3,2", NO_VALUE},
                          Case{"", NO_VALUE}, Case{"1013,2 hPa", NO_VALUE}})
        EXPECT_EQ(published_tenths(c.text), c.tenths) << c.text;
}

TEST(PublishedReading, TheCycleCountsWhenItsStatusIsGood) {
    PublishedReading reading;
    EXPECT_FALSE(reading.update("Wynik", "1013,2"));
    EXPECT_EQ(reading.update("Status", "Pomiar --> OK"), 10132);
    EXPECT_FALSE(reading.update("Pomiar", "1013,2 hPa"));
    EXPECT_FALSE(reading.update("Wynik", "1013,4"));
    EXPECT_EQ(reading.update("Status", "Błąd czujnika nr 1"), NO_VALUE);
    EXPECT_FALSE(reading.update("Wynik", "?????"));
    EXPECT_EQ(reading.update("Status", "Pomiar --> OK"), NO_VALUE);
    // An instrument whose clock is not set measures as well: the archive and the desktop
    // program's window take its readings, and so does a barograph beside the program.
    EXPECT_FALSE(reading.update("Wynik", "1013,6"));
    EXPECT_EQ(reading.update("Status", "Zegar czasu rzeczywistego nieustawiony"), 10136);
    EXPECT_EQ(reading.update("Status", "Przekroczenie zakresu pomiaru"), NO_VALUE);
    EXPECT_EQ(reading.update("Status", "Brak łączności z przyrządem"), NO_VALUE);
}
