// The interval the recording parameters window accepts, and the request that writes it.
#include "memory/recording_parameters.h"

#include <gtest/gtest.h>

namespace {

// Only decimal digits count, and leading zeros are allowed. 65537 is rejected rather than
// wrapping, and so is 4294967297, which is 2^32 + 1 and would be 1 in 32 bits.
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

TEST(RecordingParameters, TheRequestCarriesTheIntervalAndTheInstrumentsModeWord) {
    const struct {
        std::uint16_t interval;
        RecordingMode mode;
        // OFF is 0, BLOCKING sets bit 0 only (1), and CONTINUOUS sets both bits (3).
        std::uint16_t mode_word;  // bit 0 recording on, bit 1 continuous
    } cases[] = {
        {60, RecordingMode::OFF, 0},
        {60, RecordingMode::BLOCKING, 1},
        {60, RecordingMode::CONTINUOUS, 3},
        {1440, RecordingMode::CONTINUOUS, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        // The request code must decode back to the write job with the interval and mode word
        // unchanged.
        const JobRequest request = decode_job_request(recording_request_code(c.interval, c.mode));
        EXPECT_EQ(request.job, JOB_WRITE_RECORDING_PARAMETERS);
        EXPECT_EQ(decode_recording_argument(request.argument), (RecordingArgument{c.interval, c.mode_word}));
    }
}

}  // namespace
