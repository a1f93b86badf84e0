/*
 * Checks the typed recording interval and builds the request that writes interval and mode.
 */
#include "memory/recording_parameters.h"

#include "platform/up_down.h"

std::optional<std::uint16_t> parse_recording_interval(std::string_view text) {
    const std::optional<std::uint32_t> value = up_down_field_number(text);
    // The range is checked on the 32-bit value before narrowing, so a large number cannot wrap
    // into range.
    if (!value || *value < RECORDING_INTERVAL_MIN || *value > RECORDING_INTERVAL_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::uint32_t recording_request_code(std::uint16_t interval, RecordingMode mode) {
    return request_code_for(JOB_WRITE_RECORDING_PARAMETERS,
                            encode_recording_argument({interval, recording_mode_word(mode)}));
}
