// The interval the recording parameters window accepts, and the request that writes it.
#include "memory/recording_parameters.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingParameters, OnlyIntervalsFrom1To1440MinutesAreAccepted) {
    const struct {
        const char* typed;
        std::optional<std::uint16_t> interval;
    } cases[] = {
        {"1", 1},        {"1440", 1440},  {"0060", 60}, {"0", std::nullopt},     {"1441", std::nullopt},
        {"65537", std::nullopt},  // would be 1 in 16 bits
        {"", std::nullopt},  {"4294967297", std::nullopt}, {"12a", std::nullopt}, {"-5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_recording_interval(c.typed), c.interval) << '"' << c.typed << '"';
}

TEST(RecordingParameters, TheModeTakesTheTwoHighBitsOfTheArgument) {
    EXPECT_EQ(recording_request_code(60, RecordingMode::OFF), 0x6003Cu);
    EXPECT_EQ(recording_request_code(60, RecordingMode::BLOCKING), 0x6403Cu);
    EXPECT_EQ(recording_request_code(60, RecordingMode::CONTINUOUS), 0x6C03Cu);
    EXPECT_EQ(recording_request_code(1440, RecordingMode::CONTINUOUS), 0x6C5A0u);
}

}  // namespace
