#pragma once
// The rules of the recording parameters window apart from its window: the interval it
// accepts and the request that writes interval and mode.

#include <cstdint>
#include <optional>
#include <string_view>

#include "state/job_words.h"

constexpr std::uint16_t RECORDING_INTERVAL_MIN = 1;
constexpr std::uint16_t RECORDING_INTERVAL_MAX = 1440;  // minutes: one record a day

// The interval typed into the field, in minutes; none unless it is a decimal number from 1 to
// 1440. An empty field counts as 0, and a number too big for 32 bits is no number.
std::optional<std::uint16_t> parse_recording_interval(std::string_view text);

// JOB_WRITE_RECORDING_PARAMETERS with the interval and the mode as its RecordingArgument.
std::uint32_t recording_request_code(std::uint16_t interval, RecordingMode mode);
